// Design note. Redaction runs on every log line, on the thread that logs (often the GUI thread), and over text that
// comes from outside: answers of any size and shape. It is therefore a hand-written scanner whose passes each look
// at every character a bounded number of times, so that its time is linear in the text whatever the text holds.
// (Regular expressions that retry a credential word at every start position took minutes over a few hundred
// kilobytes of such words.) Each pass masks one form: JSON members with a quoted value, JSON members with a bare
// value, the credential headers, and credential parameters of queries and forms. The passes run one after the
// other over the result of the one before.
#include "platform/log/Redaction.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace logging {

namespace {

// A key counts as a credential when its name contains one of these words.
constexpr std::array<std::u16string_view, 5> kCredentialWords = {u"token", u"password", u"passwd", u"secret",
                                                                 u"authorization"};

char16_t lowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Whether text[at, at + word.size()) is `word` (lower case), ignoring ASCII case.
bool startsWithWord(QStringView text, qsizetype at, std::u16string_view word) {
    if (at + qsizetype(word.size()) > text.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (lowerAscii(text[at + qsizetype(i)].unicode()) != word[i]) {
            return false;
        }
    }
    return true;
}

// Whether `name` contains a credential word. Each word is tried at each position: a fixed number of comparisons
// per character, none of which look back.
bool namesCredential(QStringView name) {
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t first = lowerAscii(name[at].unicode());
        for (const std::u16string_view word : kCredentialWords) {
            if (first == word.front() && startsWithWord(name, at, word)) {
                return true;
            }
        }
    }
    return false;
}

qsizetype skipSpaces(QStringView text, qsizetype at) {
    while (at < text.size() && isSpace(text[at].unicode())) {
        ++at;
    }
    return at;
}

// After a JSON key ending before `at`: the position after "\s*:\s*", or -1 when no colon follows.
qsizetype afterColon(QStringView text, qsizetype at) {
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != u':') {
        return -1;
    }
    return skipSpaces(text, at + 1);
}

// A JSON member whose key names a credential: the key's closing quote and the start of its value (after the colon and
// the spaces around it).
struct CredentialMember {
    qsizetype keyEnd = 0;
    qsizetype value = 0;
};

// The next member from `at` on whose key names a credential and is followed by a colon; none when the text holds no
// more. A key is the text between two neighbouring quotes without a backslash, so each stretch between quotes is
// looked at once; a caller that does not take the member goes on from its keyEnd.
std::optional<CredentialMember> nextCredentialMember(QStringView text, qsizetype at) {
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'"', at);
        if (open < 0) {
            return std::nullopt;
        }
        qsizetype close = open + 1;
        while (close < text.size() && text[close] != u'"' && text[close] != u'\\') {
            ++close;
        }
        if (close >= text.size()) {
            return std::nullopt;
        }
        at = close;
        if (text[close] == u'\\' || !namesCredential(text.sliced(open + 1, close - open - 1))) {
            continue;
        }
        const qsizetype value = afterColon(text, close + 1);
        if (value < 0 || value >= text.size()) {
            continue;
        }
        return CredentialMember{close, value};
    }
    return std::nullopt;
}

// "someToken": "value" (also with escaped quotes inside the value) becomes "someToken": "<redacted>". A value whose
// closing quote never comes (a cut-off line) is masked to the end: what follows the key is the secret.
QString maskQuotedMembers(QStringView text) {
    QString out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (const std::optional<CredentialMember> member = nextCredentialMember(text, at)) {
        if (text[member->value] != u'"') {
            at = member->keyEnd;
            continue;
        }
        qsizetype end = member->value + 1;
        while (end < text.size() && text[end] != u'"') {
            end += text[end] == u'\\' ? 2 : 1;
        }
        out += text.sliced(copied, member->value - copied);
        out += u'"';
        out += QLatin1String(kRedacted);
        out += u'"';
        copied = std::min(end + 1, text.size());
        at = copied;
    }
    if (copied == 0) {
        return text.toString();
    }
    out += text.sliced(copied);
    return out;
}

bool endsBareValue(char16_t c) {
    return c == u',' || c == u'}' || c == u']' || isSpace(c);
}

