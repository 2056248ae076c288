/*
 * Turns PDF font dictionaries, read through qpdf, into font objects that split string bytes into
 * codes, map codes to text and give each code's advance width. fontWithDictionary picks the class
 * from /Subtype, and readFont runs the virtual initWithFontDictionary with a read budget set only
 * for that call. Initialisation reads widths, then the descriptor, then ToUnicode; simple fonts
 * then add their encoding, the program's built-in encoding and standard metrics, and fill a text
 * table for all 256 codes. Composite fonts add an encoding CMap and look up widths by CID in
 * sorted ranges. Every embedded stream is decoded through decodedStream, which stops at a byte
 * limit.
 */
#include "QVPDFKit/QVPDFFont.h"

#include "QVPDFKit/QVPDFFontProgram.h"
#include "QVPDFKit/QVPDFSorting.h"
#include "QVPDFKit/QVPDFStandardFonts.h"
#include "platform/log/Log.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace qvpdf {

namespace {

// Keeps what a stream decodes to, up to a limit; beyond it, stops the decoding by throwing.
class BoundedSink final : public Pipeline {
public:
    // Thrown by write once the limit is passed; decodedStream catches it apart from qpdf's own
    // errors, so a cut-off read counts as a finished one.
    struct Full {};

    // Holds a reference to `out`, which must outlive the sink. Since write appends at most `room`
    // bytes, the string never grows past `limit`, so `room` never goes negative.
    BoundedSink(std::string& out, std::size_t limit) : Pipeline("bounded sink", nullptr), m_out(out), m_limit(limit) {}

    // With limit 10, 8 bytes held and a write of 5: room is 2, so 2 bytes are appended, the string
    // holds exactly 10, `full` is set and the throw ends the decoding.
    void write(unsigned char const* data, size_t length) override {
        const std::size_t room = m_limit - m_out.size();
        m_out.append(reinterpret_cast<const char*>(data), std::min(room, length));
        if (length > room) {
            full = true;
            throw Full();
        }
    }
    // Nothing is buffered: each write already went into the string.
    void finish() override {}

    // Set only when a write brought more than the room left; it is read after the exception has
    // unwound qpdf.
    bool full = false;

private:
    std::string& m_out;
    std::size_t m_limit;
};

}  // namespace

// Returns the decoded bytes, at most `limit` of them. It returns nothing for a non-stream, for
// data that stays encoded by unknown filters, and for a failed read that kept no bytes or was not
// filtered. `truncated`, when given, tells whether the limit cut the data.
std::optional<std::string> decodedStream(QPDFObjectHandle stream, std::size_t limit, bool* truncated) {
    if (truncated) {
        *truncated = false;
    }
    std::string bytes;
    BoundedSink sink(bytes, limit);
    // `filtered` is filled in by qpdf; `complete` says whether the piping ran to its end.
    bool filtered = false;
    bool complete = false;
    try {
        if (!stream.isStream()) {
            return std::nullopt;
        }
        // No re-encoding (flags 0), generalized decoding, warnings suppressed and no retry
        // planned; the bool result says whether the data came through.
        complete = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        // Data whose filters qpdf does not know comes through undecoded: not text.
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        // A null /Filter or an empty filter array means the raw bytes are the data, so unfiltered
        // output is accepted only then.
        if (!filtered && !filter.isNull() && !(filter.isArray() && filter.getArrayNItems() == 0)) {
            return std::nullopt;
        }
    } catch (const BoundedSink::Full&) {
        // The limit was reached: the first `limit` bytes are kept as a good, partial result.
        complete = true;
    } catch (const std::exception&) {
        // Any other qpdf failure; the bytes piped before it may still be returned below.
        complete = false;
    }
    // Only a read stopped by the limit marks truncation, not one stopped by damage.
    if (sink.full && truncated) {
        *truncated = true;
    }
    // A stream damaged part way keeps what decoded before the damage, as viewers show it.
    if (!complete && (bytes.empty() || !filtered)) {
        // For example, a damaged filtered stream that yielded 300 bytes before failing returns
        // those 300; an unfiltered failure, or one with nothing decoded, returns nothing.
        return std::nullopt;
    }
    return bytes;
}

}  // namespace qvpdf

