/*
 * Drives one business-card reading against the OCR service. The steps are a JPEG upload with Basic
 * credentials, status polling through ProcessingOperation, and a download of the result without
 * credentials. Each step is a new operation held in m_current and started from the previous step's
 * completion. Every completion and queued lambda captures shared_from_this, so the Client lives
 * until the last pending step ends. liveDelegate is consulted before reports and after callbacks
 * that may cancel, so cancel() or a destroyed QObject delegate stops the chain. Errors are worded
 * by described() for the log and by messageForUser() for the alert.
 */
#include "app/leads/ocr/Client.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ServiceAddress.h"
#include "app/leads/ocr/HTTPOperation.h"
#include "app/leads/ocr/ProcessingOperation.h"
#include "app/leads/ocr/Task.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

// Compares scheme and host case-insensitively, and ports with the scheme's default filled in. An
// http URL without a port and the same URL with :80 are one origin; any scheme other than https
// defaults to 80.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

Error ocrError(Client::ErrorCode code, const QString& description) {
    return Error(QString::fromLatin1(Client::kErrorDomain), code, description);
}

// The texts the form shows in its alert, for the refusals a user can make sense of.
Error described(Error error) {
    // Only a refused status is worded by its status: an answer that came with 200 and was cut off for its size, or
    // in a coding nobody asked for, carries that 200 too and says what really went wrong.
    if (error.domain == QLatin1String("net") && error.code == net::kReplyTooLarge) {
        error.description = LanguageSwitcher::get(QStringLiteral("OCR_ANSWER_TOO_LARGE"),
                                                  QStringLiteral("The OCR service's answer was too large to be read."));
    } else if (error.domain != QLatin1String("net") || error.code != net::kStatusNotAccepted) {
        // Every error other than net's not-accepted status passes through unchanged.
        return error;
    } else if (error.httpStatus == 401 || error.httpStatus == 403) {
        error.description = QStringLiteral("The OCR service refused the account (status %1).").arg(error.httpStatus);
    } else if (error.httpStatus != 0) {
        // A not-accepted error with status 0 keeps its own description.
        error.description = QStringLiteral("The OCR service answered with status %1.").arg(error.httpStatus);
    }
    return error;
}

}  // namespace

// Picks a translated alert text by domain and code. kErrorNoTask, kErrorProcessingFailed,
// kErrorNoResult and any unlisted OCR code get the sharper-picture text. Transport failures and
// 401/403 get their own texts, and every other error gets the generic service text.
QString Client::messageForUser(const Error& error) {
    using lang::text;
    if (error.domain == QLatin1String(kErrorDomain)) {
        switch (error.code) {
            case kErrorNotConfigured:
                return text("OCR_NOT_SET_UP",
                            "Reading business cards is not set up for this app. Please type the details.");
            case kErrorAddressRefused:
                return text("OCR_NOT_SENT",
                            "The card was not sent: the reading service's address is not safe. Please "
                            "tell your administrator.");
            case kErrorNotEnoughCredits:
                return text("OCR_NO_CREDITS",
                            "Business cards cannot be read at the moment. Please type the details and "
                            "tell your administrator.");
            default:
                return text("OCR_NOT_READ",
                            "The business card could not be read. Please try again with a sharper "
                            "picture, or type the details.");
        }
    }
    if (error.domain == QLatin1String("net")) {
        if (net::isTransportFailure(error)) {
            return text("OCR_UNREACHABLE", "The card reading service could not be reached. Please try again later.");
        }
        if (error.code == net::kStatusNotAccepted && (error.httpStatus == 401 || error.httpStatus == 403)) {
            return text("OCR_ACCOUNT_REFUSED",
                        "The card reading service did not accept the app's account. Please tell your administrator.");
        }
    }
    return text("OCR_SERVICE_PROBLEM", "The card reading service could not read the card now. Please try again later.");
}

OcrAccount OcrAccount::fromDeployment() {
    // StrictMode makes a malformed address invalid, which isComplete() then rejects.
    return {QUrl(AppSettings::ocrUrl(), QUrl::StrictMode), AppSettings::ocrApplicationId(), AppSettings::ocrPassword()};
}

std::shared_ptr<Client> Client::initWithAccount(OcrAccount account, dispatch::Clock& clock) {
    // The constructor is private, so make_shared cannot reach it; this plain new is the only way
    // to get the shared owner that shared_from_this needs.
    return std::shared_ptr<Client>(new Client(std::move(account), clock));
}

Client::Client(OcrAccount account, dispatch::Clock& clock)
    : m_account(std::move(account)),
      m_clock(clock),
      // The HTTP client may be let go of inside one of its own completions.
      m_http(new net::HttpClient(m_account.baseUrl), [](net::HttpClient* client) { client->deleteLater(); }) {}

Client::~Client() = default;

ClientDelegate* Client::delegate() const {
    return liveDelegate();
}

