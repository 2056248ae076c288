#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

class QLabel;

// The help text of one toolbar button, shown in a popover while the toolbar's help mode is on. The title (the
// button's name) stands in the navigation bar above; the view is just big enough for the text, at most
// 300 x 300 points of it.
class QVRedliningHelpViewController : public ui::ViewController {
    Q_OBJECT

public:
    static constexpr int kMaxTextSide = 300;
    static constexpr int kMargin = 10;

    explicit QVRedliningHelpViewController(int buttonType, QObject* parent = nullptr);

    // For a type from 1000 to 1015 the title and message of that button, in the current language (with
    // "MISSING_TITLE" and "MISSING_DESCRIPTION" for a text the language lacks); for any other type both empty.
    void setHelpTextForButtonType(int buttonType);

    int buttonType() const { return m_buttonType; }
    QString message() const { return m_message; }
    QLabel* label() const { return m_label; }
    // The size of the view, so that the popover fits the text.
    QSize contentSizeForViewInPopover();

protected:
    void loadView() override;

private:
    int m_buttonType = 0;
    QString m_message;
    QLabel* m_label = nullptr;
};
