/*
 * Implements the pdfinspect readers. runTool starts an external program and collects its exit
 * state and output, and pageText wraps pdftotext. inspect runs qpdf --json and wraps the object
 * section in JsonPdf, which follows indirect references and decodes qpdf's string prefixes. It
 * then uses Walker to gather the outline, the name tree and the link annotations into PdfFacts.
 * Walker's pageRefs must be filled in document order before any walk, because a destination's page
 * number is the 1-based position of its page reference in that list.
 */
#include "tests/emulator/generator/PdfInspection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>

namespace pdfinspect {

ToolResult runTool(const QString& program, const QStringList& arguments) {
    ToolResult result;
    QProcess process;
    process.start(program, arguments);
    // After a one-minute timeout the process is killed and waited for, and the result keeps
    // finished false and exitCode -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash counts as not finished even though waitForFinished returned.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString simplified(const QString& text) {
    return text.simplified();
}

QString pageText(const QString& path, int page) {
    const ToolResult result =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                              QString::number(page), path, QStringLiteral("-")});
    return simplified(QString::fromUtf8(result.standardOutput));
}

namespace {

// qpdf's JSON (version 2): objects under "qpdf"[1] as "obj:N G R" -> {"value": ...} (or {"stream": {"dict":
// ...}}), references as "N G R" strings, text strings as "u:text", binary strings as "b:hex", names as "/Name".
class JsonPdf {
public:
    explicit JsonPdf(QJsonObject objects) : m_objects(std::move(objects)) {}

    static bool isReference(const QJsonValue& value) {
        // Matches reference strings such as "12 0 R" exactly; any other string, like "u:text", is
        // a direct value.
        static const QRegularExpression pattern(QStringLiteral("^\\d+ \\d+ R$"));
        return value.isString() && pattern.match(value.toString()).hasMatch();
    }

    QJsonValue resolve(const QJsonValue& value) const {
        QJsonValue current = value;
        // The eight-step cap stops a reference cycle from looping forever. A longer chain returns
        // the reference string it reached.
        for (int depth = 0; depth < 8 && isReference(current); ++depth) {
            const QJsonObject wrapper = m_objects.value(QStringLiteral("obj:") + current.toString()).toObject();
            if (wrapper.contains(QStringLiteral("value"))) {
                current = wrapper.value(QStringLiteral("value"));
            } else {
                // Streams keep their dictionary under stream.dict. A missing object yields an
                // undefined value, which toObject and toArray turn into empty containers.
                current = wrapper.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
            }
        }
        return current;
    }

    QJsonObject dictionary(const QJsonValue& value) const { return resolve(value).toObject(); }
    QJsonArray array(const QJsonValue& value) const { return resolve(value).toArray(); }

    QJsonObject trailer() const {
        return m_objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
    }

    // "u:Hi" gives "Hi", and "b:4869" is read as hex bytes in Latin-1, also giving "Hi". Names
    // such as "/Link" are returned unchanged.
    static QString text(const QJsonValue& value) {
        const QString s = value.toString();
        if (s.startsWith(QLatin1String("u:"))) {
            return s.mid(2);
        }
        if (s.startsWith(QLatin1String("b:"))) {
            return QString::fromLatin1(QByteArray::fromHex(s.mid(2).toLatin1()));
        }
        return s;
    }

private:
    QJsonObject m_objects;
};

struct Walker {
    const JsonPdf& pdf;
    QStringList pageRefs;

    // The first element of a destination array is the page reference, so its index in pageRefs
    // plus one is the page. An empty array or an unknown page gives -1.
    int pageOfDestination(const QJsonValue& destination) const {
        const QJsonArray array = pdf.array(destination);
        if (array.isEmpty()) {
            return -1;
        }
        const int index = static_cast<int>(pageRefs.indexOf(array.at(0).toString()));
        return index < 0 ? -1 : index + 1;
    }

    void walkNames(const QJsonObject& node, PdfFacts& facts, int depth) const {
        // The depth limit guards against a name tree whose kids loop back.
        if (depth > 10) {
            return;
        }
        const QJsonArray names = pdf.array(node.value(QStringLiteral("/Names")));
        // /Names holds key and value pairs side by side. The i + 1 test drops an unpaired last
        // element.
        for (qsizetype i = 0; i + 1 < names.size(); i += 2) {
            // A name seen again in a later leaf overwrites the earlier page.
            facts.namedDestinations[JsonPdf::text(pdf.resolve(names.at(i)))] = pageOfDestination(names.at(i + 1));
        }
        const QJsonArray kids = pdf.array(node.value(QStringLiteral("/Kids")));
        if (!kids.isEmpty()) {
            facts.nameTreeHasKids = true;
        }
        for (const QJsonValue& kid : kids) {
            walkNames(pdf.dictionary(kid), facts, depth + 1);
        }
    }

