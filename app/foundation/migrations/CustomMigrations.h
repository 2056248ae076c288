#pragma once

class TimestampManager;

// Brings a store and drawing files written by older versions of the app into the present shape, once, at
// start-up: after the object store and the user defaults are set up, before any screen or sync exists. Main
// thread, main context.
class CustomMigrations {
public:
    CustomMigrations() = delete;

    // Runs every migration in a fixed order; each one that has succeeded before returns at once, and one that
    // fails is tried again at the next start. `timestamps` is the REST client's timestamp manager.
    static void performMigrations(TimestampManager& timestamps);
};
