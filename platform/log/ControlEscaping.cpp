/*
 * Escapes characters that could split or disguise a log line. A first scan returns the text
 * unchanged when it has nothing to escape. Otherwise a second pass copies it unit by unit: it
 * keeps surrogate pairs, writes \n, \r and \t by name, and sends every other flagged unit through
 * appendHex.
 */
#include "platform/log/ControlEscaping.h"

#include <algorithm>

namespace logging {
namespace {

bool isBidiControl(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

bool needsEscape(char16_t u) {
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || isBidiControl(u);
}

void appendHex(QString& out, char16_t u) {
    const QString digits = QString::number(unsigned(u), 16).toUpper();
    if (u < 0x100) {
        out += QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'));
    } else {
        out += QStringLiteral("\\u{") + digits.rightJustified(4, QLatin1Char('0')) + QLatin1Char('}');
    }
}

}  // namespace

QString escapeControlCharacters(const QString& text) {
    // Any surrogate sends the text down the slow path, even one in a proper pair; the loop below
    // then copies such pairs unchanged.
    const auto found =
        std::find_if(text.begin(), text.end(), [](QChar c) { return needsEscape(c.unicode()) || c.isSurrogate(); });
    if (found == text.end()) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // A high surrogate followed by a low one is copied as two units. A lone half of either
        // kind falls through to the switch and is escaped.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        switch (u) {
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            default:
                if (needsEscape(u) || QChar::isSurrogate(u)) {
                    appendHex(out, u);
                } else {
                    out += QChar(u);
                }
        }
    }
    return out;
}

}  // namespace logging
