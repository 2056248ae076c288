/*
 * Tests cover the shared tool-state singleton and the language switcher that looks up redlining
 * texts. ToolStateTest resets the singleton around each test and records the user-interaction
 * enabled and disabled notifications in m_events, so tests can check which calls announce
 * themselves and in what order. One test swaps in an spdlog sink and a Qt message handler to see
 * where the setters' traces go. RedliningTextsTest looks up strings through
 * RedliningLanguageSwitcher, reads the bundled JSON tables directly to compare their key sets, and
 * sets the language back to English after each test.
 */
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace {

class ToolStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset runs before the observers are added; per the reset test it posts nothing
        // anyway.
        tool().resetToDefaultState();
        for (const char* name : {QVRedliningStateManager::kUserInteractionEnabledEvent,
                                 QVRedliningStateManager::kUserInteractionDisabledEvent}) {
            // Both event names append to the one list, so a test sees enabled and disabled
            // announcements interleaved in the order they were posted.
            core::NotificationCenter::defaultCenter().addObserver(
                &m_owner, QString::fromLatin1(name),
                [this](const core::Notification& note) { m_events.append(note.name); });
        }
    }
    void TearDown() override { tool().resetToDefaultState(); }

    static QVRedliningStateManager& tool() { return QVRedliningStateManager::getInstance(); }

    QObject m_owner;
    QStringList m_events;
};

TEST_F(ToolStateTest, DefaultsArePureRedTwoPointsSolidOpaqueAndNavigationOff) {
    EXPECT_EQ(&tool(), &QVRedliningStateManager::getInstance());
    EXPECT_EQ(tool().getCurrentDrawType(), QVRedliningStateManager::kDrawTypeFreehand);
    // fromRgbF(1, 0, 0, 1) is fully opaque pure red, the same colour as Qt::red used in the reset
    // test.
    EXPECT_EQ(tool().getCurrentColor(), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(tool().getCurrentLineWidth(), 2.0);
    EXPECT_TRUE(tool().getCurrentLineDashPattern().isEmpty());
    EXPECT_EQ(tool().getCurrentAlphaValue(), 1.0);
    EXPECT_FALSE(tool().getPaintMode());
    EXPECT_TRUE(tool().getUserInteraction());
}

TEST_F(ToolStateTest, ResetWritesEveryFieldBackWithoutAnEvent) {
    tool().setCurrentDrawType(QVRedliningStateManager::kDrawTypeImage);
    tool().setCurrentColor(Qt::blue);
    tool().setCurrentLineWidth(14.0);
    tool().setCurrentLineDashPattern({4, 2});
    tool().setCurrentAlphaValue(0.4);
    tool().setPaintMode(true);
    tool().setUserInteraction(false);
    // The list is cleared so that only events posted by the reset itself would show up.
    m_events.clear();

    tool().resetToDefaultState();

    EXPECT_TRUE(m_events.isEmpty());
    // Draw type 0 is the freehand default that the previous test checks.
    EXPECT_EQ(tool().getCurrentDrawType(), 0);
    EXPECT_EQ(tool().getCurrentColor(), QColor(Qt::red));
    EXPECT_EQ(tool().getCurrentLineWidth(), 2.0);
    EXPECT_TRUE(tool().getCurrentLineDashPattern().isEmpty());
    EXPECT_EQ(tool().getCurrentAlphaValue(), 1.0);
    EXPECT_FALSE(tool().getPaintMode());
    EXPECT_TRUE(tool().getUserInteraction());
}

TEST_F(ToolStateTest, UserInteractionIsAnnouncedOnEveryCallEvenWithoutChange) {
    // Each call posts, even when the value does not change, giving two disabled events and then
    // two enabled events.
    tool().setUserInteraction(false);
    tool().setUserInteraction(false);
    tool().setUserInteraction(true);
    tool().setUserInteraction(true);
    EXPECT_EQ(m_events,
              (QStringList{"QVRedliningUserinteractionDisabledEvent", "QVRedliningUserinteractionDisabledEvent",
                           "QVRedliningUserinteractionEnabledEvent", "QVRedliningUserinteractionEnabledEvent"}));
    EXPECT_TRUE(tool().getUserInteraction());
}

namespace {

// A global, because qInstallMessageHandler takes a plain function pointer that cannot carry a
// capture.
QStringList g_qtMessages;

void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_qtMessages << message;
}

// An spdlog sink that keeps only the payloads of debug-level messages, as Qt strings, for the log
// test to search.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList lines() {
        // Flushing first lets lines already logged reach sink_it_ before the copy is taken under
        // the same mutex.
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    // base_sink holds mutex_ while calling sink_it_, so m_lines needs no lock of its own here.
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (message.level == spdlog::level::debug) {
            m_lines << QString::fromUtf8(message.payload.data(), qsizetype(message.payload.size()));
        }
    }
    // Nothing is buffered, so there is nothing to flush.
    void flush_() override {}

private:
    QStringList m_lines;
};

}  // namespace

