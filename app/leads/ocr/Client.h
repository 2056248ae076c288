#pragma once

#include "app/leads/ocr/ProcessingParams.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace net {
class HttpClient;
}
class Client;
class HTTPOperation;

// The stages of one card reading. Every operation is optional (the defaults do nothing); all run on the GUI thread.
// The delegate hears clientDidFinishUpload, clientDidFinishProcessing, then either clientDidFinishDownloadData or
// clientDidFailWithError; a failure may also come at any earlier stage.
class ClientDelegate {
public:
    virtual ~ClientDelegate() = default;
    virtual void clientDidFinishUpload(Client&) {}
    virtual void clientDidFinishProcessing(Client&) {}
    virtual void clientDidFinishDownloadData(Client&, const QByteArray&) {}
    virtual void clientDidFailWithError(Client&, const Error&) {}
};

// Where the OCR service is and which account reads the cards: a deployment secret, never part of the program.
struct OcrAccount {
    QUrl baseUrl;
    QString applicationId;
    QString password;

    // Keys "OCRURL", "OCRApplicationID" and "OCRPassword" of the deployment configuration.
    static OcrAccount fromDeployment();
    bool isComplete() const { return baseUrl.isValid() && !applicationId.isEmpty() && !password.isEmpty(); }
};

// One reading of one business card by the cloud OCR service: the picture is uploaded, the service's task is polled
// once a second until it has ended, and the result (the service's business-card XML) is downloaded and handed to
// the delegate unread.
//
// The credentials go only to an https service, or to a loopback one when the content server itself is a loopback
// http server (the demo and the tests); they are sent as a Basic Authorization header, which the HTTP client's
// traffic log masks, and never with the result download. A reading that its delegate no longer wants is cancelled:
// nothing is reported after cancel(), and a delegate that is a QObject is never called after it was destroyed.
class Client : public std::enable_shared_from_this<Client> {
public:
    static constexpr const char* kErrorDomain = "OCR";
    enum ErrorCode {
        kErrorNotConfigured = 1,   // no account in the deployment
        kErrorAddressRefused = 2,  // credentials would go over plain http to another host, or a result elsewhere
        kErrorNoTask = 3,          // the upload's answer named no task
        kErrorNotEnoughCredits = 4,
        kErrorProcessingFailed = 5,
        kErrorNoResult = 6,  // the task ended without a result
    };
    // What the user reads of a failed reading, in the interface language and in words that say what to do; the
    // error's own description is the technical account for the log.
    static QString messageForUser(const Error& error);

    // A picture is sent at most this many pixels on its longer side: more does not read better and costs upload.
    static constexpr int kMaxImageSide = 2000;
    // The business-card XML is a few kilobytes; a larger result is refused.
    static constexpr qint64 kMaxResultBytes = 1024 * 1024;
    // The service's task replies.
    static constexpr qint64 kMaxTaskReplyBytes = 64 * 1024;

    static std::shared_ptr<Client> initWithAccount(OcrAccount account,
                                                   dispatch::Clock& clock = dispatch::Clock::system());
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    QString applicationID() const { return m_account.applicationId; }
    QString password() const { return m_account.password; }
    ClientDelegate* delegate() const;
    void setDelegate(ClientDelegate* delegate);

    // Starts the reading of `image`; returns at once (the picture is prepared off the GUI thread). The client keeps
    // itself alive until the reading ends.
    void processBusinessCard(const QImage& image, const ProcessingParams& params = {});
    // Stops the reading; the delegate hears nothing more.
    void cancel();
    bool isCanceled() const { return m_canceled; }

    // "Basic " and the Base64 of "<applicationID>:<password>".
    QByteArray authString() const;
    // Status requests made so far (for tests and the log).
    int statusRequests() const;

    // Whether the account's credentials may be sent to `address` (see the class comment).
    static bool credentialsAllowed(const QUrl& address);
    // `image` scaled down to kMaxImageSide on its longer side (smaller images unchanged).
    static QImage scaledForUpload(const QImage& image);

private:
    Client(OcrAccount account, dispatch::Clock& clock);

    // The picture as the service takes it: scaled for upload, JPEG at quality 50. Safe on any thread.
    static QByteArray uploadJpeg(const QImage& image);
    void upload(QByteArray jpeg, QList<QPair<QString, QString>> query);
    void uploadFinished(HTTPOperation& operation);
    void processingFinished(HTTPOperation& operation);
    void downloadFinished(HTTPOperation& operation);
    void fail(const Error& error);
    void failSoon(Error error);
    bool resultAddressAllowed(const QUrl& address) const;
    // Whether a callback may still reach the delegate.
    ClientDelegate* liveDelegate() const;

    OcrAccount m_account;
    dispatch::Clock& m_clock;
    std::unique_ptr<net::HttpClient, void (*)(net::HttpClient*)> m_http;
    ClientDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    std::shared_ptr<HTTPOperation> m_current;
    int m_statusRequests = 0;
    bool m_canceled = false;
};

// How a card reading began after a capture: the reading (none when it was not started) and the status line the form
// shows. Offline nothing is sent, and the line says that the reading was skipped; the card stays stored and can be
// read later from its menu. Without an account in the deployment nothing is sent and there is no line.
struct CardReadingStart {
    std::shared_ptr<Client> client;
    QString statusText;
};
CardReadingStart startCardReading(const QImage& image, ClientDelegate* delegate, bool reachable,
                                  dispatch::Clock& clock = dispatch::Clock::system());
