#include "platform/keychain/InMemoryBackend.h"
#include "platform/keychain/KeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using keychain::InMemoryBackend;
using keychain::ItemKey;

const ItemKey kFirst{QStringLiteral("service"), QStringLiteral("first")};
const ItemKey kSecond{QStringLiteral("service"), QStringLiteral("second")};
const ItemKey kOtherService{QStringLiteral("other"), QStringLiteral("first")};

// One step on the backend and what the item kFirst reads afterwards.
struct Step {
    enum Kind { Write, Remove } kind;
    ItemKey item;
    QByteArray secret;
};

struct SequenceCase {
    std::string name;
    std::vector<Step> steps;
    std::optional<QByteArray> expectedFirst;
    int expectedItems;
};

class InMemoryBackendSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(InMemoryBackendSequence, LeavesTheExpectedItems) {
    InMemoryBackend backend;
    for (const Step& step : GetParam().steps) {
        const auto error = step.kind == Step::Write ? backend.write(step.item, step.secret) : backend.remove(step.item);
        ASSERT_FALSE(error.has_value());
    }
    const keychain::ReadResult result = backend.read(kFirst);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.found(), GetParam().expectedFirst.has_value());
    EXPECT_EQ(result.secret, GetParam().expectedFirst);
    EXPECT_EQ(backend.itemCount(), GetParam().expectedItems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InMemoryBackendSequence,
    ::testing::Values(
        SequenceCase{"NothingStored", {}, std::nullopt, 0},
        SequenceCase{"Written", {{Step::Write, kFirst, "one"}}, QByteArray("one"), 1},
        SequenceCase{
            "WrittenTwice", {{Step::Write, kFirst, "one"}, {Step::Write, kFirst, "two"}}, QByteArray("two"), 1},
        SequenceCase{"EmptySecretIsAnItem", {{Step::Write, kFirst, ""}}, QByteArray(""), 1},
        SequenceCase{"BinarySecret", {{Step::Write, kFirst, QByteArray("a\0b", 3)}}, QByteArray("a\0b", 3), 1},
        SequenceCase{"Removed", {{Step::Write, kFirst, "one"}, {Step::Remove, kFirst, {}}}, std::nullopt, 0},
        SequenceCase{"RemovingAMissingItem", {{Step::Remove, kFirst, {}}}, std::nullopt, 0},
        SequenceCase{"KeysAreSeparate",
                     {{Step::Write, kFirst, "one"}, {Step::Write, kSecond, "two"}, {Step::Remove, kSecond, {}}},
                     QByteArray("one"),
                     1},
        SequenceCase{"ServicesAreSeparate",
                     {{Step::Write, kOtherService, "other"}, {Step::Write, kFirst, "one"}},
                     QByteArray("one"),
                     2}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(InMemoryBackend, AFailureAnswersEveryOperationAndChangesNothing) {
    InMemoryBackend backend;
    ASSERT_FALSE(backend.write(kFirst, "kept"));
    const Error locked(QString::fromLatin1(keychain::kErrorDomain), keychain::kErrorAccessDenied,
                       QStringLiteral("locked"));
    backend.setFailure(locked);

    EXPECT_EQ(backend.read(kFirst).error, locked);
    EXPECT_FALSE(backend.read(kFirst).found());
    EXPECT_EQ(backend.write(kFirst, "new"), locked);
    EXPECT_EQ(backend.remove(kFirst), locked);

    backend.setFailure(std::nullopt);
    EXPECT_EQ(backend.read(kFirst).secret, QByteArray("kept"));
    EXPECT_EQ(backend.writeCount(), 1);
    EXPECT_EQ(backend.removeCount(), 0);
}

TEST(UnavailableBackend, FailsEveryOperationWithItsReason) {
    const Error reason(QString::fromLatin1(keychain::kErrorDomain), keychain::kErrorNoBackend,
                       QStringLiteral("no bus"));
    keychain::UnavailableBackend backend(reason);
    EXPECT_EQ(backend.reason(), reason);
    EXPECT_EQ(backend.read(kFirst).error, reason);
    EXPECT_FALSE(backend.read(kFirst).found());
    EXPECT_EQ(backend.write(kFirst, "secret"), reason);
    EXPECT_EQ(backend.remove(kFirst), reason);
}

}  // namespace
