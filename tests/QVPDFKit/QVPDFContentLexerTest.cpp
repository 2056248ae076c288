/*
 * Checks the content lexer against qpdf's content parser by turning one content stream into a
 * trace of words through each and comparing the two. Before qpdf reads a stream, blankDeepNesting
 * clears the brackets nested past the lexer's depth, so both readers see the same structure. The
 * fixture test collects streams from pages, the forms they draw and annotation appearances, and
 * reports the first place the traces differ. The hand-written cases fix a trace that both readers
 * must produce.
 */
#include "QVPDFKit/QVPDFContentLexer.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFont.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;
using Lexer = QVPDFContentLexer;
using ObjectKind = QVPDFContentLexer::ObjectKind;

// The objects of a content's top level, one word each: an operator by its name, "#12.5" a number, "/F1" a name,
// "(..)" a string's bytes (others than printable ASCII as \xHH), "[..]" an array's items, "?" anything else,
// "<image N>" an inline image's N bytes, "!" where reading gave up on the content.
std::string bytesWord(const std::string& bytes) {
    std::string word;
    for (const char c : bytes) {
        // A backslash is written as hex as well, so a literal backslash reads as \x5c and is never
        // confused with an escape the trace writes itself.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            word += c;
        } else {
            char hex[8];
            // The cast through unsigned char keeps bytes above 0x7f from sign-extending, so byte
            // 0xff prints as \xff rather than \xffffffff.
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
            word += hex;
        }
    }
    return word;
}

std::string numberWord(double value) {
    char text[40];
    // %.17g gives enough digits to round-trip a double, so both readers must agree exactly: 12
    // gives "#12", 9223372036854775807 gives "#9.2233720368547758e+18".
    std::snprintf(text, sizeof text, "#%.17g", value);
    return text;
}

void append(std::string& trace, const std::string& word) {
    // Puts one space between words, with none before the first.
    if (!trace.empty()) {
        trace += ' ';
    }
    trace += word;
}

// The lexer's trace of `data`.
std::string lexerTrace(std::string_view data) {
    std::string trace;
    Lexer lexer(data);
    std::string bytes;
    // Both the top level and array items use this; it takes the lexer the item came from because
    // bytesOf reads that lexer's own data. A number numberValue cannot read gives "#?", which the
    // qpdf trace never produces, so the traces differ there.
    const auto itemWord = [&](const Lexer& from, const Lexer::Object& item) -> std::string {
        switch (item.kind) {
            case ObjectKind::Number: {
                const std::optional<double> value = Lexer::numberValue(from.bytesOf(item));
                return value ? numberWord(*value) : "#?";
            }
            case ObjectKind::Name:
                return bytesWord(Lexer::decodeName(from.bytesOf(item)));
            case ObjectKind::String:
                Lexer::decodeString(from.bytesOf(item), bytes);
                return "(" + bytesWord(bytes) + ")";
            default:
                return "?";
        }
    };
    for (;;) {
        const Lexer::Object object = lexer.nextObject();
        switch (object.kind) {
            // Giving up ends the trace with "!", the same mark qpdfTrace adds when qpdf's parser
            // throws; for example, an integer beyond 64 bits gives "(a) Tj !".
            case ObjectKind::End:
                return trace;
            case ObjectKind::Unreadable:
                append(trace, "!");
                return trace;
            case ObjectKind::Operator:
                append(trace, std::string(lexer.bytesOf(object)));
                break;
            case ObjectKind::InlineImage:
                // The word is the length of the object's byte range; on the qpdf side it is the
                // length handleObject receives.
                append(trace, "<image " + std::to_string(object.end - object.begin) + ">");
                break;
            case ObjectKind::Array: {
                // The array's bytes include its brackets; the substring drops the first and last
                // byte, and a second lexer reads only the items. A nested array or dictionary then
                // becomes "?" through itemWord's default.
                const std::string_view array = lexer.bytesOf(object);
                Lexer items(array.substr(1, array.size() - 2), false);
                std::string words;
                for (Lexer::Object item = items.nextObject(); item.kind != ObjectKind::End; item = items.nextObject()) {
                    append(words, itemWord(items, item));
                }
                append(trace, "[" + words + "]");
                break;
            }
            default:
                append(trace, itemWord(lexer, object));
                break;
        }
    }
}

