// Every text key the sources look up, read from the sources themselves: each must stand in both shipped tables, and
// the English default written beside it must be the English table's text. A country without a table of its own reads
// the English table, and code that runs before a table is loaded (or in a test without one) reads the defaults: the
// two must never say different things, and a key added to one table only must not slip through.
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace textkeys {

// The two families of tables: the app's screens, and the PDF kit with the drawing layer, which share one bundle.
enum class Family { App, Kit };

struct Use {
    Family family;
    QString key;
    QString english;  // the default written in the source
    QString where;    // file:line
};

// The source without its comments, string literals kept, so that an example in a comment is never read as a use.
// Line breaks stay, so that offsets still give line numbers.
QString withoutComments(const QString& source) {
    QString out;
    out.reserve(source.size());
    enum { Code, String, Char, Line, Block } state = Code;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        const QChar next = i + 1 < source.size() ? source.at(i + 1) : QChar();
        switch (state) {
            case Code:
                if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                    state = Line;
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                    state = Block;
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('"')) {
                    state = String;
                } else if (c == QLatin1Char('\'')) {
                    state = Char;
                }
                out.append(c);
                break;
            case String:
            case Char:
                out.append(c);
                if (c == QLatin1Char('\\')) {
                    out.append(next);
                    ++i;
                } else if ((state == String && c == QLatin1Char('"')) || (state == Char && c == QLatin1Char('\''))) {
                    state = Code;
                }
                break;
            case Line:
                if (c == QLatin1Char('\n')) {
                    out.append(c);
                    state = Code;
                }
                break;
            case Block:
                if (c == QLatin1Char('\n')) {
                    out.append(c);
                } else if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    state = Code;
                    ++i;
                }
                break;
        }
    }
    return out;
}

// The text of one or more adjacent C string literals ("a" "b"), with their escapes read.
QString literalText(const QString& literals) {
    static const QRegularExpression literal(QStringLiteral(R"lit("((?:[^"\\]|\\.)*)")lit"));
    QString text;
    for (auto it = literal.globalMatch(literals); it.hasNext();) {
        const QString body = it.next().captured(1);
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body.at(i) != QLatin1Char('\\') || i + 1 >= body.size()) {
                text.append(body.at(i));
                continue;
            }
            const QChar escaped = body.at(++i);
            text.append(escaped == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                        : escaped == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                                      : escaped);
        }
    }
    return text;
}

const QString kLiterals = QStringLiteral(R"lit(((?:"(?:[^"\\]|\\.)*"\s*)+))lit");

// The lookups with a key and a default written out: `text("KEY", "Default")`,
// `LanguageSwitcher::get(QStringLiteral("KEY"), QStringLiteral("Default"))` and the kit's and drawing layer's
// `...LanguageSwitcher::get` alike; and, in the app, the tables of key and default that screens look up in a loop
// (`{"KEY", "Default"}`, `answer("KEY", "Default", ...)`), whose keys are written in capitals.
std::vector<Use> usesIn(const QString& path, const QString& relative) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QString source = withoutComments(QString::fromUtf8(file.readAll()));
    static const QRegularExpression call(
        QStringLiteral(R"re((?<![A-Za-z0-9_])((?:QVPDF|Redlining)?LanguageSwitcher::get\(\s*QStringLiteral\(\s*|text\(\s*))re") +
        QStringLiteral(R"re("([A-Za-z0-9_ .]+)"\s*\)?\s*,\s*(?:QStringLiteral\(\s*|QString::fromUtf8\(\s*)?)re") + kLiterals);
    static const QRegularExpression pair(QStringLiteral(R"lit("([A-Z][A-Z0-9_]+)"\s*,\s*)lit") + kLiterals +
                                         QStringLiteral(R"re([,})])re"));
    std::vector<Use> uses;
    auto lineOf = [&](qsizetype offset) { return source.left(offset).count(QLatin1Char('\n')) + 1; };
    std::set<qsizetype> seen;
    for (auto it = call.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool kit = match.captured(1).startsWith(QLatin1String("QVPDF")) ||
                         match.captured(1).startsWith(QLatin1String("Redlining"));
        seen.insert(match.capturedStart(2) - 1);
        uses.push_back({kit ? Family::Kit : Family::App, match.captured(2), literalText(match.captured(3)),
                        QStringLiteral("%1:%2").arg(relative).arg(lineOf(match.capturedStart(0)))});
    }
    // The screens' tables of keys and defaults live in the app; below it, such pairs are codes, not texts.
    if (!relative.startsWith(QLatin1String("app/"))) {
        return uses;
    }
    for (auto it = pair.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (seen.count(match.capturedStart(0)) > 0) {
            continue;
        }
        uses.push_back({Family::App, match.captured(1), literalText(match.captured(2)),
                        QStringLiteral("%1:%2").arg(relative).arg(lineOf(match.capturedStart(0)))});
    }
    return uses;
}

QJsonObject table(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    EXPECT_TRUE(document.isObject()) << path.toStdString();
    return document.object();
}

TEST(InterfaceTextKeysTest, EveryKeyIsInBothTablesAndEveryDefaultIsTheEnglishText) {
    const QDir root(buildpaths::sourceDir());
    const std::map<Family, std::pair<QJsonObject, QJsonObject>> tables = {
        {Family::App,
         {table(root.filePath(QStringLiteral("resources/lang/en.json"))),
          table(root.filePath(QStringLiteral("resources/lang/de.json")))}},
        {Family::Kit,
         {table(root.filePath(QStringLiteral("QVPDFKit/QVPDFKitBundle/en.lproj/Localizable.json"))),
          table(root.filePath(QStringLiteral("QVPDFKit/QVPDFKitBundle/de.lproj/Localizable.json")))}},
    };

    std::vector<Use> uses;
    for (const QString& folder : {QStringLiteral("app"), QStringLiteral("platform"), QStringLiteral("QVPDFKit"),
                                 QStringLiteral("QVRedlining")}) {
        QDirIterator files(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            for (Use& use : usesIn(path, root.relativeFilePath(path))) {
                uses.push_back(std::move(use));
            }
        }
    }
    // The scan must see the lookups it is meant to check, or it checks nothing.
    ASSERT_GT(uses.size(), 300u);

    QStringList problems;
    for (const Use& use : uses) {
        const auto& [english, german] = tables.at(use.family);
        const QString family = use.family == Family::App ? QStringLiteral("app") : QStringLiteral("kit");
        if (!english.contains(use.key)) {
            problems << QStringLiteral("%1: \"%2\" is missing from the English %3 table").arg(use.where, use.key, family);
        } else if (english.value(use.key).toString() != use.english) {
            problems << QStringLiteral("%1: the default of \"%2\" is \"%3\", the English %4 table says \"%5\"")
                            .arg(use.where, use.key, use.english, family, english.value(use.key).toString());
        }
        if (!german.contains(use.key)) {
            problems << QStringLiteral("%1: \"%2\" is missing from the German %3 table").arg(use.where, use.key, family);
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

}  // namespace textkeys
