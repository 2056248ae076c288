/*
 * Builds the redlining toolbar and carries out its buttons. The buttons are laid out in a
 * horizontal or vertical box, in groups. addButton wires each one to a handler. Each handler first
 * hands the touch to help mode if help mode is on. It then calls defaultAction, which tells the
 * delegate, switches on user interaction and can show the drawings, deselect them or mark the
 * button active. After that it changes the tool-state singleton or the object-manager singleton.
 * The colour, line-style and help panels open as popovers anchored by popoverAnchor. Colour and
 * style changes to selected objects are made undoable by registering the old values before the
 * change.
 */
#include "QVRedlining/QVRedliningMenuViewController.h"

#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningHelpViewController.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>

#include <algorithm>
#include <memory>

namespace {

// Margin around the buttons and extra space between button groups, in points.
constexpr int kBarInset = 6;
constexpr int kGroupGap = 10;

QVRedliningObjectManager& menuObjects() {
    return QVRedliningObjectManager::getInstance();
}

QVRedliningStateManager& menuToolState() {
    return QVRedliningStateManager::getInstance();
}

// Puts back a line's width, opacity and dash pattern and registers the way to the style it had, so undo and
// redo alternate without limit. The pattern recorded is the one the line keeps for its drawn look: a selected
// line shows the selection's dashes, which must not be taken for its own.
void restoreLineStyle(const std::shared_ptr<QVRedliningLineObject>& line, double width, double alpha,
                      const QList<qreal>& pattern);

// The lambda captures the style as it is now and holds the line by a shared pointer.
void registerLineStyleUndo(const std::shared_ptr<QVRedliningLineObject>& line) {
    menuObjects().undoManager().registerUndo(
        line.get(), [line, width = line->lineWidth(), alpha = line->layerOpacity(),
                     pattern = line->savedLineDashPattern()] { restoreLineStyle(line, width, alpha, pattern); });
}

void restoreLineStyle(const std::shared_ptr<QVRedliningLineObject>& line, double width, double alpha,
                      const QList<qreal>& pattern) {
    // The inverse is registered before the values change, so it captures the style that this
    // restore replaces; the next undo or redo goes back to it.
    registerLineStyleUndo(line);
    line->setLineWidthAnimated(width);
    line->setLineAlphaAnimated(alpha);
    // The pattern is applied and then saved, so the line's drawn look keeps it when the selection
    // ends.
    line->setLineDashPatternAnimated(pattern);
    line->saveLineDashPattern();
}

// The colour popover's content: the picker is its whole view.
class ColorPanel : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
    QVColorPickerView* picker() const { return m_picker; }

protected:
    // The picker view is created only when the panel's view is first needed; until then picker()
    // returns null.
    void loadView() override {
        m_picker = new QVColorPickerView(QRect(0, 0, QVRedliningMenuViewController::kColorPickerSide,
                                               QVRedliningMenuViewController::kColorPickerSide));
        setView(m_picker);
    }

private:
    QVColorPickerView* m_picker = nullptr;
};

}  // namespace

QVRedliningMenuViewController::QVRedliningMenuViewController(const QString& layoutName, QObject* parent)
    : ui::ViewController(parent), m_layoutName(layoutName) {
    // Any name other than the two known ones falls back to the vertical bar and is logged.
    if (layoutName == QLatin1String(kLayoutLandscape)) {
        m_landscape = true;
    } else if (layoutName != QLatin1String(kLayoutPortrait)) {
        LOG_ERROR(QStringLiteral("The toolbar has no layout %1; using the vertical bar").arg(layoutName));
    }
    m_buttonActiveBorderColor = ui::Appearance::shared().highlightColor();
}

// The selection-event observer captures this, so it must be removed before the object goes away.
QVRedliningMenuViewController::~QVRedliningMenuViewController() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

