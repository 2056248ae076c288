// The document download against the emulator over loopback HTTP: every part stored in the document's folder,
// the paths recorded, token renewal on empty answers, the failures that leave the document not downloaded, the
// stored copy kept when a transfer breaks, the bounds of a download (its idle limit, the declared size, the disk's
// free space), cancellation, and the token kept away from other hosts.
#include "app/backend/DownloadLimits.h"
#include "app/backend/FileDownloadOperation.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <httplib.h>

#include <set>
#include <thread>

namespace backendtest {
namespace {

using nlohmann::json;

constexpr qint64 kDocumentID = 101;
constexpr qint64 kSecondDocumentID = 102;
const std::string kFileBytes = "%PDF-1.4\n% the price list, version two\n%%EOF\n";
const std::string kClipBytes = "clip bytes of the first asset";
const std::string kDeckBytes = "deck bytes of the second asset";

// Everything one operation reported.
struct DownloadOutcome {
    int completions = 0;
    int cancellations = 0;
    int errors = 0;
    Error error;
    std::vector<double> progress;
    std::vector<double> notifiedProgress;
    int errorNotifications = 0;
    QString notifiedErrorText;
    // Some block or notification arrived off the main thread.
    bool offMainThread = false;

    void note() { offMainThread = offMainThread || !dispatch::MainQueue::isCurrent(); }

