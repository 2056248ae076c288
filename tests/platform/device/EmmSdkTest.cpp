// The device-management agent read from its state file: what it reports to its delegate, in which order, when the
// file changes at run time (also when an editor replaces it), and that a malformed or wrongly typed file changes
// nothing it should not.
#include "platform/device/EmmSdk.h"
#include "platform/log/Log.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

using device::EmmChange;
using device::EmmSdk;

// Records each callback as one line, and what the agent answers at the moment of the callback, since the app asks
// the agent back from inside them. Acknowledges each change as the app does.
class RecordingDelegate final : public device::EmmSdkDelegate {
public:
    // Callbacks in the order they arrived, one line each, cleared by tests between steps.
    QStringList events;
    // The agent's readiness, authorization state and userid as queried inside the ready callback,
    // formatted as "1 1 anna" for kManaged. This shows the whole state is in place before
    // readiness is reported.
    QStringList seenAtReady;
    // Off by default, so acknowledgements are recorded only by tests that turn this on.
    bool acknowledge = false;

    void emmSdkDidBecomeReady() override {
        events << QStringLiteral("ready");
        const EmmSdk& sdk = EmmSdk::shared();
        seenAtReady << QStringLiteral("%1 %2 %3")
                           .arg(sdk.isReady())
                           .arg(sdk.authorizationState())
                           .arg(sdk.configuration().value(QStringLiteral("userid")).toString());
    }
    void emmSdkAuthorizationStateChanged(int state, const QString& message) override {
        events << QStringLiteral("authorization %1 %2").arg(state).arg(message);
        ack(EmmChange::AuthorizationState);
    }
    void emmSdkPasteboardPolicyChanged(int policy) override {
        events << QStringLiteral("pasteboard %1").arg(policy);
        ack(EmmChange::PasteboardPolicy);
    }
    void emmSdkOpenInPolicyChanged(int policy, const QStringList& allowedApps) override {
        events << QStringLiteral("open-in %1 %2").arg(policy).arg(allowedApps.join(QLatin1Char(',')));
        ack(EmmChange::OpenInPolicy);
    }
    void emmSdkConfigurationChanged(const QVariantMap& configuration) override {
        events << QStringLiteral("configuration %1").arg(configuration.value(QStringLiteral("userid")).toString());
        ack(EmmChange::Configuration);
    }

private:
    // Each acknowledgement passes kApplied, which acknowledgements() reports as result 1.
    void ack(EmmChange change) {
        if (acknowledge) {
            EmmSdk::shared().acknowledge(change, EmmSdk::kApplied);
        }
    }
};

// Keeps the text of each warn-level message only; other levels are dropped. Tests count these
// lines to check what a reload logged.
class WarningSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Flushes logging first so messages still on their way reach this sink. It takes base_sink's
    // mutex because sink_it_ writes the list under that lock.
    QStringList lines() {
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (message.level == spdlog::level::warn) {
            m_lines << QString::fromUtf8(message.payload.data(), qsizetype(message.payload.size()));
        }
    }
    // Lines are stored as they come, so there is nothing to flush.
    void flush_() override {}

private:
    QStringList m_lines;
};

// A fully managed, ready state: authorization 1, message "Welcome", userid anna and a numeric
// region, both policies and two allowed apps. vendorExtra is a key the agent does not know and
// must ignore.
const std::string kManaged = R"({"ready": true, "authorizationState": 1, "message": "Welcome",
    "configuration": {"userid": "anna", "region": 4}, "pasteboardPolicy": 1, "openInPolicy": 2,
    "openInAllowedApps": ["mail", "files"], "vendorExtra": {"a": [1, 2]}})";