// Used as each button's accessible name. The delete-all and help tags have no case here and give
// "undefined type".
QString QVRedliningMenuViewController::stringFromButtonType(int buttonType) {
    switch (buttonType) {
        case kRLMenuButtonUndo:
            return QStringLiteral("kRLMenuButtonUndo");
        case kRLMenuButtonRedo:
            return QStringLiteral("kRLMenuButtonRedo");
        case kRLMenuButtonSelect:
            return QStringLiteral("kRLMenuButtonSelect");
        case kRLMenuButtonHide:
            return QStringLiteral("kRLMenuButtonHide");
        case kRLMenuButtonUserInteraction:
            return QStringLiteral("kRLMenuButtonUserInteraction");
        case kRLMenuButtonFreehand:
            return QStringLiteral("kRLMenuButtonFreehand");
        case kRLMenuButtonRect:
            return QStringLiteral("kRLMenuButtonRect");
        case kRLMenuButtonCircle:
            return QStringLiteral("kRLMenuButtonCircle");
        case kRLMenuButtonText:
            return QStringLiteral("kRLMenuButtonText");
        case kRLMenuButtonImage:
            return QStringLiteral("kRLMenuButtonImage");
        case kRLMenuButtonColor:
            return QStringLiteral("kRLMenuButtonColor");
        case kRLMenuButtonLineStyle:
            return QStringLiteral("kRLMenuButtonLineStyle");
        case kRLMenuButtonDelete:
            return QStringLiteral("kRLMenuButtonDelete");
        case kRLMenuButtonMail:
            return QStringLiteral("kRLMenuButtonMail");
        default:
            return QStringLiteral("undefined type");
    }
}

template <typename ButtonClass>
ButtonClass* QVRedliningMenuViewController::addButton(QWidget* bar, int tag, const QString& image, Handler handler) {
    auto* button = new ButtonClass(bar);
    button->setTag(tag);
    button->setFixedSize(kButtonSide, kButtonSide);
    if (!image.isEmpty()) {
        button->setImageNamed(image);
    }
    button->setAccessibleName(stringFromButtonType(tag));
    connect(button, &QAbstractButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
    bar->layout()->addWidget(button);
    m_allButtons << button;
    return button;
}

QSize QVRedliningMenuViewController::preferredBarSize() const {
    // These counts must match loadView, which adds 17 buttons split into 7 groups by 6 gaps.
    constexpr int kButtons = 17;
    constexpr int kGroups = 7;
    // The bar's length is 2·6 + 17·kButtonSide + 6·10, that is 72 + 17·kButtonSide; its thickness
    // is kButtonSide + 12.
    const int along = 2 * kBarInset + kButtons * kButtonSide + (kGroups - 1) * kGroupGap;
    const int across = kButtonSide + 2 * kBarInset;
    return m_landscape ? QSize(along, across) : QSize(across, along);
}

void QVRedliningMenuViewController::loadView() {
    auto* bar = new QWidget;
    bar->setObjectName(m_layoutName);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, ui::Appearance::shared().backgroundColorLight());
    bar->setPalette(palette);
    auto* layout = new QBoxLayout(m_landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, bar);
    layout->setContentsMargins(kBarInset, kBarInset, kBarInset, kBarInset);
    layout->setSpacing(0);
    auto gap = [layout] { layout->addSpacing(kGroupGap); };

    using Self = QVRedliningMenuViewController;
    using Plain = QVRedliningGradientButton;
    m_undoButton = addButton<Plain>(bar, kRLMenuButtonUndo, QStringLiteral("redlining_undo"), &Self::undoButtonTouched);
    m_redoButton = addButton<Plain>(bar, kRLMenuButtonRedo, QStringLiteral("redlining_redo"), &Self::redoButtonTouched);
    gap();
    m_userInteractionButton = addButton<Plain>(bar, kRLMenuButtonUserInteraction, QStringLiteral("redlining_navigate"),
                                               &Self::userInteractionButtonTouched);
    m_selectionButton =
        addButton<Plain>(bar, kRLMenuButtonSelect, QStringLiteral("redlining_select"), &Self::selectionButtonTouched);
    m_hideButton =
        addButton<Plain>(bar, kRLMenuButtonHide, QString::fromLatin1(kHideImageShown), &Self::hideButtonTouched);
    gap();
    m_freehandButton = addButton<Plain>(bar, kRLMenuButtonFreehand, QStringLiteral("redlining_freehand"),
                                        &Self::freehandButtonTouched);
    // The marker has no type of its own: it is a kind of freehand line and shares that button's type and help.
    m_markerButton =
        addButton<Plain>(bar, kRLMenuButtonFreehand, QStringLiteral("redlining_marker"), &Self::markerButtonTouched);
    m_rectButton = addButton<Plain>(bar, kRLMenuButtonRect, QStringLiteral("redlining_rect"), &Self::rectButtonTouched);
    m_circleButton =
        addButton<Plain>(bar, kRLMenuButtonCircle, QStringLiteral("redlining_circle"), &Self::circleButtonTouched);
    m_textButton = addButton<Plain>(bar, kRLMenuButtonText, QStringLiteral("redlining_text"), &Self::textButtonTouched);
    m_imgButton = addButton<Plain>(bar, kRLMenuButtonImage, QStringLiteral("redlining_image"), &Self::imgButtonTouched);
    gap();
    m_colorButton =
        addButton<Plain>(bar, kRLMenuButtonColor, QStringLiteral("redlining_color"), &Self::colorButtonTouched);
    m_lineStyleButton =
        addButton<QVRedliningLineStyleButton>(bar, kRLMenuButtonLineStyle, QString(), &Self::lineStyleButtonTouched);
    gap();
    m_deleteButton =
        addButton<Plain>(bar, kRLMenuButtonDelete, QStringLiteral("redlining_delete"), &Self::deleteButtonTouched);
    m_deleteAllButton = addButton<Plain>(bar, kRLMenuButtonDeleteAll, QStringLiteral("redlining_delete_all"),
                                         &Self::deleteAllButtonTouched);
    gap();
    m_mailButton = addButton<Plain>(bar, kRLMenuButtonMail, QStringLiteral("redlining_mail"), &Self::mailButtonTouched);
    gap();
    m_helpButton = addButton<Plain>(bar, kRLMenuButtonHelp, QStringLiteral("redlining_help"), &Self::helpButtonTouched);
    // The stretch keeps the buttons packed at the start of a bar that is longer than they need.
    layout->addStretch(1);

    // The colour and line-style buttons are not listed here: they show their value instead of an
    // active frame and never receive the active border colour.
    m_menuButtons = {m_undoButton,      m_redoButton, m_userInteractionButton,
                     m_selectionButton, m_hideButton, m_freehandButton,
                     m_markerButton,    m_rectButton, m_circleButton,
                     m_textButton,      m_imgButton,  m_deleteButton,
                     m_deleteAllButton, m_mailButton, m_helpButton};
    for (QVRedliningGradientButton* button : m_menuButtons) {
        button->setButtonActiveBorderColor(m_buttonActiveBorderColor);
    }
    bar->resize(preferredBarSize());
    setView(bar);
}

