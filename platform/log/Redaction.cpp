#include "platform/log/Redaction.h"

#include <QRegularExpression>

namespace logging {

namespace {

// A key counts as a credential when its name contains one of these words.
constexpr auto kCredentialWord = "(?:token|password|passwd|secret|authorization)";

const QRegularExpression& jsonMember() {
    // "someToken": "value"  (also with escaped quotes inside the value)
    static const QRegularExpression expression(
        QStringLiteral(R"re(("[^"\\]*%1[^"\\]*"\s*:\s*)"(?:[^"\\]|\\.)*")re").arg(QLatin1String(kCredentialWord)),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& jsonNumberMember() {
    // "token": 12345  (unquoted scalars)
    static const QRegularExpression expression(
        QStringLiteral(R"re(("[^"\\]*%1[^"\\]*"\s*:\s*)(?!["\s])[^,}\]\s]+)re").arg(QLatin1String(kCredentialWord)),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& header() {
    // Authorization: Basic abc=   X-App-Secret: s3cret   (value runs to the end of the line)
    static const QRegularExpression expression(
        QStringLiteral(R"re(((?:^|[\s{,;\[])(?:proxy-)?(?:authorization|x-app-secret)\s*:\s*)([^"\r\n]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& parameter() {
    // ?token=abc&password=x   (queries and form bodies; the value runs to the next separator)
    static const QRegularExpression expression(
        QStringLiteral(R"re(((?:^|[?&;\s,(])[A-Za-z0-9_.\-]*%1[A-Za-z0-9_.\-]*=)([^&\s#"',;)]*))re")
            .arg(QLatin1String(kCredentialWord)),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

bool mayHoldCredential(const QString& text) {
    for (const char* word : {"token", "passw", "secret", "authorization"}) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString redact(const QString& text) {
    // Most lines carry no credential; the cheap scan keeps the regular expressions off them.
    if (!mayHoldCredential(text)) {
        return text;
    }
    const QString masked = QString::fromLatin1(kRedacted);
    QString result = text;
    result.replace(jsonMember(), QStringLiteral("\\1\"") + masked + QStringLiteral("\""));
    result.replace(jsonNumberMember(), QStringLiteral("\\1") + masked);
    result.replace(header(), QStringLiteral("\\1") + masked);
    result.replace(parameter(), QStringLiteral("\\1") + masked);
    return result;
}

}  // namespace logging
