/*
 * Shows a localized title centred on the theme's light background, standing in for a real screen.
 * The constructor sets the controller title at once. loadView builds the label and its view and
 * then fills the label through applyTitle. applyTitle and viewWillAppear look the title and theme
 * colours up again, so a language or theme change shows the next time the screen appears. m_label
 * stays null until the view is loaded, which is why applyTitle checks it and displayedTitle loads
 * the view first.
 */
#include "app/shell/PlaceholderViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "platform/ui/Label.h"

#include <QPalette>
#include <QResizeEvent>
#include <QWidget>

namespace {

// The label fills its screen and centres its text, so a resize only has to stretch it.
class PlaceholderView final : public QWidget {
public:
    // The label becomes a child of this widget, so it is deleted with the view.
    explicit PlaceholderView(ui::Label* label) : m_label(label) {
        m_label->setParent(this);
        // Without auto-fill the Window colour that the controller puts in the palette would not be
        // painted.
        setAutoFillBackground(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // A margin on each side keeps a long title off the edges of a narrow column.
        m_label->setGeometry(rect().adjusted(16, 0, -16, 0));
        QWidget::resizeEvent(event);
    }

private:
    ui::Label* m_label;
};

}  // namespace

PlaceholderViewController::PlaceholderViewController(const QString& screenName, const QString& titleKey,
                                                     const QString& titleDefault, QObject* parent)
    : ui::ViewController(parent), m_titleKey(titleKey), m_titleDefault(titleDefault) {
    // The object name is the screen's name, which screenName() reads back.
    setObjectName(screenName);
    // Only the title is set here; the label does not exist until loadView runs.
    setTitle(LanguageSwitcher::get(m_titleKey, m_titleDefault));
}

QString PlaceholderViewController::displayedTitle() {
    // Loading the view creates m_label, so the text read below is never taken from a null label.
    loadViewIfNeeded();
    return m_label->text();
}

void PlaceholderViewController::loadView() {
    auto* label = new ui::Label;
    QFont body = label->font();
    body.setPixelSize(kBodyFontPixels);
    label->setFont(body);
    label->setAlignment(Qt::AlignCenter);
    // A title too wide for the column shrinks to no less than 70% of the 17-pixel body size before
    // it is cut.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    // Set before applyTitle below, which writes the text only when m_label is set.
    m_label = label;

    auto* view = new PlaceholderView(label);
    const Theme& theme = Theme::activeTheme();
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorLight());
    view->setPalette(palette);
    // The text colour is chosen to be readable against the same light background the view fills
    // with.
    label->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    setView(view);
    applyTitle();
}

void PlaceholderViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Looking the title up again lets it follow a language switch made while the screen was
    // hidden.
    applyTitle();
    // The theme may have arrived from the server since the view was made.
    const Theme& theme = Theme::activeTheme();
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorLight());
    view()->setPalette(palette);
    m_label->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
}

// Keeps the controller title and the label text equal, both taken from one lookup.
void PlaceholderViewController::applyTitle() {
    const QString text = LanguageSwitcher::get(m_titleKey, m_titleDefault);
    setTitle(text);
    if (m_label) {
        m_label->setText(text);
    }
}
