/*
 * Tests the propertylist codec, which encodes a QVariant tree as an XML or binary property list,
 * decodes either form through fromData, and reads and writes files while reporting failures
 * through Error codes. makeSample builds one value covering each supported type together with the
 * form it should decode to. The encoding tests run once for each entry of kCodecs. Other tests pin
 * the date range and precision, the file's permissions and its compatibility with plistutil, and
 * the refusal of malformed, oversized or hostile input, each refusal carrying an error code and
 * description.
 */
#include "platform/core/PropertyList.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using propertylist::kErrorDomain;

// Builds UTC dates, so that expected values do not depend on the machine's time zone.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int msec) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// Every type, nested, with the edge values that the encoders treat specially. Null entries are left out when
// written, so `expected` lacks them. XML keeps dates in whole seconds, so only binary samples have milliseconds.
struct Sample {
    // The value handed to the encoder.
    QVariant value;
    // What decoding the encoded value must give back.
    QVariant expected;
};

Sample makeSample(bool withMilliseconds) {
    // 789 ms goes into three of the nested dates; "earliest" keeps whole seconds either way.
    const int msec = withMilliseconds ? 789 : 0;
    QVariantMap nested{
        {QStringLiteral("when"), utc(2024, 5, 17, 8, 30, 0, msec)},
        {QStringLiteral("beforeReferenceDate"), utc(1999, 12, 31, 23, 59, 59, msec)},
        {QStringLiteral("earliest"), utc(1932, 12, 13, 20, 45, 53, 0)},
        {QStringLiteral("latest"), utc(2069, 1, 19, 3, 14, 6, msec)},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("noBytes"), QByteArray()},
    };
    QVariantMap value{
        {QStringLiteral("text"), QStringLiteral("Größe <&> \"quoted\" 日本")},
        {QStringLiteral("emptyText"), QString()},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("negative"), -42},
        {QStringLiteral("int64Min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("int64Max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("uint32Max"), std::numeric_limits<quint32>::max()},
        {QStringLiteral("largestUnsigned"), quint64(std::numeric_limits<qint64>::max())},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negativeReal"), -1.5e300},
        {QStringLiteral("nested"), nested},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("three"), 3.0}}}},
        {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QString(), QStringLiteral("ü")}},
        {QStringLiteral("emptyList"), QVariantList()},
        {QStringLiteral("emptyMap"), QVariantMap()},
        {QStringLiteral("schlüssel mit leerzeichen"), 7},
    };
    // The expected form starts as a copy, then takes the decoded types: integers of any width read
    // back as qint64, and a QStringList reads back as a QVariantList.
    QVariantMap expected = value;
    expected[QStringLiteral("zero")] = qint64(0);
    expected[QStringLiteral("negative")] = qint64(-42);
    expected[QStringLiteral("uint32Max")] = qint64(std::numeric_limits<quint32>::max());
    // largestUnsigned is a quint64 equal to the qint64 maximum, so it still fits and reads back as
    // that qint64.
    expected[QStringLiteral("largestUnsigned")] = std::numeric_limits<qint64>::max();
    expected[QStringLiteral("list")] =
        QVariantList{qint64(1), QStringLiteral("two"), QVariantMap{{QStringLiteral("three"), 3.0}}};
    expected[QStringLiteral("strings")] = QVariantList{QStringLiteral("a"), QString(), QStringLiteral("ü")};
    expected[QStringLiteral("schlüssel mit leerzeichen")] = qint64(7);

    // The null entries are added only after expected was copied, so expected never holds them.
    value[QStringLiteral("invalid")] = QVariant();
    value[QStringLiteral("nullptr")] = QVariant::fromValue(nullptr);
    value[QStringLiteral("invalidDate")] = QDateTime();
    value[QStringLiteral("listWithNull")] = QVariantList{QVariant(), 1, QVariant()};
    // Nulls inside a list are dropped as well, leaving only the 1.
    expected[QStringLiteral("listWithNull")] = QVariantList{qint64(1)};
    return {value, expected};
}

