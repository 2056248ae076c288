// Office documents become PDFs through the real converter: documents of each kind written by the generator's own
// writer, converted once per suite (the converter takes seconds to start), their pages read back with the PDF
// kit's own text scanner. The hand-over from the converter's folder, the bounds (time, size, cancel, logout) and
// the queue run against the real converter or, where only the app's side is under test, a stand-in program.
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/files/DocumentConversion.h"
#include "emulator/generator/OfficeFactory.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/device/DocumentConverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

using device::DocumentConverter;
using Outcome = DocumentConverter::Outcome;

// The converter takes long to start on a busy machine; this bounds a wait, it is no expectation on speed.
constexpr int kConversionWaitMs = 280'000;

bool converterInstalled() {
    return !DocumentConverter::findProgram().isEmpty();
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
    return path;
}

// Runs one conversion to its end through the event loop.
DocumentConverter::Result convertNow(DocumentConverter& converter, const QString& source, const QString& extension,
                                     const QString& target) {
    std::optional<DocumentConverter::Result> result;
    EXPECT_TRUE(converter.convert(source, extension, target, [&](const auto& done) { result = done; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kConversionWaitMs));
    return result.value_or(DocumentConverter::Result{});
}

struct PdfText {
    int pages = 0;
    std::unique_ptr<QPDF> qpdf;
    // Whether `word` is on page `page` (1-based), by the kit's scanner.
    bool onPage(int page, const QString& word) const {
        QVPDFScanner scanner(*qpdf);
        scanner.setKeyword(word);
        scanner.scanPage(page);
        return !scanner.selectionsArray().isEmpty();
    }
};

PdfText readPdf(const QString& path) {
    PdfText text;
    QString failure;
    text.qpdf = QVPDFEngines::openQpdf(path, &failure);
    EXPECT_TRUE(text.qpdf) << qPrintable(failure);
    if (text.qpdf) {
        text.pages = int(QPDFPageDocumentHelper(*text.qpdf).getAllPages().size());
    }
    return text;
}

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The work a conversion that was killed with the app leaves behind, beside the profile it keeps.
void writeLeftovers(const QString& workFolder) {
    ASSERT_TRUE(QDir().mkpath(QDir(workFolder).filePath(QStringLiteral("job/out"))));
    ASSERT_TRUE(QDir().mkpath(QDir(workFolder).filePath(QStringLiteral("profile/user"))));
    writeFile(QDir(workFolder).filePath(QStringLiteral("job/document.docx")), "PK\x03\x04 the user's document");
    writeFile(QDir(workFolder).filePath(QStringLiteral("job/out/document.pdf")), "%PDF-1.4 its pages");
    writeFile(QDir(workFolder).filePath(QStringLiteral("profile/user/registrymodifications.xcu")), "<oor:items/>");
}

void expectOnlyTheProfile(const QString& workFolder) {
    EXPECT_EQ(QDir(workFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("profile")});
    EXPECT_TRUE(QFileInfo::exists(QDir(workFolder).filePath(QStringLiteral("profile/user/registrymodifications.xcu"))));
}

// Names the folder of the app that the test below plays in a process of its own.
constexpr char kDyingAppVariable[] = "FOLIORO_TEST_DYING_APP";

// ---- Each kind, converted once for the whole suite ----

struct KindCase {
    const char* name;
    const char* extension;
    int minimumPages;
    // A word on the first page and one on the last.
    const char* firstPageWord;
    const char* lastPageWord;
};

// One document per way in: the two packaged formats (a text, a spreadsheet and a presentation in OOXML, a
// presentation in ODF; the other ODF kinds read through the same package reader), RTF and delimited text (plain
// text reads through the same text import). Each is a real conversion of a few seconds, so the table stays short.
const KindCase kKinds[] = {
    {"letter", "docx", 1, "showroom", "regards"},
    {"priceList", "xlsx", 2, "A-10000", "A-10299"},
    {"presentation", "odp", 3, "presentation", "Finishes"},
    {"slides", "pptx", 5, "presentation", "Finishes"},
    {"note", "rtf", 1, "samples", "beforehand"},
    {"priceListText", "csv", 1, "A-10000", "A-10299"},
};

QByteArray documentFor(const KindCase& kind) {
    const QStringList letter{QStringLiteral("Dear customer,"),
                             QStringLiteral("thank you for your visit to our showroom."),
                             QStringLiteral("Kind regards")};
    const std::vector<officefactory::PriceRow> rows = officefactory::priceRows(300);
    const QString extension = QLatin1String(kind.extension);
    if (extension == QLatin1String("docx")) {
        return officefactory::letterDocx(letter);
    }
    if (extension == QLatin1String("odt")) {
        return officefactory::letterOdt(letter);
    }
    if (extension == QLatin1String("xlsx")) {
        return officefactory::priceListXlsx(QStringLiteral("Prices"), rows);
    }
    if (extension == QLatin1String("ods")) {
        return officefactory::priceListOds(QStringLiteral("Prices"), rows);
    }
    if (extension == QLatin1String("odp")) {
        return officefactory::presentationOdp(officefactory::presentationSlides(5));
    }
    if (extension == QLatin1String("pptx")) {
        return officefactory::presentationPptx(officefactory::presentationSlides(5));
    }
    if (extension == QLatin1String("rtf")) {
        return officefactory::noteRtf(
            {QStringLiteral("Customer asked for samples."), QStringLiteral("Send the price list beforehand.")});
    }
    if (extension == QLatin1String("csv")) {
        return officefactory::priceListCsv(rows);
    }
    return officefactory::plainText(letter);
}

class OfficeConversionTest : public ::testing::TestWithParam<KindCase> {
protected:
    static void SetUpTestSuite() {
        if (!converterInstalled()) {
            return;
        }
        s_folder = new QTemporaryDir;
        DocumentConverter converter(s_folder->filePath(QStringLiteral("work")), dispatch::Clock::system());
        for (const KindCase& kind : kKinds) {
            const QString source = writeFile(s_folder->filePath(QStringLiteral("%1.%2").arg(
                                                 QLatin1String(kind.name), QLatin1String(kind.extension))),
                                             documentFor(kind));
            const QString target = s_folder->filePath(QStringLiteral("%1.pdf").arg(QLatin1String(kind.name)));
            s_results[kind.name] = convertNow(converter, source, QLatin1String(kind.extension), target);
        }
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
        s_results.clear();
    }
    void SetUp() override {
        if (!converterInstalled()) {
            GTEST_SKIP() << "no converter installed";
        }
    }

    static QTemporaryDir* s_folder;
    static std::map<std::string, DocumentConverter::Result> s_results;
};

QTemporaryDir* OfficeConversionTest::s_folder = nullptr;
std::map<std::string, DocumentConverter::Result> OfficeConversionTest::s_results;

TEST_P(OfficeConversionTest, ThePagesCarryTheDocumentsText) {
    const KindCase& kind = GetParam();
    const DocumentConverter::Result& result = s_results[kind.name];
    ASSERT_EQ(result.outcome, Outcome::Converted) << qPrintable(result.detail);
    const PdfText pdf = readPdf(result.pdfPath);
    ASSERT_GE(pdf.pages, kind.minimumPages);
    EXPECT_TRUE(pdf.onPage(1, QLatin1String(kind.firstPageWord)));
    EXPECT_TRUE(pdf.onPage(pdf.pages, QLatin1String(kind.lastPageWord)));
    EXPECT_EQ(QFileInfo(result.pdfPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(QFileInfo::exists(result.pdfPath + QStringLiteral(".part")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfficeConversionTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// ---- Faults and bounds of one conversion ----

class DocumentConverterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder.filePath(name); }
    QString work() const { return path(QStringLiteral("work")); }

    // Writes `profile` (nothing when empty) as the settings of the converter's private profile and runs a conversion,
    // which the stand-in program fails; the path of the profile's settings.
    QString convertWithProfile(DocumentConverter& converter, const QByteArray& profile) {
        const QString settings =
            QDir(converter.profileFolder()).filePath(QStringLiteral("user/registrymodifications.xcu"));
        if (!profile.isEmpty()) {
            EXPECT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
            writeFile(settings, profile);
        }
        const QString source = writeFile(path(QStringLiteral("note.txt")), "a short note\n");
        const DocumentConverter::Result result =
            convertNow(converter, source, QStringLiteral("txt"), path(QStringLiteral("out.pdf")));
        EXPECT_EQ(result.outcome, Outcome::Failed) << "the stand-in makes no PDF";
        return settings;
    }

    QTemporaryDir m_folder;
};

// What is not a document of its kind never reaches the converter: no process starts, nothing is written.
TEST_F(DocumentConverterTest, RefusesWhatIsNotADocumentOfItsKind) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* extension;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "docx"},
        {"random bytes named docx", QByteArray("\x13\x37 not a package at all"), "docx"},
        {"text named rtf", QByteArray("plain words"), "rtf"},
        {"package named xls", QByteArray("PK\x03\x04 rest"), "xls"},
        {"unknown kind", QByteArray("text"), "exe"},
    };
    DocumentConverter converter(work(), dispatch::Clock::system());
    converter.setProgram(QStringLiteral("/bin/false"));
    for (const Case& c : cases) {
        const QString source = writeFile(path(QStringLiteral("input")), c.bytes);
        const QString target = path(QStringLiteral("out.pdf"));
        std::optional<DocumentConverter::Result> result;
        ASSERT_TRUE(converter.convert(source, QLatin1String(c.extension), target, [&](const auto& r) { result = r; }));
        EXPECT_FALSE(converter.isRunning()) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); })) << c.name;
        EXPECT_EQ(result->outcome, Outcome::Failed) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
    }
}

