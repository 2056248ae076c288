// `qvpdf links` against qpdf's own JSON view of the same files: the links, their rectangles and action strings
// worked out here from the raw objects must be what the command prints.
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// One annotation as either side sees it; rect is compared only when the qpdf side found a /Rect.
struct Entry {
    bool link = false;
    QString action;
    bool hasRect = false;
    double rect[4] = {0, 0, 0, 0};
};

using Entries = QMap<QPair<int, int>, Entry>;  // (page, index in Annots)

// Waits up to 60 seconds; on a timeout it records a failure, answers empty output and leaves
// *status untouched, so a caller's -1 survives. Only standard output is read.
QByteArray run(const QString& program, const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "did not finish: " << program.toStdString();
        return {};
    }
    if (status) {
        *status = process.exitCode();
    }
    return process.readAllStandardOutput();
}

Entries qvpdfLinks(const QString& file) {
    int status = -1;
    const QByteArray output = run(buildpaths::qvpdf(), {QStringLiteral("links"), file}, &status);
    EXPECT_EQ(status, 0);
    Entries entries;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 5) << line.toStdString();
        // A line with the wrong field count is reported above and then skipped.
        if (fields.size() != 5) {
            continue;
        }
        Entry entry;
        entry.link = fields[3] == QLatin1String("link");
        entry.action = fields[4];
        const QStringList numbers = fields[2].split(QLatin1Char(' '));
        for (int i = 0; i < 4 && i < numbers.size(); ++i) {
            entry.rect[i] = numbers[i].toDouble();
        }
        entries.insert({fields[0].toInt(), fields[1].toInt()}, entry);
    }
    return entries;
}

// Reads qpdf's JSON (version 2): objects under "qpdf"[1] as "obj:N G R", strings "u:TEXT" or "b:HEX", names
// "/NAME", references "N G R".
class QpdfJson {
public:
    // Objects sit in the second element of the "qpdf" array, keyed "obj:N G R".
    explicit QpdfJson(const QJsonObject& root)
        : m_root(root), m_objects(root.value(QStringLiteral("qpdf")).toArray().at(1).toObject()) {}

    // Matches a whole reference such as "12 0 R", and nothing with text around it.
    static bool isReference(const QJsonValue& value) {
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        return value.isString() && reference.match(value.toString()).hasMatch();
    }
    static bool isText(const QJsonValue& value) {
        return value.isString() &&
               (value.toString().startsWith(QLatin1String("u:")) || value.toString().startsWith(QLatin1String("b:")));
    }
    static bool isName(const QJsonValue& value) {
        return value.isString() && value.toString().startsWith(QLatin1Char('/'));
    }
    // "u:" strings are taken as they are. Otherwise the hex after the prefix is decoded as UTF-8
    // bytes, e.g. "b:6869" gives "hi".
    static QString text(const QJsonValue& value) {
        const QString raw = value.toString();
        if (raw.startsWith(QLatin1String("u:"))) {
            return raw.mid(2);
        }
        return QString::fromUtf8(QByteArray::fromHex(raw.mid(2).toLatin1()));
    }

    // Any value that is not a reference comes back unchanged. A stream answers its dictionary. An
    // unknown reference ends up as an undefined value, which callers treat as absent.
    QJsonValue resolve(const QJsonValue& value) const {
        if (!isReference(value)) {
            return value;
        }
        const QJsonObject object = m_objects.value(QStringLiteral("obj:") + value.toString()).toObject();
        if (object.contains(QStringLiteral("stream"))) {
            return object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
        }
        return object.value(QStringLiteral("value"));
    }

    // Page references in page order, so index + 1 is the page number the links expect.
    QStringList pageReferences() const {
        QStringList pages;
        for (const QJsonValue& page : m_root.value(QStringLiteral("pages")).toArray()) {
            pages.append(page.toObject().value(QStringLiteral("object")).toString());
        }
        return pages;
    }

private:
    QJsonObject m_root;
    QJsonObject m_objects;
};

// Skips leading spaces and control characters and lowercases the scheme, e.g. "  JavaScript:x"
// gives "javascript"; no colon, or a colon right at the start, gives an empty scheme.
QString schemeOf(const QString& address) {
    int start = 0;
    while (start < address.size() && address.at(start).unicode() <= 0x20) {
        ++start;
    }
    const int colon = address.indexOf(QLatin1Char(':'), start);
    return colon > start ? address.mid(start, colon - start).toLower() : QString();
}

// What a destination value makes of an entry: a link with its action string, or nothing (ignored).
void readDestination(const QpdfJson& json, const QStringList& pages, const QJsonValue& destination, Entry& entry) {
    if (QpdfJson::isText(destination)) {
        entry.link = true;
        entry.action = QStringLiteral("goToPage://") + QpdfJson::text(destination);
    } else if (QpdfJson::isName(destination)) {
        entry.link = true;
        entry.action = QStringLiteral("goToPage://") + destination.toString().mid(1);
    } else if (destination.isArray()) {
        const QJsonValue first = destination.toArray().at(0);
        if (QpdfJson::isReference(first) && pages.contains(first.toString())) {
            entry.link = true;
            entry.action = QStringLiteral("goToPage://pageNumber%1").arg(pages.indexOf(first.toString()) + 1);
        } else if (first.isDouble() && first.toDouble() == std::floor(first.toDouble())) {
            entry.link = true;
            entry.action = QStringLiteral("goToPage://pageNumber%1").arg(static_cast<qint64>(first.toDouble()));
        }
    }
    Q_UNUSED(json);
}

