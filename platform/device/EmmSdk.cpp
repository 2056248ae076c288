// Design note. The state file is written by whoever administers the deployment, so it is read as outside input:
// nlohmann's parser keeps its own stack (a deeply nested file cannot overflow ours), the configuration is turned
// into Qt values with an explicit depth limit, and a key of the wrong type keeps the value it had. A key that is
// missing keeps its value too, so a file may change one setting without restating the others.
//
// Each read applies every value first and tells the delegate afterwards, so a delegate that asks the agent back
// (the app's authorisation check asks isReady, authorizationState and configuration) sees the state of the whole
// file. While the agent is not ready it reports nothing but readiness: a managed device's agent gives its current
// state once it is ready, and the app reads it then.
#include "platform/device/EmmSdk.h"

#include "platform/core/Dispatch.h"
#include "platform/core/ReadFile.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <limits>

namespace device {

namespace {

using Json = nlohmann::json;

// A state file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFileSize = 1024 * 1024;

void logTooLarge(const QString& file) {
    LOG_WARN(QStringLiteral("EMM state file %1 is larger than %2 bytes; nothing changes").arg(file).arg(kMaxFileSize));
}

// Configuration values are flat in practice; the limit only keeps the conversion below from recursing as deep as
// the file says.
constexpr int kMaxConfigurationDepth = 16;

const char* changeName(EmmChange change) {
    switch (change) {
        case EmmChange::AuthorizationState:
            return "authorization state";
        case EmmChange::PasteboardPolicy:
            return "pasteboard policy";
        case EmmChange::OpenInPolicy:
            return "open-in policy";
        case EmmChange::Configuration:
            return "configuration";
    }
    return "unknown";
}

std::optional<QVariant> toVariant(const Json& value, int depth) {
    if (depth > kMaxConfigurationDepth) {
        return std::nullopt;
    }
    switch (value.type()) {
        case Json::value_t::null:
            return QVariant();
        case Json::value_t::boolean:
            return QVariant(value.get<bool>());
        case Json::value_t::string:
            return QVariant(QString::fromStdString(value.get_ref<const std::string&>()));
        case Json::value_t::number_integer:
            return QVariant(qlonglong(value.get<std::int64_t>()));
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > std::uint64_t(std::numeric_limits<qlonglong>::max())) {
                return QVariant(qulonglong(number));
            }
            return QVariant(qlonglong(number));
        }
        case Json::value_t::number_float:
            return QVariant(value.get<double>());
        case Json::value_t::array: {
            QVariantList list;
            for (const Json& item : value) {
                auto converted = toVariant(item, depth + 1);
                if (!converted) {
                    return std::nullopt;
                }
                list.append(*converted);
            }
            return QVariant(list);
        }
        case Json::value_t::object: {
            QVariantMap map;
            for (const auto& [key, item] : value.items()) {
                auto converted = toVariant(item, depth + 1);
                if (!converted) {
                    return std::nullopt;
                }
                map.insert(QString::fromStdString(key), *converted);
            }
            return QVariant(map);
        }
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return std::nullopt;
}

void logWrongType(const QString& file, const char* key, const char* expected) {
    LOG_WARN(QStringLiteral("EMM state file %1: \"%2\" is not %3; its previous value stays")
                 .arg(file, QString::fromLatin1(key), QString::fromLatin1(expected)));
}

std::optional<int> readInt(const Json& document, const char* key, const QString& file) {
    const auto found = document.find(key);
    if (found == document.end()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        // Both signed and unsigned JSON integers land here; only values an int holds are policies or states.
        if (found->is_number_unsigned()) {
            const auto number = found->get<std::uint64_t>();
            if (number <= std::uint64_t(std::numeric_limits<int>::max())) {
                return int(number);
            }
        } else {
            const auto number = found->get<std::int64_t>();
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
                return int(number);
            }
        }
    }
    logWrongType(file, key, "a whole number");
    return std::nullopt;
}

}  // namespace

EmmSdk& EmmSdk::shared() {
    static EmmSdk instance;
    return instance;
}

