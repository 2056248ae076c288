#pragma once

#include "QVRedlining/QVColorPickerView.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningLineStyleViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

class QVRedliningLineStyleButton;

class QVRedliningMenuViewControllerDelegate {
public:
    virtual ~QVRedliningMenuViewControllerDelegate() = default;
    // Every touch of a toolbar button outside help mode, with the button's type; the host stops or resumes
    // scrolling and sends the drawing by mail from here.
    virtual void didTouchButton(QVRedliningGradientButton* button, int buttonType) = 0;
};

// The toolbar of the drawing layer. Each button touch changes the tool state, works on the drawing store and
// its undo registry, or opens a panel in a popover (colour, line style, help); every touch is reported to the
// delegate. Two layouts hold the same buttons: a vertical bar for the right edge (portrait) and a horizontal
// bar for the bottom edge (landscape); the host places the bar.
class QVRedliningMenuViewController : public ui::ViewController,
                                      public QVColorPickerDelegate,
                                      public QVRedliningLineStyleViewControllerDelegate {
    Q_OBJECT

public:
    enum ButtonType {
        kRLMenuButtonUndo = 1000,
        kRLMenuButtonRedo = 1001,
        kRLMenuButtonSelect = 1002,
        kRLMenuButtonHide = 1003,
        kRLMenuButtonUserInteraction = 1004,
        kRLMenuButtonFreehand = 1005,
        kRLMenuButtonRect = 1006,
        kRLMenuButtonCircle = 1007,
        kRLMenuButtonText = 1008,
        kRLMenuButtonImage = 1009,
        kRLMenuButtonColor = 1010,
        kRLMenuButtonLineStyle = 1011,
        kRLMenuButtonDelete = 1012,
        kRLMenuButtonDeleteAll = 1013,
        kRLMenuButtonMail = 1014,
        kRLMenuButtonHelp = 1015,
    };

    inline static constexpr char kLayoutPortrait[] = "QVRedliningMenuViewController";
    inline static constexpr char kLayoutLandscape[] = "QVRedliningMenuViewController_landscape";
    inline static constexpr char kSetSelectionButtonActiveEvent[] = "menuSetSelectionButtonActive";
    // The hide button shows its state by its image rather than the active look.
    inline static constexpr char kHideImageShown[] = "IC-ausblenden_an";
    inline static constexpr char kHideImageHidden[] = "IC-ausblenden_aus";
    inline static constexpr char kDeleteAllTitle[] = "Redlining";
    static constexpr int kButtonSide = 44;
    static constexpr int kColorPickerSide = 200;
    static constexpr int kLineStyleWidth = 250;
    static constexpr int kLineStyleHeight = 165;

    // `layoutName` is kLayoutPortrait or kLayoutLandscape.
    explicit QVRedliningMenuViewController(const QString& layoutName, QObject* parent = nullptr);
    ~QVRedliningMenuViewController() override;

    // The log name of a button type; "undefined type" for any other value (the delete-all and help buttons
    // included).
    static QString stringFromButtonType(int buttonType);

    bool isLandscapeLayout() const { return m_landscape; }
    // The bar's size along and across its edge.
    QSize preferredBarSize() const;

    void setDelegate(QVRedliningMenuViewControllerDelegate* delegate) { m_delegate = delegate; }
    QVRedliningMenuViewControllerDelegate* delegate() const { return m_delegate; }

    // Binds the drawing store to the document's drawing id and loads its file unless drawings are loaded.
    void setPdfID(const QString& pdfId);
    QString pdfID() const { return m_pdfID; }

    QColor buttonActiveBorderColor() const { return m_buttonActiveBorderColor; }
    // Hands the colour to every button of menuButtons; active buttons show it at once.
    void setButtonActiveBorderColor(const QColor& color);

    // Switches to the navigate tool: the pages stop taking touches and the document scrolls again.
    void setUserInteractionButtonActive();
    void setHelpMode(bool helpMode);
    bool helpMode() const { return m_helpMode; }

    QVRedliningGradientButton* undoButton() const { return m_undoButton; }
    QVRedliningGradientButton* redoButton() const { return m_redoButton; }
    QVRedliningGradientButton* hideButton() const { return m_hideButton; }
    QVRedliningGradientButton* userInteractionButton() const { return m_userInteractionButton; }
    QVRedliningGradientButton* selectionButton() const { return m_selectionButton; }
    QVRedliningGradientButton* freehandButton() const { return m_freehandButton; }
    QVRedliningGradientButton* markerButton() const { return m_markerButton; }
    QVRedliningGradientButton* rectButton() const { return m_rectButton; }
    QVRedliningGradientButton* circleButton() const { return m_circleButton; }
    QVRedliningGradientButton* textButton() const { return m_textButton; }
    QVRedliningGradientButton* imgButton() const { return m_imgButton; }
    QVRedliningGradientButton* colorButton() const { return m_colorButton; }
    QVRedliningLineStyleButton* lineStyleButton() const { return m_lineStyleButton; }
    QVRedliningGradientButton* deleteButton() const { return m_deleteButton; }
    QVRedliningGradientButton* deleteAllButton() const { return m_deleteAllButton; }
    QVRedliningGradientButton* mailButton() const { return m_mailButton; }
    QVRedliningGradientButton* helpButton() const { return m_helpButton; }
    // The buttons that show the active look.
    QList<QVRedliningGradientButton*> menuButtons() const { return m_menuButtons; }
    // The first button with that tag in the bar.
    QVRedliningGradientButton* buttonWithTag(int tag) const;
    QVRedliningGradientButton* activeButton() const { return m_activeButton; }

    // The popovers while they are shown (the colour panel's controller is kept between showings).
    ui::ViewController* colorPopover() const { return m_colorPopover; }
    QVColorPickerView* colorPicker() const { return m_colorPicker; }
    QVRedliningLineStyleViewController* lineStylePopover() const { return m_lineStylePopover; }
    ui::NavigationController* helpPopover() const { return m_helpPopover; }

    // The touch handlers the buttons are wired to.
    void undoButtonTouched(QVRedliningGradientButton* sender);
    void redoButtonTouched(QVRedliningGradientButton* sender);
    void hideButtonTouched(QVRedliningGradientButton* sender);
    void userInteractionButtonTouched(QVRedliningGradientButton* sender);
    void selectionButtonTouched(QVRedliningGradientButton* sender);
    void freehandButtonTouched(QVRedliningGradientButton* sender);
    void markerButtonTouched(QVRedliningGradientButton* sender);
    void rectButtonTouched(QVRedliningGradientButton* sender);
    void circleButtonTouched(QVRedliningGradientButton* sender);
    void textButtonTouched(QVRedliningGradientButton* sender);
    void imgButtonTouched(QVRedliningGradientButton* sender);
    void colorButtonTouched(QVRedliningGradientButton* sender);
    void lineStyleButtonTouched(QVRedliningGradientButton* sender);
    void deleteButtonTouched(QVRedliningGradientButton* sender);
    void deleteAllButtonTouched(QVRedliningGradientButton* sender);
    void mailButtonTouched(QVRedliningGradientButton* sender);
    void helpButtonTouched(QVRedliningGradientButton* sender);

    void colorPickerDidSelectColor(QVColorPickerView* picker, const QColor& color) override;
    void lineStyleViewControllerChangedLineWidth(QVRedliningLineStyleViewController* controller, double width,
                                                 double alpha) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    using Handler = void (QVRedliningMenuViewController::*)(QVRedliningGradientButton*);
    template <typename ButtonClass>
    ButtonClass* addButton(QWidget* bar, int tag, const QString& image, Handler handler);

    // In help mode a touch only explains its button; true when it was taken that way.
    bool explainInHelpMode(QVRedliningGradientButton* sender);
    void defaultAction(QVRedliningGradientButton* sender, bool show, bool deselect, bool activate);
    void makeButtonActive(QVRedliningGradientButton* button);
    void switchPaintMode(bool paintMode);
    void chooseDrawingTool(int drawType);
    void refreshLineStyleButton();
    void presentHelp(int buttonType, QVRedliningGradientButton* from);
    void dismissHelp();
    // Where a popover of `contentWidth` points for `button`, in the bar's coordinates.
    QRect popoverAnchor(QWidget* button, int contentWidth);

    QString m_layoutName;
    bool m_landscape = false;
    QVRedliningMenuViewControllerDelegate* m_delegate = nullptr;  // not owned
    QString m_pdfID;
    QColor m_buttonActiveBorderColor;

    QVRedliningGradientButton* m_undoButton = nullptr;
    QVRedliningGradientButton* m_redoButton = nullptr;
    QVRedliningGradientButton* m_hideButton = nullptr;
    QVRedliningGradientButton* m_userInteractionButton = nullptr;
    QVRedliningGradientButton* m_selectionButton = nullptr;
    QVRedliningGradientButton* m_freehandButton = nullptr;
    QVRedliningGradientButton* m_markerButton = nullptr;
    QVRedliningGradientButton* m_rectButton = nullptr;
    QVRedliningGradientButton* m_circleButton = nullptr;
    QVRedliningGradientButton* m_textButton = nullptr;
    QVRedliningGradientButton* m_imgButton = nullptr;
    QVRedliningGradientButton* m_colorButton = nullptr;
    QVRedliningLineStyleButton* m_lineStyleButton = nullptr;
    QVRedliningGradientButton* m_deleteButton = nullptr;
    QVRedliningGradientButton* m_deleteAllButton = nullptr;
    QVRedliningGradientButton* m_mailButton = nullptr;
    QVRedliningGradientButton* m_helpButton = nullptr;
    QList<QVRedliningGradientButton*> m_menuButtons;
    QList<QVRedliningGradientButton*> m_allButtons;

    QPointer<QVRedliningGradientButton> m_activeButton;
    ui::ViewController* m_colorPopover = nullptr;  // made once, owned by this toolbar
    QVColorPickerView* m_colorPicker = nullptr;
    QPointer<QVRedliningLineStyleViewController> m_lineStylePopover;
    QPointer<ui::NavigationController> m_helpPopover;
    bool m_helpMode = false;
};
