#include "app/backend/LoginHandOver.h"

#include <utility>

namespace {

std::function<void()>& handlerSlot() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void LoginHandOver::setHandler(std::function<void()> handler) {
    handlerSlot() = std::move(handler);
}

void LoginHandOver::loginSucceeded() {
    // A copy: the handler may replace itself while it runs.
    const auto handler = handlerSlot();
    if (handler) {
        handler();
    }
}