class EmmSdkTest : public ::testing::Test {
protected:
    // The agent is one shared object that outlives each test, so it is reset and given this test's
    // delegate before anything starts it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("emm-state.json"));
        EmmSdk::shared()._reset();
        EmmSdk::shared().initialise(&m_delegate);
    }
    void TearDown() override {
        // Also drops any sinks a test installed, so a WarningSink does not outlive its test.
        EmmSdk::shared()._reset();
        logging::setSinks({});
    }

    // Writes the file in place, as `echo > file` does.
    void write(const std::string& json) { ASSERT_TRUE(testsupport::writeFile(m_path, json)); }
    // Writes a new file and renames it over the old one, as most editors save.
    void replace(const std::string& json) {
        // QSaveFile writes to a temporary file and renames it over the path on commit, so the
        // watched file is replaced, not rewritten.
        QSaveFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json.data(), qint64(json.size()));
        ASSERT_TRUE(file.commit());
    }
    // Starts the agent on the file and lets its first read run.
    void startAgent() {
        // The first read is queued, not done inside start, so the main queue is drained to let it
        // run.
        EmmSdk::shared().start(m_path);
        testsupport::drainMainQueue();
    }
    // For reads triggered by the file watcher, which come from the event loop rather than from an
    // explicit reload.
    bool waitForEvent(const QString& event) {
        return testsupport::spinUntil([&] { return m_delegate.events.contains(event); });
    }

    QTemporaryDir m_dir;
    QString m_path;
    RecordingDelegate m_delegate;
};

// Start reports nothing before it returns. After the queued read only "ready" is reported: values
// already present at the first read get no change callbacks of their own.
TEST_F(EmmSdkTest, TheFirstReadComesLaterAndReportsOnlyReadinessWithTheWholeStateInPlace) {
    write(kManaged);
    EmmSdk::shared().start(m_path);
    EXPECT_TRUE(m_delegate.events.isEmpty()) << "the app starts the agent before it can take callbacks";
    EXPECT_FALSE(EmmSdk::shared().isReady());
    testsupport::drainMainQueue();

    EXPECT_EQ(m_delegate.events, QStringList{QStringLiteral("ready")});
    EXPECT_EQ(m_delegate.seenAtReady, QStringList{QStringLiteral("1 1 anna")});
    const EmmSdk& sdk = EmmSdk::shared();
    EXPECT_EQ(sdk.message(), QStringLiteral("Welcome"));
    // The JSON integer 4 is held as a qlonglong in the configuration map.
    EXPECT_EQ(sdk.configuration(), (QVariantMap{{QStringLiteral("userid"), QStringLiteral("anna")},
                                                {QStringLiteral("region"), qlonglong(4)}}));
    EXPECT_EQ(sdk.pasteboardPolicy(), 1);
    EXPECT_EQ(sdk.openInPolicy(), 2);
    EXPECT_EQ(sdk.openInAllowedApps(), (QStringList{QStringLiteral("mail"), QStringLiteral("files")}));
    EXPECT_FALSE(EmmSdk::productName().isEmpty());
}

// An empty path makes both start and reload do nothing. Starting on a path with no file behind it
// yet also leaves the agent unready and silent.
TEST_F(EmmSdkTest, WithoutAFileOrWithAnEmptyPathTheAgentStaysUnready) {
    EmmSdk::shared().start(QString());
    EmmSdk::shared().reload();
    testsupport::drainMainQueue();
    EXPECT_FALSE(EmmSdk::shared().isReady());

    startAgent();  // not there (yet)
    EXPECT_FALSE(EmmSdk::shared().isReady());
    EXPECT_TRUE(m_delegate.events.isEmpty());
}