// The private profile is told the installed version before the converter starts, so that the converter does not take
// each start for the first after an upgrade (and run its drawing self-tests, which cost more than a short
// conversion). Whatever else the profile holds stays; an older version gives way; an installation that states no
// version has none written.
TEST_F(DocumentConverterTest, TheProfileIsToldTheInstalledVersion) {
    const QByteArray otherSetting =
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n";
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
        "xmlns:oor=\"http://openoffice.org/2001/registry\">\n";
    const auto lastVersion = [](const char* version) {
        return QByteArray("<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>") + version + "</value>";
    };
    struct Case {
        const char* name;
        QByteArray stated;   // the installation's settings
        QByteArray profile;  // the profile's settings before the start (empty: none yet)
        const char* told;    // the version the profile holds after it (nullptr: no settings written)
        bool keepsOther;
    };
    const QByteArray stated =
        "<oor:component-data oor:name=\"Setup\"><node oor:name=\"Product\"><prop oor:name=\"ooSetupVersion\" "
        "oor:type=\"xs:string\"><value/></prop></node></oor:component-data>\n<node oor:name=\"Product\">\n"
        "  <prop oor:name=\"ooSetupVersion\">\n    <value>7.4</value>\n  </prop>\n</node>\n";
    const Case cases[] = {
        {"a new profile", stated, QByteArray(), "7.4", false},
        {"a profile of its own", stated, head + otherSetting + "</oor:items>\n", "7.4", true},
        {"a profile of an older version", stated,
         head + "<item oor:path=\"/org.openoffice.Setup/Product\">" + lastVersion("7.3") + "</prop></item>\n" +
             otherSetting + "</oor:items>\n",
         "7.4", true},
        {"an installation without a version", "<node oor:name=\"Product\"/>\n", QByteArray(), nullptr, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stand-in installation: the program in program/, the settings in share/registry/.
        const QString root = path(QStringLiteral("installation-%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/program")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/share/registry")));
        const QString program = root + QStringLiteral("/program/converter");
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/false"), program));
        writeFile(root + QStringLiteral("/share/registry/main.xcd"), c.stated);
        const QString work = path(QStringLiteral("work-%1").arg(round));
        DocumentConverter converter(work, dispatch::Clock::system());
        converter.setProgram(program);
        const QString settings = convertWithProfile(converter, c.profile);
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        if (c.told) {
            EXPECT_TRUE(text.contains(lastVersion(c.told))) << text.constData();
            EXPECT_EQ(text.count("ooSetupLastVersion"), 1) << text.constData();
        } else {
            EXPECT_FALSE(text.contains("ooSetupLastVersion")) << text.constData();
        }
        EXPECT_EQ(text.contains(otherSetting), c.keepsOther) << text.constData();
        EXPECT_TRUE(text.trimmed().endsWith("</oor:items>")) << text.constData();
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
}

// Converted documents are downloads: no macro of theirs may run. The profile the converter starts with holds the
// highest macro security level and macro execution switched off, also when it held a weaker policy before (as a
// converter run or an older app may leave it); its other settings stay. A stand-in converter copies the settings
// of the profile it is given the moment it starts.
TEST_F(DocumentConverterTest, TheProfileLetsNoMacroRun) {
    const QByteArray otherSetting =
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n";
    const auto scripting = [](const char* name, const char* value) {
        return QByteArray("<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"") +
               name + "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>";
    };
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
        "xmlns:oor=\"http://openoffice.org/2001/registry\">\n";
    struct Case {
        const char* name;
        QByteArray profile;  // the profile's settings before the start (empty: none yet)
    };
    const Case cases[] = {
        {"a new profile", QByteArray()},
        {"a profile that runs every macro", head + scripting("MacroSecurityLevel", "0") + "\n" + otherSetting +
                                                scripting("DisableMacrosExecution", "false") + "\n</oor:items>\n"},
        {"a profile with the policy already", head + scripting("MacroSecurityLevel", "3") +
                                                  scripting("DisableMacrosExecution", "true") + "\n" + otherSetting +
                                                  "</oor:items>\n"},
    };
    // The stand-in reads the profile's place from its "-env:UserInstallation=file://..." argument.
    const QString record = path(QStringLiteral("started-with.xcu"));
    const QString program = path(QStringLiteral("converter"));
    writeFile(program, QStringLiteral("#!/bin/sh\n"
                                      "profile=\"${1#-env:UserInstallation=file://}\"\n"
                                      "cp \"$profile/user/registrymodifications.xcu\" '%1'\n"
                                      "exit 0\n")
                           .arg(record)
                           .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        DocumentConverter converter(path(QStringLiteral("work-%1").arg(++round)), dispatch::Clock::system());
        converter.setProgram(program);
        convertWithProfile(converter, c.profile);
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the converter was not started with the profile";
        const QByteArray text = file.readAll();
        EXPECT_EQ(text.count(scripting("MacroSecurityLevel", "3")), 1) << text.constData();
        EXPECT_EQ(text.count("MacroSecurityLevel"), 1) << text.constData();
        EXPECT_EQ(text.count(scripting("DisableMacrosExecution", "true")), 1) << text.constData();
        EXPECT_EQ(text.count("DisableMacrosExecution"), 1) << text.constData();
        EXPECT_EQ(text.contains(otherSetting), !c.profile.isEmpty()) << text.constData();
        EXPECT_TRUE(text.trimmed().endsWith("</oor:items>")) << text.constData();
    }

    // A profile whose settings cannot be written (a folder in their place) gets no converter started on it.
    QFile::remove(record);
    DocumentConverter converter(path(QStringLiteral("work-unwritable")), dispatch::Clock::system());
    converter.setProgram(program);
    ASSERT_TRUE(QDir().mkpath(
        QDir(converter.profileFolder()).filePath(QStringLiteral("user/registrymodifications.xcu/inside"))));
    const DocumentConverter::Result result = convertNow(converter, writeFile(path(QStringLiteral("note.txt")), "a\n"),
                                                        QStringLiteral("txt"), path(QStringLiteral("out.pdf")));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_FALSE(QFileInfo::exists(record)) << "the converter started without its macro policy";
}

TEST_F(DocumentConverterTest, WithoutAConverterTheKindCannotBeShown) {
    const QString source = writeFile(path(QStringLiteral("note.rtf")), officefactory::noteRtf({QStringLiteral("x")}));
    for (const QString& program : {QString(), path(QStringLiteral("missing-program"))}) {
        DocumentConverter converter(work(), dispatch::Clock::system());
        converter.setProgram(program);
        EXPECT_EQ(converter.isAvailable(), !program.isEmpty());
        EXPECT_EQ(convertNow(converter, source, QStringLiteral("rtf"), path(QStringLiteral("note.pdf"))).outcome,
                  Outcome::Unavailable)
            << qPrintable(program);
    }
}

TEST_F(DocumentConverterTest, InputOverItsLimitIsNotConverted) {
    DocumentConverter converter(work(), dispatch::Clock::system());
    converter.setProgram(QStringLiteral("/bin/false"));
    converter.setLimits({std::chrono::seconds(120), 1 << 20, 64});
    const QString source = writeFile(path(QStringLiteral("long.txt")), QByteArray(65, 'x'));
    EXPECT_EQ(convertNow(converter, source, QStringLiteral("txt"), path(QStringLiteral("long.pdf"))).outcome,
              Outcome::TooLarge);
}

// The real converter on a package that is broken inside, and on a document whose PDF exceeds the output limit:
// each ends without a PDF, and nothing half-written is left at the target.
TEST_F(DocumentConverterTest, DamagedAndOversizedDocumentsLeaveNothing) {
    if (!converterInstalled()) {
        GTEST_SKIP() << "no converter installed";
    }
    DocumentConverter converter(work(), dispatch::Clock::system());
    QByteArray damaged = officefactory::letterDocx({QStringLiteral("Dear customer")});
    damaged = damaged.left(40) + QByteArray(400, '\x7f');
    const QString broken = writeFile(path(QStringLiteral("broken.docx")), damaged);
    const DocumentConverter::Result first =
        convertNow(converter, broken, QStringLiteral("docx"), path(QStringLiteral("broken.pdf")));
    EXPECT_EQ(first.outcome, Outcome::Failed) << qPrintable(first.detail);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("broken.pdf"))));

    QStringList lines;
    for (int i = 0; i < 4000; ++i) {
        lines << QStringLiteral("Line %1 of a very long text that fills page after page of the PDF").arg(i);
    }
    const QString huge = writeFile(path(QStringLiteral("huge.txt")), officefactory::plainText(lines));
    converter.setLimits({std::chrono::seconds(120), 16 * 1024, qint64(512) * 1024 * 1024});
    const DocumentConverter::Result second =
        convertNow(converter, huge, QStringLiteral("txt"), path(QStringLiteral("huge.pdf")));
    EXPECT_EQ(second.outcome, Outcome::TooLarge) << qPrintable(second.detail);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("huge.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("huge.pdf.part"))));
    // The work folder keeps only the profile between conversions.
    EXPECT_EQ(QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("profile")});
}

// Cancelled, or past its time limit (on a manual clock): the process and its helpers end at once.
TEST_F(DocumentConverterTest, CancelAndTheTimeLimitEndTheProcess) {
    if (!converterInstalled()) {
        GTEST_SKIP() << "no converter installed";
    }
    const QString source =
        writeFile(path(QStringLiteral("letter.docx")), officefactory::letterDocx({QStringLiteral("Dear customer")}));
    for (const bool byClock : {false, true}) {
        dispatch::ManualClock clock;
        DocumentConverter converter(work(), clock);
        std::optional<DocumentConverter::Result> result;
        ASSERT_TRUE(converter.convert(source, QStringLiteral("docx"), path(QStringLiteral("letter.pdf")),
                                      [&](const auto& r) { result = r; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return converter.processId() > 0; }));
        const qint64 pid = converter.processId();
        if (byClock) {
            clock.advance(std::chrono::seconds(119));
            EXPECT_TRUE(converter.isRunning());
            clock.advance(std::chrono::seconds(1));
        } else {
            converter.cancel();
        }
        EXPECT_FALSE(converter.isRunning());
        EXPECT_FALSE(processAlive(pid));
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
        EXPECT_EQ(result->outcome, byClock ? Outcome::TimedOut : Outcome::Cancelled);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("letter.pdf"))));
    }
}

