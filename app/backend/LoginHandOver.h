#pragma once

#include <functional>

// Where a login screen hands over once its login succeeded. The post-login sequence belongs to the app delegate,
// which sits above this layer and registers itself here at start-up.
class LoginHandOver {
public:
    LoginHandOver() = delete;

    static void setHandler(std::function<void()> handler);
    // Runs the registered handler; without one nothing happens.
    static void loginSucceeded();
};
