// Opening a document against the emulator over loopback HTTP: the stored copy used as it is, the fetch with the
// token into the temporary folder, the renewal of an expired token on an empty answer with its bound of three
// fetches, the broken stored copies of a downloaded document, offline mode, the fetch's limits (declared size, free
// space, idle limit), a second open cancelling the first, and a stored PDF read on a worker while the main thread
// turns.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "app/backend/DownloadLimits.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/viewer/FileOpener.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/PropertyList.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ProgressView.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

namespace backendtest {
namespace {

using nlohmann::json;

constexpr qint64 kDocumentID = 101;
constexpr qint64 kSecondDocumentID = 102;
const std::string kFileBytes = "%PDF-1.4\n% the price list\n%%EOF\n";
const std::string kSecondBytes = "%PDF-1.4\n% the order form\n%%EOF\n";

// A PDF of `pages` pages without a cross-reference table: both engines find its objects by scanning the whole file,
// which takes a while for a long one.
QByteArray pdfWithoutTable(int pages) {
    QByteArray bytes =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Count " +
        QByteArray::number(pages) + " /Kids [";
    for (int page = 0; page < pages; ++page) {
        bytes += ' ' + QByteArray::number(3 + 2 * page) + " 0 R";
    }
    bytes += " ] >>\nendobj\n";
    for (int page = 0; page < pages; ++page) {
        const QByteArray content = "0 g 72 72 " + QByteArray::number(100 + page % 400) + " 100 re f";
        bytes += QByteArray::number(3 + 2 * page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
                 "/Contents " + QByteArray::number(4 + 2 * page) + " 0 R >>\nendobj\n" +
                 QByteArray::number(4 + 2 * page) + " 0 obj\n<< /Length " + QByteArray::number(content.size()) +
                 " >>\nstream\n" + content + "\nendstream\nendobj\n";
    }
    bytes += "trailer\n<< /Root 1 0 R /Size " + QByteArray::number(3 + 2 * pages) + " >>\n%%EOF\n";
    return bytes;
}

// What one open reported.
struct Outcome {
    int completions = 0;
    int failures = 0;
    std::optional<Error> error;
    bool ended() const { return completions + failures > 0; }
};

class FileOpenerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const QString folder = m_dir.filePath(QStringLiteral("content"));
        json state = content();
        json second = state["documents"][0];
        second["id"] = "102";
        second["title"] = "Order form";
        second["file_location"] = "/files/102/orderform.pdf";
        second["_file"] = "files/orderform.pdf";
        state["documents"].push_back(second);
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/content.json"), state.dump(2)));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/files/pricelist.pdf"), kFileBytes));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/files/orderform.pdf"), kSecondBytes));
        control("POST", "/_control/reset");
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        clearRequestLog();
    }

    void TearDown() override {
        FileOpener::sharedInstance().cancel();
        QVProtectedFileManager::sharedInstance().setFreeSpaceProbe({});
        HTTPSessionFactory::setClock(nullptr);
        BackendTestWorld::TearDown();
    }

    File* makeDocument(qint64 id, const QString& fileURL) {
        store::Context& context = store::Store::defaultStore()->mainContext();
        File* file = context.insert<File>();
        file->setCmsID(id);
        file->setTitle(QStringLiteral("Price list"));
        file->setFileURL(fileURL);
        EXPECT_EQ(context.save(), std::nullopt);
        return file;
    }
    File* document(qint64 id = kDocumentID) {
        return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(id));
    }

    std::shared_ptr<Outcome> open(File* file, ui::ProgressView* progress = nullptr, bool wait = true) {
        auto outcome = std::make_shared<Outcome>();
        FileOpener::sharedInstance().openFile(
            file, progress, [outcome] { ++outcome->completions; },
            [outcome](const std::optional<Error>& error) {
                ++outcome->failures;
                outcome->error = error;
            });
        if (wait) {
            EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->ended(); }));
            testsupport::drainMainQueue();
        }
        return outcome;
    }

    std::vector<json> requestsFor(const std::string& path) {
        std::vector<json> found;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == path) {
                found.push_back(entry);
            }
        }
        return found;
    }

    static QString storedText(File* file) { return testsupport::readTextFile(Path::getAbsolutePath(file->filePath())); }
    // Writes a stored copy and records it, as an earlier download would have.
    static void storeCopy(File* file, const QByteArray& bytes, bool downloaded) {
        const QString path = core::Container::documentsPath() + QStringLiteral("/%1/copy.pdf").arg(*file->cmsID());
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(testsupport::writeFile(path, bytes.toStdString()));
        file->setFilePath(Path::getRelativePath(path));
        file->setDownloaded(downloaded);
        ASSERT_EQ(file->managedObjectContext()->save(), std::nullopt);
    }
};