// One agent through a run of edits, each read at once; the rows say what each edit reports.
TEST_F(EmmSdkTest, EditsAreReportedInTheirFixedOrderAndOnlyWhileReady) {
    // Each step is written in place and read at once with reload, so no spinning is needed. Keys a
    // file leaves out keep their earlier values, which is why "message alone" reports the retired
    // state 2 with the new message.
    struct Step {
        const char* name;
        std::string json;
        QStringList events;
    };
    const std::vector<Step> steps = {
        {"unready file", R"({"ready": false, "authorizationState": 0})", {}},
        {"changes before ready are not reported",
         R"({"ready": false, "authorizationState": 1,
            "configuration": {"userid": "anna"}})",
         {}},
        {"becoming ready reports readiness alone", R"({"ready": true})", {QStringLiteral("ready")}},
        {"same file again", R"({"ready": true})", {}},
        {"configuration at run time",
         R"({"configuration": {"userid": "bert"}})",
         {QStringLiteral("configuration bert")}},
        {"retired",
         R"({"authorizationState": 2, "message": "Device retired"})",
         {QStringLiteral("authorization 2 Device retired")}},
        {"message alone",
         R"({"message": "Call the help desk"})",
         {QStringLiteral("authorization 2 Call the help desk")}},
        {"everything at once, in the fixed order",
         R"({"openInAllowedApps": ["mail"], "openInPolicy": 1, "configuration": {"userid": "carl"},
             "pasteboardPolicy": 3, "authorizationState": 1, "message": ""})",
         {QStringLiteral("authorization 1 "), QStringLiteral("pasteboard 3"), QStringLiteral("open-in 1 mail"),
          QStringLiteral("configuration carl")}},
        {"allowed apps alone", R"({"openInAllowedApps": ["mail", "files"]})", {QStringLiteral("open-in 1 mail,files")}},
        {"unready again: nothing reported", R"({"ready": false, "authorizationState": 0})", {}},
        {"ready again: readiness alone", R"({"ready": true})", {QStringLiteral("ready")}},
    };
    // Turned on before the first read, so each reported change is acknowledged as it arrives.
    m_delegate.acknowledge = true;
    // The agent starts on the first, unready file, so the first step in the loop reads the same
    // content again and reports nothing.
    write(steps.front().json);
    startAgent();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_delegate.events.clear();
        write(step.json);
        EmmSdk::shared().reload();
        // Whatever the key order in the file, changes come as authorization, pasteboard, open-in,
        // then configuration. A changed message is reported through the authorization callback,
        // and an empty message keeps the trailing space.
        EXPECT_EQ(m_delegate.events, step.events);
    }
    // The authorization state written while unready still applies, though it was never reported.
    EXPECT_TRUE(EmmSdk::shared().isReady());
    EXPECT_EQ(EmmSdk::shared().authorizationState(), EmmSdk::kUnauthorized);

    // Every change the app applied, oldest first.
    using Ack = std::pair<EmmChange, int>;
    // Eight acknowledgements, one for each change callback in the steps: configuration bert, three
    // authorization reports, pasteboard, open-in, configuration carl, then allowed apps. Ready
    // callbacks acknowledge nothing.
    const std::vector<Ack> expected = {{EmmChange::Configuration, 1},      {EmmChange::AuthorizationState, 1},
                                       {EmmChange::AuthorizationState, 1}, {EmmChange::AuthorizationState, 1},
                                       {EmmChange::PasteboardPolicy, 1},   {EmmChange::OpenInPolicy, 1},
                                       {EmmChange::Configuration, 1},      {EmmChange::OpenInPolicy, 1}};
    EXPECT_EQ(EmmSdk::shared().acknowledgements(), expected);
}

