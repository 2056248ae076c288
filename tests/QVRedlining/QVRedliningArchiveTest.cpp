/*
 * Tests that redlining objects written to property-list archives and read back keep every field,
 * in order and with the expected types and widths, and that reading rescales to the shown page,
 * refuses fields of the wrong kind, and still decodes photos when every pool worker is busy. Most
 * tests build objects through drawingfixtures or simulated gesture calls, write them through
 * archive::writeArchiveFile or the QVRedliningObjectManager singleton, read them back with the
 * ClassRegistry filled in SetUp, and compare them through describe, which turns a
 * RecordingEncoder's fields into text. The QVRedliningStateManager singleton holds the current
 * tool look that newly drawn objects take, so it is reset around each test and by cases that
 * change it. The last test checks that ui::fromArchivePath builds the same QPainterPath as adding
 * the elements one at a time.
 */
#include "QVRedlining/QVRedliningArchiveClasses.h"
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/ui/ArchiveConversions.h"
#include "tests/QVRedlining/PageViewSize.h"
#include "tests/QVRedlining/RecordingCoder.h"
#include "tests/support/TestSupport.h"
#include "tools/drawing-fixtures/DrawnObjects.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

using redliningtest::Field;
using redliningtest::RecordingEncoder;

// The fields of an object as it writes them, with the archived parts it holds opened up in place, so two objects
// compare field by field, nested ones included.
std::vector<std::pair<QString, QString>> describe(const archive::Archivable& object) {
    // The object writes itself into a recording coder, so the result keeps the order in which
    // encodeWithCoder emits its keys.
    RecordingEncoder encoder;
    object.encodeWithCoder(encoder);
    std::vector<std::pair<QString, QString>> result;
    // Each field becomes a key plus a text that begins with its kind, so a field written with
    // another type no longer compares equal even when its number matches.
    for (const Field& field : encoder.fields) {
        QString text;
        std::visit(
            [&text](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // bool and qint64 share the "int" prefix, so true and 1 print the same.
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint64>) {
                    text = QStringLiteral("int %1").arg(value);
                } else if constexpr (std::is_same_v<T, double>) {
                    // Seventeen significant digits are enough to tell any two distinct doubles
                    // apart, so a value that drifts by one bit in the round trip shows up as a
                    // difference.
                    text = QStringLiteral("double %1").arg(value, 0, 'g', 17);
                } else if constexpr (std::is_same_v<T, float>) {
                    // Nine significant digits play the same role for a float; it is widened to
                    // double only so arg can print it.
                    text = QStringLiteral("float %1").arg(static_cast<double>(value), 0, 'g', 9);
                } else if constexpr (std::is_same_v<T, QString>) {
                    text = QStringLiteral("string ") + value;
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    // Hex keeps arbitrary bytes such as PNG data printable and comparable.
                    text = QStringLiteral("data ") + QString::fromLatin1(value.toHex());
                } else if constexpr (std::is_same_v<T, QPointF>) {
                    text = QStringLiteral("point %1 %2").arg(value.x(), 0, 'g', 17).arg(value.y(), 0, 'g', 17);
                } else if constexpr (std::is_same_v<T, QSizeF>) {
                    text = QStringLiteral("size %1 %2").arg(value.width(), 0, 'g', 17).arg(value.height(), 0, 'g', 17);
                } else if constexpr (std::is_same_v<T, QRectF>) {
                    text = QStringLiteral("rect %1 %2 %3 %4")
                               .arg(value.x(), 0, 'g', 17)
                               .arg(value.y(), 0, 'g', 17)
                               .arg(value.width(), 0, 'g', 17)
                               .arg(value.height(), 0, 'g', 17);
                } else if constexpr (std::is_same_v<T, archive::Transform>) {
                    text = QStringLiteral("transform %1 %2 %3 %4 %5 %6")
                               .arg(value.a, 0, 'g', 17)
                               .arg(value.b, 0, 'g', 17)
                               .arg(value.c, 0, 'g', 17)
                               .arg(value.d, 0, 'g', 17)
                               .arg(value.tx, 0, 'g', 17)
                               .arg(value.ty, 0, 'g', 17);
                } else if constexpr (std::is_same_v<T, std::optional<archive::Color>>) {
                    text = value ? QStringLiteral("color %1 %2 %3 %4")
                                       .arg(value->red, 0, 'g', 17)
                                       .arg(value->green, 0, 'g', 17)
                                       .arg(value->blue, 0, 'g', 17)
                                       .arg(value->alpha, 0, 'g', 17)
                                 : QStringLiteral("color none");
                } else if constexpr (std::is_same_v<T, archive::BezierPath>) {
                    // Each element type is appended as a single character built from its enum
                    // value, then all points follow, so both the element sequence and every
                    // coordinate are compared.
                    text = QStringLiteral("path");
                    for (const archive::BezierPath::Element element : value.elements) {
                        text += QChar(static_cast<char>(element));
                    }
                    for (const QPointF& p : value.points) {
                        text += QStringLiteral(" %1,%2").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
                    }
                } else if constexpr (std::is_same_v<T, std::shared_ptr<const archive::Archivable>>) {
                    // A nested object is opened up by recursing into describe, with its first
                    // class name and every nested field in braces; a null pointer prints as a bare
                    // "object".
                    text = QStringLiteral("object");
                    if (value) {
                        text += QStringLiteral(" ") + value->archiveClassChain().first();
                        for (const auto& [key, nested] : describe(*value)) {
                            text += QStringLiteral(" {%1: %2}").arg(key, nested);
                        }
                    }
                } else {  // archive::Value
                    if (value.isNull()) {
                        text = QStringLiteral("null");
                    } else {
                        text = QStringLiteral("list");
                        for (const archive::Value& item : value.toArray()) {
                            // Every list item is printed through toReal, so a dash pattern
                            // compares by its numbers.
                            text += QStringLiteral(" %1").arg(item.toReal(), 0, 'g', 17);
                        }
                    }
                }
            },
            field.value);
        // Keys are kept next to their texts rather than in a map, so the comparison also checks
        // the order in which fields were written.
        result.emplace_back(field.key, text);
    }
    return result;
}