TEST_F(FileOpenerTest, ADocumentNeverStoredIsFetchedWithTheTokenIntoTheTemporaryFolder) {
    File* file = makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"));
    ui::ProgressView progress;
    const auto outcome = open(file, &progress);

    EXPECT_EQ(outcome->completions, 1);
    const auto requests = requestsFor("/files/101/pricelist.pdf");
    ASSERT_EQ(requests.size(), 1u);
    // The emulator's log masks the token's value; that the parameter is there is what counts.
    EXPECT_TRUE(requests[0].contains("query") && requests[0]["query"].contains("token"));
    EXPECT_EQ(storedText(document()).toStdString(), kFileBytes);
    EXPECT_TRUE(Path::getAbsolutePath(document()->filePath()).startsWith(core::Container::tmpPath()));
    EXPECT_TRUE(document()->filePath().endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(QFileInfo(Path::getAbsolutePath(document()->filePath())).permissions() & 0x0077, 0);
    // The opener never marks a document downloaded: the sync does.
    EXPECT_FALSE(document()->downloaded());
    ui::Animator::settle();
    EXPECT_EQ(ui::Animator::opacityOf(&progress), 0.0);
    EXPECT_EQ(progress.progress(), 1.0);

    // A second open uses the stored copy without a request.
    clearRequestLog();
    const auto again = open(document());
    EXPECT_EQ(again->completions, 1);
    EXPECT_TRUE(requestsFor("/files/101/pricelist.pdf").empty());
}

// The decision rows, each with and without the record marked downloaded.
TEST_F(FileOpenerTest, BrokenStoredCopiesOfADownloadedDocumentResetItAndReportTheirError) {
    struct Case {
        const char* name;
        std::optional<QByteArray> copy;  // nullopt: the recorded file is missing
        bool downloaded;
        int expectedCode;  // 0: opened after a fetch
    };
    const Case cases[] = {
        {"missing copy, downloaded", std::nullopt, true, FileOpener::kErrorFileMissing},
        {"empty copy, downloaded", QByteArray(), true, FileOpener::kErrorFileEmpty},
        {"missing copy, not downloaded", std::nullopt, false, 0},
        {"empty copy, not downloaded", QByteArray(), false, 0},
    };
    qint64 id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRequestLog();
        File* file = makeDocument(++id, QStringLiteral("/files/101/pricelist.pdf"));
        storeCopy(file, c.copy.value_or(QByteArray("x")), c.downloaded);
        const QString copyPath = Path::getAbsolutePath(file->filePath());
        if (!c.copy) {
            QFile::remove(copyPath);
        }
        const auto outcome = open(file);
        File* after = document(id);
        if (c.expectedCode != 0) {
            ASSERT_EQ(outcome->failures, 1);
            ASSERT_TRUE(outcome->error.has_value());
            EXPECT_EQ(outcome->error->domain, QStringLiteral("QV"));
            EXPECT_EQ(outcome->error->code, c.expectedCode);
            EXPECT_FALSE(after->downloaded());
            EXPECT_TRUE(after->filePath().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(copyPath));
            EXPECT_TRUE(requestsFor("/files/101/pricelist.pdf").empty());
        } else {
            EXPECT_EQ(outcome->completions, 1);
            EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
            EXPECT_EQ(storedText(after).toStdString(), kFileBytes);
        }
    }
}

