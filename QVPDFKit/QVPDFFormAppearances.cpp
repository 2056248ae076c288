/*
 * Gives form widgets appearance streams they lack and draws annotations into page content, so a
 * renderer that skips form fields still shows them. drawFormFields walks each page through
 * widgetsNeeding. It then either has qpdf rewrite a text or choice value, or calls makeAppearance,
 * which builds the frame plus a check mark, caption or empty text slot. It finally flattens the
 * annotations into the pages. madeFieldAppearance and remadeFieldAppearance make an appearance on
 * the widget and then put the widget's /AP back, so the document only gains a new stream. Every
 * public function catches std::exception and answers false, null or a count instead of throwing.
 */
#include "QVPDFKit/QVPDFFormAppearances.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qvpdf::formappearances {

namespace {

using Handle = QPDFObjectHandle;

// Widgets looked at per page, so that a page of garbage annotations ends quickly.
constexpr int kMaxWidgetsPerPage = 4096;
// The annotation flags that keep a widget from being drawn: Hidden and NoView.
constexpr int kNotDrawn = 2 | 32;
// Field flags of buttons.
constexpr long long kRadio = 1 << 15;
// Field flag value 65536; a /Btn field with it set gets a captioned face, and one without it gets
// check states.
constexpr long long kPushButton = 1 << 16;

// Anything that is not a dictionary answers false, so nulls and stray array entries are skipped
// without throwing.
bool isWidget(Handle annotation) {
    if (!annotation.isDictionary()) {
        return false;
    }
    Handle subtype = annotation.getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Widget";
}

// A non-empty dictionary of states counts as an appearance, but an empty one does not, so
// makeAppearance replaces it.
bool hasNormalAppearance(Handle annotation) {
    Handle appearances = annotation.getKey("/AP");
    if (!appearances.isDictionary()) {
        return false;
    }
    Handle normal = appearances.getKey("/N");
    return normal.isStream() || (normal.isDictionary() && !normal.getKeys().empty());
}

// A missing or non-integer /F counts as drawn; /F 4 (Print only) is drawn, while /F 34 or /F 2 is
// not.
bool isDrawn(Handle annotation) {
    Handle flags = annotation.getKey("/F");
    return !flags.isInteger() || (flags.getIntValue() & kNotDrawn) == 0;
}

// The visible widgets of a page that need an appearance made (all of them with `asked`).
std::vector<Handle> widgetsNeeding(Handle page, bool asked) {
    // With `asked`, widgets that already have an appearance are returned too, so drawFormFields
    // can rewrite their values.
    std::vector<Handle> widgets;
    Handle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) {
        return widgets;
    }
    // Entries past the first 4096 are never examined.
    const int count = std::min(annotations.getArrayNItems(), kMaxWidgetsPerPage);
    for (int index = 0; index < count; ++index) {
        Handle annotation = annotations.getArrayItem(index);
        if (isWidget(annotation) && isDrawn(annotation) && (asked || !hasNormalAppearance(annotation))) {
            widgets.push_back(annotation);
        }
    }
    return widgets;
}