// Gives each test its own temporary folder and a registry that knows the redlining classes, and
// keeps the shared tool state from leaking between tests.
class RedliningArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every path() below points into this folder, so nothing can be written if it was not
        // created.
        ASSERT_TRUE(m_folder.isValid());
        // The state manager is a singleton whose line width, color and dash pattern become part of
        // every object drawn, so each test starts from the defaults.
        QVRedliningStateManager::getInstance().resetToDefaultState();
        // Reads in this fixture resolve archived class names only through this registry.
        addRedliningArchiveClasses(m_registry);
    }
    // Tests such as the dashed-line ones change the singleton, so it is reset again for whatever
    // runs next.
    void TearDown() override { QVRedliningStateManager::getInstance().resetToDefaultState(); }

    QString path(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

    // Writes {page: [objects]} and reads it back.
    std::optional<archive::Value> roundTrip(const archive::Value& root, const QString& name) {
        // On a failed write the error is logged as a test failure and nullopt is returned, so
        // callers only need to check has_value.
        Error error;
        if (!archive::writeArchiveFile(path(name), root, &error)) {
            ADD_FAILURE() << error.logText().toStdString();
            return std::nullopt;
        }
        // The written file is also checked with the external plistutil tool, so the output must be
        // a property list that another reader accepts, not only one this code reads back.
        EXPECT_TRUE(testsupport::plistutilAccepts(path(name))) << name.toStdString();
        std::optional<archive::Value> read = archive::readArchiveFile(path(name), m_registry, {}, &error);
        EXPECT_TRUE(read.has_value()) << error.logText().toStdString();
        return read;
    }

    QTemporaryDir m_folder;
    archive::ClassRegistry m_registry;
};