namespace {

using Handle = QPDFObjectHandle;

// Integers and reals only; infinite or NaN values count as missing, so callers get finite numbers.
std::optional<double> numberOf(Handle object) {
    if (!object.isInteger() && !object.isReal()) {
        return std::nullopt;
    }
    const double value = object.getNumericValue();
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A missing key or a non-number gives `fallback`, 0 unless stated.
double numberOr(Handle dictionary, const char* key, double fallback = 0) {
    return numberOf(dictionary.getKey(key)).value_or(fallback);
}

// A glyph width or other metric within a range no font needs to leave.
float clampedMetric(double value) {
    // The inputs here are finite, so the clamp also keeps the float conversion finite.
    return float(std::clamp(value, -1.0e7, 1.0e7));
}

// qpdf names keep their leading slash, so `name` is given with it, as in "/Font".
bool isName(Handle object, const char* name) {
    return object.isName() && object.getName() == name;
}

}  // namespace

QVPDFFont::~QVPDFFont() = default;

// A /Type other than /FontDescriptor rejects the dictionary, while a missing /Type is accepted.
// Each metric that is missing or not a number becomes 0, and qpdf errors give nothing.
std::optional<QVPDFFontDescriptor> QVPDFFontDescriptor::initWithPDFDictionary(QPDFObjectHandle dictionary) {
    try {
        if (!dictionary.isDictionary()) {
            return std::nullopt;
        }
        Handle type = dictionary.getKey("/Type");
        if (!type.isNull() && !isName(type, "/FontDescriptor")) {
            return std::nullopt;
        }
        QVPDFFontDescriptor descriptor;
        descriptor.ascent = clampedMetric(numberOr(dictionary, "/Ascent"));
        descriptor.descent = clampedMetric(numberOr(dictionary, "/Descent"));
        descriptor.leading = clampedMetric(numberOr(dictionary, "/Leading"));
        descriptor.capHeight = clampedMetric(numberOr(dictionary, "/CapHeight"));
        descriptor.xHeight = clampedMetric(numberOr(dictionary, "/XHeight"));
        descriptor.averageWidth = clampedMetric(numberOr(dictionary, "/AvgWidth"));
        descriptor.maxWidth = clampedMetric(numberOr(dictionary, "/MaxWidth"));
        descriptor.missingWidth = clampedMetric(numberOr(dictionary, "/MissingWidth"));
        const double flags = numberOr(dictionary, "/Flags");
        // Negative flags or ones beyond the unsigned range become 0; a fractional value is
        // truncated.
        descriptor.flags = flags >= 0 && flags <= double(std::numeric_limits<unsigned>::max()) ? unsigned(flags) : 0;
        descriptor.verticalStemWidth = clampedMetric(numberOr(dictionary, "/StemV"));
        descriptor.horizontalStemWidth = clampedMetric(numberOr(dictionary, "/StemH"));
        descriptor.italicAngle = clampedMetric(numberOr(dictionary, "/ItalicAngle"));
        Handle name = dictionary.getKey("/FontName");
        if (name.isName()) {
            // mid(1) drops the name's leading slash.
            descriptor.fontName = QString::fromStdString(name.getName()).mid(1);
        }
        Handle box = dictionary.getKey("/FontBBox");
        // Only a four-number box is used; boundsRect keeps its default otherwise. normalized()
        // lets the corners come in either order.
        if (box.isArray() && box.getArrayNItems() == 4) {
            double corners[4] = {};
            bool numbers = true;
            // The loop stops at the first entry that is not a number, which leaves the box unset.
            for (int i = 0; i < 4 && numbers; ++i) {
                const std::optional<double> value = numberOf(box.getArrayItem(i));
                numbers = value.has_value();
                corners[i] = clampedMetric(value.value_or(0));
            }
            if (numbers) {
                descriptor.boundsRect =
                    QRectF(QPointF(corners[0], corners[1]), QPointF(corners[2], corners[3])).normalized();
            }
        }
        return descriptor;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The budget is set only for this read, so streams read by a font after construction are not
// charged; descendants of a Type0 font reach it through m_readBudget.
void QVPDFFont::readFont(QVPDFFont& font, QPDFObjectHandle dictionary, ReadBudget* budget) {
    font.m_readBudget = budget;
    font.initWithFontDictionary(dictionary);
    font.m_readBudget = nullptr;
}

// The limit is cut to kMaxStreamBytes and to what the budget has left; the budget is then charged
// with the decoded size, never dropping below zero. With 1000 bytes left and a read of 600, 400
// remain and the next read may take at most 400.
std::optional<std::string> QVPDFFont::readStream(QPDFObjectHandle stream, std::size_t limit) {
    limit = std::min(limit, kMaxStreamBytes);
    if (m_readBudget) {
        limit = std::min(limit, m_readBudget->streamBytes);
    }
    // With the budget spent, no stream is read any more.
    if (limit == 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = qvpdf::decodedStream(stream, limit);
    if (m_readBudget && bytes) {
        m_readBudget->streamBytes -= std::min(m_readBudget->streamBytes, bytes->size());
    }
    return bytes;
}

// Returns null unless /Type is /Font and /Subtype names one of the seven kinds below. An exception
// thrown while reading is logged and also gives null.
std::shared_ptr<QVPDFFont> QVPDFFont::fontWithDictionary(QPDFObjectHandle dictionary, ReadBudget* budget) {
    try {
        if (!dictionary.isDictionary() || !isName(dictionary.getKey("/Type"), "/Font")) {
            return nullptr;
        }
        Handle subtype = dictionary.getKey("/Subtype");
        if (!subtype.isName()) {
            return nullptr;
        }
        const std::string kind = subtype.getName();
        std::shared_ptr<QVPDFFont> font;
        if (kind == "/Type0") {
            font = std::make_shared<QVPDFType0Font>();
        } else if (kind == "/Type1") {
            font = std::make_shared<QVPDFType1Font>();
        } else if (kind == "/MMType1") {
            font = std::make_shared<QVPDFMMType1Font>();
        } else if (kind == "/Type3") {
            font = std::make_shared<QVPDFType3Font>();
        } else if (kind == "/TrueType") {
            font = std::make_shared<QVPDFTrueTypeFont>();
        } else if (kind == "/CIDFontType0") {
            font = std::make_shared<QVPDFCIDType0Font>();
        } else if (kind == "/CIDFontType2") {
            font = std::make_shared<QVPDFCIDType2Font>();
        } else {
            return nullptr;
        }
        // readFont calls initWithFontDictionary virtually, so the kind chosen above decides what
        // is read.
        readFont(*font, dictionary, budget);
        return font;
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("A font cannot be read: %1").arg(QString::fromLocal8Bit(exception.what())));
        return nullptr;
    }
}

// Order matters: standard metrics in simple fonts look at the widths and the descriptor read here.
void QVPDFFont::initWithFontDictionary(QPDFObjectHandle dictionary) {
    setWidthsWithFontDictionary(dictionary);
    setFontDescriptorWithFontDictionary(dictionary);
    setToUnicodeWithFontDictionary(dictionary);
}

// The base kind reads no widths; subclasses override this.
void QVPDFFont::setWidthsWithFontDictionary(QPDFObjectHandle) {}

void QVPDFFont::setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary) {
    m_descriptor = QVPDFFontDescriptor::initWithPDFDictionary(dictionary.getKey("/FontDescriptor"));
}

// A parsed map replaces m_toUnicode only when it has text or a codespace; a stream that cannot be
// read changes nothing.
void QVPDFFont::setToUnicodeWithFontDictionary(QPDFObjectHandle dictionary) {
    Handle stream = dictionary.getKey("/ToUnicode");
    if (!stream.isStream()) {
        return;
    }
    if (const std::optional<std::string> text = readStream(stream)) {
        QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(*text);
        if (map.hasText() || map.hasCodespace()) {
            m_toUnicode = std::move(map);
        }
    }
}

// Each byte is one code of length 1; codes are appended to `codes` without clearing it.
void QVPDFFont::splitCodes(std::string_view bytes, std::vector<Code>& codes) const {
    for (const char byte : bytes) {
        codes.push_back({static_cast<unsigned char>(byte), 1});
    }
}

// Only ToUnicode gives text here; a code it does not map gives an empty string.
QString QVPDFFont::textForCode(uint32_t code) const {
    if (m_toUnicode) {
        return m_toUnicode->textForCode(code).value_or(QString());
    }
    return {};
}

// Codes with no text add nothing, so the result can be shorter than the codes.
QString QVPDFFont::stringWithPDFString(std::string_view bytes) const {
    std::vector<Code> codes;
    splitCodes(bytes, codes);
    QString text;
    for (const Code& code : codes) {
        text += textForCode(code.value);
    }
    return text;
}

// The base kind gives every code zero width.
double QVPDFFont::widthOfCharacter(uint32_t, double) const {
    return 0;
}

// Each ligature character maps to the letters it joins; any other character gives an empty view.
QStringView QVPDFFont::ligatureLetters(char32_t character) {
    switch (character) {
        case 0xFB00:
            return u"ff";
        case 0xFB01:
            return u"fi";
        case 0xFB02:
            return u"fl";
        case 0xFB03:
            return u"ffi";
        case 0xFB04:
            return u"ffl";
        case 0x00E6:
            return u"ae";
        case 0x0153:
            return u"oe";
        default:
            return {};
    }
}

// ---- Simple fonts --------------------------------------------------------------------------------------------------

void QVPDFSimpleFont::initWithFontDictionary(QPDFObjectHandle dictionary) {
    // The base steps run first, so widths, the descriptor and ToUnicode are known before the
    // encodings; Type3 glyphs come from content streams, so no font program is read for them.
    QVPDFFont::initWithFontDictionary(dictionary);
    setEncodingWithFontDictionary(dictionary);
    if (kind() != Kind::Type3) {
        setBuiltinEncodingWithFontDictionary(dictionary);
    }
    // Standard metrics are used only when /Widths gave no width at all; a partial widths array is
    // never mixed with them.
    if (m_hasWidth.none() && kind() != Kind::Type3) {
        setStandardMetricsWithFontDictionary(dictionary);
    }
    // The text of each code is fixed here, while the name tables are still filled.
    for (uint32_t code = 0; code < 256; ++code) {
        m_texts[code] = decodeCode(code);
    }
    // The glyph name tables are read only by the steps above and by the loop filling m_texts, and
    // are emptied after it.
    m_differenceNames = {};
    m_builtinNames = {};
}

// Runs after the encoding step, since it reads m_encoding.
void QVPDFSimpleFont::setBuiltinEncodingWithFontDictionary(QPDFObjectHandle dictionary) {
    // A base encoding the dictionary names replaces the program's for every code: then the program is not read.
    if (m_encoding != qvpdf::encodings::Base::None) {
        return;
    }
    Handle descriptor = dictionary.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) {
        return;
    }
    namespace program = qvpdf::fontprogram;
    std::optional<program::BuiltinEncoding> builtin;
    Handle type1 = descriptor.getKey("/FontFile");
    Handle compact = descriptor.getKey("/FontFile3");
    if (type1.isStream()) {
        // The encoding is in the cleartext part, which Length1 measures: the encrypted rest is never decoded.
        const std::optional<double> length1 = numberOf(type1.getDict().getKey("/Length1"));
        // A Length1 strictly between 0 and kMaxType1Cleartext is used as the cleartext length;
        // otherwise 0 is passed and up to the maximum is read. With Length1 5000, exactly 5000
        // bytes are read and handed over.
        const std::size_t cleartext =
            length1 && *length1 > 0 && *length1 < double(program::kMaxType1Cleartext) ? std::size_t(*length1) : 0;
        if (const std::optional<std::string> bytes =
                readStream(type1, cleartext > 0 ? cleartext : program::kMaxType1Cleartext)) {
            builtin = program::type1Encoding(*bytes, cleartext);
        }
    } else if (compact.isStream()) {
        Handle subtype = compact.getDict().getKey("/Subtype");
        // Only bare CFF and OpenType programs are read; other /FontFile3 subtypes leave no
        // built-in encoding.
        const bool bare = isName(subtype, "/Type1C");
        const bool openType = isName(subtype, "/OpenType");
        if (bare || openType) {
            if (const std::optional<std::string> bytes = readStream(compact)) {
                builtin = bare ? program::cffEncoding(*bytes) : program::openTypeEncoding(*bytes);
            }
        }
    }
    if (!builtin) {
        return;
    }
    // A program whose encoding is the standard one is recorded as such, and the standard table
    // then stands in for its names.
    m_hasBuiltin = true;
    m_builtinStandard = builtin->standard;
    for (std::size_t code = 0; code < 256; ++code) {
        m_builtinNames[code] = QByteArray::fromStdString(builtin->names[code]);
    }
}

// Called only when no width came from /Widths. The name is looked up without its slash, and an
// unknown standard font leaves everything unchanged.
void QVPDFSimpleFont::setStandardMetricsWithFontDictionary(QPDFObjectHandle dictionary) {
    // A standard font may come without widths: every reader knows its metrics.
    Handle baseFont = dictionary.getKey("/BaseFont");
    if (!baseFont.isName()) {
        return;
    }
    const qvpdf::standardfonts::Metrics* metrics =
        qvpdf::standardfonts::metricsFor(std::string_view(baseFont.getName()).substr(1));
    if (!metrics) {
        return;
    }
    using qvpdf::encodings::Base;
    for (std::size_t code = 0; code < 256; ++code) {
        std::optional<float> width;
        // True when the dictionary names no base encoding and the program brought its own
        // non-standard one.
        const bool builtinName = m_encoding == Base::None && m_hasBuiltin && !m_builtinStandard;
        // A width is found, in order: by the Differences name, by the program's built-in name, by
        // code in a symbolic font's own table, or else by the character that the base encoding
        // (Standard when none) gives the code.
        if (!m_differenceNames[code].isEmpty() || builtinName) {
            const QByteArray& name =
                !m_differenceNames[code].isEmpty() ? m_differenceNames[code] : m_builtinNames[code];
            const auto named = metrics->widthsByName.constFind(name);
            if (named != metrics->widthsByName.constEnd()) {
                width = *named;
            }
        } else if (metrics->symbolic && m_encoding == Base::None) {
            if (metrics->hasBuiltinWidth.test(code)) {
                width = metrics->builtinWidths[code];
            }
        } else {
            const char32_t character = qvpdf::encodings::character(
                m_encoding != Base::None ? m_encoding : Base::Standard, static_cast<unsigned char>(code));
            // Character 0 means the encoding leaves the code empty, so no width is looked up.
            const auto found = character != 0 ? metrics->widthsByCharacter.constFind(character)
                                              : metrics->widthsByCharacter.constEnd();
            if (found != metrics->widthsByCharacter.constEnd()) {
                width = *found;
            }
        }
        if (width) {
            m_widths[code] = *width;
            m_hasWidth.set(code);
        }
    }
    // A descriptor is made only when the font has none, holding only ascent, descent and name from
    // the metrics.
    if (!m_descriptor) {
        QVPDFFontDescriptor descriptor;
        descriptor.ascent = metrics->ascent;
        descriptor.descent = metrics->descent;
        descriptor.fontName = QString::fromStdString(baseFont.getName()).mid(1);
        m_descriptor = descriptor;
    }
}

// With FirstChar 32 and 300 widths, count is min(300, 224) = 224, covering codes 32 to 255. An
// entry that is not a number leaves its code without a width, and a FirstChar outside 0 to 255
// reads nothing.
void QVPDFSimpleFont::setWidthsWithFontDictionary(QPDFObjectHandle dictionary) {
    Handle widths = dictionary.getKey("/Widths");
    Handle firstChar = dictionary.getKey("/FirstChar");
    if (!widths.isArray() || !firstChar.isInteger()) {
        return;
    }
    const long long first = firstChar.getIntValue();
    if (first < 0 || first > 255) {
        return;
    }
    // Only the codes a byte can hold: an array longer than that is read no further.
    const int count = std::min(widths.getArrayNItems(), int(256 - first));
    for (int i = 0; i < count; ++i) {
        if (const std::optional<double> width = numberOf(widths.getArrayItem(i))) {
            // Multiplied by m_widthScale, which Type3 sets before calling here.
            m_widths[std::size_t(first + i)] = clampedMetric(*width * m_widthScale);
            m_hasWidth.set(std::size_t(first + i));
        }
    }
}

// A descriptor whose ascent or descent is already nonzero is kept as it is.
void QVPDFType3Font::setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary) {
    QVPDFSimpleFont::setFontDescriptorWithFontDictionary(dictionary);
    if (m_descriptor && (m_descriptor->ascent != 0 || m_descriptor->descent != 0)) {
        return;
    }
    // Glyphs drawn by content streams have no ascent of their own: their bounding box, in glyph space, placed in
    // text space by the font matrix, says how high they reach.
    Handle matrix = dictionary.getKey("/FontMatrix");
    Handle box = dictionary.getKey("/FontBBox");
    if (!matrix.isArray() || matrix.getArrayNItems() != 6 || !box.isArray() || box.getArrayNItems() != 4) {
        return;
    }
    double m[6] = {};
    double corners[4] = {};
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> value = numberOf(matrix.getArrayItem(i));
        if (!value) {
            return;
        }
        m[i] = *value;
    }
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> value = numberOf(box.getArrayItem(i));
        if (!value) {
            return;
        }
        corners[i] = *value;
    }
    // The heights of the box's corners in text space, in thousandths of the font size.
    double low = 0;
    double high = 0;
    bool first = true;
    for (const double x : {corners[0], corners[2]}) {
        for (const double y : {corners[1], corners[3]}) {
            // Text-space y is b*x + d*y + f. With matrix [0.001 0 0 0.001 0 0] and box [0 -200 800
            // 900], the corner heights are -200 and 900, so descent -200 and ascent 900.
            const double height = (m[1] * x + m[3] * y + m[5]) * 1000.0;
            low = first ? height : std::min(low, height);
            high = first ? height : std::max(high, height);
            first = false;
        }
    }
    // A box that is flat in text space leaves the descriptor unchanged.
    if (high <= low) {
        return;
    }
    // Other fields of an existing descriptor are kept; only ascent and descent change.
    QVPDFFontDescriptor descriptor = m_descriptor.value_or(QVPDFFontDescriptor());
    descriptor.ascent = clampedMetric(high);
    descriptor.descent = clampedMetric(low);
    m_descriptor = descriptor;
}