// Keys are (page, index in /Annots); entries that do not resolve to a dictionary are skipped, so
// keys can have gaps, and qvpdf has to keep the same indices.
Entries qpdfLinks(const QString& file) {
    const QByteArray output = run(QStringLiteral("qpdf"), {QStringLiteral("--json"), file});
    const QpdfJson json(QJsonDocument::fromJson(output).object());
    const QStringList pages = json.pageReferences();
    EXPECT_FALSE(pages.isEmpty());
    Entries entries;
    for (int pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        const QJsonObject page = json.resolve(pages[pageIndex]).toObject();
        const QJsonArray annots = json.resolve(page.value(QStringLiteral("/Annots"))).toArray();
        for (int index = 0; index < annots.size(); ++index) {
            const QJsonValue resolved = json.resolve(annots[index]);
            if (!resolved.isObject()) {
                continue;
            }
            const QJsonObject annotation = resolved.toObject();
            Entry entry;
            const QJsonValue action = json.resolve(annotation.value(QStringLiteral("/A")));
            if (action.isObject()) {
                const QJsonObject a = action.toObject();
                const QJsonValue uri = json.resolve(a.value(QStringLiteral("/URI")));
                if (QpdfJson::isText(uri)) {
                    entry.action = QpdfJson::text(uri);
                    const QString scheme = schemeOf(entry.action);
                    // A javascript: or file: URI is not a link, but its action string is kept, and
                    // the test still compares it.
                    entry.link = scheme != QLatin1String("javascript") && scheme != QLatin1String("file");
                } else if (a.value(QStringLiteral("/S")).toString() == QLatin1String("/GoTo")) {
                    readDestination(json, pages, json.resolve(a.value(QStringLiteral("/D"))), entry);
                }
            } else {
                const QJsonValue destination = json.resolve(annotation.value(QStringLiteral("/Dest")));
                // With no /A and no usable /Dest, the annotation gets no key at all, so qvpdf must
                // print no line for it either.
                if (!QpdfJson::isText(destination) && !QpdfJson::isName(destination) && !destination.isArray()) {
                    continue;
                }
                readDestination(json, pages, destination, entry);
            }
            const QJsonValue rect = json.resolve(annotation.value(QStringLiteral("/Rect")));
            if (rect.isArray()) {
                entry.hasRect = true;
                for (int i = 0; i < 4; ++i) {
                    const QJsonValue number = json.resolve(rect.toArray().at(i));
                    // A corner that is not a number reads as 0.
                    entry.rect[i] = number.isDouble() ? number.toDouble() : 0;
                }
            } else {
                // Without a /Rect nothing can be clicked, so the entry is not a link, though its
                // action stays.
                entry.link = false;
            }
            entries.insert({pageIndex + 1, index}, entry);
        }
    }
    return entries;
}

TEST(QvpdfLinksTest, AgreesWithQpdfJsonOnTheLinkFixtures) {
    for (const char* fixture : {pdffixtures::kLinks, pdffixtures::kLinks500, pdffixtures::kGeometry}) {
        SCOPED_TRACE(fixture);
        const QString file = pdfkittest::fixturePath(fixture);
        ASSERT_FALSE(file.isEmpty());
        const Entries expected = qpdfLinks(file);
        const Entries printed = qvpdfLinks(file);
        // The key sets must match exactly, so an extra or missing line in qvpdf's output fails
        // here.
        EXPECT_EQ(printed.keys(), expected.keys());
        int links = 0;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            SCOPED_TRACE(QStringLiteral("page %1 entry %2").arg(it.key().first).arg(it.key().second).toStdString());
            const Entry actual = printed.value(it.key());
            EXPECT_EQ(actual.link, it->link);
            // The action is compared for links and for any entry that carries an action, such as a
            // javascript: URI.
            if (it->link || !it->action.isEmpty()) {
                EXPECT_EQ(actual.action.toStdString(), it->action.toStdString());
            }
            if (it->hasRect) {
                for (int i = 0; i < 4; ++i) {
                    EXPECT_NEAR(actual.rect[i], it->rect[i], 1e-6);
                }
            }
            links += it->link ? 1 : 0;
        }
        // kLinks500 must hold exactly 500 links, which checks the qpdf side as well.
        if (QString::fromLatin1(fixture) == QLatin1String(pdffixtures::kLinks500)) {
            EXPECT_EQ(links, 500);
        }
    }
}

TEST(QvpdfLinksTest, APageOutsideTheFileIsAnError) {
    const QString file = pdfkittest::fixturePath(pdffixtures::kLinks);
    int status = -1;
    // With --page 3 only that page's two lines are printed, the first as shown below.
    const QByteArray onePage = run(
        buildpaths::qvpdf(), {QStringLiteral("links"), file, QStringLiteral("--page"), QStringLiteral("3")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(onePage.count('\n'), 2);
    EXPECT_TRUE(onePage.startsWith("3\t0\t100 500 250 600\tlink\tgoToPage://pageNumber5\n"));
    // Page 6 lies outside this file, and the command must exit with status 2.
    run(buildpaths::qvpdf(), {QStringLiteral("links"), file, QStringLiteral("--page"), QStringLiteral("6")}, &status);
    EXPECT_EQ(status, 2);
}

}  // namespace