// "token": 12345 (an unquoted scalar) becomes "token": <redacted>.
QString maskBareMembers(QStringView text) {
    QString out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (const std::optional<CredentialMember> member = nextCredentialMember(text, at)) {
        if (text[member->value] == u'"' || endsBareValue(text[member->value].unicode())) {
            at = member->keyEnd;
            continue;
        }
        qsizetype end = member->value;
        while (end < text.size() && !endsBareValue(text[end].unicode())) {
            ++end;
        }
        out += text.sliced(copied, member->value - copied);
        out += QLatin1String(kRedacted);
        copied = end;
        at = end;
    }
    if (copied == 0) {
        return text.toString();
    }
    out += text.sliced(copied);
    return out;
}

bool startsHeaderName(char16_t c) {
    return isSpace(c) || c == u'{' || c == u',' || c == u';' || c == u'[';
}

// The length of a credential header's name at `at` ("Authorization", "Proxy-Authorization", "X-App-Secret"), or 0.
qsizetype headerNameAt(QStringView text, qsizetype at) {
    qsizetype name = at;
    if (startsWithWord(text, name, u"proxy-")) {
        name += 6;
    }
    for (const std::u16string_view header :
         {std::u16string_view(u"authorization"), std::u16string_view(u"x-app-secret")}) {
        if (startsWithWord(text, name, header)) {
            return name - at + qsizetype(header.size());
        }
    }
    return 0;
}

// Authorization: Basic abc=   X-App-Secret: s3cret   (the value runs to the end of the line or a quote).
QString maskHeaders(QStringView text) {
    QString out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (at > 0 && !startsHeaderName(text[at - 1].unicode())) {
            ++at;
            continue;
        }
        const qsizetype name = headerNameAt(text, at);
        if (name == 0) {
            ++at;
            continue;
        }
        const qsizetype value = afterColon(text, at + name);
        if (value < 0) {
            at += name;
            continue;
        }
        qsizetype end = value;
        while (end < text.size() && text[end] != u'"' && text[end] != u'\r' && text[end] != u'\n') {
            ++end;
        }
        if (end == value) {
            at = value;
            continue;
        }
        out += text.sliced(copied, value - copied);
        out += QLatin1String(kRedacted);
        copied = end;
        at = end;
    }
    if (copied == 0) {
        return text.toString();
    }
    out += text.sliced(copied);
    return out;
}

bool isParameterNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
           c == u'-';
}

bool startsParameter(char16_t c) {
    return c == u'?' || c == u'&' || c == u';' || c == u',' || c == u'(' || isSpace(c);
}

bool endsParameterValue(char16_t c) {
    return c == u'&' || c == u'#' || c == u'"' || c == u'\'' || c == u',' || c == u';' || c == u')' || isSpace(c);
}

// ?token=abc&password=x (queries and form bodies; the value runs to the next separator). A parameter's name is a
// whole run of name characters that starts the text or follows a separator, and is followed by "=".
QString maskParameters(QStringView text) {
    QString out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (!isParameterNameCharacter(text[at].unicode())) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        while (at < text.size() && isParameterNameCharacter(text[at].unicode())) {
            ++at;
        }
        const bool separated = start == 0 || startsParameter(text[start - 1].unicode());
        if (!separated || at >= text.size() || text[at] != u'=' || !namesCredential(text.sliced(start, at - start))) {
            continue;
        }
        const qsizetype value = at + 1;
        qsizetype end = value;
        while (end < text.size() && !endsParameterValue(text[end].unicode())) {
            ++end;
        }
        out += text.sliced(copied, value - copied);
        out += QLatin1String(kRedacted);
        copied = end;
        at = end;
    }
    if (copied == 0) {
        return text.toString();
    }
    out += text.sliced(copied);
    return out;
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
    // Most lines carry no credential; the cheap scan keeps the passes off them.
    if (!mayHoldCredential(text)) {
        return text;
    }
    QString result = maskQuotedMembers(text);
    result = maskBareMembers(result);
    result = maskHeaders(result);
    return maskParameters(result);
}

}  // namespace logging
