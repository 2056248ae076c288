/*
 * Builds an alert controller with a cancel button followed by one or two further buttons, and
 * hands the chosen button index to a caller block when the alert completes. The two initWithTitle
 * factories only wrap the further titles in a list for the constructor, which adds the buttons in
 * order and installs the completion.
 */
#include "app/foundation/alerts/AlertView.h"

std::shared_ptr<AlertView> AlertView::initWithTitle(const QString& title, const QString& message,
                                                    const QString& cancelButtonTitle, const QString& acceptButtonTitle,
                                                    Block block) {
    return std::make_shared<AlertView>(title, message, cancelButtonTitle, QStringList{acceptButtonTitle},
                                       std::move(block));
}

std::shared_ptr<AlertView> AlertView::initWithTitle(const QString& title, const QString& message,
                                                    const QString& cancelButtonTitle, const QString& firstButtonTitle,
                                                    const QString& secondButtonTitle, Block block) {
    return std::make_shared<AlertView>(title, message, cancelButtonTitle,
                                       QStringList{firstButtonTitle, secondButtonTitle}, std::move(block));
}

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
                     const QStringList& furtherButtonTitles, Block block)
    : ui::AlertController(title, message, ui::AlertStyle::Alert), m_block(std::move(block)) {
    // Added unconditionally and first, so cancel is always index 0, even with an empty title. The
    // accept or first button is 1 and the second button is 2.
    addButton(cancelButtonTitle, ui::AlertButtonStyle::Cancel);
    for (const QString& further : furtherButtonTitles) {
        addButton(further);
    }
    // The block is copied into the completion so that it runs even if the view's own copy is replaced meanwhile.
    setCompletion([run = m_block](int buttonIndex, const QStringList&) {
        // An empty block is allowed; the completion then does nothing.
        if (run) {
            run(buttonIndex);
        }
    });
}