// The tool's settings are worth a line in the log when one looks for them, never a line on the terminal.
TEST_F(ToolStateTest, SettingsGoToTheDebugLogNotToTheConsole) {
    auto sink = std::make_shared<LineSink>();
    // Sink and debug level are set before the setters run; handler and level are restored right
    // after them, and the lines are read before the sink is removed.
    logging::setSinks({sink});
    const logging::Level before = logging::level();
    logging::setLevel(logging::Level::Debug);
    g_qtMessages.clear();
    // The previous handler is kept so that Qt messages go back to their normal path for the later
    // tests.
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    tool().setUserInteraction(false);
    tool().setPaintMode(true);
    tool().setCurrentLineWidth(4);
    tool().setCurrentAlphaValue(0.5);
    qInstallMessageHandler(previous);
    logging::setLevel(before);
    const QStringList lines = sink->lines();
    logging::setSinks({});
    // Any Qt message produced by the setters would be recorded in g_qtMessages and fail this
    // check; the join prints them.
    EXPECT_TRUE(g_qtMessages.isEmpty()) << g_qtMessages.join(QLatin1Char('\n')).toStdString();
    // Booleans are written as numbers: false gives "0" and true gives "1".
    EXPECT_TRUE(lines.contains(QStringLiteral("Set User Interaction: 0")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Set Paint Mode to: 1")));
}

TEST_F(ToolStateTest, HandedOutValuesAreCopies) {
    // Appending to the list passed in and clearing the list handed back both leave the stored
    // pattern at {6, 3}.
    QList<qreal> pattern{6, 3};
    tool().setCurrentLineDashPattern(pattern);
    pattern.append(1);
    QList<qreal> handedOut = tool().getCurrentLineDashPattern();
    handedOut.clear();
    EXPECT_EQ(tool().getCurrentLineDashPattern(), (QList<qreal>{6, 3}));
}

// Reads a language's table straight from the resource; if the file cannot be opened, the result is
// an empty object, which makes the key-set test fail its assertion.
QJsonObject bundleTable(const QString& language) {
    QFile file(QStringLiteral(":/QVPDFKitBundle/%1.lproj/Localizable.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

class RedliningTextsTest : public ::testing::Test {
protected:
    // Restoring English keeps the next test from inheriting whatever language the last case set.
    void TearDown() override { RedliningLanguageSwitcher::setLanguage(QStringLiteral("en")); }
};

TEST_F(RedliningTextsTest, LookupsFollowTheLanguageAndFallBackToTheDefault) {
    struct Case {
        const char* language;
        const char* key;
        const char* alter;
        const char* expected;
    };
    // A key missing from the table returns the alter text, an unknown language falls back to the
    // default texts, and "../de" is expected to get the English "No", not the German table.
    const Case cases[] = {
        {"de", "LABEL_WIDTH", "Width:", "Breite:"},
        {"en", "LABEL_WIDTH", "Width:", "Width:"},
        {"de", "YES", "Yes", "Ja"},
        {"de", "CAMERA", "Camera", "Kamera"},
        {"de", "PHOTO_LIBRARY", "Photo Library", "Fotoalbum"},
        {"de", "HELP_UNDO", "MISSING_TITLE", "Rückgängig"},
        {"de", "HELP_NOT_A_BUTTON", "MISSING_TITLE", "MISSING_TITLE"},
        {"en", "HELP_TEXT_NOT_A_BUTTON", "MISSING_DESCRIPTION", "MISSING_DESCRIPTION"},
        {"xx", "LABEL_WIDTH", "Width:", "Width:"},
        {"xx", "HELP_HELP", "MISSING_TITLE", "MISSING_TITLE"},
        {"../de", "NO", "No", "No"},
    };
    for (const Case& c : cases) {
        RedliningLanguageSwitcher::setLanguage(QString::fromUtf8(c.language));
        // The current language echoes whatever was set, even a name that has no table.
        EXPECT_EQ(RedliningLanguageSwitcher::getCurrentLanguage(), QString::fromUtf8(c.language));
        EXPECT_EQ(RedliningLanguageSwitcher::get(QString::fromUtf8(c.key), QString::fromUtf8(c.alter)),
                  QString::fromUtf8(c.expected))
            << c.language << " " << c.key;
    }
}

TEST_F(RedliningTextsTest, EveryToolbarButtonHasATitleAndADescriptionInBothLanguages) {
    // Help names exist only for types 1000 to 1015; 999 and 1016 give an empty name.
    EXPECT_EQ(RedliningLanguageSwitcher::helpNameForButtonType(1000), QStringLiteral("UNDO"));
    EXPECT_EQ(RedliningLanguageSwitcher::helpNameForButtonType(1015), QStringLiteral("HELP"));
    EXPECT_TRUE(RedliningLanguageSwitcher::helpNameForButtonType(999).isEmpty());
    EXPECT_TRUE(RedliningLanguageSwitcher::helpNameForButtonType(1016).isEmpty());
    for (const char* language : {"en", "de"}) {
        RedliningLanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (int type = 1000; type <= 1015; ++type) {
            const QString name = RedliningLanguageSwitcher::helpNameForButtonType(type);
            // The title key is "HELP_" plus the name and the description key is "HELP_TEXT_" plus
            // the name; getting back the alter text means the key is missing.
            EXPECT_NE(RedliningLanguageSwitcher::get("HELP_" + name, "MISSING_TITLE"), "MISSING_TITLE")
                << language << " " << type;
            EXPECT_NE(RedliningLanguageSwitcher::get("HELP_TEXT_" + name, "MISSING_DESCRIPTION"), "MISSING_DESCRIPTION")
                << language << " " << type;
        }
    }
}

TEST_F(RedliningTextsTest, BothLanguagesCarryTheSameKeys) {
    // bundleTable reads the resource directly, so the bundle has to be registered before it is
    // read.
    RedliningLanguageSwitcher::setLanguage(QStringLiteral("en"));  // registers the bundle
    const QStringList english = bundleTable(QStringLiteral("en")).keys();
    const QStringList german = bundleTable(QStringLiteral("de")).keys();
    ASSERT_FALSE(english.isEmpty());
    // QJsonObject keeps its keys sorted, so the two lists compare equal whenever the sets match,
    // whatever order the files use.
    EXPECT_EQ(english, german);
    for (const char* key : {"LABEL_WIDTH", "LABEL_ALPHA", "DELETE_ALL_REDLINING", "NO", "YES"}) {
        EXPECT_TRUE(english.contains(QString::fromLatin1(key))) << key;
    }
}

}  // namespace