// Each case builds one kind of object, places it on a page, writes it in a page-keyed dictionary
// and compares the copy with the original through describe and its layer transform.
TEST_F(RedliningArchiveTest, EveryKindOfObjectComesBackFieldByField) {
    QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    // make is called once per case inside the loop, so a case that changes the shared tool state
    // must put it back before returning.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QVRedliningObject>()> make;
    };
    const Case cases[] = {
        {"freehand line",
         [] {
             return drawingfixtures::drawn<QVRedliningLineObject>({{10, 10}, {30, 15}, {50, 40}, {60, 70}, {90, 95}});
         }},
        {"dashed, placed marker",
         [&tool] {
             // The tool state is set before drawing because a new line takes its width, opacity,
             // dash pattern and color from the state manager.
             tool.setCurrentLineWidth(14.0);
             tool.setCurrentAlphaValue(0.4);
             tool.setCurrentLineDashPattern({6.5, 3.25});
             tool.setCurrentColor(QColor::fromRgbF(0.1f, 0.7f, 0.3f, 1.0f));
             auto line = drawingfixtures::drawn<QVRedliningLineObject>(
                 {{100, 100}, {130, 115}, {150, 140}, {160, 170}, {190, 195}, {200, 230}, {230, 260}, {260, 290}});
             // Phase, rotation, scale, move and page are set after drawing so fields that the tool
             // state does not supply also go through the archive.
             line->setLineDashPhase(2.5);
             line->rotateLayerWithRadians(std::numbers::pi / 7);
             line->scaleLayerWithFactor(1.37);
             line->translateLayerWithSize(QSizeF(-12.25, 33.5));
             line->setPage(3);
             // Reset here so the following cases are drawn with the default look.
             tool.resetToDefaultState();
             return line;
         }},
        {"circle",
         [] {
             return drawingfixtures::drawn<QVRedliningCircleObject>({{100, 100}, {40, 160}});
         }},
        {"dashed rectangle",
         [&tool] {
             tool.setCurrentLineDashPattern({10, 5, 2, 5});
             auto rect = drawingfixtures::drawn<QVRedliningRectObject>({{300, 300}, {420, 380}});
             rect->rotateLayerWithRadiansFromIdentity(-0.75);
             tool.resetToDefaultState();
             return rect;
         }},
        {"text with a font, turned",
         [] {
             // A text object is driven through the same began, changed and ended gesture calls as
             // a drag, then given text with a line break and non-ASCII letters to check the string
             // survives as written.
             auto text = std::make_shared<QVRedliningTextObject>(kPageView);
             text->setSuperLayerFrame(kPageView);
             text->performDrawOperation({100, 500}, QVRedliningObject::kGestureBegan);
             text->performDrawOperation({400, 560}, QVRedliningObject::kGestureChanged);
             text->performDrawOperation({400, 560}, QVRedliningObject::kGestureEnded);
             text->setTextViewText(QStringLiteral("Zwei Zeilen\nmit Umlauten: äöü ß"));
             text->endEditing();
             text->scaleLayerWithFactor(1.25);
             // Finishing the scale and switching back to the drawing state after rotating brings
             // the object to its settled state before it is written.
             text->scaleDidFinshed();
             text->setForegroundColorAnimated(QColor::fromRgbF(0.2f, 0.3f, 0.9f, 0.8f));
             text->rotateLayerWithRadians(0.3);
             text->setupDrawingState();
             return text;
         }},
        {"image",
         [] {
             auto image = std::make_shared<QVRedliningImageObject>(kPageView);
             image->setSuperLayerFrame(kPageView);
             image->performDrawOperation({50, 50}, QVRedliningObject::kGestureBegan);
             image->performDrawOperation({250, 150}, QVRedliningObject::kGestureChanged);
             image->performDrawOperation({250, 150}, QVRedliningObject::kGestureEnded);
             // A small image with a different color per pixel, so any change in the pixel data
             // after the PNG round trip shows in the compared bytes.
             QImage photo(40, 30, QImage::Format_ARGB32);
             for (int y = 0; y < photo.height(); ++y) {
                 for (int x = 0; x < photo.width(); ++x) {
                     photo.setPixelColor(x, y, QColor(x * 6, y * 8, (x * y) % 256, 255));
                 }
             }
             image->imagePickerDidFinishPickingImage(photo, 0);
             image->translateLayerWithSizeFromIdentity(QSizeF(8, -9));
             return image;
         }},
    };

    for (const Case& c : cases) {
        const std::shared_ptr<QVRedliningObject> original = c.make();
        // A case that left the page at 0 gets page 2; the marker keeps the page 3 it set.
        original->setPage(original->page() == 0 ? 2 : original->page());
        original->setSuperLayerFrame(kPageView);
        // The archive's root maps each page number to a list of that page's objects, the shape
        // that roundTrip expects.
        const archive::Value root = archive::Value::dictionary(
            {{archive::Value::integer(original->page()), archive::Value::array({archive::Value::object(original)})}});
        // Each case writes its own file named after it, so a failing file is left under a name
        // that tells which case it was.
        const std::optional<archive::Value> read = roundTrip(root, QString::fromLatin1(c.name) + ".plist");
        ASSERT_TRUE(read.has_value()) << c.name;
        const archive::Value list = read->valueForKey(archive::Value::integer(original->page()));
        // Exactly one object was written for the page, so anything else means the list was not
        // read back as written.
        ASSERT_EQ(list.toArray().size(), 1) << c.name;
        const auto copy = list.toArray().first().objectAs<QVRedliningObject>();
        ASSERT_NE(copy, nullptr) << c.name;
        // Comparing the whole class chain checks that the registry rebuilt the same subclass, not
        // just a base object.
        EXPECT_EQ(copy->archiveClassChain(), original->archiveClassChain()) << c.name;
        const auto expected = describe(*original);
        const auto actual = describe(*copy);
        // Sizes are asserted first so the index loop below cannot read past the shorter list.
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].first, expected[i].first) << c.name;
            // The key is added to the message so a mismatch names the field that differs.
            EXPECT_EQ(actual[i].second, expected[i].second) << c.name << " " << expected[i].first.toStdString();
        }
        // The same place on the page.
        EXPECT_EQ(copy->layerToParentTransform(), original->layerToParentTransform()) << c.name;
    }
}

// Pins the key order and the widths of a line's fields, since a reader that expects them in this
// form would otherwise fail.
TEST_F(RedliningArchiveTest, TheLineFieldsAreWrittenInTheirOrderWithThirtyTwoBitWidths) {
    QVRedliningStateManager::getInstance().setCurrentLineWidth(14.0);
    QVRedliningStateManager::getInstance().setCurrentAlphaValue(0.4);
    auto marker = drawingfixtures::drawn<QVRedliningLineObject>({{10, 10}, {30, 15}, {50, 40}, {60, 70}, {90, 95}});
    RecordingEncoder encoder;
    marker->encodeWithCoder(encoder);
    EXPECT_EQ(encoder.keys(),
              (QStringList{"affineTransform", "strokeColor", "fillColor", "frame", "superFrame", "pageFrame", "path",
                           "startPoint", "page", "lineWidth", "lineDashPhase", "lineDashPattern", "opacity"}));
    // get<float> only finds the value when it was written as a float, so these checks also prove
    // the 32-bit width; 0.4 is compared as the float 0.4f.
    EXPECT_EQ(encoder.get<float>("lineWidth"), 14.0f);
    EXPECT_EQ(encoder.get<float>("opacity"), 0.4f);
    EXPECT_EQ(encoder.get<float>("lineDashPhase"), 0.0f);

    // An image and a text object created without any drawing are enough to show which keys their
    // subclasses append after the shared ones.
    QVRedliningImageObject image(kPageView);
    RecordingEncoder imageFields;
    image.encodeWithCoder(imageFields);
    EXPECT_EQ(imageFields.keys().last(), QStringLiteral("image"));
    QVRedliningTextObject text(kPageView);
    RecordingEncoder textFields;
    text.encodeWithCoder(textFields);
    // mid of size minus 2 takes the last two keys, the two the text subclass adds.
    EXPECT_EQ(textFields.keys().mid(textFields.keys().size() - 2), (QStringList{"scaleFrame", "superTextView"}));
}