// One encoder, the bytes its output must begin with, and whether its dates keep milliseconds.
struct Codec {
    const char* name;
    QByteArray (*encode)(const QVariant&, Error*);
    const char* prefix;
    bool keepsMilliseconds;
};

const Codec kCodecs[] = {
    {"xml", &propertylist::toXml, "<?xml", false},
    {"binary", &propertylist::toBinary, "bplist00", true},
};

using testsupport::readBytes;
using testsupport::writeBytes;

// Owner read and write only, the permissions that writeFile must leave on its file.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mask used to compare only the owner, group and other bits that QFile::permissions reports.
constexpr QFileDevice::Permissions kAllPermissionBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
    QFileDevice::ExeOther;

TEST(PropertyListTest, NestedValueOfEveryTypeSurvivesBothFormats) {
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const Sample sample = makeSample(codec.keepsMilliseconds);
        Error error;
        const QByteArray encoded = codec.encode(sample.value, &error);
        // An encoder that fails returns output without the prefix, so this check also catches
        // failure and prints the error.
        ASSERT_TRUE(encoded.startsWith(codec.prefix)) << error.logText().toStdString();

        const std::optional<QVariant> decoded = propertylist::fromData(encoded, &error);
        ASSERT_TRUE(decoded.has_value()) << error.logText().toStdString();
        EXPECT_EQ(*decoded, sample.expected);

        const QVariantMap map = decoded->toMap();
        // Pins the decoded types, which the value comparison above does not fix on its own: even a
        // quint32 must read back as LongLong.
        EXPECT_EQ(map.value(QStringLiteral("zero")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("int64Min")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("uint32Max")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("real")).typeId(), QMetaType::Double);
        EXPECT_EQ(map.value(QStringLiteral("emptyText")).typeId(), QMetaType::QString);
        EXPECT_EQ(map.value(QStringLiteral("strings")).typeId(), QMetaType::QVariantList);
        // Dates decode as UTC.
        EXPECT_EQ(map.value(QStringLiteral("nested")).toMap().value(QStringLiteral("when")).toDateTime().timeSpec(),
                  Qt::UTC);
    }
}

TEST(PropertyListTest, ScalarAtTopLevelRoundTrips) {
    // The values are already in their decoded types (qint64, QVariantList), so each must come back
    // unchanged.
    const QVariant values[] = {QStringLiteral("alone"), qint64(5), true, 2.5, QByteArray("raw"), QVariantList()};
    for (const Codec& codec : kCodecs) {
        for (const QVariant& value : values) {
            SCOPED_TRACE(std::string(codec.name) + " " + value.typeName());
            // Encoding with a null Error pointer must still work.
            EXPECT_EQ(propertylist::fromData(codec.encode(value, nullptr)), std::optional<QVariant>(value));
        }
    }
}

TEST(PropertyListTest, DatesKeepMillisecondsInFilesAndBinaryData) {
    const struct {
        const char* name;
        QDateTime date;
    } cases[] = {
        {"reference date", utc(2001, 1, 1, 0, 0, 0, 0)},
        {"a millisecond after it", utc(2001, 1, 1, 0, 0, 0, 1)},
        {"a second and a half before it", utc(2000, 12, 31, 23, 59, 58, 500)},
        {"years before it", utc(1999, 12, 31, 23, 59, 59, 999)},
        {"local time", QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56, 789), Qt::LocalTime)},
        {"first that can be written", utc(1932, 12, 13, 20, 45, 53, 0)},
        {"last that can be written", utc(2069, 1, 19, 3, 14, 6, 999)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("date.plist"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // writeFile stores binary, as a later test checks, so both paths below must keep the
        // milliseconds.
        const QVariantMap value{{QStringLiteral("d"), testCase.date}};
        Error error;
        ASSERT_TRUE(propertylist::writeFile(path, value, &error)) << error.logText().toStdString();

        // Decodes the same value once from in-memory binary and once from the written file.
        const std::optional<QVariant> decoded[] = {
            propertylist::fromData(propertylist::toBinary(value)),
            propertylist::readFile(path),
        };
        for (const std::optional<QVariant>& result : decoded) {
            ASSERT_TRUE(result.has_value());
            const QDateTime date = result->toMap().value(QStringLiteral("d")).toDateTime();
            // Compared by epoch milliseconds, because the local-time case comes back as UTC with
            // the same instant.
            EXPECT_EQ(date.toMSecsSinceEpoch(), testCase.date.toMSecsSinceEpoch());
            EXPECT_EQ(date.timeSpec(), Qt::UTC);
        }
    }
}

