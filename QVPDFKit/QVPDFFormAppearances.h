#pragma once

#include <qpdf/QPDFObjectHandle.hh>

class QPDF;
class QPDFAcroFormDocumentHelper;

// Form fields drawn into the copy of a file that the pixel engine draws.
//
// The pixel engine draws a page's annotations but never its form fields (that is its form-filling layer's work,
// which the kit does not use), and a field is drawn from its widget's appearance stream, which a file may leave out
// (asking readers to make it with NeedAppearances), as some typesetting tools do. Other readers draw the box, the
// check mark and the button; so does the drawable copy (QVPDFDrawableCopy): it makes the appearances a widget
// lacks (text and choice fields through qpdf, which writes their values in the field's own font; the border and
// background the widget asks for, its /MK colours and /BS width, under every made appearance; check boxes and radio
// buttons with an "on" and an "Off" state; push buttons with their caption), then draws every visible
// annotation's appearance into its page's content.
namespace qvpdf::formappearances {

// Whether page `pageIndex` (from 0) shows a form field (a widget that is not hidden). False for a page that does
// not exist or cannot be read.
bool pageShowsFormFields(QPDF& qpdf, int pageIndex);

// The appearance a reader draws for `annotation` as it stands: its normal appearance stream (the one its
// appearance state names, where it has several), or null when there is none or the annotation is not shown
// (Hidden, NoView). Never throws.
QPDFObjectHandle shownAppearance(QPDFObjectHandle annotation);

// For a shown text or choice field with no appearance to draw (none, or none for its state), the appearance that
// readers and the drawable copy make for it from its value: made in `qpdf`, which keeps it as a new object, while
// the widget stays as it was. Null for any other annotation. `forms` is over `qpdf`. Never throws.
QPDFObjectHandle madeFieldAppearance(QPDF& qpdf, QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annotation);

// Whether the document asks readers to make its fields' appearances (NeedAppearances true). Never throws.
bool documentAsksForAppearances(QPDF& qpdf);

// For a shown text or choice field whose document asks for appearances, the appearance that readers and the drawable
// copy draw for it: its own appearance with the value written anew (its place for the value filled, or refilled where
// it still shows an earlier value). Made as a copy in the annotation's document, which `forms` is over, while the
// widget and its appearance stay as they were. Null for any other annotation and for a field with no appearance of
// its own (madeFieldAppearance makes that). Never throws.
QPDFObjectHandle remadeFieldAppearance(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annotation);

// Makes the appearances that widgets of `qpdf` lack (all of the text and choice fields' when the document asks for
// them), then draws the appearances of every visible annotation into the page contents (the annotations go).
// Answers how many appearances were made. Never throws.
int drawFormFields(QPDF& qpdf);

}  // namespace qvpdf::formappearances
