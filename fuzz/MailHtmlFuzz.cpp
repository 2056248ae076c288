#include "platform/device/MailComposeController.h"

#include "fuzz/FuzzTarget.h"

// The mail body's HTML as the mail program receives it (the share texts hold server titles and links), and the
// name an attachment is stored under (from a server's document title). The first byte picks the reader, so that
// each sees whole inputs of its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QString text = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    if (data[0] % 2 == 0) {
        (void)device::MailComposeController::plainTextFromHTML(text);
    } else {
        (void)device::MailComposeController::sanitizedAttachmentName(text);
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const QByteArray bodies[] = {
        "<html><head><title>Share</title><style>p{color:red}</style></head><body><p>Hello,</p>"
        "<p>see <a href=\"https://cms.example/share/abc?x=1&amp;y=2\">the catalogue</a> &amp; the price list.</p>"
        "<br/>Kind regards<br>Anna<script>alert(1)</script></body></html>",
        "<a href='mailto:a@b.example'>mailto:a@b.example</a> <a href=\"\"></a> "
        "&lt;&gt;&quot;&#39;&#x20AC;&#8364;&euro;",
        "Gr\xc3\xbc\xc3\x9f"
        "e &auml;&ouml;&uuml; <b>fett</b>   und\n\n  leer<!-- Kommentar --> <p",
        "<TABLE><TR><TD>1</TD><TD>2</TD></TR></TABLE>&#0;&#xFFFFFFFF;&#55296;&bogus;",
    };
    const QByteArray names[] = {
        "Katalog 2026.pdf",
        "../../etc/passwd",
        "...-\xc3\xa9t\xc3\xa9 :*?\"<>|\\/\t\x01name.with.many.dots.pdf",
        "",
    };
    std::vector<QByteArray> seeds;
    for (const QByteArray& body : bodies) {
        seeds.push_back('\0' + body);
    }
    for (const QByteArray& name : names) {
        seeds.push_back('\1' + name);
    }
    seeds.push_back('\1' + QByteArray(300, 'a') + ".pdf");
    return seeds;
}
