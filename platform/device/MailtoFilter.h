#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace device {

// What of a mailto address may reach the desktop's mail program.
//
// A mailto address carries header fields in its query, and desktop mail programs honour more of them than a link
// in a document may decide: "attach" attaches a file of the user's (a link could mail the user's keys away), and
// "from", "in-reply-to" or "x-..." fields forge the mail. Only the recipients (the path and the "to", "cc" and "bcc"
// fields), "subject" and "body" pass. The address is rebuilt from them with every value percent-encoded, so that no
// spelling of the original (case, encoding, ";" read as a separator by some programs, an encoded "?" inside the
// path) can smuggle another field through.
class MailtoFilter {
public:
    // The passable part of a mailto address, rebuilt: "mailto:" with the To recipients (those of the path, then those
    // of "to" fields) separated by ",", then "cc", "bcc", "subject" and "body" in that order, each at most once and
    // only when not empty. Recipients that are not plain mail addresses are left out; line breaks and other control
    // characters in the subject become blanks, and in the body only line breaks and tabs stay. Nothing when `address`
    // is no mailto address or no To recipient is left.
    static std::optional<QUrl> filtered(const QUrl& address);

    // Whether one recipient passes: a plain "local@domain" address (as the mail composer takes them) without the
    // characters that give a mailto address its structure.
    static bool isPassableRecipient(const QString& recipient);
};

}  // namespace device