TEST_F(FileOpenerTest, AnEmptyAnswerRenewsTheTokenAndTheThirdEmptyAnswerFails) {
    File* file = makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"));
    // Empty once: renewed, fetched again, opened.
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "empty"}, {"times", 1}});
    const QString before = KeychainBridge::token();
    const auto once = open(file);
    EXPECT_EQ(once->completions, 1);
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 2u);
    EXPECT_NE(KeychainBridge::token(), before);
    EXPECT_EQ(storedText(document()).toStdString(), kFileBytes);

    // Empty every time: three fetches, two renewals, the error block, no empty file left.
    control("DELETE", "/_control/faults");
    clearRequestLog();
    File* second = makeDocument(kSecondDocumentID, QStringLiteral("/files/102/orderform.pdf"));
    addFault({{"path", "/files/102/orderform.pdf"}, {"kind", "empty"}});
    const QStringList tmpBefore = QDir(core::Container::tmpPath()).entryList(QDir::Files);
    const auto always = open(second);
    EXPECT_EQ(always->failures, 1);
    EXPECT_FALSE(always->error.has_value());
    EXPECT_EQ(requestsFor("/files/102/orderform.pdf").size(), 3u);
    EXPECT_EQ(QDir(core::Container::tmpPath()).entryList(QDir::Files), tmpBefore);
}

// A downloaded document with an update waiting: an empty answer is never recorded as the document's copy, so the
// record keeps its good copy until a whole update arrived, and an update that cannot be had opens that copy.
TEST_F(FileOpenerTest, AnUpdateThatDoesNotArriveKeepsTheGoodCopyInUse) {
    struct Case {
        const char* name;
        std::optional<json> fault;  // nullopt: the token expires once
        std::size_t fetches;
        bool updated;  // the fetched update is what opens
    };
    const std::vector<Case> cases = {
        {"token expired", std::nullopt, 2, true},
        {"empty every time", json{{"path", "/files/101/pricelist.pdf"}, {"kind", "empty"}}, 3, false},
        {"server error", json{{"path", "/files/101/pricelist.pdf"}, {"kind", "status"}, {"status", 503}}, 1, false},
    };
    qint64 id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("DELETE", "/_control/faults");
        if (c.fault) {
            addFault(*c.fault);
        } else {
            control("POST", "/_control/tokens/expire");
        }
        clearRequestLog();
        File* file = makeDocument(++id, QStringLiteral("/files/101/pricelist.pdf"));
        storeCopy(file, "%PDF-1.4 the good copy", true);
        file->setUpdateAvailable(true);
        ASSERT_EQ(file->managedObjectContext()->save(), std::nullopt);
        const QString goodPath = file->filePath();
        const QStringList tmpBefore = QDir(core::Container::tmpPath()).entryList(QDir::Files);

        const auto outcome = open(file);
        File* after = document(id);
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_EQ(outcome->failures, 0);
        EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), c.fetches);
        EXPECT_TRUE(after->downloaded());
        EXPECT_FALSE(after->filePath().isEmpty());
        EXPECT_EQ(storedText(after).toStdString(), c.updated ? kFileBytes : std::string("%PDF-1.4 the good copy"));
        if (!c.updated) {
            EXPECT_EQ(after->filePath(), goodPath);
            // Nothing empty was left behind in the temporary folder.
            EXPECT_EQ(QDir(core::Container::tmpPath()).entryList(QDir::Files), tmpBefore);
        }
        EXPECT_EQ(testsupport::readTextFile(Path::getAbsolutePath(goodPath)).toStdString(),
                  std::string("%PDF-1.4 the good copy"));
    }
}