void QVRedliningMenuViewController::viewDidLoad() {
    auto* shadow = new QGraphicsDropShadowEffect(view());
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.7f));
    // The shadow falls to the left, away from a bar that stands at the right edge.
    shadow->setOffset(-2, 0);
    shadow->setBlurRadius(2);
    view()->setGraphicsEffect(shadow);
    m_colorButton->setFillColor(QColor(255, 0, 0));
    refreshLineStyleButton();
    for (QVRedliningGradientButton* button : m_allButtons) {
        // Tooltips are chosen by tag, so the marker gets the freehand help.
        const QString name = RedliningLanguageSwitcher::helpNameForButtonType(button->tag());
        button->setToolTip(RedliningLanguageSwitcher::get(QStringLiteral("HELP_") + name, name));
    }
    core::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kSetSelectionButtonActiveEvent),
                                                          [this](const core::Notification&) {
                                                              defaultAction(m_selectionButton, true, false, true);
                                                              switchPaintMode(false);
                                                          });
}

void QVRedliningMenuViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Drawings are reloaded and the tool state reset on every showing, so the bar starts in
    // navigation mode with the default tool.
    menuObjects().loadRedliningFromFile();
    menuToolState().resetToDefaultState();
    // A toolbar shown again must not show the colour of its last showing: the tool state is back at red.
    m_colorButton->setFillColor(menuToolState().getCurrentColor());
    refreshLineStyleButton();
    setUserInteractionButtonActive();
}