TEST(PropertyListTest, XmlDatesKeepWholeSeconds) {
    const struct {
        const char* name;
        QDateTime date;
        const char* xmlText;
        QDateTime readBack;
    } cases[] = {
        {"reference date", utc(2001, 1, 1, 0, 0, 0, 0), "<date>2001-01-01T00:00:00Z</date>",
         utc(2001, 1, 1, 0, 0, 0, 0)},
        {"before it", utc(1999, 12, 31, 23, 59, 59, 0), "<date>1999-12-31T23:59:59Z</date>",
         utc(1999, 12, 31, 23, 59, 59, 0)},
        {"local time", QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56), Qt::LocalTime),
         "<date>2024-02-29T11:34:56Z</date>", utc(2024, 2, 29, 11, 34, 56, 0)},
        {"with milliseconds", utc(2024, 5, 17, 8, 30, 0, 250), "<date>2024-05-17T08:30:00Z</date>",
         utc(2024, 5, 17, 8, 30, 0, 0)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each date is written inside a list, so the XML holds a single date element whose text
        // can be searched.
        const QByteArray xml = propertylist::toXml(QVariantList{testCase.date});
        // The local-time case expects 11:34:56Z, which holds only where local time is one hour
        // ahead of UTC on that day.
        EXPECT_TRUE(xml.contains(testCase.xmlText)) << xml.toStdString();
        EXPECT_EQ(propertylist::fromData(xml), std::optional<QVariant>(QVariantList{testCase.readBack}));
    }
}

// Files from elsewhere use dates such as 4001-01-01 for "never"; they could not be written back, so they are left
// out rather than read as some other date.
TEST(PropertyListTest, XmlDatesOutsideTheRangeAreLeftOut) {
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>never</key><date>4001-01-01T00:00:00Z</date>"
        "<key>long ago</key><date>1900-01-01T00:00:00Z</date>"
        "<key>when</key><date>2010-03-04T05:06:07Z</date>"
        "</dict></plist>";
    // Only "when" survives; the out-of-range dates are dropped together with their keys, not
    // replaced.
    EXPECT_EQ(propertylist::fromData(xml),
              std::optional<QVariant>(QVariantMap{{QStringLiteral("when"), utc(2010, 3, 4, 5, 6, 7, 0)}}));
}

TEST(PropertyListTest, WrittenFileIsPrivateAndReadableByPlistutil) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.plist"));
    // Replacing a file with wider permissions must narrow them too.
    ASSERT_TRUE(writeBytes(path, "old"));
    ASSERT_TRUE(QFile::setPermissions(path, kAllPermissionBits));

    // plistutil's XML has dates in whole seconds, so the value compared after its round trip has no fractions.
    const Sample sample = makeSample(false);
    Error error;
    ASSERT_TRUE(propertylist::writeFile(path, sample.value, &error)) << error.logText().toStdString();
    EXPECT_TRUE(readBytes(path).startsWith("bplist00"));
    // Owner read and write only, whatever the file had before.
    EXPECT_EQ(QFile::permissions(path) & kAllPermissionBits, kOwnerOnly);
    // Nothing else is left in the folder, no temporary or backup file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.plist")});

    QByteArray xml;
    ASSERT_TRUE(testsupport::plistutilAccepts(path, &xml));
    // The XML that plistutil made from the file must decode to the same expected value.
    EXPECT_EQ(propertylist::fromData(xml), std::optional<QVariant>(sample.expected));
}

