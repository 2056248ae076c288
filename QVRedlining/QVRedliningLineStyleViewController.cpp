/*
 * Builds the line-style panel by hand at fixed coordinates: two sample buttons above two labelled
 * sliders. It keeps them in step with the tool-state singleton. Every control handler writes the
 * tool state first and then calls tellDelegate, which passes on the state's values, not the
 * control's. setupFromState redraws both samples and moves the sliders to the state. It runs on
 * each appearance and after each slider change, with slider signals blocked so that it does not
 * trigger itself.
 */
#include "QVRedlining/QVRedliningLineStyleViewController.h"

#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningValueSlider.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/log/Log.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"

#include <QLabel>
#include <QSignalBlocker>

namespace {

// The panel is laid out for its popover of 250 x 165 points.
constexpr int kMargin = 10;
// The two samples stand in one row at the left and right margins, with x at 10 and at 250 − 10 −
// 110 = 130.
constexpr int kSampleWidth = 110;
constexpr int kSampleHeight = 44;
constexpr int kLabelWidth = 78;
// The first slider row starts at y = 10 + 44 + 12 = 66. The second starts at 66 + 40 + 4 = 110 and
// ends at 150, inside the 165-point popover.
constexpr int kRowHeight = 40;
constexpr int kPanelWidth = 250;

}  // namespace

QVRedliningLineStyleViewController::QVRedliningLineStyleViewController(const QString& layoutName, QObject* parent)
    : ui::ViewController(parent) {
    // An unknown layout name is only logged; the panel is built the same way in any case.
    if (layoutName != QLatin1String(kLayoutName)) {
        LOG_ERROR(QStringLiteral("The line-style panel has no layout %1; using its own").arg(layoutName));
    }
}

void QVRedliningLineStyleViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("lineStylePanel"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, ui::Appearance::shared().buttonColor());
    view->setPalette(palette);

    m_lineButton = new QVRedliningLineStyleButton(view);
    m_lineButton->setGeometry(kMargin, kMargin, kSampleWidth, kSampleHeight);
    m_dashedLineButton = new QVRedliningLineStyleButton(view);
    m_dashedLineButton->setGeometry(kPanelWidth - kMargin - kSampleWidth, kMargin, kSampleWidth, kSampleHeight);
    // Both samples go to the same handler, which tells them apart by pointer.
    for (QVRedliningLineStyleButton* sample : {m_lineButton, m_dashedLineButton}) {
        // A light frame shows where each sample can be touched.
        sample->setFillColor(QColor(255, 255, 255));
        connect(sample, &QAbstractButton::clicked, this, [this, sample] { lineDashPatternButtonTouched(sample); });
    }

    const int firstRow = kMargin + kSampleHeight + 12;
    m_widthLabel = new QLabel(view);
    m_widthLabel->setGeometry(kMargin, firstRow, kLabelWidth, kRowHeight);
    m_widthSlider = new QVRedliningValueSlider(kMinimumWidth, kMaximumWidth, 58, 1, view);
    // The slider takes the rest of the row: 250 − 2·10 − 78 = 152 points wide, starting at x = 88.
    m_widthSlider->setGeometry(kMargin + kLabelWidth, firstRow, kPanelWidth - 2 * kMargin - kLabelWidth, kRowHeight);
    connect(m_widthSlider, &QVRedliningValueSlider::doubleValueChanged, this,
            [this] { lineWidthSliderChanged(m_widthSlider); });

    m_alphaLabel = new QLabel(view);
    m_alphaLabel->setGeometry(kMargin, firstRow + kRowHeight + 4, kLabelWidth, kRowHeight);
    m_alphaSlider = new QVRedliningValueSlider(kMinimumAlpha, kMaximumAlpha, 18, 2, view);
    m_alphaSlider->setGeometry(kMargin + kLabelWidth, firstRow + kRowHeight + 4,
                               kPanelWidth - 2 * kMargin - kLabelWidth, kRowHeight);
    connect(m_alphaSlider, &QVRedliningValueSlider::doubleValueChanged, this,
            [this] { alphaSliderChanged(m_alphaSlider); });

    // On the panel's button colour, which a server theme may pair badly with its text colour.
    const QColor textColor =
        ui::contrast::readableTextColor(ui::Appearance::shared().textColor(), {ui::Appearance::shared().buttonColor()});
    for (QLabel* label : {m_widthLabel, m_alphaLabel}) {
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, textColor);
        label->setPalette(text);
    }
    // The labels get their texts in viewDidLoad, after this view is set.
    setView(view);
}

void QVRedliningLineStyleViewController::viewDidLoad() {
    // Each text is looked up by key, with the English text as the fallback.
    m_widthLabel->setText(RedliningLanguageSwitcher::get(QStringLiteral("LABEL_WIDTH"), QStringLiteral("Width:")));
    m_alphaLabel->setText(RedliningLanguageSwitcher::get(QStringLiteral("LABEL_ALPHA"), QStringLiteral("Alpha:")));
}

void QVRedliningLineStyleViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The state is read again at each appearance, so a width changed elsewhere, for example by
    // picking the marker, shows up when the panel opens.
    setupFromState();
}

void QVRedliningLineStyleViewController::setupFromState() {
    const QVRedliningStateManager& state = QVRedliningStateManager::getInstance();
    const double width = state.getCurrentLineWidth();
    const double alpha = state.getCurrentAlphaValue();
    // Both samples use the current width and opacity and differ only in their dash pattern.
    m_lineButton->setLineDashPattern({}, width, alpha);
    m_dashedLineButton->setLineDashPattern(dashedPattern(), width, alpha);
    // Showing the state is not a change by the user: the sliders stay quiet.
    const QSignalBlocker blockWidth(m_widthSlider);
    const QSignalBlocker blockAlpha(m_alphaSlider);
    m_widthSlider->setDoubleValue(width);
    m_alphaSlider->setDoubleValue(alpha);
}

void QVRedliningLineStyleViewController::tellDelegate() {
    if (m_delegate != nullptr) {
        const QVRedliningStateManager& state = QVRedliningStateManager::getInstance();
        // The delegate gets the stored width and opacity, as written by the handler just before.
        m_delegate->lineStyleViewControllerChangedLineWidth(this, state.getCurrentLineWidth(),
                                                            state.getCurrentAlphaValue());
    }
}

void QVRedliningLineStyleViewController::lineWidthSliderChanged(QVRedliningValueSlider* slider) {
    QVRedliningStateManager::getInstance().setCurrentLineWidth(slider->doubleValue());
    // The samples are redrawn at the new width or opacity, and the sliders are set back to the
    // stored value.
    setupFromState();
    tellDelegate();
}

void QVRedliningLineStyleViewController::alphaSliderChanged(QVRedliningValueSlider* slider) {
    QVRedliningStateManager::getInstance().setCurrentAlphaValue(slider->doubleValue());
    setupFromState();
    tellDelegate();
}

void QVRedliningLineStyleViewController::lineDashPatternButtonTouched(QVRedliningLineStyleButton* button) {
    // Any button other than the dashed sample selects the solid pattern. The samples themselves
    // look the same afterwards, so they are not redrawn.
    QVRedliningStateManager::getInstance().setCurrentLineDashPattern(button == m_dashedLineButton ? dashedPattern()
                                                                                                  : QList<qreal>{});
    tellDelegate();
}