void QVPDFType3Font::setWidthsWithFontDictionary(QPDFObjectHandle dictionary) {
    // The widths are in the font's glyph space; the font matrix's first entry scales them to text space, which the
    // other kinds reach by dividing thousandths by 1000.
    Handle matrix = dictionary.getKey("/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        // A first entry of 0.01 gives scale 10, so a width of 50 becomes 500 thousandths. A
        // missing or non-number entry counts as 0.001, scale 1, and the scale is clamped to
        // ±10000.
        m_widthScale = std::clamp(numberOf(matrix.getArrayItem(0)).value_or(0.001) * 1000.0, -1.0e4, 1.0e4);
    }
    // Runs only after the scale is set, since the base reading applies it.
    QVPDFSimpleFont::setWidthsWithFontDictionary(dictionary);
}

void QVPDFSimpleFont::setEncodingWithFontDictionary(QPDFObjectHandle dictionary) {
    setEncodingWithEncodingObject(dictionary.getKey("/Encoding"));
}

// A name sets only the base encoding, and counts as an encoding only when known. A dictionary
// always counts as one, even without /BaseEncoding. MacExpertEncoding is read with the MacRoman
// table.
void QVPDFSimpleFont::setEncodingWithEncodingObject(QPDFObjectHandle encoding) {
    using qvpdf::encodings::Base;
    const auto baseOf = [](Handle name) {
        if (isName(name, "/WinAnsiEncoding")) {
            return Base::WinAnsi;
        }
        if (isName(name, "/MacRomanEncoding") || isName(name, "/MacExpertEncoding")) {
            return Base::MacRoman;
        }
        if (isName(name, "/StandardEncoding")) {
            return Base::Standard;
        }
        return Base::None;
    };
    if (encoding.isName()) {
        m_encoding = baseOf(encoding);
        m_hasEncoding = m_encoding != Base::None;
        return;
    }
    if (!encoding.isDictionary()) {
        return;
    }
    m_hasEncoding = true;
    m_encoding = baseOf(encoding.getKey("/BaseEncoding"));
    Handle differences = encoding.getKey("/Differences");
    if (!differences.isArray()) {
        return;
    }
    // [code name name ... code name ...]: each name takes the next code.
    long long code = -1;
    const int count = differences.getArrayNItems();
    for (int i = 0; i < count; ++i) {
        Handle item = differences.getArrayItem(i);
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName()) {
            if (code >= 0 && code <= 255) {
                m_differenceNames[std::size_t(code)] = QByteArray::fromStdString(item.getName().substr(1));
                m_differences[std::size_t(code)] = qvpdf::encodings::textForGlyphName(item.getName().substr(1));
                if (m_differences[std::size_t(code)].isEmpty()) {
                    // A name the reader cannot read still replaces the base encoding's character: it is not that
                    // character any more.
                    m_differences[std::size_t(code)] = QString(QChar(0));
                }
            }
            // A negative code never advances, so names after it stay skipped until an integer
            // comes.
            code = code >= 0 ? code + 1 : code;
        }
    }
}