TEST_F(EmmSdkTest, TheWatcherFollowsTheFileThroughInPlaceWritesAndReplacements) {
    // Started before the file exists: the agent notices it when it appears.
    startAgent();
    replace(R"({"ready": true, "authorizationState": 0, "configuration": {"userid": "anna"}})");
    ASSERT_TRUE(waitForEvent(QStringLiteral("ready")));

    // An in-place write to the same file must also be picked up by the watcher.
    write(R"({"ready": true, "authorizationState": 1, "message": "ok", "configuration": {"userid": "anna"}})");
    ASSERT_TRUE(waitForEvent(QStringLiteral("authorization 1 ok")));

    // Renaming a new file over the old one ends a watch on the old file; the agent must follow the new one, twice.
    replace(R"({"ready": true, "authorizationState": 1, "message": "ok", "configuration": {"userid": "bert"}})");
    ASSERT_TRUE(waitForEvent(QStringLiteral("configuration bert")));
    replace(R"({"ready": true, "authorizationState": 2, "message": "gone", "configuration": {"userid": "bert"}})");
    ASSERT_TRUE(waitForEvent(QStringLiteral("authorization 2 gone")));
    write(R"({"ready": true, "authorizationState": 2, "message": "gone", "configuration": {"userid": "carl"}})");
    ASSERT_TRUE(waitForEvent(QStringLiteral("configuration carl")));

    // Each change was reported once, whatever number of watcher signals it caused.
    EXPECT_EQ(m_delegate.events.count(QStringLiteral("authorization 2 gone")), 1);
    EXPECT_EQ(m_delegate.events.count(QStringLiteral("ready")), 1);
}

// After a managed start, each file is read in turn; none may crash the agent, and a key of the wrong type keeps its
// previous value while the valid keys beside it apply.
TEST_F(EmmSdkTest, MalformedAndWronglyTypedFilesChangeOnlyWhatIsValid) {
    struct Case {
        const char* name;
        std::string json;
        QStringList events;
        const char* warningMentions;  // a text the logged warning holds, or nullptr for no warning expected
    };
    // Forty objects nested inside configuration: the file parses as JSON, but the configuration is
    // rejected as too deep.
    std::string deepConfiguration = R"({"configuration": )";
    for (int i = 0; i < 40; ++i) {
        deepConfiguration += R"({"a": )";
    }
    // Forty braces close the nested objects and one more closes the outer object.
    deepConfiguration += "1" + std::string(40, '}') + "}";
    // 100000 nested lists must fail as "not a JSON object" without crashing the reader.
    const std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
    // Values outside int, such as 4294967298 either way, are rejected rather than narrowed. In the
    // wrong-key case the bad state is skipped while the message beside it applies, reported as
    // authorization 1. Unknown keys and an unchanged "ready": true add neither events nor
    // warnings.
    const std::vector<Case> cases = {
        {"empty file", "", {}, "not a JSON object"},
        {"cut off", R"({"ready": true, "authorizationState": 2)", {}, "not a JSON object"},
        {"not JSON", "ready=true", {}, "not a JSON object"},
        {"top-level list", R"([{"authorizationState": 2}])", {}, "not a JSON object"},
        {"top-level text", R"("authorizationState")", {}, "not a JSON object"},
        {"deeply nested list", deepArray, {}, "not a JSON object"},
        {"invalid UTF-8", "{\"message\": \"\xff\xfe\"}", {}, "not a JSON object"},
        {"state as text", R"({"authorizationState": "2"})", {}, "authorizationState"},
        {"state as fraction", R"({"authorizationState": 1.5})", {}, "authorizationState"},
        {"state beyond int", R"({"authorizationState": 4294967298})", {}, "authorizationState"},
        {"state negative beyond int", R"({"authorizationState": -4294967298})", {}, "authorizationState"},
        {"state as boolean", R"({"authorizationState": true})", {}, "authorizationState"},
        {"ready as text", R"({"ready": "no"})", {}, "ready"},
        {"ready as null", R"({"ready": null})", {}, "ready"},
        {"message as number", R"({"message": 5})", {}, "message"},
        {"configuration as text", R"({"configuration": "userid=eve"})", {}, "configuration"},
        {"configuration as list", R"({"configuration": [{"userid": "eve"}]})", {}, "configuration"},
        {"configuration too deep", deepConfiguration, {}, "configuration"},
        {"policy as null", R"({"pasteboardPolicy": null})", {}, "pasteboardPolicy"},
        {"allowed apps with a number", R"({"openInAllowedApps": ["mail", 7]})", {}, "openInAllowedApps"},
        {"allowed apps as text", R"({"openInAllowedApps": "mail"})", {}, "openInAllowedApps"},
        {"wrong key beside a valid one",
         R"({"authorizationState": "2", "message": "still here"})",
         {QStringLiteral("authorization 1 still here")},
         "authorizationState"},
        {"unknown keys are ignored", R"({"colour": "red", "ready": true, "extra": [1, {"x": null}]})", {}, nullptr},
        {"missing keys keep their values", "{}", {}, nullptr},
    };
    // Each case starts again from a reset agent on kManaged, so an earlier case cannot change what
    // a later case sees.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EmmSdk::shared()._reset();
        EmmSdk::shared().initialise(&m_delegate);
        write(kManaged);
        startAgent();
        // The sink is installed only after the managed start, so it counts just the warnings of
        // the case's own reload.
        auto sink = std::make_shared<WarningSink>();
        logging::setSinks({sink});
        m_delegate.events.clear();

        write(testCase.json);
        EmmSdk::shared().reload();

        EXPECT_EQ(m_delegate.events, testCase.events);
        const EmmSdk& sdk = EmmSdk::shared();
        // Every managed value survives a bad file or a bad key.
        EXPECT_TRUE(sdk.isReady());
        EXPECT_EQ(sdk.authorizationState(), EmmSdk::kAuthorized);
        EXPECT_EQ(sdk.configuration().value(QStringLiteral("userid")).toString(), QStringLiteral("anna"));
        EXPECT_EQ(sdk.pasteboardPolicy(), 1);
        EXPECT_EQ(sdk.openInAllowedApps(), (QStringList{QStringLiteral("mail"), QStringLiteral("files")}));
        const QStringList warnings = sink->lines();
        if (testCase.warningMentions == nullptr) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        } else {
            // Exactly one warning, naming the offending key or saying that the file is not a JSON
            // object.
            ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(warnings.front().contains(QLatin1String(testCase.warningMentions)))
                << warnings.front().toStdString();
        }
        // Removed before the next case installs its own sink.
        logging::setSinks({});
    }
}

