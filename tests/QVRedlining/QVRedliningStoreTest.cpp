/*
 * Exercises the process-wide redlining object manager through its public calls: adding, removing,
 * selecting and hiding drawings, saving and loading them as keyed archives, undo and redo, and the
 * file-based index behind `pdfHasRedlining`. Each test binds the singleton to a fresh id, so its
 * file and in-memory state start empty. Most tests then check the result in one of two ways: they
 * read the saved file back through the static loader, or they decode it with a custom class
 * registry. Test drawings are line objects whose line width encodes a label, so the order of
 * objects in a page list can be compared as strings. Damaged-file tests write raw bytes to the
 * bound path and check that loading refuses them and that the next save keeps them aside.
 */
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "platform/core/Container.h"
#include "platform/core/KeyedArchiver.h"
#include "tests/QVRedlining/PageViewSize.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QHash>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <functional>

namespace {

using Object = QVRedliningObjectManager::Object;

// Drawings are told apart by their line width, which the file keeps: each label gets a width of its own.
QHash<QString, int>& widths() {
    // The table is static, so a label keeps the width it first got across every test in the
    // process.
    static QHash<QString, int> table;
    return table;
}

std::shared_ptr<QVRedliningLineObject> drawing(const QString& label) {
    if (!widths().contains(label)) {
        // Widths count up from 1 in first-use order: with a fresh table, "a" gets 1, "b" 2 and "c"
        // 3.
        widths().insert(label, int(widths().size()) + 1);
    }
    auto object = std::make_shared<QVRedliningLineObject>(kPageView);
    object->setSuperLayerFrame(kPageView);
    QPainterPath path;
    path.moveTo(10, 10);
    path.lineTo(100, 120);
    object->setPath(path);
    // The width is the only field that differs between labelled drawings; path and frames are
    // identical.
    object->setLineWidth(widths().value(label));
    return object;
}

QString labelOf(const Object& object) {
    // Reverse lookup by width; a width no label owns yields an empty string, as `QHash::key`
    // returns a default value when nothing matches.
    return widths().key(int(object->lineWidth()));
}

// A null list gives an empty result rather than failing, so an absent page compares equal to an
// empty one.
QStringList labels(const QVRedliningObjectManager::ObjectList* list) {
    QStringList result;
    if (list != nullptr) {
        for (const Object& object : *list) {
            result.append(labelOf(object));
        }
    }
    return result;
}

bool hasSelectedLook(const Object& object) {
    // Only this exact dash pattern counts as the selected look; no pattern or any other pattern
    // reads as not selected.
    return object->lineDashPattern() == QList<qreal>{14.0, 7.0};
}

class RedliningStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // `setUp` reports failure by returning an error, so an empty optional means the container
        // is ready.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        // The store lives for the process: a fresh id per test drops what an earlier test left.
        static int counter = 0;
        // Ids run doc1_user, doc2_user and so on, one per test in run order.
        bind(QStringLiteral("doc%1_user").arg(++counter));
        // Undo the hidden state, the change flag and the page-layer provider a previous test may
        // have left on the singleton.
        store().showRedliningObjects();
        store().setRedliningHasChanges(false);
        store().setPageLayerProvider({});
    }
    // Binding a throwaway id makes the next `SetUp` bind start from a store that holds none of
    // this test's drawings.
    void TearDown() override { store().setPDFID(QStringLiteral("idle")); }

    static QVRedliningObjectManager& store() { return QVRedliningObjectManager::getInstance(); }
    void bind(const QString& id) {
        m_id = id;
        store().setPDFID(id);
    }
    // The default save file for the bound id, as the manager computes it.
    QString path() const { return store().redliningSavePathForPdfId(m_id); }
    // One pass of the event loop: what was registered meanwhile becomes one undo step.
    static void endOfEvent() { testsupport::drainMainQueue(); }

    QTemporaryDir m_folder;
    QString m_id;
};

