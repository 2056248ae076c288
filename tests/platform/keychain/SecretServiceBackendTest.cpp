#include "platform/core/Uuid.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// These tests talk to a real Secret Service. `./dev test` runs them in a private D-Bus session with a
// throwaway keyring; where no session bus or no secret service answers they skip. Each test uses a service
// name of its own, so it never touches an item of the app or of anyone else, and removes its item again.

namespace {

using keychain::ItemKey;
using keychain::SecretServiceBackend;

constexpr std::chrono::milliseconds kProbeTimeout{5000};

// What `secret-tool search --all` printed for one service, merged from both channels.
struct SearchOutput {
    bool ran = false;
    QStringList lines;

    int itemCount() const {
        int count = 0;
        for (const QString& line : lines) {
            count += line.startsWith(QLatin1String("[/")) ? 1 : 0;
        }
        return count;
    }
    // The lines a keychain keeps in the clear: the label and the attributes.
    QStringList plainLines() const {
        QStringList plain;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("label")) || line.startsWith(QLatin1String("attribute."))) {
                plain << line;
            }
        }
        return plain;
    }
};

// qtkeychain's schema keeps the service in the attribute "server" and the key in "user".
SearchOutput searchService(const QString& service) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), service});
    SearchOutput output;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        return output;
    }
    output.ran = true;
    output.lines = QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return output;
}

// A service without a default keyring would have to ask the user to create one, which a test cannot answer.
bool hasDefaultKeyring() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, int(kProbeTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    return reply.arguments().constFirst().value<QDBusObjectPath>().path() != QLatin1String("/");
}

class SecretServiceBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        Error error;
        m_backend = SecretServiceBackend::open(&error, kProbeTimeout);
        if (!m_backend) {
            GTEST_SKIP() << "No Secret Service on a D-Bus session bus: " << error.logText().toStdString();
        }
        if (!hasDefaultKeyring()) {
            m_backend.reset();
            GTEST_SKIP() << "The Secret Service has no unlocked default keyring";
        }
        m_item = {QStringLiteral("FolioroKeychainTest-%1").arg(core::Uuid::create()), QStringLiteral("login")};
    }
    void TearDown() override {
        if (m_backend) {
            EXPECT_FALSE(m_backend->remove(m_item).has_value());
        }
    }

    std::unique_ptr<SecretServiceBackend> m_backend;
    ItemKey m_item;
};

struct SecretCase {
    std::string name;
    QByteArray secret;
};

class SecretServiceRoundTrip : public SecretServiceBackendTest, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(SecretServiceRoundTrip, ReadsBackWhatWasWrittenAndNothingAfterRemoval) {
    ASSERT_FALSE(m_backend->read(m_item).found());
    ASSERT_FALSE(m_backend->write(m_item, GetParam().secret).has_value());

    const keychain::ReadResult stored = m_backend->read(m_item);
    EXPECT_FALSE(stored.error.has_value());
    EXPECT_EQ(stored.secret, GetParam().secret);

    ASSERT_FALSE(m_backend->remove(m_item).has_value());
    const keychain::ReadResult removed = m_backend->read(m_item);
    EXPECT_FALSE(removed.error.has_value());
    EXPECT_FALSE(removed.found());
}

INSTANTIATE_TEST_SUITE_P(Secrets, SecretServiceRoundTrip,
                         ::testing::Values(SecretCase{"Text", QByteArray("password and token")},
                                           SecretCase{"Empty", QByteArray("")},
                                           SecretCase{"BinaryWithZeros", QByteArray("\0a\0\xff\x01", 5)},
                                           SecretCase{"Utf8", QStringLiteral("Gr\u00fc\u00dfe \u2603").toUtf8()},
                                           SecretCase{"Large", QByteArray(64 * 1024, 'x')}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(SecretServiceBackendTest, RemovingAMissingItemSucceeds) {
    EXPECT_FALSE(m_backend->remove(m_item).has_value());
}

TEST_F(SecretServiceBackendTest, KeepsOneItemWhoseLabelAndAttributesDoNotShowTheSecret) {
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        GTEST_SKIP() << "secret-tool is not installed";
    }
    const QString token = QStringLiteral("token-%1").arg(core::Uuid::create());
    // Written twice: replacing the secret must not leave a second item behind.
    ASSERT_FALSE(m_backend->write(m_item, QStringLiteral("first %1").arg(token).toUtf8()).has_value());
    ASSERT_FALSE(m_backend->write(m_item, token.toUtf8()).has_value());

    const SearchOutput found = searchService(m_item.service);
    ASSERT_TRUE(found.ran);
    EXPECT_EQ(found.itemCount(), 1) << found.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.lines.contains(QStringLiteral("attribute.server = %1").arg(m_item.service)));
    const QStringList plain = found.plainLines();
    EXPECT_FALSE(plain.isEmpty());
    for (const QString& line : plain) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
}

TEST_F(SecretServiceBackendTest, WaitingDoesNotRunTheCallersEventLoop) {
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);

    ASSERT_FALSE(m_backend->write(m_item, "secret").has_value());
    EXPECT_EQ(m_backend->read(m_item).secret, QByteArray("secret"));
    EXPECT_FALSE(delivered) << "an event of the calling thread ran inside the keychain call";

    testsupport::drainMainQueue();
    EXPECT_TRUE(delivered);
}

TEST_F(SecretServiceBackendTest, AnswersCallersOnOtherThreadsWhileTheGuiThreadAlsoCalls) {
    ASSERT_FALSE(m_backend->write(m_item, "shared").has_value());
    constexpr int kRounds = 10;
    int workerMatches = 0;
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            workerMatches += m_backend->read(m_item).secret == QByteArray("shared") ? 1 : 0;
        }
    });
    int guiMatches = 0;
    for (int round = 0; round < kRounds; ++round) {
        guiMatches += m_backend->read(m_item).secret == QByteArray("shared") ? 1 : 0;
    }
    worker.join();
    EXPECT_EQ(workerMatches, kRounds);
    EXPECT_EQ(guiMatches, kRounds);
}

}  // namespace