TEST(PropertyListTest, UnreadableInputGivesNoValueAndAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray xml = propertylist::toXml(makeSample(true).value);
    const QByteArray binary = propertylist::toBinary(makeSample(true).value);
    // 300 nested arrays, past the depth of 256 that a later test accepts.
    const QByteArray deeplyNested = QByteArray("<?xml version=\"1.0\"?><plist>") + QByteArray("<array>").repeated(300) +
                                    QByteArray("</array>").repeated(300) + QByteArray("</plist>");
    const struct {
        const char* name;
        std::optional<QByteArray> content;  // nullopt: no file at all
        int code;
    } cases[] = {
        {"missing file", std::nullopt, propertylist::kErrorNotFound},
        {"empty file", QByteArray(), propertylist::kErrorMalformed},
        {"garbage", QByteArray("this is \x01\x02 no property list"), propertylist::kErrorMalformed},
        {"binary header only", QByteArray("bplist00"), propertylist::kErrorMalformed},
        {"truncated xml", xml.left(xml.size() / 2), propertylist::kErrorMalformed},
        {"truncated binary", binary.left(binary.size() - 10), propertylist::kErrorMalformed},
        {"nested too deeply", deeplyNested, propertylist::kErrorMalformed},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets its own file, named after the case.
        const QString path = dir.filePath(QString::fromLatin1(testCase.name));
        if (testCase.content) {
            ASSERT_TRUE(writeBytes(path, *testCase.content));
            Error dataError;
            // Bytes that are on disk must fail the same way when given straight to fromData.
            EXPECT_FALSE(propertylist::fromData(*testCase.content, &dataError).has_value());
            EXPECT_EQ(dataError.code, testCase.code);
        }
        Error error;
        EXPECT_FALSE(propertylist::readFile(path, &error).has_value());
        EXPECT_EQ(error.domain, QStringLiteral("PropertyList"));
        EXPECT_EQ(error.code, testCase.code);
        // The file's path appears in the description.
        EXPECT_TRUE(error.description.contains(path)) << error.description.toStdString();
    }

    Error error;
    // A directory exists but cannot be read as a file, which is a separate code from a missing
    // file.
    EXPECT_FALSE(propertylist::readFile(dir.path(), &error).has_value());
    EXPECT_EQ(error.code, propertylist::kErrorUnreadable);

    // A file past the cap is refused before it is read (sparse: it takes no space on the disk).
    const QString huge = dir.filePath(QStringLiteral("huge.plist"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // kMaxFileBytes + 1 bytes is one byte over the cap.
        ASSERT_TRUE(file.resize(propertylist::kMaxFileBytes + 1));
    }
    Error hugeError;
    EXPECT_FALSE(propertylist::readFile(huge, &hugeError).has_value());
    EXPECT_EQ(hugeError.code, propertylist::kErrorTooLarge);
}

TEST(PropertyListTest, ValuesWithoutPropertyListFormAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"null", QVariant()},
        {"unsupported type", QPointF(1, 2)},
        {"unsupported type nested", QVariantMap{{QStringLiteral("a"), QVariantList{QPointF(1, 2)}}}},
        {"text with NUL", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {"key with NUL", QVariantMap{{QString(QChar(0)), 1}}},
        {"unsigned above qint64", quint64(std::numeric_limits<qint64>::max()) + 1},
        {"unsigned above qint64 nested", QVariantList{std::numeric_limits<quint64>::max()}},
        {"date before 1933", utc(1932, 12, 13, 20, 45, 52, 999)},
        {"date after 2069", utc(2069, 1, 19, 3, 14, 7, 0)},
        {"year 4001", QVariantMap{{QStringLiteral("never"), utc(4001, 1, 1, 0, 0, 0, 0)}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Error error;
        // The XML encoder returns empty output and sets kErrorUnsupportedValue.
        EXPECT_TRUE(propertylist::toXml(testCase.value, &error).isEmpty());
        EXPECT_EQ(error.code, propertylist::kErrorUnsupportedValue);
        // The binary encoder refuses the same values even without an Error to fill.
        EXPECT_TRUE(propertylist::toBinary(testCase.value).isEmpty());

        const QString path = dir.filePath(QString::fromLatin1(testCase.name));
        EXPECT_FALSE(propertylist::writeFile(path, testCase.value, &error));
        EXPECT_EQ(error.domain, QString::fromLatin1(kErrorDomain));
        EXPECT_EQ(error.code, propertylist::kErrorUnsupportedValue);
        // A refused value must leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(path));
    }

    Error error;
    // A path inside a folder that does not exist reports a write failure, not an unsupported
    // value.
    EXPECT_FALSE(propertylist::writeFile(dir.filePath(QStringLiteral("no/such/folder.plist")), 1, &error));
    EXPECT_EQ(error.code, propertylist::kErrorWriteFailed);
}

// A valid list to spoil: the array [5, true], in three objects with one-byte offsets and references.
QByteArray smallList() {
    // The final argument, 0, is passed the same way by each fixture built with binaryPlist.
    return hostile::binaryPlist({QByteArray("\xA2\x01\x02", 3), QByteArray("\x10\x05", 2), QByteArray("\x09")}, 0);
}

// The list with the trailer field at `fromEnd` bytes before the end set to `value` (`width` bytes).
QByteArray withTrailerField(qsizetype fromEnd, uint64_t value, int width) {
    QByteArray bytes = smallList();
    QByteArray field;
    hostile::appendBigEndian(field, value, width);
    // Overwrites `width` bytes, starting `fromEnd` bytes before the end, with `value` in
    // big-endian order.
    return bytes.replace(bytes.size() - fromEnd, width, field);
}
// Distances from the end of the data to each trailer field: the width fields take one byte each,
// while the count (24 to 17), top (16 to 9) and table offset (8 to 1) take eight.
constexpr qsizetype kOffsetWidthField = 26;
constexpr qsizetype kRefWidthField = 25;
constexpr qsizetype kCountField = 24;
constexpr qsizetype kTopField = 16;
constexpr qsizetype kTableOffsetField = 8;

// The list with the first entry of its offset table set to `offset`.
QByteArray withFirstOffset(uint8_t offset) {
    QByteArray bytes = smallList();
    // Counting back 32 bytes and then 3 more reaches the first of the three one-byte offset
    // entries.
    bytes[bytes.size() - 32 - 3] = char(offset);
    return bytes;
}

// A list whose only object is the given one, used to test a single malformed object.
QByteArray oneObject(const QByteArray& object) {
    return hostile::binaryPlist({object}, 0);
}

// Lists built to expand into copies, to nest beyond any stack, to abort a reader on NUL text, or to send it outside
// its buffer; each is refused, with the check that refused it named, before any value is built.
TEST(PropertyListTest, HostileListsAreRefusedBeforeAnythingIsBuilt) {
    // Eight 0xFF bytes: a 64-bit big-endian count of 2^64 - 1.
    const QByteArray ones(8, '\xFF');
    // 0x40 followed by seven zero bytes: a 64-bit big-endian count of 2^62.
    const QByteArray half = QByteArray("\x40") + QByteArray(7, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"shared-reference bomb of 60 levels", hostile::sharedReferenceBomb(), "expands to more than"},
        {"100,000 nested arrays, binary", hostile::nestedBinaryArrays(), "nested deeper than 256"},
        {"100,000 nested arrays, XML", hostile::nestedXmlArrays(), "nested deeper than 256"},
        {"UTF-16 key holding U+0000", hostile::nulKeyList(), "NUL"},
        {"ASCII text holding NUL",
         hostile::binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\x53"
                                                                     "a\0b",
                                                                     4)},
                              0),
         "NUL"},
        {"offset table running into the trailer", withTrailerField(kTableOffsetField, 8 + 7 + 1, 8), "offset table"},
        {"offset table inside the header", withTrailerField(kTableOffsetField, 4, 8), "offset table"},
        {"offset table far past the end", withTrailerField(kTableOffsetField, uint64_t(1) << 62, 8), "offset table"},
        {"object starting in the offset table", withFirstOffset(8 + 7), "starts outside"},
        {"object starting in the header", withFirstOffset(3), "starts outside"},
        {"top object out of range", withTrailerField(kTopField, 3, 8), "top object"},
        {"2^63 objects claimed", withTrailerField(kCountField, uint64_t(1) << 63, 8), "claims"},
        {"no objects", withTrailerField(kCountField, 0, 8), "claims"},
        {"more objects than offsets", withTrailerField(kCountField, 4, 8), "offset table"},
        {"references of 3 bytes", withTrailerField(kRefWidthField, 3, 1), "references of 3 bytes"},
        {"offsets of 0 bytes", withTrailerField(kOffsetWidthField, 0, 1), "offsets of 0 bytes"},
        {"reference out of range", hostile::binaryPlist({QByteArray("\xA1\x07", 2), QByteArray("\x09")}, 0),
         "refers to object 7"},
        {"array holding itself", oneObject(QByteArray("\xA1\x00", 2)), "contains itself"},
        {"two arrays holding each other",
         hostile::binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\xA1\x00", 2)}, 0), "contains itself"},
        {"data claiming 2^64 - 1 bytes", oneObject(QByteArray("\x4F\x13", 2) + ones + "xx"), "does not fit"},
        {"text claiming 2^62 UTF-16 units", oneObject(QByteArray("\x6F\x13", 2) + half + "xx"), "does not fit"},
        {"array claiming 2^62 items", oneObject(QByteArray("\xAF\x13", 2) + half + "xx"), "does not fit"},
        {"dictionary claiming 2^62 entries", oneObject(QByteArray("\xDF\x13", 2) + half + "xx"), "does not fit"},
        {"count that is no integer", oneObject(QByteArray("\x4F\x23", 2) + ones), "does not fit"},
        {"integer cut short", oneObject(QByteArray("\x13\x01", 2)), "does not fit"},
        {"dictionary keyed by an integer",
         hostile::binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x10\x01", 2), QByteArray("\x09")}, 0),
         "no string"},
        {"object of an unknown kind", oneObject(QByteArray("\x71xy", 3)), "unknown kind"},
        {"XML declaring entities",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<plist><string>&b;&b;&b;</string></plist>",
         "entities"},
        {"XML dictionary value without a key", "<plist><dict><true/></dict></plist>", "without a key"},
        {"XML dictionary key without a value", "<plist><dict><key>a</key></dict></plist>", "without a value"},
        {"XML integer that is no number", "<plist><integer>twelve</integer></plist>", "integer"},
    };
    // The fixtures stay small, 53 bytes for the NUL key and under 300 for the bomb, so any refusal
    // comes from what they claim, not from their size.
    EXPECT_EQ(hostile::nulKeyList().size(), 53);
    EXPECT_LT(hostile::sharedReferenceBomb().size(), 300);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Error error;
        EXPECT_FALSE(propertylist::fromData(testCase.bytes, &error).has_value());
        EXPECT_EQ(error.code, propertylist::kErrorMalformed);
        // The description must name the check that refused the bytes, so each case proves its own
        // check fired.
        EXPECT_TRUE(error.description.contains(QLatin1String(testCase.reason))) << error.description.toStdString();
    }
}

