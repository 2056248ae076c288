#pragma once

#include <functional>

namespace ui {
class ViewController;
}

// The user's answer to the tracking question, kept in the standard user defaults so that it outlives the
// login and the process. Safe from any thread.
class TrackingOptInHelper {
public:
    TrackingOptInHelper() = delete;

    // Stores the answer and marks the question as answered, so it is not asked again.
    static void setTrackingAccepted(bool accepted);
    // The stored answer; false while the user has not answered.
    static bool trackingAccepted();
    // True once the user has answered (either way).
    static bool trackingAnswered();

    // Asks the user once. Where the deployment does not ask for consent ("TrackingOptInPrompt" off), consent is
    // stored as given and `accepted` runs. Once answered, the stored answer picks the block. Otherwise an alert on
    // `presenter` asks, and the answer is stored before its block runs; an alert that code takes away without an
    // answer stores nothing and runs neither, so the question comes again. Either block may be empty. GUI thread.
    static void showOptInPromptOnViewController(ui::ViewController* presenter, std::function<void()> accepted,
                                                std::function<void()> declined);
};
