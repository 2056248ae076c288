// The business-card result reader and its mapping onto the lead form's fields: only empty fields are filled, the first
// of "Mobile" and "Phone" wins, an address gives street and place, and the task reply reader's statuses.
#include "app/leads/ocr/BusinessCardResult.h"
#include "app/leads/ocr/ProcessingParams.h"
#include "app/leads/ocr/Task.h"
#include "emulator/generator/BusinessCardFactory.h"

#include <gtest/gtest.h>

namespace {

// A form's fields with the given ones set.
CardFields with(std::initializer_list<std::pair<QString CardFields::*, const char*>> values) {
    CardFields fields;
    for (const auto& [member, value] : values) {
        fields.*member = QString::fromUtf8(value);
    }
    return fields;
}

QByteArray cardXml(const QList<BusinessCardField>& fields) {
    QByteArray xml = "<?xml version=\"1.0\"?><document><businessCard>";
    for (const BusinessCardField& field : fields) {
        xml += "<field type=\"" + field.type.toUtf8() + "\"><value>" + field.value.toHtmlEscaped().toUtf8() +
               "</value></field>";
    }
    return xml + "</businessCard></document>";
}

TEST(BusinessCardResultTest, ReadsTheEmulatorsFixtureCard) {
    const std::optional<BusinessCardResult> result =
        readBusinessCardResult(emulator::businessCardXml(emulator::fixtureBusinessCard()));
    ASSERT_TRUE(result);
    const emulator::BusinessCardFixture& card = emulator::fixtureBusinessCard();
    ASSERT_EQ(result->fields.size(), 8);
    EXPECT_EQ(result->fields[0], (BusinessCardField{"Name", card.name}));
    EXPECT_EQ(result->fields[3], (BusinessCardField{"Mobile", card.mobile}));
    EXPECT_EQ(result->fields[7].type, "Address");
    EXPECT_EQ(QString(result->fields[7].value).remove('\r'), card.addressLines.join('\n'));

    CardFields fields;
    EXPECT_TRUE(applyBusinessCardResult(*result, fields));
    EXPECT_EQ(fields, (CardFields{card.name, card.job, card.addressLines[0], card.addressLines[1], card.mobile,
                                  card.email, card.web, card.company}));
}

TEST(BusinessCardResultTest, FillsOnlyEmptyFields) {
    struct Case {
        const char* name;
        QList<BusinessCardField> fields;
        CardFields before;
        CardFields after;
    };
    const Case cases[] = {
        {"mobile before phone: the mobile wins",
         {{"Mobile", "0171 1"}, {"Phone", "040 2"}},
         {},
         with({{&CardFields::phone, "0171 1"}})},
        {"phone before mobile: the phone wins",
         {{"Phone", "040 2"}, {"Mobile", "0171 1"}},
         {},
         with({{&CardFields::phone, "040 2"}})},
        {"three lines with an empty one: street and place, the third dropped",
         {{"Address", "Ankerweg 14\r\n\r\n22761 Hamburg\r\nDeutschland"}},
         {},
         with({{&CardFields::street, "Ankerweg 14"}, {&CardFields::place, "22761 Hamburg"}})},
        {"an address while the street holds text changes neither",
         {{"Address", "Ankerweg 14\n22761 Hamburg"}},
         with({{&CardFields::street, "typed"}}),
         with({{&CardFields::street, "typed"}})},
        {"an address while the place holds text changes neither",
         {{"Address", "Ankerweg 14\n22761 Hamburg"}},
         with({{&CardFields::place, "typed"}}),
         with({{&CardFields::place, "typed"}})},
        {"typed fields are never overwritten",
         {{"Name", "Read"}, {"Company", "Read"}, {"Email", "r@x"}, {"Web", "w"}, {"Job", "j"}},
         with({{&CardFields::lastname, "Typed"}, {&CardFields::mail, "t@x"}, {&CardFields::company, "Typed"}}),
         with({{&CardFields::lastname, "Typed"},
               {&CardFields::department, "j"},
               {&CardFields::mail, "t@x"},
               {&CardFields::homepage, "w"},
               {&CardFields::company, "Typed"}})},
        {"unknown types and near misses are ignored", {{"Fax", "1"}, {"phone", "2"}, {"Name ", "3"}}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<BusinessCardResult> result = readBusinessCardResult(cardXml(test.fields));
        ASSERT_TRUE(result);
        CardFields fields = test.before;
        EXPECT_EQ(applyBusinessCardResult(*result, fields), !(test.before == test.after));
        EXPECT_EQ(fields, test.after);
    }
}

// What the service read goes into line edits as typed text would: no control characters, no line separators, no
// marks that turn the text round (a mail address shown backwards), no halves of a character.
TEST(BusinessCardResultTest, ReadValuesAreCleanedAsTypedText) {
    struct Case {
        const char* name;
        QList<BusinessCardField> fields;
        CardFields after;
    };
    const QString rlo = QString(QChar(0x202E));
    const QString isolate = QString(QChar(0x2066)) + QString(QChar(0x2069));
    const QString controls = QString(QChar(0x01)) + QChar(0x1B) + QChar(0x7F) + QChar(0x85) + QChar(0x9B);
    const Case cases[] = {
        {"an override in a mail address",
         {{"Email", "moc.elpmaxe@" + rlo + "anna"}},
         with({{&CardFields::mail, "moc.elpmaxe@anna"}})},
        {"control characters and a tab in a name",
         {{"Name", controls + "Anna\tJäger" + controls}},
         with({{&CardFields::lastname, "Anna Jäger"}})},
        {"isolates, marks and separators in a company",
         {{"Company", isolate + "Holz" + QChar(0x2028) + "bau" + QChar(0x200F) + " Lindner" + QChar(0x2029)}},
         with({{&CardFields::company, "Holzbau Lindner"}})},
        {"a lone half of a character is dropped, a whole one kept",
         {{"Job", QString(QChar(0xD83D)) + "Einkauf " + QString::fromUtf8("\xF0\x9F\x93\x87")}},
         with({{&CardFields::department, "Einkauf \xF0\x9F\x93\x87"}})},
        {"an address line of nothing but controls is an empty line",
         {{"Address", controls + "\r\n" + rlo + "Ankerweg 14\r\n22761 Hamburg"}},
         with({{&CardFields::street, "Ankerweg 14"}, {&CardFields::place, "22761 Hamburg"}})},
        {"a value of nothing but controls fills nothing and leaves the next one its field",
         {{"Phone", controls + rlo}, {"Mobile", "0171 1"}},
         with({{&CardFields::phone, "0171 1"}})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CardFields fields;
        EXPECT_TRUE(applyBusinessCardResult(BusinessCardResult{test.fields}, fields));
        EXPECT_EQ(fields, test.after);
    }
}

TEST(BusinessCardResultTest, ReadsTheTypeByNameAndSkipsIncompleteFields) {
    const std::optional<BusinessCardResult> result = readBusinessCardResult(
        "<r><businessCard>"
        "<field lang=\"de\" type=\"Name\"><value>Second attribute</value><value>ignored</value></field>"
        "<field type=\"Job\"/>"
        "<field><value>no type</value></field>"
        "<field type=\"Web\"><v>any element name</v></field>"
        "</businessCard><businessCard><field type=\"Email\"><value>second card</value></field></businessCard></r>");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fields, (QList<BusinessCardField>{{"Name", "Second attribute"}, {"Web", "any element name"}}));
}

TEST(BusinessCardResultTest, RefusesWhatIsNotACard) {
    EXPECT_FALSE(readBusinessCardResult("<document><businessCard><field type=\"Name\"><value>cut"));
    EXPECT_FALSE(readBusinessCardResult("not xml"));
    EXPECT_FALSE(readBusinessCardResult(QByteArray(2 * 1024 * 1024, ' ')));
    const std::optional<BusinessCardResult> noCard = readBusinessCardResult("<document><other/></document>");
    ASSERT_TRUE(noCard);
    EXPECT_TRUE(noCard->fields.isEmpty());
    // A card nested deeper than the root's child is not the result's card.
    const std::optional<BusinessCardResult> deep = readBusinessCardResult(
        "<a><b><businessCard><field type=\"Name\"><value>x</value></field></businessCard></b></a>");
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->fields.isEmpty());
}

TEST(BusinessCardResultTest, CapsFieldsAndValues) {
    QByteArray xml = "<d><businessCard>";
    for (int i = 0; i < 1000; ++i) {
        xml += "<field type=\"Name\"><value>x</value></field>";
    }
    xml += "<field type=\"Job\"><value>" + QByteArray(100000, 'j') + "</value></field></businessCard></d>";
    const std::optional<BusinessCardResult> result = readBusinessCardResult(xml);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fields.size(), 256);
    const std::optional<BusinessCardResult> longValue =
        readBusinessCardResult("<d><businessCard><field type=\"Job\"><value>" + QByteArray(100000, 'j') +
                               "</value></field></businessCard></d>");
    ASSERT_TRUE(longValue);
    EXPECT_EQ(longValue->fields.at(0).value.size(), 4096);
}

