#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reads the decoded bytes of a content stream as the text search needs them: operators and their operands, with no
// object made per token. A search spends most of its time here on files that show one glyph per "Tj", so the reader
// keeps only where each operand lies in the bytes and decodes a string, a name or a number when an operator asks for
// it; an array is read again, item by item, when a "TJ" shows it.
//
// What it reads is what qpdf's content parser reads from the same bytes, token for token, damaged content included
// (a stray ")" or ">", braces, an unbalanced "]" or ">>" at the top level are operands that are no string, no
// number and no name; a structure with too many damaged tokens ends as such an operand where it gave up; a structure
// still open at the end ends the content; the data of an inline image runs to the first "EI" that the tokens after it
// confirm; an integer too large for 64 bits ends the reading, as qpdf gives up there). One difference, on content no
// writer makes: brackets nested deeper than kMaxNesting are passed over as if absent (qpdf's reader spends far more
// per byte on deep structures, and the search used to take their brackets out before it read).
class QVPDFContentLexer {
public:
    // Arrays and dictionaries beyond this depth lose their brackets: text needs one level (a "TJ" array), marked
    // content a few.
    static constexpr int kMaxNesting = 32;

    enum class TokenKind {
        End,
        Integer,
        Real,
        Name,
        LiteralString,
        HexString,
        ArrayOpen,
        ArrayClose,
        DictOpen,
        DictClose,
        BraceOpen,
        BraceClose,
        Bool,
        Null,
        Word,
        Bad
    };
    // A token: its kind and where its bytes lie, [begin, end).
    struct Token {
        TokenKind kind = TokenKind::End;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    enum class ObjectKind {
        End,          // no more content
        Operator,     // a word at the top level
        Number,       // an integer or a real
        Name,         // "/Name"
        String,       // a literal or hexadecimal string
        Array,        // "[ ... ]", its bytes from the "[" to the "]"
        Other,        // a dictionary, a boolean, null, a damaged token or structure
        InlineImage,  // the data of an inline image, after its "ID" operator
        Unreadable,   // an integer beyond 64 bits: the content cannot be read on from here
    };
    // One object of the top level, as an operator sees its operands.
    struct Object {
        ObjectKind kind = ObjectKind::End;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // `data` must outlive the lexer and what it answers. With `inlineImages` false, an "ID" operator is a word like
    // any other (the items of an array are read so).
    explicit QVPDFContentLexer(std::string_view data, bool inlineImages = true);

    // The next token, white space and comments passed over.
    Token nextToken();
    // The next object of the top level.
    Object nextObject();

    std::string_view data() const { return m_data; }
    std::string_view bytesOf(const Object& object) const {
        return m_data.substr(object.begin, object.end - object.begin);
    }

    // The value of a number operand; none for one that is not finite.
    static std::optional<double> numberValue(std::string_view bytes);
    // The bytes a string operand stands for (escapes, octal codes, line ends and hexadecimal digits decoded), into
    // `out`.
    static void decodeString(std::string_view bytes, std::string& out);
    // A name operand as qpdf names it: "/" and its characters, "#xx" decoded.
    static std::string decodeName(std::string_view bytes);
    // The value of a hexadecimal digit (either case), or -1: strings, names and CMaps write bytes with them.
    static int hexValue(char c);

private:
    Token readToken();
    // The structure opened by `open`, read to its close; an Array, an Other, or End when the content ended in it.
    Object readStructure(const Token& open);
    // After an "ID" operator: the image data, or End when no "EI" ends it.
    Object readInlineImage();
    // Where the image data that starts at `start` ends (its "EI" begins); none when no "EI" follows.
    std::optional<std::size_t> findImageEnd(std::size_t start) const;

    std::string_view m_data;
    std::size_t m_at = 0;
    bool m_inlineImages;
    bool m_afterImageData = false;
    bool m_imagePending = false;
};