// Text comes from ToUnicode first, then a Differences name, then the program's own glyph name,
// then the base table (Standard when none is named).
QString QVPDFSimpleFont::decodeCode(uint32_t code) const {
    if (m_toUnicode) {
        if (std::optional<QString> text = m_toUnicode->textForCode(code)) {
            return *text;
        }
    }
    if (code > 255) {
        return {};
    }
    const QString& difference = m_differences[code];
    if (!difference.isEmpty()) {
        // The NUL marker stands for a name that replaced the character but has no text.
        return difference.at(0).isNull() ? QString() : difference;
    }
    if (m_encoding == qvpdf::encodings::Base::None && m_hasBuiltin && !m_builtinStandard) {
        // The program's own glyph for the code; a code it leaves unused stands for nothing.
        return qvpdf::encodings::textForGlyphName(m_builtinNames[code].toStdString());
    }
    // A font that names no base encoding uses its built-in one, for the text fonts this reader serves the
    // standard Latin encoding.
    const char32_t character = qvpdf::encodings::character(
        m_encoding != qvpdf::encodings::Base::None ? m_encoding : qvpdf::encodings::Base::Standard,
        static_cast<unsigned char>(code));
    if (character == 0) {
        return {};
    }
    // Characters beyond the 16-bit range take a surrogate pair, which fromUcs4 builds.
    if (character > 0xFFFF) {
        const char32_t value[] = {character};
        return QString::fromUcs4(value, 1);
    }
    return QString(QChar(char16_t(character)));
}

