/*
 * Builds one app world per test on real storage. SetUp points the defaults and the deployment
 * settings at files in the test's temporary folder, swaps in an in-memory keychain holding the
 * user's credentials, opens a store file there and makes a new user current. TearDown undoes this
 * in reverse. Document records come from makeDocument, which hands file placement to placeFixture;
 * the store must be open through reopenStore before context() or either helper is used.
 */
#include "tests/app/viewer/PdfScreenTestWorld.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>

namespace pdfscreentest {

namespace {

// The settings store keeps the container it first saw: one container serves every test of the binary.
class ProcessContainer final : public ::testing::Environment {
public:
    // Runs once before the first test; an engaged result from Container::setUp counts as failure.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        ResourceBundle::setDirectory(buildpaths::resources());
    }

private:
    // The environment is owned by gtest, so this folder lasts until the binary ends and then goes.
    QTemporaryDir m_root;
};

// Registering at static initialisation puts the container in place before any test's SetUp.
[[maybe_unused]] ::testing::Environment* const gContainer = ::testing::AddGlobalTestEnvironment(new ProcessContainer);

}  // namespace

void PdfScreenTestWorld::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // Each test has its own temporary folder, so settings never carry from one test to the next.
    core::UserDefaults::setStandardPath(m_dir.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    // Saved after the backend is swapped, so the credentials land only in the in-memory keychain.
    KeychainBridge::saveUsername(QString::fromLatin1(kUserName), QStringLiteral("pw"), QString::fromLatin1(kToken));
    const QString deployment = m_dir.filePath(QStringLiteral("AppSettings.plist"));
    ASSERT_TRUE(propertylist::writeFile(
        deployment, QVariantMap{{QStringLiteral("CMSURL"), QString::fromLatin1(kServer)},
                                {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                {QStringLiteral("HtaccessUser"), QString::fromLatin1(kHtaccessUser)},
                                {QStringLiteral("HtaccessPassword"), QString::fromLatin1(kHtaccessPassword)}}));
    AppSettings::setDeploymentPath(deployment);
    // Set before reopenStore, which opens whatever file this names.
    m_storePath = m_dir.filePath(QStringLiteral("Database.sqlite"));
    reopenStore();
    auto* user = context().insert<User>();
    user->setUsername(QString::fromLatin1(kUserName));
    ASSERT_EQ(context().save(), std::nullopt);
    ASSERT_TRUE(AccountManager::setCurrentUser(user));
    ui::AlertHost::shared().reset();
    // The texts checked are the English ones whatever the machine's language.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// Alerts and queued main-thread work are finished while the user and store still exist, then
// logout, then the store closes.
void PdfScreenTestWorld::TearDown() {
    ui::AlertHost::shared().reset();
    testsupport::drainMainQueue();
    AccountManager::logout();
    store::Store::cleanUp();
    AppSettings::setDeploymentPath(QString());
    core::UserDefaults::setStandardPath(QString());
}

void PdfScreenTestWorld::reopenStore() {
    // Work still queued runs against the old store before it closes, not against the reopened one.
    testsupport::drainMainQueue();
    store::Store::cleanUp();
    Error error;
    std::unique_ptr<store::Store> opened = store::Store::open(m_storePath, appModel(), &error);
    ASSERT_TRUE(opened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(opened));
}

store::Context& PdfScreenTestWorld::context() {
    return store::Store::defaultStore()->mainContext();
}

// For example, cmsID 42 with fixture "a.pdf" gives the URL "/files/42/document.pdf" and the stored
// path "/Documents/42/a.pdf".
File* PdfScreenTestWorld::makeDocument(qint64 cmsID, const QString& title, const QString& fixture, qint64 orientation) {
    File* file = context().insert<File>();
    file->setCmsID(cmsID);
    file->setTitle(title);
    file->setFileURL(QStringLiteral("/files/%1/document.pdf").arg(cmsID));
    file->setMimeType(QStringLiteral("application/pdf"));
    file->setOrientation(orientation);
    if (!fixture.isEmpty()) {
        const QString folder = QDir(core::Container::documentsPath()).filePath(QString::number(cmsID));
        // Only an EXPECT: the record is still saved, pointing at the missing file.
        EXPECT_FALSE(placeFixture(folder, fixture).isEmpty());
        file->setFilePath(QStringLiteral("/Documents/%1/%2").arg(cmsID).arg(fixture));
    }
    EXPECT_EQ(context().save(), std::nullopt);
    return file;
}

QString PdfScreenTestWorld::placeFixture(const QString& folder, const QString& fixture) {
    const QString incoming = m_dir.filePath(QStringLiteral("incoming"));
    // Creating a folder that already exists still succeeds.
    if (!QDir().mkpath(folder) || !QDir().mkpath(incoming)) {
        ADD_FAILURE() << "cannot make " << folder.toStdString();
        return {};
    }
    QString error;
    // Outline fixtures go through their own writer, whose outcome is not checked here; the others
    // report through `error`.
    if (pdffixtures::outlineFixtureNames().contains(fixture)) {
        pdffixtures::writeOutlineFixture(QDir(incoming).filePath(fixture), fixture);
    } else if (!pdffixtures::writeFixture(incoming, fixture, &error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    const QString target = QDir(folder).filePath(fixture);
    // Removed first because QFile::rename does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::rename(QDir(incoming).filePath(fixture), target)) {
        ADD_FAILURE() << "cannot move " << fixture.toStdString() << " into " << folder.toStdString();
        return {};
    }
    return target;
}

File* PdfScreenTestWorld::document(qint64 cmsID) {
    return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(cmsID));
}

}  // namespace pdfscreentest
