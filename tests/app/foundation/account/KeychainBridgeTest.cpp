/*
 * Tests KeychainBridge, a static facade over a swappable keychain backend, by installing an
 * in-memory backend before each test and checking both what reads return and what the backend
 * holds. Calling setBackend again serves throughout as "a fresh reader": the tests rely on it
 * making the bridge read the stored item afresh instead of answering from what it held before.
 * Save behaviour is table-driven, token ownership is checked by sequences of saves that are each
 * read back twice, and one test against the session's Secret Service inspects the stored item from
 * outside with secret-tool.
 */
#include "app/foundation/account/KeychainBridge.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/keychain/SecretServiceBackend.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Credentials = KeychainBridge::Credentials;
using Values = std::optional<Credentials>;  // what the item holds; std::nullopt: no item

// The one key every test reads and writes, built from the bridge's own service name and item key
// so the tests address exactly the item the bridge uses.
keychain::ItemKey loginItem() {
    return {KeychainBridge::serviceName(), KeychainBridge::itemKey()};
}

class KeychainBridgeTest : public ::testing::Test {
protected:
    // A new backend for each test; installing it through setBackend makes the bridge drop whatever
    // the previous test left.
    void SetUp() override {
        m_backend = std::make_shared<keychain::InMemoryBackend>();
        KeychainBridge::setBackend(m_backend);
    }
    // Points the static bridge at a new empty backend so that the next test, including those
    // outside this fixture, starts with no item and no reference to this test's backend.
    void TearDown() override { KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>()); }

    // Puts an item straight into the backend, as an earlier run of the app left it (its token issued to its user),
    // and makes the bridge read it afresh.
    void storeDirectly(const Credentials& values) { storeDirectly(values, values.username); }
    // The same with the token's owner given; std::nullopt leaves it out, as versions that did not keep it wrote.
    void storeDirectly(const Credentials& values, const std::optional<QString>& tokenOwner) {
        // The secret is a JSON object under the same keys the bridge's own stored item is checked
        // for below, plus the optional owner of the token.
        QJsonObject object{{QStringLiteral("username"), values.username},
                           {QStringLiteral("password"), values.password},
                           {QStringLiteral("token"), values.token}};
        if (tokenOwner) {
            object.insert(QStringLiteral("tokenOwner"), *tokenOwner);
        }
        // write's result is empty on success, so ASSERT_FALSE stops the test if the seed could not
        // be stored.
        ASSERT_FALSE(m_backend->write(loginItem(), QJsonDocument(object).toJson()));
        // Re-installing the same backend makes the bridge drop what it read before and pick up the
        // seeded item.
        KeychainBridge::setBackend(m_backend);
    }

    // Shared with the bridge, so the test can inspect the items, write count and item count the
    // bridge produced through this same object.
    std::shared_ptr<keychain::InMemoryBackend> m_backend;
};

TEST_F(KeychainBridgeTest, WithoutAnItemEveryReadIsTheEmptyText) {
    EXPECT_EQ(KeychainBridge::username(), QString());
    EXPECT_EQ(KeychainBridge::password(), QString());
    EXPECT_EQ(KeychainBridge::token(), QString());
    // QString() compares equal to an empty non-null string, so only this check tells the two
    // apart.
    EXPECT_FALSE(KeychainBridge::username().isNull()) << "a missing item reads as empty text, not as null";
    EXPECT_FALSE(KeychainBridge::hasCredentials());
}

// One row of the save table. before is the item seeded first (nullopt: none). The three optionals
// go straight to saveUsername, where nullopt keeps the stored value and an empty QString sets it
// to empty. expected is what reads return afterwards, and expectItem is whether hasCredentials
// then reports an item.
struct SaveCase {
    std::string name;
    Values before;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> token;
    Credentials expected;
    bool expectItem;
    int expectedWrites;  // by the save itself
};

// Fixture plus parameter, so each SaveCase row runs against its own fresh in-memory backend.
class KeychainBridgeSave : public KeychainBridgeTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(KeychainBridgeSave, StoresTheGivenValuesAndKeepsTheOthers) {
    const SaveCase& c = GetParam();
    if (c.before) {
        storeDirectly(*c.before);
    }
    // The seeding write is counted as well, so only the difference from here measures the writes
    // made by the save.
    const int writesBefore = m_backend->writeCount();

    KeychainBridge::saveUsername(c.username, c.password, c.token);