// An open's fetch is held to the download limits: an answer past the size the server declared for the document
// (announced, without a length, or only once decoded), a disk without room for the document beside its reserve, and
// an answer that stalls for the idle limit (on the app's clock) each end it. A document never fetched then reports the
// error block, one with a good copy opens that copy; nothing is left in the temporary folder either way, and the
// record names no fetched copy.
TEST_F(FileOpenerTest, AFetchPastItsLimitsEndsTheOpenAndLeavesNothingBehind) {
    constexpr std::size_t kMiB = 1024 * 1024;
    dispatch::ManualClock clock;
    HTTPSessionFactory::setClock(&clock);
    struct Case {
        const char* name;
        json fault;           // for the document, or null
        qint64 declaredSize;  // 0: the server file's
        bool noRoom;          // the disk has two mebibytes beside the reserve
        bool stalls;          // the answer is held until the idle limit passed
    };
    const Case cases[] = {
        {"announced past the declared size", {{"kind", "huge"}, {"bytes", 4 * kMiB}}, 0, false, false},
        {"no length, past the declared size",
         {{"kind", "huge"}, {"bytes", 4 * kMiB}, {"length", false}},
         0,
         false,
         false},
        {"decodes past the declared size",
         {{"kind", "huge"}, {"bytes", 8 * kMiB}, {"coding", "gzip"}},
         0,
         false,
         false},
        {"no room on the disk", nullptr, qint64(3 * kMiB), true, false},
        {"stalls", {{"kind", "hold"}}, 0, false, true},
    };
    qint64 id = 400;
    for (const bool goodCopy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(goodCopy ? "with a good copy: " : "never fetched: ") + c.name);
            control("DELETE", "/_control/faults");
            QVProtectedFileManager::sharedInstance().setFreeSpaceProbe({});
            clearRequestLog();
            File* file = makeDocument(++id, QStringLiteral("/files/101/pricelist.pdf"));
            file->setSize(c.declaredSize > 0 ? c.declaredSize : qint64(kFileBytes.size()));
            if (goodCopy) {
                storeCopy(file, "%PDF-1.4 the good copy", true);
                file->setUpdateAvailable(true);
            }
            ASSERT_EQ(file->managedObjectContext()->save(), std::nullopt);
            const QString goodPath = file->filePath();
            if (!c.fault.is_null()) {
                json fault = c.fault;
                fault["path"] = "/files/101/pricelist.pdf";
                fault["times"] = 1;
                addFault(fault);
            }
            if (c.noRoom) {
                QVProtectedFileManager::sharedInstance().setFreeSpaceProbe([](const QString&) {
                    return std::optional<quint64>(quint64(DownloadLimits::kKeepFreeBytes) + 2 * kMiB);
                });
            }
            const QStringList tmpBefore = QDir(core::Container::tmpPath()).entryList(QDir::Files | QDir::Hidden);

            const auto outcome = open(file, nullptr, !c.stalls);
            if (c.stalls) {
                ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
                clock.advance(DownloadLimits::idleLimit());
                ASSERT_TRUE(testsupport::spinUntil([&] { return outcome->ended(); }));
                // The held request is logged once the server, let go, answers it (to a connection closed long since).
                control("DELETE", "/_control/faults");
                ASSERT_TRUE(testsupport::spinUntil([&] { return !requestsFor("/files/101/pricelist.pdf").empty(); }));
                testsupport::drainMainQueue();
            }
            EXPECT_EQ(outcome->completions, goodCopy ? 1 : 0);
            EXPECT_EQ(outcome->failures, goodCopy ? 0 : 1);
            EXPECT_FALSE(outcome->error.has_value());
            EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), c.noRoom ? 0u : 1u);
            File* after = document(id);
            EXPECT_EQ(after->filePath(), goodPath);
            if (goodCopy) {
                EXPECT_EQ(storedText(after).toStdString(), std::string("%PDF-1.4 the good copy"));
            }
            EXPECT_EQ(QDir(core::Container::tmpPath()).entryList(QDir::Files | QDir::Hidden), tmpBefore);
        }
    }
}

TEST_F(FileOpenerTest, OfflineModeFetchesNothingButAStoredCopyStillOpens) {
    File* file = makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"));
    setOfflineMode(true);
    const auto nothing = open(file);
    EXPECT_EQ(nothing->failures, 1);
    EXPECT_FALSE(nothing->error.has_value());

    // An update is waiting, but offline the stored copy is what there is.
    storeCopy(document(), "%PDF-1.4 stored", false);
    document()->setUpdateAvailable(true);
    ASSERT_EQ(document()->managedObjectContext()->save(), std::nullopt);
    clearRequestLog();
    const auto stored = open(document());
    EXPECT_EQ(stored->completions, 1);
    EXPECT_TRUE(requestsFor("/files/101/pricelist.pdf").empty()) << requestLog().dump();

    // Online, the update is fetched.
    setOfflineMode(false);
    const auto updated = open(document());
    EXPECT_EQ(updated->completions, 1);
    EXPECT_EQ(storedText(document()).toStdString(), kFileBytes);
}