    bool ended() const { return completions + cancellations + errors > 0; }
};

class FileDownloadOperationTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const QString folder = m_dir.filePath(QStringLiteral("content"));
        json state = content();
        state["documents"][0]["thumbnail_id"] = "501";
        json second = state["documents"][0];
        second["id"] = "102";
        second["title"] = "Order form";
        second["file_location"] = "/files/102/orderform.pdf";
        state["documents"].push_back(second);
        state["thumbnails"] = {{{"id", "501"},
                                {"file_location", "/uploads/thumbs/200/501.png"},
                                {"file_size", 10},
                                {"_file", "covers/501.png"}}};
        state["assets"] = {
            {{"id", "601"}, {"url", "/media/601/clip.mp4"}, {"_file", "media/clip.mp4"}},
            {{"id", "602"}, {"url", "http://media.invalid/media/602/deck.zip?v=3"}, {"_file", "media/deck.zip"}}};
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/content.json"), state.dump(2)));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/files/pricelist.pdf"), kFileBytes));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/media/clip.mp4"), kClipBytes));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/media/deck.zip"), kDeckBytes));
        QImage cover(40, 60, QImage::Format_RGB32);
        cover.fill(QColor(200, 40, 40));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/covers")));
        ASSERT_TRUE(cover.save(folder + QStringLiteral("/covers/501.png"), "PNG"));
        control("POST", "/_control/reset");
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        // Each test starts without document folders (one test puts a plain file in the place of one).
        for (const qint64 id : {kDocumentID, kSecondDocumentID}) {
            const QString place = core::Container::documentsPath() + QStringLiteral("/") + QString::number(id);
            QFile::remove(place);
            QDir(place).removeRecursively();
        }
        clearRequestLog();
    }

    void TearDown() override {
        if (m_foreign) {
            m_foreign->stop();
        }
        QVProtectedFileManager::sharedInstance().setFreeSpaceProbe({});
        HTTPSessionFactory::setClock(nullptr);
        BackendTestWorld::TearDown();
    }

    // A document record as the file list leaves it: the file, its cover and two assets.
    File* makeDocument(qint64 id = kDocumentID, const QString& fileURL = QStringLiteral("/files/101/pricelist.pdf"),
                       const QString& coverURL = QStringLiteral("/uploads/thumbs/200/501.png")) {
        store::Context& context = store::Store::defaultStore()->mainContext();
        File* file = context.insert<File>();
        file->setCmsID(id);
        file->setTitle(QStringLiteral("Price list"));
        file->setFileURL(fileURL);
        if (!coverURL.isEmpty()) {
            auto* cover = context.insert<Thumbnail>();
            cover->setCmsID(501);
            cover->setFileURL(coverURL);
            file->setThumbnail(cover);
        }
        const std::pair<qint64, QString> assets[] = {{601, QStringLiteral("/media/601/clip.mp4")},
                                                     {602, QStringLiteral("/media/602/deck.zip?v=3")}};
        for (const auto& [assetID, url] : assets) {
            auto* resource = context.insert<Resource>();
            resource->setCmsID(assetID);
            resource->setUrl(url);
            file->addResourcesObject(resource);
        }
        if (FileState* state = file->addFileStateForUser()) {
            state->setPretendDeletion(true);
        }
        EXPECT_EQ(context.save(), std::nullopt);
        return file;
    }

    File* document(qint64 id = kDocumentID) {
        return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(id));
    }

    Resource* resource(qint64 id) {
        return store::records::findFirstByAttribute<Resource>(QStringLiteral("cmsID"), QVariant(id));
    }

    std::shared_ptr<FileDownloadOperation> makeOperation(const std::shared_ptr<DownloadOutcome>& outcome,
                                                         qint64 id = kDocumentID) {
        auto operation = std::make_shared<FileDownloadOperation>(
            id,
            [outcome] {
                outcome->note();
                ++outcome->completions;
            },
            [outcome](double progress) {
                outcome->note();
                outcome->progress.push_back(progress);
            },
            [outcome](const Error& error) {
                outcome->note();
                ++outcome->errors;
                outcome->error = error;
            },
            nullptr,
            [outcome] {
                outcome->note();
                ++outcome->cancellations;
            });
        FileDownloadOperation::addObserverForProgressChangeForFileWithID(
            id, &m_observer, [outcome](const core::Notification& notification) {
                outcome->note();
                outcome->notifiedProgress.push_back(notification.userInfo.value(QStringLiteral("progress")).toDouble());
            });
        FileDownloadOperation::addObserverForErrorsForFileWithID(
            id, &m_observer, [outcome](const core::Notification& notification) {
                outcome->note();
                ++outcome->errorNotifications;
                outcome->notifiedErrorText =
                    notification.userInfo.value(QStringLiteral("error")).value<Error>().description;
            });
        return operation;
    }

    // Runs one operation on a download queue and waits until it reported its end.
    std::shared_ptr<DownloadOutcome> download(qint64 id = kDocumentID) {
        auto outcome = std::make_shared<DownloadOutcome>();
        m_queue.addOperation(makeOperation(outcome, id));
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->ended(); }));
        testsupport::drainMainQueue();
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(id, &m_observer);
        FileDownloadOperation::removeObserverForErrorsForFileWithID(id, &m_observer);
        return outcome;
    }

    static QString stored(const QString& relativePath) {
        return testsupport::readTextFile(Path::getAbsolutePath(relativePath));
    }

    static QStringList folderEntries(qint64 id = kDocumentID) {
        return QDir(core::Container::documentsPath() + QStringLiteral("/") + QString::number(id))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A document the file list declares at the size of the server's file, downloaded once when `stored` (and then
    // marked as having an update, as a sync that found it changed leaves it); the stored path, or empty.
    QString declaredDocument(qint64 id, bool stored) {
        QDir(core::Container::documentsPath() + QStringLiteral("/") + QString::number(id)).removeRecursively();
        makeDocument(id);
        document(id)->setSize(qint64(kFileBytes.size()));
        EXPECT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
        if (!stored) {
            return {};
        }
        EXPECT_EQ(download(id)->completions, 1);
        document(id)->setUpdateAvailable(true);
        EXPECT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
        return document(id)->filePath();
    }

    // After a download that failed: the good copy the document had (or none) is what the record names, nothing
    // half-written is left beside the parts, and a document without a copy is not marked downloaded.
    void expectGoodCopyKept(qint64 id, const QString& previous) {
        File* file = document(id);
        EXPECT_EQ(file->filePath(), previous);
        if (previous.isEmpty()) {
            EXPECT_FALSE(file->downloaded());
        } else {
            EXPECT_EQ(stored(previous).toStdString(), kFileBytes);
            // Still to be fetched by the next sync.
            EXPECT_TRUE(file->updateAvailable());
        }
        // The cover and the two assets, and the good copy when there was one.
        EXPECT_EQ(folderEntries(id).size(), previous.isEmpty() ? 3 : 4)
            << folderEntries(id).join(QStringLiteral(", ")).toStdString();
    }

    // Downloads of this document's file, in the order they arrived.
    std::vector<json> requestsFor(const std::string& path) {
        std::vector<json> found;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == path) {
                found.push_back(entry);
            }
        }
        return found;
    }

    std::vector<std::string> logins() {
        std::vector<std::string> found;
        for (const std::string& request : loggedRequests()) {
            if (request.find("/auth/") != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    static QString downloadErrorText(const QString& inner) {
        return LanguageSwitcher::get(QStringLiteral("FILE_DOWN_ERROR"),
                                     QStringLiteral("It was not possible to download the file. <%@>"))
            .replace(QStringLiteral("%@"), inner);
    }

    // The message of a download the limits stopped, in the interface language.
    static QString limitErrorText(const char* key, const char* english) {
        return downloadErrorText(LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(english)));
    }

    dispatch::OperationQueue m_queue{4};
    QObject m_observer;
    std::unique_ptr<emulator::EmulatorServer> m_foreign;
};

TEST_F(FileDownloadOperationTest, StoresEveryPartInTheDocumentFolderAndMarksTheDocumentDownloaded) {
    makeDocument();
    const auto outcome = download();

    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(outcome->errors, 0);
    EXPECT_EQ(outcome->errorNotifications, 0);
    EXPECT_FALSE(outcome->offMainThread);
    File* file = document();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->downloaded());
    EXPECT_FALSE(file->updateAvailable());
    ASSERT_NE(file->fileStateForCurrentUser(), nullptr);
    EXPECT_FALSE(file->fileStateForCurrentUser()->pretendDeletion());
    // Relative paths inside the document's own folder, with the address's extension.
    EXPECT_TRUE(file->filePath().startsWith(QStringLiteral("/Documents/101/"))) << file->filePath().toStdString();
    EXPECT_TRUE(file->filePath().endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(stored(file->filePath()).toStdString(), kFileBytes);
    ASSERT_NE(file->thumbnail(), nullptr);
    EXPECT_TRUE(file->thumbnail()->downloaded());
    EXPECT_FALSE(QImage(Path::getAbsolutePath(file->thumbnail()->filePath())).isNull());
    EXPECT_TRUE(resource(602)->path().endsWith(QStringLiteral(".zip"))) << resource(602)->path().toStdString();
    EXPECT_EQ(stored(resource(601)->path()).toStdString(), kClipBytes);
    EXPECT_EQ(stored(resource(602)->path()).toStdString(), kDeckBytes);
    EXPECT_TRUE(resource(601)->downloaded() && resource(602)->downloaded());
    // Four files, no temporary leftovers; only the owner may read them.
    EXPECT_EQ(folderEntries().size(), 4) << folderEntries().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QFileInfo(Path::getAbsolutePath(file->filePath())).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
    // Progress ends with one 1.0, and only there.
    for (const auto* values : {&outcome->progress, &outcome->notifiedProgress}) {
        ASSERT_FALSE(values->empty());
        EXPECT_EQ(values->back(), 1.0);
        EXPECT_EQ(std::count(values->begin(), values->end(), 1.0), 1);
    }
    // The token went with every download: they all are on the content server.
    for (const char* path :
         {"/files/101/pricelist.pdf", "/uploads/thumbs/300/501.png", "/media/601/clip.mp4", "/media/602/deck.zip"}) {
        const auto requests = requestsFor(path);
        ASSERT_EQ(requests.size(), 1u) << path;
        EXPECT_TRUE(requests[0]["query"].contains("token")) << path;
    }
    EXPECT_EQ(requestsFor("/media/602/deck.zip")[0]["query"].value("v", std::string()), "3");
}

// Each case breaks one part; the others still arrive and are recorded, but the document is not downloaded and
// the operation reports one error.
struct FailureCase {
    const char* name;
    json fault;                       // for the emulator, or null
    std::function<void(File*)> edit;  // of the records, or empty
    std::optional<QString> inner;     // the text inside the error message, when it is known
    bool fileStored;                  // the document file itself arrived
    int resourcesStored;
};

class FileDownloadFailureTest : public FileDownloadOperationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileDownloadFailureTest, ReportsOneErrorAndLeavesTheDocumentNotDownloaded) {
    File* file = makeDocument();
    if (!GetParam().fault.is_null()) {
        addFault(GetParam().fault);
    }
    if (GetParam().edit) {
        GetParam().edit(file);
        ASSERT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
    }
    const auto outcome = download();

    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_EQ(outcome->errorNotifications, 1);
    EXPECT_EQ(outcome->error.domain, QStringLiteral("QVFileDownload"));
    EXPECT_EQ(outcome->error.code, -100);
    if (GetParam().inner) {
        EXPECT_EQ(outcome->error.description, downloadErrorText(*GetParam().inner));
    } else {
        EXPECT_NE(outcome->error.description, downloadErrorText(QStringLiteral("No description")));
    }
    EXPECT_EQ(outcome->notifiedErrorText, outcome->error.description);
    EXPECT_FALSE(outcome->offMainThread);
    EXPECT_EQ(std::count(outcome->progress.begin(), outcome->progress.end(), 1.0), 1);
    EXPECT_EQ(outcome->progress.back(), 1.0);
    file = document();
    EXPECT_FALSE(file->downloaded());
    EXPECT_TRUE(file->fileStateForCurrentUser()->pretendDeletion());
    EXPECT_EQ(!file->filePath().isEmpty(), GetParam().fileStored);
    if (GetParam().fileStored) {
        EXPECT_EQ(stored(file->filePath()).toStdString(), kFileBytes);
    }
    int resourcesStored = 0;
    for (const qint64 id : {601, 602}) {
        resourcesStored += resource(id)->downloaded() ? 1 : 0;
    }
    EXPECT_EQ(resourcesStored, GetParam().resourcesStored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDownloadFailureTest,
    ::testing::Values(FailureCase{"ResourceWithoutAddress", nullptr,
                                  [](File*) {
                                      store::records::findFirstByAttribute<Resource>(QStringLiteral("cmsID"),
                                                                                     QVariant(601))
                                          ->setUrl(QString());
                                  },
                                  QStringLiteral("No description"), true, 1},
                      // The transfer's own error is kept in the message.
                      FailureCase{"FileAnswersWithAnErrorStatus",
                                  {{"path", "/files/101/.*"}, {"kind", "status"}, {"status", 500}},
                                  nullptr,
                                  std::nullopt,
                                  false,
                                  2},
                      FailureCase{"DocumentFolderCannotBeMade", nullptr,
                                  [](File*) {
                                      ASSERT_TRUE(testsupport::writeFile(
                                          core::Container::documentsPath() + QStringLiteral("/101"), "not a folder"));
                                  },
                                  QStringLiteral("No description"), false, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The cover is optional: a document without one, or whose cover cannot be had, is downloaded all the same (and so
// kept on the offline shelves and left alone by the next sync); its cover stays not downloaded, to be fetched again.
TEST_F(FileDownloadOperationTest, ADocumentWithoutItsCoverIsDownloadedAndTheCoverLeftForLater) {
    struct Case {
        const char* name;
        bool coverRecord;
        json fault;  // for the cover, or null
        std::size_t coverRequests;
    };
    const std::vector<Case> cases = {
        {"no cover", false, nullptr, 0},
        {"cover missing on the server",
         true,
         {{"path", "/uploads/thumbs/300/501.png"}, {"kind", "status"}, {"status", 404}},
         1},
        {"cover answers empty", true, {{"path", "/uploads/thumbs/300/501.png"}, {"kind", "empty"}}, 3},
        {"cover without end", true, {{"path", "/uploads/thumbs/300/501.png"}, {"kind", "huge"}, {"bytes", 0}}, 1},
    };
    qint64 id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("DELETE", "/_control/faults");
        if (!c.fault.is_null()) {
            addFault(c.fault);
        }
        clearRequestLog();
        makeDocument(++id, QStringLiteral("/files/101/pricelist.pdf"),
                     c.coverRecord ? QStringLiteral("/uploads/thumbs/200/501.png") : QString());
        const auto outcome = download(id);

        EXPECT_EQ(outcome->completions, 1);
        EXPECT_EQ(outcome->errors, 0);
        EXPECT_EQ(outcome->errorNotifications, 0);
        File* file = document(id);
        EXPECT_TRUE(file->downloaded());
        EXPECT_FALSE(file->fileStateForCurrentUser()->pretendDeletion());
        EXPECT_EQ(stored(file->filePath()).toStdString(), kFileBytes);
        EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
        EXPECT_EQ(requestsFor("/uploads/thumbs/300/501.png").size(), c.coverRequests);
        if (c.coverRecord) {
            ASSERT_NE(file->thumbnail(), nullptr);
            EXPECT_FALSE(file->thumbnail()->downloaded());
            EXPECT_TRUE(file->thumbnail()->filePath().isEmpty());
        }
        // Nothing half-written beside the parts that arrived: the document and its two assets.
        EXPECT_EQ(folderEntries(id).size(), 3) << folderEntries(id).join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(FileDownloadOperationTest, EmptyAnswersRenewTheTokenThreeTimesThenFail) {
    makeDocument();
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "empty"}});
    const auto outcome = download();

    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->errorNotifications, 1);
    EXPECT_EQ(outcome->error.description.toStdString(),
              downloadErrorText(QStringLiteral("No description")).toStdString());
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 3u);
    EXPECT_EQ(requestsFor("/api2/auth/loginv2").size(), 6u);  // three renewals: probe and login each
    EXPECT_FALSE(document()->downloaded());
    EXPECT_TRUE(document()->filePath().isEmpty());
    EXPECT_EQ(folderEntries().size(), 3) << folderEntries().join(QStringLiteral(", ")).toStdString();
}

TEST_F(FileDownloadOperationTest, AnExpiredTokenIsRenewedAndNeitherTokenReachesTheLog) {
    QTemporaryDir logs;
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    logging::setLineFormatter(*sink, QVLogFormatter());
    logging::setSinks({sink});
    makeDocument();
    control("POST", "/_control/tokens/expire");
    const QString before = KeychainBridge::token();
    const auto outcome = download();
    logging::flush();
    const QString text = testsupport::readTextFile(sink->currentLogFile());
    logging::setSinks({});

    EXPECT_EQ(outcome->completions, 1);
    EXPECT_TRUE(document()->downloaded());
    EXPECT_NE(KeychainBridge::token(), before);
    EXPECT_FALSE(KeychainBridge::token().isEmpty());
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 2u);
    EXPECT_TRUE(text.contains(QStringLiteral("Downloading file at: ") + m_baseUrl +
                              QStringLiteral("/files/101/pricelist.pdf?token=<redacted>")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(before));
    EXPECT_FALSE(text.contains(KeychainBridge::token()));
}

TEST_F(FileDownloadOperationTest, AServerPathIsFetchedFromTheServerRootWhateverPathTheServerAddressHas) {
    const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
    ASSERT_TRUE(
        propertylist::writeFile(path, QVariantMap{{QStringLiteral("CMSURL"), m_baseUrl + QStringLiteral("/portal/app")},
                                                  {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                                                  {QStringLiteral("LoginMode"), QStringLiteral("personal")}}));
    AppSettings::setDeploymentPath(path);
    makeDocument(kDocumentID, QStringLiteral("files/101/pricelist.pdf"));
    const auto outcome = download();

    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
    EXPECT_EQ(stored(document()->filePath()).toStdString(), kFileBytes);
}

TEST_F(FileDownloadOperationTest, ABrokenTransferKeepsThePreviousStoredCopy) {
    makeDocument();
    // The file list declares more than the server's file holds (the list may lag behind a changed file): an answer
    // that announced its length and brought all of it is still taken.
    document()->setSize(qint64(kFileBytes.size()) + 1000);
    ASSERT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
    ASSERT_EQ(download()->completions, 1);
    const QString previous = document()->filePath();
    const QString previousCover = document()->thumbnail()->filePath();

    // The cut without a length ends the answer by closing the connection, which looks like a whole answer: only the
    // size the file list declared shows that bytes are missing.
    const json faults[] = {{{"path", "/files/101/pricelist.pdf"}, {"kind", "cut"}, {"bytes", 10}},
                           {{"path", "/files/101/pricelist.pdf"}, {"kind", "cut"}, {"bytes", 10}, {"length", false}},
                           {{"path", "/files/101/pricelist.pdf"}, {"kind", "empty"}},
                           {{"path", "/files/101/pricelist.pdf"}, {"kind", "status"}, {"status", 503}}};
    for (const json& fault : faults) {
        SCOPED_TRACE(fault.dump());
        control("DELETE", "/_control/faults");
        addFault(fault);
        const auto outcome = download();
        EXPECT_EQ(outcome->errors, 1);
        EXPECT_EQ(document()->filePath(), previous);
        EXPECT_EQ(stored(previous).toStdString(), kFileBytes);
        // The same place is used again, and nothing half-written stays beside it.
        EXPECT_EQ(document()->thumbnail()->filePath(), previousCover);
        EXPECT_EQ(folderEntries().size(), 4) << folderEntries().join(QStringLiteral(", ")).toStdString();
    }
}

// An answer past the size the file list declares (with its small margin) is stopped while it arrives: announced,
// without a length, or compressed so that only decoding shows its size (a few kilobytes on the wire). The document is
// not marked downloaded, a good copy it had stays in use, and the user is told why, in English and in German.
TEST_F(FileDownloadOperationTest, AnAnswerPastTheDeclaredSizeFailsAndKeepsTheGoodCopy) {
    const auto english = qScopeGuard([] { LanguageSwitcher::setLanguage(QStringLiteral("en")); });
    constexpr std::size_t kMiB = 1024 * 1024;
    const json faults[] = {
        {{"kind", "huge"}, {"bytes", 4 * kMiB}},
        {{"kind", "huge"}, {"bytes", 4 * kMiB}, {"length", false}},
        {{"kind", "huge"}, {"bytes", 8 * kMiB}, {"coding", "gzip"}},
        {{"kind", "huge"}, {"bytes", 8 * kMiB}, {"coding", "deflate"}},
    };
    qint64 id = 800;
    for (const bool stored : {false, true}) {
        // The good copies' round in German.
        LanguageSwitcher::setLanguage(stored ? QStringLiteral("de") : QStringLiteral("en"));
        for (json fault : faults) {
            SCOPED_TRACE((stored ? "with a good copy, in German: " : "without a copy: ") + fault.dump());
            control("DELETE", "/_control/faults");
            const QString previous = declaredDocument(++id, stored);
            clearRequestLog();
            fault["path"] = "/files/101/pricelist.pdf";
            fault["times"] = 1;
            addFault(fault);
            const auto outcome = download(id);

            EXPECT_EQ(outcome->errors, 1);
            EXPECT_EQ(outcome->completions, 0);
            EXPECT_EQ(outcome->errorNotifications, 1);
            EXPECT_EQ(outcome->error.description,
                      limitErrorText("DOWNLOAD_TOO_LARGE", "The server sent more than the size of the file."));
            if (stored) {
                EXPECT_EQ(outcome->error.description,
                          german("FILE_DOWN_ERROR").replace(QStringLiteral("%@"), german("DOWNLOAD_TOO_LARGE")));
            }
            expectGoodCopyKept(id, previous);
            EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
        }
    }
}

// A download never takes the disk's last bytes. A document that would not fit beside the reserve is not fetched at
// all; one whose disk runs short while it arrives (the answer has no length, the list no size, and something else
// takes the disk's space once the document was asked for) is stopped there. Either way the document is not marked
// downloaded, the good copy stays and nothing half-written is left.
TEST_F(FileDownloadOperationTest, ADocumentThatDoesNotFitOnTheDiskFailsAndKeepsTheGoodCopy) {
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 declaredSize;
        json fault;  // for the document, or null
        bool requested;
    };
    const Case cases[] = {
        {"declared larger than the room", 3 * kMiB, nullptr, false},
        {"runs short while arriving",
         0,
         {{"path", "/files/101/pricelist.pdf"}, {"kind", "huge"}, {"bytes", 6 * kMiB}, {"length", false}},
         true},
    };
    qint64 id = 900;
    for (const bool stored : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stored ? "with a good copy: " : "without a copy: ") + c.name);
            control("DELETE", "/_control/faults");
            QVProtectedFileManager::sharedInstance().setFreeSpaceProbe({});
            const QString previous = declaredDocument(++id, stored);
            clearRequestLog();
            document(id)->setSize(c.declaredSize);
            ASSERT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
            if (!c.fault.is_null()) {
                addFault(c.fault);
            }
            // Two mebibytes beside the reserve, and a tenth of one once the server was asked for the document.
            QVProtectedFileManager::sharedInstance().setFreeSpaceProbe([this](const QString&) {
                bool asked = false;
                for (const json& entry : m_server->context().log.entries()) {
                    asked = asked || entry.value("path", std::string()) == "/files/101/pricelist.pdf";
                }
                return std::optional<quint64>(quint64(DownloadLimits::kKeepFreeBytes) + (asked ? kMiB / 10 : 2 * kMiB));
            });
            const auto outcome = download(id);

