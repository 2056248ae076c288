#include "app/foundation/settings/SettingsManager.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "platform/core/Container.h"
#include "platform/core/Digest.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

const QString kGroups = QStringLiteral("Groups");
const QString kSettings = QStringLiteral("settings");
const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");
const QString kUiType = QStringLiteral("uitype");
const QString kWritableName = QStringLiteral("Default.plist");
const QString kFingerprintSuffix = QStringLiteral(".orig");

std::optional<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QVariantMap> parseTree(const QByteArray& bytes, const QString& origin) {
    Error error;
    const std::optional<QVariant> root = propertylist::fromData(bytes, &error);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        LOG_ERROR(QStringLiteral("Settings %1 are not a property-list dictionary: %2").arg(origin, error.logText()));
        return std::nullopt;
    }
    return root->toMap();
}

std::optional<QVariantMap> readDefaults(const QString& defaultsPath) {
    const std::optional<QByteArray> bytes = readBytes(defaultsPath);
    if (!bytes) {
        LOG_ERROR(QStringLiteral("Cannot read the default settings \"%1\"").arg(defaultsPath));
        return std::nullopt;
    }
    return parseTree(*bytes, defaultsPath);
}

// Atomic, owner-only: the fingerprint is a copy of the defaults, kept byte for byte so its digest compares.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        LOG_ERROR(Error(QStringLiteral("Settings"), int(file.error()),
                        QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()))
                      .logText());
    }
    return written;
}

// Only values a user can set through a row are carried into new defaults, and only when they still fit the
// row: a switch takes a boolean, a stepper a number. Text rows are labels and action placeholders that
// belong to the shipped defaults, so a new version can change them.
std::optional<QVariant> carriedValue(const QVariant& oldValue, const QVariantMap& newSetting) {
    if (!oldValue.isValid()) {
        return std::nullopt;
    }
    const QString uiType = newSetting.value(kUiType).toString();
    const int type = oldValue.typeId();
    const bool number = type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double ||
                        type == QMetaType::ULongLong || type == QMetaType::UInt;
    if (uiType == QLatin1String("switch")) {
        if (type == QMetaType::Bool) {
            return oldValue;
        }
        return number ? std::optional<QVariant>(QVariant(oldValue.toDouble() != 0.0)) : std::nullopt;
    }
    if (uiType == QLatin1String("stepper")) {
        return number ? std::optional<QVariant>(oldValue) : std::nullopt;
    }
    if (uiType == QLatin1String("text")) {
        return std::nullopt;
    }
    const QVariant newValue = newSetting.value(kValue);
    return !newValue.isValid() || newValue.typeId() == type ? std::optional<QVariant>(oldValue) : std::nullopt;
}

// New defaults with the user's values: for each setting of the new tree, the value of the same group and
// setting key in the old tree (the last one when keys repeat). What exists only in the old tree is dropped.
QVariantMap carryOver(const QVariantMap& oldTree, QVariantMap newTree) {
    const QVariantList oldGroups = oldTree.value(kGroups).toList();
    QVariantList newGroups = newTree.value(kGroups).toList();
    for (QVariant& groupVariant : newGroups) {
        QVariantMap group = groupVariant.toMap();
        QVariantList settings = group.value(kSettings).toList();
        for (QVariant& settingVariant : settings) {
            QVariantMap setting = settingVariant.toMap();
            std::optional<QVariant> carried;
            for (const QVariant& oldGroup : oldGroups) {
                if (oldGroup.toMap().value(kKey) != group.value(kKey)) {
                    continue;
                }
                for (const QVariant& oldSetting : oldGroup.toMap().value(kSettings).toList()) {
                    const QVariantMap old = oldSetting.toMap();
                    if (old.value(kKey) == setting.value(kKey)) {
                        if (auto value = carriedValue(old.value(kValue), setting)) {
                            carried = value;
                        }
                    }
                }
            }
            if (carried) {
                setting.insert(kValue, *carried);
                settingVariant = setting;
            }
        }
        group.insert(kSettings, settings);
        groupVariant = group;
    }
    newTree.insert(kGroups, newGroups);
    return newTree;
}

}  // namespace

SettingsManager& SettingsManager::sharedInstance() {
    // Never destroyed: download threads may read offline mode while the process exits.
    static SettingsManager* const instance = [] {
        const QString library = core::Container::libraryPath();
        if (library.isEmpty()) {
            LOG_ERROR(QStringLiteral("Settings created before the container: changes are not kept"));
        }
        return new SettingsManager(Options{
            ResourceBundle::pathForResource(QStringLiteral("DefaultSettings"), QStringLiteral("plist")), library, {}});
    }();
    return *instance;
}