// Saves two pages, rebinds to drop the drawings, then checks that both the bound store and the
// static reader see the same pages.
TEST_F(RedliningStoreTest, SavedDrawingsLoadBackPerPageAndPlistutilReadsTheFile) {
    const QString id = m_id;
    store().addRedliningObject(drawing("a"), 2);
    store().addRedliningObject(drawing("b"), 2);
    store().addRedliningObject(drawing("c"), 7);
    store().setRedliningHasChanges(true);
    ASSERT_TRUE(store().saveRedliningToFile());
    // The unsaved-changes flag survives a successful save; only the load below is shown to clear
    // it.
    EXPECT_TRUE(store().redliningHasUnsavedChanges()) << "saving does not clear the flag";
    EXPECT_TRUE(testsupport::plistutilAccepts(path()));

    bind(QStringLiteral("other_user"));
    EXPECT_FALSE(store().isLoaded()) << "another id drops the drawings";
    bind(id);
    // Set the flag on purpose so the load's clearing of it is observable.
    store().setRedliningHasChanges(true);
    ASSERT_TRUE(store().loadRedliningFromFile());
    EXPECT_FALSE(store().redliningHasUnsavedChanges());
    // Page lists keep insertion order: "a" before "b".
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(2)), (QStringList{"a", "b"}));
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(7)), QStringList{"c"});
    EXPECT_EQ(store().getRedliningObjectsForPage(7)->first()->page(), 7);
    EXPECT_EQ(store().getRedliningObjects()->size(), 3);
    // The saved path was a move plus one line, so it comes back with two elements.
    EXPECT_EQ(store().getRedliningObjects()->first()->path().elementCount(), 2);

    // The static reader needs no binding; its map has one key per saved page, here 2 and 7.
    const std::optional<QVRedliningObjectManager::PageMap> read = QVRedliningObjectManager::loadRedliningForPDFID(id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 2u);
    EXPECT_FALSE(QVRedliningObjectManager::loadRedliningForPDFID(QStringLiteral("never_saved")).has_value());
}

TEST_F(RedliningStoreTest, TheFileOfOneRedFreehandLineHoldsExactlyItsFields) {
    QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    const QColor colour = tool.getCurrentColor();
    const double width = tool.getCurrentLineWidth();
    // The new line takes colour and width from the tool at construction, so the tool is set first
    // and restored at once; later tool changes do not reach the object.
    tool.setCurrentColor(Qt::red);
    tool.setCurrentLineWidth(2.0);
    auto line = std::make_shared<QVRedliningLineObject>(kPageView);
    line->setSuperLayerFrame(kPageView);
    tool.setCurrentColor(colour);
    tool.setCurrentLineWidth(width);
    // A freehand stroke: begin at (100, 100), seven moves, and an end at the last move's point.
    line->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    for (const QPointF& point : {QPointF(110, 120), QPointF(130, 150), QPointF(160, 170), QPointF(200, 180),
                                 QPointF(240, 200), QPointF(260, 230), QPointF(270, 260)}) {
        line->performDrawOperation(point, QVRedliningObject::kGestureChanged);
    }
    line->performDrawOperation({270, 260}, QVRedliningObject::kGestureEnded);
    store().addRedliningObject(line, 2);
    ASSERT_TRUE(store().saveRedliningToFile());
    EXPECT_TRUE(testsupport::plistutilAccepts(path()));

    QStringList keys;
    archive::Transform transform{0, 0, 0, 0, 0, 0};
    std::optional<archive::Color> stroke;
    std::optional<archive::Color> fill;
    QRectF frame, superFrame, pageFrame;
    QPointF start(-1, -1);
    qint64 page = 0;
    float lineWidth = 0, dashPhase = -1, opacity = 0;
    archive::Value dashes = archive::Value::integer(0);
    archive::ClassRegistry classes;
    // The decoder hook records every key and its value, then defers to the real decoder so the
    // archive still reads as a whole.
    classes.add("QVRedliningLineObject", [&](archive::Decoder& coder) {
        keys = coder.keys();
        transform = coder.decodeTransform("affineTransform");
        stroke = coder.decodeColor("strokeColor");
        fill = coder.decodeColor("fillColor");
        frame = coder.decodeRect("frame");
        superFrame = coder.decodeRect("superFrame");
        pageFrame = coder.decodeRect("pageFrame");
        start = coder.decodePoint("startPoint");
        page = coder.decodeInteger("page");
        lineWidth = coder.decodeFloat("lineWidth");
        dashPhase = coder.decodeFloat("lineDashPhase");
        dashes = coder.decodeValue("lineDashPattern");
        opacity = coder.decodeFloat("opacity");
        return QVRedliningLineObject::decode(coder);
    });
    Error error;
    const std::optional<archive::Value> root = archive::readArchiveFile(path(), classes, {}, &error);
    ASSERT_TRUE(root.has_value()) << error.description.toStdString();
    // The root is a dictionary from page number to array of objects: one page, 2, holding one
    // line.
    ASSERT_EQ(root->toDictionary().size(), 1);
    EXPECT_EQ(root->toDictionary().first().first, archive::Value::integer(2));
    ASSERT_EQ(root->toDictionary().first().second.toArray().size(), 1);

    // The key list is exact and ordered, so adding, dropping or reordering a field in the encoder
    // breaks this test; "path" is checked only by name.
    EXPECT_EQ(keys,
              (QStringList{"affineTransform", "strokeColor", "fillColor", "frame", "superFrame", "pageFrame", "path",
                           "startPoint", "page", "lineWidth", "lineDashPhase", "lineDashPattern", "opacity"}));
    EXPECT_TRUE(transform.isIdentity());
    EXPECT_EQ(stroke, (archive::Color{1, 0, 0, 1}));
    // No fill is written as fully transparent black rather than left out.
    EXPECT_EQ(fill, (archive::Color{0, 0, 0, 0}));
    EXPECT_EQ(frame, line->frame());
    // The frame hugs the stroke, so it is narrower than the page view it sits in.
    EXPECT_LT(frame.width(), kPageView.width());
    EXPECT_EQ(superFrame, kPageView);
    EXPECT_EQ(pageFrame, kPageView);
    // The start point is stored as (0, 0) even though the gesture began at (100, 100).
    EXPECT_EQ(start, QPointF(0, 0));
    EXPECT_EQ(page, 2);
    EXPECT_EQ(lineWidth, 2.0f);
    EXPECT_EQ(dashPhase, 0.0f);
    // A line without dashes archives its pattern as a null value.
    EXPECT_TRUE(dashes.isNull());
    EXPECT_EQ(opacity, 1.0f);
}

