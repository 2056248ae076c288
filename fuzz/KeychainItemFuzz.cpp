#include "app/foundation/account/KeychainBridge.h"
#include "platform/keychain/InMemoryBackend.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "keychain_item: %s\n", what);
    std::abort();
}

}  // namespace

// The secret of the app's keychain item as the keychain gives it back (another program, an older version or a damaged
// keyring may have written it): read for the user name, password and token as every request reads them. Only a JSON
// object gives credentials, exactly its text members, the token only when the item names its user as the token's
// owner; anything else reads as no credentials. A login saved over it is read back whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray secret = fuzz::bytes(data, size);
    auto backend = std::make_shared<keychain::InMemoryBackend>();
    const keychain::ItemKey item{KeychainBridge::serviceName(), KeychainBridge::itemKey()};
    if (backend->write(item, QByteArray(secret.constData(), secret.size()))) {
        fail("the memory keychain refused a write");
    }
    KeychainBridge::setBackend(backend);
    const KeychainBridge::Credentials read = KeychainBridge::credentials();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(secret, &error);
    const QJsonObject object = error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
    // The token serves only the user it was issued to: an item that names no owner, or another one, gives none.
    const QString username = object.value(QStringLiteral("username")).toString();
    const QJsonValue owner = object.value(QStringLiteral("tokenOwner"));
    const QString token =
        owner.isString() && owner.toString() == username ? object.value(QStringLiteral("token")).toString() : QString();
    if (read.username != username || read.password != object.value(QStringLiteral("password")).toString() ||
        read.token != token) {
        fail("the credentials read are not the item's text members");
    }
    if (KeychainBridge::username() != read.username || KeychainBridge::token() != read.token) {
        fail("the single reads disagree with the whole item");
    }
    KeychainBridge::saveUsername(QStringLiteral("anna"), QStringLiteral("pw \"1\""), QStringLiteral("tok"));
    const KeychainBridge::Credentials saved = KeychainBridge::credentials();
    if (saved.username != QStringLiteral("anna") || saved.password != QStringLiteral("pw \"1\"") ||
        saved.token != QStringLiteral("tok")) {
        fail("a saved login was not read back");
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return {
        R"({"username":"anna","password":"hunter2","token":"0123456789abcdef"})",
        R"({"username":"anna","password":"hunter2","token":"0123456789abcdef","tokenOwner":"anna"})",
        R"({"username":"anna","password":"hunter2","token":"0123456789abcdef","tokenOwner":"bert"})",
        R"({"username":"anna","password":"","token":""})",
        R"({"username":7,"password":null,"token":["x"]})",
        R"(["anna","hunter2"])",
        R"({"username":"\u00e9\ud83d\ude00","password":"a\"b\\c","token":"t"})",
        "",
        "anna:hunter2",
        QByteArray("{\"username\":\"a\0b\"}", 18),
    };
}