    // A save that changes nothing must not touch the keychain at all; SameValuesAreNotWrittenAgain
    // and NothingGivenWritesNothing both expect 0.
    EXPECT_EQ(m_backend->writeCount() - writesBefore, c.expectedWrites);
    EXPECT_EQ(KeychainBridge::credentials(), c.expected);
    EXPECT_EQ(KeychainBridge::hasCredentials(), c.expectItem);
    // What the bridge answers is what the keychain holds, also for a fresh reader.
    KeychainBridge::setBackend(m_backend);
    EXPECT_EQ(KeychainBridge::username(), c.expected.username);
    EXPECT_EQ(KeychainBridge::password(), c.expected.password);
    EXPECT_EQ(KeychainBridge::token(), c.expected.token);
}

// Its three fields are distinct, so a value stored under the wrong key shows up as a mismatch.
const Credentials kAnna{QStringLiteral("anna"), QStringLiteral("pw-anna"), QStringLiteral("tok-anna")};

// In EmptyTextIsAValueNotAnOmission, the given name replaces the stored one, the omitted password
// keeps the stored one and the empty token replaces the stored token with empty text, all in one
// write. EmptyValuesIntoNoItemWriteNothing shows that three empty values do not create an item
// where there was none.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeychainBridgeSave,
    ::testing::Values(
        SaveCase{"AllThreeIntoNoItem", std::nullopt, kAnna.username, kAnna.password, kAnna.token, kAnna, true, 1},
        SaveCase{"OnlyANewToken",
                 kAnna,
                 std::nullopt,
                 std::nullopt,
                 QStringLiteral("tok-2"),
                 {kAnna.username, kAnna.password, QStringLiteral("tok-2")},
                 true,
                 1},
        SaveCase{"MissingTokenKeepsTheStoredOne",
                 kAnna,
                 kAnna.username,
                 QStringLiteral("pw-2"),
                 std::nullopt,
                 {kAnna.username, QStringLiteral("pw-2"), kAnna.token},
                 true,
                 1},
        SaveCase{"SameValuesAreNotWrittenAgain", kAnna, kAnna.username, kAnna.password, kAnna.token, kAnna, true, 0},
        SaveCase{"NothingGivenWritesNothing", kAnna, std::nullopt, std::nullopt, std::nullopt, kAnna, true, 0},
        SaveCase{"EmptyValuesIntoNoItemWriteNothing", std::nullopt, QString(), QString(), QString(), {}, false, 0},
        SaveCase{"EmptyTextIsAValueNotAnOmission",
                 kAnna,
                 QStringLiteral("ben"),
                 std::nullopt,
                 QString(),
                 {QStringLiteral("ben"), kAnna.password, QString()},
                 true,
                 1}),
    [](const auto& testCase) { return testCase.param.name; });

// Reads the raw secret back through the backend to check both where the values go and where they
// must not go: the service and key, which sit outside the secret, carry neither the name nor the
// token.
TEST_F(KeychainBridgeTest, TheValuesLiveOnlyInTheSecretOfOneItemWithFixedNames) {
    KeychainBridge::saveUsername(kAnna.username, kAnna.password, kAnna.token);

    // One save yields one item; no value is split off into a second entry.
    EXPECT_EQ(m_backend->itemCount(), 1);
    const keychain::ReadResult stored = m_backend->read(loginItem());
    ASSERT_TRUE(stored.found());
    const QJsonObject secret = QJsonDocument::fromJson(*stored.secret).object();
    EXPECT_EQ(secret.value(QStringLiteral("username")).toString(), kAnna.username);
    EXPECT_EQ(secret.value(QStringLiteral("password")).toString(), kAnna.password);
    EXPECT_EQ(secret.value(QStringLiteral("token")).toString(), kAnna.token);
    for (const QString& plain : {loginItem().service, loginItem().key}) {
        EXPECT_FALSE(plain.contains(kAnna.username) || plain.contains(kAnna.token));
    }
}

// Deletion removes the item itself, not just its values, and a second delete with nothing stored
// still leaves every read at empty text.
TEST_F(KeychainBridgeTest, DeletingTheCredentialsEmptiesEveryRead) {
    KeychainBridge::saveUsername(kAnna.username, kAnna.password, kAnna.token);
    KeychainBridge::deleteCredentials();

    EXPECT_EQ(KeychainBridge::credentials(), Credentials{});
    EXPECT_FALSE(KeychainBridge::hasCredentials());
    EXPECT_EQ(m_backend->itemCount(), 0);

    // Deleting again, with no item, is harmless.
    KeychainBridge::deleteCredentials();
    EXPECT_EQ(KeychainBridge::username(), QString());
}

TEST_F(KeychainBridgeTest, AnItemLeftByAnEarlierRunIsRead) {
    storeDirectly(kAnna);
    EXPECT_EQ(KeychainBridge::credentials(), kAnna);
    EXPECT_TRUE(KeychainBridge::hasCredentials());
}