TEST_F(FileOpenerTest, TheAddressKeepsSchemeHostAndPortOfTheServerAndDropsItsPath) {
    const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
    ASSERT_TRUE(
        propertylist::writeFile(path, QVariantMap{{QStringLiteral("CMSURL"), m_baseUrl + QStringLiteral("/portal/app")},
                                                  {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                                                  {QStringLiteral("LoginMode"), QStringLiteral("personal")}}));
    AppSettings::setDeploymentPath(path);
    File* file = makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"));
    EXPECT_EQ(FileOpener::_generateFileUrl(*file).toString(), m_baseUrl + QStringLiteral("/files/101/pricelist.pdf"));
    const auto outcome = open(file);
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(requestsFor("/files/101/pricelist.pdf").size(), 1u);
}

TEST_F(FileOpenerTest, ASecondOpenCancelsTheFirstFetchWhichReportsNothing) {
    File* first = makeDocument(kDocumentID, QStringLiteral("/files/101/pricelist.pdf"));
    File* second = makeDocument(kSecondDocumentID, QStringLiteral("/files/102/orderform.pdf"));
    // The first answer is held until the second open is over.
    addFault({{"path", "/files/101/pricelist.pdf"}, {"kind", "hold"}});
    const auto slow = open(first, nullptr, false);
    ASSERT_TRUE(FileOpener::sharedInstance().isFetching());
    const auto fast = open(second);
    EXPECT_EQ(fast->completions, 1);
    EXPECT_EQ(storedText(document(kSecondDocumentID)).toStdString(), kSecondBytes);
    control("DELETE", "/_control/faults");
    testsupport::drainMainQueue();
    EXPECT_FALSE(slow->ended());
    EXPECT_TRUE(document(kDocumentID)->filePath().isEmpty());
}

// A stored PDF is read on a worker, the recovery of a damaged one included, and the open its completion makes takes
// that reading: the main thread keeps turning meanwhile and opens the document without reading it again. A file no
// page of which can be shown is refused by that open at once. An open dropped while its file is read reports nothing.
TEST_F(FileOpenerTest, AStoredPdfIsReadOffTheMainThreadAndTheOpenTakesThatReading) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int pages;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"damaged, long", pdfWithoutTable(3000), 3000},
        {"no page", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n", 0},
    };
    QVPDFDocument& pdf = QVPDFDocument::getInstance();
    qint64 id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        File* file = makeDocument(id, QStringLiteral("/files/%1/stored.pdf").arg(id));
        storeCopy(file, c.bytes, true);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
        timer.start();
        struct Opened {
            int completions = 0;
            int loadsDuringOpen = -1;
            bool opened = false;
            int pages = 0;
        };
        auto opened = std::make_shared<Opened>();
        const QUrl url = QUrl::fromLocalFile(Path::getContainedPath(file->filePath()));
        FileOpener::sharedInstance().openFile(
            file, nullptr,
            [opened, url, &pdf] {
                ++opened->completions;
                const int loadsBefore = QVPDFEngines::pixelEnginesLoaded();
                pdf.openDocument(
                    url, [opened] { opened->opened = true; }, [](const Error&) {});
                if (opened->opened) {
                    // The pixel engine is there already: the first page draws without loading it.
                    opened->opened = pdf.engines()->pdfDocument() != nullptr;
                    opened->pages = pdf.getNumberOfPages();
                }
                opened->loadsDuringOpen = QVPDFEngines::pixelEnginesLoaded() - loadsBefore;
            },
            [](const std::optional<Error>&) { ADD_FAILURE() << "a stored copy fails"; });
        // Nothing of the file was read on the way here.
        EXPECT_EQ(opened->completions, 0);
        ASSERT_TRUE(testsupport::spinUntil([opened] { return opened->completions > 0; }));
        EXPECT_GT(ticks, 0);
        EXPECT_EQ(opened->completions, 1);
        EXPECT_EQ(opened->loadsDuringOpen, 0);
        EXPECT_EQ(opened->opened, c.pages > 0);
        EXPECT_EQ(opened->pages, c.pages);
        pdf.closeDocument();
    }

    // Dropped while its file is read: a cancel, as the overlay makes when it closes.
    ++id;
    File* file = makeDocument(id, QStringLiteral("/files/%1/stored.pdf").arg(id));
    storeCopy(file, pdfWithoutTable(3000), true);
    const auto dropped = open(file, nullptr, false);
    FileOpener::sharedInstance().cancel();
    ASSERT_TRUE(testsupport::spinUntil([] { return dispatch::threadPool().activeThreadCount() == 0; }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(dropped->ended());
    EXPECT_FALSE(pdf.isOpen());
}

}  // namespace
}  // namespace backendtest