            EXPECT_EQ(outcome->errors, 1);
            EXPECT_EQ(outcome->errorNotifications, 1);
            EXPECT_EQ(outcome->error.description,
                      limitErrorText("DOWNLOAD_NO_SPACE", "There is not enough free space on the device."));
            expectGoodCopyKept(id, previous);
            EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), c.requested ? 1u : 0u);
        }
    }
}

// A disk that fills up under the write although its free space looked ample (something else took the room between two
// looks): the write's own failure is reported as a disk without room, as the look before a download reports one, not
// as a server that could not answer. The document's folder is a disk of two mebibytes of its own; the answer has six.
TEST_F(FileDownloadOperationTest, ADiskThatFillsUpUnderTheWriteIsReportedAsOneWithoutRoom) {
    constexpr qint64 kMiB = 1024 * 1024;
    makeDocument();
    const QString folder = core::Container::documentsPath() + QStringLiteral("/") + QString::number(kDocumentID);
    ASSERT_TRUE(QDir().mkpath(folder));
    const testsupport::SmallDisk disk(folder, 2 * kMiB);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.failure().toStdString();
    }
    QVProtectedFileManager::sharedInstance().setFreeSpaceProbe(
        [](const QString&) { return std::optional<quint64>(quint64(DownloadLimits::kKeepFreeBytes) + 1024 * kMiB); });
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "huge"}, {"bytes", 6 * kMiB}, {"times", 1}});
    const auto outcome = download();

    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_EQ(outcome->errorNotifications, 1);
    EXPECT_EQ(outcome->error.description,
              limitErrorText("DOWNLOAD_NO_SPACE", "There is not enough free space on the device."));
    expectGoodCopyKept(kDocumentID, QString());
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
}