// A rotation is written into affineTransform alone, while frame stays the box the rectangle had
// before it turned.
TEST_F(RedliningArchiveTest, ARotatedObjectWritesItsUnrotatedFrameAndComesBackInPlace) {
    auto rect = drawingfixtures::drawn<QVRedliningRectObject>({{100, 100}, {300, 200}});
    // Captured before rotating, so the check below compares against the unrotated box.
    const QRectF unrotated = rect->frame();
    rect->rotateLayerWithRadians(1.0);
    RecordingEncoder encoder;
    rect->encodeWithCoder(encoder);
    EXPECT_EQ(encoder.get<QRectF>("frame"), unrotated);
    const auto transform = encoder.get<archive::Transform>("affineTransform");
    ASSERT_TRUE(transform.has_value());
    // For a pure rotation by angle t the transform holds a = cos t and b = sin t, so atan2(b, a)
    // gives back the 1.0 radian that was applied.
    EXPECT_NEAR(std::atan2(transform->b, transform->a), 1.0, 1e-9);
}

// Reads back a single line drawn with default tool settings and checks each of its fields against
// a value worked out here, and that the file as text names the class and key fields.
TEST_F(RedliningArchiveTest, TheExampleFileHoldsExactlyTheListedFields) {
    // One red freehand line drawn with the default tool state on page 2 of a 768 x 994 page view.
    auto line =
        drawingfixtures::drawn<QVRedliningLineObject>({{120, 300}, {140, 310}, {170, 330}, {200, 360}, {230, 400}});
    // Only the page is set by hand; everything else comes from the default tool state reset in
    // SetUp.
    line->setPage(2);
    const archive::Value root = archive::Value::dictionary(
        {{archive::Value::integer(2), archive::Value::array({archive::Value::object(line)})}});
    const std::optional<archive::Value> read = roundTrip(root, QStringLiteral("example.redlining.plist"));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->toDictionary().size(), 1);
    // The dictionary key must come back as the integer 2, not as a string or other kind.
    EXPECT_EQ(read->toDictionary().first().first.toInteger(), 2);
    const auto copy =
        read->valueForKey(archive::Value::integer(2)).toArray().value(0).objectAs<QVRedliningLineObject>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->archiveClassChain().first(), QStringLiteral("QVRedliningLineObject"));

    RecordingEncoder fields;
    copy->encodeWithCoder(fields);
    EXPECT_EQ(fields.keys(),
              (QStringList{"affineTransform", "strokeColor", "fillColor", "frame", "superFrame", "pageFrame", "path",
                           "startPoint", "page", "lineWidth", "lineDashPhase", "lineDashPattern", "opacity"}));
    EXPECT_TRUE(fields.get<archive::Transform>("affineTransform")->isIdentity());
    // Red stroke and a fully transparent fill are what the default tool state gives a line.
    EXPECT_EQ(fields.get<std::optional<archive::Color>>("strokeColor"), (archive::Color{1, 0, 0, 1}));
    EXPECT_EQ(fields.get<std::optional<archive::Color>>("fillColor"), (archive::Color{0, 0, 0, 0}));
    // The expected path is built here with QPainterPath calls, and the written frame must equal
    // its bounding rectangle.
    QPainterPath stroke(QPointF(120, 300));
    stroke.cubicTo(QPointF(140, 310), QPointF(170, 330), QPointF(200, 365));
    stroke.lineTo(230, 400);
    EXPECT_EQ(fields.get<QRectF>("frame"), stroke.boundingRect());
    EXPECT_EQ(fields.get<QRectF>("superFrame"), kPageView);
    EXPECT_EQ(fields.get<QRectF>("pageFrame"), kPageView);
    // The path is stored relative to its frame, so the reference path is moved by minus its
    // bounding box's top-left corner before conversion; startPoint is then 0, 0 accordingly.
    EXPECT_EQ(fields.get<archive::BezierPath>("path"),
              ui::toArchivePath(stroke.translated(-stroke.boundingRect().topLeft())));
    EXPECT_EQ(fields.get<QPointF>("startPoint"), QPointF(0, 0));
    EXPECT_EQ(fields.get<qint64>("page"), 2);
    // Width 2, phase 0, no dash pattern and full opacity are the defaults written for an untouched
    // line.
    EXPECT_EQ(fields.get<float>("lineWidth"), 2.0f);
    EXPECT_EQ(fields.get<float>("lineDashPhase"), 0.0f);
    EXPECT_TRUE(fields.get<archive::Value>("lineDashPattern")->isNull());
    EXPECT_EQ(fields.get<float>("opacity"), 1.0f);

    QByteArray xml;
    // plistutilAccepts also hands back the file as XML, in which class and key names must appear
    // as plain text.
    ASSERT_TRUE(testsupport::plistutilAccepts(path("example.redlining.plist"), &xml));
    for (const char* name : {"QVRedliningLineObject", "affineTransform", "strokeColor", "lineDashPattern", "opacity"}) {
        EXPECT_TRUE(xml.contains(name)) << name;
    }
}

