#include "app/foundation/theme/Theme.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/CMSTheme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <utility>

Theme& Theme::activeTheme() {
    static CMSTheme* const theme = [] {
        auto* made = new CMSTheme();
        // The first caller may be a worker thread; the theme's callbacks and the appearance belong to the GUI
        // thread all the same.
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread()) {
            made->moveToThread(app->thread());
        }
        return made;
    }();
    return *theme;
}

Theme::Theme(QObject* parent) : QObject(parent) {}

Theme::~Theme() = default;

void Theme::fetchTheme() {}

void Theme::setupAppearance() {
    ui::Appearance& appearance = ui::Appearance::shared();
    // Switches, steppers, refresh controls, buttons and bar button titles all take the tint; the bars draw
    // their backgrounds (and ThemeImageBuilder its bar images) from the background colours, and the bar titles
    // from the text colour. Every themed widget repaints on Appearance::changed, so the new look shows at once
    // without rebuilding any window.
    appearance.setTintColor(highlightColor());
    appearance.setHighlightColor(highlightColor());
    appearance.setBackgroundColorLight(backgroundColorLight());
    appearance.setBackgroundColorDark(backgroundColorDark());
    appearance.setTextColor(textColor());
    appearance.setHeadTextColor(headTextColor());
    appearance.setTextButtonColor(textButtonColor());
    appearance.setButtonColor(buttonColor());
    appearance.setLoginTopColor(loginTopColor());
    appearance.setLoginBottomColor(loginBottomColor());
    appearance.setTextShadowColor(textShadowColor());
    appearance.setShowTextShadow(showTextShadow());

    m_setupCompleted = true;
    maybeRunCompletionHandler();
}

void Theme::executeBlockAfterCompleteSetup(std::function<void()> block) {
    m_completedSetupBlock = std::move(block);
    maybeRunCompletionHandler();
}

void Theme::executeBlockAfterFailedSetup(std::function<void()> block) {
    m_failedSetupBlock = std::move(block);
    maybeRunErrorHandler();
}

QColor Theme::highlightColor() const {
    return colorForKey(QStringLiteral("highlight"), ui::Appearance::defaultHighlightColor());
}

QColor Theme::backgroundColorLight() const {
    return colorForKey(QStringLiteral("background_light"), ui::Appearance::defaultBackgroundColorLight());
}

QColor Theme::backgroundColorDark() const {
    return colorForKey(QStringLiteral("background_dark"), ui::Appearance::defaultBackgroundColorDark());
}

QColor Theme::textColor() const {
    return colorForKey(QStringLiteral("text"), ui::Appearance::defaultTextColor());
}

QColor Theme::headTextColor() const {
    return colorForKey(QStringLiteral("head_text"), ui::Appearance::defaultHeadTextColor());
}

QColor Theme::textButtonColor() const {
    return colorForKey(QStringLiteral("text_button"), ui::Appearance::defaultTextButtonColor());
}

QColor Theme::buttonColor() const {
    return colorForKey(QStringLiteral("button"), ui::Appearance::defaultButtonColor());
}

QColor Theme::loginTopColor() const {
    return colorForKey(QStringLiteral("login_screen_color_top"), ui::Appearance::defaultLoginTopColor());
}

QColor Theme::loginBottomColor() const {
    return colorForKey(QStringLiteral("login_screen_color_bottom"), ui::Appearance::defaultLoginBottomColor());
}

QColor Theme::textShadowColor() const {
    return colorForKey(QStringLiteral("shadow_color"), ui::Appearance::defaultTextShadowColor());
}

QImage Theme::logoImage() const {
    const QString shipped = QDir(ResourceBundle::directory()).filePath(QStringLiteral("images/logo.png"));
    if (QImage image; QFileInfo::exists(shipped) && image.load(shipped)) {
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // No logo shipped and none from the server yet: a plain mark of two stacked sheets in the highlight colour, so
    // the bar never shows a white blot where the company's logo will go.
    QImage mark(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = highlightColor();
    painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(8, 14, 34, 44), 4, 4);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF({QPointF(22, 6), QPointF(46, 6), QPointF(56, 16), QPointF(56, 50), QPointF(22, 50)}));
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    for (const double y : {22.0, 30.0, 38.0}) {
        painter.drawLine(QPointF(28, y), QPointF(50, y));
    }
    return mark;
}

QImage Theme::loginLogoImage() const {
    return ThemeImageBuilder::iconResource(QStringLiteral("title_login"));
}

bool Theme::showTextShadow() const {
    return true;
}

QColor Theme::readableTextColor(const QList<QColor>& backgrounds) const {
    return ui::contrast::readableTextColor(textColor(), backgrounds);
}

QColor Theme::textShadowColorFor(const QColor& text) const {
    return showTextShadow() ? ui::contrast::textShadowColor(text, textShadowColor()) : QColor();
}

QList<QColor> Theme::loginBackgroundColors() const {
    const QColor top = loginTopColor();
    const QColor bottom = loginBottomColor();
    return {top, ui::contrast::gradientColorAt(top, bottom, 0.5), bottom};
}

QList<QColor> Theme::shelfStripColors(double from, double to) const {
    const QColor light = backgroundColorLight();
    const QColor dark = backgroundColorDark();
    return {ui::contrast::gradientColorAt(light, dark, from),
            ui::contrast::gradientColorAt(light, dark, (from + to) / 2),
            ui::contrast::gradientColorAt(light, dark, to)};
}

void Theme::styleShelfCell(ui::Label* titleLabel) const {
    styleShelfCell(titleLabel, shelfStripColors(kGridTitleTop));
}

void Theme::styleShelfCell(ui::Label* titleLabel, const QList<QColor>& backgrounds) const {
    if (!titleLabel) {
        return;
    }
    QFont font = QGuiApplication::font();
    font.setBold(true);
    // UI points are logical pixels here, as everywhere in the UI layer.
    font.setPixelSize(ui::Device::isPad() ? 17 : 12);
    titleLabel->setFont(font);
    const QColor text = readableTextColor(backgrounds);
    titleLabel->setTextColor(text);
    titleLabel->setShadowColor(textShadowColorFor(text));
    titleLabel->setShadowOffset(QPointF(0, 1));
}

QSize Theme::shelfCellSize() {
    return ThemeImageBuilder::shelfCellSize();
}

QColor Theme::colorForKey(const QString& key, const QColor& fallback) const {
    Q_UNUSED(key);
    return fallback;
}

void Theme::markSetupFailed() {
    m_setupFailed = true;
    maybeRunErrorHandler();
}

void Theme::markLogoSetupCompleted() {
    m_logoSetupCompleted = true;
    maybeRunCompletionHandler();
}

void Theme::markLoginLogoSetupCompleted() {
    m_loginLogoSetupCompleted = true;
    maybeRunCompletionHandler();
}

void Theme::maybeRunCompletionHandler() {
    if (!m_setupCompleted || !m_logoSetupCompleted || !m_loginLogoSetupCompleted) {
        return;
    }
    // Both blocks are taken out before the block runs, so that a block which hands in its successor (or the
    // notification's observers doing so) is not dropped right after.
    std::function<void()> block = std::exchange(m_completedSetupBlock, nullptr);
    m_failedSetupBlock = nullptr;
    if (block) {
        block();
    }
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kThemeSwitchEvent));
}

void Theme::maybeRunErrorHandler() {
    if (!m_setupFailed) {
        return;
    }
    std::function<void()> block = std::exchange(m_failedSetupBlock, nullptr);
    m_completedSetupBlock = nullptr;
    if (block) {
        block();
    }
}