struct RescaleCase {
    const char* name;
    QSizeF pageView;
};

TEST_F(RedliningStoreTest, DrawingsSavedOnOnePageSizeLandOnTheSamePagePositionsAtAnother) {
    // Coordinates up to (767, 993) lie within the 768 × 994 page the expected values below divide
    // by.
    const QList<QPointF> points{{10, 10}, {384, 497}, {700, 20}, {767, 993}};
    auto line = std::make_shared<QVRedliningLineObject>(kPageView);
    line->setSuperLayerFrame(kPageView);
    QPainterPath outline;
    outline.moveTo(points[0]);
    for (qsizetype i = 1; i < points.size(); ++i) {
        outline.lineTo(points[i]);
    }
    line->setPath(outline);
    store().addRedliningObject(line, 1);
    ASSERT_TRUE(store().saveRedliningToFile());

    const RescaleCase cases[] = {{"tablet", {1024, 1325}}, {"phone", {390, 505}}, {"same", {768, 994}}};
    for (const RescaleCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case loads the file anew, so one case's rescaling cannot compound into the next.
        const std::optional<QVRedliningObjectManager::PageMap> pages =
            QVRedliningObjectManager::loadRedliningForPDFID(m_id);
        ASSERT_TRUE(pages.has_value());
        const Object read = pages->at(1).first();
        // The page view puts the object on its page at its own size.
        read->scaleToFrame(QRectF(QPointF(0, 0), test.pageView));
        // Maps the stored path through the object's layer transform to get page-view coordinates.
        const QPainterPath shown = read->layerToParentTransform().map(read->path());
        ASSERT_EQ(shown.elementCount(), points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            // Each point keeps its fraction of the page: (384, 497) is the centre, becoming (195,
            // 252.5) on the phone and (512, 662.5) on the tablet.
            const QPointF expected(points[i].x() / 768 * test.pageView.width(),
                                   points[i].y() / 994 * test.pageView.height());
            EXPECT_NEAR(shown.elementAt(int(i)).x, expected.x(), 1e-9) << i;
            EXPECT_NEAR(shown.elementAt(int(i)).y, expected.y(), 1e-9) << i;
        }
    }
}