// The same shapes within the bounds read as they should: the fixtures above are refused for what they claim, not
// for being malformed in another way.
TEST(PropertyListTest, SharedAndNestedListsWithinTheBoundsRead) {
    const QVariantList pair{qint64(0), qint64(0)};
    const QVariantList twoPairs{pair, pair};
    // A bomb of 3 levels reads as shared pairs spelled out in full: a list of two lists, each
    // holding two [0, 0] pairs.
    EXPECT_EQ(propertylist::fromData(hostile::sharedReferenceBomb(3)),
              std::optional<QVariant>(QVariantList{twoPairs, twoPairs}));
    EXPECT_EQ(propertylist::fromData(smallList()), std::optional<QVariant>(QVariantList{qint64(5), true}));

    // Wraps 1 in 256 lists, the deepest nesting that is still accepted.
    QVariant nested = qint64(1);
    for (int i = 0; i < 256; ++i) {
        nested = QVariantList{nested};
    }
    EXPECT_EQ(propertylist::fromData(hostile::nestedBinaryArrays(256)), std::optional<QVariant>(nested));
    EXPECT_EQ(propertylist::fromData(hostile::nestedXmlArrays(256)), std::optional<QVariant>(nested));
    // One level more, 257, is refused in both formats.
    EXPECT_FALSE(propertylist::fromData(hostile::nestedBinaryArrays(257)).has_value());
    EXPECT_FALSE(propertylist::fromData(hostile::nestedXmlArrays(257)).has_value());

    // 2^20 values in all is the most that a list may spell out: 19 levels spell out 2^20 - 1, 20 levels 2^21 - 1.
    const int kLevels = 19;
    // 19 levels spell out just under the limit and are read, while 20 levels go over it and are
    // refused.
    EXPECT_TRUE(propertylist::fromData(hostile::sharedReferenceBomb(kLevels)).has_value());
    EXPECT_FALSE(propertylist::fromData(hostile::sharedReferenceBomb(kLevels + 1)).has_value());
}

