// The client's TLS configuration and the reachability monitors, without any server.
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only the existence check and the first certificate read from this file are used; if the file is
// missing, the first test is skipped rather than failed.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

TEST(HttpTlsTest, ExtraCaCertificatesAddToVerificationAndKeepItOn) {
    if (!QFile::exists(QString::fromLatin1(kSystemBundle))) {
        GTEST_SKIP() << "no PEM bundle to stand in for a deployment's CA file";
    }
    // A certificate from the system bundle stands in for a deployment's own CA: the test is about
    // the configuration, not about any particular authority.
    const QList<QSslCertificate> bundle = QSslCertificate::fromPath(QString::fromLatin1(kSystemBundle));
    ASSERT_FALSE(bundle.isEmpty());
    QTemporaryDir dir;
    const QString caFile = dir.filePath(QStringLiteral("deployment-ca.pem"));
    {
        QFile file(caFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the bundle's first certificate is written, as PEM, so the file holds exactly the
        // one certificate that the configuration is later checked for.
        file.write(bundle.front().toPem());
    }

    net::HttpClient client(QUrl(QStringLiteral("https://content.example.invalid/")));
    Error error;
    ASSERT_TRUE(client.setExtraCaCertificates(caFile, &error)) << error.description.toStdString();
    const QSslConfiguration configuration = client.sslConfiguration();
    EXPECT_TRUE(configuration.caCertificates().contains(bundle.front()));
    // Adding CAs must leave peer verification at VerifyPeer; a looser mode would pass the contains
    // check above yet stop verifying the server.
    EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(HttpTlsTest, AFileWithoutCertificatesIsRefused) {
    QTemporaryDir dir;
    const QString notPem = dir.filePath(QStringLiteral("not.pem"));
    {
        QFile file(notPem);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Plain text parses to zero certificates, which setExtraCaCertificates must report as a
        // failure rather than accept as an empty addition.
        file.write("not a certificate\n");
    }
    net::HttpClient client(QUrl(QStringLiteral("https://content.example.invalid/")));
    const QSslConfiguration before = client.sslConfiguration();
    Error error;
    EXPECT_FALSE(client.setExtraCaCertificates(notPem, &error));
    EXPECT_EQ(error.domain, QStringLiteral("net"));
    EXPECT_EQ(error.code, net::kFileError);
    // A refused file must leave the TLS configuration exactly as it was before the call.
    EXPECT_EQ(client.sslConfiguration(), before);
}

TEST(ReachabilityTest, TestBackendReportsChangesOnlyWhenTheStateChanges) {
    net::TestReachability reachability(true);
    QSignalSpy spy(&reachability, &net::ReachabilityMonitor::reachabilityChanged);
    // Setting the state it already holds, reachable from construction, must emit nothing, so the
    // spy stays at zero.
    reachability.setReachable(true);
    EXPECT_EQ(spy.count(), 0);
    reachability.setReachable(false);
    ASSERT_EQ(spy.count(), 1);
    // The signal's first argument carries the new state, false here.
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(reachability.isReachable());
}

TEST(ReachabilityTest, SystemBackendFallsBackToReachable) {
    net::SystemReachability reachability;
    // Without a backend the monitor must report reachable; with one, the real state depends on the
    // machine, so nothing is asserted.
    if (!reachability.hasBackend()) {
        EXPECT_TRUE(reachability.isReachable());
    }
}

}  // namespace