TEST(TaskTest, ReadsStatusIdAndResultAddress) {
    struct Case {
        const char* reply;
        Task::Status status;
        bool active;
        const char* id;
        const char* url;
    };
    const Case cases[] = {
        {R"(<response><task id="t1" status="Submitted"/></response>)", Task::kSubmitted, false, "t1", ""},
        {R"(<response><task id="t1" status="Queued"/></response>)", Task::kQueued, true, "t1", ""},
        {R"(<response><task id="t1" status="InProgress"/></response>)", Task::kInProgress, true, "t1", ""},
        {R"(<response><task id="t1" status="Completed" resultUrl="https://r.example/x"/></response>)", Task::kCompleted,
         false, "t1", "https://r.example/x"},
        {R"(<response><task id="t1" status="ProcessingFailed" resultUrl="https://r.example/x"/></response>)",
         Task::kProcessingFailed, false, "t1", ""},
        {R"(<response><task id="t1" status="Deleted"/></response>)", Task::kDeleted, false, "t1", ""},
        {R"(<response><task id="t1" status="NotEnoughCredits"/></response>)", Task::kNotEnoughCredits, false, "t1", ""},
        {R"(<response><task id="t1" status="queued"/></response>)", Task::kUnknown, false, "t1", ""},
        {R"(<error><message>Unauthorized</message></error>)", Task::kUnknown, false, "", ""},
        {R"(<r><task id="a" status="Queued"/><task id="b" status="Completed" resultUrl="https://r/b"/></r>)",
         Task::kCompleted, false, "b", "https://r/b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        const std::optional<Task> task = Task::initWithData(test.reply);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->status, test.status);
        EXPECT_EQ(task->isActive(), test.active);
        EXPECT_EQ(task->ID, QString::fromLatin1(test.id));
        EXPECT_EQ(task->downloadURL.toString(), QString::fromLatin1(test.url));
    }
    EXPECT_FALSE(Task::initWithData("<response><task id="));
    EXPECT_FALSE(Task::initWithData(""));
    EXPECT_EQ(ProcessingParams().urlString(), "language=German&exportFormat=xml");
}

}  // namespace
