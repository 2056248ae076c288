#pragma once

#include <QString>

#include <cstdint>

// The login of this run, as far as work done in a user's name is concerned. A logout ends it: the requests that
// carry that user's token are cancelled and their answers dropped, imports of their answers are not written,
// location watching, timers and the automatic sync stop, and nothing renews that user's token, until the next
// login begins a session again. Before the first login of a run nothing has ended (the shared user's tab bar asks
// the server before its login has answered, and the stored login is renewed as always).
//
// Class-level operations on an atomic state: any thread may ask; begin and end run on the main thread.
class UserSession {
public:
    // Posted on the main thread by end(), after the state changed, with no object.
    static QString endNotification();  // "UserSessionEndEvent"

    UserSession() = delete;

    // How many sessions have ended in this run. Work notes the count when it starts; a higher count when its
    // answer comes means the user it was started for has logged out since.
    static std::uint64_t generation();
    // True from a logout until the next login.
    static bool isLoggedOut();
    // Whether a logout happened since `generation` was read.
    static bool endedSince(std::uint64_t generation) { return UserSession::generation() != generation; }

    // Logins are fenced on their own: a login is asked while nobody is logged in yet, so the session count cannot
    // tell its answer from one that came too late. Every login request (a login typed or started by the app, a
    // registration of the shared user, the renewal of a token) notes this count when it is asked; a logout and the
    // start of each new login move it on, and an answer asked under an older count acts for nobody: it writes no
    // credentials, makes nobody current and stores nothing on any user.
    static std::uint64_t loginGeneration();
    // Whether a logout or another login came since `generation` was read from loginGeneration().
    static bool loginSupersededSince(std::uint64_t generation) { return loginGeneration() != generation; }
    // A new login starts: the answers of every login asked before it are dropped.
    static void loginStarted();

    // A login succeeded.
    static void begin();
    // The user logs out: the generation and the login generation move on and endNotification() is posted.
    static void end();

    // Back to the start of a run, where nobody has logged out yet (tests that share one process).
    static void _reset() { begin(); }
};