// The token is kept with the name it was issued to. A login that changes the name without bringing a token (an
// offline login) leaves the token to its owner: nobody else's requests carry it. An item from a version that did
// not keep the owner names nobody, since its token may be another user's, until a login writes a token again.
TEST_F(KeychainBridgeTest, ATokenServesOnlyTheUserItWasIssuedTo) {
    // Each step is one saveUsername call, paired with the credentials expected right after it.
    struct Step {
        const char* name;
        std::optional<QString> username;
        std::optional<QString> password;
        std::optional<QString> token;
        Credentials expected;
    };
    const QString ben = QStringLiteral("ben");
    // Every step is checked twice: once as the bridge answers right after saving, and once after
    // re-installing the backend, so the in-memory answer and the stored item must agree.
    const auto run = [](const std::vector<Step>& steps, const std::shared_ptr<keychain::InMemoryBackend>& backend) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            KeychainBridge::saveUsername(step.username, step.password, step.token);
            EXPECT_EQ(KeychainBridge::credentials(), step.expected);
            KeychainBridge::setBackend(backend);  // and as a later run reads it
            EXPECT_EQ(KeychainBridge::credentials(), step.expected);
            EXPECT_EQ(KeychainBridge::token(), step.expected.token);
        }
    };
    // After the online login, a different name without a token reads an empty token. Giving the
    // first name again brings back its token, so that token was kept with its owner and not
    // discarded. A token given alone attaches to the current name, and the other user's own token
    // is then taken as given.
    run({{"online login", kAnna.username, kAnna.password, kAnna.token, kAnna},
         {"another user without a token",
          ben,
          QStringLiteral("pw-ben"),
          std::nullopt,
          {ben, QStringLiteral("pw-ben"), QString()}},
         {"the owner again without a token", kAnna.username, kAnna.password, std::nullopt, kAnna},
         {"only a new token",
          std::nullopt,
          std::nullopt,
          QStringLiteral("tok-2"),
          {kAnna.username, kAnna.password, QStringLiteral("tok-2")}},
         {"another user's own token",
          ben,
          QStringLiteral("pw-ben"),
          QStringLiteral("tok-ben"),
          {ben, QStringLiteral("pw-ben"), QStringLiteral("tok-ben")}}},
        m_backend);

    // Seeds an item without a tokenOwner key, as older versions wrote, replacing the state left by
    // the first run.
    storeDirectly(kAnna, std::nullopt);
    // Such a token is not served even to the stored name, and saving that same name again without
    // a token does not adopt it; only a save that brings a token gives the item an owner again.
    run({{"an item without owner",
          std::nullopt,
          std::nullopt,
          std::nullopt,
          {kAnna.username, kAnna.password, QString()}},
         {"the same name again without a token",
          kAnna.username,
          kAnna.password,
          std::nullopt,
          {kAnna.username, kAnna.password, QString()}},
         {"a login's token",
          kAnna.username,
          kAnna.password,
          QStringLiteral("tok-3"),
          {kAnna.username, kAnna.password, QStringLiteral("tok-3")}}},
        m_backend);

    // An owner that differs from the stored name also hides the token, read here right after
    // storeDirectly has re-installed the backend.
    storeDirectly(kAnna, ben);
    EXPECT_EQ(KeychainBridge::token(), QString()) << "a token stored for another name";
}

// The stored bytes are not JSON, so every read is empty instead of failing. The next save replaces
// the item, and because no old values could be read, the omitted password reads as empty.
TEST_F(KeychainBridgeTest, AnUnreadableItemReadsAsEmptyAndIsReplacedByTheNextSave) {
    ASSERT_FALSE(m_backend->write(loginItem(), "not the expected form"));
    KeychainBridge::setBackend(m_backend);
    EXPECT_EQ(KeychainBridge::credentials(), Credentials{});

    KeychainBridge::saveUsername(kAnna.username, std::nullopt, kAnna.token);
    KeychainBridge::setBackend(m_backend);
    EXPECT_EQ(KeychainBridge::credentials(), (Credentials{kAnna.username, QString(), kAnna.token}));
}

// While the backend fails, reads come back empty and both the save and the delete are dropped.
// Once the failure is cleared, the original item is still there as the only item, so nothing went
// to another store.
TEST_F(KeychainBridgeTest, AFailingKeychainReadsEmptyAndLosesWritesWithoutFallingBackElsewhere) {
    storeDirectly(kAnna);
    m_backend->setFailure(
        Error(QString::fromLatin1(keychain::kErrorDomain), keychain::kErrorAccessDenied, QStringLiteral("locked")));
    KeychainBridge::setBackend(m_backend);

    EXPECT_EQ(KeychainBridge::credentials(), Credentials{});
    EXPECT_FALSE(KeychainBridge::hasCredentials());
    KeychainBridge::saveUsername(QStringLiteral("ben"), QStringLiteral("pw-ben"), QStringLiteral("tok-ben"));
    KeychainBridge::deleteCredentials();
    EXPECT_EQ(KeychainBridge::username(), QString());

    // Once the keychain answers again, it still holds what it held: the lost write went nowhere else.
    m_backend->setFailure(std::nullopt);
    // Clearing the failure alone, without setBackend, is enough here for the bridge to read the
    // original item again.
    EXPECT_EQ(KeychainBridge::credentials(), kAnna);
    EXPECT_EQ(m_backend->itemCount(), 1);
}

