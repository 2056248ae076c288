#include "app/foundation/logging/HTTPTrafficLogger.h"

#include "app/foundation/settings/SettingsManager.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/net/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace {

const QString kMask = QString::fromLatin1(logging::kRedacted);

// Names of parameters, form fields, JSON members and headers whose values are credentials. Matched by
// substring so that variants ("app_secret", "accessToken", "newPassword") are caught without a list
// that must follow every server change.
bool isCredentialName(const QString& name) {
    const QString lower = name.toLower();
    static const char* const kParts[] = {"token",  "password", "passwd",  "secret", "authorization",
                                         "cookie", "api_key",  "api-key", "apikey", "app_key"};
    for (const char* part : kParts) {
        if (lower.contains(QLatin1String(part))) {
            return true;
        }
    }
    // The measurement service's tracking id is a key too, under a name too short to match as a part.
    return lower == QLatin1String("tid");
}

// How deep the log looks into a JSON body. A container nested deeper is printed as the mask, whatever it holds: the
// walk recurses once per level, and a log line has no use for what lies that deep.
constexpr int kMaxPrintedDepth = 64;

// Masks credential members (the whole value, also an object or array) at every level down to kMaxPrintedDepth, and
// everything below it; answers whether anything was masked.
bool maskJsonValue(QJsonValue& value, int depth = 0) {
    if (!value.isObject() && !value.isArray()) {
        return false;
    }
    if (depth >= kMaxPrintedDepth) {
        value = kMask;
        return true;
    }
    bool masked = false;
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isCredentialName(it.key())) {
                it.value() = kMask;
                masked = true;
            } else {
                QJsonValue child = it.value();
                if (maskJsonValue(child, depth + 1)) {
                    it.value() = child;
                    masked = true;
                }
            }
        }
        value = object;
    } else {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue child = array.at(i);
            if (maskJsonValue(child, depth + 1)) {
                array.replace(i, child);
                masked = true;
            }
        }
        value = array;
    }
    return masked;
}

// A JSON object or array keeps its own form unless it carries a credential; only then is it printed re-serialized
// with the credential masked, because the log must not depend on the later redaction alone. Nothing when `bytes`
// is no JSON object or array.
std::optional<QString> printableJson(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        return std::nullopt;
    }
    QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (maskJsonValue(root)) {
        const QJsonDocument masked = root.isObject() ? QJsonDocument(root.toObject()) : QJsonDocument(root.toArray());
        return QString::fromUtf8(masked.toJson(QJsonDocument::Compact));
    }
    return QString::fromUtf8(bytes);
}

// The media type of a Content-Type header among `headers` (lower case, without parameters); empty when none.
QByteArray contentType(const net::HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            const qsizetype parameters = value.indexOf(';');
            return (parameters < 0 ? value : value.left(parameters)).trimmed().toLower();
        }
    }
    return {};
}

bool isBinaryType(const QByteArray& type) {
    for (const char* prefix : {"image/", "audio/", "video/", "font/", "model/"}) {
        if (type.startsWith(prefix)) {
            return true;
        }
    }
    for (const char* binary : {"application/pdf", "application/octet-stream", "application/zip", "application/gzip",
                               "application/x-protobuf", "application/vnd.ms-excel"}) {
        if (type == binary) {
            return true;
        }
    }
    return false;
}

// Whether `bytes` read as text: valid UTF-8 without control characters other than tab and line breaks.
bool isText(const QByteArray& bytes) {
    for (const char byte : bytes) {
        const auto c = uchar(byte);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
        if (c == 0x7f) {
            return false;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// A body that is no text (a picture, a PDF, compressed data) goes into the log as its type and length: its bytes
// would fill the text log with unreadable characters and tell its reader nothing.
std::optional<QString> binarySummary(const QByteArray& bytes, const net::HeaderList& headers) {
    const QByteArray type = contentType(headers);
    if (!isBinaryType(type) && isText(bytes)) {
        return std::nullopt;
    }
    return QStringLiteral("<%1, %2 bytes>")
        .arg(type.isEmpty() ? QStringLiteral("binary") : QString::fromLatin1(type).left(100))
        .arg(bytes.size());
}

QString printableText(const QByteArray& bytes) {
    return printableJson(bytes).value_or(QString::fromUtf8(bytes));
}

enum class BodyKind { Json, Form, Other };

// What the request's Content-Type declares its body to be.
BodyKind declaredKind(const net::HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) != 0) {
            continue;
        }
        const qsizetype parameters = value.indexOf(';');
        const QByteArray type = (parameters < 0 ? value : value.left(parameters)).trimmed().toLower();
        if (type == "application/json" || type.endsWith("+json")) {
            return BodyKind::Json;
        }
        if (type == "application/x-www-form-urlencoded") {
            return BodyKind::Form;
        }
        return BodyKind::Other;
    }
    return BodyKind::Other;
}

