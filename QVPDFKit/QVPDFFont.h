#pragma once

#include "QVPDFKit/QVPDFCMap.h"
#include "QVPDFKit/QVPDFFontEncodings.h"

#include <QRectF>
#include <QString>

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The metrics of a font as its descriptor gives them, in glyph units (thousandths of the font size).
class QVPDFFontDescriptor {
public:
    // None when the dictionary is no dictionary, or names a "Type" other than "FontDescriptor" (a missing "Type"
    // is taken as one: many files leave it out). Integers and real numbers are both read.
    static std::optional<QVPDFFontDescriptor> initWithPDFDictionary(QPDFObjectHandle dictionary);

    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double capHeight = 0;
    double xHeight = 0;
    double averageWidth = 0;
    double maxWidth = 0;
    double missingWidth = 0;
    unsigned flags = 0;
    double verticalStemWidth = 0;
    double horizontalStemWidth = 0;
    double italicAngle = 0;
    QString fontName;
    QRectF boundsRect;
};

// A font of a page as the text reader needs it: how a shown string splits into character codes, what text each
// code stands for, and how far each code moves the pen. Read once from its dictionary into plain values: a font
// holds no qpdf objects and may outlive the qpdf instance it was read from, or be handed to another thread.
class QVPDFFont {
public:
    enum class Kind { Type1, MMType1, Type3, TrueType, CIDType0, CIDType2, Type0 };

    // One character code of a shown string: its value and its length in bytes.
    struct Code {
        uint32_t value = 0;
        int length = 1;
    };

    // Bounds for fonts that come from a file: decoded maps and encodings larger than this are read only this far.
    static constexpr std::size_t kMaxStreamBytes = 8u << 20;

    // What the fonts of one search may decode in all (their ToUnicode maps and embedded encodings): a file of many
    // fonts with large maps then costs bounded time and memory; fonts read after it is spent get no map.
    struct ReadBudget {
        std::size_t streamBytes = 32u << 20;
    };

    // A new font of the kind the dictionary's "Subtype" names; none when it is no font dictionary ("Type" must
    // be "Font") or names no kind the reader knows. Never throws. Without a budget, each stream is bounded alone.
    static std::shared_ptr<QVPDFFont> fontWithDictionary(QPDFObjectHandle dictionary, ReadBudget* budget = nullptr);

    virtual ~QVPDFFont();
    QVPDFFont(const QVPDFFont&) = delete;
    QVPDFFont& operator=(const QVPDFFont&) = delete;

    Kind kind() const { return m_kind; }

    // Appends the codes of `bytes` to `codes`: one byte each in a simple font, by the encoding's codespace ranges in
    // a composite one.
    virtual void splitCodes(std::string_view bytes, std::vector<Code>& codes) const;
    // The text `code` stands for: its ToUnicode entry first, then what the font's encoding says. Empty when neither
    // says anything; it may hold several characters (a ligature's letters, a surrogate pair).
    virtual QString textForCode(uint32_t code) const;
    // The text of a whole string.
    QString stringWithPDFString(std::string_view bytes) const;

    // The advance of `code` in thousandths of text space units: the glyph's width × `fontSize`.
    virtual double widthOfCharacter(uint32_t code, double fontSize) const;
    double widthOfSpace() const { return widthOfCharacter(32, 1.0); }

    const std::optional<QVPDFFontDescriptor>& fontDescriptor() const { return m_descriptor; }
    double minY() const { return m_descriptor ? m_descriptor->descent : 0.0; }
    double maxY() const { return m_descriptor ? m_descriptor->ascent : 0.0; }
    const QVPDFCMap* toUnicode() const { return m_toUnicode ? &*m_toUnicode : nullptr; }
    // The font whose ascent and descent stand for this one's; a Type0 font answers its first descendant (null when
    // it has none).
    virtual const QVPDFFont* metricsFont() const { return this; }

