/*
 * Builds and lays out one settings row. setSetting reads the row's map, replaces any earlier
 * control with a switch, a stepper with its number, or a text label chosen by "uitype", and lays
 * the row out; resizeEvent lays it out again. layoutRow gives the caption what the control leaves
 * over. User changes come back through switchChanged and stepperChanged, which go through write to
 * the settings store and, when the store refuses, put the control back without a second change
 * report. The store and sync manager are the injected ones, or the process's when none was set.
 */
#include "app/shell/settings/SettingViewCell.h"

#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Brightness.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/shell/locations/BeaconManager.h"
#include "platform/log/Log.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// Keys of a setting's map, read by setSetting and, for "key" and "value", again by write and the
// change handlers.
const QString kRowKey = QStringLiteral("key");
const QString kRowAlt = QStringLiteral("alt");
const QString kRowUiType = QStringLiteral("uitype");
const QString kRowValue = QStringLiteral("value");

// Pixel measures of the row: the left and right padding, the gap between caption and control, the
// room kept for an accessory, and the caption and value font sizes.
constexpr int kRowPadding = 16;
constexpr int kRowGap = 8;
constexpr int kRowAccessoryWidth = 32;
constexpr int kRowCaptionPixelSize = 18;
constexpr int kRowValuePixelSize = 17;

using lang::text;

// The row's own background: the list's theme colour (a setting row is never shown selected) and the hairline between
// rows in the theme's text colour, so that it shows on any theme background.
class SettingRowBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Painted below the row's other parts because the constructor lowers it. The line runs from
    // the left padding to the right edge on the last pixel row, so it starts in line with the
    // caption.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Theme& theme = Theme::activeTheme();
        painter.fillRect(rect(), theme.backgroundColorLight());
        QColor line = theme.textColor();
        // With alpha 0.15 the line is a faint mix of text colour and background.
        line.setAlphaF(0.15f);
        painter.setPen(line);
        painter.drawLine(kRowPadding, height() - 1, width(), height() - 1);
    }
};

// The caption's colour: the theme's text colour, made readable on the list's background when it is not.
QColor captionColor() {
    const Theme& theme = Theme::activeTheme();
    return theme.readableTextColor({theme.backgroundColorLight()});
}

// Sets or clears the shadow by the active theme. It must run after the label's text colour is set,
// because the shadow colour is derived from it. A null colour and a zero offset clear a shadow
// left over from an earlier theme.
void applyShadow(ui::Label* label) {
    const Theme& theme = Theme::activeTheme();
    if (theme.showTextShadow()) {
        label->setShadowColor(theme.textShadowColorFor(label->textColor()));
        label->setShadowOffset(QPointF(0, 1));
    } else {
        label->setShadowColor(QColor());
        label->setShadowOffset(QPointF(0, 0));
    }
}

}  // namespace

// The Value1 style's own labels are hidden, not used; the caption shrinks to half its font size
// before it is cut short.
SettingViewCell::SettingViewCell(QWidget* parent) : ui::TableViewCell(ui::TableViewCellStyle::Value1, parent) {
    setReuseIdentifier(kIdentifier);
    // Lowered below every sibling, the platform's hidden labels included, so that caption and
    // controls paint over it.
    m_background = new SettingRowBackground(contentView());
    m_background->lower();
    // The platform's plain labels give way to themed ones that can shrink and draw the theme's text shadow.
    textLabel()->hide();
    detailTextLabel()->hide();
    m_caption = new ui::Label(contentView());
    QFont caption = QGuiApplication::font();
    caption.setPixelSize(kRowCaptionPixelSize);
    caption.setBold(true);
    m_caption->setFont(caption);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_caption->setNumberOfLines(1);
    m_caption->setAdjustsFontSizeToFitWidth(true);
    m_caption->setMinimumScaleFactor(0.5);
    // Starts at the row height; the table sets the width later, which triggers resizeEvent and so
    // layoutRow.
    resize(width(), kRowHeight);
}

SettingViewCell::~SettingViewCell() = default;

// Matches whole values exactly: "{APP_VERSION}" with a trailing space is shown as written.
// Placeholders not listed here are shown as their raw text.
QString SettingViewCell::displayedText(const QString& value) {
    if (value == QLatin1String("{APP_VERSION}")) {
        return QCoreApplication::applicationVersion();
    }
    if (value == QLatin1String("{CURRENT_LOCALE}")) {
        Locale* locale = LocaleManager::getCurrentLocale();
        // With no current locale the row shows nothing rather than failing.
        return locale ? locale->title() : QString();
    }
    static const QStringList kActions{QStringLiteral("{SEND_LOG}"), QStringLiteral("{RESET_SYNC}"),
                                      QStringLiteral("{RESET_TIMESTAMPS}"),
                                      QStringLiteral("{RESET_READ_CONFIRMATIONS}"), QStringLiteral("{IMPRINT}")};
    if (kActions.contains(value)) {
        return QString();
    }
    return value;
}