QString seconds(std::chrono::milliseconds duration) {
    // Fixed notation with a dot whatever the locale, so the log reads the same on every device.
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'f', 4);
}

// The old login call carries the password and the user secret in its path, registration the secret:
// ".../auth/login/<user>/<password>/<uid>/<secret>" and ".../auth/register/<uid>/<secret>".
QString maskedPath(const QString& path) {
    QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        if (segments.at(i) != QLatin1String("auth")) {
            continue;
        }
        const QString& call = segments.at(i + 1);
        QList<qsizetype> secretOffsets;
        if (call == QLatin1String("login")) {
            secretOffsets = {3, 5};
        } else if (call == QLatin1String("register")) {
            secretOffsets = {3};
        }
        for (const qsizetype offset : secretOffsets) {
            if (i + offset < segments.size()) {
                segments[i + offset] = kMask;
            }
        }
    }
    return segments.join(QLatin1Char('/'));
}

}  // namespace

HTTPTrafficLogger& HTTPTrafficLogger::sharedLogger() {
    static HTTPTrafficLogger* const logger = new HTTPTrafficLogger();
    return *logger;
}

HTTPTrafficLogger::~HTTPTrafficLogger() {
    stopLogging();
}

void HTTPTrafficLogger::startLogging(net::HttpClient& client) {
    std::lock_guard lock(m_mutex);
    if (m_client) {
        m_client->removeObserver(this);
    }
    if (m_observingAll) {
        net::HttpClient::removeSharedObserver(this);
        m_observingAll = false;
    }
    // Removing first also covers a second start on the same client, which must not double the lines.
    client.removeObserver(this);
    client.addObserver(this);
    m_client = &client;
}

void HTTPTrafficLogger::startLogging() {
    std::lock_guard lock(m_mutex);
    if (m_client) {
        m_client->removeObserver(this);
        m_client = nullptr;
    }
    net::HttpClient::addSharedObserver(this);
    m_observingAll = true;
}

void HTTPTrafficLogger::stopLogging() {
    std::lock_guard lock(m_mutex);
    if (m_client) {
        m_client->removeObserver(this);
    }
    m_client = nullptr;
    if (m_observingAll) {
        net::HttpClient::removeSharedObserver(this);
        m_observingAll = false;
    }
}

bool HTTPTrafficLogger::isLogging() const {
    std::lock_guard lock(m_mutex);
    return m_observingAll || !m_client.isNull();
}

unsigned HTTPTrafficLogger::level() const {
    return m_level.load();
}

void HTTPTrafficLogger::setLevel(unsigned level) {
    m_level.store(level);
}

unsigned HTTPTrafficLogger::levelForSetting(bool logHttpTraffic) {
    return logHttpTraffic ? kLevelFull : kLevelOff;
}

void HTTPTrafficLogger::applySetting(const SettingsManager& settings) {
    setLevel(levelForSetting(settings.boolSettingInGroup(settingkeys::kLogGroup, settingkeys::kLogHttpTraffic)));
}

void HTTPTrafficLogger::setFilterPredicate(FilterPredicate predicate) {
    m_filter = std::move(predicate);
}

bool HTTPTrafficLogger::filtered(const net::RequestRecord& request) const {
    return m_filter && m_filter(request);
}