TEST_F(RedliningStoreTest, LoadingKeepsLoadedDrawingsAndRemembersThePath) {
    // Without a file, a load fails and leaves the store not loaded.
    EXPECT_FALSE(store().loadRedliningFromFile()) << "no file";
    EXPECT_FALSE(store().isLoaded());
    store().addRedliningObject(drawing("a"), 1);
    const QString elsewhere = QDir(store().redliningSaveBasePath()).filePath("elsewhere.redlining.plist");
    // Saving to an explicit path makes the manager remember that path.
    ASSERT_TRUE(store().saveRedliningToFile(elsewhere));
    store().addRedliningObject(drawing("b"), 1);
    // Loading is refused while drawings are in memory, so the unsaved "b" is not replaced by the
    // file's "a".
    EXPECT_FALSE(store().loadRedliningFromFile(elsewhere)) << "drawings are loaded already";
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), (QStringList{"a", "b"}));
    ASSERT_TRUE(store().saveRedliningToFile()) << "writes to the remembered path";
    // The no-argument save went to the remembered path, so the id's own file was never written.
    EXPECT_FALSE(QFileInfo::exists(path()));
    // The file name matches the one the id "elsewhere" maps to, so the static reader finds it; it
    // now holds "a" and "b".
    EXPECT_EQ(QVRedliningObjectManager::loadRedliningForPDFID(QStringLiteral("elsewhere"))->at(1).size(), 2);

    // Binding another id forgets that path: its drawings go to its own file.
    bind(QStringLiteral("fresh_user"));
    store().addRedliningObject(drawing("z"), 3);
    ASSERT_TRUE(store().saveRedliningToFile());
    EXPECT_TRUE(QFileInfo::exists(path()));
    // The remembered file keeps its two drawings after the rebind.
    EXPECT_EQ(QVRedliningObjectManager::loadRedliningForPDFID(QStringLiteral("elsewhere"))->at(1).size(), 2);
}

TEST_F(RedliningStoreTest, ANullRootSavesAndLoadsAsNothing) {
    // Nothing was added, so the saved file holds a null root, yet it is still a valid property
    // list.
    ASSERT_TRUE(store().saveRedliningToFile());
    EXPECT_TRUE(testsupport::plistutilAccepts(path()));
    // A file with a null root loads as a failure and reports no redlining.
    EXPECT_FALSE(store().loadRedliningFromFile());
    EXPECT_FALSE(store().isLoaded());
    EXPECT_FALSE(store().pdfHasRedlining());
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(m_id));
}

TEST_F(RedliningStoreTest, AnUndoneAdditionLeavesAnEmptyPageEntry) {
    store().addRedliningObject(drawing("a"), 4);
    // The drained queue closes the undo group, so the addition is one step.
    endOfEvent();
    store().undoManager().undo();
    // Undo empties the page's list but keeps the page key; the list pointer is non-null.
    EXPECT_TRUE(store().getRedliningObjectsForPage(4)->isEmpty());
    ASSERT_TRUE(store().saveRedliningToFile());
    // The saved file still has a key for page 4, which is enough for the file-based index to
    // report redlining.
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(m_id));
    EXPECT_TRUE(store().pdfHasRedlining());
    // The page itself counts as empty because its list has no objects.
    EXPECT_FALSE(store().pageHasRedlining(4));
}

TEST_F(RedliningStoreTest, AdditionsAndRemovalsUndoAndRedoWithoutLimitBut50Levels) {
    QGraphicsRectItem pageView(0, 0, 768, 994);
    // The provider gives a real layer only for page 1; any other page gets a null layer with the
    // same rect.
    store().setPageLayerProvider([&](qint64 page) {
        return QVRedliningObjectManager::PageLayer{page == 1 ? &pageView : nullptr, pageView.rect()};
    });
    auto a = drawing("a");
    auto b = drawing("b");
    store().addRedliningObject(a, 1);
    endOfEvent();
    store().addRedliningObject(b, 1);
    endOfEvent();
    store().removeRedliningObject(a, 1);
    endOfEvent();
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), QStringList{"b"});

    core::UndoManager& undo = store().undoManager();
    // The removed object is reattached to the layer and frame the provider returns for its page.
    undo.undo();  // the removal: a comes back on top, on its page view
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), (QStringList{"b", "a"}));
    EXPECT_EQ(a->parentLayer(), &pageView);
    EXPECT_EQ(a->superLayerFrame(), pageView.rect());
    undo.undo();  // the addition of b
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), QStringList{"a"});
    undo.redo();
    // Redoing the addition of b and then the removal of a leaves a detached from any layer.
    undo.redo();
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), QStringList{"b"});
    EXPECT_EQ(a->parentLayer(), nullptr);
    // Repeated undo/redo pairs must return to the same state without drift.
    for (int round = 0; round < 3; ++round) {
        undo.undo();
        undo.redo();
    }
    EXPECT_EQ(labels(store().getRedliningObjectsForPage(1)), QStringList{"b"});

    // 3 earlier steps plus 60 additions make 63; only the newest `kLevelsOfUndo` steps are kept.
    for (int i = 0; i < 60; ++i) {
        store().addRedliningObject(drawing(QString::number(i)), 2);
        endOfEvent();
    }
    int steps = 0;
    while (undo.canUndo()) {
        undo.undo();
        ++steps;
    }
    EXPECT_EQ(steps, QVRedliningObjectManager::kLevelsOfUndo);
    // With 50 levels, the last 50 additions are undone and the first 10 of the 60 drawings remain.
    EXPECT_EQ(store().getRedliningObjectsForPage(2)->size(), 10);
}

