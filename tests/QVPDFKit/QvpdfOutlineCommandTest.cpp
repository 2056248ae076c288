/*
 * Checks that the "qvpdf outline" and "qvpdf dests" commands print the same lines as an
 * independent reading of each fixture through qpdf's JSON output. Both programs run as child
 * processes, and their output becomes lists of tab-separated lines. qpdfOutline flattens qpdf's
 * outline tree depth-first. QpdfObjects resolves the indirect references in qpdf's object dump to
 * walk the destinations' name tree and then the catalog's own /Dests dictionary. The
 * looping-outline fixture is checked against fixed lines instead.
 */
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Runs a program to its end; its standard output, or a null array when it could not run or failed.
QByteArray runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A timeout after 120 seconds, a crash or a nonzero exit records a failure with the program's
    // standard error, but the test continues with an empty result, so the comparisons that follow
    // fail instead of stopping the run.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(program) << " " << qPrintable(arguments.join(QLatin1Char(' '))) << ": "
                      << process.readAllStandardError().constData();
        return {};
    }
    return process.readAllStandardOutput();
}

QStringList qvpdfLines(const char* command, const char* fixture) {
    const QByteArray output =
        runProgram(buildpaths::qvpdf(), {QString::fromLatin1(command), pdfkittest::fixturePath(fixture)});
    // SkipEmptyParts drops the empty piece after the final newline, so a failed run yields an
    // empty list.
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject qpdfJson(const char* fixture, const QStringList& keys) {
    // Each --json-key limits qpdf's JSON to that top-level key, which keeps the dump small for
    // large fixtures.
    QStringList arguments{QStringLiteral("--json=2")};
    for (const QString& key : keys) {
        arguments << QStringLiteral("--json-key=") + key;
    }
    arguments << pdfkittest::fixturePath(fixture);
    return QJsonDocument::fromJson(runProgram(QStringLiteral("qpdf"), arguments)).object();
}

// The outline as qpdf reads it, in the line format of "qvpdf outline".
QStringList qpdfOutline(const char* fixture) {
    QStringList lines;
    std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& entries, int level) {
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            const QJsonValue page = entry.value(QStringLiteral("destpageposfrom1"));
            // Builds "level, 1-based page, title", with -1 where qpdf gives no page number; for
            // example, a child of a top-level entry that points at page 3 and is titled B becomes
            // "1\t3\tB".
            lines << QStringLiteral("%1\t%2\t%3")
                         .arg(level)
                         .arg(page.isDouble() ? page.toInt() : -1)
                         .arg(entry.value(QStringLiteral("title")).toString());
            // An entry without kids yields an empty array, which ends the recursion.
            walk(entry.value(QStringLiteral("kids")).toArray(), level + 1);
        }
    };
    walk(qpdfJson(fixture, {QStringLiteral("outlines")}).value(QStringLiteral("outlines")).toArray(), 0);
    return lines;
}

// The named destinations read from qpdf's dump of the file's objects, in the line format of "qvpdf dests".
class QpdfObjects {
public:
    explicit QpdfObjects(const char* fixture) {
        const QJsonObject json = qpdfJson(fixture, {QStringLiteral("qpdf"), QStringLiteral("pages")});
        // Element 1 of the "qpdf" array holds every object keyed as "obj:N G R", next to
        // "trailer".
        m_objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
        int number = 1;
        for (const QJsonValue& page : json.value(QStringLiteral("pages")).toArray()) {
            // Pages arrive in document order, so each page object's reference maps to its 1-based
            // number.
            m_pageNumbers.insert(page.toObject().value(QStringLiteral("object")).toString(), number++);
        }
    }