// What the search read before the lexer: the brackets nested beyond the lexer's depth blanked (strings, hexadecimal
// strings and comments left as they are), then qpdf's content parser.
void blankDeepNesting(std::string& data) {
    // Holds one flag per open bracket, true once kMaxNesting brackets are already open. The
    // matching close pops that flag and blanks itself too, so each blanked open pairs with a
    // blanked close.
    std::vector<bool> blanked;
    const std::size_t size = data.size();
    std::size_t at = 0;
    while (at < size) {
        const char c = data[at];
        // A string is skipped with its parentheses balanced, and a backslash skips the byte after
        // it, so brackets inside strings are never blanked.
        if (c == '(') {
            int depth = 1;
            ++at;
            while (at < size && depth > 0) {
                if (data[at] == '\\') {
                    at += 2;
                    continue;
                }
                depth += data[at] == '(' ? 1 : data[at] == ')' ? -1 : 0;
                ++at;
            }
        } else if (c == '%') {
            while (at < size && data[at] != '\n' && data[at] != '\r') {
                ++at;
            }
        } else if (c == '<' && at + 1 < size && data[at + 1] != '<') {
            const std::size_t end = data.find('>', at);
            at = end == std::string::npos ? size : end + 1;
        } else if (c == '[' || (c == '<' && at + 1 < size)) {
            const std::size_t width = c == '[' ? 1 : 2;
            const bool blank = blanked.size() >= std::size_t(Lexer::kMaxNesting);
            blanked.push_back(blank);
            if (blank) {
                data.replace(at, width, width, ' ');
            }
            at += width;
        } else if (c == ']' || (c == '>' && at + 1 < size && data[at + 1] == '>')) {
            const std::size_t width = c == ']' ? 1 : 2;
            if (!blanked.empty()) {
                if (blanked.back()) {
                    data.replace(at, width, width, ' ');
                }
                blanked.pop_back();
            }
            at += width;
        } else {
            ++at;
        }
    }
}

// Builds the same words as lexerTrace from qpdf's callbacks. qpdf hands over each array whole, so
// it is printed one level deep, and booleans, null and dictionaries become "?" just as on the
// lexer side.
class QpdfTrace final : public Handle::ParserCallbacks {
public:
    void handleObject(Handle object, size_t, size_t length) override {
        std::string word;
        if (object.isOperator()) {
            word = object.getOperatorValue();
        } else if (object.isInlineImage()) {
            word = "<image " + std::to_string(length) + ">";
        } else if (object.isArray()) {
            std::string words;
            for (const Handle& item : object.getArrayAsVector()) {
                append(words, itemWord(item));
            }
            word = "[" + words + "]";
        } else {
            word = itemWord(object);
        }
        append(trace, word);
    }
    void handleEOF() override {}

    static std::string itemWord(Handle item) {
        // Integers and reals both go through getNumericValue as a double, so "007" and "7" give
        // the same "#7" that numberWord gives the lexer's numbers.
        if (item.isInteger() || item.isReal()) {
            return numberWord(item.getNumericValue());
        }
        if (item.isName()) {
            return bytesWord(item.getName());
        }
        if (item.isString()) {
            return "(" + bytesWord(item.getStringValue()) + ")";
        }
        return "?";
    }

    std::string trace;
};

