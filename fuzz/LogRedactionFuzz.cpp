#include "platform/log/Redaction.h"

#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "log_redaction: %s\n", what);
    std::abort();
}

const QString kSecret = QStringLiteral("F0Z2S3CR3T");

}  // namespace

// Any text that reaches the log (answers, file names, scanned codes) redacted as every log line is: it ends (the
// fuzzer's time limit catches a scan that looks back), a text without a credential word comes back unchanged, and a
// credential parameter on a line of its own after it is masked whatever came before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QString redacted = logging::redact(text);
    bool mayHold = false;
    for (const char* word : {"token", "passw", "secret", "authorization"}) {
        mayHold = mayHold || text.contains(QLatin1String(word), Qt::CaseInsensitive);
    }
    if (!mayHold && redacted != text) {
        fail("a text without a credential word changed");
    }
    if (!text.contains(kSecret)) {
        const QString withSecret = logging::redact(text + QStringLiteral("\ntoken=") + kSecret);
        if (withSecret.contains(kSecret)) {
            fail("a token parameter on a line of its own was not masked");
        }
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return {
        "GET https://cms.example/api2/file/list?token=abc&locale=7",
        "username=anna&password=hunter2&remember=1",
        "Authorization: Basic YW5uYTpodW50ZXIy",
        "headers: {X-App-Secret: s3cr3t, Proxy-Authorization : x}",
        R"({"user":"anna","password":"hun\"ter2","token":"abc"})",
        R"({"login_secret": "xyz", "pushToken": 12345, "n": 1})",
        R"({"Authorization":"Bearer q","nested":{"appSecret":"s","list":[{"token":null}]}})",
        R"({"token":"cut off)",
        "Imported 12 files for locale de",
        QByteArray(4096, 't'),
        QByteArray("tokenpasswordsecret").repeated(200),
        QByteArray("\"token ").repeated(200),
        QByteArray("\"a\\\"token\": \"x\\").repeated(50),
        QByteArray("\xff\xfe token=\x00\x01", 11),
    };
}