    // The letters a ligature character stands for ("ff", "fi", "fl", "ffi", "ffl", "ae", "oe"); empty for any
    // other character.
    static QStringView ligatureLetters(char32_t character);

protected:
    explicit QVPDFFont(Kind kind) : m_kind(kind) {}
    // Reads `dictionary` into `font` (a kind may read fonts of other kinds: a Type0 font its descendants), within
    // `budget` (may be null).
    static void readFont(QVPDFFont& font, QPDFObjectHandle dictionary, ReadBudget* budget);
    // The decoded bytes of a map, encoding or font program stream of the font being read, at most `limit` of them,
    // within the read's budget.
    std::optional<std::string> readStream(QPDFObjectHandle stream, std::size_t limit = kMaxStreamBytes);
    // Set while the font is read.
    ReadBudget* m_readBudget = nullptr;

    // Reads the dictionary in this order; each kind may add to or replace a step.
    virtual void initWithFontDictionary(QPDFObjectHandle dictionary);
    virtual void setWidthsWithFontDictionary(QPDFObjectHandle dictionary);
    virtual void setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary);
    virtual void setToUnicodeWithFontDictionary(QPDFObjectHandle dictionary);

    std::optional<QVPDFFontDescriptor> m_descriptor;
    std::optional<QVPDFCMap> m_toUnicode;

private:
    Kind m_kind;
};

// Fonts whose codes are single bytes: widths per byte, a byte encoding with its Differences.
class QVPDFSimpleFont : public QVPDFFont {
public:
    QString textForCode(uint32_t code) const override { return code < 256 ? m_texts[code] : QString(); }
    double widthOfCharacter(uint32_t code, double fontSize) const override;

    qvpdf::encodings::Base encoding() const { return m_encoding; }
    void setEncoding(qvpdf::encodings::Base encoding) { m_encoding = encoding; }
    // Whether the dictionary's encoding was read: a name the reader knows, or a dictionary (with or without a base
    // encoding, with or without Differences).
    bool hasEncoding() const { return m_hasEncoding; }

protected:
    using QVPDFFont::QVPDFFont;
    void initWithFontDictionary(QPDFObjectHandle dictionary) override;
    void setWidthsWithFontDictionary(QPDFObjectHandle dictionary) override;
    void setEncodingWithFontDictionary(QPDFObjectHandle dictionary);
    void setEncodingWithEncodingObject(QPDFObjectHandle encoding);
    // The encoding built into the embedded font program, for the codes the dictionary's encoding leaves to it: all
    // of them when it names no base encoding (with or without Differences).
    void setBuiltinEncodingWithFontDictionary(QPDFObjectHandle dictionary);
    // The widths and heights of a standard font the dictionary names, where it gives no widths of its own.
    void setStandardMetricsWithFontDictionary(QPDFObjectHandle dictionary);
    QString decodeCode(uint32_t code) const;

    // What the widths of the dictionary are multiplied by to be thousandths of text space.
    double m_widthScale = 1.0;

private:
    std::array<float, 256> m_widths = {};
    std::bitset<256> m_hasWidth;
    qvpdf::encodings::Base m_encoding = qvpdf::encodings::Base::None;
    bool m_hasEncoding = false;
    // The names of a Differences array, as text, by code; an empty entry falls back to the base encoding.
    std::array<QString, 256> m_differences;
    // The glyph names of a Differences array, while the font is read.
    std::array<QByteArray, 256> m_differenceNames;
    // The glyph names of the program's built-in encoding, while the font is read; used where no base encoding is
    // named. `m_builtinStandard` when the program says it uses the standard encoding.
    std::array<QByteArray, 256> m_builtinNames;
    bool m_hasBuiltin = false;
    bool m_builtinStandard = false;
    // The text of every code, worked out once when the font is read (the scanner asks for it per shown byte).
    std::array<QString, 256> m_texts;
};

