/*
 * Builds the logged-in app state that the REST answer fuzz targets run against, plus helpers that
 * shape fuzz input into what the HTTP client and JSON reply reader hand on. setUpLoggedInWorld
 * points user defaults, the deployment and the default store into one scratch folder, installs an
 * in-memory keychain and makes a user current. replyWithStatus and readSelectedAnswer build a
 * net::Result the way an answer arrives, and saveOrAbort commits what a target records. Every
 * failure prints the target's name and aborts.
 */
#include "fuzz/AppWorld.h"

#include "app/backend/JsonReply.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

// abort rather than a return, so a broken set-up shows as a crash and never as a finished run.
[[noreturn]] void fail(const char* target, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", target, qPrintable(what));
    std::abort();
}

}  // namespace

User* setUpLoggedInWorld(const char* target, const QVariantMap& deployment) {
    // In memory where the system offers it: a busy machine's disk syncs on every commit would read as hangs. Removed
    // when the process ends.
    static const QString memoryFolder = QStringLiteral("/dev/shm");
    // Static, so the folder is made on the first call and removed at process exit; QTemporaryDir
    // replaces the XXXXXX with a unique suffix.
    static QTemporaryDir folder(QFileInfo(memoryFolder).isWritable()
                                    ? memoryFolder + QStringLiteral("/folioro-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/folioro-fuzz-XXXXXX"));
    if (!folder.isValid()) {
        fail(target, QStringLiteral("no temporary folder"));
    }
    core::UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
    const QString deploymentPath = folder.filePath(QStringLiteral("AppSettings.plist"));
    // The deployment keys are written as a property list and AppSettings is pointed at that file,
    // so settings read exactly the keys given in `deployment`.
    if (!propertylist::writeFile(deploymentPath, deployment)) {
        fail(target, QStringLiteral("cannot write the deployment"));
    }
    AppSettings::setDeploymentPath(deploymentPath);
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    Error error;
    std::unique_ptr<store::Store> opened =
        store::Store::open(folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    if (!opened) {
        fail(target, error.logText());
    }
    store::Store::setDefaultStore(std::move(opened));
    // The user that becomes current; the keychain gets the same name with the other two fields
    // empty.
    User* user = User::userWithID(7, QStringLiteral("demo"));
    KeychainBridge::saveUsername(QStringLiteral("demo"), QString(), QString());
    if (!AccountManager::setCurrentUser(user)) {
        fail(target, QStringLiteral("cannot log in"));
    }
    // save() yields an error when it fails, so a set result here aborts.
    if (store::records::defaultContext().save()) {
        fail(target, QStringLiteral("cannot save the user"));
    }
    return user;
}

net::Result replyWithStatus(int status, const QByteArray& body, const QList<int>& accepted) {
    net::Result result;
    result.response.status = status;
    result.response.body = body;
    // Example: 404 with accepted {404} passes and keeps its body; 500 with nothing accepted
    // becomes a kStatusNotAccepted error carrying 500 and the body, and emptyBody is left unset.
    if ((status < 200 || status > 299) && !accepted.contains(status)) {
        result.error = Error(QStringLiteral("net"), net::kStatusNotAccepted,
                             QStringLiteral("The server answered with status %1").arg(status), status, body);
        return result;
    }
    result.response.emptyBody = body.isEmpty();
    return result;
}

bool readSelectedAnswer(const uint8_t* data, size_t size, uint8_t* selector, nlohmann::json* answer) {
    if (size == 0) {
        return false;
    }
    *selector = data[0];
    // Example: the bytes 01 7B 7D give selector 1 and the body {} answered with status 200.
    const net::Result result =
        replyWithStatus(200, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    return !parseJsonReply(result, answer);
}

void saveOrAbort(const char* target) {
    if (const auto error = store::records::defaultContext().save()) {
        std::fprintf(stderr, "%s: %s\n", target, qPrintable(error->logText()));
        std::abort();
    }
}

}  // namespace fuzz
