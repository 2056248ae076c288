#pragma once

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
};
