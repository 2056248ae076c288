// The signed share address of a document: its exact layout, a signature checked against one computed here from the
// message text, what a link records and saves, and the refusal to sign when a value of the message is missing.
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareLink.h"
#include "platform/core/Clock.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "tests/app/foundation/FoundationTestWorld.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Every expected address starts with this server and a slash. pathComponents strips exactly that
// prefix, so an address with a different server yields an empty component list.
const QString kServer = QStringLiteral("https://cms.example.org");
// Built from escaped bytes with fromUtf8. expectedSignature re-encodes keys and messages with
// toUtf8, so the equality checks require the app to sign the same UTF-8 bytes.
const QString kAppSecret = QString::fromUtf8(
    "app-s\xC3\xA9"
    "cret-0815");
// Appended to the signed message but never used as the key. The log and address checks search for
// it verbatim.
const QString kUserSecret = QString::fromUtf8(
    "user-\xC3\x9F"
    "ecret-4711");
// The fixture clock starts at this whole second, which the address shows as its fifth component,
// 1800000000.
constexpr qint64 kSigningSeconds = 1'800'000'000;

// The components after the server address: api2, share, locale, document, time, user, signature, uuid.
QStringList pathComponents(const QString& url) {
    // With another prefix the empty result fails the size-8 checks rather than splitting a wrong
    // string. With the prefix, mid() skips kServer's length plus one for the slash, leaving
    // "api2/share/...", which splits into the eight parts.
    if (!url.startsWith(kServer + QLatin1Char('/'))) {
        return {};
    }
    return url.mid(kServer.size() + 1).split(QLatin1Char('/'));
}

// HMAC-SHA512 of the UTF-8 message under the UTF-8 key, returned as lowercase hex: the 64 digest
// bytes become the 128 characters the signature component must have.
QString expectedSignature(const QString& message, const QString& key = kAppSecret) {
    QMessageAuthenticationCode code(QCryptographicHash::Sha512, key.toUtf8());
    code.addData(message.toUtf8());
    return QString::fromLatin1(code.result().toHex());
}

class FileShareURLTest : public FoundationTestWorld {
protected:
    // Builds every value the message needs: a deployment with server and app secret, the clock,
    // user 42 with a secret, locale 7 made current, and document 123. The final save leaves the
    // context without changes, so later hasChanges checks see only what the code under test did.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        writeDeployment(kServer, kAppSecret);
        File::setShareURLClock(&m_clock);
        m_user = logIn(QStringLiteral("anna"), 42);
        m_user->setSecret(kUserSecret);
        m_locale = addLocale(m_user, 7, QStringLiteral("de"));
        m_otherLocale = addLocale(m_user, 8, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(m_locale);
        m_file = File::fileWithId(123, m_locale);
        ASSERT_NE(m_file, nullptr);
        ASSERT_FALSE(mainContext().save());
    }
    void TearDown() override {
        // The clock is a member of this fixture and dies with it, so the pointer handed to File is
        // cleared before the next test.
        File::setShareURLClock(nullptr);
        FoundationTestWorld::TearDown();
    }

    // Points the app settings at a freshly written property list; the refusal cases call it again
    // with an empty server or secret. An ASSERT here leaves only this helper, not the test.
    void writeDeployment(const QString& server, const QString& appSecret) {
        const QString path = m_folder.filePath(QStringLiteral("Deployment.plist"));
        ASSERT_TRUE(
            propertylist::writeFile(path, QVariantMap{{QStringLiteral("CMSURL"), server},
                                                      {QStringLiteral("LoginSecret"), appSecret},
                                                      {QStringLiteral("LoginMode"), QStringLiteral("personal")}}));
        AppSettings::setDeploymentPath(path);
    }