// The process ids of the processes that carry `marker` (a variable and its value) in their environment and have not
// ended: those running `command` when one is given. Every process a played app starts inherits its environment,
// wherever the process goes (another process group, another parent).
QList<pid_t> liveMarkedProcesses(const QByteArray& marker, const QByteArray& command = {}) {
    QList<pid_t> found;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : processes) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!environ.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        if (!environ.readAll().split('\0').contains(marker)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const qsizetype nameStart = text.indexOf('(') + 1;
        const qsizetype nameEnd = text.lastIndexOf(')');
        // After the name: the state.
        if (text.mid(nameEnd + 2, 1) != "Z" &&
            (command.isEmpty() || text.mid(nameStart, nameEnd - nameStart) == command)) {
            found << pid_t(name.toInt());
        }
    }
    return found;
}

// Ends what a failed test left running.
void killMarkedProcesses(const QByteArray& marker) {
    for (const pid_t pid : liveMarkedProcesses(marker)) {
        ::kill(pid, SIGKILL);
    }
}

// How the played app's converter runs when the app is killed.
enum class KillPoint {
    // A stand-in that starts helpers, one of them in a session of its own, and waits.
    StandInWithHelpers,
    // The real converter, at once after its start.
    ConverterStarting,
    // The real converter while its converter proper runs.
    ConverterRunning,
};

