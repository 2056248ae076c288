/*
 * Holds the values in a map guarded by one mutex. It loads the property-list file when a path is
 * set and writes the whole map back after each change that alters it. Each public member takes the
 * lock itself, and the Locked helpers expect it to be held. A file that failed to load is flagged,
 * so the next save renames it aside before writing. Every failure is kept in m_lastError.
 */
#include "platform/core/UserDefaults.h"

#include "platform/core/Numbers.h"
#include "platform/core/PropertyList.h"

#include <QFile>
#include <QMutexLocker>

namespace core {

UserDefaults::UserDefaults(const QString& path) {
    const QMutexLocker locker(&m_mutex);
    loadLocked(path);
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance{QString()};
    return instance;
}

void UserDefaults::setStandardPath(const QString& path) {
    UserDefaults& defaults = standard();
    const QMutexLocker locker(&defaults.m_mutex);
    defaults.loadLocked(path);
}

QString UserDefaults::path() const {
    const QMutexLocker locker(&m_mutex);
    return m_path;
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // Checked before storing: one value that cannot be written would make every later save fail.
    Error encodeError;
    // The encoding needs only the argument, so it runs before the lock is taken; an empty result
    // counts as unrepresentable.
    const bool representable = !propertylist::toBinary(value, &encodeError).isEmpty();
    const QMutexLocker locker(&m_mutex);
    if (!representable) {
        m_lastError = Error(QString::fromLatin1(kErrorDomain), kErrorUnsupportedValue,
                            QStringLiteral("Cannot store %1: %2").arg(key, encodeError.description));
        return;
    }
    const auto existing = m_values.constFind(key);
    // Setting an equal value again costs no file write.
    if (existing != m_values.cend() && existing.value() == value) {
        return;
    }
    m_values.insert(key, value);
    saveLocked();
}

void UserDefaults::remove(const QString& key) {
    const QMutexLocker locker(&m_mutex);
    // Removing a missing key writes nothing.
    if (m_values.remove(key) > 0) {
        saveLocked();
    }
}

QVariant UserDefaults::value(const QString& key) const {
    const QMutexLocker locker(&m_mutex);
    return m_values.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    const QMutexLocker locker(&m_mutex);
    return m_values.contains(key);
}

QStringList UserDefaults::keys() const {
    const QMutexLocker locker(&m_mutex);
    return m_values.keys();
}

QString UserDefaults::string(const QString& key) const {
    return value(key).toString();
}

bool UserDefaults::boolValue(const QString& key) const {
    return value(key).toBool();
}

qint64 UserDefaults::integer(const QString& key) const {
    // The file is outside input: a number beyond the range reads as 0, a text as its number.
    const QVariant stored = value(key);
    if (const std::optional<qint64> number = core::integerValue<qint64>(stored)) {
        return *number;
    }
    // For example " 42 " reads 42; text that is not a number gives 0 from toLongLong, as does any
    // other type.
    return stored.typeId() == QMetaType::QString ? stored.toString().trimmed().toLongLong() : 0;
}

double UserDefaults::doubleValue(const QString& key) const {
    return value(key).toDouble();
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
    return value(key).toMap();
}

std::optional<Error> UserDefaults::lastError() const {
    const QMutexLocker locker(&m_mutex);
    return m_lastError;
}

void UserDefaults::loadLocked(const QString& path) {
    // The earlier values, error and bad-file flag are dropped first, so a reload starts clean; a
    // missing file is an empty store with no error.
    m_path = path;
    m_values.clear();
    m_lastError.reset();
    m_badFileOnDisk = false;
    if (path.isEmpty() || !QFile::exists(path)) {
        return;
    }
    Error error;
    const std::optional<QVariant> loaded = propertylist::readFile(path, &error);
    if (!loaded) {
        m_lastError = error;
        // The unreadable file stays where it is; moving it is put off until a save needs the path.
        m_badFileOnDisk = true;
        return;
    }
    if (loaded->typeId() != QMetaType::QVariantMap) {
        m_lastError = Error(QString::fromLatin1(kErrorDomain), kErrorNotDictionary,
                            QStringLiteral("%1 does not hold a dictionary").arg(path));
        m_badFileOnDisk = true;
        return;
    }
    m_values = loaded->toMap();
}

// Writing under the lock keeps the file in step with the latest change when several threads write at once;
// the files are small.
void UserDefaults::saveLocked() {
    // A memory-only store keeps changes in m_values and never touches the disk.
    if (m_path.isEmpty()) {
        return;
    }
    // When the move fails, nothing is written and m_lastError holds the rename failure.
    if (m_badFileOnDisk && !moveBadFileAsideLocked()) {
        return;
    }
    Error error;
    if (!propertylist::writeFile(m_path, m_values, &error)) {
        // A failed write still leaves the change in m_values.
        m_lastError = error;
    }
}

bool UserDefaults::moveBadFileAsideLocked() {
    // If the bad file no longer exists, there is nothing to preserve and writing goes ahead.
    if (!QFile::exists(m_path)) {
        m_badFileOnDisk = false;
        return true;
    }
    QString target = m_path + QStringLiteral(".corrupt");
    // Suffixes count up from 1 past names already taken: with .corrupt and .corrupt.1 present, the
    // file becomes .corrupt.2.
    for (int suffix = 1; QFile::exists(target); ++suffix) {
        target = m_path + QStringLiteral(".corrupt.%1").arg(suffix);
    }
    if (!QFile::rename(m_path, target)) {
        // Writing now would destroy the file; the next change tries again.
        m_lastError = Error(QString::fromLatin1(kErrorDomain), kErrorMoveAsideFailed,
                            QStringLiteral("Cannot move %1 aside to %2").arg(m_path, target));
        return false;
    }
    m_badFileOnDisk = false;
    return true;
}

}  // namespace core