// A rectangle drawn on a 600 by 800 page view is written with a 900 by 1200 super-layer frame, and
// reading scales it from the page it was drawn on to that one.
TEST_F(RedliningArchiveTest, ReadingRescalesFromTheWrittenPageToTheShownOne) {
    // Written on a 600-point page view, read where the page view is 900 points wide.
    auto rect = std::make_shared<QVRedliningRectObject>(QRectF(0, 0, 600, 800));
    rect->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    rect->performDrawOperation({200, 160}, QVRedliningObject::kGestureChanged);
    rect->performDrawOperation({200, 160}, QVRedliningObject::kGestureEnded);
    // This 10-point move is checked below after reading, to show moves are not scaled with the
    // frame.
    rect->translateLayerWithSize(QSizeF(-10, 0));
    // Setting the super-layer frame after drawing is what makes the written page frame and super
    // frame differ.
    rect->setSuperLayerFrame(QRectF(0, 0, 900, 1200));
    const std::optional<archive::Value> read = roundTrip(archive::Value::object(rect), QStringLiteral("scaled.plist"));
    ASSERT_TRUE(read.has_value());
    const auto copy = read->objectAs<QVRedliningRectObject>();
    ASSERT_NE(copy, nullptr);
    // The scale is 900 / 600 = 1.5: the drawn box at 100, 100 of size 100 by 60 becomes 150, 150
    // of size 150 by 90.
    EXPECT_EQ(copy->frame(), QRectF(150, 150, 150, 90));
    // The move keeps a magnitude of 10 instead of 15.
    EXPECT_DOUBLE_EQ(copy->transX(), 10.0);  // a move stays in points
    // After reading, the page frame is the page view the object is now shown in.
    EXPECT_EQ(copy->pageFrame(), QRectF(0, 0, 900, 1200));
}

// Writes a text object on page 1 and an image on page 4 through the object manager's own save and
// load, then checks the text, frames and pixels that come back.
TEST_F(RedliningArchiveTest, TextsAndImagesGoThroughTheDrawingStoresFiles) {
    // setUp returns an error only on failure, so an empty optional means the container folder is
    // ready.
    ASSERT_FALSE(core::Container::setUp(path(QStringLiteral("container"))).has_value());
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    // The store saves and loads files under the current PDF id, so each test picks its own id.
    store.setPDFID(QStringLiteral("objects_text_and_image"));
    auto text = std::make_shared<QVRedliningTextObject>(kPageView);
    text->setSuperLayerFrame(kPageView);
    text->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    text->performDrawOperation({300, 140}, QVRedliningObject::kGestureChanged);
    text->performDrawOperation({300, 140}, QVRedliningObject::kGestureEnded);
    text->setTextViewText(QStringLiteral("Kept"));
    text->endEditing();
    auto image = std::make_shared<QVRedliningImageObject>(kPageView);
    image->setSuperLayerFrame(kPageView);
    image->performDrawOperation({50, 500}, QVRedliningObject::kGestureBegan);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureChanged);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureEnded);
    QImage photo(20, 10, QImage::Format_ARGB32);
    photo.fill(QColor(10, 200, 30));
    image->imagePickerDidFinishPickingImage(photo, 0);
    // The second argument is the page, which getRedliningObjectsForPage uses below.
    store.addRedliningObject(text, 1);
    store.addRedliningObject(image, 4);
    ASSERT_TRUE(store.saveRedliningToFile());

    // Changing the id and changing it back before loading means the objects checked below are the
    // ones the load reads from the saved file.
    store.setPDFID(QStringLiteral("objects_elsewhere"));
    store.setPDFID(QStringLiteral("objects_text_and_image"));
    ASSERT_TRUE(store.loadRedliningFromFile());
    const auto readText =
        std::dynamic_pointer_cast<QVRedliningTextObject>(store.getRedliningObjectsForPage(1)->first());
    ASSERT_NE(readText, nullptr);
    EXPECT_EQ(readText->text(), QStringLiteral("Kept"));
    EXPECT_EQ(readText->containerFrame(), text->containerFrame());
    const auto readImage =
        std::dynamic_pointer_cast<QVRedliningImageObject>(store.getRedliningObjectsForPage(4)->first());
    ASSERT_NE(readImage, nullptr);
    // The image read may be in another pixel format, so it is converted back to ARGB32 before
    // being compared with the source photo.
    EXPECT_EQ(readImage->image().convertToFormat(QImage::Format_ARGB32), photo);
    EXPECT_EQ(readImage->frame(), image->frame());
    // Moved to an id no test writes to, so the singleton store does not keep this test's id.
    store.setPDFID(QStringLiteral("idle"));
}