// A transfer stops only when nothing arrives for the idle limit, measured on the app's clock: a held answer fails once
// the limit has passed, while one that trickles in over a throttled line arrives although it takes several idle limits
// on the clock (which moves nine tenths of one with each piece).
TEST_F(FileDownloadOperationTest, OnlyATransferThatStallsForTheIdleLimitFails) {
    dispatch::ManualClock clock;
    HTTPSessionFactory::setClock(&clock);
    const auto limit = DownloadLimits::idleLimit();

    // Held: the cover and the assets arrive, the document never does.
    makeDocument(kDocumentID);
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "hold"}, {"times", 1}});
    auto stalled = std::make_shared<DownloadOutcome>();
    m_queue.addOperation(makeOperation(stalled, kDocumentID));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return document()->thumbnail()->downloaded() && resource(601)->downloaded() && resource(602)->downloaded() &&
               control("GET", "/_control/faults").empty();
    }));
    clock.advance(limit - std::chrono::milliseconds(1));
    testsupport::drainMainQueue();
    EXPECT_FALSE(stalled->ended());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testsupport::spinUntil([&] { return stalled->ended(); }));
    control("DELETE", "/_control/faults");
    testsupport::drainMainQueue();
    EXPECT_EQ(stalled->errors, 1);
    EXPECT_EQ(stalled->error.description,
              limitErrorText("DOWNLOAD_STALLED", "The connection stalled: nothing more arrived."));
    expectGoodCopyKept(kDocumentID, QString());
    FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kDocumentID, &m_observer);
    FileDownloadOperation::removeObserverForErrorsForFileWithID(kDocumentID, &m_observer);

    // Throttled: a piece a tenth of a second, for about two seconds. The document alone, so that every progress report
    // is one of its pieces.
    store::Context& context = store::Store::defaultStore()->mainContext();
    File* alone = context.insert<File>();
    alone->setCmsID(kSecondDocumentID);
    alone->setTitle(QStringLiteral("Order form"));
    alone->setFileURL(QStringLiteral("/files/101/pricelist.pdf"));
    ASSERT_EQ(context.save(), std::nullopt);
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "throttle"}, {"bytesPerSecond", 20}, {"times", 1}});
    const auto start = clock.now();
    QObject pacer;
    FileDownloadOperation::addObserverForProgressChangeForFileWithID(
        kSecondDocumentID, &pacer, [&clock, limit](const core::Notification&) { clock.advance(limit * 9 / 10); });
    const auto slow = download(kSecondDocumentID);
    FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kSecondDocumentID, &pacer);
    EXPECT_EQ(slow->completions, 1);
    EXPECT_EQ(slow->errors, 0);
    EXPECT_TRUE(document(kSecondDocumentID)->downloaded());
    EXPECT_EQ(stored(document(kSecondDocumentID)->filePath()).toStdString(), kFileBytes);
    EXPECT_GT(clock.now() - start, limit);
}