SettingsManager::SettingsManager(Options options) : m_options(std::move(options)) {
    QMutexLocker lock(&m_mutex);
    if (m_options.directory.isEmpty()) {
        m_settings = readDefaults(m_options.defaultsPath).value_or(QVariantMap());
        return;
    }
    if (auto error = core::Container::makePrivateDirectory(m_options.directory)) {
        LOG_ERROR(error->logText());
    }
    bool created = false;
    ensureWritableFileLocked(&created);
    ensureFingerprintLocked(created);
    loadLocked();
    if (defaultsChangedLocked()) {
        LOG_INFO(QStringLiteral("Default settings changed: carrying the user's values over"));
        mergeNewDefaultsLocked();
    }
}

QString SettingsManager::writablePathLocked() const {
    return m_options.directory.isEmpty() ? QString() : QDir(m_options.directory).filePath(kWritableName);
}

QString SettingsManager::fingerprintPathLocked() const {
    const QString writable = writablePathLocked();
    return writable.isEmpty() ? QString() : writable + kFingerprintSuffix;
}

bool SettingsManager::ensureWritableFileLocked(bool* created) {
    const QString path = writablePathLocked();
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo::exists(path)) {
        return true;
    }
    const std::optional<QVariantMap> defaults = readDefaults(m_options.defaultsPath);
    if (!defaults) {
        return false;
    }
    Error error;
    if (!propertylist::writeFile(path, *defaults, &error)) {
        LOG_ERROR(error.logText());
        return false;
    }
    if (created) {
        *created = true;
    }
    return true;
}

bool SettingsManager::ensureFingerprintLocked(bool writableWasCreated) {
    const QString path = fingerprintPathLocked();
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo::exists(path)) {
        return true;
    }
    // A settings file made just now is the shipped defaults, so the fingerprint is their exact bytes and
    // the first start finds nothing to merge. Otherwise the fingerprint was lost: copying the settings file
    // makes the digests differ (the settings file is stored in another form), and the merge that follows
    // carries the user's values over, which is harmless when nothing changed.
    const std::optional<QByteArray> bytes =
        readBytes(writableWasCreated ? m_options.defaultsPath : writablePathLocked());
    if (!bytes) {
        LOG_ERROR(QStringLiteral("Cannot make the settings fingerprint %1").arg(path));
        return false;
    }
    return writeBytes(path, *bytes);
}

void SettingsManager::loadLocked() {
    const QString path = writablePathLocked();
    Error error;
    const std::optional<QVariant> root = propertylist::readFile(path, &error);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        m_settings = root->toMap();
        return;
    }
    if (QFileInfo::exists(path)) {
        // A damaged file is kept aside for inspection rather than read as an empty tree: an empty tree would
        // make every setting read false or 0 and be written back over the file at the first change.
        LOG_ERROR(QStringLiteral("Settings file %1 is damaged (%2); starting again from the defaults")
                      .arg(path, error.logText()));
        QString aside = path + QStringLiteral(".corrupt");
        for (int n = 1; QFileInfo::exists(aside); ++n) {
            aside = path + QStringLiteral(".corrupt.%1").arg(n);
        }
        if (!QFile::rename(path, aside)) {
            LOG_ERROR(QStringLiteral("Cannot move %1 aside").arg(path));
        }
        bool created = false;
        if (ensureWritableFileLocked(&created) && created) {
            if (const std::optional<QByteArray> bytes = readBytes(m_options.defaultsPath)) {
                writeBytes(fingerprintPathLocked(), *bytes);
            }
        }
        const std::optional<QVariant> fresh = propertylist::readFile(path);
        if (fresh && fresh->typeId() == QMetaType::QVariantMap) {
            m_settings = fresh->toMap();
            return;
        }
    }
    // No file could be had: the defaults still serve this session, from memory.
    m_settings = readDefaults(m_options.defaultsPath).value_or(QVariantMap());
}

bool SettingsManager::defaultsChangedLocked() const {
    const std::optional<QByteArray> defaults = readBytes(m_options.defaultsPath);
    if (!defaults) {
        // Without shipped defaults there is nothing to merge into.
        return false;
    }
    const std::optional<QByteArray> fingerprint = readBytes(fingerprintPathLocked());
    return !fingerprint ||
           core::Digest::md5Hex(QByteArrayView(*defaults)) != core::Digest::md5Hex(QByteArrayView(*fingerprint));
}