// Codes above 255 and codes without a width take the descriptor's MissingWidth, or AvgWidth when
// that is 0, or 0 without a descriptor.
double QVPDFSimpleFont::widthOfCharacter(uint32_t code, double fontSize) const {
    float width = 0;
    if (code < 256 && m_hasWidth.test(code)) {
        width = m_widths[code];
    } else if (m_descriptor) {
        width = float(m_descriptor->missingWidth != 0 ? m_descriptor->missingWidth : m_descriptor->averageWidth);
    }
    return double(width) * fontSize;
}

// ---- Composite fonts -----------------------------------------------------------------------------------------------

void QVPDFCompositeFont::initWithFontDictionary(QPDFObjectHandle dictionary) {
    // Composite fonts read no font program and no standard metrics: only the base steps and the
    // encoding CMap.
    QVPDFFont::initWithFontDictionary(dictionary);
    setEncodingWithFontDictionary(dictionary);
}

// /DW sets the default width only when it is a number; otherwise the default already set stays.
void QVPDFCompositeFont::setWidthsWithFontDictionary(QPDFObjectHandle dictionary) {
    if (const std::optional<double> width = numberOf(dictionary.getKey("/DW"))) {
        m_defaultWidth = clampedMetric(*width);
    }
    Handle widths = dictionary.getKey("/W");
    if (!widths.isArray()) {
        return;
    }
    const auto codeOf = [](Handle item) -> std::optional<uint32_t> {
        if (!item.isInteger()) {
            return std::nullopt;
        }
        const long long value = item.getIntValue();
        if (value < 0 || value > (long long)std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
        return uint32_t(value);
    };
    // [c [w w ...]] lists widths from c on; [c1 c2 w] gives c1..c2 one width, kept as that one range however wide.
    const int count = widths.getArrayNItems();
    int at = 0;
    // The loop stops at the first malformed entry; ranges read before it are kept.
    while (at < count) {
        const std::optional<uint32_t> first = codeOf(widths.getArrayItem(at));
        if (!first || at + 1 >= count) {
            break;
        }
        Handle next = widths.getArrayItem(at + 1);
        if (next.isArray()) {
            // `room` caps the listed widths of the whole font, and `codesLeft` keeps first +
            // listed - 1 within uint32. With first 0xFFFFFFFE and five widths, codesLeft is 2, so
            // two are kept.
            const std::size_t room = kMaxListedWidths - m_listedWidths.size();
            const uint64_t codesLeft = uint64_t(std::numeric_limits<uint32_t>::max()) - *first + 1;
            const int listed = int(std::min<uint64_t>({uint64_t(next.getArrayNItems()), room, codesLeft}));
            if (listed > 0) {
                m_widthRanges.push_back(
                    {*first, uint32_t(*first + uint32_t(listed - 1)), 0, uint32_t(m_listedWidths.size()), true});
                for (int j = 0; j < listed; ++j) {
                    const std::optional<double> width = numberOf(next.getArrayItem(j));
                    // NaN marks an entry that was not a number, so a lookup falls through to an
                    // earlier range.
                    m_listedWidths.push_back(width ? clampedMetric(*width) : std::numeric_limits<float>::quiet_NaN());
                }
            }
            at += 2;
            continue;
        }
        const std::optional<uint32_t> last = codeOf(next);
        const std::optional<double> width = at + 2 < count ? numberOf(widths.getArrayItem(at + 2)) : std::nullopt;
        if (!last || !width) {
            break;
        }
        // A reversed range is skipped; past the cap of ranges no more single-width ranges are
        // added.
        if (*first <= *last && m_widthRanges.size() < kMaxListedWidths) {
            m_widthRanges.push_back({*first, *last, clampedMetric(*width), 0, false});
        }
        at += 3;
    }
    // A stable sort by first code: ranges with the same start keep their array order, and the
    // lookup, walking backward, then prefers the later one.
    qvpdf::sortKeepingOrder(m_widthRanges, [](const WidthRange& a, const WidthRange& b) { return a.first < b.first; });
}

// The nearest preceding range that covers the CID with a usable width gives it; none within 16
// steps back gives nothing.
std::optional<double> QVPDFCompositeFont::listedWidth(uint32_t cid) const {
    auto after = std::upper_bound(m_widthRanges.begin(), m_widthRanges.end(), cid,
                                  [](uint32_t value, const WidthRange& range) { return value < range.first; });
    // Overlapping entries are rare: a few steps back at most keep a lookup logarithmic.
    for (int steps = 0; after != m_widthRanges.begin() && steps < 16; ++steps) {
        --after;
        if (after->last < cid) {
            continue;
        }
        if (!after->listed) {
            return after->width;
        }
        // The list index is the range's start in m_listedWidths plus the CID's offset: a range
        // from CID 10 starting at index 4 gives CID 12 index 6.
        const float width = m_listedWidths[after->listStart + (cid - after->first)];
        if (!std::isnan(width)) {
            return width;
        }
    }
    return std::nullopt;
}

// A Type0 dictionary takes the first descendant's descriptor, or none; a CIDFont dictionary has no
// /DescendantFonts and reads its own.
void QVPDFCompositeFont::setFontDescriptorWithFontDictionary(QPDFObjectHandle dictionary) {
    Handle descendants = dictionary.getKey("/DescendantFonts");
    if (descendants.isArray()) {
        Handle first = descendants.getArrayNItems() > 0 ? descendants.getArrayItem(0) : Handle::newNull();
        m_descriptor = first.isDictionary()
                           ? QVPDFFontDescriptor::initWithPDFDictionary(first.getKey("/FontDescriptor"))
                           : std::nullopt;
        return;
    }
    QVPDFFont::setFontDescriptorWithFontDictionary(dictionary);
}

void QVPDFCompositeFont::setEncodingWithFontDictionary(QPDFObjectHandle dictionary) {
    setEncodingWithEncodingObject(dictionary.getKey("/Encoding"));
}

// A name only sets whether codes are UTF-16 and leaves the encoding map unchanged. A stream is
// parsed as a CMap and kept only when it has a codespace.
void QVPDFCompositeFont::setEncodingWithEncodingObject(QPDFObjectHandle encoding) {
    if (encoding.isName()) {
        // The predefined encodings: two-byte codes; those of the Unicode encodings are UTF-16 themselves.
        const std::string name = encoding.getName();
        // rfind at position 0 tests a prefix: /UniGB-UCS2-H gives true, /Identity-H false.
        m_codesAreUtf16 = name.rfind("/Uni", 0) == 0 &&
                          (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos);
        return;
    }
    if (!encoding.isStream()) {
        return;
    }
    if (const std::optional<std::string> text = readStream(encoding)) {
        QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(*text);
        if (map.hasCodespace()) {
            m_encodingMap = std::move(map);
        }
    }
}

// A code the encoding map does not map is CID 0.
uint32_t QVPDFCompositeFont::cidForCode(uint32_t code) const {
    return m_encodingMap.cidForCode(code).value_or(0);
}

// Each code takes the length the map's codespace gives, 2 when it gives none; two bytes 0x01 0x02
// make the value 0x0102.
void QVPDFCompositeFont::splitCodes(std::string_view bytes, std::vector<Code>& codes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = m_encodingMap.codeLength(bytes, at, 2);
        uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        }
        codes.push_back({value, length});
        at += std::size_t(length);
    }
}