    QStringList dests() {
        QStringList lines;
        const QJsonObject trailer =
            m_objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
        const QJsonObject catalog = resolve(trailer.value(QStringLiteral("/Root"))).toObject();
        const QJsonObject names = resolve(catalog.value(QStringLiteral("/Names"))).toObject();
        QSet<QString> visited;
        // Name-tree entries are listed first, then the catalog's dictionary; the list comparison
        // depends on this order.
        walkTree(names.value(QStringLiteral("/Dests")), visited, lines, 0);
        const QJsonObject legacy = resolve(catalog.value(QStringLiteral("/Dests"))).toObject();
        for (const QString& key : legacy.keys()) {
            // QJsonObject keys come back sorted, and mid(1) drops the name's leading slash.
            lines << QStringLiteral("dests\t%1\t%2").arg(pageOf(legacy.value(key))).arg(key.mid(1));
        }
        return lines;
    }

private:
    QJsonValue resolve(const QJsonValue& value) const {
        // A string such as "12 0 R" is looked up as "obj:12 0 R"; any other value is returned as
        // is.
        if (value.isString() && value.toString().endsWith(QLatin1String(" R"))) {
            return m_objects.value(QStringLiteral("obj:") + value.toString()).toObject().value(QStringLiteral("value"));
        }
        return value;
    }

    int pageOf(QJsonValue destination) const {
        destination = resolve(destination);
        if (destination.isObject()) {
            // A destination given as a dictionary keeps its array under /D.
            destination = resolve(destination.toObject().value(QStringLiteral("/D")));
        }
        const QJsonArray array = destination.toArray();
        // The array's first element is the page reference; an empty array or an unknown page gives
        // -1.
        return array.isEmpty() ? -1 : m_pageNumbers.value(array.at(0).toString(), -1);
    }

    void walkTree(const QJsonValue& reference, QSet<QString>& visited, QStringList& lines, int depth) const {
        // The depth bound and the visited set stop trees that nest too deeply or point back at
        // themselves.
        if (depth > 64) {
            return;
        }
        if (reference.isString()) {
            if (visited.contains(reference.toString())) {
                return;
            }
            visited.insert(reference.toString());
        }
        const QJsonObject node = resolve(reference).toObject();
        const QJsonArray pairs = resolve(node.value(QStringLiteral("/Names"))).toArray();
        // /Names alternates name and destination; an unpaired last element is skipped.
        for (int index = 0; index + 1 < pairs.size(); index += 2) {
            // qpdf writes text strings as "u:" followed by the text.
            lines << QStringLiteral("tree\t%1\t%2")
                         .arg(pageOf(pairs.at(index + 1)))
                         .arg(pairs.at(index).toString().mid(2));
        }
        for (const QJsonValue& kid : resolve(node.value(QStringLiteral("/Kids"))).toArray()) {
            walkTree(kid, visited, lines, depth + 1);
        }
    }

    QJsonObject m_objects;
    QHash<QString, int> m_pageNumbers;
};

class QvpdfOutlineCommandTest : public ::testing::TestWithParam<const char*> {};

// qpdf itself does not come back from the looping outline, so that file is checked against its known contents.
TEST_P(QvpdfOutlineCommandTest, OutlineAndDestsAgreeWithQpdf) {
    // Missing qpdf fails the test rather than skipping it.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) << "qpdf is needed (./dev setup)";
    const char* fixture = GetParam();
    const QStringList outline = qvpdfLines("outline", fixture);
    // Guards against both sides being empty because both runs failed.
    EXPECT_FALSE(outline.isEmpty());
    EXPECT_EQ(outline, qpdfOutline(fixture));
    const QStringList dests = qvpdfLines("dests", fixture);
    EXPECT_FALSE(dests.isEmpty());
    EXPECT_EQ(dests, QpdfObjects(fixture).dests());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QvpdfOutlineCommandTest,
                         ::testing::Values(pdffixtures::kOutlineNested, pdffixtures::kNames2000,
                                           pdffixtures::kDestsLegacy, pdffixtures::kOutline5000));

TEST(QvpdfOutlineLoopTest, LoopingOutlineListsEachEntryOnce) {
    // Each entry of the looping outline appears exactly once, in depth-first order.
    EXPECT_EQ(qvpdfLines("outline", pdffixtures::kOutlineCycle),
              (QStringList{QStringLiteral("0\t1\tA"), QStringLiteral("1\t2\tA1"), QStringLiteral("1\t3\tA2"),
                           QStringLiteral("0\t4\tB")}));
    EXPECT_TRUE(qvpdfLines("dests", pdffixtures::kOutlineCycle).isEmpty());
}

}  // namespace