void EmmSdk::initialise(EmmSdkDelegate* delegate) {
    if (m_initialised) {
        LOG_WARN(QStringLiteral("The EMM agent is initialised already; the first delegate stays"));
        return;
    }
    m_initialised = true;
    m_delegate = delegate;
}

void EmmSdk::start(const QString& stateFile) {
    if (!dispatch::MainQueue::isCurrent()) {
        dispatch::mainQueue().async([this, stateFile] { start(stateFile); });
        return;
    }
    dropWatcher();
    m_file = stateFile.isEmpty() ? QString() : QFileInfo(stateFile).absoluteFilePath();
    if (m_file.isEmpty()) {
        LOG_INFO(QStringLiteral("No EMM state file: the EMM agent stays unready"));
        return;
    }
    // The folder is watched as well: an editor that saves by renaming a new file over the old one ends the watch
    // on the file, and a file that does not exist yet can only be noticed through its folder.
    auto* watcher = new QFileSystemWatcher(this);
    m_watcher = watcher;
    watcher->addPath(QFileInfo(m_file).absolutePath());
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &EmmSdk::stateFileMayHaveChanged);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &EmmSdk::stateFileMayHaveChanged);
    followFile();
    // The first read comes later, as a managed device's agent answers: the app starts the agent early in its
    // launch, before the window that its callbacks act on exists.
    dispatch::mainQueue().async([this] { reload(); });
}

void EmmSdk::followFile() {
    auto* watcher = qobject_cast<QFileSystemWatcher*>(m_watcher);
    if (watcher != nullptr && QFileInfo::exists(m_file) && !watcher->files().contains(m_file)) {
        watcher->addPath(m_file);
    }
}

void EmmSdk::stateFileMayHaveChanged() {
    followFile();
    reload();
}

void EmmSdk::reload() {
    if (!dispatch::MainQueue::isCurrent()) {
        dispatch::mainQueue().async([this] { reload(); });
        return;
    }
    if (m_file.isEmpty()) {
        return;
    }
    const QFileInfo info(m_file);
    if (!info.exists()) {
        LOG_DEBUG(QStringLiteral("EMM state file %1 does not exist; nothing changes").arg(m_file));
        return;
    }
    // Not a regular file (a folder, a pipe that would block the read): nothing to read.
    if (!info.isFile()) {
        LOG_WARN(QStringLiteral("EMM state file %1 is not a regular file; nothing changes").arg(m_file));
        return;
    }
    const core::ReadFileResult read = core::readWholeFile(m_file, kMaxFileSize);
    if (read.status == core::ReadFileStatus::TooLarge) {
        logTooLarge(m_file);
        return;
    }
    if (read.status != core::ReadFileStatus::Ok) {
        LOG_WARN(QStringLiteral("Cannot read the EMM state file %1: %2").arg(m_file, read.errorString));
        return;
    }
    applyState(read.data);
}