TEST_F(RedliningStoreTest, RemovingEverythingIsOneStepAndLeavesAnEmptyLoadedStore) {
    store().addRedliningObject(drawing("a"), 1);
    store().addRedliningObject(drawing("b"), 3);
    // Save first so a file with drawings exists while the store is emptied in memory.
    ASSERT_TRUE(store().saveRedliningToFile());
    endOfEvent();
    store().removeAllRedliningObjects();
    endOfEvent();
    EXPECT_TRUE(store().isLoaded());
    // The store stays loaded with nothing in it; an empty loaded store does not fall back to the
    // file on disk.
    EXPECT_TRUE(store().redliningObjects()->empty());
    // Nothing reads the file again behind the user's back: deleted drawings stay deleted.
    EXPECT_FALSE(store().pdfHasRedlining());
    EXPECT_FALSE(store().pageHasRedlining(1));
    EXPECT_EQ(store().getRedliningObjects()->size(), 0);

    // One undo brings back both drawings, on both pages, proving removal was a single step.
    store().undoManager().undo();
    EXPECT_EQ(store().getRedliningObjects()->size(), 2);
    // The redo takes them out as an undone addition does: the emptied page lists stay under their keys.
    store().undoManager().redo();
    EXPECT_FALSE(store().pageHasRedlining(1));
    EXPECT_FALSE(store().pageHasRedlining(3));
    ASSERT_TRUE(store().saveRedliningToFile());
    // The file written after the redo still has keys for pages 1 and 3, so the file-based index
    // reports redlining.
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(m_id));
}

TEST_F(RedliningStoreTest, BindingAnotherIdClearsUndoAndSelection) {
    auto a = drawing("a");
    store().addRedliningObject(a, 1);
    store().selectRedliningObject(a);
    endOfEvent();
    // Rebinding to the current id is a no-op for undo history, selection and loaded drawings.
    store().setPDFID(m_id);  // the same id keeps everything
    EXPECT_TRUE(store().undoManager().canUndo());
    EXPECT_TRUE(store().isObjectSelected());
    EXPECT_TRUE(store().isLoaded());

    bind(QStringLiteral("next_user"));
    EXPECT_FALSE(store().undoManager().canUndo());
    EXPECT_FALSE(store().isObjectSelected());
    // Rebinding also resets the object's own selected flag and its dashed look, not just the
    // manager's list.
    EXPECT_FALSE(a->selected());
    EXPECT_FALSE(hasSelectedLook(a));
    // Undo on the cleared stack does nothing, so the old document's drawings do not come back.
    store().undoManager().undo();
    EXPECT_FALSE(store().isLoaded()) << "an undo cannot reach the drawings of the document before";
}

TEST_F(RedliningStoreTest, SelectionHidingAndSaving) {
    auto a = drawing("a");
    auto b = drawing("b");
    store().addRedliningObject(a, 1);
    store().addRedliningObject(b, 1);
    store().selectRedliningObject(a);
    // Selecting the same object twice adds it twice: the list holds a, a, b.
    store().selectRedliningObject(a);
    store().selectRedliningObject(b);
    EXPECT_EQ(store().getSelectedObjects().size(), 3);
    EXPECT_TRUE(a->selected() && hasSelectedLook(a));
    // Deselecting removes every entry of the object, leaving only b.
    store().deselectRedliningObject(a);
    EXPECT_EQ(store().getSelectedObjects(), QVRedliningObjectManager::ObjectList{b});
    EXPECT_FALSE(hasSelectedLook(a));

    store().removeRedliningObject(b, 1);
    // Removing b from its page leaves it in the selection.
    EXPECT_TRUE(store().isObjectSelected()) << "removal leaves the selection alone";

    store().hideRedliningObjects();
    EXPECT_TRUE(store().areRedliningObjectsHidden());
    EXPECT_TRUE(a->isHidden());
    // Saving also shows hidden drawings again and clears the whole selection, including b, which
    // is no longer on any page.
    ASSERT_TRUE(store().saveRedliningToFile());
    EXPECT_FALSE(store().areRedliningObjectsHidden());
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(store().isObjectSelected());
    EXPECT_FALSE(hasSelectedLook(b));
}