class QVPDFType1Font final : public QVPDFSimpleFont {
public:
    explicit QVPDFType1Font(Kind kind = Kind::Type1) : QVPDFSimpleFont(kind) {}
};
class QVPDFMMType1Font final : public QVPDFSimpleFont {
public:
    QVPDFMMType1Font() : QVPDFSimpleFont(Kind::MMType1) {}
};
class QVPDFTrueTypeFont final : public QVPDFSimpleFont {
public:
    QVPDFTrueTypeFont() : QVPDFSimpleFont(Kind::TrueType) {}
};
// Glyphs drawn by content streams: widths are in the font's own glyph space, which its matrix maps to text space.
class QVPDFType3Font final : public QVPDFSimpleFont {
public:
    QVPDFType3Font() : QVPDFSimpleFont(Kind::Type3) {}

protected:
    void setWidthsWithFontDictionary(QPDFObjectHandle dictionary) override;
    // Without a descriptor that says otherwise, the height of the font's bounding box through its matrix.
    void setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary) override;
};

// Fonts whose glyphs are chosen by number (CID) through a character map: widths per CID ranges, kept as ranges.
class QVPDFCompositeFont : public QVPDFFont {
public:
    // Bound for the widths a "W" array lists one by one (a range of codes with one width is a single entry).
    static constexpr std::size_t kMaxListedWidths = 1u << 20;

    void splitCodes(std::string_view bytes, std::vector<Code>& codes) const override;
    QString textForCode(uint32_t code) const override;
    double widthOfCharacter(uint32_t code, double fontSize) const override;

    double defaultWidth() const { return m_defaultWidth; }
    void setDefaultWidth(double width) { m_defaultWidth = width; }
    // The width of glyph `cid` in glyph units, or none when "W" does not list it.
    std::optional<double> listedWidth(uint32_t cid) const;

protected:
    using QVPDFFont::QVPDFFont;
    void initWithFontDictionary(QPDFObjectHandle dictionary) override;
    void setWidthsWithFontDictionary(QPDFObjectHandle dictionary) override;
    void setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary) override;
    void setEncodingWithFontDictionary(QPDFObjectHandle dictionary);
    void setEncodingWithEncodingObject(QPDFObjectHandle encoding);
    uint32_t cidForCode(uint32_t code) const;

    // How codes split and which glyph each selects: two-byte identity unless the encoding says otherwise.
    QVPDFCMap m_encodingMap = QVPDFCMap::identity();
    // Codes that are UTF-16 themselves (the predefined Unicode encodings): their text when no ToUnicode entry says.
    bool m_codesAreUtf16 = false;

private:
    struct WidthRange {
        uint32_t first = 0;
        uint32_t last = 0;
        float width = 0;         // a range with one width
        uint32_t listStart = 0;  // else the index of `first`'s width in m_listedWidths
        bool listed = false;
    };
    // The PDF default for a composite font's glyphs that "W" leaves out.
    double m_defaultWidth = 1000;
    std::vector<WidthRange> m_widthRanges;
    std::vector<float> m_listedWidths;
};

class QVPDFCIDType0Font final : public QVPDFCompositeFont {
public:
    QVPDFCIDType0Font() : QVPDFCompositeFont(Kind::CIDType0) {}
};
class QVPDFCIDType2Font final : public QVPDFCompositeFont {
public:
    QVPDFCIDType2Font() : QVPDFCompositeFont(Kind::CIDType2) {}
};

// The composite font a page names: its encoding and ToUnicode map are its own, its glyphs' widths and metrics
// those of its descendant CID fonts.
class QVPDFType0Font final : public QVPDFCompositeFont {
public:
    QVPDFType0Font() : QVPDFCompositeFont(Kind::Type0) {}

    double widthOfCharacter(uint32_t code, double fontSize) const override;
    const QVPDFFont* metricsFont() const override;
    const std::vector<std::shared_ptr<QVPDFCompositeFont>>& descendantFonts() const { return m_descendants; }

protected:
    void initWithFontDictionary(QPDFObjectHandle dictionary) override;

private:
    std::vector<std::shared_ptr<QVPDFCompositeFont>> m_descendants;
};

namespace qvpdf {

// The decoded bytes of `stream`, at most `limit` of them; none when it is no stream or cannot be decoded. A stream
// that decodes to more is cut at `limit` and `truncated` (when given) set.
std::optional<std::string> decodedStream(QPDFObjectHandle stream, std::size_t limit, bool* truncated = nullptr);

}  // namespace qvpdf
