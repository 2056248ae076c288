#pragma once

#include <QString>
#include <QStringList>

// Generates the PDF files that the kit's tests and tools work on, so that no binary file is ever committed.
// Every file is made from scratch and byte-for-byte the same on each run.
namespace pdffixtures {

// One page per geometry case, in this order (boxes as [llx lly urx ury]; the root page node carries an A4
// media box that only page 13 inherits):
//   1 Letter [0 0 612 792]                    8 reversed media [612 792 0 0], reversed crop [500 600 100 200]
//   2 crop larger than media [-50 -50 700 900]  9 small [0 0 72 36]
//   3 offset crop [100 150 400 500]           10 large [0 0 14400 7200]
//   4 /Rotate 90                              11 inherits media [0 0 400 300], crop [10 20 390 280], /Rotate 90
//   5 /Rotate -90                             12 as 11 but with its own /Rotate 0
//   6 /Rotate 180                             13 no boxes of its own: the root's A4 [0 0 595 842]
//   7 /Rotate 45
inline constexpr char kGeometry[] = "geometry.pdf";
// One Letter page turned by /Rotate 90.
inline constexpr char kRotated[] = "rotated.pdf";
inline constexpr char kPages100[] = "pages-100.pdf";
inline constexpr char kPages1000[] = "pages-1000.pdf";
// One Letter page with tens of thousands of path segments and many lines of text.
inline constexpr char kHeavy[] = "heavy.pdf";
// Needs the user password "user" to open (owner password "owner").
inline constexpr char kUserPassword[] = "user-password.pdf";
// Opens without a password; only the permissions are locked by the owner password "owner".
inline constexpr char kOwnerPassword[] = "owner-password.pdf";
// Starts like a PDF but is cut off before anything usable.
inline constexpr char kBroken[] = "broken.pdf";

// Four pages whose sizes are not whole points (A4, a landscape page, an A5 page turned by /Rotate 90, a media box
// away from the origin), with fine rulers along the bottom and right edges, a 1-bit image and a fax-coded scan.
inline constexpr char kRulers[] = "rulers.pdf";
// One Letter page with a highlight, a note and an ink stroke that carry their own appearance streams, and a
// hidden square annotation that must not show.
inline constexpr char kAnnotated[] = "annotated.pdf";
// A form as typesetting tools write it, its fields without appearance streams, on two Letter pages:
//   1 a text field "Name" (value "Jane Doe", 12 pt Helvetica, a blue border [72 680 372 704] on a pale yellow
//     ground), a check box "Agree" that is on ([72 620 92 640], red border), one that is off ([120 620 140 640],
//     red border), and a push button "Submit" ([72 540 192 570], green ground, black border)
//   2 the same text field over [72 680 372 704] with an appearance of its own that draws nothing, in a document that
//     asks for appearances (NeedAppearances true)
inline constexpr char kFormFields[] = "form-fields.pdf";

// Pages of one image each in ICC-based colour spaces (a frame around it shows that the page drew):
//   1 /N 1 with an RGB profile, 1 component per pixel   6 indexed over /N 1 with an RGB profile
//   2 /N 1 with an RGB profile, 3 components per pixel  7 as 1, inside a form inside a form
//   3 /N 3 with an RGB profile, 3 components (control)  8 as 1, an inline image in a named colour space
//   4 /N 3 with a gray profile, 3 components per pixel  9 no image: a square filled in the space of 1
//   5 /N 1 with a gray profile, 1 component (control)  10 /N 3 with an RGB profile, 4 components per pixel
//                                                      11 as 2, with a /Decode array for one component
inline constexpr char kIccImages[] = "icc-images.pdf";

inline constexpr char kUserPasswordText[] = "user";
inline constexpr char kOwnerPasswordText[] = "owner";

QStringList fixtureNames();

// Writes the fixture `name` (one of the names above) into `folder`, which must exist. The pages of the many-page
// files are painted with QPdfWriter and need a QGuiApplication. False, with `error` set, on failure.
bool writeFixture(const QString& folder, const QString& name, QString* error = nullptr);
// The generators of RenderFixtures.cpp: false for a name that is not theirs.
bool writeRenderFixture(const QString& path, const QString& name);
// The generators of ColourFixtures.cpp: false for a name that is not theirs.
bool writeColourFixture(const QString& path, const QString& name);
bool writeAllFixtures(const QString& folder, QString* error = nullptr);

}  // namespace pdffixtures
