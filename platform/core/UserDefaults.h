#pragma once

#include "platform/core/Error.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace core {

// A small key/value store of property-list values (see PropertyList.h for the types), kept in one binary
// property-list file that is rewritten atomically after every change. All members may be called from any
// thread. A change that cannot be written stays in memory and shows in lastError().
//
// A file that exists but cannot be read or parsed, or whose top level is not a dictionary, is never deleted
// or overwritten: the store starts empty, lastError() tells why, and the first change moves the file aside
// to "<name>.corrupt" (or "<name>.corrupt.1", ... when that exists) before writing. The file may come from a
// newer version of the app or be repairable by hand; overwriting it at start-up would lose the user's
// settings without a trace, and waiting for the first change leaves the disk untouched by a session that
// only reads.
class UserDefaults {
public:
    inline static constexpr char kErrorDomain[] = "UserDefaults";
    inline static constexpr int kErrorNotDictionary = 1;  // the file is a property list, but not a dictionary
    inline static constexpr int kErrorMoveAsideFailed = 2;
    inline static constexpr int kErrorUnsupportedValue = 3;  // setValue refused a value that cannot be stored

    // An empty path keeps the values in memory only.
    explicit UserDefaults(const QString& path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The app's shared store. Until setStandardPath is called it lives in memory only: code that runs before
    // start-up has chosen the data container must not create files in some default place.
    static UserDefaults& standard();
    // Points the shared store at `path` and loads it, dropping what was stored before (memory-only values
    // were never meant to last). Called once at start-up; an empty path returns it to memory only.
    static void setStandardPath(const QString& path);

    QString path() const;

    // An invalid value removes the key. A value with no property-list form is refused: nothing changes
    // and lastError() says why.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    // Typed reads; a missing key, or a value that does not convert, gives the type's empty value.
    QString string(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    // The most recent failure to load, move aside or write; later successes do not clear it.
    std::optional<Error> lastError() const;

private:
    void loadLocked(const QString& path);
    void saveLocked();
    bool moveBadFileAsideLocked();

    mutable QMutex m_mutex;
    QString m_path;
    QVariantMap m_values;
    std::optional<Error> m_lastError;
    bool m_badFileOnDisk = false;
};

}  // namespace core