// An image object archived with PNG bytes of its own choosing, as another writer (or an older version) may have
// compressed the photo.
class PhotoWithBytes : public archive::Archivable {
public:
    PhotoWithBytes(std::shared_ptr<QVRedliningImageObject> image, QByteArray png)
        : m_image(std::move(image)), m_png(std::move(png)) {}
    QStringList archiveClassChain() const override { return m_image->archiveClassChain(); }
    void encodeWithCoder(archive::Encoder& coder) const override {
        // The image object writes all its fields first; the PNG bytes written after them replace
        // whatever it stored under "image".
        m_image->encodeWithCoder(coder);
        coder.encodeData("image", m_png);  // a key written again takes the new value
    }

private:
    std::shared_ptr<QVRedliningImageObject> m_image;
    QByteArray m_png;
};

// An image object placed on a page with a picked photo of 64 × 48 pixels.
std::shared_ptr<QVRedliningImageObject> pickedPhoto() {
    auto image = std::make_shared<QVRedliningImageObject>(kPageView);
    image->setSuperLayerFrame(kPageView);
    // The gesture from (100, 100) to (300, 250) gives the image object its frame on the page.
    image->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
    image->performDrawOperation({300, 250}, QVRedliningObject::kGestureChanged);
    image->performDrawOperation({300, 250}, QVRedliningObject::kGestureEnded);
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            // The channels vary per pixel and stay within 0 to 255 (x*4 ≤ 252, y*5 ≤ 235), so
            // different PNG settings give different bytes.
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        }
    }
    image->imagePickerDidFinishPickingImage(photo, 0);
    return image;
}

// The "image" bytes of the first image object in the drawing file at `file`.
QByteArray savedPhotoBytes(const QString& file) {
    QByteArray saved;
    archive::ClassRegistry classes;
    // The hook keeps the last image object decoded; a file with no image object yields empty
    // bytes.
    classes.add("QVRedliningImageObject", [&](archive::Decoder& coder) {
        saved = coder.decodeData("image");
        return QVRedliningImageObject::decode(coder);
    });
    // Line objects are registered too because a file may mix them with images, and an unknown
    // class would fail the read.
    classes.add("QVRedliningLineObject", &QVRedliningLineObject::decode);
    EXPECT_TRUE(archive::readArchiveFile(file, classes).has_value());
    return saved;
}

TEST_F(RedliningStoreTest, APhotoReadFromAFileIsWrittenBackByteForByte) {
    const auto image = pickedPhoto();
    QByteArray ownBytes;
    QByteArray defaultBytes;
    {
        QBuffer own(&ownBytes);
        own.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image->image().save(&own, "PNG", 100));  // stored without compression
        QBuffer standard(&defaultBytes);
        standard.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image->image().save(&standard, "PNG"));
    }
    // The two encodings must differ, or the check below could not tell kept bytes from re-encoded
    // ones.
    ASSERT_NE(ownBytes, defaultBytes);
    // The file is written straight to the bound path as page 1, bypassing the manager, so the load
    // below reads foreign bytes.
    ASSERT_TRUE(archive::writeArchiveFile(
        path(),
        archive::Value::dictionary(
            {{archive::Value::integer(1),
              archive::Value::array({archive::Value::object(std::make_shared<PhotoWithBytes>(image, ownBytes))})}})));

    ASSERT_TRUE(store().loadRedliningFromFile());
    auto read = std::dynamic_pointer_cast<QVRedliningImageObject>(store().getRedliningObjectsForPage(1)->first());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image().size(), image->image().size());
    ASSERT_TRUE(store().saveRedliningToFile());
    // Load and save pass the stored bytes through untouched rather than re-encoding the decoded
    // image.
    EXPECT_EQ(savedPhotoBytes(path()), ownBytes) << "the photo is not compressed again";
}

