#include "QVPDFKit/QVPDFScanner.h"

#include "QVPDFKit/QVPDFContentLexer.h"
#include "QVPDFKit/QVPDFFont.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFFormAppearances.h"
#include "QVPDFKit/QVPDFRenderState.h"
#include "QVPDFKit/QVPDFStringScanner.h"
#include "platform/log/Log.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

// Thrown to end a scan early (a bound reached, or the cancel flag set), from within the reading of a content.
struct StopScan {};

enum class Op {
    BeginText,
    Font,
    CharSpacing,
    WordSpacing,
    Leading,
    Scaling,
    Rise,
    TextMatrix,
    MoveText,
    MoveTextSetLeading,
    NextLine,
    ShowText,
    ShowSpaced,
    NextLineShowText,
    NextLineShowSpacedText,
    Concat,
    Save,
    Restore,
    Draw
};

std::optional<Op> operatorOf(std::string_view name) {
    // The operators that move text, by their one to two letters.
    switch (name.size()) {
        case 1:
            switch (name[0]) {
                case 'q':
                    return Op::Save;
                case 'Q':
                    return Op::Restore;
                case '\'':
                    return Op::NextLineShowText;
                case '"':
                    return Op::NextLineShowSpacedText;
                default:
                    return std::nullopt;
            }
        case 2:
            if (name == "Tj")
                return Op::ShowText;
            if (name == "TJ")
                return Op::ShowSpaced;
            if (name == "Td")
                return Op::MoveText;
            if (name == "TD")
                return Op::MoveTextSetLeading;
            if (name == "Tm")
                return Op::TextMatrix;
            if (name == "T*")
                return Op::NextLine;
            if (name == "Tf")
                return Op::Font;
            if (name == "Tc")
                return Op::CharSpacing;
            if (name == "Tw")
                return Op::WordSpacing;
            if (name == "TL")
                return Op::Leading;
            if (name == "Tz")
                return Op::Scaling;
            if (name == "Ts")
                return Op::Rise;
            if (name == "BT")
                return Op::BeginText;
            if (name == "cm")
                return Op::Concat;
            if (name == "Do")
                return Op::Draw;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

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

using Object = QVPDFContentLexer::Object;
using ObjectKind = QVPDFContentLexer::ObjectKind;

// The number an operand of the content stands for; none for another operand or a number that is not finite.
std::optional<double> numberOf(const QVPDFContentLexer& lexer, const Object& operand) {
    if (operand.kind != ObjectKind::Number) {
        return std::nullopt;
    }
    return QVPDFContentLexer::numberValue(lexer.bytesOf(operand));
}

// Six numbers as a matrix [a b c d e f]; none when any is missing or no number.
template <typename Item, typename NumberOf>
std::optional<QTransform> matrixOf(const Item* items, const NumberOf& numberOfItem) {
    double values[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> value = numberOfItem(items[i]);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    return QTransform(values[0], values[1], values[2], values[3], values[4], values[5]);
}

std::optional<QTransform> matrixOf(const Handle* items) {
    return matrixOf(items, [](const Handle& item) { return numberOf(item); });
}

}  // namespace

// One page scan: the state stack, the string scanner and the matches in progress.
class QVPDFScanner::Run final : public QVPDFStringScannerDelegate {
public:
    Run(QVPDFScanner& scanner, QVPDFFontCache& fonts) : m_scanner(scanner), m_fonts(fonts) {
        m_strings.setKeyword(scanner.m_keyword);
        m_strings.setDelegate(this);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void scanPage(Handle page) {
        QPDFPageObjectHelper helper(page);
        Handle resources = helper.getAttribute("/Resources", false);
        scanContent(page.getKey("/Contents"), resources, 0);
        const qsizetype fromContent = m_scanner.m_selections.size();
        try {
            scanAnnotations(page);
        } catch (...) {
            dropRepeatedMatches(fromContent);
            throw;
        }
        dropRepeatedMatches(fromContent);
    }

private:
    // One content stream being read: its resources and fonts, and the operands that collect until their operator.
    struct Context {
        Context(Run& owner, Handle contentResources, int formDepth, const QVPDFContentLexer& contentLexer)
            : resources(contentResources),
              fonts(contentResources.isDictionary() ? contentResources.getKey("/Font") : Handle::newNull(),
                    owner.m_fonts),
              depth(formDepth),
              lexer(contentLexer) {}

        Handle resources;
        QVPDFFontManager fonts;
        int depth;
        const QVPDFContentLexer& lexer;
        std::vector<Object> operands;
    };

    QVPDFRenderState& state() { return m_stack.topRenderState(); }

    void checkContinue() {
        if (m_scanner.m_cancelled && m_scanner.m_cancelled->load(std::memory_order_relaxed)) {
            m_scanner.m_work.cutShort = true;
            throw StopScan();
        }
    }

    // The content of a stream or an array of streams, joined as one; bounded by what is left of the page's budget.
    // Null for no content. A single stream's bytes are those decoded (or kept from an earlier drawing), not a copy.
    std::shared_ptr<const std::string> contentOf(Handle contents) {
        std::vector<std::shared_ptr<const std::string>> parts;
        const auto append = [&](Handle stream) {
            const std::size_t left = kMaxContentBytes - m_scanner.m_work.contentBytes;
            bool truncated = false;
            // A form drawn many times is decoded once per page (a decoder's set-up costs more than a small form's
            // read); every drawing still counts against the page's bound.
            const bool keep = stream.isIndirect();
            const auto known = keep ? m_decoded.find(stream.getObjGen()) : m_decoded.end();
            std::shared_ptr<const std::string> bytes;
            if (known != m_decoded.end() && known->second->size() <= left) {
                bytes = known->second;
            } else if (std::optional<std::string> decoded = qvpdf::decodedStream(stream, left, &truncated)) {
                bytes = std::make_shared<const std::string>(std::move(*decoded));
                if (keep && !truncated) {
                    m_decoded[stream.getObjGen()] = bytes;
                }
            }
            if (bytes) {
                m_scanner.m_work.contentBytes += std::min(left, bytes->size() + 1);
                parts.push_back(std::move(bytes));
            }
            if (truncated) {
                m_scanner.m_work.cutShort = true;
            }
            return !truncated;
        };
        if (contents.isStream()) {
            append(contents);
        } else if (contents.isArray()) {
            const int count = contents.getArrayNItems();
            for (int i = 0; i < count && m_scanner.m_work.contentBytes < kMaxContentBytes; ++i) {
                if (!append(contents.getArrayItem(i))) {
                    break;
                }
            }
        }
        if (parts.size() == 1) {
            return std::move(parts.front());
        }
        if (parts.empty()) {
            return nullptr;
        }
        // The streams of an array are one content: a string or an array may run on from one into the next. A line
        // end parts them, so that a token never does.
        std::string joined;
        for (const std::shared_ptr<const std::string>& part : parts) {
            joined += *part;
            joined += '\n';
        }
        return std::make_shared<const std::string>(std::move(joined));
    }

    void scanContent(Handle contents, Handle resources, int depth) {
        // Held here: a form drawn by this content is read while this content is.
        const std::shared_ptr<const std::string> data = contentOf(contents);
        if (!data || data->empty()) {
            return;
        }
        QVPDFContentLexer lexer(*data);
        Context context(*this, resources, depth, lexer);
        std::vector<Object>& operands = context.operands;
        for (;;) {
            const Object object = lexer.nextObject();
            switch (object.kind) {
                case ObjectKind::End:
                    return;
                case ObjectKind::Unreadable:
                    throw std::runtime_error("an integer beyond 64 bits at offset " + std::to_string(object.begin));
                case ObjectKind::Operator:
                    runOperator(lexer.bytesOf(object), context);
                    operands.clear();
                    break;
                case ObjectKind::InlineImage:
                    operands.clear();
                    break;
                default:
                    // No operator takes more than the last few: a long run drops its older half at once, so that
                    // each operand costs the same however long the run.
                    if (operands.size() >= kMaxOperands) {
                        operands.erase(operands.begin(), operands.begin() + std::ptrdiff_t(kMaxOperands / 2));
                    }
                    operands.push_back(object);
                    break;
            }
        }
    }

    void runOperator(std::string_view name, Context& context) {
        ++m_scanner.m_work.operators;
        // At every operator: a relaxed load costs nothing beside an operator's work, and a stop set while a short
        // page is read then ends that page too.
        checkContinue();
        const std::optional<Op> op = operatorOf(name);
        if (!op) {
            return;
        }
        const std::vector<Object>& operands = context.operands;
        const QVPDFContentLexer& lexer = context.lexer;
        // The last `count` operands, or null when there are fewer.
        const auto last = [&operands](std::size_t count) -> const Object* {
            return operands.size() >= count ? operands.data() + (operands.size() - count) : nullptr;
        };
        const auto number = [&lexer](const Object& operand) { return numberOf(lexer, operand); };
        const auto lastNumber = [&]() { return operands.empty() ? std::nullopt : number(operands.back()); };
        const auto isString = [](const Object& operand) { return operand.kind == ObjectKind::String; };
        switch (*op) {
            case Op::BeginText:
                state().setTextMatrix(QTransform(), true);
                break;
            case Op::Font:
                if (const Object* items = last(2); items && items[0].kind == ObjectKind::Name) {
                    if (const std::optional<double> size = number(items[1])) {
                        state().font = context.fonts.fontNamed(QVPDFContentLexer::decodeName(lexer.bytesOf(items[0])));
                        state().fontSize = *size;
                    }
                }
                break;
            case Op::CharSpacing:
                if (const auto value = lastNumber())
                    state().characterSpacing = *value;
                break;
            case Op::WordSpacing:
                if (const auto value = lastNumber())
                    state().wordSpacing = *value;
                break;
            case Op::Leading:
                if (const auto value = lastNumber())
                    state().leading = *value;
                break;
            case Op::Scaling:
                if (const auto value = lastNumber())
                    state().horizontalScaling = *value;
                break;
            case Op::Rise:
                if (const auto value = lastNumber())
                    state().textRise = *value;
                break;
            case Op::TextMatrix:
                if (const Object* items = last(6)) {
                    if (const std::optional<QTransform> matrix = matrixOf(items, number)) {
                        state().setTextMatrix(*matrix, true);
                    }
                }
                break;
            case Op::MoveText:
            case Op::MoveTextSetLeading:
                if (const Object* items = last(2)) {
                    const std::optional<double> tx = number(items[0]);
                    const std::optional<double> ty = number(items[1]);
                    if (tx && ty) {
                        state().newLineWithLineHeight(*ty, *tx, *op == Op::MoveTextSetLeading);
                    }
                }
                break;
            case Op::NextLine:
                state().newLine();
                break;
            case Op::ShowText:
                if (!operands.empty() && isString(operands.back())) {
                    show(lexer.bytesOf(operands.back()));
                }
                break;
            case Op::NextLineShowText:
                if (!operands.empty() && isString(operands.back())) {
                    state().newLine();
                    show(lexer.bytesOf(operands.back()));
                }
                break;
            case Op::NextLineShowSpacedText:
                if (const Object* items = last(3); items && isString(items[2])) {
                    const std::optional<double> wordSpacing = number(items[0]);
                    const std::optional<double> characterSpacing = number(items[1]);
                    if (wordSpacing && characterSpacing) {
                        state().wordSpacing = *wordSpacing;
                        state().characterSpacing = *characterSpacing;
                        state().newLine();
                        show(lexer.bytesOf(items[2]));
                    }
                }
                break;
            case Op::ShowSpaced:
                if (!operands.empty() && operands.back().kind == ObjectKind::Array) {
                    showSpaced(lexer.bytesOf(operands.back()));
                }
                break;
            case Op::Concat:
                if (const Object* items = last(6)) {
                    if (const std::optional<QTransform> matrix = matrixOf(items, number)) {
                        state().ctm = *matrix * state().ctm;
                    }
                }
                break;
            case Op::Save:
                m_stack.pushRenderState();
                break;
            case Op::Restore:
                // A form's unbalanced "Q" never restores a state saved outside it.
                if (m_stack.depth() > m_floor) {
                    m_stack.popRenderState();
                }
                break;
            case Op::Draw:
                if (!operands.empty() && operands.back().kind == ObjectKind::Name) {
                    drawForm(QVPDFContentLexer::decodeName(lexer.bytesOf(operands.back())), context);
                }
                break;
        }
    }

    // A string operand as it stands in the content (its parentheses or angle brackets included).
    void show(std::string_view string) {
        QVPDFContentLexer::decodeString(string, m_shown);
        // The font is held here: an operator of a form cannot change it under the string.
        const std::shared_ptr<const QVPDFFont> font = state().font;
        m_strings.appendPDFString(m_shown, font.get());
    }

    // An array operand as it stands in the content, "[" to "]": its items are read again, those of nested arrays
    // and dictionaries passed over.
    void showSpaced(std::string_view array) {
        QVPDFContentLexer items(array.substr(1, array.size() - 2), false);
        for (Object item = items.nextObject(); item.kind != ObjectKind::End; item = items.nextObject()) {
            if (item.kind == ObjectKind::String) {
                show(items.bytesOf(item));
                continue;
            }
            const std::optional<double> adjustment = numberOf(items, item);
            if (!adjustment) {
                continue;
            }
            // Whether the move parts words is decided where the next glyph begins (willScanCharacter).
            QVPDFRenderState& current = state();
            current.translateTextMatrix(-*adjustment / 1000.0 * current.fontSize * current.horizontalScaling / 100.0,
                                        0);
        }
    }

    void drawForm(const std::string& name, Context& context) {
        if (context.depth >= kMaxFormDepth || !context.resources.isDictionary()) {
            return;
        }
        Handle xobjects = context.resources.getKey("/XObject");
        Handle form = xobjects.isDictionary() ? xobjects.getKey(name) : Handle::newNull();
        if (!form.isStream()) {
            return;
        }
        Handle subtype = form.getDict().getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Form") {
            return;
        }
        scanForm(form, std::nullopt, context.resources, context.depth);
    }

    // The annotations a reader draws over the page show text of the page too: a form field's value, a note's text.
    // Each visible annotation's normal appearance is read where it is drawn, after the page's content, in a state of
    // its own (whatever the content left saved does not reach it); its text never runs on into the text before it.
    void scanAnnotations(Handle page) {
        Handle annotations = page.getKey("/Annots");
        if (!annotations.isArray()) {
            return;
        }
        const int count = std::min(annotations.getArrayNItems(), kMaxAnnotations);
        for (int index = 0; index < count; ++index) {
            checkContinue();
            Handle annotation = annotations.getArrayItem(index);
            Handle appearance = remadeAppearance(annotation);
            if (!appearance.isStream()) {
                appearance = qvpdf::formappearances::shownAppearance(annotation);
            }
            if (!appearance.isStream()) {
                appearance = madeAppearance(annotation);
            }
            if (!appearance.isStream()) {
                continue;
            }
            const std::optional<QTransform> placement = placementOf(annotation, appearance);
            if (!placement) {
                continue;
            }
            m_strings.reset();
            m_hasLastGlyph = false;
            scanForm(appearance, placement, Handle::newNull(), 0);
        }
        m_strings.reset();
    }

    // A field that has no appearance to draw shows its value all the same, as readers make one for it from the
    // value; the search makes the same. The document's form is read once per page, and only for such a field.
    Handle madeAppearance(Handle annotation) {
        Handle subtype = annotation.isDictionary() ? annotation.getKey("/Subtype") : Handle::newNull();
        if (!subtype.isName() || subtype.getName() != "/Widget") {
            return Handle::newNull();
        }
        return qvpdf::formappearances::madeFieldAppearance(m_scanner.m_qpdf, forms(), annotation);
    }

    // A document that asks readers to make its fields' appearances has a text field drawn with its value written
    // anew into its own appearance, which may leave the value out or still show an earlier one; the search reads
    // the same. Null for other annotations and other documents.
    Handle remadeAppearance(Handle annotation) {
        if (!m_asksForAppearances) {
            m_asksForAppearances = qvpdf::formappearances::documentAsksForAppearances(m_scanner.m_qpdf);
        }
        Handle subtype = annotation.isDictionary() ? annotation.getKey("/Subtype") : Handle::newNull();
        if (!*m_asksForAppearances || !subtype.isName() || subtype.getName() != "/Widget") {
            return Handle::newNull();
        }
        return qvpdf::formappearances::remadeFieldAppearance(forms(), annotation);
    }

    QPDFAcroFormDocumentHelper& forms() {
        if (!m_forms) {
            m_forms = std::make_unique<QPDFAcroFormDocumentHelper>(m_scanner.m_qpdf);
        }
        return *m_forms;
    }

    // Where an appearance is drawn: its bounding box, carried by its matrix, fitted onto the annotation's
    // rectangle. None for an annotation without a rectangle or an appearance without a box of some size.
    static std::optional<QTransform> placementOf(Handle annotation, Handle appearance) {
        const std::optional<QRectF> rect = rectangleOf(annotation.getKey("/Rect"));
        const std::optional<QRectF> box = rectangleOf(appearance.getDict().getKey("/BBox"));
        if (!rect || !box) {
            return std::nullopt;
        }
        QTransform matrix;
        Handle matrixArray = appearance.getDict().getKey("/Matrix");
        if (matrixArray.isArray() && matrixArray.getArrayNItems() == 6) {
            std::vector<Handle> items = matrixArray.getArrayAsVector();
            if (const std::optional<QTransform> given = matrixOf(items.data())) {
                matrix = *given;
            }
        }
        const QRectF placed = matrix.mapRect(*box);
        if (!(placed.width() > 0) || !(placed.height() > 0) || !std::isfinite(placed.width()) ||
            !std::isfinite(placed.height())) {
            return std::nullopt;
        }
        // The form's own matrix is applied when the form is read; this is what follows it.
        return QTransform(rect->width() / placed.width(), 0, 0, rect->height() / placed.height(),
                          rect->left() - placed.left() * rect->width() / placed.width(),
                          rect->top() - placed.top() * rect->height() / placed.height());
    }

    // Four numbers as a rectangle with its corners sorted; none when any is missing or no number.
    static std::optional<QRectF> rectangleOf(Handle array) {
        if (!array.isArray() || array.getArrayNItems() != 4) {
            return std::nullopt;
        }
        double values[4];
        for (int i = 0; i < 4; ++i) {
            const std::optional<double> value = numberOf(array.getArrayItem(i));
            if (!value) {
                return std::nullopt;
            }
            values[i] = *value;
        }
        return QRectF(QPointF(std::min(values[0], values[2]), std::min(values[1], values[3])),
                      QPointF(std::max(values[0], values[2]), std::max(values[1], values[3])));
    }

    // A file that keeps a field it also drew into the page's content (a form flattened, its fields left in place)
    // shows the text once where the two coincide: the annotation's match (from index `first` on) that lies on one
    // of the content's goes.
    void dropRepeatedMatches(qsizetype first) {
        QList<QVPDFSelection>& selections = m_scanner.m_selections;
        if (first <= 0 || first >= selections.size()) {
            return;
        }
        std::vector<QRectF> content;
        content.reserve(std::size_t(first));
        for (qsizetype index = 0; index < first; ++index) {
            content.push_back(selections[index].transform().mapRect(selections[index].rect()));
        }
        const auto repeats = [&content](const QVPDFSelection& selection) {
            const QRectF area = selection.transform().mapRect(selection.rect());
            // A tenth of the text's height: the same glyphs drawn twice, not two words next to each other.
            const double near = std::max(area.height(), area.width() / 8) / 10;
            return std::any_of(content.begin(), content.end(), [&](const QRectF& shown) {
                return std::abs(shown.left() - area.left()) <= near && std::abs(shown.right() - area.right()) <= near &&
                       std::abs(shown.top() - area.top()) <= near && std::abs(shown.bottom() - area.bottom()) <= near;
            });
        };
        selections.erase(std::remove_if(selections.begin() + first, selections.end(), repeats), selections.end());
    }

    // Reads the content of `form`, placed by its own matrix after `base` when given (otherwise after the current
    // state); its own resources, or `outer` when it has none.
    void scanForm(Handle form, const std::optional<QTransform>& base, Handle outer, int depth) {
        Handle dictionary = form.getDict();
        // A form that draws itself, directly or through others, is drawn once on that path.
        const QPDFObjGen id = form.getObjGen();
        if (m_activeForms.count(id) > 0) {
            return;
        }
        // Beyond the bound, forms are passed over; the page's own text goes on being read.
        if (m_scanner.m_work.forms >= kMaxForms) {
            m_scanner.m_work.cutShort = true;
            return;
        }
        ++m_scanner.m_work.forms;
        checkContinue();
        const std::size_t before = m_stack.depth();
        const std::size_t floor = m_floor;
        m_stack.pushRenderState();
        m_floor = m_stack.depth();
        if (base) {
            state() = QVPDFRenderState();
            state().ctm = *base;
        }
        Handle matrixArray = dictionary.getKey("/Matrix");
        if (matrixArray.isArray() && matrixArray.getArrayNItems() == 6) {
            std::vector<Handle> items = matrixArray.getArrayAsVector();
            if (const std::optional<QTransform> matrix = matrixOf(items.data())) {
                state().ctm = *matrix * state().ctm;
            }
        }
        Handle formResources = dictionary.getKey("/Resources");
        m_activeForms.insert(id);
        // Back to the state before the form, whatever the form saved and left unrestored.
        const auto leave = [&] {
            m_activeForms.erase(id);
            while (m_stack.depth() > before) {
                m_stack.popRenderState();
            }
            m_floor = floor;
        };
        try {
            scanContent(form, formResources.isDictionary() ? formResources : outer, depth + 1);
        } catch (...) {
            leave();
            throw;
        }
        leave();
    }

    // ---- QVPDFStringScannerDelegate ----

    // Word gaps and line changes come from where glyphs stand, not from the operators that moved them (a "TJ"
    // number, a "Td", a new text object), so that files that never show a space still have words: where the pen
    // stands before a glyph is compared with where the glyph before it ended, in that glyph's text space. A move
    // across the line by a quarter of the font size starts a new line, which parts words as a gap does (unless a
    // hyphen ended the line) and breaks the matches running over it into one piece per line; a move along the
    // line of more than a tenth of the font size forwards, or half of it backwards (tighter kerning and overstruck
    // letters stay in their word), is a word gap.
    void willScanCharacter(const QVPDFFont::Code&) override {
        QVPDFRenderState& current = state();
        if (!current.font || !m_hasLastGlyph) {
            return;
        }
        // The move on the page, taken into the last glyph's text space by the inverse of that space's linear part,
        // which stays the same along a line: inverted once per line, not once per glyph.
        const QTransform linear(m_lastGlyphEnd.m11(), m_lastGlyphEnd.m12(), m_lastGlyphEnd.m21(), m_lastGlyphEnd.m22(),
                                0, 0);
        if (!m_hasBack || linear != m_backOf) {
            bool invertible = false;
            m_back = linear.inverted(&invertible);
            m_backOf = linear;
            m_hasBack = invertible;
            if (!invertible) {
                return;
            }
        }
        const QPointF now = current.ctm.map(QPointF(current.textMatrix.dx(), current.textMatrix.dy()));
        const QPointF at = m_back.map(QPointF(now.x() - m_lastGlyphEnd.dx(), now.y() - m_lastGlyphEnd.dy()));
        const double size = std::abs(m_lastFontSize);
        if (!std::isfinite(at.x()) || !std::isfinite(at.y())) {
            return;
        }
        if (std::abs(at.y()) > kLineChange * size) {
            breakLine(current);
            m_inkOnLine = false;
        } else if (at.x() > kWordGap * size || at.x() < -kBackwardWordGap * size) {
            m_strings.appendWordGap();
        }
    }

    void breakLine(const QVPDFRenderState& current) {
        m_strings.appendLineBreak();
        const bool running = std::any_of(m_pending.begin(), m_pending.end(),
                                         [](const std::optional<QVPDFSelection>& pending) { return bool(pending); });
        if (!running) {
            return;
        }
        // The line's pieces end where its last glyph other than white space ended (a space at a line's end is no
        // part of the phrase), before the character spacing that follows it.
        QVPDFRenderState lineEnd = current;
        lineEnd.ctm = QTransform();
        lineEnd.textMatrix =
            m_inkOnLine ? m_lastInkEnd : QTransform::fromTranslate(-m_trailingSpacing, 0) * m_lastGlyphEnd;
        for (std::optional<QVPDFSelection>& pending : m_pending) {
            if (pending) {
                pending->breakLineWithState(lineEnd, current);
            }
        }
    }

    void didStartMatchingString(int slot) override {
        if (std::size_t(slot) >= m_pending.size()) {
            m_pending.resize(std::size_t(slot) + 1);
        }
        m_pending[std::size_t(slot)] = QVPDFSelection(state());
    }

    void didScanCharacter(const QVPDFFont::Code& code) override {
        QVPDFRenderState& current = state();
        if (!current.font) {
            return;
        }
        // The glyph's height counts for every match it belongs to (raised or lowered text included).
        for (std::optional<QVPDFSelection>& pending : m_pending) {
            if (pending) {
                pending->extendWithState(current);
            }
        }
        double advance =
            current.font->widthOfCharacter(code.value, current.fontSize) / 1000.0 + current.characterSpacing;
        // Word spacing applies to the single-byte code 32 only.
        if (code.length == 1 && code.value == 32) {
            advance += current.wordSpacing;
        }
        current.translateTextMatrix(advance * current.horizontalScaling / 100.0, 0);
        m_trailingSpacing = current.characterSpacing * current.horizontalScaling / 100.0;
        m_lastGlyphEnd = current.textToUserSpace();
        m_lastFontSize = current.fontSize;
        m_hasLastGlyph = true;
        if (!m_strings.scannedWhiteSpace()) {
            m_lastInkEnd = QTransform::fromTranslate(-m_trailingSpacing, 0) * m_lastGlyphEnd;
            m_inkOnLine = true;
        }
    }

    void foundString(int slot) override {
        if (std::size_t(slot) >= m_pending.size() || !m_pending[std::size_t(slot)]) {
            return;
        }
        QVPDFSelection selection = std::move(*m_pending[std::size_t(slot)]);
        m_pending[std::size_t(slot)].reset();
        // The match ends where its last glyph ends, before the character spacing that follows it.
        QVPDFRenderState end = state();
        end.translateTextMatrix(-m_trailingSpacing, 0);
        selection.finalizeWithState(end);
        // Said once per page: a font without metrics gives every match on the page no height.
        if (selection.rect().height() == 0.0 && !m_toldHeight) {
            m_toldHeight = true;
            LOG_ERROR(QStringLiteral("Height equals 0.0"));
        }
        m_scanner.m_selections.append(std::move(selection));
        if (m_scanner.m_selections.size() >= kMaxSelections) {
            m_scanner.m_work.cutShort = true;
            throw StopScan();
        }
    }

    void didAbandonMatchingString(int slot) override {
        if (std::size_t(slot) < m_pending.size()) {
            m_pending[std::size_t(slot)].reset();
        }
    }

    QVPDFScanner& m_scanner;
    QVPDFFontCache& m_fonts;
    QVPDFRenderStateStack m_stack;
    QVPDFStringScanner m_strings;
    // The stack depth below which a "Q" of the content being read may not restore (that of the form it is in).
    std::size_t m_floor = 1;
    std::set<QPDFObjGen> m_activeForms;
    std::unique_ptr<QPDFAcroFormDocumentHelper> m_forms;
    // Whether the document asks for its fields' appearances; read at the first annotation.
    std::optional<bool> m_asksForAppearances;
    std::vector<std::optional<QVPDFSelection>> m_pending;
    bool m_toldHeight = false;
    // The decoded content of the streams read so far on this page, by object.
    std::map<QPDFObjGen, std::shared_ptr<const std::string>> m_decoded;
    // The bytes of the string shown last (kept for their storage).
    std::string m_shown;
    // The character spacing added after the glyph scanned last.
    double m_trailingSpacing = 0;
    // Where the glyph scanned last ended (its text space placed on the page, the pen at its origin) and its font
    // size; none before the page's first glyph.
    QTransform m_lastGlyphEnd;
    double m_lastFontSize = 0;
    bool m_hasLastGlyph = false;
    // Where the last glyph other than white space ended (before its character spacing), and whether there was one
    // on the line the pen is on.
    QTransform m_lastInkEnd;
    bool m_inkOnLine = false;
    // The inverse of the linear part `m_backOf` of the last glyph's space, while it stays the same.
    QTransform m_back;
    QTransform m_backOf;
    bool m_hasBack = false;
    // Fractions of the font size: see willScanCharacter().
    static constexpr double kWordGap = 0.1;
    static constexpr double kBackwardWordGap = 0.5;
    static constexpr double kLineChange = 0.25;
};

QVPDFScanner::QVPDFScanner(QPDF& qpdf) : m_qpdf(qpdf) {}

QVPDFScanner::~QVPDFScanner() = default;

void QVPDFScanner::setKeyword(const QString& keyword) {
    m_keyword = keyword;
}

void QVPDFScanner::setFontCache(std::shared_ptr<QVPDFFontCache> cache) {
    m_fontCache = std::move(cache);
}

const std::shared_ptr<QVPDFFontCache>& QVPDFScanner::fontCache() {
    if (!m_fontCache) {
        m_fontCache = QVPDFFontCache::forDocument(m_qpdf);
    }
    return m_fontCache;
}

void QVPDFScanner::scanPage(int pageNumber) {
    m_selections.clear();
    m_work = Work();
    if (QVPDFStringScanner::foldedLetters(m_keyword).empty()) {
        return;
    }
    try {
        const std::vector<QPDFObjectHandle>& pages = m_qpdf.getAllPages();
        if (pageNumber < 1 || std::size_t(pageNumber) > pages.size()) {
            return;
        }
        Run run(*this, *fontCache());
        run.scanPage(pages[std::size_t(pageNumber - 1)]);
    } catch (const StopScan&) {
        // A bound or the cancel flag: the matches so far stand.
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("The text of page %1 cannot be read to the end: %2")
                     .arg(pageNumber)
                     .arg(QString::fromLocal8Bit(exception.what())));
    }
}
