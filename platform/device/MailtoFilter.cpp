/*
 * Rebuilds a mailto address from its recipients, subject and body alone. filtered splits the query
 * on raw "&" before decoding each name and value. Recipients go through addRecipients, which
 * checks each with the mail composer's address test and skips case-insensitive duplicates. Subject
 * and body lose their control characters, the number of dropped fields and refused recipients is
 * logged, and every kept part is percent-encoded again before a strict parse.
 */
#include "platform/device/MailtoFilter.h"

#include "platform/device/MailComposeController.h"
#include "platform/log/Log.h"

#include <QByteArrayList>
#include <QStringList>

namespace device {
namespace {

// Other_Control does not include the Unicode line and paragraph separators, so they are named here
// to be treated the same way.
bool isControl(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Only "%XX" sequences are decoded, read as UTF-8: "%C3%A9" becomes "é", and a "+" stays a "+".
QString decoded(const QString& encodedText) {
    return QUrl::fromPercentEncoding(encodedText.toUtf8());
}

// Adds the passable recipients of a ","-separated list, each once; counts the others.
void addRecipients(const QString& list, QStringList& into, int& refused) {
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString recipient = part.trimmed();
        // A part made only of blanks survives SkipEmptyParts but is empty once trimmed; it is
        // neither kept nor counted.
        if (recipient.isEmpty()) {
            continue;
        }
        if (!MailtoFilter::isPassableRecipient(recipient)) {
            ++refused;
        } else if (!into.contains(recipient, Qt::CaseInsensitive)) {
            into << recipient;
        }
    }
}

// A subject is one header line: a line break in it would start another header in a program that copies it as is.
QString subjectText(QString value) {
    // Controls are replaced rather than removed, so words on either side of a break stay apart:
    // "Hi\r\nthere" becomes "Hi  there".
    for (QChar& c : value) {
        if (isControl(c)) {
            c = QLatin1Char(' ');
        }
    }
    return value;
}

QString bodyText(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        // Here the other controls and the two separators are removed outright, not turned into
        // blanks.
        if (!isControl(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            text.append(c);
        }
    }
    return text;
}

QByteArray encodedList(const QStringList& recipients) {
    QByteArrayList parts;
    for (const QString& recipient : recipients) {
        // Everything but unreserved characters and "@" is encoded, so the "," from join are the
        // only separators in the list.
        parts << QUrl::toPercentEncoding(recipient, QByteArrayLiteral("@"));
    }
    return parts.join(',');
}

}  // namespace

bool MailtoFilter::isPassableRecipient(const QString& recipient) {
    return MailComposeController::isAcceptableAddress(recipient);
}

std::optional<QUrl> MailtoFilter::filtered(const QUrl& address) {
    // "mailto://..." is read with an authority and no path: no address a mail program would take as meant.
    if (!address.isValid() || address.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 ||
        !address.authority().isEmpty()) {
        return std::nullopt;
    }
    QStringList to;
    QStringList cc;
    QStringList bcc;
    std::optional<QString> subject;
    std::optional<QString> body;
    int refused = 0;
    int dropped = 0;
    // The path is decoded before it is split, so an encoded "%2C" separates recipients just as ","
    // does. Path recipients come first in To.
    addRecipients(address.path(QUrl::FullyDecoded), to, refused);
    // Split before decoding: an encoded "&" or "=" belongs to the value it sits in.
    const QString query = address.query(QUrl::FullyEncoded);
    for (const QString& field : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        // Names are decoded and lowercased, so "TO", "Subject" and "%73ubject" are all recognised.
        const QString name = decoded(equals < 0 ? field : field.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : decoded(field.mid(equals + 1));
        if (name == QLatin1String("to")) {
            addRecipients(value, to, refused);
        } else if (name == QLatin1String("cc")) {
            addRecipients(value, cc, refused);
        } else if (name == QLatin1String("bcc")) {
            addRecipients(value, bcc, refused);
        } else if (name == QLatin1String("subject") && !subject) {
            subject = subjectText(value);
        } else if (name == QLatin1String("body") && !body) {
            body = bodyText(value);
        } else {
            // Every other name, including a repeated subject or body, is counted here.
            ++dropped;
        }
    }
    // Only the counts are logged, never addresses or text.
    if (refused > 0 || dropped > 0) {
        LOG_INFO(QStringLiteral("A mail address went to the mail program without %1 field(s) and %2 recipient(s)")
                     .arg(dropped)
                     .arg(refused));
    }
    // Cc or Bcc recipients alone give no address.
    if (to.isEmpty()) {
        return std::nullopt;
    }
    QByteArray text = QByteArrayLiteral("mailto:") + encodedList(to);
    QByteArrayList fields;
    if (!cc.isEmpty()) {
        fields << QByteArrayLiteral("cc=") + encodedList(cc);
    }
    if (!bcc.isEmpty()) {
        fields << QByteArrayLiteral("bcc=") + encodedList(bcc);
    }
    if (subject && !subject->isEmpty()) {
        // No character is exempt, so "&", "=", "?" and "#" in the value are encoded and cannot
        // start another field.
        fields << QByteArrayLiteral("subject=") + QUrl::toPercentEncoding(*subject);
    }
    if (body && !body->isEmpty()) {
        fields << QByteArrayLiteral("body=") + QUrl::toPercentEncoding(*body);
    }
    if (!fields.isEmpty()) {
        text += '?' + fields.join('&');
    }
    // If the strict parse fails, nothing is returned rather than a partial address.
    QUrl rebuilt = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!rebuilt.isValid()) {
        return std::nullopt;
    }
    return rebuilt;
}

}  // namespace device