    // Every row of every table, as the sqlite3 tool reads the store file.
    QString storeDump() {
        // A separate sqlite3 process reads the file on disk, so the dump shows what was saved, not
        // what a context holds in memory.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {storeRef().path(), QStringLiteral(".dump")});
        EXPECT_TRUE(sqlite.waitForFinished(30'000));
        return QString::fromUtf8(sqlite.readAllStandardOutput());
    }

    // What a second context reads back from the store for the link `id`.
    std::pair<QString, QString> storedUrlAndUuid(const store::ObjectID& id) {
        // A fresh private context has none of the main context's unsaved objects, so it finds only
        // saved data. An unknown id gives a pair of empty strings.
        std::unique_ptr<store::Context> other = storeRef().newPrivateContext();
        ShareLink* link = other->existing<ShareLink>(id);
        if (!link) {
            return {};
        }
        return {link->url(), link->uuid()};
    }

    dispatch::ManualClock m_clock{dispatch::Clock::TimePoint(std::chrono::seconds(kSigningSeconds))};
    User* m_user = nullptr;
    Locale* m_locale = nullptr;
    Locale* m_otherLocale = nullptr;
    File* m_file = nullptr;
};

TEST_F(FileShareURLTest, LaysOutTheAddressAndSignsTheMessageText) {
    m_clock.advance(400ms);  // the fraction of the second is cut off
    const QString url = m_file->shareURL();
    const QStringList parts = pathComponents(url);
    ASSERT_EQ(parts.size(), 8) << url.toStdString();
    EXPECT_EQ(parts.mid(0, 6),
              (QStringList{QStringLiteral("api2"), QStringLiteral("share"), QStringLiteral("7"), QStringLiteral("123"),
                           QStringLiteral("1800000000"), QStringLiteral("42")}));
    // Locale id, document id and whole seconds run together, then the user id, then the user
    // secret: "7" + "123" + "1800000000" + "42" + secret, with no separators.
    const QString message = QStringLiteral("71231800000000") + QStringLiteral("42") + kUserSecret;
    EXPECT_EQ(parts.at(6), expectedSignature(message));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{128}$")).match(parts.at(6)).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(parts.at(7)).hasMatch());
    // Rebuilding the address from its parts and comparing it whole rules out extra slashes, a
    // query or a trailing part.
    EXPECT_EQ(url, QStringList({kServer, QStringLiteral("api2/share/7/123/1800000000/42"), parts.at(6), parts.at(7)})
                       .join(QLatin1Char('/')));
    // Neither the uuid nor the server address is signed; the key is the app secret, not the user's.
    EXPECT_NE(parts.at(6), expectedSignature(message + parts.at(7)));
    EXPECT_NE(parts.at(6), expectedSignature(message, kUserSecret));
}

TEST_F(FileShareURLTest, WithinOneSecondOnlyTheUuidChanges) {
    const QStringList first = pathComponents(m_file->shareURL());
    // After 999 ms the second is unchanged, so everything up to the signature matches and only the
    // per-call uuid differs. One more millisecond reaches 1800000001 and a new signature.
    m_clock.advance(999ms);
    const QStringList second = pathComponents(m_file->shareURL());
    ASSERT_EQ(first.size(), 8);
    ASSERT_EQ(second.size(), 8);
    EXPECT_EQ(first.mid(0, 7), second.mid(0, 7));
    EXPECT_NE(first.at(7), second.at(7));

    m_clock.advance(1ms);
    const QStringList next = pathComponents(m_file->shareURL());
    ASSERT_EQ(next.size(), 8);
    EXPECT_EQ(next.at(4), QStringLiteral("1800000001"));
    EXPECT_NE(next.at(6), first.at(6));
    EXPECT_EQ(next.at(6), expectedSignature(QStringLiteral("71231800000001") + QStringLiteral("42") + kUserSecret));
}

TEST_F(FileShareURLTest, AnAddressWithoutALinkLeavesTheStoreAlone) {
    // The non-empty check shows sqlite3 actually produced a dump; two empty dumps would otherwise
    // compare equal and prove nothing.
    const QString before = storeDump();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(m_file->shareURL().isEmpty());
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_EQ(mainContext().count(ShareLink::fetchRequest()), 0);
    EXPECT_EQ(storeDump(), before);
}

TEST_F(FileShareURLTest, ALinkRecordsItsAddressAndIsSaved) {
    // The link is inserted but not saved. The call must set url and uuid on it and save the
    // context itself, which the private-context read below confirms.
    ShareLink* link = mainContext().insert<ShareLink>();
    link->setRecipients(QStringLiteral("kunde@example.com"));
    const QString url = m_file->shareURLWithShareLink(link);
    const QStringList parts = pathComponents(url);
    ASSERT_EQ(parts.size(), 8);
    EXPECT_EQ(link->url(), url);
    EXPECT_EQ(link->uuid(), parts.at(7));
    EXPECT_FALSE(mainContext().hasChanges()) << "saved before the call returned";
    EXPECT_EQ(storedUrlAndUuid(link->objectID()), std::make_pair(url, parts.at(7)));

    // A second address for another link: a new uuid, recorded by that link only.
    ShareLink* other = mainContext().insert<ShareLink>();
    const QString otherUrl = m_file->shareURLWithShareLink(other);
    EXPECT_NE(other->uuid(), link->uuid());
    EXPECT_EQ(link->url(), url);
    EXPECT_EQ(storedUrlAndUuid(other->objectID()), std::make_pair(otherUrl, other->uuid()));
}

TEST_F(FileShareURLTest, AnotherContentLocaleChangesTheAddressAndTheSignature) {
    const QStringList german = pathComponents(m_file->shareURL());
    // Only the current content locale changes. Its id, 8 instead of 7, leads the message, which
    // becomes "81231800000000" + "42" + secret.
    LocaleManager::setCurrentLocale(m_otherLocale);
    const QStringList english = pathComponents(m_file->shareURL());
    ASSERT_EQ(german.size(), 8);
    ASSERT_EQ(english.size(), 8);
    EXPECT_EQ(german.at(2), QStringLiteral("7"));
    EXPECT_EQ(english.at(2), QStringLiteral("8"));
    EXPECT_NE(english.at(6), german.at(6));
    EXPECT_EQ(english.at(6), expectedSignature(QStringLiteral("81231800000000") + QStringLiteral("42") + kUserSecret));
}

// A partial message is never signed: no address, the link untouched, nothing saved, and the log names what was
// missing without showing a secret.
class FileShareURLRefusalTest;

// One refusal case: a test name, the step that takes one value away, and the text the log must
// then contain.
struct Refusal {
    const char* name;
    // Takes the fixture by reference, which is why the fixture class is declared ahead of this
    // struct.
    std::function<void(FileShareURLRefusalTest&)> breakIt;
    const char* logged;
};

class FileShareURLRefusalTest : public FileShareURLTest, public ::testing::WithParamInterface<Refusal> {
public:
    // The cases reach into the fixture to take one value away.
    using FileShareURLTest::m_file;
    using FileShareURLTest::m_user;
    using FileShareURLTest::writeDeployment;
};

TEST_P(FileShareURLRefusalTest, RefusesToSignWithoutEveryValue) {
    // Saved with a known url first, so any overwrite or new save by a refused call shows in the
    // checks below.
    ShareLink* link = mainContext().insert<ShareLink>();
    link->setUrl(QStringLiteral("kept"));
    ASSERT_FALSE(mainContext().save());
    GetParam().breakIt(*this);
    // Taken after breakIt, because several cases leave unsaved changes of their own; the refused
    // calls must neither save them nor add more.
    const bool changedBefore = mainContext().hasChanges();
    const QString before = storeDump();

    QTemporaryDir logs;
    // For the two calls only, logging goes to a rolling file in a temporary folder. It is flushed
    // before reading, and the sinks are cleared afterwards.
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    logging::setSinks({sink});
    EXPECT_TRUE(m_file->shareURLWithShareLink(link).isEmpty());
    EXPECT_TRUE(m_file->shareURL().isEmpty());
    logging::flush();
    const QString logged = testsupport::readTextFile(sink->currentLogFile());
    logging::setSinks({});

    EXPECT_EQ(link->url(), QStringLiteral("kept"));
    EXPECT_TRUE(link->uuid().isEmpty());
    EXPECT_EQ(mainContext().hasChanges(), changedBefore) << "nothing saved";
    EXPECT_EQ(storeDump(), before);
    // The log must name the missing value, such as "user secret", and contain neither secret
    // verbatim.
    EXPECT_TRUE(logged.contains(QString::fromLatin1(GetParam().logged))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(kUserSecret));
    EXPECT_FALSE(logged.contains(kAppSecret));
}

// Each case removes one value: content locale, login, user secret, user id, document id, app
// secret or server address. The name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    MissingValues, FileShareURLRefusalTest,
    ::testing::Values(
        Refusal{"NoContentLocale", [](FileShareURLRefusalTest&) { LocaleManager::removeCurrentLocale(); },
                "content locale"},
        Refusal{"NobodyLoggedIn", [](FileShareURLRefusalTest&) { AccountManager::logout(); }, "current user"},
        Refusal{"UserWithoutSecret", [](FileShareURLRefusalTest& world) { world.m_user->setSecret(QString()); },
                "user secret"},
        Refusal{"UserWithoutId", [](FileShareURLRefusalTest& world) { world.m_user->setCmsID(std::nullopt); },
                "user id"},
        Refusal{"DocumentWithoutId", [](FileShareURLRefusalTest& world) { world.m_file->setCmsID(std::nullopt); },
                "document id"},
        Refusal{"NoAppSecret", [](FileShareURLRefusalTest& world) { world.writeDeployment(kServer, QString()); },
                "app secret"},
        Refusal{"NoServerAddress", [](FileShareURLRefusalTest& world) { world.writeDeployment(QString(), kAppSecret); },
                "server address"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(FileShareURLTest, NoSecretReachesTheLog) {
    QTemporaryDir logs;
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    const logging::Level level = logging::level();
    // Raised to Verbose for this call so detail-level output is captured too; the previous level
    // is put back afterwards.
    logging::setLevel(logging::Level::Verbose);
    logging::setSinks({sink});
    ShareLink* link = mainContext().insert<ShareLink>();
    const QString url = m_file->shareURLWithShareLink(link);
    logging::flush();
    const QString logged = testsupport::readTextFile(sink->currentLogFile());
    logging::setSinks({});
    logging::setLevel(level);
    EXPECT_FALSE(url.contains(kUserSecret));
    EXPECT_FALSE(url.contains(kAppSecret));
    EXPECT_FALSE(logged.contains(kUserSecret)) << logged.toStdString();
    EXPECT_FALSE(logged.contains(kAppSecret)) << logged.toStdString();
}

}  // namespace