// Without ToUnicode text, a UTF-16 code that is not 0 and not a surrogate half is taken as its own
// character.
QString QVPDFCompositeFont::textForCode(uint32_t code) const {
    if (m_toUnicode) {
        if (std::optional<QString> text = m_toUnicode->textForCode(code)) {
            return *text;
        }
    }
    if (m_codesAreUtf16 && code > 0 && code <= 0xFFFF && !QChar::isSurrogate(code)) {
        return QString(QChar(char16_t(code)));
    }
    return {};
}

// The CID's listed width, or the default one, times the font size.
double QVPDFCompositeFont::widthOfCharacter(uint32_t code, double fontSize) const {
    return listedWidth(cidForCode(code)).value_or(m_defaultWidth) * fontSize;
}

void QVPDFType0Font::initWithFontDictionary(QPDFObjectHandle dictionary) {
    // A Type0 font lists no widths of its own: its descendants do. Without any, its glyphs advance by nothing.
    setDefaultWidth(0);
    QVPDFCompositeFont::initWithFontDictionary(dictionary);
    Handle descendants = dictionary.getKey("/DescendantFonts");
    if (!descendants.isArray()) {
        return;
    }
    // A Type0 font has one descendant; a few more are read, not an unbounded list.
    const int count = std::min(descendants.getArrayNItems(), 4);
    for (int i = 0; i < count; ++i) {
        Handle descendant = descendants.getArrayItem(i);
        if (!descendant.isDictionary() || !descendant.getKey("/Subtype").isName()) {
            continue;
        }
        const std::string subtype = descendant.getKey("/Subtype").getName();
        std::shared_ptr<QVPDFCompositeFont> font;
        if (subtype == "/CIDFontType0") {
            font = std::make_shared<QVPDFCIDType0Font>();
        } else if (subtype == "/CIDFontType2") {
            font = std::make_shared<QVPDFCIDType2Font>();
        } else {
            LOG_ERROR(QStringLiteral("Unknown Fonttype"));
            continue;
        }
        // Descendants draw on the same remaining budget as this font.
        readFont(*font, descendant, m_readBudget);
        m_descendants.push_back(std::move(font));
    }
}

// The first descendant giving a positive width decides; zero widths pass to the next, and then to
// this font's own default.
double QVPDFType0Font::widthOfCharacter(uint32_t code, double fontSize) const {
    const uint32_t cid = cidForCode(code);
    for (const std::shared_ptr<QVPDFCompositeFont>& descendant : m_descendants) {
        // The descendant selects glyphs by CID directly.
        const double width = descendant->listedWidth(cid).value_or(descendant->defaultWidth());
        if (width > 0) {
            return width * fontSize;
        }
    }
    return defaultWidth() > 0 ? defaultWidth() * fontSize : 0.0;
}

// The first descendant holds the metrics; null when none was read.
const QVPDFFont* QVPDFType0Font::metricsFont() const {
    return m_descendants.empty() ? nullptr : m_descendants.front().get();
}
