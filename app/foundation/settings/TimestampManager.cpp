#include "app/foundation/settings/TimestampManager.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVariantMap>

namespace {

const QString kCategoryListEntry = QStringLiteral("kCatListTimestampDictKey");
const QString kCategoryEntryPrefix = QStringLiteral("kCatItemTimestampDictKey");
const QString kAllFilesEntry = QStringLiteral("kAllFilesSyncTimestampDictKey");
const QString kHighlightsCategory = QStringLiteral("-1");
const QString kNoTimestamp = QStringLiteral("0");

struct SharedDictionary {
    QMutex mutex;
    QVariantMap entries;
};

SharedDictionary& shared() {
    static SharedDictionary instance;
    return instance;
}

// Empty while no content locale is set: a dictionary without a locale must never be mixed into a real one.
QString currentDictionaryKey() {
    const QString localeID = LocaleManager::getCurrentLocaleID();
    if (localeID.isNull()) {
        return QString();
    }
    return QStringLiteral("%1_%2_%3")
        .arg(TimestampManager::dictionaryKeyPrefix(), AccountManager::currentUsername(), localeID);
}

void load() {
    const QString key = currentDictionaryKey();
    const QVariantMap stored = key.isEmpty() ? QVariantMap() : core::UserDefaults::standard().dictionary(key);
    SharedDictionary& dictionary = shared();
    const QMutexLocker locker(&dictionary.mutex);
    dictionary.entries = stored;
}

// Per thread: a deferral on one import's worker must not hold back what other threads store.
thread_local int tDeferDepth = 0;
thread_local bool tDeferredChange = false;

void persistNow() {
    if (!AppSettings::timestampSyncEnabled()) {
        return;
    }
    const QString key = currentDictionaryKey();
    if (key.isEmpty()) {
        return;
    }
    // A stamp says that the data of its answer is in the store, whose saves return before the data reaches the
    // disk. The data goes to the disk first: after a power loss a stamp without its data would make the next
    // sync skip that data for good, while data without its stamp only costs asking again. Should the sync fail,
    // the stamps stay in memory and the disk keeps the older ones.
    if (store::Store* persistent = store::Store::defaultStore()) {
        if (const std::optional<Error> error = persistent->synchronize()) {
            LOG_ERROR(QStringLiteral("Timestamps not stored: %1").arg(error->logText()));
            return;
        }
    }
    QVariantMap snapshot;
    {
        SharedDictionary& dictionary = shared();
        const QMutexLocker locker(&dictionary.mutex);
        snapshot = dictionary.entries;
    }
    core::UserDefaults::standard().setValue(key, snapshot);
}

void persist() {
    if (tDeferDepth > 0) {
        tDeferredChange = true;
        return;
    }
    persistNow();
}

QString readEntry(const QString& entry) {
    if (!AppSettings::timestampSyncEnabled()) {
        return kNoTimestamp;
    }
    SharedDictionary& dictionary = shared();
    const QMutexLocker locker(&dictionary.mutex);
    const QVariant value = dictionary.entries.value(entry);
    return value.isValid() ? value.toString() : kNoTimestamp;
}

void write(const QString& entry, const QVariant& value) {
    if (!AppSettings::timestampSyncEnabled()) {
        return;
    }
    if (!value.isValid()) {
        LOG_WARN(QStringLiteral("Not saving an empty timestamp for %1").arg(entry));
        return;
    }
    {
        SharedDictionary& dictionary = shared();
        const QMutexLocker locker(&dictionary.mutex);
        dictionary.entries.insert(entry, value);
    }
    persist();
}

QString categoryEntry(const QVariant& categoryID) {
    return QStringLiteral("%1_%2").arg(kCategoryEntryPrefix, categoryID.toString());
}

void clearInMemory() {
    SharedDictionary& dictionary = shared();
    const QMutexLocker locker(&dictionary.mutex);
    dictionary.entries.clear();
}

}  // namespace

QString TimestampManager::dictionaryKeyPrefix() {
    return QStringLiteral("kImportTimestampDictKey");
}

TimestampManager::TimestampManager() : m_observerOwner(std::make_unique<QObject>()) {
    load();
    core::NotificationCenter& center = core::NotificationCenter::defaultCenter();
    center.addObserver(m_observerOwner.get(), LocaleManager::languageSwitchNotification(),
                       [](const core::Notification&) { load(); });
    // Another user's timestamps would make this user's next sync ask only for changes it never had the
    // base of, so the dictionary follows the user too, not only the locale.
    center.addObserver(m_observerOwner.get(), AccountManager::currentUserChangeNotification(),
                       [](const core::Notification&) { load(); });
}

TimestampManager::~TimestampManager() = default;

TimestampManager::DeferredStore::DeferredStore() {
    ++tDeferDepth;
}

TimestampManager::DeferredStore::~DeferredStore() {
    if (--tDeferDepth == 0 && tDeferredChange) {
        tDeferredChange = false;
        persistNow();
    }
}

QString TimestampManager::timestampForCategoryList() const {
    return readEntry(kCategoryListEntry);
}

void TimestampManager::saveTimestampForCategoryList(const QVariant& value) {
    write(kCategoryListEntry, value);
}

QString TimestampManager::timestampForCategoryID(const QVariant& categoryID) const {
    if (!categoryID.isValid()) {
        return kNoTimestamp;
    }
    return readEntry(categoryEntry(categoryID));
}

void TimestampManager::saveTimestamp(const QVariant& value, const QVariant& categoryID) {
    if (!categoryID.isValid()) {
        return;
    }
    write(categoryEntry(categoryID), value);
}

void TimestampManager::deleteTimestampForCategoryWithID(const QVariant& categoryID) {
    if (!categoryID.isValid()) {
        return;
    }
    {
        SharedDictionary& dictionary = shared();
        const QMutexLocker locker(&dictionary.mutex);
        dictionary.entries.remove(categoryEntry(categoryID));
    }
    persist();
}

QString TimestampManager::timestampForHighlights() const {
    return timestampForCategoryID(kHighlightsCategory);
}

void TimestampManager::saveTimeStampForHighlights(const QVariant& value) {
    saveTimestamp(value, kHighlightsCategory);
}

QString TimestampManager::timestampForAllFilesForSync() const {
    return readEntry(kAllFilesEntry);
}

void TimestampManager::saveTimestampForAllFilesForSync(const QVariant& value) {
    write(kAllFilesEntry, value);
}

void TimestampManager::resetAllTimestamps() {
    LOG_INFO(QStringLiteral("Resetting all timestamps"));
    core::UserDefaults& defaults = core::UserDefaults::standard();
    const QString folded = store::foldText(dictionaryKeyPrefix());
    for (const QString& key : defaults.keys()) {
        if (store::foldText(key).contains(folded)) {
            defaults.remove(key);
        }
    }
    clearInMemory();
}

void TimestampManager::resetAllTimestampsForCurrentUser() {
    LOG_INFO(QStringLiteral("Resetting timestamps for current user"));
    const QString key = currentDictionaryKey();
    if (!key.isEmpty()) {
        core::UserDefaults::standard().remove(key);
    }
    clearInMemory();
}
