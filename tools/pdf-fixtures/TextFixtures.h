#pragma once

#include <QString>
#include <QStringList>

// Files with text, for the kit's text search: its fonts, character maps and content-stream scanner.
namespace pdffixtures {

// Letter pages of text in fonts made here (not embedded; their widths and metrics are the dictionaries'), one case
// per page, every line in its own text object:
//   1 (font F1, simple, WinAnsi, widths 400 + 37c mod 300, a space 250 wide; Ascent 750, Descent -250)
//     "Pro" "duct" " range" as three Tj strings; [(Cata) -20 (lo) 15.5 (gue)] TJ; "PRICE LIST"; "aaab"
//   2 (font F2, simple, Differences 1 /fi 2 /fl over WinAnsi) "first and floor" written with the codes 1 and 2;
//     "Profile" likewise
//   3 (F1) [(Sales) -300.5 (team)] TJ (a real gap wider than a space); [(Order) -100.5 (desk)] TJ (narrower);
//     [(Stock) -300 (room)] TJ (an integer gap)
//   4 (font F3, Type0 over a CIDFontType2, Identity-H, a ToUnicode map of several bfchar and bfrange blocks, the
//     array form included) "Salesx" (the x is code <0100>), "123", the surrogate pair U+1D400, "ff" as one code
//   5 (F1) "Price 100 €" with the euro as the WinAnsi byte 0x80
//   6 (F1) "Warranty" drawn by a form XObject placed at (72, 500); "Outside" at (72, 400)
//   7 (F1) "Rotated" turned by 30 degrees, "Vertical" turned by 90, "Scaled" at font size 1 in a 24-times text matrix
//   8 (F1) the text state at work: character spacing, word spacing, horizontal scaling, text rise, leading with T*,
//     ' and ", and TD
inline constexpr char kTextSearch[] = "text-search.pdf";
// A page that tries the scanner's bounds: "Survives" after three unbalanced Q; "Deep" after 1000 nested q and
// "After" after 2000 Q; a Type0 font whose W is [0 2147483647 500] and whose ToUnicode maps the range <0000>
// <FFFFFFFF> (its codes 1 and 2 read "BC"); arrays nested 1000 deep; a form at (100, 50) that restores three states
// it never saved, shows "Loop" and draws itself, followed by "Placed" at (72, 490); the word "Last"; then absurd
// numbers in TJ, Tf and Tm, an integer too large for 64 bits among them, and the word "Unreached". A second page
// draws a form showing "Stamp" 600 times, then shows "Tail".
inline constexpr char kTextHostile[] = "text-hostile.pdf";
// Two A4 pages written by QPdfWriter with the application's default font (embedded, Identity-H, with a ToUnicode
// map): headings and lines of a sales brochure in several sizes. Needs a QGuiApplication.
inline constexpr char kTextQt[] = "text-qt.pdf";

// Text as other producers write it, one file per producer, in fonts made here (not embedded):
//   text-gapped.pdf: a font with no space glyph (FirstChar 33, no width for 32; Ascent 750, Descent -250, widths as
//     the simple fonts'), every word gap a pen move: 1 [(Workflow) -300.25 (for) ...] TJ; real kerning
//     [(W) 80.5 (AVE) -12.25 (S)]; words placed by Tm on one line; "Bring the" / "child along" on two lines by T*;
//     "after" placed right of "before" but shown first; "struck" shown 1.4 em back over "over"; 2 (font F1, with a
//     space) "Area m" and "2" raised by 6 Ts
//   text-standard.pdf: the standard fonts Helvetica, Helvetica-Bold, Times-Roman, Times-Italic and Courier without
//     widths or descriptors (WinAnsi, none and Standard encodings, accented letters, a Differences ligature)
//   text-type3.pdf: a Type3 font (matrix 0.001, bounding box -350..950) whose glyphs are drawn boxes
//   text-wrapped.pdf: (font F1 at 12 pt, 14 TL) a paragraph broken by T*: "The new price" / "list holds every" /
//     "Abbil-" / "dung and a two-" / "year warranty at the desk " (a space at its end) / "opens Bestell" + soft hyphen
//     (WinAnsi 0xAD) / "nummer early."; then "Orders ship" and "within days." each in a text object of its own, 14 pt
//     apart
//   text-arabic.pdf: (a Type0 font, Identity-H, ToUnicode to Arabic letters and marks; letters 500 wide, marks 0, a
//     space 250; at 12 pt) line 1 at (72, 720) the words "كَتَبَ هٰذا" with their marks, line 2 at (72, 700)
//     "مُحَمَّد كتاب", the last word without marks; codes in logical order, the pen moving right
inline constexpr char kTextGapped[] = "text-gapped.pdf";
inline constexpr char kTextWrapped[] = "text-wrapped.pdf";
inline constexpr char kTextArabic[] = "text-arabic.pdf";
// Compatibility characters as a typeset report shows them, in a Type0 font (Identity-H, a ToUnicode map; every code
// 500 wide but the space, 250; at 12 pt, ascent 800, descent -200), one line every 20 pt from (72, 720) down:
//   "The ϕ ﬁeld" (the variant phi U+03D5, the ligature U+FB01); "Angles ϕ1 and φ2" (the variant, then the Greek
//   letter U+03C6); "Width 4 µm or 4 μm" (the micro sign U+00B5, then the Greek mu U+03BC); "Ｆｏｌｉｏ report"
//   (full-width letters); "Area 4 m² in Boﬅon" (the superscript two, the ligature "st" U+FB05)
inline constexpr char kTextCompatibility[] = "text-compatibility.pdf";
inline constexpr char kTextStandard[] = "text-standard.pdf";
inline constexpr char kTextType3[] = "text-type3.pdf";
// Fonts whose programs are embedded (made here, see FontProgramFixtures.h) and whose dictionaries name no encoding,
// so that their codes mean what the programs' own encodings say (TeX's layout: "fi" at 12, "ffi" at 14, "alpha" at
// 0xA1, "pi" at 0xB0):
//   1 (font E1, Type 1 in FontFile, symbolic) "The official report is filled", "Angles α and π", "Γ and Ω";
//     (font E3, the same program, Differences [65 /alpha] without a base encoding) "Both α and π"
//   2 (font E2, CFF in FontFile3 of subtype Type1C, its custom encoding with a supplement: 0xF0 also "alpha") the
//     same lines as page 1 in E2, and "Again α" with the supplement's code
inline constexpr char kTextEmbedded[] = "text-embedded.pdf";
// A Letter page of a form in Helvetica (standard, WinAnsi) whose field values only the annotations' appearances
// draw: the content shows the heading "Delivery address" and draws the appearance of the field "Signed" (a form that
// shows "Approved by Sales") at [72 300 272 324], where the field stays as a widget with that same appearance.
// Annotations:
//   a text field "City" over [100 600 300 624], its appearance (box [0 0 200 24], clipped, marked /Tx) showing
//     "Musterstadt 12" at (2, 7.2) in 12 pt; a check box "Express" over [100 560 116 576], on (/AS /Yes), whose
//     states /Yes (a stroked check mark) and /Off (a stroked box) draw no text
//   a text field "Date" turned by its matrix [0 1 -1 0 0 0] (box [0 0 160 24]) over [450 400 474 560], showing
//     "Deliver by Friday"
//   a FreeText note over [350 680 550 704] showing "Call back Monday" in 10 pt
//   a text field "Secret" flagged Hidden ([100 500 300 524], "Hiddenvalue") and one flagged NoView ([100 460 300
//     484], "Unseenvalue"), each with an appearance that shows its value
//   a text field "Spare" ([100 420 300 444], "Sparevalue") whose appearance dictionary names states but not the
//     one it is in, and a text field "Notes" ([100 380 300 404], "Plainvalue") without an appearance: readers make
//     theirs from the value
inline constexpr char kTextForm[] = "text-form.pdf";
// A Letter page of a form as an office suite writes it: the heading "Contact sheet" in Helvetica, and a form that
// asks readers to make its fields' appearances (NeedAppearances true; /DA "0 0 0 rg /F3 12 Tf", /F3 Helvetica in
// /DR). Text fields:
//   "Name" over [100 600 300 624], value "Alice", whose appearance draws its frame and an empty /Tx BMC ... EMC
//   "Contact" (a field with one widget as its kid) over [100 560 300 584], value "Bob" written in UTF-16, with no
//     appearance at all
//   "Previous" over [100 520 300 544], value "Dave", whose appearance still shows an earlier value, "Carol"
inline constexpr char kTextFormUnmade[] = "text-form-unmade.pdf";

QStringList textFixtureNames();
// Writes the text fixture `name` to `path`; false for a name that is not one of them, or on failure.
bool writeTextFixture(const QString& path, const QString& name, QString* error);

}  // namespace pdffixtures