std::string qpdfTrace(std::string data) {
    blankDeepNesting(data);
    // The stream needs a QPDF to belong to, and an empty one is enough; suppressing warnings keeps
    // qpdf's reports about the deliberately damaged tokens out of the output.
    QPDF qpdf;
    qpdf.emptyPDF();
    qpdf.setSuppressWarnings(true);
    Handle stream = Handle::newStream(&qpdf, data);
    QpdfTrace callbacks;
    // On a parse failure, the words traced so far are kept and "!" is added.
    try {
        Handle::parseContentStream(stream, &callbacks);
    } catch (const std::exception&) {
        append(callbacks.trace, "!");
    }
    return callbacks.trace;
}

// The content streams of a fixture: every page's content (its streams joined as the search joins them) and every
// form drawn from its resources or its annotations' appearances, of its first pages.
std::vector<std::string> contentStreamsOf(QPDF& qpdf) {
    std::vector<std::string> streams;
    std::set<QPDFObjGen> seen;
    // Skips anything that is not a stream, and indirect streams already seen by object id, so a
    // form shared by pages is traced once. Direct streams have no id and are never deduplicated.
    // Streams that do not decode within 4u << 20 bytes (4 MiB) are left out.
    const auto add = [&](Handle stream) {
        if (!stream.isStream() || (stream.isIndirect() && !seen.insert(stream.getObjGen()).second)) {
            return;
        }
        if (std::optional<std::string> bytes = qvpdf::decodedStream(stream, 4u << 20)) {
            streams.push_back(std::move(*bytes));
        }
    };
    std::vector<Handle> forms;
    const auto collectForms = [&](Handle resources) {
        Handle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : Handle::newNull();
        if (!xobjects.isDictionary()) {
            return;
        }
        for (auto& [name, xobject] : xobjects.getDictAsMap()) {
            if (xobject.isStream() && xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
                forms.push_back(xobject);
            }
        }
    };
    const std::vector<Handle>& pages = qpdf.getAllPages();
    // Only the first 12 pages are read, which bounds the time spent on large fixtures.
    for (std::size_t index = 0; index < pages.size() && index < 12; ++index) {
        Handle page = pages[index];
        Handle contents = page.getKey("/Contents");
        // Each part ends with '\n', so a token at the end of one part cannot run into the start of
        // the next. The joined stream bypasses seen.
        if (contents.isArray()) {
            std::string joined;
            for (const Handle& part : contents.getArrayAsVector()) {
                if (std::optional<std::string> bytes = qvpdf::decodedStream(part, 4u << 20)) {
                    joined += *bytes;
                    joined += '\n';
                }
            }
            streams.push_back(joined);
        } else {
            add(contents);
        }
        // getAttribute looks up /Resources through the page tree as well, so inherited resources
        // are found.
        collectForms(QPDFPageObjectHelper(page).getAttribute("/Resources", false));
        Handle annotations = page.getKey("/Annots");
        for (int item = 0; annotations.isArray() && item < annotations.getArrayNItems(); ++item) {
            // /AP /N is either a single stream or a dictionary of appearance states. Each state is
            // queued, and anything that is not a stream is dropped by the isStream check below.
            Handle appearances = annotations.getArrayItem(item).getKey("/AP");
            Handle normal = appearances.isDictionary() ? appearances.getKey("/N") : Handle::newNull();
            if (normal.isStream()) {
                forms.push_back(normal);
            } else if (normal.isDictionary()) {
                for (auto& [state, appearance] : normal.getDictAsMap()) {
                    forms.push_back(appearance);
                }
            }
        }
    }
    // Forms that draw forms, a few levels down.
    for (std::size_t index = 0; index < forms.size() && index < 400; ++index) {
        Handle form = forms[index];
        if (form.isStream() && (!form.isIndirect() || seen.count(form.getObjGen()) == 0)) {
            add(form);
            collectForms(form.getDict().getKey("/Resources"));
        }
    }
    return streams;
}

// Where two traces part, with some words around it; empty when they are the same.
std::string whereTheyPart(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) {
        return {};
    }
    std::size_t at = 0;
    // at is the first differing character. The excerpt starts up to 80 characters before it and
    // runs 200; for at = 300, both traces show characters 220 to 419.
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) {
        ++at;
    }
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "at " + std::to_string(at) + ":\n  lexer: " + ours.substr(from, 200) +
           "\n  qpdf:  " + theirs.substr(from, 200);
}

}  // namespace