// Changing the document reloads its drawings straight away.
void QVRedliningMenuViewController::setPdfID(const QString& pdfId) {
    m_pdfID = pdfId;
    menuObjects().setPDFID(pdfId);
    menuObjects().loadRedliningFromFile();
}

void QVRedliningMenuViewController::setButtonActiveBorderColor(const QColor& color) {
    m_buttonActiveBorderColor = color;
    for (QVRedliningGradientButton* button : m_menuButtons) {
        button->setButtonActiveBorderColor(color);
        // Setting the same state again makes each button redraw its active frame in the new
        // colour.
        button->setActive(button->active());
    }
}

QVRedliningGradientButton* QVRedliningMenuViewController::buttonWithTag(int tag) const {
    // Returns the first button with the tag, or null when no button has it.
    for (QVRedliningGradientButton* button : m_allButtons) {
        if (button->tag() == tag) {
            return button;
        }
    }
    return nullptr;
}

QRect QVRedliningMenuViewController::popoverAnchor(QWidget* button, int contentWidth) {
    if (m_landscape) {
        // The bar stands at the bottom: the panel opens above the button.
        return button->geometry();
    }
    // The bar stands at the right edge: the panel opens to its left, level with the button. The anchor is a
    // thin line left of the bar, so tall that the panel fits neither above nor below it and is centred on it.
    constexpr int kGap = 8;
    // The anchor's height is at least 4000 points. Example: with a bar 800 points tall, reach is
    // 4·1000 = 4000. For a panel 250 wide the anchor sits at x = −125 − 8 = −133, one point wide,
    // centred on the button's middle.
    const int reach = 4 * std::max(view()->height(), 1000);
    return {-contentWidth / 2 - kGap, button->geometry().center().y() - reach / 2, 1, reach};
}

// --- Common steps ------------------------------------------------------------------------------------------------

bool QVRedliningMenuViewController::explainInHelpMode(QVRedliningGradientButton* sender) {
    // In help mode a touch only shows that button's help and skips the button's own action.
    if (!m_helpMode) {
        return false;
    }
    dismissHelp();
    presentHelp(sender->tag(), sender);
    return true;
}

void QVRedliningMenuViewController::defaultAction(QVRedliningGradientButton* sender, bool show, bool deselect,
                                                  bool activate) {
    // The delegate hears of every touch that gets this far, before any change to the state.
    if (m_delegate != nullptr) {
        m_delegate->didTouchButton(sender, sender->tag());
    }
    // Each action first switches user interaction on; the navigate action switches it off again
    // afterwards.
    menuToolState().setUserInteraction(true);
    if (show) {
        menuObjects().showRedliningObjects();
    }
    if (deselect) {
        menuObjects().deselectAllRedliningObjects();
    }
    if (activate) {
        makeButtonActive(sender);
    }
}

void QVRedliningMenuViewController::makeButtonActive(QVRedliningGradientButton* button) {
    // The hide button marks its state with its image instead of the active frame. Its image goes
    // back to "shown" when another button takes over.
    if (m_activeButton) {
        if (m_activeButton->tag() == kRLMenuButtonHide) {
            m_activeButton->setImageNamed(QString::fromLatin1(kHideImageShown));
        } else {
            m_activeButton->setActive(false);
        }
    }
    // A null button only turns the current one off; m_activeButton keeps its old value.
    if (button == nullptr) {
        return;
    }
    m_activeButton = button;
    if (button->tag() == kRLMenuButtonHide) {
        button->setImageNamed(QString::fromLatin1(kHideImageHidden));
    } else {
        button->setActive(true);
    }
}

void QVRedliningMenuViewController::switchPaintMode(bool paintMode) {
    menuToolState().setPaintMode(paintMode);
    // Only entering paint mode clears the selection; leaving it keeps the selection.
    if (paintMode) {
        menuObjects().deselectAllRedliningObjects();
    }
}