// Plays the app in a second run of this test program (the test named `test`, with the variable kDyingAppVariable
// naming `folder`), waits until the played app wrote the file "ready" into `folder` and `ready` holds, and kills
// the app (a real kill: no clean-up of its own runs). `marker` is the variable and value by which every process it
// started is found.
void playAndKill(const char* test, const QString& folder, const QProcessEnvironment& extra,
                 const std::function<bool()>& ready) {
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDyingAppVariable), folder);
    for (const QString& key : extra.keys()) {
        environment.insert(key, extra.value(key));
    }
    app.setProcessEnvironment(environment);
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setArguments({QStringLiteral("--gtest_filter=%1").arg(QLatin1String(test))});
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start();
    ASSERT_TRUE(app.waitForStarted());
    const QString readyFile = QDir(folder).filePath(QStringLiteral("ready"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(readyFile) || app.state() == QProcess::NotRunning; },
                                kConversionWaitMs));
    ASSERT_TRUE(QFileInfo::exists(readyFile)) << "the played app ended early";
    EXPECT_TRUE(QTest::qWaitFor(ready, kConversionWaitMs));
    app.kill();
    ASSERT_TRUE(app.waitForFinished(10'000));
}

QByteArray markerOf(const QString& folder) {
    return QByteArray(kDyingAppVariable) + '=' + QFile::encodeName(folder);
}

// The app is killed while a conversion runs: every process of the conversion (whatever it started) ends with it.
// The test plays the app in a second run of this test program, converting with a stand-in that starts helpers and
// would wait for a minute, and with the real converter, killed as it starts and while it converts a long text.
TEST_F(DocumentConverterTest, TheConverterEndsWithTheApp) {
    const QString appFolder = qEnvironmentVariable(kDyingAppVariable);
    if (!appFolder.isEmpty()) {
        // The app: converts and is killed meanwhile.
        DocumentConverter converter(QDir(appFolder).filePath(QStringLiteral("work")), dispatch::Clock::system());
        if (!qEnvironmentVariableIsSet("FOLIORO_TEST_REAL_CONVERTER")) {
            const QString standIn = QDir(appFolder).filePath(QStringLiteral("stand-in"));
            writeFile(standIn, "#!/bin/sh\nsleep 60 &\nsetsid sleep 60 &\nexec sleep 60\n");
            QFile::setPermissions(standIn, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            converter.setProgram(standIn);
        }
        QStringList lines;
        for (int i = 0; i < 200'000; ++i) {
            lines << QStringLiteral("Line %1 of a long text").arg(i);
        }
        const QString source =
            writeFile(QDir(appFolder).filePath(QStringLiteral("long.txt")), officefactory::plainText(lines));
        ASSERT_TRUE(converter.convert(source, QStringLiteral("txt"),
                                      QDir(appFolder).filePath(QStringLiteral("long.pdf")), [](const auto&) {}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return converter.processId() > 0; }));
        writeFile(QDir(appFolder).filePath(QStringLiteral("ready")), {});
        QTest::qWait(60'000);
        return;
    }
    struct Case {
        const char* name;
        KillPoint point;
    };
    const Case cases[] = {
        {"stand-in with helpers", KillPoint::StandInWithHelpers},
        {"real converter, starting", KillPoint::ConverterStarting},
        {"real converter, running", KillPoint::ConverterRunning},
    };
    for (const Case& c : cases) {
        if (c.point != KillPoint::StandInWithHelpers && !converterInstalled()) {
            continue;
        }
        QTemporaryDir played;
        const QByteArray marker = markerOf(played.path());
        QProcessEnvironment extra;
        if (c.point != KillPoint::StandInWithHelpers) {
            extra.insert(QStringLiteral("FOLIORO_TEST_REAL_CONVERTER"), QStringLiteral("1"));
        }
        playAndKill("DocumentConverterTest.TheConverterEndsWithTheApp", played.path(), extra, [&] {
            switch (c.point) {
                case KillPoint::StandInWithHelpers:
                    return liveMarkedProcesses(marker, "sleep").size() == 3;
                case KillPoint::ConverterStarting:
                    return true;
                case KillPoint::ConverterRunning:
                    return !liveMarkedProcesses(marker, "soffice.bin").isEmpty();
            }
            return true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return liveMarkedProcesses(marker).isEmpty(); }, 20'000))
            << c.name << ": " << liveMarkedProcesses(marker).size()
            << " process(es) of the conversion outlived the app";
        killMarkedProcesses(marker);
    }
}

// ---- The hand-over: only "document.pdf", a plain file within the limit that is a PDF, reaches the target ----

TEST_F(DocumentConverterTest, TheHandOverTakesOnlyThePdfItExpects) {
    struct Case {
        const char* name;
        std::function<void(const QString& out)> make;
        Outcome outcome;
    };
    const QString outside = writeFile(path(QStringLiteral("secret.pdf")), QByteArray("%PDF-1.4 secret"));
    const Case cases[] = {
        {"nothing written", [](const QString&) {}, Outcome::Failed},
        {"another name", [](const QString& out) { writeFile(out + QStringLiteral("/other.pdf"), "%PDF-1.4"); },
         Outcome::Failed},
        {"a link out of the folder",
         [outside](const QString& out) { QFile::link(outside, out + QStringLiteral("/document.pdf")); },
         Outcome::Failed},
        {"a folder", [](const QString& out) { QDir(out).mkdir(QStringLiteral("document.pdf")); }, Outcome::Failed},
        {"empty", [](const QString& out) { writeFile(out + QStringLiteral("/document.pdf"), QByteArray()); },
         Outcome::Failed},
        {"no PDF", [](const QString& out) { writeFile(out + QStringLiteral("/document.pdf"), "<html>"); },
         Outcome::Failed},
        {"over the limit",
         [](const QString& out) {
             writeFile(out + QStringLiteral("/document.pdf"), "%PDF-1.4" + QByteArray(200, ' '));
         },
         Outcome::TooLarge},
        {"a PDF", [](const QString& out) { writeFile(out + QStringLiteral("/document.pdf"), "%PDF-1.4 fine"); },
         Outcome::Converted},
    };
    for (const Case& c : cases) {
        const QString out = path(QStringLiteral("out-%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(out));
        c.make(out);
        const QString target = path(QStringLiteral("target-%1.pdf").arg(&c - cases));
        const DocumentConverter::Result result = DocumentConverter::takeOutput(out, target, 100);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(QFileInfo::exists(target), c.outcome == Outcome::Converted) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part"))) << c.name;
    }
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("%PDF-1.4 secret"));
}

// ---- The app's side: kinds, converted copies, the queue ----

TEST(DocumentConversionKindsTest, ByExtensionElseByContentType) {
    struct Case {
        const char* mimeType;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"application/octet-stream", "prices.XLSX", "xlsx"},
        {"", "letter.docx", "docx"},
        {"", "deck.pptx", "pptx"},
        {"", "old.doc", "doc"},
        {"", "old.xls", "xls"},
        {"", "old.ppt", "ppt"},
        {"", "a.odt", "odt"},
        {"", "a.ods", "ods"},
        {"", "a.odp", "odp"},
        {"", "a.rtf", "rtf"},
        {"", "a.txt", "txt"},
        {"", "a.csv", "csv"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "deck", "pptx"},
        {"application/rtf; charset=x", "note", "rtf"},
        {"text/csv", "list", "csv"},
        // Another kind by its name stays that kind.
        {"application/rtf", "scan.pdf", ""},
        {"application/pdf", "file.pdf", ""},
        {"image/png", "picture.png", ""},
        {"text/html", "page.html", ""},
        {"audio/wav", "sound.wav", ""},
        {"application/octet-stream", "data", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentConversion::convertibleExtension(QLatin1String(c.mimeType), QLatin1String(c.name)),
                  QLatin1String(c.extension))
            << c.name;
    }
}

class DocumentConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        m_documents = QDir(core::Container::documentsPath()).filePath(QStringLiteral("1001"));
        ASSERT_TRUE(QDir().mkpath(m_documents));
        UserSession::_reset();
    }
    void TearDown() override {
        DocumentConversion::sharedInstance().cancelAll();
        EXPECT_TRUE(QTest::qWaitFor([] { return DocumentConversion::sharedInstance().isIdle(); }));
        DocumentConversion::sharedInstance().converter().setProgram(DocumentConverter::findProgram());
    }

    // A stand-in converter: writes a small PDF for its input, after `delay` seconds.
    QString standIn(const char* delay) const {
        const QString script = QDir(m_root.path()).filePath(QStringLiteral("stand-in-converter"));
        writeFile(script, QByteArray("#!/bin/sh\nsleep ") + delay +
                              "\nfor last; do :; done\nwhile [ \"$1\" != --outdir ]; do shift; done\n"
                              "printf '%%PDF-1.4 stand-in' > \"$2/document.pdf\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }
    QString stored(const QString& name) const {
        return writeFile(QDir(m_documents).filePath(name), officefactory::noteRtf({name}));
    }

    QTemporaryDir m_root;
    QString m_documents;
};

// A conversion killed with the last run left the user's document and its PDF in the temporary folder: they go at
// start-up and when a converter is made on the folder; the profile, which every conversion uses again, stays.
TEST_F(DocumentConversionTest, LeftoversOfAKilledConversionGo) {
    const QString workFolder = QDir(core::Container::tmpPath()).filePath(QStringLiteral("conversion"));
    for (const bool atStartUp : {true, false}) {
        writeLeftovers(workFolder);
        if (atStartUp) {
            DocumentConversion::removeLeftovers();
        } else {
            const DocumentConverter converter(workFolder, dispatch::Clock::system());
        }
        expectOnlyTheProfile(workFolder);
    }
}

TEST_F(DocumentConversionTest, TheCopyFollowsTheStoredFilesVersion) {
    const QString note = stored(QStringLiteral("note.rtf"));
    const QString copy = DocumentConversion::convertedCopyPath(note);
    EXPECT_EQ(QFileInfo(copy).dir(), QFileInfo(note).dir());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("note.rtf.converted-")));
    EXPECT_TRUE(DocumentConversion::existingConvertedCopy(note).isEmpty());
    writeFile(copy, "%PDF-1.4");
    EXPECT_EQ(DocumentConversion::existingConvertedCopy(note), copy);

    // A new version of the stored file has a copy of its own; the old one is found by the removal.
    writeFile(note, officefactory::noteRtf({QStringLiteral("a longer second version")}));
    EXPECT_NE(DocumentConversion::convertedCopyPath(note), copy);
    EXPECT_TRUE(DocumentConversion::existingConvertedCopy(note).isEmpty());
    const QString other = stored(QStringLiteral("other.rtf"));
    writeFile(DocumentConversion::convertedCopyPath(other), "%PDF-1.4");
    DocumentConversion::removeConvertedCopies(note);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(DocumentConversion::existingConvertedCopy(other).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(note));
}

// An open goes ahead of the background queue; the copy made replaces those of older versions; a second open finds
// it; the queue is one at a time.
TEST_F(DocumentConversionTest, OpensGoFirstAndFindTheCopyAgain) {
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    conversion.converter().setProgram(standIn("0"));
    const QString first = stored(QStringLiteral("first.rtf"));
    const QString second = stored(QStringLiteral("second.rtf"));
    writeFile(QDir(m_documents).filePath(QStringLiteral("second.rtf.converted-old.pdf")), "%PDF-1.4 old");
    conversion.convertInBackground(first, QStringLiteral("rtf"));
    conversion.convertInBackground(first, QStringLiteral("rtf"));
    EXPECT_EQ(conversion.pendingCount(), 1u);
    std::optional<DocumentConversion::Result> opened;
    conversion.convert(second, QStringLiteral("rtf"), [&](const auto& result) { opened = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value() && conversion.isIdle(); }, kConversionWaitMs));
    ASSERT_EQ(opened->state, DocumentConversion::State::Converted);
    EXPECT_EQ(opened->pdfPath, DocumentConversion::convertedCopyPath(second));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_documents).filePath(QStringLiteral("second.rtf.converted-old.pdf"))));
    EXPECT_FALSE(DocumentConversion::existingConvertedCopy(first).isEmpty());

    std::optional<DocumentConversion::Result> again;
    conversion.converter().setProgram(QStringLiteral("/bin/false"));
    conversion.convert(second, QStringLiteral("rtf"), [&](const auto& result) { again = result; });
    EXPECT_TRUE(conversion.isIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }));
    EXPECT_EQ(again->state, DocumentConversion::State::Converted);
    EXPECT_EQ(again->pdfPath, opened->pdfPath);
}