// Every content stream of the project's fixtures reads as qpdf's parser reads it (after the nesting the search used
// to blank beforehand).
TEST(QVPDFContentLexerTest, ReadsTheFixturesAsQpdfDoes) {
    // Counts compared streams, so the test fails rather than passing vacuously if the fixtures are
    // not found.
    int streams = 0;
    for (const QString& name : pdffixtures::fixtureNames()) {
        const std::string fixture = name.toStdString();
        const QString path = pdfkittest::fixturePath(fixture.c_str());
        // An empty path or a fixture that does not open gives null, and that fixture is skipped.
        const std::unique_ptr<QPDF> qpdf = path.isEmpty() ? nullptr : QVPDFEngines::openQpdf(path);
        if (!qpdf) {
            continue;  // the password-protected and damaged ones
        }
        for (const std::string& data : contentStreamsOf(*qpdf)) {
            ++streams;
            EXPECT_EQ(whereTheyPart(lexerTrace(data), qpdfTrace(data)), "") << fixture;
        }
    }
    EXPECT_GT(streams, 50);
}

// Tokens that are easy to read wrongly: what the lexer reads, which is what qpdf's parser reads.
TEST(QVPDFContentLexerTest, ReadsTrickyTokensAsQpdfDoes) {
    // Image data holding "EI" followed by no delimiter, then the real "EI".
    const std::string image = std::string("BI /W 4 /H 1 /BPC 8 /CS /G ID ") + "\x01" + "EI\x02" + "\x03 EI\n(after) Tj";
    // Holds a label for failure messages, the content to read, and the trace both readers must
    // give.
    struct Case {
        const char* name;
        std::string content;
        const char* trace;
    };
    const Case cases[] = {
        {"a glyph per Tj", "BT /F1 12 Tf 72 700 Td (W) Tj (a) Tj (r) Tj ET",
         "BT /F1 #12 Tf #72 #700 Td (W) Tj (a) Tj (r) Tj ET"},
        {"TJ with kerning", "[(Cata) -20 (lo) 15.5 (gue)] TJ", "[(Cata) #-20 (lo) #15.5 (gue)] TJ"},
        {"TJ with nested and odd items", "[(a) [1 (b)] << /K 2 >> /N true null op (c)] TJ",
         "[(a) ? ? /N ? ? ? (c)] TJ"},
        {"escapes", R"((a\(b\)c\\d\n\r\t\b\f\q) Tj)", R"((a(b)c\x5cd\x0a\x0d\x09\x08\x0cq) Tj)"},
        {"octal codes", R"((\101\1012\0\7\777\08) Tj)", R"((AA2\x00\x07\xff\x008) Tj)"},
        {"balanced parentheses inside", "(a(b(c))d) Tj", "(a(b(c))d) Tj"},
        {"line ends inside strings", "(a\rb\r\nc\nd\\\ne\\\r\nf) Tj", "(a\\x0ab\\x0ac\\x0adef) Tj"},
        {"hexadecimal strings", "<48 65\n6c6C 6f> Tj <414> Tj <> Tj", "(Hello) Tj (A@) Tj () Tj"},
        {"a damaged hexadecimal string", "<4x1> Tj (b) Tj", "? #1 ? Tj (b) Tj"},
        {"numbers", "1 -2 +3 4. .5 -.5 +.5 007 1.50", "#1 #-2 #3 #4 #0.5 #-0.5 #0.5 #7 #1.5"},
        {"words that are no numbers", "- + . -. 1.2.3 1e5 --1 12a", "- + . -. 1.2.3 1e5 --1 12a"},
        {"booleans and null", "true false null Tj", "? ? ? Tj"},
        {"names", "/F1 /F#31 /A#20B / /a#2", "/F1 /F1 /A B / /a\\x002"},
        {"a name with a zero byte", "/A#00 Tf", "? Tf"},
        {"operators that are one quote", "(a) ' 1 2 (b) \" T*", "(a) ' #1 #2 (b) \" T*"},
        {"comments", "% a comment (not a string\n(shown) Tj % another\r(too) Tj", "(shown) Tj (too) Tj"},
        {"a comment at the end", "(a) Tj %end", "(a) Tj"},
        {"delimiters end tokens", "/F1 12Tf(a)Tj[(b)]TJ", "/F1 12Tf (a) Tj [(b)] TJ"},
        {"stray closes at the top level", "] >> } { ) > (x) Tj", "? ? ? ? ? ? (x) Tj"},
        {"a close of the other kind inside", "[(a) >> (b)] TJ", "[(a) ? (b)] TJ"},
        {"too many damaged tokens in an array", "[ ) ) ) ) ) ) ) (c) ] TJ", "? ? (c) ? TJ"},
        {"damaged tokens apart in an array", "[ ) 1 2 3 4 ) 1 2 3 4 ) 1 2 3 4 ) (c) ] TJ",
         "[? #1 #2 #3 #4 ? #1 #2 #3 #4 ? #1 #2 #3 #4 ? (c)] TJ"},
        {"a dictionary operand", "/Span << /ActualText (x) /N [1 2] >> BDC EMC", "/Span ? BDC EMC"},
        {"an array open at the end", "(a) Tj [(b) 1", "(a) Tj"},
        {"a string open at the end", "(a) Tj (b", "(a) Tj ?"},
        {"an inline image with EI in its data", image, "BI /W #4 /H #1 /BPC #8 /CS /G ID <image 6> EI (after) Tj"},
        {"an inline image with EI and words after it", "BI ID xEI a1 b2 EI Q", "BI ID <image 10> EI Q"},
        {"an inline image without EI", "BI /W 1 ID abc (a) Tj", "BI /W #1 ID"},
        {"an inline image of no bytes", "BI ID EI (a) Tj", "BI ID"},
        {"an inline image of one byte", "BI ID  EI (a) Tj", "BI ID <image 1> EI (a) Tj"},
        {"ID inside an array is a word", "[/ID ID EI] TJ", "[/ID ? ?] TJ"},
        {"an integer beyond 64 bits", "(a) Tj 99999999999999999999 (b) Tj", "(a) Tj !"},
        {"the largest integers", "9223372036854775807 -9223372036854775808 Td",
         "#9.2233720368547758e+18 #-9.2233720368547758e+18 Td"},
        {"tiny and huge reals",
         "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "1 Tc",
         "#0 Tc"},
        {"white space of every kind", std::string("(a)\t\f\v\r\n") + '\0' + "Tj", "(a) Tj"},
    };
    // Every case is checked against both readers, so an expected trace fixes qpdf's reading as
    // well as the lexer's.
    for (const Case& test : cases) {
        EXPECT_EQ(lexerTrace(test.content), test.trace) << test.name;
        EXPECT_EQ(qpdfTrace(test.content), test.trace) << test.name << " (qpdf)";
    }
}

// Arrays nested beyond the lexer's depth lose their inner brackets (their items stay), and so do the same brackets'
// closes: the top level goes on as it was.
TEST(QVPDFContentLexerTest, PassesOverNestingBeyondItsDepth) {
    // One hundred brackets go well past the lexer's depth. The outer array keeps (a) and (c), the
    // deep array becomes a single "?", and the top level after it reads unchanged in both readers.
    std::string deep = "[(a) ";
    for (int level = 0; level < 100; ++level) {
        deep += "[";
    }
    deep += "(b)";
    for (int level = 0; level < 100; ++level) {
        deep += "]";
    }
    deep += " (c)] TJ (d) Tj";
    EXPECT_EQ(lexerTrace(deep), "[(a) ? (c)] TJ (d) Tj");
    EXPECT_EQ(qpdfTrace(deep), lexerTrace(deep));
}
