#pragma once

#include "platform/ui/AlertController.h"

#include <functional>
#include <memory>

// An alert that reports the chosen button to a block: the cancel button is 0 and the further buttons follow in
// order. The caller shows it (show()); the block runs once, when the alert goes away, also when code dismisses it.
class AlertView : public ui::AlertController {
public:
    using Block = std::function<void(int buttonIndex)>;

    static std::shared_ptr<AlertView> initWithTitle(const QString& title, const QString& message,
                                                    const QString& cancelButtonTitle, const QString& acceptButtonTitle,
                                                    Block block);
    static std::shared_ptr<AlertView> initWithTitle(const QString& title, const QString& message,
                                                    const QString& cancelButtonTitle, const QString& firstButtonTitle,
                                                    const QString& secondButtonTitle, Block block);

    AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
              const QStringList& furtherButtonTitles, Block block);

    const Block& block() const { return m_block; }

private:
    Block m_block;
};
