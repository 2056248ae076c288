/*
 * Checks the mailto filter from outside. The input bytes become a URL,
 * SystemOpener::outwardAddress filters it, and the encoded result is checked for its scheme, its
 * characters, its recipients and its query fields, and for whether filtering it again changes it.
 * Any breach goes through fail, which prints the address and aborts so the fuzzer records it.
 */
#include "platform/device/MailtoFilter.h"
#include "platform/device/SystemOpener.h"

#include <QStringList>
#include <QUrl>

#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QString& address) {
    std::fprintf(stderr, "mailto_address: %s: %s\n", what, qPrintable(address));
    std::abort();
}

// Splits on commas and keeps empty parts, so "a@x,,b@y" yields three recipients, and an empty list
// yields one empty recipient. Each must pass MailtoFilter.
void checkRecipients(const QString& list, const QString& address) {
    for (const QString& recipient : list.split(QLatin1Char(','))) {
        if (!device::MailtoFilter::isPassableRecipient(recipient)) {
            fail("a recipient that may not pass went out", address);
        }
    }
}

}  // namespace

// A mailto address of a document's link or of a web page, as the system opener gets it before it starts the mail
// program: as the web engine hands it over (encoded) or as a document spells it. The first byte picks the form.
// Whatever goes out is a mailto address of recipients, "cc", "bcc", "subject" and "body" only, in plain ASCII
// without blanks, and filtering it again changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray text = fuzz::bytes(data + 1, size - 1);
    // An even first byte takes the text as already encoded; an odd one parses it as a Unicode
    // string.
    const QUrl url = data[0] % 2 == 0 ? QUrl::fromEncoded(text) : QUrl(QString::fromUtf8(text));
    const std::optional<QUrl> outward = device::SystemOpener::outwardAddress(url);
    // Input that is refused, or that is not a mailto URL, is not checked further.
    if (!outward || url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0) {
        return 0;
    }
    // The checks below run on the fully encoded form, so non-ASCII text is acceptable only as
    // percent escapes.
    const QString address = outward->toString(QUrl::FullyEncoded);
    if (!address.startsWith(QLatin1String("mailto:"))) {
        fail("not a mailto address", address);
    }
    for (const QChar c : address) {
        // The space character (0x20), control characters, DEL (0x7f) and anything above are all
        // rejected.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            fail("a character outside printable ASCII", address);
        }
    }
    // The path is decoded first, so an encoded comma there also splits recipients.
    checkRecipients(outward->path(QUrl::FullyDecoded), address);
    // Empty parts are skipped, so "&&" adds no field. A bare "attach" with no "=" gets that name
    // and an empty value, so it fails.
    for (const QString& field : outward->query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString name = field.section(QLatin1Char('='), 0, 0);
        // The value is everything after the first "="; for example, "body=a=b" gives "a=b".
        const QString value = QUrl::fromPercentEncoding(field.section(QLatin1Char('='), 1).toUtf8());
        // Names are compared case-sensitively, so a "Subject" field passes only if the filter has
        // lowercased it or dropped it.
        if (name == QLatin1String("cc") || name == QLatin1String("bcc")) {
            checkRecipients(value, address);
        } else if (name == QLatin1String("subject")) {
            if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
                fail("a line break in the subject", address);
            }
        } else if (name != QLatin1String("body")) {
            fail("a field that may not pass went out", address);
        }
    }
    // Filtering must be idempotent: a second pass has to reproduce the same encoded text.
    const std::optional<QUrl> again = device::SystemOpener::outwardAddress(*outward);
    if (!again || again->toString(QUrl::FullyEncoded) != address) {
        fail("filtering the filtered address changed it", address);
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const QByteArray addresses[] = {
        "mailto:sales@example.org",
        "mailto:a@example.org?attach=/home/u/.ssh/id_rsa",
        "mailto:a@example.org?ATTACH=%2Fetc%2Fpasswd&subject=Hi&body=See%20you",
        "mailto:a@example.org?%61ttach=/etc/passwd&Attachment=x&attach",
        "mailto:a@example.org?subject=x;attach=/etc/passwd",
        "mailto:a@example.org?subject=Hi%0D%0ABcc:%20evil@example.net",
        "mailto:a@example.org?cc=b@example.org,-x@example.org&bcc=c@example.org&to=d@example.org",
        "mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd",
        "mailto:?to=a@example.org&attach=/etc/passwd",
        "mailto://a@example.org?attach=x",
        "mailto:a@example.org#attach=/etc/passwd",
        "mailto:a@example.org?body=line%0D%0Anext%07%1B[2J&body=second",
        "MAILTO:a@example.org?Subject=%E2%82%AC%20price&&",
        "mailto:%22evil%22@example.org",
        "mailto:a@example.org?subject=%FF%FE%00&body=%C3",
        "mailto:a@example.org?from=boss@example.org&in-reply-to=%3Cid%3E&x-priority=1",
    };
    std::vector<QByteArray> seeds;
    for (const QByteArray& address : addresses) {
        // Each address is seeded in both forms, with the encoded-form byte first and the
        // string-form byte second.
        seeds.push_back('\0' + address);
        seeds.push_back('\1' + address);
    }
    return seeds;
}
