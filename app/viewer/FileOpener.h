#pragma once

#include "platform/core/Error.h"
#include "platform/store/ObjectID.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class File;

class QWidget;

namespace net {
class HttpClient;
}

// Makes one document ready to be shown: the stored copy when it is usable, otherwise the document fetched from
// the content server with the server token, stored in the container's temporary folder and recorded in the file's
// stored path (only once it arrived whole and not empty). The fetch is held to the app's download limits: it runs as
// long as bytes keep coming, and fails, leaving nothing behind, past the size the server declared for the document
// or when the disk runs short. An empty answer is the server's sign of an expired token:
// the token is renewed and the document fetched again, at most three fetches per open. When an update cannot be
// fetched, the stored copy the record still points at is opened.
//
// One open at a time: an open that must fetch cancels the fetch still running, which then reports nothing; a new open
// or a cancel drops a PDF reading still running for an earlier one, which then reports nothing either. Blocks
// run on the main queue; every open ends in at most one of them. The error block's error is empty when there is
// nothing more to say than that the document could not be had (no connection, a failed transfer).
class FileOpener final : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void()>;
    using ErrorBlock = std::function<void(const std::optional<Error>& error)>;

    inline static constexpr char kErrorDomain[] = "QV";
    // A stored path is recorded but no file exists there.
    inline static constexpr int kErrorFileMissing = 1;
    // The stored file is empty.
    inline static constexpr int kErrorFileEmpty = 2;
    // Fetches of one open, renewals included.
    inline static constexpr int kMaximumFetches = 3;

    static FileOpener& sharedInstance();

    FileOpener();
    ~FileOpener() override;

    // `progressView` (may be null): a plain progress bar or the drawn progress circle (CustProgressView); it is faded
    // in and follows the transfer while the document comes, and faded out when the fetch ends.
    void openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure);
    // Cancels the running fetch, if any; it reports nothing.
    void cancel();
    bool isFetching() const { return m_task != 0; }

    // The address the document is fetched from: scheme, host and port of the configured server address, then
    // the file's own server path (the configured path is not used). The token is added as a query value when
    // the fetch starts.
    static QUrl _generateFileUrl(const File& file);
    // Whether the document must be fetched, why, and the error a broken stored copy amounts to.
    static bool _checkIfFileNeedsDownload(const File& file, QString* reason, std::optional<Error>* error);

private:
    struct Open;

    void start(const std::shared_ptr<Open>& open);
    // `declaredSize`: what the server's list says the document holds (0: nothing said).
    void fetch(const std::shared_ptr<Open>& open, const QUrl& address, qint64 declaredSize);
    void fetched(const std::shared_ptr<Open>& open, const QString& destination);
    // The end of an open whose fetch brought nothing: the stored copy when there is a usable one, else the error
    // block without an error.
    static void failOrOpenStoredCopy(const std::shared_ptr<Open>& open);
    void _renewTokenAndDownloadFile(const std::shared_ptr<Open>& open);
    static void _resetDownloadStatusForFile(File* file);
    // Calls `completion` once the document of `fileID` is ready for the viewer: a PDF is read first on a worker
    // (QVPDFDocument::prepareDocument), and the open that `completion` leads to takes that reading, so that no
    // reading of the file, however damaged, holds the main thread. A later open or a cancel drops it unreported.
    void prepareThenComplete(const store::ObjectID& fileID, const Completion& completion);
    static void fadeProgress(const QPointer<QWidget>& view, bool in);
    net::HttpClient& client();
    void releaseClient();

    std::unique_ptr<net::HttpClient> m_client;
    quint64 m_task = 0;
    quint64 m_generation = 0;
    // Counts the opens and cancels: a reading made for an earlier one ends unreported.
    quint64 m_preparation = 0;
};
