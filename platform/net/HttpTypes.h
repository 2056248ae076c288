#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace net {

// Error codes of the "net" domain. Transport failures carry Qt's QNetworkReply::NetworkError value
// unchanged (all below 1000), so a caller that already knows Qt's codes can read them; the codes
// below are the client's own verdicts about an answer that did arrive.
enum ErrorCode {
    kStatusNotAccepted = 1001,
    kContentTypeNotAccepted = 1002,
    kInvalidJson = 1003,
    kFileError = 1004,
    kWrongThread = 1005,
    kTimedOut = 1006,
    kCancelled = 1007,
    kOtherOriginRefused = 1008,
    // The answer was larger than its cap; the exchange was stopped when it passed the cap and nothing was kept.
    kReplyTooLarge = 1009,
    // The disk the download is written to has no room for it; the exchange was stopped and nothing was kept.
    kNotEnoughSpace = 1010,
    // The answer is in a content coding the client did not ask for and cannot decode (brotli, say): its bytes are not
    // what the server means, and their count says nothing of what they would become.
    kContentCodingNotAccepted = 1011,
};

// Caps on what the client reads. An answer read into memory is capped by RequestOptions::maxBodyBytes: the default
// serves the content server's JSON lists, whose largest real form (5,000 documents) is under 4 MB, with more than an
// order of magnitude to spare. The body of an answer whose status the caller refused is only ever an error text.
inline constexpr qint64 kMaxJsonListBytes = 64 * 1024 * 1024;
inline constexpr qint64 kMaxRefusedBodyBytes = 4 * 1024 * 1024;

// How long a download may go without a byte of its answer arriving. Long enough for a line that stalls for a while
// and recovers; a download that keeps receiving is never stopped for its length, however slow the line.
inline constexpr std::chrono::seconds kDownloadIdleTimeout{60};

// Which addresses a request may reach. Paths and addresses often come from server answers; an absolute one
// there must not carry the token, a credential header or the app's trust to another scheme, host or port.
enum class Origin { Base, Any };

// Whether `error` says the server could not be reached or the exchange broke off (refused or reset connection,
// unknown host, no answer in time), as opposed to an answer that arrived and was not accepted.
bool isTransportFailure(const Error& error);

enum class Method { Get, Head, Post, Put, Delete };
QByteArray methodName(Method method);

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FormField {
    QString name;
    QString value;
};

struct MultipartPart {
    QString name;
    QString filename;
    QString contentType;
    QByteArray bytes;
};

// A request body. JSON bodies are QJsonDocument: the platform already speaks Qt types, and it keeps
// a second JSON library out of every target that links the network layer.
struct Body {
    enum class Kind { None, Json, Form, Multipart, Raw };
    Kind kind = Kind::None;
    QJsonDocument json;
    QList<FormField> form;
    QList<MultipartPart> parts;
    QByteArray raw;
    QByteArray rawContentType;

    static Body fromJson(QJsonDocument document);
    static Body fromForm(QList<FormField> fields);
    static Body fromParts(QList<MultipartPart> parts);
    static Body fromBytes(QByteArray bytes, QByteArray contentType);
};

// What the caller accepts of an answer. Per request, so that two callers never fight over a shared
// serializer's settings.
struct RequestOptions {
    // Media types ("application/json"), compared without parameters and case-insensitively;
    // empty accepts any.
    QStringList acceptedContentTypes;
    // Empty accepts 200..299.
    QList<int> acceptedStatuses;
    // Parse a non-empty accepted answer as JSON; a parse failure is an error.
    bool expectJson = false;
    // The whole exchange of send(), from start to the last byte; zero waits without limit. A download is held to
    // DownloadRequest::idleTimeout instead: a file's size, not the server, decides how long it takes.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // The largest accepted body send() reads into memory (after decoding); a longer answer fails with kReplyTooLarge
    // as soon as it passes the cap, as does one that announces a longer length. Downloads cap their file with
    // DownloadRequest::maxBytes instead.
    qint64 maxBodyBytes = kMaxJsonListBytes;

    bool acceptsStatus(int status) const;
    bool acceptsContentType(const QByteArray& contentTypeHeader) const;
};

struct BasicCredentials {
    QString user;
    QString password;
};

struct Request {
    Method method = Method::Get;
    // Resolved against the client's base address like a link in a page; an absolute URL stays.
    QString path;
    // Appended to any query the path already has; every name and value is percent-encoded.
    QList<QPair<QString, QString>> query;
    HeaderList headers;
    std::optional<BasicCredentials> basicAuth;
    // The path itself carries credentials (some login calls put them there): the client's own log lines
    // then leave the path out. Observers still see the whole address and mask it themselves.
    bool pathHasSecrets = false;
    // An absolute address of another scheme, host or port than the base is refused unless this is set.
    bool allowOtherOrigins = false;
    Body body;
    RequestOptions options;
    // bytes sent, bytes total; on the GUI thread.
    std::function<void(qint64, qint64)> uploadProgress;
};

struct Response {
    int status = 0;
    HeaderList headers;
    QByteArray body;
    // Set only when the request asked for JSON and the body was not empty.
    QJsonDocument json;
    // An accepted answer without a body: success, with nothing to parse.
    bool emptyBody = false;
    QUrl url;

    QByteArray header(const QByteArray& name) const;
};

struct Result {
    Response response;
    std::optional<Error> error;

    bool ok() const { return !error.has_value(); }
};

using Completion = std::function<void(const Result&)>;

struct DownloadRequest {
    Request request;
    // The finished file; nothing appears there unless the whole answer arrived and was accepted.
    QString destination;
    // bytes received, bytes total (-1 when unknown); on the GUI thread.
    std::function<void(qint64, qint64)> progress;
    // The largest file the answer may make (counted after decoding a compressed answer); zero for no cap. Past it, or
    // when the answer announces more, the download fails with kReplyTooLarge.
    qint64 maxBytes = 0;
    // The longest time without a byte of the answer arriving (counted from the start, so a server that never answers
    // fails too), measured on the client's clock; zero waits without limit. Never a limit on the whole transfer.
    std::chrono::milliseconds idleTimeout{kDownloadIdleTimeout};
    // Free bytes on the disk of `destination` (called on any thread; nullopt when unknown). With it the download fails
    // with kNotEnoughSpace, and keeps nothing, when the answer announces more than fits, and while it arrives as soon
    // as the next piece, or what is announced still to come, would leave less than `keepFree` bytes free.
    std::function<std::optional<qint64>()> freeSpace;
    qint64 keepFree = 0;
};

// What an observer of the traffic sees. The Authorization header's value is masked before it gets
// here: the observer is a logger, and a logger must not be the place a credential leaks from even
// when its own redaction has a gap.
struct RequestRecord {
    quint64 id = 0;
    QByteArray method;
    QUrl url;
    HeaderList headers;
    QByteArray body;
};

struct ResponseRecord {
    int status = 0;
    HeaderList headers;
    QByteArray body;
    std::chrono::milliseconds duration{0};
    std::optional<Error> error;
};

class HttpObserver {
public:
    virtual ~HttpObserver() = default;
    // Both run on the GUI thread.
    virtual void requestStarted(const RequestRecord& request) = 0;
    virtual void requestFinished(const RequestRecord& request, const ResponseRecord& response) = 0;
};

}  // namespace net