// A logout ends the running conversion and the queue; a cancelled open ends a conversion only it wanted.
TEST_F(DocumentConversionTest, LogoutAndCancelEndTheConversion) {
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    conversion.converter().setProgram(standIn("60"));
    const QString first = stored(QStringLiteral("first.rtf"));
    const QString second = stored(QStringLiteral("second.rtf"));

    std::optional<DocumentConversion::Result> opened;
    const auto ticket = conversion.convert(first, QStringLiteral("rtf"), [&](const auto& result) { opened = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return conversion.converter().processId() > 0; }));
    qint64 pid = conversion.converter().processId();
    conversion.cancel(ticket);
    EXPECT_FALSE(processAlive(pid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return conversion.isIdle(); }));
    EXPECT_FALSE(opened.has_value());

    conversion.convertInBackground(first, QStringLiteral("rtf"));
    conversion.convertInBackground(second, QStringLiteral("rtf"));
    std::optional<DocumentConversion::Result> waiting;
    conversion.convert(second, QStringLiteral("rtf"), [&](const auto& result) { waiting = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return conversion.converter().processId() > 0; }));
    pid = conversion.converter().processId();
    UserSession::end();
    EXPECT_FALSE(processAlive(pid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.has_value() && conversion.isIdle(); }));
    EXPECT_EQ(waiting->state, DocumentConversion::State::Cancelled);
    EXPECT_TRUE(DocumentConversion::existingConvertedCopy(first).isEmpty());
    EXPECT_TRUE(DocumentConversion::existingConvertedCopy(second).isEmpty());
}