TEST_F(FileDownloadOperationTest, CancelledBeforeStartEndsAsCancelledWithoutAnyRequest) {
    makeDocument();
    auto outcome = std::make_shared<DownloadOutcome>();
    auto operation = makeOperation(outcome);
    operation->cancel();
    m_queue.addOperation(operation);
    ASSERT_TRUE(testsupport::spinUntil([&] { return operation->isFinished() && outcome->ended(); }));
    testsupport::drainMainQueue();

    EXPECT_EQ(outcome->cancellations, 1);
    EXPECT_FALSE(outcome->offMainThread);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_EQ(outcome->errors, 0);
    EXPECT_TRUE(outcome->progress.empty());
    EXPECT_TRUE(outcome->notifiedProgress.empty());
    EXPECT_EQ(outcome->errorNotifications, 0);
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_FALSE(document()->downloaded());
    EXPECT_EQ(m_queue.operationCount(), 0);
    FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kDocumentID, &m_observer);
    FileDownloadOperation::removeObserverForErrorsForFileWithID(kDocumentID, &m_observer);
}

TEST_F(FileDownloadOperationTest, CancelledDuringATransferEndsAsCancelledAndLeavesNothingHalfWritten) {
    makeDocument();
    // The document's answer is held back on the server until the cancel; the other parts arrive meanwhile.
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "hold"}});
    auto outcome = std::make_shared<DownloadOutcome>();
    auto operation = makeOperation(outcome);
    m_queue.addOperation(operation);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return document()->thumbnail()->downloaded() && resource(601)->downloaded() && resource(602)->downloaded();
    }));
    ASSERT_FALSE(outcome->ended());
    operation->cancel();
    // The held answer goes out now, after the cancel.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return operation->isFinished() && outcome->ended(); }));
    testsupport::drainMainQueue();

    EXPECT_EQ(outcome->cancellations, 1);
    EXPECT_FALSE(outcome->offMainThread);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_EQ(outcome->errors, 0);
    EXPECT_EQ(outcome->errorNotifications, 0);
    EXPECT_EQ(std::count(outcome->progress.begin(), outcome->progress.end(), 1.0), 0);
    EXPECT_FALSE(document()->downloaded());
    EXPECT_TRUE(document()->filePath().isEmpty());
    // The parts that arrived stay recorded; the cut one left no file behind.
    EXPECT_EQ(folderEntries().size(), 3) << folderEntries().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(m_queue.operationCount(), 0);
    FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kDocumentID, &m_observer);
    FileDownloadOperation::removeObserverForErrorsForFileWithID(kDocumentID, &m_observer);
}