TEST_F(EmmSdkTest, AFileTooLargeToBeAStateFileChangesNothing) {
    write(kManaged);
    startAgent();
    m_delegate.events.clear();
    // A message of 2 MiB makes the file too large to read. It is ignored as a whole, so even the
    // valid authorization state 2 in it does not apply.
    std::string large = R"({"authorizationState": 2, "message": ")" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    write(large);
    EmmSdk::shared().reload();
    EXPECT_TRUE(m_delegate.events.isEmpty());
    EXPECT_EQ(EmmSdk::shared().authorizationState(), EmmSdk::kAuthorized);
}

// The second initialise leaves the first delegate in place, so only that delegate hears about
// readiness.
TEST_F(EmmSdkTest, ALaterInitialisationKeepsTheFirstDelegate) {
    RecordingDelegate other;
    EmmSdk::shared().initialise(&other);
    write(kManaged);
    startAgent();
    EXPECT_EQ(m_delegate.events, QStringList{QStringLiteral("ready")});
    EXPECT_TRUE(other.events.isEmpty());
}

// Acknowledgements are recorded even with the agent never started, and they keep the result code
// given, 1 for kApplied and 0 here. The text passed with the failed one does not appear in the
// pairs.
TEST_F(EmmSdkTest, AcknowledgementsAreKeptOldestFirstWithTheirResults) {
    EmmSdk::shared().acknowledge(EmmChange::OpenInPolicy, EmmSdk::kApplied);
    EmmSdk::shared().acknowledge(EmmChange::Configuration, 0, QStringLiteral("could not apply"));
    using Ack = std::pair<EmmChange, int>;
    EXPECT_EQ(EmmSdk::shared().acknowledgements(),
              (std::vector<Ack>{{EmmChange::OpenInPolicy, 1}, {EmmChange::Configuration, 0}}));
    // A reset also empties the acknowledgement list.
    EmmSdk::shared()._reset();
    EXPECT_TRUE(EmmSdk::shared().acknowledgements().empty());
}

}  // namespace