// Dates in binary lists are read from their seconds as they stand; beyond what the writers can write back they
// are left out, as in XML.
TEST(PropertyListTest, BinaryDatesOutsideTheRangeAreLeftOut) {
    // Builds a binary date object by copying a double's bits and appending them in big-endian
    // order after the marker byte.
    const auto date = [](double seconds) {
        QByteArray object("\x33");
        uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        hostile::appendBigEndian(object, bits, 8);
        return object;
    };
    const QByteArray bytes = hostile::binaryPlist(
        {QByteArray("\xA4\x01\x02\x03\x04", 5), date(-0.25), date(63082281600.0), date(-1e300), date(std::nan(""))}, 0);
    // Only the first date is kept: -0.25 s before the reference date of 2001-01-01 reads as
    // 23:59:59.750 on the day before. The large value, -1e300 and NaN are all dropped.
    EXPECT_EQ(propertylist::fromData(bytes), std::optional<QVariant>(QVariantList{utc(2000, 12, 31, 23, 59, 59, 750)}));
}

// The app runs with the user's locale; reading must still take "1.5" as one and a half there.
TEST(PropertyListTest, XmlRealsReadTheSameUnderACommaDecimalLocale) {
    // Skips the test, rather than failing it, on machines where this locale is missing.
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr));
    if (german == locale_t(nullptr)) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    // Switches only this thread's locale, and only for the encode and decode below; it is restored
    // and freed right after.
    const locale_t previous = uselocale(german);
    const QByteArray xml = propertylist::toXml(QVariantList{1.5, -0.25});
    const std::optional<QVariant> decoded = propertylist::fromData(xml);
    uselocale(previous);
    freelocale(german);

    // Writing must also use a decimal point, so the file reads the same under any locale.
    EXPECT_TRUE(xml.contains("<real>1.5</real>")) << xml.toStdString();
    EXPECT_EQ(decoded, std::optional<QVariant>(QVariantList{1.5, -0.25}));
}

}  // namespace
