#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <functional>

class Locale;

namespace store {
class Context;
}

// The content locale each user works in. The choice is kept per user name in the user defaults
// ("CURRENT_LOCALE_ID_<user name>", the locale's cmsID as a number), so users sharing a device keep their own;
// the object id of the current record is cached for the process. Switching the locale switches the UI language
// and posts "LanguageSwitchEvent".
//
// Class-level operations. All run on the main thread, except getCurrentLocaleInContext, which importers call
// with their own context from their own thread.
class LocaleManager {
public:
    static QString currentLocaleKeyPrefix();      // "CURRENT_LOCALE_ID"
    static QString languageSwitchNotification();  // "LanguageSwitchEvent"

    LocaleManager() = delete;

    // The current locale in the main context, or nullptr.
    static Locale* getCurrentLocale();
    // The current locale in `context` (nullptr: the main context), or nullptr. A locale that the current user
    // no longer has is not current, even when its id is stored.
    static Locale* getCurrentLocaleInContext(store::Context* context);
    // The stored cmsID of the current user's locale as text; a null text when none is stored.
    static QString getCurrentLocaleID();

    // Switches the content locale: stops a running sync when the locale id changes, sets the UI language to the
    // locale's iso2, empties the themed-image cache, remembers the locale for the current user and posts
    // "LanguageSwitchEvent". Setting the current locale again does all of that except stopping the sync.
    // nullptr is refused (logged).
    static void setCurrentLocale(Locale* locale);
    // Forgets the current user's locale.
    static void removeCurrentLocale();

    // At start, before the first screen is made: the interface speaks the stored locale's language (the login screen
    // included), without waiting for the login to set the locale again. Nothing changes when none is stored.
    static void applyStoredLanguage();
    // After the user's locale was forgotten (a reset of the data, which logs out): the interface speaks the language
    // a first start speaks. Nothing is posted: the screens behind the login screen would ask the server in the name
    // of a user who is gone; the next login sets the locale again and posts the switch.
    static void returnToSystemLanguage();

    // Refreshes the locale list from the server. On success `completion` runs first, then the current locale is
    // removed when the store holds no locale at all; on failure `failure` runs. Either may be empty.
    static void getLocaleWithCompletionBlock(std::function<void()> completion,
                                             std::function<void(const Error&)> failure);
};