    // Reads qpdf's own "outlines" section, whose destpageposfrom1 is already 1-based. A missing
    // value gives -1.
    std::vector<OutlineEntry> walkOutline(const QJsonArray& items) const {
        std::vector<OutlineEntry> entries;
        for (const QJsonValue& value : items) {
            const QJsonObject item = value.toObject();
            OutlineEntry entry;
            entry.title = item.value(QStringLiteral("title")).toString();
            entry.page = item.value(QStringLiteral("destpageposfrom1")).toInt(-1);
            entry.kids = walkOutline(item.value(QStringLiteral("kids")).toArray());
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    void collectLinks(PdfFacts& facts) const {
        for (qsizetype p = 0; p < pageRefs.size(); ++p) {
            const QJsonObject page = pdf.dictionary(pageRefs.at(p));
            for (const QJsonValue& annotationRef : pdf.array(page.value(QStringLiteral("/Annots")))) {
                const QJsonObject annotation = pdf.dictionary(annotationRef);
                // Only link annotations are collected; other subtypes on the page are skipped.
                if (annotation.value(QStringLiteral("/Subtype")).toString() != QLatin1String("/Link")) {
                    continue;
                }
                LinkAnnotation link;
                link.page = static_cast<int>(p) + 1;
                const QJsonArray r = pdf.array(annotation.value(QStringLiteral("/Rect")));
                // The rectangle is taken corner to corner without normalizing, and stays empty
                // unless exactly four numbers are present.
                if (r.size() == 4) {
                    link.rect = QRectF(QPointF(r.at(0).toDouble(), r.at(1).toDouble()),
                                       QPointF(r.at(2).toDouble(), r.at(3).toDouble()));
                }
                const QJsonObject action = pdf.dictionary(annotation.value(QStringLiteral("/A")));
                // mid(1) drops the name's slash, so "/GoTo" becomes "GoTo".
                link.actionType = action.value(QStringLiteral("/S")).toString().mid(1);
                if (link.actionType == QLatin1String("GoTo")) {
                    const QJsonValue destination = pdf.resolve(action.value(QStringLiteral("/D")));
                    // An array is an explicit page destination; anything else is treated as a
                    // destination name.
                    if (destination.isArray()) {
                        link.targetPage = pageOfDestination(destination);
                    } else {
                        link.targetName = JsonPdf::text(destination);
                    }
                } else if (link.actionType == QLatin1String("URI")) {
                    link.uri = JsonPdf::text(pdf.resolve(action.value(QStringLiteral("/URI"))));
                }
                facts.links.push_back(link);
            }
        }
    }
};

}  // namespace

std::optional<PdfFacts> inspect(const QString& path, QString* error) {
    const ToolResult result = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), path});
    if (!result.finished || result.exitCode != 0) {
        *error = QStringLiteral("qpdf --json failed: ") + QString::fromUtf8(result.standardError);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("qpdf --json gave no object: ") + parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject top = document.object();
    // qpdf's JSON places its objects in the second element of the "qpdf" array.
    const QJsonArray qpdfSection = top.value(QStringLiteral("qpdf")).toArray();
    if (qpdfSection.size() < 2) {
        *error = QStringLiteral("qpdf --json has no object section");
        return std::nullopt;
    }
    const JsonPdf pdf(qpdfSection.at(1).toObject());

    Walker walker{pdf, {}};
    // qpdf lists pages in document order, which gives each reference its 1-based position.
    for (const QJsonValue& page : top.value(QStringLiteral("pages")).toArray()) {
        walker.pageRefs.append(page.toObject().value(QStringLiteral("object")).toString());
    }

    PdfFacts facts;
    facts.pageCount = static_cast<int>(walker.pageRefs.size());
    const QJsonObject trailer = pdf.trailer();
    const QJsonObject info = pdf.dictionary(trailer.value(QStringLiteral("/Info")));
    facts.title = JsonPdf::text(pdf.resolve(info.value(QStringLiteral("/Title"))));
    facts.author = JsonPdf::text(pdf.resolve(info.value(QStringLiteral("/Author"))));
    for (const QString& key : info.keys()) {
        // Keys come as "/Title" and are stored as "Title".
        facts.infoKeys.append(key.mid(1));
    }
    const QJsonObject root = pdf.dictionary(trailer.value(QStringLiteral("/Root")));
    facts.hasXmpMetadata = root.contains(QStringLiteral("/Metadata"));
    // An absent /PageMode yields an empty string.
    facts.pageMode = root.value(QStringLiteral("/PageMode")).toString().mid(1);

    facts.outline = walker.walkOutline(top.value(QStringLiteral("outlines")).toArray());
    const QJsonObject names = pdf.dictionary(root.value(QStringLiteral("/Names")));
    // Only the /Dests name tree is walked; other trees under /Names are ignored.
    if (names.contains(QStringLiteral("/Dests"))) {
        walker.walkNames(pdf.dictionary(names.value(QStringLiteral("/Dests"))), facts, 0);
    }
    walker.collectLinks(facts);
    return facts;
}

}  // namespace pdfinspect