// UnavailableBackend stands for no keychain at all. The fixture's TearDown does not run for this
// plain TEST, so the in-memory backend is restored at the end by hand.
TEST(KeychainBridgeDefaults, WithoutAChosenKeychainNothingIsKept) {
    KeychainBridge::setBackend(std::make_shared<keychain::UnavailableBackend>(
        Error(QString::fromLatin1(keychain::kErrorDomain), keychain::kErrorNoBackend, QStringLiteral("none"))));
    KeychainBridge::saveUsername(kAnna.username, kAnna.password, kAnna.token);
    EXPECT_EQ(KeychainBridge::credentials(), Credentials{});
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
}

// Against the session's real Secret Service: the item the app writes, seen from outside with secret-tool.
// Runs only where a session bus with an unlocked keyring answers (`./dev test` makes a throwaway one), and
// never where a login item already exists, so a developer's own credentials are never overwritten.
TEST(KeychainBridgeSecretService, TheItemShowsNoCredentialInItsLabelOrAttributes) {
    // The test skips instead of failing when a precondition is missing: no service answering
    // within five seconds, no secret-tool, or a keyring that cannot be read or already holds the
    // app's item.
    Error error;
    std::shared_ptr<keychain::KeychainBackend> backend =
        keychain::SecretServiceBackend::open(&error, std::chrono::seconds(5));
    if (!backend) {
        GTEST_SKIP() << "No Secret Service on a D-Bus session bus: " << error.logText().toStdString();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        GTEST_SKIP() << "secret-tool is not installed";
    }
    const keychain::ReadResult existing = backend->read(loginItem());
    // A read error and an existing item both skip, so the test only ever writes, and later
    // deletes, an item it created itself.
    if (existing.error || existing.found()) {
        GTEST_SKIP() << "The keyring is locked or already holds a login item; it is left alone";
    }

    KeychainBridge::setBackend(backend);
    const Credentials credentials{QStringLiteral("anna.user"), QStringLiteral("pw-7f3a"), QStringLiteral("tok-91c2e")};
    KeychainBridge::saveUsername(credentials.username, credentials.password, credentials.token);
    // The second save changes only the token, so the check also covers updating an item in the
    // service, not just creating it.
    KeychainBridge::saveUsername(std::nullopt, std::nullopt, QStringLiteral("tok-91c2f"));
    KeychainBridge::setBackend(backend);  // read back from the service, not from memory
    const Credentials stored = KeychainBridge::credentials();

    // Merged channels let any error text from secret-tool land in the same lines that are examined
    // below.
    QProcess search;
    search.setProcessChannelMode(QProcess::MergedChannels);
    // qtkeychain's schema keeps the service in the attribute "server".
    search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                 QStringLiteral("server"), KeychainBridge::serviceName()});
    const bool ran = search.waitForFinished(30000);
    const QStringList lines = QString::fromUtf8(search.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // Cleanup runs before any assertion, because a failing ASSERT returns early and would leave
    // the test item in the real keyring.
    KeychainBridge::deleteCredentials();
    const bool removed = !KeychainBridge::hasCredentials();
    // Returns the bridge to an in-memory backend so later tests never reach the real service.
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());

    EXPECT_EQ(stored, (Credentials{credentials.username, credentials.password, QStringLiteral("tok-91c2f")}));
    ASSERT_TRUE(ran);
    int items = 0;
    for (const QString& line : lines) {
        // secret-tool prints each found item under a header line starting with "[/", so counting
        // these lines counts items; exactly one is expected.
        if (line.startsWith(QLatin1String("[/"))) {
            ++items;
        }
        if (line.startsWith(QLatin1String("label")) || line.startsWith(QLatin1String("attribute."))) {
            // "tok-91c2" is the common prefix of both tokens saved above, so this one check covers
            // the old token and the new one.
            for (const QString& value : {credentials.username, credentials.password, QStringLiteral("tok-91c2")}) {
                EXPECT_FALSE(line.contains(value)) << line.toStdString();
            }
        }
    }
    EXPECT_EQ(items, 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(removed);
}

}  // namespace