// `png` with the data of its first IDAT chunk overwritten and the chunk's CRC made right again: a whole PNG stream
// whose picture cannot be decoded.
QByteArray withGarbledPixels(QByteArray png) {
    const qsizetype type = png.indexOf("IDAT");
    // A PNG starts with an 8-byte signature, so the first chunk type can only appear after it.
    EXPECT_GT(type, 8);
    // The chunk length is the big-endian word just before the type.
    const quint32 length = qFromBigEndian<quint32>(png.constData() + type - 4);
    for (quint32 i = 0; i < length; ++i) {
        // Every data byte of the chunk is overwritten with the same value, leaving the length and
        // the framing intact.
        png[type + 4 + qsizetype(i)] = char(0x5a);
    }
    const quint32 crc =
        quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.constData() + type), length + 4));
    qToBigEndian(crc, png.data() + type + 4 + qsizetype(length));
    return png;
}

// Loading checks a photo's chunks but does not decode it (the page that shows it does): a photo whose stream is whole
// but whose pixels cannot be decoded loads with the rest of the drawing, shows no picture, and its bytes are written
// back as they were.
TEST_F(RedliningStoreTest, APhotoIsDecodedWhenShownNotWhenItsFileIsLoaded) {
    const auto image = pickedPhoto();
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image->image().save(&buffer, "PNG"));
    }
    const QByteArray garbled = withGarbledPixels(whole);
    // Precondition: Qt must fail to decode the result, or the test would not exercise an
    // undecodable photo.
    ASSERT_TRUE(QImage::fromData(garbled, "PNG").isNull());
    ASSERT_TRUE(archive::writeArchiveFile(
        path(), archive::Value::dictionary(
                    {{archive::Value::integer(1),
                      archive::Value::array({archive::Value::object(std::make_shared<PhotoWithBytes>(image, garbled)),
                                             archive::Value::object(drawing("a"))})}})));

    ASSERT_TRUE(store().loadRedliningFromFile());
    // The image that cannot be decoded does not stop the line after it from loading.
    ASSERT_EQ(store().getRedliningObjectsForPage(1)->size(), 2);
    auto read = std::dynamic_pointer_cast<QVRedliningImageObject>(store().getRedliningObjectsForPage(1)->first());
    ASSERT_TRUE(read);
    // The object exists but holds a null image.
    EXPECT_TRUE(read->image().isNull());
    EXPECT_EQ(labelOf(store().getRedliningObjectsForPage(1)->last()), QStringLiteral("a"));
    ASSERT_TRUE(store().saveRedliningToFile());
    // Even bytes that cannot be decoded are saved back unchanged.
    EXPECT_EQ(savedPhotoBytes(path()), garbled);
}

TEST_F(RedliningStoreTest, DeletingTheFile) {
    // Deleting fails when no file exists.
    EXPECT_FALSE(store().deleteRedliningFile());
    ASSERT_TRUE(store().saveRedliningToFile());
    EXPECT_TRUE(store().deleteRedliningFile());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// --- Damaged and hostile files -----------------------------------------------------------------------------

QByteArray archiveOf(const archive::Value& root) {
    // Produces archive bytes in memory, without touching the store's file.
    return archive::archivedData(root);
}

class Stranger : public archive::Archivable {
public:
    // A class name no loader registers, which makes any archive containing it undecodable.
    QStringList archiveClassChain() const override { return {"Stranger"}; }
    void encodeWithCoder(archive::Encoder& coder) const override { coder.encodeString("x", "y"); }
};

// A binary property list whose one object claims a gigabyte of data.
QByteArray gigabyteClaim() {
    QByteArray out("bplist00");
    out.append(char(0x4F));
    out.append(char(0x12));
    // 1u << 30 is 1,073,741,824 bytes, far more than the file contains.
    const quint32 size = qToBigEndian(quint32(1u << 30));
    out.append(reinterpret_cast<const char*>(&size), 4);
    const quint64 tableOffset = quint64(out.size());
    out.append(char(8));
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(1));
    // The file ends with three 8-byte big-endian numbers; the last is the offset recorded just
    // before the byte appended after the length.
    for (quint64 number : {quint64(1), quint64(0), tableOffset}) {
        const quint64 big = qToBigEndian(number);
        out.append(reinterpret_cast<const char*>(&big), 8);
    }
    return out;
}

struct DamagedCase {
    const char* name;
    std::function<QByteArray()> bytes;
};

