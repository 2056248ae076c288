#include "app/foundation/settings/SettingsManager.h"
#include "platform/core/PropertyList.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "settings_plist: %s\n", what);
    std::abort();
}

QString defaultsPath() {
    return buildpaths::resources() + QStringLiteral("/DefaultSettings.plist");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

// The user's settings file ("Default.plist") as the settings store reads it at start: the first byte chooses whether
// the shipped defaults are the ones the file was made from (it is read as it is) or newer ones (the user's values are
// carried over into them by group and key); the rest is the file. Whatever the file holds, the store ends with a tree
// of groups, its reads answer, and a value written to a switch of the defaults is what the next start reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        fail("no temporary folder");
    }
    const QDir dir(folder.path());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile::remove(dir.filePath(name));
    }
    QFile defaults(defaultsPath());
    if (!defaults.open(QIODevice::ReadOnly)) {
        fail("cannot read the shipped defaults");
    }
    const QByteArray shipped = defaults.readAll();
    const bool sameDefaults = (data[0] & 1) == 0;
    if (!writeBytes(dir.filePath(QStringLiteral("Default.plist")), fuzz::bytes(data + 1, size - 1)) ||
        !writeBytes(dir.filePath(QStringLiteral("Default.plist.orig")),
                    sameDefaults ? shipped : shipped + QByteArray("<!-- older -->"))) {
        fail("cannot write the settings files");
    }
    SettingsManager::Options options;
    options.defaultsPath = defaultsPath();
    options.directory = folder.path();
    {
        SettingsManager settings(options);
        for (const QVariant& group : settings.getSettingGroups()) {
            const QVariantMap map = group.toMap();
            const QString key = map.value(QStringLiteral("key")).toString();
            (void)settings.getSettingsForGroup(key);
            for (const QVariant& setting : map.value(QStringLiteral("settings")).toList()) {
                const QString name = setting.toMap().value(QStringLiteral("key")).toString();
                (void)settings.getSettingInGroup(key, name);
                (void)settings.boolSettingInGroup(key, name);
                (void)settings.numberSettingInGroup(key, name);
            }
        }
        if (!settings.writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword, true)) {
            return 0;  // the folder could not be written: nothing to read back
        }
    }
    SettingsManager reread(options);
    if (reread.getSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword) != QVariant(true) &&
        reread.getSettingsForGroup(settingkeys::kLoginGroup).contains(QStringLiteral("settings"))) {
        // Only a tree that holds the setting can keep the value; one that lost the group stays without it.
        const QVariantList settings =
            reread.getSettingsForGroup(settingkeys::kLoginGroup).value(QStringLiteral("settings")).toList();
        for (const QVariant& setting : settings) {
            if (setting.toMap().value(QStringLiteral("key")).toString() == settingkeys::kLoginSavePassword) {
                fail("a value written to a setting was not read back");
            }
        }
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    QFile defaults(defaultsPath());
    if (!defaults.open(QIODevice::ReadOnly)) {
        fail("cannot read the shipped defaults");
    }
    const QByteArray shipped = defaults.readAll();
    std::vector<QByteArray> seeds;
    const std::optional<QVariant> tree = propertylist::fromData(shipped);
    for (const char mode : {'\0', '\1'}) {
        seeds.push_back(mode + shipped);
        if (tree) {
            seeds.push_back(mode + propertylist::toBinary(*tree));
        }
        seeds.push_back(mode + QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Groups</key><array><dict>"
                                          "<key>key</key><string>LOGIN_SETTINGS</string><key>settings</key><array>"
                                          "<dict><key>key</key><string>LOGIN_SAVE_PASSWORD</string><key>value</key>"
                                          "<real>1e300</real></dict></array></dict></array></dict></plist>"));
        seeds.push_back(mode + QByteArray("<plist><array/></plist>"));
        seeds.push_back(mode + QByteArray("bplist00"));
    }
    return seeds;
}