QString HTTPTrafficLogger::bodyToPrintForRequest(const net::RequestRecord& request) {
    if (request.body.isEmpty()) {
        return {};
    }
    if (std::optional<QString> binary = binarySummary(request.body, request.headers)) {
        return *binary;
    }
    // A JSON body is redacted by its keys: split as a form, a secret holding "=" or "&" would give made-up field
    // names that carry its pieces. Declared JSON that does not parse is not printed at all; an undeclared body is
    // JSON when it parses as an object or array.
    const BodyKind kind = declaredKind(request.headers);
    if (kind == BodyKind::Json) {
        return printableJson(request.body).value_or(kMask);
    }
    if (kind == BodyKind::Other) {
        if (std::optional<QString> json = printableJson(request.body)) {
            return *json;
        }
    }
    const QString text = QString::fromUtf8(request.body);
    QMap<QString, QString> entries;
    for (const QString& part : text.split(QLatin1Char('&'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2) {
            continue;
        }
        QString value = pieces.at(1);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        value = QUrl::fromPercentEncoding(value.toUtf8());
        entries.insert(pieces.at(0), isCredentialName(pieces.at(0)) ? kMask : value);
    }
    if (entries.isEmpty()) {
        return text;
    }
    QStringList printed;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        printed.append(it.key() + QStringLiteral(": ") + it.value());
    }
    return QLatin1Char('{') + printed.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString HTTPTrafficLogger::objectToPrintForResponse(const net::ResponseRecord& response) {
    if (response.body.isEmpty()) {
        return {};
    }
    return binarySummary(response.body, response.headers).value_or(printableText(response.body));
}

QString HTTPTrafficLogger::printableUrl(const QUrl& url) {
    // Assembled by hand rather than through QUrl, which would percent-encode the mask in a path.
    QString printable = url.toString(QUrl::RemovePassword | QUrl::RemovePath | QUrl::RemoveQuery |
                                     QUrl::RemoveFragment | QUrl::FullyEncoded);
    printable += maskedPath(url.path(QUrl::FullyEncoded));
    if (url.hasQuery()) {
        QStringList items;
        for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            const QString name = equals < 0 ? item : item.left(equals);
            items.append(equals >= 0 && isCredentialName(QUrl::fromPercentEncoding(name.toUtf8()))
                             ? name + QLatin1Char('=') + kMask
                             : item);
        }
        printable += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    if (url.hasFragment()) {
        printable += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    }
    return printable;
}

QString HTTPTrafficLogger::printableHeaders(const net::HeaderList& headers) {
    QStringList printed;
    for (const auto& [name, value] : headers) {
        const QString key = QString::fromLatin1(name);
        printed.append(key + QStringLiteral(": ") + (isCredentialName(key) ? kMask : QString::fromLatin1(value)));
    }
    return QLatin1Char('{') + printed.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void HTTPTrafficLogger::requestStarted(const net::RequestRecord& request) {
    // The client measures each request itself, so no start time needs keeping here.
    const unsigned level = m_level.load();
    if ((level != kLevelFull && level != kLevelShort) || filtered(request)) {
        return;
    }
    const QString method = QString::fromLatin1(request.method);
    const QString url = printableUrl(request.url);
    if (level == kLevelShort) {
        LOG_INFO(QStringLiteral("%1 '%2'").arg(method, url));
    } else {
        LOG_INFO(QStringLiteral("%1 '%2': %3 %4")
                     .arg(method, url, printableHeaders(request.headers), bodyToPrintForRequest(request)));
    }
}

void HTTPTrafficLogger::requestFinished(const net::RequestRecord& request, const net::ResponseRecord& response) {
    const unsigned level = m_level.load();
    if (level == kLevelOff || filtered(request)) {
        return;
    }
    const QString url = printableUrl(request.url);
    const QString status = QString::number(response.status);
    if (response.error) {
        if (level <= kHighestErrorLevel) {
            LOG_ERROR(QStringLiteral("[Error] %1 '%2' (%3) [%4 s]: %5")
                          .arg(QString::fromLatin1(request.method), url, status, seconds(response.duration),
                               response.error->logText()));
        }
        return;
    }
    if (level == kLevelShort) {
        LOG_INFO(QStringLiteral("%1 '%2' [%3 s]").arg(status, url, seconds(response.duration)));
    } else if (level == kLevelFull) {
        LOG_INFO(QStringLiteral("%1 '%2' [%3 s]: %4 %5")
                     .arg(status, url, seconds(response.duration), printableHeaders(response.headers),
                          objectToPrintForResponse(response)));
    }
}
