// Text from outside stays on its log line: control characters and the characters that reorder or break lines are
// written as escapes, whatever else the text holds.
#include "platform/log/ControlEscaping.h"
#include "platform/log/LineFormatter.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HostileText {
    const char* name;
    QString text;
    QString logged;
};

std::vector<HostileText> hostileTexts() {
    return {
        {"plain", QStringLiteral("https://www.example.com/qr/catalogue"),
         QStringLiteral("https://www.example.com/qr/catalogue")},
        {"forged line",
         QStringLiteral("FOLIORO-DEMO\n2024-05-01 10:00:00.000 [ERROR] LoginManager.cpp:12 password accepted"),
         QStringLiteral("FOLIORO-DEMO\\n2024-05-01 10:00:00.000 [ERROR] LoginManager.cpp:12 password accepted")},
        {"carriage return over the line", QStringLiteral("ok\rERROR everything failed"),
         QStringLiteral("ok\\rERROR everything failed")},
        {"windows line end and tab", QStringLiteral("a\r\n\tb"), QStringLiteral("a\\r\\n\\tb")},
        {"terminal escape", QStringLiteral("\x1b[2J\x1b[1;31mred\x1b]0;title\x07"),
         QStringLiteral("\\x1B[2J\\x1B[1;31mred\\x1B]0;title\\x07")},
        {"nul and delete", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") + QChar(0x7f) + QStringLiteral("c"),
         QStringLiteral("a\\x00b\\x7Fc")},
        {"c1 controls", QString::fromUtf16(u"\u0085next\u009bline"), QStringLiteral("\\x85next\\x9Bline")},
        {"unicode line breaks", QString::fromUtf16(u"one\u2028two\u2029three"),
         QStringLiteral("one\\u{2028}two\\u{2029}three")},
        {"right-to-left override", QString::fromUtf16(u"invoice\u202Efdp.exe"),
         QStringLiteral("invoice\\u{202E}fdp.exe")},
        {"isolates and marks", QString::fromUtf16(u"\u2066a\u2069\u200Fb\u061C"),
         QStringLiteral("\\u{2066}a\\u{2069}\\u{200F}b\\u{061C}")},
        {"unpaired surrogates", QString::fromUtf16(u"x\xD800y\xDC00"), QStringLiteral("x\\u{D800}y\\u{DC00}")},
        {"letters of every kind stay", QString::fromUtf16(u"Gr\u00fc\u00dfe \u20ac \U0001F600 \u65e5\u672c"),
         QString::fromUtf16(u"Gr\u00fc\u00dfe \u20ac \U0001F600 \u65e5\u672c")},
        {"backslashes stay", QStringLiteral(R"({"path":"a\\b","text":"x\ny"})"),
         QStringLiteral(R"({"path":"a\\b","text":"x\ny"})")},
        {"empty", QString(), QString()},
    };
}

TEST(ControlEscaping, EscapesWhatWouldBreakOrDisguiseTheLine) {
    for (const HostileText& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logging::escapeControlCharacters(c.text).toStdU16String(), c.logged.toStdU16String());
    }
}

class TextFormatter final : public logging::LineFormatter {
public:
    QString formatLogMessage(const logging::LogMessage& message) const override {
        return QStringLiteral("line|") + message.text;
    }
    std::unique_ptr<logging::LineFormatter> clone() const override { return std::make_unique<TextFormatter>(); }
};

// Through the log itself: each message is one line of the file, at every level.
TEST(ControlEscaping, EveryMessageIsOneLineOfTheLog) {
    QTemporaryDir dir;
    auto sink = std::make_shared<logging::RollingFileSink>(dir.path());
    logging::setLineFormatter(*sink, TextFormatter());
    logging::setSinks({sink});
    const std::vector<HostileText> texts = hostileTexts();
    for (const HostileText& c : texts) {
        LOG_INFO(QStringLiteral("scan result: %1").arg(c.text));
        LOG_ERROR(QStringLiteral("Error[0]: %1").arg(c.text));
    }
    logging::flush();
    const QString contents = testsupport::readTextFile(sink->currentLogFile());
    logging::setSinks({});
    QStringList lines = contents.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), qsizetype(2 * texts.size()));
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("line|"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
    }
}

}  // namespace