// A QObject delegate is also watched through a QPointer, so its destruction is noticed.
// m_delegateIsObject records that it was one, because a null QPointer alone cannot tell a
// destroyed QObject from a plain delegate.
void Client::setDelegate(ClientDelegate* delegate) {
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

ClientDelegate* Client::liveDelegate() const {
    // A non-QObject delegate is returned as set, with no lifetime check.
    if (m_canceled || (m_delegateIsObject && !m_delegateObject)) {
        return nullptr;
    }
    return m_delegate;
}

QByteArray Client::authString() const {
    // The "id:password" string is encoded as UTF-8 before Base64, so non-ASCII credentials keep
    // their bytes.
    return "Basic " + (m_account.applicationId + QLatin1Char(':') + m_account.password).toUtf8().toBase64();
}

int Client::statusRequests() const {
    return m_statusRequests;
}

bool Client::credentialsAllowed(const QUrl& address) {
    return serviceAddressAllowed(address);
}

QImage Client::scaledForUpload(const QImage& image) {
    // KeepAspectRatio fits the picture inside a 2000 square: 4000x3000 becomes 2000x1500, and
    // 1500x2500 becomes 1200x2000.
    if (image.width() <= kMaxImageSide && image.height() <= kMaxImageSide) {
        return image;
    }
    return image.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool Client::resultAddressAllowed(const QUrl& address) const {
    // Requires a host and no user info. After that, https is accepted from any host; any other
    // scheme must match the base URL's scheme, host and port.
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()) {
        return false;
    }
    return address.scheme().toLower() == QLatin1String("https") || sameOrigin(address, m_account.baseUrl);
}

void Client::failSoon(Error error) {
    // processBusinessCard returns before any callback, as it does when the exchange fails later.
    dispatch::mainQueue().async([self = shared_from_this(), error = std::move(error)] { self->fail(error); });
}

void Client::fail(const Error& error) {
    // m_current is released first, and the warning is logged even when no delegate is left to hear
    // of it.
    m_current.reset();
    LOG_WARN(QStringLiteral("Business card reading failed: %1").arg(error.logText()));
    if (ClientDelegate* target = liveDelegate()) {
        target->clientDidFailWithError(*this, error);
    }
}

void Client::processBusinessCard(const QImage& image, const ProcessingParams& params) {
    // Both checks come before any encoding, so a misconfigured or refused account never touches
    // the picture.
    if (!m_account.isComplete()) {
        failSoon(ocrError(kErrorNotConfigured, QStringLiteral("Business card reading is not set up.")));
        return;
    }
    if (!credentialsAllowed(m_account.baseUrl)) {
        failSoon(ocrError(kErrorAddressRefused,
                          QStringLiteral("The OCR service's address is not secure; the card was not sent.")));
        return;
    }
    // Scaling and encoding a camera's full-size picture takes long enough to stall the screen: it runs on a worker,
    // and the upload starts from the GUI thread, where the HTTP client lives. The reading keeps itself alive meanwhile;
    // a cancel in between means nothing is sent.
    dispatch::globalQueue().async([self = shared_from_this(), image, query = params.queryItems()]() mutable {
        // Runs on the worker thread; self keeps the client and its HTTP client alive until the
        // queued call below has run.
        QByteArray jpeg = uploadJpeg(image);
        net::HttpClient* context = self->m_http.get();
        // The HTTP client serves as the context, so the upload starts on its thread. m_canceled is
        // read there, so a cancel() made while encoding stops the send.
        QMetaObject::invokeMethod(
            context,
            [self = std::move(self), jpeg = std::move(jpeg), query = std::move(query)]() mutable {
                if (!self->m_canceled) {
                    self->upload(std::move(jpeg), std::move(query));
                }
            },
            Qt::QueuedConnection);
    });
}

QByteArray Client::uploadJpeg(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(50);
    // Conversion to RGB32 gives the writer an opaque 32-bit image, whatever format the capture
    // had.
    writer.write(scaledForUpload(image).convertToFormat(QImage::Format_RGB32));
    return jpeg;
}

void Client::upload(QByteArray jpeg, QList<QPair<QString, QString>> query) {
    net::Request request;
    request.method = net::Method::Post;
    request.path = QStringLiteral("processBusinessCard");
    request.query = std::move(query);
    request.headers.append({"Authorization", authString()});
    request.body = net::Body::fromBytes(jpeg, "application/octet-stream");
    // Caps the upload's answer, which only names the task.
    request.options.maxBodyBytes = kMaxTaskReplyBytes;
    // Kept in m_current so cancel() can reach it.
    m_current = std::make_shared<HTTPOperation>(
        *m_http, std::move(request),
        [self = shared_from_this()](HTTPOperation& operation) { self->uploadFinished(operation); });
    m_current->start();
}

void Client::uploadFinished(HTTPOperation& operation) {
    if (operation.error()) {
        // Transport and status errors are reworded for the log by described(); the delegate hears
        // the reworded error.
        fail(described(*operation.error()));
        return;
    }
    ClientDelegate* target = liveDelegate();
    // Without a reachable delegate the reading ends here, without polling.
    if (!target) {
        m_current.reset();
        return;
    }
    target->clientDidFinishUpload(*this);
    // The delegate may cancel or be destroyed inside clientDidFinishUpload; checking again keeps a
    // stopped reading from starting the poll.
    if (!liveDelegate()) {
        return;
    }
    const std::optional<Task> task = Task::initWithData(operation.receivedData());
    // Either an answer that is not a task or a task with an empty ID means the picture was not
    // taken.
    if (!task || task->ID.isEmpty()) {
        fail(ocrError(kErrorNoTask, QStringLiteral("The OCR service did not take the picture.")));
        return;
    }
    net::Request request;
    request.path = QStringLiteral("getTaskStatus");
    request.query = {{QStringLiteral("taskId"), task->ID}};
    request.headers.append({"Authorization", authString()});
    request.options.maxBodyBytes = kMaxTaskReplyBytes;
    auto processing = std::make_shared<ProcessingOperation>(
        *m_http, std::move(request),
        [self = shared_from_this()](HTTPOperation& finished) { self->processingFinished(finished); }, m_clock);
    m_current = processing;
    processing->start();
    // start() has already counted its first run. The count is set to 1 here; processingFinished
    // later takes the final count from runs().
    m_statusRequests = 1;
}

void Client::processingFinished(HTTPOperation& operation) {
    // Counted before the error check, so a failed or timed-out poll still reports how many status
    // requests it made.
    if (auto* processing = dynamic_cast<ProcessingOperation*>(&operation)) {
        m_statusRequests = processing->runs();
    }
    if (operation.error()) {
        fail(described(*operation.error()));
        return;
    }
    const std::optional<Task> task = Task::initWithData(operation.receivedData());
    // The delegate hears that processing ended before the task's status is judged, even when the
    // reply did not parse.
    if (ClientDelegate* target = liveDelegate()) {
        target->clientDidFinishProcessing(*this);
    }
    if (!liveDelegate()) {
        m_current.reset();
        return;
    }
    // An unparseable final reply counts as kUnknown and so ends as kErrorNoResult; the status test
    // short-circuits before task is dereferenced.
    const Task::Status status = task ? task->status : Task::kUnknown;
    if (status == Task::kNotEnoughCredits) {
        fail(ocrError(kErrorNotEnoughCredits, QStringLiteral("The OCR account has no credits left.")));
        return;
    }
    if (status == Task::kProcessingFailed) {
        fail(ocrError(kErrorProcessingFailed, QStringLiteral("The OCR service could not read the business card.")));
        return;
    }
    if (status != Task::kCompleted || task->downloadURL.isEmpty()) {
        fail(ocrError(kErrorNoResult, QStringLiteral("The OCR service gave no result for the business card.")));
        return;
    }
    if (!resultAddressAllowed(task->downloadURL)) {
        fail(ocrError(kErrorAddressRefused, QStringLiteral("The OCR result's address was refused.")));
        return;
    }
    // The result is fetched with its address alone: no credentials, wherever it is.
    net::Request request;
    // The full encoded address goes in the path, and allowOtherOrigins lets it point away from the
    // base URL. An oversized XML answer fails, and described() words that failure as too large.
    request.path = task->downloadURL.toString(QUrl::FullyEncoded);
    request.allowOtherOrigins = true;
    request.options.maxBodyBytes = kMaxResultBytes;
    m_current = std::make_shared<HTTPOperation>(
        *m_http, std::move(request),
        [self = shared_from_this()](HTTPOperation& finished) { self->downloadFinished(finished); });
    m_current->start();
}

void Client::downloadFinished(HTTPOperation& operation) {
    if (operation.error()) {
        fail(described(*operation.error()));
        return;
    }
    // Released before the delegate runs, so nothing of the finished reading is still held while
    // the data is handled.
    m_current.reset();
    if (ClientDelegate* target = liveDelegate()) {
        target->clientDidFinishDownloadData(*this, operation.receivedData());
    }
}

void Client::cancel() {
    // Set first, so the worker's queued upload sees it. A failSoon call already queued still logs
    // but reaches no delegate.
    m_canceled = true;
    if (m_current) {
        m_current->cancel();
        m_current.reset();
    }
}

CardReadingStart startCardReading(const QImage& image, ClientDelegate* delegate, bool reachable,
                                  dispatch::Clock& clock) {
    // Offline, no client is made; the returned text tells the form the reading was skipped.
    if (!reachable) {
        return {nullptr, LanguageSwitcher::get(QStringLiteral("OCR_SKIPPED_OFFLINE"),
                                               QStringLiteral("Offline: the card was stored, reading skipped."))};
    }
    OcrAccount account = OcrAccount::fromDeployment();
    // An incomplete account returns neither a client nor a status text.
    if (!account.isComplete()) {
        // A deployment without card reading: the card is simply kept.
        return {nullptr, QString()};
    }
    auto client = Client::initWithAccount(std::move(account), clock);
    client->setDelegate(delegate);
    client->processBusinessCard(image);
    // The returned pointer is only one owner. Pending steps hold others, so the reading continues
    // if the caller drops it, until cancel().
    return {client, LanguageSwitcher::get(QStringLiteral("Uploading image..."), QStringLiteral("Uploading image..."))};
}
