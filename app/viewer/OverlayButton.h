#pragma once

#include "platform/ui/Button.h"

#include <QColor>

// A button of the file-detail overlay: a single-colour icon that takes the theme's highlight colour while the
// button is enabled and a light grey while it is not, so a glance tells which actions the document allows now.
// The highlight colour is made readable on the panel the button sits on.
class OverlayButton final : public ui::Button {
    Q_OBJECT

public:
    static constexpr int kSide = 44;

    // The shipped icon "images/<iconName>.svg"; `title` becomes the tooltip and the accessible name.
    OverlayButton(const QString& iconName, const QString& title, QWidget* parent = nullptr);

    // The colour behind the button, against which the enabled tint must read.
    void setPanelColor(const QColor& color);
    void setTitleText(const QString& title);
    // Shows another shipped icon, for a button whose icon tells a state.
    void setIconName(const QString& iconName);
    QString iconName() const { return m_iconName; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTint();

    QColor m_panel;
    QString m_iconName;
};