// The classic locale makes numbers come out with a '.' decimal point and no digit grouping, as
// content syntax needs, whatever the process locale is.
std::ostringstream contentStream() {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

// A colour array of 1, 3 or 4 numbers as a fill ("g", "rg", "k") or stroke operator; empty for none.
std::string colourOperator(Handle colour, bool stroke) {
    // Each component is clamped to 0..1; for example [0 0 1.5] as a fill gives "0 0 1 rg\n".
    if (!colour.isArray()) {
        return {};
    }
    const int count = colour.getArrayNItems();
    // Any other length means no colour, and the caller then draws nothing for it.
    if (count != 1 && count != 3 && count != 4) {
        return {};
    }
    std::ostringstream text = contentStream();
    for (int i = 0; i < count; ++i) {
        Handle item = colour.getArrayItem(i);
        // One non-number drops the whole colour, not just that component.
        if (!item.isNumber()) {
            return {};
        }
        text << std::clamp(item.getNumericValue(), 0.0, 1.0) << ' ';
    }
    const char* names[2][3] = {{"g", "rg", "k"}, {"G", "RG", "K"}};
    // The column is 0 for gray, 1 for RGB and 2 for CMYK; the row picks lowercase fill or
    // uppercase stroke.
    text << names[stroke ? 1 : 0][count == 1 ? 0 : count == 3 ? 1 : 2] << '\n';
    return text.str();
}

// A PDF literal string of `text`, its bytes escaped.
std::string literal(const std::string& text) {
    // Only parentheses and backslash are escaped; every other byte is copied as it is.
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

// The widget rectangle's size; every form made here starts at the origin, so its BBox is 0 0 width
// height.
struct Box {
    double width = 0;
    double height = 0;
};

// Background and border as the widget's /MK and /BS ask for them.
std::string frame(Handle widget, const Box& box) {
    Handle look = widget.getKey("/MK");
    std::string content;
    if (look.isDictionary()) {
        if (const std::string fill = colourOperator(look.getKey("/BG"), false); !fill.empty()) {
            std::ostringstream text = contentStream();
            // The fill covers the whole box, under the border and any contents added after it.
            text << fill << "0 0 " << box.width << ' ' << box.height << " re f\n";
            content += text.str();
        }
        if (const std::string stroke = colourOperator(look.getKey("/BC"), true); !stroke.empty()) {
            double width = 1;
            Handle style = widget.getKey("/BS");
            if (style.isDictionary() && style.getKey("/W").isNumber()) {
                // The width is capped at half the shorter side; for example /W 8 on a 20 by 10 box
                // becomes 5.
                width = std::clamp(style.getKey("/W").getNumericValue(), 0.0, std::min(box.width, box.height) / 2);
            }
            if (width > 0) {
                std::ostringstream text = contentStream();
                // The rectangle is inset by half the line width so the stroke stays inside the
                // BBox; width 2 in a 100 by 20 box gives "2 w 1 1 98 18 re S".
                text << stroke << width << " w " << width / 2 << ' ' << width / 2 << ' ' << box.width - width << ' '
                     << box.height - width << " re S\n";
                content += text.str();
            }
        }
    }
    return content;
}

Handle helvetica() {
    // Helvetica is a standard font that readers supply, so no font program is embedded.
    return Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
}

// Makes a new stream object in `qpdf`, with empty resources unless `withFont` adds /Helv for the
// caption's text operators.
Handle appearanceStream(QPDF& qpdf, const Box& box, const std::string& content, bool withFont) {
    Handle stream = Handle::newStream(&qpdf, content);
    Handle dictionary = stream.getDict();
    dictionary.replaceKey("/Type", Handle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", Handle::newName("/Form"));
    dictionary.replaceKey("/BBox", Handle::newFromRectangle(Handle::Rectangle(0, 0, box.width, box.height)));
    Handle resources = Handle::newDictionary();
    if (withFont) {
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/Helv", helvetica());
        resources.replaceKey("/Font", fonts);
    }
    dictionary.replaceKey("/Resources", resources);
    return stream;
}

// A check mark in the box's middle, drawn as a path in the border's colour (black without one).
std::string checkMark(Handle widget, const Box& box) {
    Handle look = widget.getKey("/MK");
    std::string colour = look.isDictionary() ? colourOperator(look.getKey("/BC"), true) : std::string();
    // Uses a centred square of the shorter side; in a 30 by 10 box, side is 10, x is 10 and y is
    // 0.
    const double side = std::min(box.width, box.height);
    const double x = (box.width - side) / 2;
    const double y = (box.height - side) / 2;
    std::ostringstream text = contentStream();
    // The line width is side/10 but never under 0.5, with round caps and joins; q and Q keep the
    // colour and width from reaching later content.
    text << "q " << (colour.empty() ? std::string("0 G\n") : colour) << std::max(side / 10, 0.5) << " w 1 J 1 j "
         << x + side * 0.2 << ' ' << y + side * 0.5 << " m " << x + side * 0.42 << ' ' << y + side * 0.25 << " l "
         << x + side * 0.8 << ' ' << y + side * 0.78 << " l S Q\n";
    return text.str();
}

std::string caption(Handle widget, const Box& box) {
    Handle look = widget.getKey("/MK");
    Handle title = look.isDictionary() ? look.getKey("/CA") : Handle::newNull();
    if (!title.isString()) {
        return {};
    }
    std::string text;
    for (const char c : title.getUTF8Value()) {
        // The font's WinAnsi covers ASCII for certain; anything else shows as a question mark.
        text += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    }
    // The font size is 60% of the height within 4..14, so a 10-high box gets 6 and a 40-high box
    // gets 14.
    const double size = std::clamp(box.height * 0.6, 4.0, 14.0);
    // Helvetica's letters average about half an em.
    const double width = double(text.size()) * size * 0.5;
    std::ostringstream content = contentStream();
    // The text is centred by its estimated width but starts at least 2 from the left; "OK" at size
    // 14 in a 100-wide box starts at x 43.
    content << "BT 0 g /Helv " << size << " Tf " << std::max(2.0, (box.width - width) / 2) << ' '
            << (box.height - size * 0.7) / 2 << " Td " << literal(text) << " Tj ET\n";
    return content.str();
}

// Reads /Ff through the field's parents; nothing is returned when the value is not an integer, and
// callers then use 0.
std::optional<long long> fieldFlags(QPDFFormFieldObjectHelper& field) {
    Handle flags = field.getInheritableFieldValue("/Ff");
    return flags.isInteger() ? std::optional<long long>(flags.getIntValue()) : std::nullopt;
}

bool makeAppearance(QPDF& qpdf, QPDFAcroFormDocumentHelper& forms, Handle widget) {
    QPDFAnnotationObjectHelper annotation(widget);
    const Handle::Rectangle rect = annotation.getRect();
    // abs lets rectangles with swapped corners still give positive sizes; an empty or huge box
    // returns false and leaves the widget untouched.
    const Box box{std::abs(rect.urx - rect.llx), std::abs(rect.ury - rect.lly)};
    if (box.width <= 0 || box.height <= 0 || box.width > 1e5 || box.height > 1e5) {
        return false;
    }
    QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(annotation);
    const std::string type = field.getFieldType();
    const long long flags = fieldFlags(field).value_or(0);
    const std::string border = frame(widget, box);
    Handle appearances = Handle::newDictionary();
    if (type == "/Btn" && (flags & kPushButton) == 0) {
        // A check box or radio button: an "on" state named by the field's value (or the widget's state), "Off".
        std::string on = "/Yes";
        const std::string state = annotation.getAppearanceState();
        Handle value = field.getInheritableFieldValue("/V");
        // A non-Off /AS wins; otherwise /V is used only for check boxes, because a radio's /V
        // names the chosen sibling's state; the fallback is /Yes.
        if (!state.empty() && state != "/Off") {
            on = state;
        } else if (value.isName() && value.getName() != "/Off" && (flags & kRadio) == 0) {
            on = value.getName();
        }
        Handle states = Handle::newDictionary();
        states.replaceKey(on, appearanceStream(qpdf, box, border + checkMark(widget, box), false));
        states.replaceKey("/Off", appearanceStream(qpdf, box, border, false));
        appearances.replaceKey("/N", states);
        widget.replaceKey("/AP", appearances);
        // /AS is written only when the widget has none, set to the on name when /V equals it.
        if (state.empty()) {
            const bool checked = value.isName() && value.getName() == on;
            widget.replaceKey("/AS", Handle::newName(checked ? on : "/Off"));
        }
        return true;
    }
    if (type == "/Btn") {
        appearances.replaceKey("/N", appearanceStream(qpdf, box, border + caption(widget, box), true));
        widget.replaceKey("/AP", appearances);
        return true;
    }
    // Text and choice fields: the frame, then qpdf writes the value inside the marked part of the stream.
    appearances.replaceKey("/N", appearanceStream(qpdf, box, border + "/Tx BMC\nEMC\n", false));
    widget.replaceKey("/AP", appearances);
    if (type == "/Tx" || type == "/Ch") {
        // The stream here has no /Helv resource; qpdf adds the field's own font when it writes the
        // value.
        field.generateAppearance(annotation);
    }
    return true;
}

}  // namespace

bool documentAsksForAppearances(QPDF& qpdf) {
    try {
        Handle form = qpdf.getRoot().getKey("/AcroForm");
        if (!form.isDictionary()) {
            return false;
        }
        Handle need = form.getKey("/NeedAppearances");
        // A non-boolean NeedAppearances counts as false.
        return need.isBool() && need.getBoolValue();
    } catch (const std::exception&) {
        return false;
    }
}

bool pageShowsFormFields(QPDF& qpdf, int pageIndex) {
    try {
        const std::vector<Handle>& pages = qpdf.getAllPages();
        if (pageIndex < 0 || std::size_t(pageIndex) >= pages.size()) {
            return false;
        }
        // Passing true counts every visible widget, whether or not it has an appearance.
        return !widgetsNeeding(pages[std::size_t(pageIndex)], true).empty();
    } catch (const std::exception&) {
        return false;
    }
}

QPDFObjectHandle shownAppearance(QPDFObjectHandle annotation) {
    try {
        if (!annotation.isDictionary() || !isDrawn(annotation)) {
            return Handle::newNull();
        }
        Handle appearances = annotation.getKey("/AP");
        Handle normal = appearances.isDictionary() ? appearances.getKey("/N") : Handle::newNull();
        if (normal.isDictionary()) {
            // Of several, the one the state names; without a state, none is drawn.
            Handle state = annotation.getKey("/AS");
            // An /AS naming a state the dictionary lacks gives null, as does a missing /AS.
            normal = state.isName() ? normal.getKey(state.getName()) : Handle::newNull();
        }
        return normal.isStream() ? normal : Handle::newNull();
    } catch (const std::exception&) {
        return Handle::newNull();
    }
}

QPDFObjectHandle madeFieldAppearance(QPDF& qpdf, QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annotation) {
    try {
        // Only widgets with nothing drawable qualify; one whose shown appearance is already a
        // stream answers null.
        if (!isWidget(annotation) || !isDrawn(annotation) || shownAppearance(annotation).isStream()) {
            return Handle::newNull();
        }
        QPDFAnnotationObjectHelper widget(annotation);
        const std::string type = forms.getFieldForAnnotation(widget).getFieldType();
        if (type != "/Tx" && type != "/Ch") {
            return Handle::newNull();
        }
        // Made on the widget, as the drawable copy makes it, then the widget's own entries go back.
        Handle before = annotation.getKey("/AP");
        Handle made;
        try {
            if (makeAppearance(qpdf, forms, annotation)) {
                Handle appearances = annotation.getKey("/AP");
                made = appearances.isDictionary() ? appearances.getKey("/N") : Handle::newNull();
            }
        } catch (const std::exception&) {
        }
        if (before.isNull()) {
            annotation.removeKey("/AP");
        } else {
            annotation.replaceKey("/AP", before);
        }
        // The made stream stays in `qpdf` as an object that nothing references, for the caller to
        // use.
        return made.isStream() ? made : Handle::newNull();
    } catch (const std::exception&) {
        return Handle::newNull();
    }
}

QPDFObjectHandle remadeFieldAppearance(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annotation) {
    try {
        Handle shown = shownAppearance(annotation);
        if (!isWidget(annotation) || !shown.isStream()) {
            return Handle::newNull();
        }
        QPDFAnnotationObjectHelper widget(annotation);
        QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
        const std::string type = field.getFieldType();
        if (type != "/Tx" && type != "/Ch") {
            return Handle::newNull();
        }
        // The value is written into a copy, which the widget names while it is written; its resources are copied too,
        // as the field's font is added to them.
        Handle copy = shown.copyStream();
        Handle resources = shown.getDict().getKey("/Resources");
        Handle ownResources = resources.isDictionary() ? resources.shallowCopy() : Handle::newDictionary();
        if (ownResources.getKey("/Font").isDictionary()) {
            ownResources.replaceKey("/Font", ownResources.getKey("/Font").shallowCopy());
        }
        copy.getDict().replaceKey("/Resources", ownResources);
        Handle before = annotation.getKey("/AP");
        Handle appearances = Handle::newDictionary();
        appearances.replaceKey("/N", copy);
        // The widget points at the copy only while qpdf writes into it, since generateAppearance
        // writes into the widget's current /N.
        annotation.replaceKey("/AP", appearances);
        bool written = true;
        try {
            field.generateAppearance(widget);
        } catch (const std::exception&) {
            written = false;
        }
        // The old /AP goes back even when generation threw; `written` decides whether the copy is
        // returned.
        annotation.replaceKey("/AP", before);
        return written ? copy : Handle::newNull();
    } catch (const std::exception&) {
        return Handle::newNull();
    }
}

int drawFormFields(QPDF& qpdf) {
    int made = 0;
    try {
        QPDFAcroFormDocumentHelper forms(qpdf);
        const bool asked = documentAsksForAppearances(qpdf);
        for (Handle page : qpdf.getAllPages()) {
            // Without `asked`, widgetsNeeding only returns widgets lacking an appearance, so the
            // regenerate branch below runs only when the document asks.
            for (Handle widget : widgetsNeeding(page, asked)) {
                try {
                    // Asked for anew: text and choice fields are written again where they have an appearance, as
                    // their values may have changed; buttons keep theirs.
                    if (hasNormalAppearance(widget)) {
                        QPDFAnnotationObjectHelper annotation(widget);
                        QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(annotation);
                        const std::string type = field.getFieldType();
                        if (type == "/Tx" || type == "/Ch") {
                            field.generateAppearance(annotation);
                            ++made;
                        }
                        continue;
                    }
                    // makeAppearance returns false for an empty or oversized box, which is not
                    // counted.
                    made += makeAppearance(qpdf, forms, widget) ? 1 : 0;
                } catch (const std::exception&) {
                    // A field that cannot be drawn stays as it is; the others are made.
                }
            }
        }
        if (asked) {
            // Cleared only after the appearances exist, so other readers do not rebuild them over
            // the drawn ones.
            forms.setNeedAppearances(false);
        }
        // Folds the appearance of every annotation not flagged invisible, hidden or no-view into
        // its page's content and removes the annotations from the pages.
        QPDFPageDocumentHelper(qpdf).flattenAnnotations(0, an_invisible | an_hidden | an_no_view);
    } catch (const std::exception&) {
    }
    return made;
}

}  // namespace qvpdf::formappearances