void EmmSdk::applyState(const QByteArray& bytes) {
    if (bytes.size() > kMaxFileSize) {
        logTooLarge(m_file);
        return;
    }
    struct Report {
        bool becameReady = false;
        bool authorization = false;
        bool pasteboard = false;
        bool openIn = false;
        bool configuration = false;
    } report;
    const bool wasReady = m_ready;
    const int oldState = m_state;
    const QString oldMessage = m_message;
    const int oldPasteboard = m_pasteboardPolicy;
    const int oldOpenIn = m_openInPolicy;
    const QStringList oldApps = m_openInAllowedApps;
    const QVariantMap oldConfiguration = m_configuration;

    try {
        const Json document = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) {
            LOG_WARN(QStringLiteral("EMM state file %1 is not a JSON object; nothing changes").arg(m_file));
            return;
        }
        if (const auto found = document.find("ready"); found != document.end()) {
            if (found->is_boolean()) {
                m_ready = found->get<bool>();
            } else {
                logWrongType(m_file, "ready", "true or false");
            }
        }
        if (const auto state = readInt(document, "authorizationState", m_file)) {
            m_state = *state;
        }
        if (const auto found = document.find("message"); found != document.end()) {
            if (found->is_string()) {
                m_message = QString::fromStdString(found->get_ref<const std::string&>());
            } else {
                logWrongType(m_file, "message", "a text");
            }
        }
        if (const auto found = document.find("configuration"); found != document.end()) {
            const auto converted = found->is_object() ? toVariant(*found, 0) : std::nullopt;
            if (converted) {
                m_configuration = converted->toMap();
            } else {
                logWrongType(m_file, "configuration", "an object of at most 16 levels");
            }
        }
        if (const auto policy = readInt(document, "pasteboardPolicy", m_file)) {
            m_pasteboardPolicy = *policy;
        }
        if (const auto policy = readInt(document, "openInPolicy", m_file)) {
            m_openInPolicy = *policy;
        }
        if (const auto found = document.find("openInAllowedApps"); found != document.end()) {
            bool valid = found->is_array();
            QStringList apps;
            if (valid) {
                for (const Json& item : *found) {
                    if (!item.is_string()) {
                        valid = false;
                        break;
                    }
                    apps.append(QString::fromStdString(item.get_ref<const std::string&>()));
                }
            }
            if (valid) {
                m_openInAllowedApps = apps;
            } else {
                logWrongType(m_file, "openInAllowedApps", "a list of texts");
            }
        }
    } catch (const Json::exception& error) {
        // The checks above leave nothing to throw; should one slip through, the values read so far stay, which is
        // what a partly wrong file gives anyway.
        LOG_WARN(QStringLiteral("EMM state file %1 could not be read completely: %2")
                     .arg(m_file, QString::fromUtf8(error.what())));
    }

    report.becameReady = !wasReady && m_ready;
    if (wasReady && m_ready) {
        report.authorization = m_state != oldState || m_message != oldMessage;
        report.pasteboard = m_pasteboardPolicy != oldPasteboard;
        report.openIn = m_openInPolicy != oldOpenIn || m_openInAllowedApps != oldApps;
        report.configuration = m_configuration != oldConfiguration;
    }

    // Copies: a delegate may reload or reset the agent from inside a callback.
    const int state = m_state;
    const QString message = m_message;
    const int pasteboard = m_pasteboardPolicy;
    const int openIn = m_openInPolicy;
    const QStringList apps = m_openInAllowedApps;
    const QVariantMap configuration = m_configuration;
    if (report.becameReady && m_delegate != nullptr) {
        m_delegate->emmSdkDidBecomeReady();
    }
    if (report.authorization && m_delegate != nullptr) {
        m_delegate->emmSdkAuthorizationStateChanged(state, message);
    }
    if (report.pasteboard && m_delegate != nullptr) {
        m_delegate->emmSdkPasteboardPolicyChanged(pasteboard);
    }
    if (report.openIn && m_delegate != nullptr) {
        m_delegate->emmSdkOpenInPolicyChanged(openIn, apps);
    }
    if (report.configuration && m_delegate != nullptr) {
        m_delegate->emmSdkConfigurationChanged(configuration);
    }
}

QString EmmSdk::productName() {
    return QStringLiteral("Device Management");
}

void EmmSdk::acknowledge(EmmChange change, int result, const QString& message) {
    m_acknowledgements.emplace_back(change, result);
    LOG_INFO(QStringLiteral("EMM %1 acknowledged with result %2%3")
                 .arg(QString::fromLatin1(changeName(change)))
                 .arg(result)
                 .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}

void EmmSdk::dropWatcher() {
    if (m_watcher != nullptr) {
        // Later, not now: this may run inside the watcher's own signal (a delegate that resets the agent).
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void EmmSdk::_reset() {
    dropWatcher();
    m_initialised = false;
    m_delegate = nullptr;
    m_file.clear();
    m_ready = false;
    m_state = kUnauthorized;
    m_message.clear();
    m_configuration.clear();
    m_pasteboardPolicy = 0;
    m_openInPolicy = 0;
    m_openInAllowedApps.clear();
    m_acknowledgements.clear();
}

}  // namespace device