// The app is killed while one background conversion runs and another waits, just as the first one's PDF was being
// put in place: the next start removes what the conversion left and converts both documents again; a start after
// that has nothing left to do.
TEST_F(DocumentConversionTest, TheNextStartRedoesACutConversion) {
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    const QString appFolder = qEnvironmentVariable(kDyingAppVariable);
    const auto documentsIn = [](const QString& container) {
        return QDir(container).filePath(QStringLiteral("Documents/1001"));
    };
    if (!appFolder.isEmpty()) {
        // The app: its container lies in the folder the test gave it.
        const QString container = QDir(appFolder).filePath(QStringLiteral("container"));
        ASSERT_FALSE(core::Container::setUp(container).has_value());
        ASSERT_TRUE(QDir().mkpath(documentsIn(container)));
        conversion.converter().setProgram(standIn("60"));
        const QString first = writeFile(QDir(documentsIn(container)).filePath(QStringLiteral("first.rtf")),
                                        officefactory::noteRtf({QStringLiteral("first")}));
        const QString second = writeFile(QDir(documentsIn(container)).filePath(QStringLiteral("second.rtf")),
                                         officefactory::noteRtf({QStringLiteral("second")}));
        conversion.convertInBackground(first, QStringLiteral("rtf"));
        conversion.convertInBackground(second, QStringLiteral("rtf"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return conversion.converter().processId() > 0; }));
        writeFile(DocumentConversion::convertedCopyPath(first) + QStringLiteral(".part"), "%PDF-1.4 half");
        writeFile(QDir(appFolder).filePath(QStringLiteral("ready")), {});
        QTest::qWait(60'000);
        return;
    }
    QTemporaryDir played;
    ASSERT_NO_FATAL_FAILURE(
        playAndKill("DocumentConversionTest.TheNextStartRedoesACutConversion", played.path(), {}, [] { return true; }));
    killMarkedProcesses(markerOf(played.path()));

    const QString container = QDir(played.path()).filePath(QStringLiteral("container"));
    ASSERT_FALSE(core::Container::setUp(container).has_value());
    const QString first = QDir(documentsIn(container)).filePath(QStringLiteral("first.rtf"));
    const QString second = QDir(documentsIn(container)).filePath(QStringLiteral("second.rtf"));
    const QString partial = DocumentConversion::convertedCopyPath(first) + QStringLiteral(".part");
    ASSERT_TRUE(QFileInfo::exists(partial));
    const QString workFolder = QDir(core::Container::tmpPath()).filePath(QStringLiteral("conversion"));
    ASSERT_TRUE(QFileInfo::exists(QDir(workFolder).filePath(QStringLiteral("job"))));

    // The next start.
    DocumentConversion::removeLeftovers();
    EXPECT_FALSE(QFileInfo::exists(partial));
    expectOnlyTheProfile(workFolder);
    conversion.converter().setProgram(standIn("0"));
    conversion.resumeCutConversions();
    EXPECT_EQ(conversion.pendingCount(), 2U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return conversion.isIdle(); }, kConversionWaitMs));
    EXPECT_FALSE(DocumentConversion::existingConvertedCopy(first).isEmpty());
    EXPECT_FALSE(DocumentConversion::existingConvertedCopy(second).isEmpty());

    // And the one after it.
    conversion.resumeCutConversions();
    EXPECT_TRUE(conversion.isIdle());
}

}  // namespace