// Only the unread share-links key gets 1 to 30. Every other key, including one that is not a
// stepper setting, gets 5 to 120.
std::pair<double, double> SettingViewCell::stepperRange(const QString& key) {
    if (key == settingkeys::kUnreadShareLinksDays) {
        return {1, 30};
    }
    return {5, 120};
}

// The lookup runs on every call, so a store set after setSetting is used by the next write.
SettingsManager& SettingViewCell::settings() const {
    return m_settings ? *m_settings : SettingsManager::sharedInstance();
}

SyncManager& SettingViewCell::syncManager() const {
    return m_syncManager ? *m_syncManager : *SyncManager::sharedInstance();
}

// Deletes the right-hand control; for a stepper row that is the container, which takes the stepper
// and its label with it. Every pointer is cleared so that each part reads null before the next
// kind is built.
void SettingViewCell::clearControls() {
    delete m_control.data();
    m_control.clear();
    m_switch.clear();
    m_stepper.clear();
    m_stepperLabel.clear();
    m_valueLabel.clear();
}

// Group and stored map are kept; the next setSetting replaces the map and rebuilds the control.
void SettingViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    clearControls();
    m_caption->setText(QString());
}

// Clearing first means that calling this twice leaves one control. m_group should be set before,
// because the stepper's clamping write and its log use it.
void SettingViewCell::setSetting(const QVariantMap& setting) {
    clearControls();
    m_setting = setting;
    const QString key = setting.value(kRowKey).toString();
    const QString uiType = setting.value(kRowUiType).toString();

    m_caption->setText(LanguageSwitcher::get(key, setting.value(kRowAlt).toString()));
    m_caption->setTextColor(captionColor());
    applyShadow(m_caption);
    // The caption gives way to the control when the row is narrow.
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    const Theme& theme = Theme::activeTheme();
    // Kinds are compared exactly: "Switch" in capitals falls to the text branch with a warning.
    if (uiType == QLatin1String("switch")) {
        auto* control = new ui::Switch(contentView());
        // The tracking row shows the user's answer to the tracking question, which is what the trackers obey.
        const bool on = key == settingkeys::kTrackingEnabled ? TrackingOptInHelper::trackingAccepted()
                                                             : setting.value(kRowValue).toBool();
        control->setOnTintColor(theme.highlightColor());
        // Set before the connect, so showing the stored value does not report a change back to the
        // store.
        control->setOn(on);
        connect(control, &ui::Switch::valueChanged, this, &SettingViewCell::switchChanged);
        m_switch = control;
        m_control = control;
    } else if (uiType == QLatin1String("stepper")) {
        auto* container = new QWidget(contentView());
        auto* label = new ui::Label(container);
        auto* control = new ui::Stepper(container);
        const auto [minimum, maximum] = stepperRange(key);
        // The range first, so that the stored value is clamped to it and not to the stepper's default range.
        control->setMinimumValue(minimum);
        control->setMaximumValue(maximum);
        control->setTintColor(theme.highlightColor());
        const QVariant stored = setting.value(kRowValue);
        // A missing value reads as 0. For a 5 to 120 key the stepper shows 5, but an invalid value
        // is never written back. A stored 200 shows as 120, differs, and 120 is written.
        const double value = stored.toDouble();
        control->setValue(value);
        if (stored.isValid() && control->value() != value) {
            // A value the row cannot show is replaced by the nearest one it can, so the screen and the store agree.
            LOG_INFO(
                QStringLiteral("Setting %1/%2 of %3 stored as %4").arg(m_group, key).arg(value).arg(control->value()));
            // On failure m_setting keeps the stored value while the stepper shows the clamped one;
            // no alert is shown here.
            if (settings().writeSettingInGroup(m_group, key, control->value())) {
                m_setting.insert(kRowValue, control->value());
            }
        }
        QFont number = QGuiApplication::font();
        number.setPixelSize(kRowValuePixelSize);
        label->setFont(number);
        label->setAlignment(Qt::AlignCenter);
        label->setTextColor(ui::contrast::readableTextColor(theme.textButtonColor(), {theme.backgroundColorLight()}));
        // Truncated, not rounded: 7.9 shows as "7".
        label->setText(QString::number(static_cast<int>(std::trunc(control->value()))));
        // Connected after setValue, so the initial value and any clamping do not reach
        // stepperChanged.
        connect(control, &ui::Stepper::valueChanged, this, &SettingViewCell::stepperChanged);
        m_stepper = control;
        m_stepperLabel = label;
        // The container is what layoutRow places; the stepper and its label are positioned inside
        // it.
        m_control = container;
    } else {
        // Text rows, and rows of a kind this version does not know: the value as text, so nothing is hidden.
        if (uiType != QLatin1String("text")) {
            LOG_WARN(
                QStringLiteral("Setting %1/%2 has the unknown kind \"%3\"; shown as text").arg(m_group, key, uiType));
        }
        auto* label = new ui::Label(contentView());
        const QVariant value = setting.value(kRowValue);
        label->setText(displayedText(value.toString()));
        QFont font = QGuiApplication::font();
        font.setPixelSize(kRowValuePixelSize);
        label->setFont(font);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setNumberOfLines(1);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.5);
        // The theme's text colour, passed through Brightness with 0.4 and then corrected for
        // readability on the list background.
        const QColor dimmed = Brightness::colorByLightningColorBy(theme.textColor(), 0.4);
        label->setTextColor(ui::contrast::readableTextColor(dimmed, {theme.backgroundColorLight()}));
        applyShadow(label);
        m_valueLabel = label;
        m_control = label;
    }
    // A widget added to an already visible parent stays hidden until shown.
    m_control->show();
    layoutRow();
}

void SettingViewCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutRow();
}

// Example, content 375 wide, no accessory: available = 375 − 32 = 343. A switch 51 wide is under
// the cap (343 − 8) / 2 = 167, the caption gets 343 − 59 = 284, and the switch starts at 16 + 343
// − 51 = 308.
void SettingViewCell::layoutRow() {
    const QRect content = contentView()->rect();
    m_background->setGeometry(content);
    const int accessory = accessoryType() == ui::TableViewCellAccessory::None ? 0 : kRowAccessoryWidth;
    const int available = std::max(0, content.width() - 2 * kRowPadding - accessory);
    int controlWidth = 0;
    int controlHeight = 0;
    if (m_switch) {
        controlWidth = m_switch->sizeHint().width();
        controlHeight = m_switch->sizeHint().height();
    } else if (m_stepper) {
        const QSize stepper = m_stepper->sizeHint();
        controlWidth = kStepperLabelWidth + kRowGap + stepper.width();
        controlHeight = stepper.height();
        m_stepperLabel->setGeometry(0, 0, kStepperLabelWidth, controlHeight);
        m_stepper->setGeometry(kStepperLabelWidth + kRowGap, 0, stepper.width(), stepper.height());
    } else if (m_valueLabel) {
        // The text's natural width; when it is above the cap below, the label's shrink-to-fit
        // scales its font down.
        controlWidth = QFontMetrics(m_valueLabel->font()).horizontalAdvance(m_valueLabel->text()) + 2;
        controlHeight = content.height();
    }
    // The control is never wider than the caption's half of the row; a long text shrinks to fit it.
    controlWidth = std::min(controlWidth, std::max(0, (available - kRowGap) / 2));
    const int captionWidth = std::max(0, available - (controlWidth > 0 ? controlWidth + kRowGap : 0));
    m_caption->setGeometry(kRowPadding, 0, captionWidth, content.height());
    // Before the first setSetting there is no control, controlWidth is 0 and the caption takes the
    // whole available width.
    if (m_control) {
        const int left = kRowPadding + available - controlWidth;
        // Centred vertically; a text label has the content's height, so its top is 0.
        m_control->setGeometry(left, (content.height() - controlHeight) / 2, controlWidth, controlHeight);
    }
}

// The key is read at the time of the change. m_setting changes only on success, so after a failure
// it still holds the earlier value, which stepperChanged restores from.
bool SettingViewCell::write(const QVariant& value) {
    const QString key = m_setting.value(kRowKey).toString();
    if (!settings().writeSettingInGroup(m_group, key, value)) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("ERROR", "Error"),
            text("SETTING_NOT_SAVED", "The setting could not be saved. The previous value is kept."), nullptr,
            text("Ok", "Ok"));
        return false;
    }
    m_setting.insert(kRowValue, value);
    return true;
}

// The side effects below run only after a successful write; offline mode acts only when it is
// turned off.
void SettingViewCell::switchChanged(bool on) {
    const QString key = m_setting.value(kRowKey).toString();
    if (!write(on)) {
        // Put back without a second change report: the switch stands for what the store holds.
        const QSignalBlocker blocker(m_switch.data());
        m_switch->setOn(!on, true);
        return;
    }
    if (key == settingkeys::kOfflineMode && !on) {
        // Confirmations made while offline waited for the server.
        syncManager().sendReadConfirmationForUnsyncedFiles();
    } else if (key == settingkeys::kLocationMonitoring) {
        BeaconManager::sharedManager().monitoringSettingChanged();
    } else if (key == settingkeys::kLogHttpTraffic) {
        HTTPTrafficLogger::sharedLogger().setLevel(HTTPTrafficLogger::levelForSetting(on));
    } else if (key == settingkeys::kTrackingEnabled) {
        TrackingOptInHelper::setTrackingAccepted(on);
    }
}

// On failure the stepper and its number go back to the value in m_setting, which write left
// unchanged.
void SettingViewCell::stepperChanged(double value) {
    const QString key = m_setting.value(kRowKey).toString();
    if (!write(value)) {
        const QSignalBlocker blocker(m_stepper.data());
        m_stepper->setValue(m_setting.value(kRowValue).toDouble());
        m_stepperLabel->setText(QString::number(static_cast<int>(std::trunc(m_stepper->value()))));
        return;
    }
    m_stepperLabel->setText(QString::number(static_cast<int>(std::trunc(value))));
    // The interval key counts only in the sync group; the same key in another group triggers
    // nothing.
    if (m_group == settingkeys::kSyncGroup && key == settingkeys::kSyncInterval) {
        // The next automatic sync follows the new interval, counted from now.
        syncManager().startAutoSync();
    }
}
