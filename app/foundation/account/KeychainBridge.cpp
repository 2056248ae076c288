#include "app/foundation/account/KeychainBridge.h"

#include "platform/keychain/InMemoryBackend.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

// The secret is a small JSON object: one item holds all three values, so they are written together and can
// never be half updated, and none of them has to go into an attribute that the keychain keeps in the clear.
constexpr char kUsernameField[] = "username";
constexpr char kPasswordField[] = "password";
constexpr char kTokenField[] = "token";
// The user name the token was issued to. The item's user name changes with every login, also with logins that
// bring no token (offline ones), so the token alone cannot say whose session it opens.
constexpr char kTokenOwnerField[] = "tokenOwner";

// The item as stored: the credentials and whom the token belongs to (std::nullopt: nobody known).
struct StoredItem {
    KeychainBridge::Credentials credentials;
    std::optional<QString> tokenOwner;

    friend bool operator==(const StoredItem&, const StoredItem&) = default;
};

QByteArray encode(const StoredItem& item) {
    QJsonObject object;
    object.insert(QLatin1String(kUsernameField), item.credentials.username);
    object.insert(QLatin1String(kPasswordField), item.credentials.password);
    object.insert(QLatin1String(kTokenField), item.credentials.token);
    if (item.tokenOwner) {
        object.insert(QLatin1String(kTokenOwnerField), *item.tokenOwner);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredItem> decode(const QByteArray& secret) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(secret, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    StoredItem item{
        {object.value(QLatin1String(kUsernameField)).toString(), object.value(QLatin1String(kPasswordField)).toString(),
         object.value(QLatin1String(kTokenField)).toString()},
        std::nullopt};
    // An item written before the owner was kept names nobody: its token may have been left behind by another user
    // (a later login without a token changed only the name), so it is not trusted for anyone. The next online
    // login replaces it.
    const QJsonValue owner = object.value(QLatin1String(kTokenOwnerField));
    if (owner.isString()) {
        item.tokenOwner = owner.toString();
    }
    return item;
}

// The token as the callers see it: only for the user it was issued to, else the empty text.
QString usableToken(const StoredItem& item) {
    return item.tokenOwner && *item.tokenOwner == item.credentials.username ? item.credentials.token : QString();
}

// What the process knows of the item. The token is asked for by every request and the user name by every
// lookup of the current user; going to the Secret Service (a D-Bus round trip) each time would put that
// latency on the GUI thread again and again. The app is the only writer of its item, so the copy stays
// true once read. A failed read is not remembered: the next call tries again (the keyring may have been
// unlocked meanwhile).
struct ItemState {
    bool loaded = false;
    bool exists = false;
    StoredItem stored;
};

struct BridgeState {
    // Held across each whole operation, so that a read-modify-write of the item from two threads cannot
    // lose one of the writes.
    QMutex mutex;
    std::shared_ptr<keychain::KeychainBackend> backend = std::make_shared<keychain::UnavailableBackend>(
        Error(QString::fromLatin1(keychain::kErrorDomain), keychain::kErrorNoBackend,
              QStringLiteral("No keychain has been chosen")));
    ItemState item;
    // A keychain that keeps failing would otherwise log the same failure on every request.
    bool failureLogged = false;
    // The backend is the run's own memory, standing in for a missing Secret Service.
    bool memoryOnly = false;
};

BridgeState& bridgeState() {
    static BridgeState shared;
    return shared;
}

void installBackend(std::shared_ptr<keychain::KeychainBackend> backend, bool memoryOnly) {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    bridge.backend = std::move(backend);
    bridge.item = {};
    bridge.failureLogged = false;
    bridge.memoryOnly = memoryOnly;
}

keychain::ItemKey loginItem() {
    return {KeychainBridge::serviceName(), KeychainBridge::itemKey()};
}

// Only the error itself is logged, never a value of the item.
void logFailureLocked(BridgeState& bridge, const QString& action, const Error& error) {
    if (bridge.failureLogged) {
        return;
    }
    bridge.failureLogged = true;
    LOG_ERROR(QStringLiteral("Keychain: could not %1 the login item: %2").arg(action, error.logText()));
}

// The item as stored, or std::nullopt when the keychain failed.
std::optional<ItemState> loadLocked(BridgeState& bridge) {
    if (bridge.item.loaded) {
        return bridge.item;
    }
    const keychain::ReadResult result = bridge.backend->read(loginItem());
    if (result.error) {
        logFailureLocked(bridge, QStringLiteral("read"), *result.error);
        return std::nullopt;
    }
    bridge.failureLogged = false;
    ItemState item;
    item.loaded = true;
    if (result.secret) {
        item.exists = true;
        if (auto stored = decode(*result.secret)) {
            item.stored = std::move(*stored);
        } else {
            // Not written by this app in this form; treated as empty and replaced by the next save.
            LOG_ERROR(QStringLiteral("Keychain: the login item cannot be read and is ignored"));
        }
    }
    bridge.item = item;
    return item;
}

// Callers may test the answer with isNull() as well as isEmpty(): a missing value is the empty text, never null.
QString nonNull(const QString& value) {
    return value.isNull() ? QStringLiteral("") : value;
}

KeychainBridge::Credentials readCredentials() {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    const auto item = loadLocked(bridge);
    const StoredItem stored = item ? item->stored : StoredItem{};
    return {nonNull(stored.credentials.username), nonNull(stored.credentials.password), nonNull(usableToken(stored))};
}

}  // namespace

QString KeychainBridge::serviceName() {
    return QStringLiteral("Pagewise");
}

QString KeychainBridge::itemKey() {
    return QStringLiteral("Pagewise_login");
}

std::optional<Error> KeychainBridge::useSystemKeychain() {
    Error error;
    if (auto backend = keychain::SecretServiceBackend::open(&error)) {
        setBackend(std::move(backend));
        LOG_INFO(QStringLiteral("Keychain: using the Secret Service of the session"));
        return std::nullopt;
    }
    // Without a keyring nobody could log in at all. The item stays in this process's memory instead: the login
    // holds for this run, and nothing of it reaches a file.
    LOG_ERROR(
        QStringLiteral("Keychain: no Secret Service answers, credentials are kept in memory for this run only: %1")
            .arg(error.logText()));
    useMemoryOnlyKeychain();
    return error;
}

void KeychainBridge::useMemoryOnlyKeychain() {
    installBackend(std::make_shared<keychain::InMemoryBackend>(), true);
}

bool KeychainBridge::keepsCredentialsInMemoryOnly() {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    return bridge.memoryOnly;
}

void KeychainBridge::setBackend(std::shared_ptr<keychain::KeychainBackend> backend) {
    installBackend(std::move(backend), false);
}

std::shared_ptr<keychain::KeychainBackend> KeychainBridge::backend() {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    return bridge.backend;
}

void KeychainBridge::saveUsername(const std::optional<QString>& username, const std::optional<QString>& password,
                                  const std::optional<QString>& token) {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    const auto stored = loadLocked(bridge);
    if (!stored) {
        // Without the stored values the ones not given cannot be kept: the write is lost, as documented.
        return;
    }
    StoredItem next = stored->stored;
    if (username) {
        next.credentials.username = *username;
    }
    if (password) {
        next.credentials.password = *password;
    }
    if (token) {
        // A token is written by the login (or renewal) that obtained it, with the name it was obtained for. Without
        // a token the owner stays: a login that only changes the name does not make the kept token the new user's.
        next.credentials.token = *token;
        next.tokenOwner = next.credentials.username;
    }
    // A missing item reads as all empty; writing all empty values would change nothing a reader can see.
    if (next == stored->stored || (!stored->exists && next.credentials == Credentials{})) {
        return;
    }
    if (auto error = bridge.backend->write(loginItem(), encode(next))) {
        logFailureLocked(bridge, QStringLiteral("write"), *error);
        // The write may or may not have reached the keychain: read it again next time.
        bridge.item = {};
        return;
    }
    bridge.failureLogged = false;
    bridge.item = ItemState{true, true, std::move(next)};
}

void KeychainBridge::deleteCredentials() {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    if (auto error = bridge.backend->remove(loginItem())) {
        logFailureLocked(bridge, QStringLiteral("delete"), *error);
        bridge.item = {};
        return;
    }
    bridge.failureLogged = false;
    bridge.item = ItemState{true, false, {}};
}

QString KeychainBridge::username() {
    return readCredentials().username;
}

QString KeychainBridge::password() {
    return readCredentials().password;
}

QString KeychainBridge::token() {
    return readCredentials().token;
}

KeychainBridge::Credentials KeychainBridge::credentials() {
    return readCredentials();
}

bool KeychainBridge::hasCredentials() {
    BridgeState& bridge = bridgeState();
    QMutexLocker lock(&bridge.mutex);
    auto item = loadLocked(bridge);
    return item && item->exists;
}
