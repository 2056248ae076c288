#pragma once

#include "platform/store/ObjectID.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class File;

// Fetches the covers that are not on the device yet, for the cover views. One transfer per cover address, however
// many views wait for it, on a client of the backend's HTTP session factory; the token goes only to the content
// server itself.
//
// A cover counts as stored only once it arrived whole and reads as an image: then its path is recorded on the
// Thumbnail and saved, and the prepared image is put in the shared cover cache. Anything else (no address, offline
// mode, a folder that cannot be made, a refused, broken or cancelled transfer, a body that is no image) records
// nothing and leaves no file behind, so the next set-up of a view tries again. A transfer whose views have all
// gone still finishes and records the cover; only an explicit cancel by its last waiting view stops it, and only
// when no view has asked for the cover again before the main queue comes round (a cell configured again for its
// document cancels and starts at once). A view that asks while the arrived cover is being read and recorded waits
// for it too: the cover is fetched once.
//
// Main thread only.
class CoverDownloader final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool stored)>;

    static CoverDownloader& shared();

    // Starts (or joins) the download of `file`'s cover. Answers a ticket for cancel(), or 0 when no transfer could
    // start; `done` is then not called. Otherwise `done` runs once on the main thread while `receiver` lives.
    quint64 start(File* file, QObject* receiver, Done done);
    // The ticket's view stops waiting; the transfer stops when no view is left waiting for it.
    void cancel(quint64 ticket);
    // Stops every cover not fetched yet; their views hear that nothing was stored (a logout).
    void stopAll();

    // At most this many covers transfer at once; the others wait their turn, first asked first served, so that a
    // screen of many rows does not open a connection per row.
    static constexpr int kMaxConcurrentTransfers = 4;

    // Covers under way: waiting, transferring, or arrived and being read and recorded.
    int runningCount() const { return int(m_jobs.size()); }
    // Covers whose transfer runs now.
    int transferringCount() const { return m_transferring; }

    // The address a cover is fetched from: the thumbnail's server path at the width the shelves show, on the
    // content server's scheme, host and port (the configured address's own path is not used); a cover kept on
    // another host keeps its host. Empty when the thumbnail has no usable address.
    static QString coverAddressForFile(const File& file);
    // The extension a stored cover gets for `address`: the suffix of its last path segment cut to letters and digits
    // (at most eight, lower case), "png" when nothing usable is left. The server names the file; only this part of
    // its name reaches the disk.
    static QString fileExtensionForAddress(const QString& address);

private:
    struct Job;
    struct Waiter {
        quint64 ticket = 0;
        QPointer<QObject> receiver;
        Done done;
    };

    void launch(const std::shared_ptr<Job>& job);
    void launchWaiting();
    void transferEnded(const std::shared_ptr<Job>& job, bool ok, const QString& errorText, int errorCode,
                       bool cancelled);
    void stopUnwanted(const std::shared_ptr<Job>& job);
    void finishJob(const std::shared_ptr<Job>& job, bool stored);

    QHash<QString, std::shared_ptr<Job>> m_jobs;  // by cover address
    std::vector<std::shared_ptr<Job>> m_waiting;  // not started yet, in the order asked
    int m_transferring = 0;
    quint64 m_nextTicket = 1;
};