TEST_F(FileDownloadOperationTest, TwoOperationsMeetingAnExpiredTokenRenewOneAfterTheOther) {
    makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"), QString());
    makeDocument(kSecondDocumentID, QStringLiteral("/files/102/orderform.pdf"), QString());
    control("POST", "/_control/tokens/expire");
    auto first = std::make_shared<DownloadOutcome>();
    auto second = std::make_shared<DownloadOutcome>();
    m_queue.addOperation(makeOperation(first, kDocumentID));
    m_queue.addOperation(makeOperation(second, kSecondDocumentID));
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->ended() && second->ended(); }));

    // Each renewal is a probe followed by the login; a second probe never comes before the first login.
    const std::vector<std::string> renewals = logins();
    ASSERT_GE(renewals.size(), 4u);
    ASSERT_EQ(renewals.size() % 2, 0u);
    for (std::size_t index = 0; index < renewals.size(); ++index) {
        EXPECT_EQ(renewals[index].rfind(index % 2 == 0 ? "HEAD " : "GET ", 0), 0u) << renewals[index];
    }
    // Both documents arrived (without covers, which they do not need to count as downloaded).
    EXPECT_EQ(stored(document(kDocumentID)->filePath()).toStdString(), kFileBytes);
    EXPECT_FALSE(document(kSecondDocumentID)->filePath().isEmpty());
    EXPECT_TRUE(document(kDocumentID)->downloaded());
    EXPECT_TRUE(document(kSecondDocumentID)->downloaded());
}

