#include "platform/core/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

using propertylist::kErrorDomain;

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int msec) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// Every type, nested, with the edge values that the encoders treat specially. Null entries are left out when
// written, so `expected` lacks them. XML keeps dates in whole seconds, so only binary samples have milliseconds.
struct Sample {
    QVariant value;
    QVariant expected;
};

Sample makeSample(bool withMilliseconds) {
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
    QVariantMap expected = value;
    expected[QStringLiteral("zero")] = qint64(0);
    expected[QStringLiteral("negative")] = qint64(-42);
    expected[QStringLiteral("uint32Max")] = qint64(std::numeric_limits<quint32>::max());
    expected[QStringLiteral("largestUnsigned")] = std::numeric_limits<qint64>::max();
    expected[QStringLiteral("list")] =
        QVariantList{qint64(1), QStringLiteral("two"), QVariantMap{{QStringLiteral("three"), 3.0}}};
    expected[QStringLiteral("strings")] = QVariantList{QStringLiteral("a"), QString(), QStringLiteral("ü")};
    expected[QStringLiteral("schlüssel mit leerzeichen")] = qint64(7);

    value[QStringLiteral("invalid")] = QVariant();
    value[QStringLiteral("nullptr")] = QVariant::fromValue(nullptr);
    value[QStringLiteral("invalidDate")] = QDateTime();
    value[QStringLiteral("listWithNull")] = QVariantList{QVariant(), 1, QVariant()};
    expected[QStringLiteral("listWithNull")] = QVariantList{qint64(1)};
    return {value, expected};
}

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

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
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
        ASSERT_TRUE(encoded.startsWith(codec.prefix)) << error.logText().toStdString();

        const std::optional<QVariant> decoded = propertylist::fromData(encoded, &error);
        ASSERT_TRUE(decoded.has_value()) << error.logText().toStdString();
        EXPECT_EQ(*decoded, sample.expected);

        const QVariantMap map = decoded->toMap();
        EXPECT_EQ(map.value(QStringLiteral("zero")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("int64Min")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("uint32Max")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("real")).typeId(), QMetaType::Double);
        EXPECT_EQ(map.value(QStringLiteral("emptyText")).typeId(), QMetaType::QString);
        EXPECT_EQ(map.value(QStringLiteral("strings")).typeId(), QMetaType::QVariantList);
        EXPECT_EQ(map.value(QStringLiteral("nested")).toMap().value(QStringLiteral("when")).toDateTime().timeSpec(),
                  Qt::UTC);
    }
}

TEST(PropertyListTest, ScalarAtTopLevelRoundTrips) {
    const QVariant values[] = {QStringLiteral("alone"), qint64(5), true, 2.5, QByteArray("raw"), QVariantList()};
    for (const Codec& codec : kCodecs) {
        for (const QVariant& value : values) {
            SCOPED_TRACE(std::string(codec.name) + " " + value.typeName());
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
        const QVariantMap value{{QStringLiteral("d"), testCase.date}};
        Error error;
        ASSERT_TRUE(propertylist::writeFile(path, value, &error)) << error.logText().toStdString();

        const std::optional<QVariant> decoded[] = {
            propertylist::fromData(propertylist::toBinary(value)),
            propertylist::readFile(path),
        };
        for (const std::optional<QVariant>& result : decoded) {
            ASSERT_TRUE(result.has_value());
            const QDateTime date = result->toMap().value(QStringLiteral("d")).toDateTime();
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
        const QByteArray xml = propertylist::toXml(QVariantList{testCase.date});
        EXPECT_TRUE(xml.contains(testCase.xmlText)) << xml.toStdString();
        EXPECT_EQ(propertylist::fromData(xml), std::optional<QVariant>(QVariantList{testCase.readBack}));
    }
}

// Files from elsewhere use dates such as 4001-01-01 for "never"; libplist cannot report them, so they are left
// out rather than read as some other date.
TEST(PropertyListTest, XmlDatesOutsideTheRangeAreLeftOut) {
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>never</key><date>4001-01-01T00:00:00Z</date>"
        "<key>long ago</key><date>1900-01-01T00:00:00Z</date>"
        "<key>when</key><date>2010-03-04T05:06:07Z</date>"
        "</dict></plist>";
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
    EXPECT_EQ(QFile::permissions(path) & kAllPermissionBits, kOwnerOnly);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.plist")});

    QByteArray xml;
    ASSERT_TRUE(testsupport::plistutilAccepts(path, &xml));
    EXPECT_EQ(propertylist::fromData(xml), std::optional<QVariant>(sample.expected));
}

TEST(PropertyListTest, UnreadableInputGivesNoValueAndAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray xml = propertylist::toXml(makeSample(true).value);
    const QByteArray binary = propertylist::toBinary(makeSample(true).value);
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
        const QString path = dir.filePath(QString::fromLatin1(testCase.name));
        if (testCase.content) {
            ASSERT_TRUE(writeBytes(path, *testCase.content));
            Error dataError;
            EXPECT_FALSE(propertylist::fromData(*testCase.content, &dataError).has_value());
            EXPECT_EQ(dataError.code, testCase.code);
        }
        Error error;
        EXPECT_FALSE(propertylist::readFile(path, &error).has_value());
        EXPECT_EQ(error.domain, QStringLiteral("PropertyList"));
        EXPECT_EQ(error.code, testCase.code);
        EXPECT_TRUE(error.description.contains(path)) << error.description.toStdString();
    }

    Error error;
    EXPECT_FALSE(propertylist::readFile(dir.path(), &error).has_value());
    EXPECT_EQ(error.code, propertylist::kErrorUnreadable);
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
        EXPECT_TRUE(propertylist::toXml(testCase.value, &error).isEmpty());
        EXPECT_EQ(error.code, propertylist::kErrorUnsupportedValue);
        EXPECT_TRUE(propertylist::toBinary(testCase.value).isEmpty());

        const QString path = dir.filePath(QString::fromLatin1(testCase.name));
        EXPECT_FALSE(propertylist::writeFile(path, testCase.value, &error));
        EXPECT_EQ(error.domain, QString::fromLatin1(kErrorDomain));
        EXPECT_EQ(error.code, propertylist::kErrorUnsupportedValue);
        EXPECT_FALSE(QFile::exists(path));
    }

    Error error;
    EXPECT_FALSE(propertylist::writeFile(dir.filePath(QStringLiteral("no/such/folder.plist")), 1, &error));
    EXPECT_EQ(error.code, propertylist::kErrorWriteFailed);
}

// The app runs with the user's locale; libplist must still read "1.5" as one and a half there.
TEST(PropertyListTest, XmlRealsReadTheSameUnderACommaDecimalLocale) {
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr));
    if (german == locale_t(nullptr)) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    const locale_t previous = uselocale(german);
    const QByteArray xml = propertylist::toXml(QVariantList{1.5, -0.25});
    const std::optional<QVariant> decoded = propertylist::fromData(xml);
    uselocale(previous);
    freelocale(german);

    EXPECT_TRUE(xml.contains("<real>1.5</real>")) << xml.toStdString();
    EXPECT_EQ(decoded, std::optional<QVariant>(QVariantList{1.5, -0.25}));
}

}  // namespace