void QVRedliningMenuViewController::chooseDrawingTool(int drawType) {
    switchPaintMode(true);
    QVRedliningStateManager& state = menuToolState();
    // Touching the current tool again only re-enters paint mode, so the width and opacity the user
    // set are kept.
    if (state.getCurrentDrawType() == drawType) {
        return;
    }
    // Leaving the marker puts the default pen back. Example: marker then freehand changes width 14
    // to 2 and opacity 0.4 to 1.
    if (state.getCurrentDrawType() == QVRedliningStateManager::kDrawTypeMarker) {
        state.setCurrentLineWidth(2.0);
        state.setCurrentAlphaValue(1.0);
    }
    state.setCurrentDrawType(drawType);
    if (drawType == QVRedliningStateManager::kDrawTypeMarker) {
        state.setCurrentLineWidth(14.0);
        state.setCurrentAlphaValue(0.4);
    }
    // The toolbar's sample shows the new width and opacity at once.
    refreshLineStyleButton();
}

void QVRedliningMenuViewController::refreshLineStyleButton() {
    if (m_lineStyleButton == nullptr) {
        return;
    }
    const QVRedliningStateManager& state = menuToolState();
    m_lineStyleButton->setLineDashPattern(state.getCurrentLineDashPattern(), state.getCurrentLineWidth(),
                                          state.getCurrentAlphaValue());
}

void QVRedliningMenuViewController::setUserInteractionButtonActive() {
    // The view is loaded first, so the navigate button exists even when this is called before the
    // bar was shown.
    loadViewIfNeeded();
    QVRedliningGradientButton* navigate = buttonWithTag(kRLMenuButtonUserInteraction);
    if (navigate != nullptr) {
        defaultAction(navigate, false, true, true);
    }
    switchPaintMode(false);
    // This runs after defaultAction, which switched user interaction on; navigation mode ends with
    // it off.
    menuToolState().setUserInteraction(false);
}

// --- Help --------------------------------------------------------------------------------------------------------

void QVRedliningMenuViewController::setHelpMode(bool helpMode) {
    // Setting the same mode twice does nothing, so the help panel is not reopened.
    if (m_helpMode == helpMode) {
        return;
    }
    m_helpMode = helpMode;
    if (helpMode) {
        dismissHelp();
        // Entering help mode opens the general help at once, anchored on the help button.
        presentHelp(kRLMenuButtonHelp, m_helpButton);
    }
}

void QVRedliningMenuViewController::dismissHelp() {
    // Only a panel that is still presented is dismissed; the reference is cleared in either case.
    if (m_helpPopover && m_helpPopover->presentingViewController() != nullptr) {
        m_helpPopover->dismiss(false);
    }
    m_helpPopover = nullptr;
}

void QVRedliningMenuViewController::presentHelp(int buttonType, QVRedliningGradientButton* from) {
    auto* help = new QVRedliningHelpViewController(buttonType);
    // The view is loaded early because its width is needed for the anchor.
    help->loadViewIfNeeded();
    auto* navigation = new ui::NavigationController(help);
    // The text stands below the title bar, not under it.
    navigation->setTranslucent(false);
    // Without a button, the source rectangle is empty.
    navigation->setPopoverSource(view(), from != nullptr ? popoverAnchor(from, help->view()->width()) : QRect());
    m_helpPopover = navigation;
    present(navigation, ui::PresentationStyle::Popover, true);
}

// --- Touch handlers ----------------------------------------------------------------------------------------------

void QVRedliningMenuViewController::undoButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, false, false);
    core::UndoManager& undo = menuObjects().undoManager();
    // A touch made while an undo is already running is ignored.
    if (!undo.isUndoing() && undo.canUndo()) {
        undo.undo();
        // An undone step changed the drawings against the file whether or not more steps remain: the history
        // holds at most 50 steps, so an empty one does not prove the drawings are back at the saved state.
        menuObjects().setRedliningHasChanges(true);
    }
}

void QVRedliningMenuViewController::redoButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, false, false);
    core::UndoManager& undo = menuObjects().undoManager();
    if (!undo.isRedoing() && undo.canRedo()) {
        undo.redo();
        // Marked as changed for the same reason as undo.
        menuObjects().setRedliningHasChanges(true);
    }
}

void QVRedliningMenuViewController::selectionButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    switchPaintMode(false);
}

void QVRedliningMenuViewController::hideButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, false, true, true);
    // The button toggles: the first touch hides the drawings and marks it, the second shows them
    // and clears the mark. The selection is dropped either way.
    if (menuObjects().areRedliningObjectsHidden()) {
        makeButtonActive(nullptr);
        menuObjects().showRedliningObjects();
    } else {
        makeButtonActive(sender);
        menuObjects().hideRedliningObjects();
    }
}