// Operations queued together share one client: the second document comes over the connections the first one
// opened and left open, rather than each document paying for new connections (and a client's threads) of its own.
TEST_F(FileDownloadOperationTest, OperationsQueuedTogetherReuseTheirConnections) {
    makeDocument(kDocumentID);
    makeDocument(kSecondDocumentID, QStringLiteral("/files/102/orderform.pdf"));
    dispatch::OperationQueue oneAtATime(1);
    auto first = std::make_shared<DownloadOutcome>();
    auto second = std::make_shared<DownloadOutcome>();
    oneAtATime.addOperation(makeOperation(first, kDocumentID));
    oneAtATime.addOperation(makeOperation(second, kSecondDocumentID));
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->ended() && second->ended(); }));
    testsupport::drainMainQueue();
    for (const qint64 id : {kDocumentID, kSecondDocumentID}) {
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(id, &m_observer);
        FileDownloadOperation::removeObserverForErrorsForFileWithID(id, &m_observer);
    }

    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(second->completions, 1);
    std::set<int> ports;
    int downloads = 0;
    for (const json& entry : requestLog()) {
        const std::string path = entry.value("path", std::string());
        if (path.rfind("/api2/", 0) != 0 && path.rfind("/_control/", 0) != 0) {
            ++downloads;
            ports.insert(entry.value("remotePort", 0));
        }
    }
    // Each document asks for four parts at once, so the first one opens up to four connections.
    EXPECT_EQ(downloads, 8);
    EXPECT_LE(ports.size(), 4u) << requestLog().dump();
}

TEST_F(FileDownloadOperationTest, ACoverOnAnotherHostIsFetchedWithoutTheToken) {
    m_foreign = std::make_unique<emulator::EmulatorServer>(m_dir.filePath(QStringLiteral("content")).toStdString());
    std::string error;
    ASSERT_TRUE(m_foreign->load(&error)) << error;
    const int port = m_foreign->start();
    ASSERT_GT(port, 0);
    httplib::Client foreign("127.0.0.1", port);
    // The other host serves its cover to anyone.
    ASSERT_TRUE(
        foreign.Post("/_control/faults",
                     json({{"path", "/covers/300/501.png"}, {"kind", "body"}, {"body", "a foreign cover"}}).dump(),
                     "application/json"));
    makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"),
                 QStringLiteral("http://127.0.0.1:%1/covers/200/501.png").arg(port));
    const auto outcome = download();

    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(stored(document()->thumbnail()->filePath()), QStringLiteral("a foreign cover"));
    const auto logged = foreign.Get("/_control/log");
    ASSERT_TRUE(logged);
    const json entries = json::parse(logged->body);
    int covers = 0;
    for (const json& entry : entries) {
        if (entry.value("path", std::string()) == "/covers/300/501.png") {
            ++covers;
            EXPECT_FALSE(entry["query"].contains("token")) << entry.dump();
        }
    }
    EXPECT_EQ(covers, 1);
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
    EXPECT_TRUE(logins().empty());

    // An empty answer from there is a failure of its own: the token never went there, so no renewal can help. The
    // cover is optional: the document still arrives and the earlier cover stays.
    ASSERT_TRUE(foreign.Delete("/_control/faults"));
    ASSERT_TRUE(foreign.Post("/_control/faults", json({{"path", "/covers/300/501.png"}, {"kind", "empty"}}).dump(),
                             "application/json"));
    ASSERT_TRUE(foreign.Delete("/_control/log"));
    const auto failed = download();
    EXPECT_EQ(failed->errors, 0);
    EXPECT_EQ(failed->completions, 1);
    EXPECT_TRUE(logins().empty());
    EXPECT_EQ(stored(document()->thumbnail()->filePath()), QStringLiteral("a foreign cover"));
    const auto second = foreign.Get("/_control/log");
    ASSERT_TRUE(second);
    int coverRequests = 0;
    for (const json& entry : json::parse(second->body)) {
        coverRequests += entry.value("path", std::string()) == "/covers/300/501.png" ? 1 : 0;
    }
    EXPECT_EQ(coverRequests, 1) << second->body;
}