// A photo is decoded on a worker while the rest of the file is read: one whose PNG header is sound but whose data is
// broken still makes the whole file unreadable, and the file is kept.
TEST_F(RedliningArchiveTest, APhotoWithBrokenImageDataFailsTheLoadOfItsFile) {
    // Same set-up as the text and image test, but with one image whose pixels vary so its PNG has
    // real compressed data to damage.
    ASSERT_FALSE(core::Container::setUp(path(QStringLiteral("container"))).has_value());
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setPDFID(QStringLiteral("objects_broken_photo"));
    auto image = std::make_shared<QVRedliningImageObject>(kPageView);
    image->setSuperLayerFrame(kPageView);
    image->performDrawOperation({50, 500}, QVRedliningObject::kGestureBegan);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureChanged);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureEnded);
    QImage photo(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            photo.setPixelColor(x, y, QColor((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
        }
    }
    image->imagePickerDidFinishPickingImage(photo, 0);
    store.addRedliningObject(image, 2);
    ASSERT_TRUE(store.saveRedliningToFile());
    // The path of the file just saved, which is damaged and then checked to still exist after the
    // failed load.
    const QString file = store.redliningSavePath();

    // The image data inside the file is overwritten in place; the archive around it stays whole.
    QFile bytes(file);
    ASSERT_TRUE(bytes.open(QIODevice::ReadWrite));
    QByteArray content = bytes.readAll();
    // The search finds the PNG's image-data chunk tag inside the archive file; a result of 0 or
    // less means it was not found.
    const qsizetype data = content.indexOf("IDAT");
    ASSERT_GT(data, 0);
    // The 36 bytes after the tag are overwritten, staying within the file; the chunk's length
    // field before the tag is untouched, so the file size and the archive's layout do not change.
    for (qsizetype i = data + 4; i < data + 40 && i < content.size(); ++i) {
        content[i] = char(0x5a);
    }
    // Writing from offset 0 with the same length replaces the content without truncating or
    // growing the file.
    bytes.seek(0);
    bytes.write(content);
    bytes.close();

    store.setPDFID(QStringLiteral("objects_elsewhere"));
    store.setPDFID(QStringLiteral("objects_broken_photo"));
    // The load must report failure and leave no object list at all, rather than a list without the
    // broken photo.
    EXPECT_FALSE(store.loadRedliningFromFile());
    EXPECT_EQ(store.getRedliningObjects(), std::nullopt);
    // A failed load must not remove the file.
    EXPECT_TRUE(QFileInfo::exists(file));
    store.setPDFID(QStringLiteral("idle"));
}

// Every worker of the pool busy, each waiting for something the main thread is to do: a load still gets its photos,
// decoding on the main thread what no worker took up, instead of waiting for a worker that cannot come.
TEST_F(RedliningArchiveTest, ALoadDecodesItsPhotosItselfWhileEveryWorkerIsBusy) {
    // Saves one image, fills every worker of the dispatch pool with a task that blocks until
    // released, then loads: the load must decode the photo on the calling thread and finish
    // without any worker becoming free.
    ASSERT_FALSE(core::Container::setUp(path(QStringLiteral("container"))).has_value());
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setPDFID(QStringLiteral("objects_busy_pool"));
    auto image = std::make_shared<QVRedliningImageObject>(kPageView);
    image->setSuperLayerFrame(kPageView);
    image->performDrawOperation({50, 500}, QVRedliningObject::kGestureBegan);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureChanged);
    image->performDrawOperation({150, 600}, QVRedliningObject::kGestureEnded);
    QImage photo(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            photo.setPixelColor(x, y, QColor((x * 53) % 256, (y * 29) % 256, (x + y) % 256));
        }
    }
    image->imagePickerDidFinishPickingImage(photo, 0);
    store.addRedliningObject(image, 3);
    ASSERT_TRUE(store.saveRedliningToFile());
    store.setPDFID(QStringLiteral("objects_elsewhere"));
    store.setPDFID(QStringLiteral("objects_busy_pool"));

    // Shared with the workers, which may outlive a failed assertion.
    struct Busy {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        bool released = false;
        bool gaveUp = false;
    };
    // Held by shared_ptr so each worker keeps it alive even if an ASSERT returns from the test
    // before they finish.
    const auto busy = std::make_shared<Busy>();
    QThreadPool& pool = dispatch::threadPool();
    // One blocking task per thread the pool can run, so no worker is left for the load.
    const int workers = pool.maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        // Handed to the pool through the global queue's locked list, as all pool work is: a block given to the pool
        // directly crosses to its worker inside Qt, where race checkers cannot see the hand-over.
        dispatch::globalQueue().async([busy] {
            std::unique_lock lock(busy->mutex);
            ++busy->running;
            busy->changed.notify_all();
            // The deadline only ends a run in which the load waited for them.
            if (!busy->changed.wait_for(lock, std::chrono::seconds(60), [&busy] { return busy->released; })) {
                busy->gaveUp = true;
            }
        });
    }
    {
        std::unique_lock lock(busy->mutex);
        // The load must not start until all workers are actually running and blocked, or a free
        // worker could do the decoding and the test would prove nothing.
        ASSERT_TRUE(busy->changed.wait_for(lock, std::chrono::seconds(60), [&] { return busy->running == workers; }));
    }

    const bool loaded = store.loadRedliningFromFile();
    bool gaveUp = false;
    {
        std::lock_guard lock(busy->mutex);
        // gaveUp is read before releasing, so it records only deadlines reached while the load
        // ran.
        gaveUp = busy->gaveUp;
        busy->released = true;
    }
    busy->changed.notify_all();
    // Waiting for the pool keeps workers from running into the next test.
    pool.waitForDone();
    // Checked before the load result, so a load that only succeeded after workers timed out still
    // fails here.
    EXPECT_FALSE(gaveUp) << "the load waited for a worker";
    ASSERT_TRUE(loaded);
    const auto read = std::dynamic_pointer_cast<QVRedliningImageObject>(store.getRedliningObjectsForPage(3)->first());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->image().convertToFormat(QImage::Format_ARGB32), photo);
    store.setPDFID(QStringLiteral("idle"));
}

// A line is drawn with a 9, 3 dash pattern taken from the tool state; after being read it must
// show another pattern while selected and its own again when back in the drawing state.
TEST_F(RedliningArchiveTest, ADashedLineReadFromAFileGetsItsOwnPatternBackAfterTheSelectedLook) {
    QVRedliningStateManager::getInstance().setCurrentLineDashPattern({9, 3});
    auto line = drawingfixtures::drawn<QVRedliningLineObject>({{10, 10}, {30, 15}, {50, 40}, {60, 70}, {90, 95}});
    const std::optional<archive::Value> read = roundTrip(archive::Value::object(line), QStringLiteral("dashed.plist"));
    ASSERT_TRUE(read.has_value());
    const auto copy = read->objectAs<QVRedliningLineObject>();
    ASSERT_NE(copy, nullptr);
    copy->setupSelectedState();
    // Selecting the line shows the 14, 7 pattern in place of its own.
    EXPECT_EQ(copy->lineDashPattern(), (QList<qreal>{14, 7}));
    copy->setupDrawingState();
    // The drawing state restores the pattern that came from the file, not the current tool
    // state's.
    EXPECT_EQ(copy->lineDashPattern(), (QList<qreal>{9, 3}));
}