void QVRedliningMenuViewController::userInteractionButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, false, true, true);
    switchPaintMode(false);
    // The view is left free to scroll and zoom; see setUserInteractionButtonActive.
    menuToolState().setUserInteraction(false);
}

void QVRedliningMenuViewController::freehandButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeFreehand);
}

void QVRedliningMenuViewController::markerButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeMarker);
}

void QVRedliningMenuViewController::rectButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeRectangle);
}

void QVRedliningMenuViewController::circleButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeCircle);
}

void QVRedliningMenuViewController::textButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeText);
}

void QVRedliningMenuViewController::imgButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, true);
    chooseDrawingTool(QVRedliningStateManager::kDrawTypeImage);
}

void QVRedliningMenuViewController::colorButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    // Unlike the drawing tools, colour neither deselects nor becomes the active tool, because it
    // applies to the selection.
    defaultAction(sender, true, false, false);
    // The colour panel is built once and reused, so the picker keeps its state between openings.
    if (m_colorPopover == nullptr) {
        auto* panel = new ColorPanel(this);
        panel->setPreferredContentSize(QSize(kColorPickerSide, kColorPickerSide));
        panel->loadViewIfNeeded();
        m_colorPicker = panel->picker();
        m_colorPicker->setDelegate(this);
        m_colorPopover = panel;
    }
    // A touch while the panel is open does not present it a second time.
    if (m_colorPopover->presentingViewController() == nullptr) {
        m_colorPopover->setPopoverSource(view(), popoverAnchor(sender, kColorPickerSide));
        present(m_colorPopover, ui::PresentationStyle::Popover, true);
    }
    if (!menuObjects().isObjectSelected()) {
        return;
    }
    // Each selected line or text registers its colour as it is before the panel is used. Colour
    // picks made through the panel register nothing, so one undo goes back to the colour from
    // before it opened.
    core::UndoManager& undo = menuObjects().undoManager();
    for (const QVRedliningObjectManager::Object& object : menuObjects().getSelectedObjects()) {
        if (auto line = std::dynamic_pointer_cast<QVRedliningLineObject>(object)) {
            undo.registerUndo(line.get(), [line, color = line->strokeColor()] { line->setLineColorAnimated(color); });
        } else if (auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
            undo.registerUndo(text.get(),
                              [text, color = text->foregroundColor()] { text->setForegroundColorAnimated(color); });
        }
    }
}

void QVRedliningMenuViewController::colorPickerDidSelectColor(QVColorPickerView* picker, const QColor& color) {
    Q_UNUSED(picker);
    // The tool state takes the colour even without a selection, so the next drawing uses it.
    menuToolState().setCurrentColor(color);
    for (const QVRedliningObjectManager::Object& object : menuObjects().getSelectedObjects()) {
        if (auto line = std::dynamic_pointer_cast<QVRedliningLineObject>(object)) {
            line->setLineColorAnimated(color);
        } else if (auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
            text->setForegroundColorAnimated(color);
        }
    }
    m_colorButton->setFillColor(color);
    // The line-style sample is drawn in the tool state's colour, so it is redrawn too.
    refreshLineStyleButton();
}

void QVRedliningMenuViewController::lineStyleButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, false, false);
    // A new panel is built for each touch.
    auto* panel =
        new QVRedliningLineStyleViewController(QString::fromLatin1(QVRedliningLineStyleViewController::kLayoutName));
    panel->setDelegate(this);
    panel->setPreferredContentSize(QSize(kLineStyleWidth, kLineStyleHeight));
    panel->setPopoverSource(view(), popoverAnchor(sender, kLineStyleWidth));
    m_lineStylePopover = panel;
    present(panel, ui::PresentationStyle::Popover, true);
    // Each selected line's current style is registered as its own group. Width, opacity and dash
    // changes made later through the panel register nothing outside undo or redo.
    for (const QVRedliningObjectManager::Object& object : menuObjects().getSelectedObjects()) {
        if (auto line = std::dynamic_pointer_cast<QVRedliningLineObject>(object)) {
            menuObjects().undoManager().beginUndoGrouping();
            registerLineStyleUndo(line);
            menuObjects().undoManager().endUndoGrouping();
        }
    }
}

