#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <utility>

class SettingsManager;
class SyncManager;

// The row of one user setting in the settings detail screen: its label and, by the setting's "uitype", a switch, a
// stepper with its number, or a text. A change is written to the settings store at once; four settings also act at
// once (offline mode, the traffic log, the tracking answer and the sync interval). Text rows also stand for the
// action rows (locale, log, imprint, resets), whose actions the detail screen runs.
//
// A write the store cannot keep puts the control back to the stored value and says so; a stored number outside the
// stepper's range is stored clamped when the row shows it; a "uitype" the row does not know shows its value as text.
class SettingViewCell final : public ui::TableViewCell {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("SettingCell");
    static constexpr int kRowHeight = 60;
    static constexpr int kStepperLabelWidth = 30;

    explicit SettingViewCell(QWidget* parent = nullptr);
    ~SettingViewCell() override;

    void setGroup(const QString& group) { m_group = group; }
    QString group() const { return m_group; }
    // Builds the row from a copy of `setting` ("key", "alt", "uitype", "value").
    void setSetting(const QVariantMap& setting);
    QVariantMap getSetting() const { return m_setting; }
    // The settings store the row writes to; the process's when unset.
    void setSettingsManager(SettingsManager* settings) { m_settings = settings; }
    // The sync manager whose automatic sync and read confirmations the row drives; the process's when unset.
    void setSyncManager(std::shared_ptr<SyncManager> manager) { m_syncManager = std::move(manager); }

    // What a text row shows for a stored value: the app's version, the current content locale's title, nothing for
    // the action placeholders, else the value itself.
    static QString displayedText(const QString& value);
    // The stepper's bounds for a setting key.
    static std::pair<double, double> stepperRange(const QString& key);

    // The parts of the row; null when the row's kind has no such part.
    ui::Label* captionLabel() const { return m_caption; }
    ui::Switch* switchControl() const { return m_switch; }
    ui::Stepper* stepper() const { return m_stepper; }
    ui::Label* stepperLabel() const { return m_stepperLabel; }
    ui::Label* valueLabel() const { return m_valueLabel; }

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clearControls();
    void layoutRow();
    void switchChanged(bool on);
    void stepperChanged(double value);
    // Writes the row's value; false (after telling the user) when the store could not keep it.
    bool write(const QVariant& value);
    SyncManager& syncManager() const;
    SettingsManager& settings() const;

    QString m_group;
    QVariantMap m_setting;
    SettingsManager* m_settings = nullptr;
    std::shared_ptr<SyncManager> m_syncManager;
    QWidget* m_background = nullptr;
    ui::Label* m_caption = nullptr;
    // The control on the right: the switch, the stepper's container, or the value label.
    QPointer<QWidget> m_control;
    QPointer<ui::Switch> m_switch;
    QPointer<ui::Stepper> m_stepper;
    QPointer<ui::Label> m_stepperLabel;
    QPointer<ui::Label> m_valueLabel;
};