// Each case writes only one field of the wrong kind and hands it straight to a class's decode
// function; the decoder must mark the read as failed.
TEST_F(RedliningArchiveTest, FieldsOutOfTheirRangeRefuseTheObject) {
    struct Case {
        const char* name;
        std::function<void(RecordingEncoder&)> write;
        // The decode factory the registry would call for that class name, taken here directly so
        // no file is needed.
        archive::ClassRegistry::Factory read;
    };
    const Case cases[] = {
        {"image that is no PNG",
         [](RecordingEncoder& coder) { coder.encodeData("image", QByteArray("GIF89a not a png")); },
         &QVRedliningImageObject::decode},
        {"dash length that is text",
         [](RecordingEncoder& coder) {
             // A dash list holding a string instead of a number must be refused.
             coder.encodeValue("lineDashPattern", archive::Value::array({archive::Value::string("4")}));
         },
         &QVRedliningLineObject::decode},
        {"dash pattern that is a number",
         [](RecordingEncoder& coder) { coder.encodeValue("lineDashPattern", archive::Value::integer(4)); },
         &QVRedliningRectObject::decode},
        {"frame of another kind", [](RecordingEncoder& coder) { coder.encodeString("frame", "0 0 10 10"); },
         &QVRedliningCircleObject::decode},
        {"text object whose text is a line",
         [](RecordingEncoder& coder) {
             // A nested object of the wrong class where a text view is expected must be refused.
             coder.encodeObject("superTextView", std::make_shared<QVRedliningLineObject>(kPageView));
         },
         &QVRedliningTextObject::decode},
    };
    for (const Case& c : cases) {
        RecordingEncoder fields;
        c.write(fields);
        redliningtest::RecordingDecoder coder(fields);
        // The decoded object is discarded; only the decoder's failure flag is checked.
        c.read(coder);
        EXPECT_TRUE(coder.failed()) << c.name;
    }
}

// Checks the layout of the text a line gives for logging: its class and frame first, the transform
// fields in fixed six-decimal form, the empty dash list as "()", and the touch counter last.
TEST_F(RedliningArchiveTest, ObjectsDescribeThemselvesForTheLog) {
    auto line = drawingfixtures::drawn<QVRedliningLineObject>({{10, 10}, {30, 15}, {50, 40}, {60, 70}, {90, 95}});
    line->setPage(4);
    const QString text = line->description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Class: QVRedliningLineObject, Frame: {{"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("StartPoint: {0, 0}, Page: 4, rotation: 0.000000, scaleX: 1.000000, "
                                     "scaleY: 1.000000,\npath: ")));
    EXPECT_TRUE(text.contains(QStringLiteral(",\nlineDashPattern: ()")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(",\ntouchCounter: 0"))) << "the buffer was drawn at the end";
}

// A file naming the line class but holding a dash pattern of the wrong kind must fail the whole
// read with an invalid-value error, not yield an object.
TEST_F(RedliningArchiveTest, AFileWithAWrongFieldKindFailsTheRead) {
    // A line whose dash pattern is a string: written through the coder of another class in the same name.
    class Forged final : public archive::Archivable {
    public:
        // This class chain makes the registry hand the data to the line's decoder on reading.
        QStringList archiveClassChain() const override {
            return {"QVRedliningLineObject", "QVRedliningObject", "CAShapeLayerWithNSCoding"};
        }
        void encodeWithCoder(archive::Encoder& coder) const override {
            coder.encodeRect("frame", QRectF(0, 0, 10, 10));
            // Written as a string where the line's own encoder writes a list or null.
            coder.encodeValue("lineDashPattern", archive::Value::string("dashed"));
        }
    };
    Error error;
    ASSERT_TRUE(
        archive::writeArchiveFile(path("forged.plist"), archive::Value::object(std::make_shared<Forged>()), &error));
    // The read as a whole returns nothing rather than a partial result.
    EXPECT_FALSE(archive::readArchiveFile(path("forged.plist"), m_registry, {}, &error).has_value());
    // The error code tells a value of the wrong kind apart from other read failures.
    EXPECT_EQ(error.code, archive::kErrorInvalidValue);
}

}  // namespace