TEST_F(RedliningStoreTest, DamagedFilesFailToLoadAndAreKeptOnceBesideTheNextSave) {
    const DamagedCase cases[] = {
        {"unknown class",
         [] {
             return archiveOf(archive::Value::dictionary(
                 {{archive::Value::integer(1),
                   archive::Value::array({archive::Value::object(std::make_shared<Stranger>())})}}));
         }},
        {"truncated",
         [] {
             const QByteArray whole = archiveOf(archive::Value::dictionary(
                 {{archive::Value::integer(1), archive::Value::array({archive::Value::object(drawing("a"))})}}));
             // Keeps the first two thirds of a valid archive, cutting it off mid-structure.
             return whole.left(whole.size() * 2 / 3);
         }},
        {"page list that is no list",
         [] {
             return archiveOf(
                 archive::Value::dictionary({{archive::Value::integer(1), archive::Value::string("stroke")}}));
         }},
        {"root that is no dictionary", [] { return archiveOf(archive::Value::array({})); }},
        {"1 GB length claim", [] { return gigabyteClaim(); }},
        {"text", [] { return QByteArray("not a drawing file"); }},
    };
    rusage before{};
    // Peak memory is sampled around the loop to show no case, the gigabyte claim above all, makes
    // the loader allocate what a file claims.
    getrusage(RUSAGE_SELF, &before);
    for (const DamagedCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own id, so its file and its kept copy do not collide with another
        // case's.
        bind(QStringLiteral("damaged_%1").arg(QString::fromLatin1(test.name).replace(' ', '_')));
        const QByteArray original = test.bytes();
        ASSERT_TRUE(testsupport::writeFile(path(), original.toStdString()));
        EXPECT_FALSE(store().loadRedliningFromFile());
        EXPECT_FALSE(store().isLoaded());
        EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(m_id));
        // The static reader refuses the same bytes, so neither entry point treats damage as an
        // empty drawing.
        EXPECT_FALSE(QVRedliningObjectManager::loadRedliningForPDFID(m_id).has_value());

        store().addRedliningObject(drawing("new"), 1);
        ASSERT_TRUE(store().saveRedliningToFile());
        // The first save after a failed load moves the damaged bytes to this name beside the new
        // file.
        QFile kept(path() + ".damaged");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), original);
        EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(m_id));

        // A second damaged file at the same place does not replace the first kept one.
        bind(QStringLiteral("between"));
        bind(QStringLiteral("damaged_%1").arg(QString::fromLatin1(test.name).replace(' ', '_')));
        ASSERT_TRUE(testsupport::writeFile(path(), "damaged again"));
        EXPECT_FALSE(store().loadRedliningFromFile());
        store().addRedliningObject(drawing("newer"), 1);
        ASSERT_TRUE(store().saveRedliningToFile());
        kept.close();
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The kept copy still holds the first damaged bytes, not "damaged again".
        EXPECT_EQ(kept.readAll(), original);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // `ru_maxrss` is in kilobytes on Linux, so the limit is 64 MB of growth in peak memory.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST_F(RedliningStoreTest, TheIndexAnswersUntilTheFileChanges) {
    const QString id = m_id;
    auto writeWith = [&](int count) {
        archive::Value::Dictionary pages;
        for (int page = 1; page <= count; ++page) {
            // Every page gets an empty array, so the file grows with the count while holding no
            // drawings.
            pages.append({archive::Value::integer(page), archive::Value::array({})});
        }
        ASSERT_TRUE(archive::writeArchiveFile(path(), archive::Value::dictionary(pages)));
    };
    writeWith(0);
    // A file whose dictionary has no pages reports no redlining.
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(id));
    // Three page keys make a larger file, so the index reads it again and reports redlining.
    writeWith(3);  // another size: read again
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(id));

    // Same size and time: the index answers without reading, so a file swapped behind its back is not seen...
    const QFileInfo info(path());
    const QDateTime modified = info.lastModified();
    QByteArray bytes;
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    // Same length as the real file, so only the modification time could reveal the swap.
    ASSERT_TRUE(testsupport::writeFile(path(), std::string(bytes.size(), 'x')));
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Restores the old modification time so size and time both match the cached entry.
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(id));
    // ...until its time moves on.
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A later time invalidates the cache; the garbage is read and reports no redlining.
        ASSERT_TRUE(file.setFileTime(modified.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(id));
}

// The index looks at the folder only when there is no file, and then makes it as every path asked for does.
TEST_F(RedliningStoreTest, AskingAboutAnIdWithoutAFileMakesTheFolder) {
    const QString folder = store().redliningSaveBasePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Asking about an id with no file recreates the removed base folder.
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(m_id));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // An empty id reports no redlining.
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(QString()));
}

}  // namespace