// A copy a viewer holds is released by the last holder: it goes only when the record names another copy by then.
TEST(FileDownloadOperationOpenFilesTest, TheLastReleaseRemovesACopyTheRecordNoLongerNames) {
    struct Case {
        const char* name;
        int holds;
        bool recordMoved;
        bool kept;
    };
    const Case cases[] = {
        {"record still names it", 1, false, true},
        {"record moved on", 1, true, false},
        {"two holders, one released", 2, true, true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = folder.filePath(QStringLiteral("shown.pdf"));
        const QString fresh = folder.filePath(QStringLiteral("fresh.pdf"));
        for (const QString& path : {shown, fresh}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
        }
        for (int hold = 0; hold < c.holds; ++hold) {
            FileDownloadOperation::holdOpenFile(shown);
        }
        EXPECT_TRUE(FileDownloadOperation::isHeldOpen(shown));
        FileDownloadOperation::releaseOpenFile(shown, c.recordMoved ? fresh : shown);
        EXPECT_EQ(QFileInfo(shown).isFile(), c.kept);
        EXPECT_EQ(FileDownloadOperation::isHeldOpen(shown), c.holds > 1);
        EXPECT_TRUE(QFileInfo(fresh).isFile());
        // Whatever is left is let go.
        while (FileDownloadOperation::isHeldOpen(shown)) {
            FileDownloadOperation::releaseOpenFile(shown, shown);
        }
        QFile::remove(shown);
        QFile::remove(fresh);
    }
}

// A part that arrives after its record was deleted has no one to name it: its file goes instead of staying on the disk
// for good. The other parts are recorded as usual.
TEST_F(FileDownloadOperationTest, APartArrivingAfterItsRecordWasDeletedLeavesNoFile) {
    struct Case {
        const char* name;
        const char* heldPath;
        const char* extension;
        std::function<void()> deleteRecord;
    };
    const Case cases[] = {
        {"the document", "/files/101/pricelist.pdf", ".pdf",
         [this] { store::Store::defaultStore()->mainContext().deleteObject(document()); }},
        {"an asset", "/media/601/clip.mp4", ".mp4",
         [this] { store::Store::defaultStore()->mainContext().deleteObject(resource(601)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(core::Container::documentsPath() + QStringLiteral("/") + QString::number(kDocumentID)).removeRecursively();
        makeDocument();
        addFault({{"path", c.heldPath}, {"kind", "hold"}});
        auto outcome = std::make_shared<DownloadOutcome>();
        auto operation = makeOperation(outcome);
        m_queue.addOperation(operation);
        // Every other part arrived: only the held one is still on its way.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            int arrived = document()->thumbnail()->downloaded() ? 1 : 0;
            arrived += document()->filePath().isEmpty() ? 0 : 1;
            arrived += resource(601)->downloaded() ? 1 : 0;
            arrived += resource(602)->downloaded() ? 1 : 0;
            return arrived == 3;
        }));
        c.deleteRecord();
        ASSERT_EQ(store::Store::defaultStore()->mainContext().save(), std::nullopt);
        control("DELETE", "/_control/faults");
        ASSERT_TRUE(testsupport::spinUntil([&] { return operation->isFinished() && outcome->ended(); }));
        testsupport::drainMainQueue();

        for (const QString& entry : folderEntries()) {
            EXPECT_FALSE(entry.endsWith(QString::fromLatin1(c.extension))) << entry.toStdString();
        }
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kDocumentID, &m_observer);
        FileDownloadOperation::removeObserverForErrorsForFileWithID(kDocumentID, &m_observer);
        // The next case starts from a fresh document.
        store::Context& context = store::Store::defaultStore()->mainContext();
        if (File* left = document()) {
            context.deleteObject(left);
        }
        for (Resource* left : store::records::findAll<Resource>()) {
            context.deleteObject(left);
        }
        for (Thumbnail* left : store::records::findAll<Thumbnail>()) {
            context.deleteObject(left);
        }
        ASSERT_EQ(context.save(), std::nullopt);
    }
}

}  // namespace
}  // namespace backendtest

// A progress report posted on another thread reaches a screen through the main queue; the main thread may have shown
// a newer report by then, which the older one must not replace on the screen.
TEST(FileDownloadProgressObserver, AnOlderReportFromAnotherThreadDoesNotReplaceANewerOne) {
    constexpr qint64 kFileID = 4711;
    QObject screen;  // lives on the main thread, as the cells that show the progress do
    std::vector<double> shown;
    FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(kFileID, &screen,
                                                                        [&shown](double p) { shown.push_back(p); });
    const QString name = FileDownloadOperation::notificationNameForProgressChangeForFileWithID(kFileID);
    const auto report = [&name](double progress) {
        core::NotificationCenter::defaultCenter().post(
            name, QVariant(), {{QString::fromLatin1(FileDownloadOperation::kProgressKey), progress}});
    };
    std::thread([&report] { report(0.25); }).join();
    report(0.5);  // on the main thread, before the other thread's report has arrived
    testsupport::drainMainQueue();
    EXPECT_EQ(shown, (std::vector<double>{0.5}));

    std::thread([&report] { report(0.75); }).join();
    testsupport::drainMainQueue();
    EXPECT_EQ(shown, (std::vector<double>{0.5, 0.75}));
    FileDownloadOperation::removeObserverForProgressChangeForFileWithID(kFileID, &screen);
}