namespace {

// The path that moveTo, lineTo, cubicTo and closeSubpath make from `path` element by element.
QPainterPath builtElementByElement(const archive::BezierPath& path) {
    // The reference against which ui::fromArchivePath is tested.
    QPainterPath result;
    // Index of the next unused point; each element consumes as many points as pointCount reports
    // for its kind.
    qsizetype point = 0;
    for (archive::BezierPath::Element element : path.elements) {
        switch (element) {
            case archive::BezierPath::Element::MoveTo:
                // value returns a default QPointF for an index out of range, so a path with too
                // few points still builds without reading past the list.
                result.moveTo(path.points.value(point));
                break;
            case archive::BezierPath::Element::LineTo:
                result.lineTo(path.points.value(point));
                break;
            case archive::BezierPath::Element::CubicTo:
                result.cubicTo(path.points.value(point), path.points.value(point + 1), path.points.value(point + 2));
                break;
            case archive::BezierPath::Element::Close:
                result.closeSubpath();
                break;
        }
        // Advanced after every element, including Close, so the points stay aligned with the
        // element that follows.
        point += archive::BezierPath::pointCount(element);
    }
    return result;
}

// Renders the path in black into a fresh transparent 96 by 96 image, filled or stroked 3 wide, so
// two paths can be compared by pixels.
QImage painted(const QPainterPath& path, bool filled) {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (filled) {
        painter.fillPath(path, Qt::black);
    } else {
        painter.strokePath(path, QPen(Qt::black, 3));
    }
    // Ending the painter finishes all drawing before the image is returned and compared.
    painter.end();
    return image;
}

// The first point starts the path with moveTo and every later point adds a line, since a path must
// begin with a move.
archive::BezierPath polyline(std::initializer_list<QPointF> points) {
    archive::BezierPath path;
    for (const QPointF& point : points) {
        path.isEmpty() ? path.moveTo(point) : path.lineTo(point);
    }
    return path;
}

}  // namespace

// Strokes of many points are read in one pass; whatever the points, the path read is the one that adding its
// elements one by one makes, element for element, and it draws the same.
TEST(ArchivePathReading, APathReadsBackAsItsElementsAddedOneByOne) {
    // Points that are NaN or out of range are in the cases because ui::fromArchivePath must still
    // build them as the element-by-element path does.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    archive::BezierPath wavy;
    // Sixty points with x from 0 to 88.5 and y within 18 to 78, a long stroke that fits inside the
    // 96 by 96 image.
    for (int i = 0; i < 60; ++i) {
        const QPointF point(1.5 * i, 48 + 30 * std::sin(i * 0.3));
        wavy.isEmpty() ? wavy.moveTo(point) : wavy.lineTo(point);
    }
    archive::BezierPath mixed = polyline({{2, 2}, {40, 8}, {60, 30}, {20, 70}, {5, 40}});
    // A curve appended after the lines checks that a cubic's three points are picked up after
    // several single-point elements.
    mixed.cubicTo({10, 10}, {30, 90}, {80, 80});
    archive::BezierPath closed = polyline({{10, 10}, {80, 10}, {80, 80}, {10, 80}, {10, 20}});
    // close adds a Close element, which ends the subpath so drawing on after it starts from the
    // subpath's start.
    closed.close();
    const struct {
        const char* name;
        archive::BezierPath path;
    } cases[] = {
        {"a freehand stroke", wavy},
        {"repeated points", polyline({{5, 5}, {5, 5}, {30, 40}, {30, 40}, {30, 40}, {60, 10}, {90, 90}, {90, 90}})},
        {"points equal within a rounding",
         polyline({{5, 5}, {5 + 1e-14, 5}, {20, 20}, {20, 20 + 1e-13}, {50, 5}, {70, 70}, {80, 20}})},
        {"a convex triangle", polyline({{10, 10}, {80, 10}, {40, 80}})},
        {"four points", polyline({{10, 10}, {80, 10}, {80, 80}, {10, 80}})},
        {"five points of which one repeats", polyline({{10, 10}, {80, 10}, {80, 10}, {80, 80}, {10, 80}})},
        {"a point that is not a number", polyline({{10, 10}, {20, 20}, {nan, 30}, {40, 40}, {50, 60}, {70, 10}})},
        {"a point far out of range", polyline({{10, 10}, {20, 20}, {1e200, 30}, {40, 40}, {50, 60}, {70, 10}})},
        {"lines, then a curve", mixed},
        {"a closed outline", closed},
        {"one point", polyline({{40, 40}})},
        {"nothing", archive::BezierPath()},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QPainterPath expected = builtElementByElement(testCase.path);
        const QPainterPath read = ui::fromArchivePath(testCase.path);
        // Asserting the count first keeps elementAt below within range for both paths.
        ASSERT_EQ(read.elementCount(), expected.elementCount());
        for (int i = 0; i < expected.elementCount(); ++i) {
            const QPainterPath::Element want = expected.elementAt(i);
            const QPainterPath::Element got = read.elementAt(i);
            EXPECT_EQ(got.type, want.type) << i;
            // Coordinates are compared by their bytes, because NaN never equals NaN under == and
            // because any difference, even between 0 and -0, must show.
            EXPECT_EQ(std::memcmp(&got.x, &want.x, sizeof want.x), 0) << i;
            EXPECT_EQ(std::memcmp(&got.y, &want.y, sizeof want.y), 0) << i;
        }
        // Beyond the elements, the paths must agree as a whole, in bounds and in current position,
        // and must paint the same pixels filled and stroked.
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.boundingRect(), expected.boundingRect());
        EXPECT_EQ(read.currentPosition(), expected.currentPosition());
        EXPECT_EQ(painted(read, true), painted(expected, true));
        EXPECT_EQ(painted(read, false), painted(expected, false));
        // Drawing goes on from where the path read ends, as from the one built.
        QPainterPath readOn = read;
        QPainterPath builtOn = expected;
        for (QPainterPath* path : {&readOn, &builtOn}) {
            path->lineTo(90, 5);
            path->closeSubpath();
            path->lineTo(3, 90);
        }
        // After the same additions the two paths must still be equal and fill the same pixels.
        EXPECT_EQ(readOn, builtOn);
        EXPECT_EQ(painted(readOn, true), painted(builtOn, true));
    }
}
