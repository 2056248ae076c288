#pragma once

#include "platform/ui/ViewController.h"

#include <QList>
#include <QString>

class QLabel;
class QVRedliningLineStyleButton;
class QVRedliningLineStyleViewController;
class QVRedliningValueSlider;

class QVRedliningLineStyleViewControllerDelegate {
public:
    virtual ~QVRedliningLineStyleViewControllerDelegate() = default;
    // After the panel wrote a new width, opacity or dash pattern into the tool state.
    virtual void lineStyleViewControllerChangedLineWidth(QVRedliningLineStyleViewController* controller, double width,
                                                         double alpha) = 0;
};

// The line-style panel: a solid and a dashed sample line to choose the dash pattern, and sliders for the line
// width and the opacity. It writes the tool state and then tells its delegate (the toolbar), which applies the
// style to the selected lines.
class QVRedliningLineStyleViewController : public ui::ViewController {
    Q_OBJECT

public:
    inline static constexpr char kLayoutName[] = "QVRedliningLineStyleViewController";
    static constexpr double kMinimumWidth = 1.0;
    static constexpr double kMaximumWidth = 30.0;
    static constexpr double kMinimumAlpha = 0.1;
    static constexpr double kMaximumAlpha = 1.0;

    static QList<qreal> dashedPattern() { return {14.0, 7.0}; }

    explicit QVRedliningLineStyleViewController(const QString& layoutName = QString::fromLatin1(kLayoutName),
                                                QObject* parent = nullptr);

    void setDelegate(QVRedliningLineStyleViewControllerDelegate* delegate) { m_delegate = delegate; }

    QVRedliningLineStyleButton* lineButton() const { return m_lineButton; }
    QVRedliningLineStyleButton* dashedLineButton() const { return m_dashedLineButton; }
    QVRedliningValueSlider* widthSlider() const { return m_widthSlider; }
    QVRedliningValueSlider* alphaSlider() const { return m_alphaSlider; }
    QLabel* widthLabel() const { return m_widthLabel; }
    QLabel* alphaLabel() const { return m_alphaLabel; }

    // The handlers the panel's controls are wired to.
    void lineWidthSliderChanged(QVRedliningValueSlider* slider);
    void alphaSliderChanged(QVRedliningValueSlider* slider);
    void lineDashPatternButtonTouched(QVRedliningLineStyleButton* button);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setupFromState();
    void tellDelegate();

    QVRedliningLineStyleViewControllerDelegate* m_delegate = nullptr;  // not owned
    QVRedliningLineStyleButton* m_lineButton = nullptr;
    QVRedliningLineStyleButton* m_dashedLineButton = nullptr;
    QVRedliningValueSlider* m_widthSlider = nullptr;
    QVRedliningValueSlider* m_alphaSlider = nullptr;
    QLabel* m_widthLabel = nullptr;
    QLabel* m_alphaLabel = nullptr;
};
