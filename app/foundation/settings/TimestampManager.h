#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QObject;

// The server's timestamps of the last list answers, so that the next request asks only for what changed since.
// One dictionary per user and content locale lives in the user defaults under
// "kImportTimestampDictKey_<user name>_<locale id>"; while no content locale is set there is no key, and the
// dictionary stays in memory only. Values are kept as the server gave them (text or number); a missing one
// reads as "0", which asks for the full list.
//
// When the deployment switches timestamp sync off ("TimestampSyncEnabled"), every read answers "0" and nothing
// is stored, so every request fetches the full lists.
//
// The in-memory dictionary is shared by all instances. It follows the user and locale on "LanguageSwitchEvent"
// and when the current user changes. Reads and saves run on the main thread (the REST client's completions).
class TimestampManager {
public:
    static QString dictionaryKeyPrefix();  // "kImportTimestampDictKey"

    // Loads the dictionary of the current user and locale and starts following locale switches.
    TimestampManager();
    ~TimestampManager();
    TimestampManager(const TimestampManager&) = delete;
    TimestampManager& operator=(const TimestampManager&) = delete;

    QString timestampForCategoryList() const;
    void saveTimestampForCategoryList(const QVariant& value);

    // `categoryID` is text or a number; the highlights list uses "-1". A null id is ignored.
    QString timestampForCategoryID(const QVariant& categoryID) const;
    void saveTimestamp(const QVariant& value, const QVariant& categoryID);
    void deleteTimestampForCategoryWithID(const QVariant& categoryID);

    QString timestampForHighlights() const;
    void saveTimeStampForHighlights(const QVariant& value);

    QString timestampForAllFilesForSync() const;
    void saveTimestampForAllFilesForSync(const QVariant& value);

    // Removes the stored dictionaries of all users and locales and empties the in-memory one.
    static void resetAllTimestamps();
    // The same for the current user and locale only.
    static void resetAllTimestampsForCurrentUser();

    // While one lives on a thread, that thread's changes to the dictionary are stored once, when the last one
    // ends, instead of once per change: deleting 20,000 categories must not flush the store and the user defaults
    // 20,000 times.
    class DeferredStore {
    public:
        DeferredStore();
        ~DeferredStore();
        DeferredStore(const DeferredStore&) = delete;
        DeferredStore& operator=(const DeferredStore&) = delete;
    };

private:
    std::unique_ptr<QObject> m_observerOwner;
};