void SettingsManager::mergeNewDefaultsLocked() {
    // The merged tree is built in memory and replaces the settings file in one atomic step; only after that
    // is the fingerprint refreshed. Deleting the file first and copying the defaults over it would leave, after
    // a crash in between, a file without the user's values and a fingerprint that no longer asks for a merge.
    const std::optional<QByteArray> defaultsBytes = readBytes(m_options.defaultsPath);
    const std::optional<QVariantMap> defaults =
        defaultsBytes ? parseTree(*defaultsBytes, m_options.defaultsPath) : std::nullopt;
    if (!defaults) {
        return;
    }
    const QVariantMap merged = carryOver(m_settings, *defaults);
    if (m_options.interruptMerge && m_options.interruptMerge(MergeStep::BeforeWritingMergedSettings)) {
        return;
    }
    // The session works with the new tree even when it cannot be stored; the unchanged fingerprint then
    // makes the next start try again.
    m_settings = merged;
    if (!writeTreeLocked(merged)) {
        LOG_ERROR(QStringLiteral("error writing plist file"));
        return;
    }
    if (m_options.interruptMerge && m_options.interruptMerge(MergeStep::BeforeRefreshingFingerprint)) {
        return;
    }
    writeBytes(fingerprintPathLocked(), *defaultsBytes);
}

bool SettingsManager::writeTreeLocked(const QVariantMap& tree) const {
    const QString path = writablePathLocked();
    if (path.isEmpty()) {
        return false;
    }
    Error error;
    if (!propertylist::writeFile(path, tree, &error)) {
        LOG_ERROR(error.logText());
        return false;
    }
    return true;
}

QVariant SettingsManager::getSettingInGroup(const QString& group, const QString& key) const {
    QMutexLocker lock(&m_mutex);
    QVariant result;
    for (const QVariant& groupVariant : m_settings.value(kGroups).toList()) {
        const QVariantMap groupMap = groupVariant.toMap();
        if (groupMap.value(kKey).toString() != group) {
            continue;
        }
        for (const QVariant& settingVariant : groupMap.value(kSettings).toList()) {
            const QVariantMap setting = settingVariant.toMap();
            if (setting.value(kKey).toString() == key) {
                result = setting.value(kValue);
            }
        }
    }
    return result;
}

bool SettingsManager::boolSettingInGroup(const QString& group, const QString& key) const {
    return getSettingInGroup(group, key).toBool();
}

double SettingsManager::numberSettingInGroup(const QString& group, const QString& key) const {
    return getSettingInGroup(group, key).toDouble();
}

bool SettingsManager::writeSettingInGroup(const QString& group, const QString& key, const QVariant& value) {
    // Checked before anything changes: a value the file cannot hold would make every later write fail.
    Error error;
    if (value.isValid() && propertylist::toBinary(value, &error).isEmpty()) {
        LOG_ERROR(QStringLiteral("Setting %1/%2 refused: %3").arg(group, key, error.logText()));
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const QVariantMap previous = m_settings;
    QVariantList groups = m_settings.value(kGroups).toList();
    for (QVariant& groupVariant : groups) {
        QVariantMap groupMap = groupVariant.toMap();
        if (groupMap.value(kKey).toString() != group) {
            continue;
        }
        QVariantList settings = groupMap.value(kSettings).toList();
        for (QVariant& settingVariant : settings) {
            QVariantMap setting = settingVariant.toMap();
            if (setting.value(kKey).toString() == key) {
                setting.insert(kValue, value);
                settingVariant = setting;
            }
        }
        groupMap.insert(kSettings, settings);
        groupVariant = groupMap;
    }
    if (m_settings.contains(kGroups)) {
        m_settings.insert(kGroups, groups);
    }
    if (m_options.directory.isEmpty()) {
        return true;
    }
    bool created = false;
    if (ensureWritableFileLocked(&created) && writeTreeLocked(m_settings)) {
        return true;
    }
    m_settings = previous;
    return false;
}

QVariantList SettingsManager::getSettingGroups() const {
    QMutexLocker lock(&m_mutex);
    return m_settings.value(kGroups).toList();
}

QVariantMap SettingsManager::getSettingsForGroup(const QString& group) const {
    QMutexLocker lock(&m_mutex);
    QVariantMap result;
    for (const QVariant& groupVariant : m_settings.value(kGroups).toList()) {
        const QVariantMap groupMap = groupVariant.toMap();
        if (groupMap.value(kKey).toString() == group) {
            result = groupMap;
        }
    }
    return result;
}

QString SettingsManager::getPathForWritablePlist() {
    QMutexLocker lock(&m_mutex);
    bool created = false;
    return ensureWritableFileLocked(&created) ? writablePathLocked() : QString();
}