void QVRedliningMenuViewController::lineStyleViewControllerChangedLineWidth(
    QVRedliningLineStyleViewController* controller, double width, double alpha) {
    Q_UNUSED(controller);
    // The width comes from the parameter and the opacity and pattern from the tool state, which
    // the panel has just written.
    Q_UNUSED(alpha);
    const QVRedliningStateManager& state = menuToolState();
    for (const QVRedliningObjectManager::Object& object : menuObjects().getSelectedObjects()) {
        if (auto line = std::dynamic_pointer_cast<QVRedliningLineObject>(object)) {
            line->setLineWidthAnimated(width);
            line->setLineDashPatternAnimated(state.getCurrentLineDashPattern());
            // The pattern is saved so that the line keeps it once the selection look ends.
            line->saveLineDashPattern();
            line->setLineAlphaAnimated(state.getCurrentAlphaValue());
        }
    }
    refreshLineStyleButton();
}

void QVRedliningMenuViewController::deleteButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, false, false);
    if (!menuObjects().isObjectSelected()) {
        return;
    }
    // The list is a copy taken before any removal, so removing and deselecting cannot change it
    // during the loops.
    const QVRedliningObjectManager::ObjectList selected = menuObjects().getSelectedObjects();
    for (const QVRedliningObjectManager::Object& object : selected) {
        menuObjects().removeRedliningObject(object, object->page());
    }
    // Deleted drawings are no longer selected: a second touch must not count as a change, nor a colour
    // picked later reach them.
    for (const QVRedliningObjectManager::Object& object : selected) {
        menuObjects().deselectRedliningObject(object);
    }
    // Any removal counts as a change; with no selection the method returned above and nothing is
    // marked.
    menuObjects().setRedliningHasChanges(true);
}

void QVRedliningMenuViewController::deleteAllButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, false, false);
    auto alert = ui::AlertController::create(
        QString::fromLatin1(kDeleteAllTitle),
        RedliningLanguageSwitcher::get(QStringLiteral("DELETE_ALL_REDLINING"),
                                       QStringLiteral("Do you really want to remove ALL redlining objects from "
                                                      "this document?")));
    alert->addButton(RedliningLanguageSwitcher::get(QStringLiteral("NO"), QStringLiteral("No")),
                     ui::AlertButtonStyle::Cancel);
    const int yes = alert->addButton(RedliningLanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("Yes")),
                                     ui::AlertButtonStyle::Destructive);
    QPointer<QVRedliningMenuViewController> self(this);
    // Only the "Yes" button's index leads to deletion; "No" or any other answer does nothing.
    alert->setCompletion([self, yes](int buttonIndex, const QStringList&) {
        if (buttonIndex != yes) {
            return;
        }
        // Deselecting comes first, so no removed object is still selected afterwards.
        menuObjects().deselectAllRedliningObjects();
        menuObjects().removeAllRedliningObjects();
        menuObjects().setRedliningHasChanges(true);
    });
    alert->show();
}

void QVRedliningMenuViewController::mailButtonTouched(QVRedliningGradientButton* sender) {
    if (explainInHelpMode(sender)) {
        return;
    }
    defaultAction(sender, true, true, false);
    // The mail request itself goes to the delegate through defaultAction. Afterwards the bar
    // returns to navigation mode.
    setUserInteractionButtonActive();
}

void QVRedliningMenuViewController::helpButtonTouched(QVRedliningGradientButton* sender) {
    // Help is not blocked by help mode, so this button always works as a switch.
    defaultAction(sender, true, true, false);
    // The active button changes by hand here, not through makeButtonActive, because the help
    // button toggles its own frame.
    if (m_activeButton != sender) {
        if (m_activeButton) {
            m_activeButton->setActive(false);
        }
        m_activeButton = sender;
    }
    sender->setActive(!sender->active());
    switchPaintMode(false);
    // Help mode follows the button's new state: on when it was just switched on, off when it was
    // switched off.
    setHelpMode(sender->active());
}
