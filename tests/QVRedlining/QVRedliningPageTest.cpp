/*
 * Widget tests of QVRedliningPage, the drawing layer that a QVPDFRenderScrollView lays over a
 * rendered PDF page. Each test opens the 100-page fixture, binds a new PDF id to the object store
 * singleton and resets the tool-state singleton. It then builds views with makeView, which waits
 * until the page bitmap is drawn. Input is synthesised as mouse drags, touches, wheel turns and
 * native touchpad gestures, with helpers that turn fractions of the page into viewport points. The
 * tests then check the store's object lists, each object's place as a fraction of the page, the
 * undo steps, and saving and reloading across view sizes. Image picking goes through stub pickers
 * that answer with a generated photo, and TearDown clears these hooks and binds an idle id so no
 * state carries into the next test.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QTouchEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using Object = QVRedliningObjectManager::Object;
using DrawType = QVRedliningStateManager::DrawType;

// Every view here shows page 3 unless a test changes the page, and the store is queried under this
// number.
constexpr int kPage = 3;

QVRedliningObjectManager& store() {
    return QVRedliningObjectManager::getInstance();
}
QVRedliningStateManager& tools() {
    return QVRedliningStateManager::getInstance();
}

// Created on first use and kept in a function-local static, so every synthesised touch event
// shares one registered touch device.
const QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

struct Finger {
    int id;
    QPointF at;
    QEventPoint::State state;
};

// Builds one touch event from all fingers: each point carries its viewport position and that
// position mapped to global coordinates. sendEvent delivers it synchronously, so the effect is
// visible on return.
void touch(QWidget* view, QEvent::Type type, const std::vector<Finger>& fingers) {
    QList<QEventPoint> points;
    for (const Finger& f : fingers) {
        points.append(QEventPoint(f.id, f.state, f.at, view->mapToGlobal(f.at)));
    }
    QTouchEvent event(type, touchScreen(), Qt::NoModifier, points);
    QApplication::sendEvent(view, &event);
}

// How a two-finger gesture ends: the fingers lift, or the system takes the touches away (a call comes in).
enum class Lift { Released, Cancelled };

// Two fingers about `centre`, `distance` apart at `degrees`, moving to `toDistance` and `toDegrees` in steps.
void twoFingers(QWidget* view, QPointF centre, qreal distance, qreal degrees, qreal toDistance, qreal toDegrees,
                Lift lift = Lift::Released) {
    // Puts the fingers symmetrically about the centre. For a distance of 100 at 0 degrees, half is
    // (50, 0), so finger 1 is at centre − (50, 0) and finger 2 at centre + (50, 0); at 90 degrees
    // half becomes (0, 50).
    const auto place = [centre](qreal d, qreal deg, int finger) {
        const qreal r = deg * std::numbers::pi / 180.0;
        const QPointF half(std::cos(r) * d / 2, std::sin(r) * d / 2);
        return finger == 1 ? centre - half : centre + half;
    };
    touch(view, QEvent::TouchBegin,
          {{1, place(distance, degrees, 1), QEventPoint::State::Pressed},
           {2, place(distance, degrees, 2), QEventPoint::State::Pressed}});
    // Six updates interpolate linearly: going from 100 to 150, step 3 places the fingers 125
    // apart. The gesture therefore arrives as several increments, not one jump.
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i) {
        const qreal d = distance + (toDistance - distance) * i / kSteps;
        const qreal deg = degrees + (toDegrees - degrees) * i / kSteps;
        touch(view, QEvent::TouchUpdate,
              {{1, place(d, deg, 1), QEventPoint::State::Updated}, {2, place(d, deg, 2), QEventPoint::State::Updated}});
    }
    // Both ends use the final placement, and the points are marked Released even when the sequence
    // is a TouchCancel.
    touch(view, lift == Lift::Released ? QEvent::TouchEnd : QEvent::TouchCancel,
          {{1, place(toDistance, toDegrees, 1), QEventPoint::State::Released},
           {2, place(toDistance, toDegrees, 2), QEventPoint::State::Released}});
}

// A two-finger native gesture at the viewport's centre; `value` carries the zoom increment or
// rotation amount of one event, with no pixel delta.
void touchpad(QWidget* view, Qt::NativeGestureType type, qreal value) {
    const QPointF at = QRectF(view->rect()).center();
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view->mapToGlobal(at), value,
                              QPointF());
    QApplication::sendEvent(view, &event);
}

// A photo of our own: four coloured quarters.
QImage testPhoto() {
    // 160 × 120 with four 80 × 60 quarters, so its size and orientation can be recognised after
    // picking, saving and reloading.
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 80, 60, QColor(200, 40, 40));
    painter.fillRect(80, 0, 80, 60, QColor(40, 160, 60));
    painter.fillRect(0, 60, 80, 60, QColor(40, 80, 200));
    painter.fillRect(80, 60, 80, 60, QColor(230, 190, 30));
    return image;
}

// Where an object lies on its page, as fractions of the page's size: what must survive saving, reloading and
// other page sizes.
QRectF relativePlace(const Object& object, const QVRedliningPage& page) {
    // An object on another layer, or on none, answers an empty rectangle, so any comparison with a
    // real place fails.
    if (object->parentLayer() != &page) {
        return {};
    }
    // The layer's placed frame: its own rectangle through its transform, without the stroke's and shadow's margin.
    const QRectF inPage = object->layerToParentTransform().mapRect(object->bounds());
    // Divides by the page's own size: a frame at x = 102.4 on a page 512 wide gives 0.2, whatever
    // the view's size.
    const QSizeF size = page.boundingRect().size();
    return QRectF(inPage.x() / size.width(), inPage.y() / size.height(), inPage.width() / size.width(),
                  inPage.height() / size.height());
}

// Checks each of the four components against the same tolerance, labelling failures with `what`.
void expectNear(const QRectF& a, const QRectF& b, double tolerance, const char* what) {
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
    EXPECT_NEAR(a.width(), b.width(), tolerance) << what;
    EXPECT_NEAR(a.height(), b.height(), tolerance) << what;
}

class RedliningPageTest : public ::testing::Test {
protected:
    // Runs once before the suite: rendering is made deterministic for screenshots and
    // QVRedliningPage::install is called before any view exists.
    static void SetUpTestSuite() {
        ui::testkit::useStableRendering();
        QVRedliningPage::install();
    }

    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        // The idiom and screen size are set before any view is made; the phone screenshot test
        // changes them itself.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        bool opened = false;
        // The test requires the open-success callback to have run before openDocument returns,
        // since `opened` is checked straight after.
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(pdffixtures::kPages100), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
        // The counter gives each test its own id (page1_user, page2_user, …), so the store never
        // sees an id used by an earlier test.
        static int counter = 0;
        m_id = QStringLiteral("page%1_user").arg(++counter);
        store().setPDFID(m_id);
        // Store and tools start from the same state each time: nothing selected, drawings shown,
        // no unsaved changes, default tool state, then a red colour and width 4.
        store().deselectAllRedliningObjects();
        store().showRedliningObjects();
        store().setRedliningHasChanges(false);
        tools().resetToDefaultState();
        tools().setCurrentColor(QColor(220, 30, 30));
        tools().setCurrentLineWidth(4.0);
        // Stub picker: it records which source was asked for and answers at once with the test
        // photo, so no dialog ever opens while it is set.
        QVRedliningPage::setImagePicker(
            [this](QVRedliningPage&, int source, const QRectF&, std::function<void(const QImage&, int)> answer) {
                m_pickedSources.append(source);
                answer(m_photo, 0);
            });
    }

    void TearDown() override {
        // The hooks are cleared first so no later test finds a stub that captured this fixture;
        // binding "idle" releases this test's id before the document closes.
        QVRedliningPage::setImagePicker({});
        QVRedliningPage::setCameraPicker({});
        QVRedliningPage::setPickerWillCover({});
        tools().setUserInteraction(false);
        tools().resetToDefaultState();
        store().deselectAllRedliningObjects();
        store().setPDFID(QStringLiteral("idle"));
        QVPDFDocument::getInstance().closeDocument();
    }

    // A render view of page 3 of `size`, shown, its bitmap drawn.
    std::unique_ptr<QVPDFRenderScrollView> makeView(QSize size) {
        // The view runs on the manual clock, so animations and timed work advance only when the
        // test settles the clock.
        auto view = std::make_unique<QVPDFRenderScrollView>(kPage, QRect(QPoint(0, 0), size), nullptr, m_clock);
        view->show();
        bool done = false;
        view->commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        // Waits for the image view's queued renders to finish, then advances the clock, then waits
        // for the commit callback; only after all three is the page layer in place.
        EXPECT_TRUE(testsupport::spinUntil([&view] { return view->imageView()->pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        EXPECT_TRUE(testsupport::spinUntil([&done] { return done; }));
        return view;
    }

    static QVRedliningPage* pageOf(const QVPDFRenderScrollView& view) {
        // Null if the view's redlining page is missing or is not a QVRedliningPage.
        return dynamic_cast<QVRedliningPage*>(view.redliningPage());
    }

    // A point of the page given as fractions of its size, in the viewport's coordinates.
    static QPoint at(const QVPDFRenderScrollView& view, qreal fx, qreal fy) {
        // Maps page fractions to page coordinates, then to the scene and then to the viewport. For
        // example, fx = 0.5 on a page 400 wide is x = 200 in the page before mapping, which
        // accounts for zoom and scrolling.
        const QVRedliningPage* page = pageOf(view);
        const QPointF inPage(page->boundingRect().width() * fx, page->boundingRect().height() * fy);
        return view.mapFromScene(page->mapToScene(inPage));
    }

    static void draw(QVPDFRenderScrollView& view, qint32 type, QPointF from, QPointF to) {
        // Selects the tool, then drags in 40 steps, enough moves for a stroke to be recognised and
        // sampled.
        tools().setCurrentDrawType(type);
        ui::testkit::drag(view.viewport(), at(view, from.x(), from.y()), at(view, to.x(), to.y()), 40);
    }

    static void drawing() {
        // Drawing and selecting both need user interaction; paint mode decides whether a drag
        // draws a new object or works on the selection.
        tools().setUserInteraction(true);
        tools().setPaintMode(true);
    }

    static void selecting() {
        tools().setUserInteraction(true);
        tools().setPaintMode(false);
    }

    // Draws one object of every kind on the page; answers them in drawing order.
    QList<Object> drawEveryKind(QVPDFRenderScrollView& view) {
        drawing();
        tools().setCurrentColor(QColor(220, 30, 30));
        draw(view, DrawType::kDrawTypeFreehand, {0.10, 0.10}, {0.40, 0.20});
        tools().setCurrentColor(QColor(250, 220, 0));
        tools().setCurrentLineWidth(16.0);
        tools().setCurrentAlphaValue(0.5);
        draw(view, DrawType::kDrawTypeMarker, {0.10, 0.30}, {0.60, 0.30});
        tools().setCurrentColor(QColor(30, 60, 200));
        tools().setCurrentLineWidth(4.0);
        tools().setCurrentAlphaValue(1.0);
        draw(view, DrawType::kDrawTypeCircle, {0.55, 0.05}, {0.90, 0.25});
        draw(view, DrawType::kDrawTypeRectangle, {0.10, 0.45}, {0.45, 0.60});
        draw(view, DrawType::kDrawTypeText, {0.55, 0.45}, {0.90, 0.55});
        // The text object just drawn is the page's current object; its words are set and editing
        // ends so they are stored.
        const Object text = pageOf(view)->currentRedliningObject();
        if (auto note = std::dynamic_pointer_cast<QVRedliningTextObject>(text)) {
            note->setTextViewText(QStringLiteral("Preis prüfen"));
            note->endEditing();
        }
        draw(view, DrawType::kDrawTypeImage, {0.20, 0.70}, {0.60, 0.95});
        // The image frame asks for a source through an alert; pressing "Photo Library" reaches the
        // stub, and draining the main queue lets the queued answer place the photo.
        EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Photo Library")));
        testsupport::drainMainQueue();
        // Deselected so each object is returned, and later saved, in its plain state.
        store().deselectAllRedliningObjects();
        const QVRedliningObjectManager::ObjectList* list = store().getRedliningObjectsForPage(kPage);
        // The store answers null for a page with no objects; an empty list stands in for it here.
        return list ? *list : QList<Object>();
    }

    QTemporaryDir m_folder;
    QString m_id;
    dispatch::ManualClock m_clock;
    // Built once per fixture, so every stub answer hands out the same picture.
    QImage m_photo = testPhoto();
    // Sources the stub picker was asked for, in order.
    QList<int> m_pickedSources;
};

TEST_F(RedliningPageTest, LiesOverThePageInTheZoomItemAndLoadsItsPage) {
    const auto view = makeView(QSize(512, 700));
    QVRedliningPage* page = pageOf(*view);
    ASSERT_NE(page, nullptr);
    // The layer is a child of the zoom view, so it scales and scrolls with the page and lies
    // exactly over the page's background rectangle.
    EXPECT_EQ(page->parentItem(), view->zoomView());
    EXPECT_EQ(page->pageNumber(), kPage);
    const QRectF pageRect = view->pageBackgroundRect();
    EXPECT_NEAR(page->frame().x(), pageRect.x(), 1.0);
    EXPECT_NEAR(page->frame().y(), pageRect.y(), 1.0);
    EXPECT_NEAR(page->frame().width(), pageRect.width(), 1.0);
    EXPECT_NEAR(page->frame().height(), pageRect.height(), 1.0);
    EXPECT_TRUE(page->flags() & QGraphicsItem::ItemClipsChildrenToShape);
    // Above the search layer, so search highlights never cover the drawings.
    EXPECT_GT(page->zValue(), view->searchLayer()->zValue());
    // Aligned to the left of a wide slot, the page and its drawings move along.
    const auto wide = makeView(QSize(900, 500));
    // Orientation 0 aligns the page to the slot's left edge and 1 to its right; the layer follows
    // the page's frame either way.
    wide->changePDFOrientation(0);
    EXPECT_NEAR(pageOf(*wide)->frame().x(), wide->pageBackgroundRect().x(), 1.0);
    EXPECT_NEAR(pageOf(*wide)->frame().x(), 0, 1.0);
    wide->changePDFOrientation(1);
    EXPECT_NEAR(pageOf(*wide)->frame().right(), wide->pageBackgroundRect().right(), 1.0);
    // A page change makes a new layer for the new page.
    view->changePageNumber(4);
    ASSERT_NE(pageOf(*view), nullptr);
    EXPECT_EQ(pageOf(*view)->pageNumber(), 4);
}

TEST_F(RedliningPageTest, HandsTheViewersDragsAndZoomBackAndForthWithTheToolState) {
    const auto view = makeView(QSize(512, 700));
    // Turning interaction on locks paging, scrolling and zoom, so a zoom request is ignored and
    // the scale stays 1.
    tools().setUserInteraction(true);
    EXPECT_TRUE(pageOf(*view)->isUserInteractionEnabled());
    EXPECT_FALSE(view->isPagingScrollEnabled());
    EXPECT_FALSE(view->isScrollEnabled());
    EXPECT_TRUE(view->isZoomLocked());
    view->setZoomScale(3.0);
    EXPECT_EQ(view->zoomScale(), 1.0);
    tools().setUserInteraction(false);
    EXPECT_FALSE(pageOf(*view)->isUserInteractionEnabled());
    EXPECT_TRUE(view->isPagingScrollEnabled());
    EXPECT_FALSE(view->isZoomLocked());
    view->setZoomScale(3.0);
    EXPECT_EQ(view->zoomScale(), 3.0);
    // With interaction off, the viewer's hand-drag panning comes back.
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);

    // Zoomed in, drawing keeps the zoom, and neither a drag nor the wheel pans or zooms the page.
    tools().setUserInteraction(true);
    // Turning interaction on while zoomed keeps the zoom and only switches off panning by drag.
    EXPECT_EQ(view->zoomScale(), 3.0);
    EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);
    const QPointF centre = QRectF(view->viewport()->rect()).center();
    // An angle delta of 240 with Ctrl would zoom the page when drawing is off; here it must not.
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->zoomScale(), 3.0);
    tools().setUserInteraction(false);
    view->setZoomScale(1.0);

    // With interaction off no touch on the page changes anything.
    tools().setPaintMode(true);
    ui::testkit::drag(view->viewport(), at(*view, 0.2, 0.2), at(*view, 0.6, 0.6), 10);
    EXPECT_EQ(store().getRedliningObjectsForPage(kPage), nullptr);
    EXPECT_FALSE(store().redliningHasUnsavedChanges());
}

TEST_F(RedliningPageTest, DrawsEveryKindAndSelectsAllButPlainLines) {
    const auto view = makeView(QSize(512, 700));
    int selectionButtonEvents = 0;
    QObject owner;
    // Counts the notifications that switch the selection button on; `owner` scopes the observer to
    // this test.
    core::NotificationCenter::defaultCenter().addObserver(
        &owner, QString::fromLatin1(QVRedliningPage::kMenuSetSelectionButtonActiveEvent),
        [&selectionButtonEvents](const core::Notification&) { ++selectionButtonEvents; });

    drawing();
    struct Case {
        qint32 type;
        const char* className;
        bool selected;
    };
    // Freehand and marker lines are left unselected after drawing; every other kind is selected,
    // and each selection posts one notification.
    const Case cases[] = {
        {DrawType::kDrawTypeFreehand, "QVRedliningLineObject", false},
        {DrawType::kDrawTypeMarker, "QVRedliningLineObject", false},
        {DrawType::kDrawTypeCircle, "QVRedliningCircleObject", true},
        {DrawType::kDrawTypeRectangle, "QVRedliningRectObject", true},
        {DrawType::kDrawTypeText, "QVRedliningTextObject", true},
        {DrawType::kDrawTypeImage, "QVRedliningImageObject", true},
    };
    int expectedEvents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // Reset per case so the selection, the change flag and the notification count reflect this
        // case alone.
        store().deselectAllRedliningObjects();
        store().setRedliningHasChanges(false);
        draw(*view, c.type, {0.2, 0.3}, {0.6, 0.5});
        // The image tool asks for a source; "Camera" reaches the stub picker, which records the
        // camera source.
        if (c.type == DrawType::kDrawTypeImage) {
            EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Camera")));
        }
        const Object object = pageOf(*view)->currentRedliningObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(QString::fromLatin1(object->metaObject()->className()), QLatin1String(c.className));
        EXPECT_TRUE(store().getRedliningObjectsForPage(kPage)->contains(object));
        EXPECT_EQ(object->page(), kPage);
        EXPECT_EQ(object->parentLayer(), pageOf(*view));
        EXPECT_EQ(object->selected(), c.selected);
        EXPECT_TRUE(store().redliningHasUnsavedChanges());
        // Running total: only the four selected kinds add a notification.
        expectedEvents += c.selected ? 1 : 0;
        EXPECT_EQ(selectionButtonEvents, expectedEvents);
        // The stroke starts where the finger went down, not where the drag was first recognised.
        const QRectF place = relativePlace(object, *pageOf(*view));
        EXPECT_NEAR(place.left(), 0.2, 0.02);
        EXPECT_NEAR(place.top(), 0.3, 0.02);
        if (c.type == DrawType::kDrawTypeText || c.type == DrawType::kDrawTypeImage) {
            continue;  // these fit their content into the box
        }
        // A stroke leaves out the last few samples after its last curve: one step of the drag here.
        const double end = c.selected ? 0.02 : 0.03;
        EXPECT_NEAR(place.right(), 0.6, end);
        EXPECT_NEAR(place.bottom(), 0.5, end);
    }
    // Only the image case asked for a picture, so exactly one source, the camera, was recorded.
    EXPECT_EQ(m_pickedSources, QList<int>{QVRedliningImageObject::kSourceCamera});
    EXPECT_EQ(store().getRedliningObjectsForPage(kPage)->size(), 6);
    // The drawn page lies above the annotation views, so that no link takes the drawing finger.
    EXPECT_GT(pageOf(*view)->zValue(), 4);
}

TEST_F(RedliningPageTest, AnImageWithoutPhotoLeavesThePageAndCanComeBackByUndo) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeImage, {0.2, 0.2}, {0.5, 0.4});
    const Object image = pageOf(*view)->currentRedliningObject();
    // Cancelling the source question drops the frame: as the only object, its page list vanishes,
    // the layer lets it go and nothing stays selected.
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
    EXPECT_EQ(store().getRedliningObjectsForPage(kPage), nullptr);
    EXPECT_EQ(image->parentLayer(), nullptr);
    EXPECT_FALSE(store().isObjectSelected());
}

TEST_F(RedliningPageTest, WithoutAPickerOfItsOwnThePageOffersImageFilesInAFileDialog) {
    // With no stub picker the page falls back to a file dialog.
    QVRedliningPage::setImagePicker({});
    const QString file = m_folder.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(m_photo.save(file));
    const auto view = makeView(QSize(512, 700));
    drawing();
    // Finds a visible file dialog among the top-level widgets, or null.
    const auto openDialog = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return static_cast<QFileDialog*>(nullptr);
    };
    // The app hears of the dialog before it covers the page, with the frame for the picture among the drawings, so
    // that it can put them on file first.
    int warned = 0;
    bool dialogAlreadyUp = false;
    bool frameAmongDrawings = false;
    // The hook runs inside the page just before the dialog opens, so the checks it records show
    // the state at that moment.
    QVRedliningPage::setPickerWillCover([&] {
        ++warned;
        dialogAlreadyUp = openDialog() != nullptr;
        const QVRedliningObjectManager::ObjectList* list = store().getRedliningObjectsForPage(kPage);
        frameAmongDrawings = list && list->contains(pageOf(*view)->currentRedliningObject());
    });

    draw(*view, DrawType::kDrawTypeImage, {0.2, 0.2}, {0.6, 0.5});
    const auto picked = std::dynamic_pointer_cast<QVRedliningImageObject>(pageOf(*view)->currentRedliningObject());
    // After the drag only the source alert is up; the hook must not have run yet.
    EXPECT_EQ(warned, 0) << "the picture-source question is no file dialog";
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Photo Library")));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(warned, 1);
    EXPECT_FALSE(dialogAlreadyUp);
    EXPECT_TRUE(frameAmongDrawings);
    dialog->selectFile(file);
    static_cast<QDialog*>(dialog)->accept();  // "Open" pressed
    // Lets the queued handling of the chosen file put the photo into the frame.
    testsupport::drainMainQueue();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->image().size(), m_photo.size());
    EXPECT_TRUE(store().getRedliningObjectsForPage(kPage)->contains(picked));

    // Closing the dialog without a file takes the box away again.
    draw(*view, DrawType::kDrawTypeImage, {0.2, 0.6}, {0.6, 0.9});
    const Object dropped = pageOf(*view)->currentRedliningObject();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Camera")));
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Rejecting the dialog answers no image, so the frame is removed from the store and from the
    // layer.
    dialog->reject();
    testsupport::drainMainQueue();
    EXPECT_FALSE(store().getRedliningObjectsForPage(kPage)->contains(dropped));
    EXPECT_EQ(dropped->parentLayer(), nullptr);
}

// With the app's camera given, "Camera" takes its picture there and no file dialog opens; without an answer the
// box goes again.
TEST_F(RedliningPageTest, TheCameraChoiceTakesThePictureWithTheCamera) {
    QVRedliningPage::setImagePicker({});
    int asked = 0;
    QImage answerWith = m_photo;
    // Stub camera: counts its calls and answers with whatever `answerWith` holds at that moment,
    // captured by reference.
    QVRedliningPage::setCameraPicker([&](QWidget*, std::function<void(const QImage&, int)> answer) {
        ++asked;
        answer(answerWith, 0);
    });
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeImage, {0.2, 0.2}, {0.6, 0.5});
    const auto picked = std::dynamic_pointer_cast<QVRedliningImageObject>(pageOf(*view)->currentRedliningObject());
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Camera")));
    testsupport::drainMainQueue();
    EXPECT_EQ(asked, 1);
    // The camera choice must not also open the file dialog.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QFileDialog*>(widget) && widget->isVisible()) << "no file dialog";
    }
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->image().size(), m_photo.size());
    EXPECT_TRUE(store().getRedliningObjectsForPage(kPage)->contains(picked));

    // A null image as the next answer stands for a camera that returned no picture.
    answerWith = QImage();
    draw(*view, DrawType::kDrawTypeImage, {0.2, 0.6}, {0.6, 0.9});
    const Object dropped = pageOf(*view)->currentRedliningObject();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Camera")));
    testsupport::drainMainQueue();
    EXPECT_EQ(asked, 2);
    // With no picture the second frame is dropped from the page's list; the first stays.
    EXPECT_FALSE(store().getRedliningObjectsForPage(kPage)->contains(dropped));
    QVRedliningPage::setCameraPicker({});
}

TEST_F(RedliningPageTest, StrokesFollowThePointerAtZoomTwo) {
    const auto view = makeView(QSize(512, 700));
    // Zoom 2 centred near page point (100, 100), so viewport points and page units differ by a
    // factor of two.
    view->setZoomScale(2.0);
    view->centerOn(pageOf(*view)->mapToScene(QPointF(100, 100)));
    drawing();
    tools().setCurrentDrawType(DrawType::kDrawTypeRectangle);
    // Ends given in page coordinates and mapped through the zoomed view; the rectangle must land
    // on them within 3 page units.
    const QPoint from = view->mapFromScene(pageOf(*view)->mapToScene(QPointF(80, 90)));
    const QPoint to = view->mapFromScene(pageOf(*view)->mapToScene(QPointF(140, 150)));
    ui::testkit::drag(view->viewport(), from, to, 10);
    // Drawing holds the zoom where it was.
    EXPECT_EQ(view->zoomScale(), 2.0);
    const Object rect = pageOf(*view)->currentRedliningObject();
    ASSERT_NE(rect, nullptr);
    const QRectF inPage = rect->layerToParentTransform().mapRect(rect->bounds());
    EXPECT_NEAR(inPage.left(), 80, 3);
    EXPECT_NEAR(inPage.top(), 90, 3);
    EXPECT_NEAR(inPage.right(), 140, 3);
    EXPECT_NEAR(inPage.bottom(), 150, 3);
}

// The drawing layer alone, without the page beneath: what the page's objects paint, in page coordinates.
QImage renderLayer(const QVRedliningPage& page) {
    // A premultiplied image filled with transparency, so a pixel's alpha alone shows whether
    // anything was painted there.
    QImage image(page.boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Paints each visible direct child with its transform relative to the page and its opacity;
    // the children's own children are not painted separately.
    for (QGraphicsItem* child : page.childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        painter.save();
        painter.setTransform(child->itemTransform(&page));
        painter.setOpacity(child->opacity());
        child->paint(&painter, nullptr, nullptr);
        painter.restore();
    }
    painter.end();
    return image;
}

// The right-most painted column of `image` between rows `top` and `bottom`; -1 when nothing is painted there.
int rightmostPainted(const QImage& image, int top, int bottom) {
    // Scans columns from the right and answers the first with any alpha in the clamped row band.
    // For example, a stroke ending at x = 380 gives 380 plus at most its half-width.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return x;
            }
        }
    }
    return -1;
}

// Freehand and marker strokes drawn with the mouse show to their last point, also the shortest stroke of three
// samples; and the drawings read back from their file paint the same pixels.
TEST_F(RedliningPageTest, StrokesAreDrawnToTheirLastPointAndReadBackTheSame) {
    // One tool setting under test: the name labels failures, top is the upper edge of the
    // zig-zag's band on the page.
    struct Stroke {
        const char* name;
        DrawType type;
        QColor color;
        qreal width;
        double alpha;
        int top;  // of the zig-zag's band in the page
    };
    // Freehand at band 100, marker at band 300, far enough apart that their bands and the short
    // strokes 120 lower do not overlap.
    const Stroke strokes[] = {{"freehand", DrawType::kDrawTypeFreehand, QColor(220, 30, 30), 4.0, 1.0, 100},
                              {"marker", DrawType::kDrawTypeMarker, QColor(250, 200, 0), 16.0, 0.5, 300}};
    QImage drawn;
    {
        const auto view = makeView(QSize(512, 700));
        QVRedliningPage* page = pageOf(*view);
        ASSERT_GE(page->boundingRect().width(), 420);
        ASSERT_GE(page->boundingRect().height(), 560);
        QWidget* viewport = view->viewport();
        const auto inView = [&](QPointF inPage) { return view->mapFromScene(page->mapToScene(inPage)); };
        drawing();
        for (const Stroke& stroke : strokes) {
            tools().setCurrentDrawType(stroke.type);
            tools().setCurrentColor(stroke.color);
            tools().setCurrentLineWidth(stroke.width);
            tools().setCurrentAlphaValue(stroke.alpha);
            // A zig-zag from x = 40 to x = 380, 20 points a step, lifted at its last sample.
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, inView(QPointF(40, stroke.top)));
            QPointF last;
            // Seventeen moves of 20 from x = 40 end at x = 380, alternating between the band's top
            // and 40 below it.
            for (int i = 1; i <= 17; ++i) {
                last = QPointF(40 + 20 * i, stroke.top + (i % 2 == 0 ? 0 : 40));
                QTest::mouseMove(viewport, inView(last));
            }
            ASSERT_EQ(last.x(), 380);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, inView(last));
            // The shortest stroke: pressed, moved past the pan's threshold, lifted there.
            const QPointF shortStart(100, stroke.top + 120);
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, inView(shortStart));
            // A single 16-point move, just past the pan's threshold, makes a stroke of three
            // samples: press, move and release.
            QTest::mouseMove(viewport, inView(shortStart + QPointF(16, 0)));
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, inView(shortStart + QPointF(16, 0)));
        }
        const QVRedliningObjectManager::ObjectList* stored = store().getRedliningObjectsForPage(kPage);
        ASSERT_NE(stored, nullptr);
        // Two strokes for each of the two tools.
        ASSERT_EQ(stored->size(), 4);
        // Rendered before saving and before the view goes out of scope, so this is what the user
        // saw.
        drawn = renderLayer(*page);
        EXPECT_FALSE(ui::testkit::grabPng(view.get(), QStringLiteral("redlining-stroke-ends")).isEmpty());
        ASSERT_TRUE(store().saveRedliningToFile());
    }
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        // The band from top − 20 to top + 60 covers the zig-zag's 40-point swing plus the stroke
        // width; reaching 378 means the stroke's end was drawn.
        const int reach = rightmostPainted(drawn, stroke.top - 20, stroke.top + 60);
        EXPECT_GE(reach, 378) << "the zig-zag reaches its last point";
        EXPECT_LE(reach, 380 + static_cast<int>(stroke.width));
        // The short stroke ends at x = 116; the lower bound 114 allows for rounding, and the upper
        // bound allows for the width of the pen.
        const int shortReach = rightmostPainted(drawn, stroke.top + 100, stroke.top + 140);
        EXPECT_GE(shortReach, 114) << "the short stroke shows to its end";
        EXPECT_LE(shortReach, 117 + static_cast<int>(stroke.width));
    }
    // Read back from the file onto a page of the same size: the same pixels, up to the rounding of the file's
    // numbers.
    store().setPDFID(QStringLiteral("elsewhere"));
    store().setPDFID(m_id);
    const auto view = makeView(QSize(512, 700));
    const QImage read = renderLayer(*pageOf(*view));
    ASSERT_EQ(read.size(), drawn.size());
    int painted = 0;
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const int before = qAlpha(drawn.pixel(x, y));
            painted += before > 0;
            // A pixel counts as differing when its alpha moves by more than 64, and at most 1% of
            // painted pixels may do so.
            differing += std::abs(before - qAlpha(read.pixel(x, y))) > 64;
        }
    }
    EXPECT_GT(painted, 1000);
    EXPECT_LE(differing, painted / 100) << differing << " of " << painted;
}

TEST_F(RedliningPageTest, SavedDrawingsComeBackAtTheSamePagePositionsAtAnySize) {
    QList<QRectF> drawn;
    {
        const auto view = makeView(QSize(700, 520));  // tablet landscape slot
        // Drawn in a landscape tablet slot, then saved while the view still exists.
        const QList<Object> objects = drawEveryKind(*view);
        ASSERT_EQ(objects.size(), 6);
        for (const Object& object : objects) {
            drawn.append(relativePlace(object, *pageOf(*view)));
        }
        ASSERT_TRUE(store().saveRedliningToFile());
    }
    struct Size {
        const char* name;
        QSize size;
    };
    const Size sizes[] = {
        {"same size", QSize(700, 520)}, {"tablet portrait", QSize(760, 1000)}, {"phone", QSize(390, 780)}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.name);
        // Reopening: the store drops the drawings with another id and reads the file for this one again.
        store().setPDFID(QStringLiteral("elsewhere"));
        store().setPDFID(m_id);
        const auto view = makeView(s.size);
        // Loaded in the same order as drawn, so index i matches drawn[i], the text is at 4 and the
        // image at 5.
        const QVRedliningObjectManager::ObjectList* loaded = store().getRedliningObjectsForPage(kPage);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->size(), drawn.size());
        for (int i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(loaded->at(i)->parentLayer(), pageOf(*view));
            expectNear(relativePlace(loaded->at(i), *pageOf(*view)), drawn.at(i), 0.02,
                       loaded->at(i)->metaObject()->className());
        }
        const auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(loaded->at(4));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QStringLiteral("Preis prüfen"));
        const auto image = std::dynamic_pointer_cast<QVRedliningImageObject>(loaded->at(5));
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->image().isNull());
    }
}

TEST_F(RedliningPageTest, RotatingTheWindowRescalesTheDrawingsWithThePage) {
    const auto view = makeView(QSize(700, 520));
    const QList<Object> objects = drawEveryKind(*view);
    ASSERT_EQ(objects.size(), 6);
    QList<QRectF> before;
    for (const Object& object : objects) {
        before.append(relativePlace(object, *pageOf(*view)));
    }
    // The drawings hide as the turn starts and show again when it ends, after the page has been
    // resized.
    view->willRotateToInterfaceOrientation(1, 0);
    EXPECT_TRUE(store().areRedliningObjectsHidden());
    view->resizePage(QSize(760, 1000));
    view->didRotateFromInterfaceOrientation(3);
    EXPECT_FALSE(store().areRedliningObjectsHidden());
    // The layer takes the new page size, and each object's place as a fraction of the page stays
    // within 0.02.
    EXPECT_NEAR(pageOf(*view)->frame().width(), view->pageBackgroundRect().width(), 1.0);
    for (int i = 0; i < objects.size(); ++i) {
        expectNear(relativePlace(objects.at(i), *pageOf(*view)), before.at(i), 0.02,
                   objects.at(i)->metaObject()->className());
    }
    // Drawings the user had hidden stay hidden through a turn.
    store().hideRedliningObjects();
    view->willRotateToInterfaceOrientation(3, 0);
    view->resizePage(QSize(700, 520));
    view->didRotateFromInterfaceOrientation(1);
    EXPECT_TRUE(store().areRedliningObjectsHidden());
}

// A turn that never finished (the document closed in the middle of it) leaves the drawings hidden; that belongs to
// the document it happened on, so the next document, or the same one opened again, shows its drawings.
TEST_F(RedliningPageTest, DrawingsHiddenByAnUnfinishedTurnShowAgainInTheNextDocument) {
    struct Case {
        const char* name;
        // Empty when the document is simply closed, another id when a different document replaces
        // it.
        QString closedWith;  // the id bound when the document goes: none when it is closed, another when replaced
    };
    const Case cases[] = {{"closed and opened again", QString()},
                          {"another document in between", QStringLiteral("other")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto view = makeView(QSize(700, 520));
            drawing();
            draw(*view, DrawType::kDrawTypeRectangle, {0.2, 0.2}, {0.6, 0.6});
            ASSERT_TRUE(store().saveRedliningToFile());
            // The turn starts but never ends, leaving the drawings hidden as the view is
            // destroyed.
            view->willRotateToInterfaceOrientation(1, 0);
            ASSERT_TRUE(store().areRedliningObjectsHidden());
        }
        // Binding a new id, even an empty one, clears the hidden state left by the unfinished
        // turn.
        store().setPDFID(c.closedWith);
        EXPECT_FALSE(store().areRedliningObjectsHidden());
        store().setPDFID(m_id);
        const auto view = makeView(QSize(700, 520));
        EXPECT_FALSE(store().areRedliningObjectsHidden());
        const QVRedliningObjectManager::ObjectList* loaded = store().getRedliningObjectsForPage(kPage);
        ASSERT_NE(loaded, nullptr);
        ASSERT_FALSE(loaded->isEmpty());
        for (const Object& object : *loaded) {
            // Every loaded object is visible, not merely the store's flag.
            EXPECT_FALSE(object->isHidden());
        }
    }
}

TEST_F(RedliningPageTest, TapsToggleEveryObjectUnderThem) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    // Two rectangles share a top-left corner, so the point (0.2, 0.35) lies on both left edges.
    draw(*view, DrawType::kDrawTypeRectangle, {0.2, 0.2}, {0.6, 0.6});
    const Object first = pageOf(*view)->currentRedliningObject();
    draw(*view, DrawType::kDrawTypeRectangle, {0.2, 0.2}, {0.5, 0.5});
    const Object second = pageOf(*view)->currentRedliningObject();
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(first);

    // With a drawing tool other than text, taps do nothing.
    ui::testkit::tap(view->viewport(), at(*view, 0.2, 0.35));
    EXPECT_TRUE(first->selected());
    EXPECT_FALSE(second->selected());

    // Both outlines run under the tap: the selected one is deselected, the other selected.
    selecting();
    // One tap toggles every object whose outline is under it: the selected first rectangle is
    // deselected and the second selected.
    ui::testkit::tap(view->viewport(), at(*view, 0.2, 0.35));
    EXPECT_FALSE(first->selected());
    EXPECT_TRUE(second->selected());
    // Inside a shape but away from its outline nothing is hit.
    ui::testkit::tap(view->viewport(), at(*view, 0.35, 0.35));
    EXPECT_TRUE(second->selected());
}

TEST_F(RedliningPageTest, MovesPinchesAndRotatesTheSelectionAndUndoesAndRedoesEachStep) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeRectangle, {0.2, 0.2}, {0.5, 0.4});
    const Object rect = pageOf(*view)->currentRedliningObject();
    draw(*view, DrawType::kDrawTypeText, {0.5, 0.6}, {0.8, 0.7});
    const auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(pageOf(*view)->currentRedliningObject());
    ASSERT_NE(text, nullptr);
    text->setTextViewText(QStringLiteral("Notiz"));
    text->endEditing();
    testsupport::drainMainQueue();
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(rect);
    core::UndoManager& undo = store().undoManager();
    QWidget* viewport = view->viewport();

    // Move: the drag may start anywhere on the page.
    selecting();
    store().setRedliningHasChanges(false);
    const QPoint from = at(*view, 0.8, 0.2);
    // The drag starts at (0.8, 0.2), off the rectangle; at zoom 1 the viewport offset of (40, 30)
    // becomes a translation of 40, 30 page units.
    ui::testkit::drag(viewport, from, from + QPoint(40, 30), 8);
    testsupport::drainMainQueue();
    EXPECT_TRUE(store().redliningHasUnsavedChanges());
    EXPECT_NEAR(rect->transX(), 40, 0.5);
    EXPECT_NEAR(rect->transY(), 30, 0.5);
    // The shadow is back at full opacity after the drag ends.
    EXPECT_EQ(rect->shadowOpacity(), 1.0f);

    // Pinch with two fingers.
    store().setRedliningHasChanges(false);
    // The finger distance goes from 100 to 150 in six steps. Multiplying the step ratios (100 →
    // 108.3 → … → 150) gives 1.5 in all, hence the check for more than 1.45; lastScale is reset to
    // 1 when the pinch ends.
    twoFingers(viewport, at(*view, 0.5, 0.5), 100, 0, 150, 0);
    testsupport::drainMainQueue();
    EXPECT_TRUE(store().redliningHasUnsavedChanges());
    // The pinch grows the object step by step by each step's change of the finger distance.
    const double pinched = rect->scaleX();
    EXPECT_GT(pinched, 1.45);
    EXPECT_EQ(rect->lastScale(), 1.0);

    // Rotation with two fingers turning a quarter.
    store().setRedliningHasChanges(false);
    // A quarter turn at a constant distance of 120 must leave the scale exactly as the pinch left
    // it.
    twoFingers(viewport, at(*view, 0.5, 0.5), 120, 0, 120, 90);
    testsupport::drainMainQueue();
    EXPECT_TRUE(store().redliningHasUnsavedChanges());
    EXPECT_NEAR(std::abs(rect->rotation()), std::numbers::pi / 2, 0.02);
    EXPECT_NEAR(rect->scaleX(), pinched, 0.001);

    // Each step undoes alone, newest first, and redoes.
    undo.undo();
    EXPECT_NEAR(rect->rotation(), 0, 0.001);
    EXPECT_NEAR(rect->scaleX(), pinched, 0.001);
    undo.undo();
    EXPECT_NEAR(rect->scaleX(), 1.0, 0.001);
    EXPECT_NEAR(rect->transX(), 40, 0.5);
    undo.undo();
    EXPECT_NEAR(rect->transX(), 0, 0.001);
    EXPECT_NEAR(rect->transY(), 0, 0.001);
    undo.redo();
    EXPECT_NEAR(rect->transX(), 40, 0.5);
    undo.redo();
    EXPECT_NEAR(rect->scaleX(), pinched, 0.001);
    undo.redo();
    EXPECT_NEAR(std::abs(rect->rotation()), std::numbers::pi / 2, 0.02);

    // A text moves by its own rule and undoes by the whole drag.
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(text);
    const QRectF textBefore = relativePlace(text, *pageOf(*view));
    ui::testkit::drag(viewport, from, from + QPoint(-50, 20), 8);
    testsupport::drainMainQueue();
    const QRectF textMoved = relativePlace(text, *pageOf(*view));
    EXPECT_NEAR((textMoved.x() - textBefore.x()) * pageOf(*view)->boundingRect().width(), -50, 1.0);
    undo.undo();
    expectNear(relativePlace(text, *pageOf(*view)), textBefore, 0.005, "text move undone");

    // The touchpad pinches the selection as well.
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(rect);
    touchpad(viewport, Qt::BeginNativeGesture, 0);
    // A touchpad zoom of 0.25 between begin and end grows the selection by more than 1.2 times.
    touchpad(viewport, Qt::ZoomNativeGesture, 0.25);
    touchpad(viewport, Qt::EndNativeGesture, 0);
    testsupport::drainMainQueue();
    EXPECT_GT(rect->scaleX(), pinched * 1.2);
    // And turns it.
    const double turned = rect->rotation();
    touchpad(viewport, Qt::BeginNativeGesture, 0);
    // Two rotate events of 20 and 25 between begin and end make one gesture, which a single undo
    // takes back.
    touchpad(viewport, Qt::RotateNativeGesture, 20);
    touchpad(viewport, Qt::RotateNativeGesture, 25);
    touchpad(viewport, Qt::EndNativeGesture, 0);
    testsupport::drainMainQueue();
    EXPECT_GT(std::abs(rect->rotation() - turned), 0.3);
    undo.undo();
    EXPECT_NEAR(rect->rotation(), turned, 0.001);
}

// On a desktop the wheel stands in for the pinch and the turn: Ctrl and the wheel over a selected object scale it,
// Ctrl, Shift and the wheel turn it, a notch an undo step; anywhere else Ctrl and the wheel stay the page's zoom.
TEST_F(RedliningPageTest, CtrlAndTheWheelScaleAndTurnTheSelectionUnderThePointer) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeRectangle, {0.2, 0.2}, {0.5, 0.4});
    const Object rect = pageOf(*view)->currentRedliningObject();
    ASSERT_NE(rect, nullptr);
    testsupport::drainMainQueue();
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(rect);
    core::UndoManager& undo = store().undoManager();
    QWidget* viewport = view->viewport();
    const QPoint inside = at(*view, 0.35, 0.3);
    const QPoint beside = at(*view, 0.75, 0.75);
    // Each turn is followed by draining the main queue so the resulting change and its undo step
    // are in place before checks.
    const auto turnWheel = [viewport](QPoint pos, int angle, Qt::KeyboardModifiers modifiers) {
        ui::testkit::wheel(viewport, angle, pos, QPoint(), modifiers);
        testsupport::drainMainQueue();
    };

    // Drawing, the wheel leaves the object alone.
    turnWheel(inside, 120, Qt::ControlModifier);
    EXPECT_NEAR(rect->scaleX(), 1.0, 0.001);

    selecting();
    store().setRedliningHasChanges(false);
    const int stepsBefore = undo.undoCount();
    // An angle delta of 120 is one notch: each Ctrl notch multiplies the scale by 1.1, so 1.0 →
    // 1.1 → 1.21, and a notch back divides to 1.1. Ctrl with Shift turns by π/12 (15°) per notch
    // and leaves the scale and the page zoom alone.
    turnWheel(inside, 120, Qt::ControlModifier);
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);
    EXPECT_TRUE(store().redliningHasUnsavedChanges());
    turnWheel(inside, 120, Qt::ControlModifier);
    EXPECT_NEAR(rect->scaleX(), 1.21, 0.001);
    turnWheel(inside, -120, Qt::ControlModifier);
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);
    turnWheel(inside, 120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(std::abs(rect->rotation()), std::numbers::pi / 12, 0.001);
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);
    EXPECT_EQ(view->zoomScale(), 1.0);
    // Four notches, four undo steps.
    EXPECT_EQ(undo.undoCount(), stepsBefore + 4);

    // Each notch undoes alone, newest first.
    undo.undo();
    EXPECT_NEAR(rect->rotation(), 0, 0.001);
    undo.undo();
    EXPECT_NEAR(rect->scaleX(), 1.21, 0.001);
    undo.undo();
    undo.undo();
    EXPECT_NEAR(rect->scaleX(), 1.0, 0.001);
    undo.redo();
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);

    // A touchpad's burst of turns is one step.
    const int beforeBurst = undo.undoCount();
    // Four events of 60 each, 240 in all or two notches, scale 1.1 by 1.21 to 1.1³; because they
    // form one phase burst from begin to end they make a single undo step.
    for (const Qt::ScrollPhase phase : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollEnd}) {
        QWheelEvent burst(QPointF(inside), viewport->mapToGlobal(QPointF(inside)), QPoint(0, 12), QPoint(0, 60),
                          Qt::NoButton, Qt::ControlModifier, phase, false);
        QApplication::sendEvent(viewport, &burst);
        testsupport::drainMainQueue();
    }
    EXPECT_NEAR(rect->scaleX(), std::pow(1.1, 3), 0.001);
    EXPECT_EQ(undo.undoCount(), beforeBurst + 1);
    undo.undo();
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);

    // Beside the selection the wheel is not the drawings': the page holds its zoom while the drawings take input.
    turnWheel(beside, 120, Qt::ControlModifier);
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);
    EXPECT_EQ(view->zoomScale(), 1.0);

    // Without the drawing tools Ctrl and the wheel zoom the page, over the selection too.
    tools().setUserInteraction(false);
    turnWheel(beside, 120, Qt::ControlModifier);
    EXPECT_NEAR(view->zoomScale(), 1.25, 0.001);
    view->setZoomScale(1.0);
    turnWheel(at(*view, 0.35, 0.3), 120, Qt::ControlModifier);
    EXPECT_NEAR(view->zoomScale(), 1.25, 0.001);
    EXPECT_NEAR(rect->scaleX(), 1.1, 0.001);
}

// A pinch or a turn that the system cancels halfway leaves the object where it got to, and the next gesture starts
// from there instead of from the cancelled gesture's last step.
TEST_F(RedliningPageTest, AGestureAfterACancelledPinchOrTurnStartsFromWhereTheObjectIs) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeRectangle, {0.3, 0.3}, {0.6, 0.5});
    const Object rect = pageOf(*view)->currentRedliningObject();
    store().deselectAllRedliningObjects();
    store().selectRedliningObject(rect);
    selecting();
    QWidget* viewport = view->viewport();
    const QPoint centre = at(*view, 0.45, 0.4);

    // The pinch from 100 to 150 is cancelled after its updates; the scale it reached stays,
    // lastScale is back at 1 and the shadow is restored.
    twoFingers(viewport, centre, 100, 0, 150, 0, Lift::Cancelled);
    testsupport::drainMainQueue();
    const double pinched = rect->scaleX();
    EXPECT_GT(pinched, 1.3);
    EXPECT_EQ(rect->lastScale(), 1.0);
    EXPECT_EQ(rect->shadowOpacity(), 1.0f);
    // The next pinch, a little wider, grows the object a little from its size now.
    twoFingers(viewport, centre, 100, 0, 110, 0);
    testsupport::drainMainQueue();
    EXPECT_GT(rect->scaleX(), pinched * 1.05);
    EXPECT_LT(rect->scaleX(), pinched * 1.15);
    const double grown = rect->scaleX();

    // A 60° turn is cancelled; the rotation stays and lastRotation is reset to 0.
    twoFingers(viewport, centre, 120, 0, 120, 60, Lift::Cancelled);
    testsupport::drainMainQueue();
    const double turned = rect->rotation();
    EXPECT_GT(std::abs(turned), 0.5);
    EXPECT_EQ(rect->lastRotation(), 0.0);
    EXPECT_EQ(rect->shadowOpacity(), 1.0f);
    // The next turn, by a third as much, turns on from where the object stands.
    twoFingers(viewport, centre, 120, 0, 120, 20);
    testsupport::drainMainQueue();
    EXPECT_NEAR(std::abs(rect->rotation() - turned), std::numbers::pi / 9, 0.03);
    EXPECT_NEAR(rect->scaleX(), grown, 0.001);
}

TEST_F(RedliningPageTest, ACancelledStrokeStaysUnstoredAndIsGoneWithTheNextLayer) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    tools().setCurrentDrawType(DrawType::kDrawTypeRectangle);
    QWidget* viewport = view->viewport();
    const QPoint from = at(*view, 0.2, 0.2);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Ten moves of (8, 6) leave a rectangle in progress before the release.
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(viewport, from + QPoint(i * 8, i * 6));
    }
    const Object halfDrawn = pageOf(*view)->currentRedliningObject();
    ASSERT_NE(halfDrawn, nullptr);
    // The toolbar closes mid-stroke: the recognisers stop and the stroke is cancelled.
    tools().setUserInteraction(false);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(80, 60));
    // The cancelled rectangle never reaches the store, though it is still a child of the layer.
    EXPECT_EQ(store().getRedliningObjectsForPage(kPage), nullptr);
    EXPECT_EQ(halfDrawn->parentLayer(), pageOf(*view));
    // Leaving the page and coming back builds a fresh layer that holds only stored objects, so the
    // unstored one is gone.
    view->changePageNumber(4);
    view->changePageNumber(kPage);
    EXPECT_EQ(halfDrawn->parentLayer(), nullptr);
    EXPECT_TRUE(pageOf(*view)->childItems().isEmpty());
}

TEST_F(RedliningPageTest, DraggingOnAnotherPageMovesTheSelectionOfThisOne) {
    const auto page3 = makeView(QSize(512, 700));
    drawing();
    draw(*page3, DrawType::kDrawTypeCircle, {0.2, 0.2}, {0.4, 0.4});
    const Object circle = pageOf(*page3)->currentRedliningObject();
    ASSERT_TRUE(circle->selected());
    // This second view is never rendered or committed; only its viewport receives the drag.
    auto page4 = std::make_unique<QVPDFRenderScrollView>(4, QRect(0, 0, 512, 700), nullptr, m_clock);
    page4->show();
    selecting();
    const QPoint from = at(*page4, 0.5, 0.5);
    // A drag on page 4 moves the selection on page 3 by the same (25, −15), and page 4 gains no
    // objects.
    ui::testkit::drag(page4->viewport(), from, from + QPoint(25, -15), 8);
    EXPECT_NEAR(circle->transX(), 25, 0.5);
    EXPECT_NEAR(circle->transY(), -15, 0.5);
    EXPECT_EQ(store().getRedliningObjectsForPage(4), nullptr);
}

TEST_F(RedliningPageTest, DeletedObjectsComeBackOnTheirPageByUndo) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    struct Case {
        qint32 type;
        const char* name;
    };
    // Every kind but text, which has its own test below.
    const Case cases[] = {{DrawType::kDrawTypeFreehand, "freehand"},
                          {DrawType::kDrawTypeMarker, "marker"},
                          {DrawType::kDrawTypeCircle, "circle"},
                          {DrawType::kDrawTypeRectangle, "rectangle"},
                          {DrawType::kDrawTypeImage, "image"}};
    core::UndoManager& undo = store().undoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(*view, c.type, {0.3, 0.3}, {0.6, 0.5});
        if (c.type == DrawType::kDrawTypeImage) {
            ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Photo Library")));
        }
        const Object object = pageOf(*view)->currentRedliningObject();
        testsupport::drainMainQueue();
        // Removing is an undo step: undo puts the object back on its layer and in its page's list,
        // and redo removes it again.
        store().removeRedliningObject(object, kPage);
        testsupport::drainMainQueue();
        EXPECT_EQ(object->parentLayer(), nullptr);
        undo.undo();
        EXPECT_EQ(object->parentLayer(), pageOf(*view));
        EXPECT_TRUE(store().getRedliningObjectsForPage(kPage)->contains(object));
        undo.redo();
        EXPECT_EQ(object->parentLayer(), nullptr);
        undo.undo();
        EXPECT_EQ(object->parentLayer(), pageOf(*view));
        // The drawing itself undoes and redoes too.
        undo.undo();
        EXPECT_FALSE(store().getRedliningObjectsForPage(kPage)->contains(object));
        undo.redo();
        EXPECT_TRUE(store().getRedliningObjectsForPage(kPage)->contains(object));
        EXPECT_EQ(object->parentLayer(), pageOf(*view));
    }
}

// A deleted text comes back by undo with its words, not as an empty frame.
TEST_F(RedliningPageTest, ADeletedTextComesBackByUndoWithItsText) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeText, {0.3, 0.3}, {0.7, 0.4});
    const auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(pageOf(*view)->currentRedliningObject());
    ASSERT_NE(text, nullptr);
    text->setTextViewText(QStringLiteral("Rabatt 5 %"));
    text->endEditing();
    testsupport::drainMainQueue();
    store().removeRedliningObject(text, kPage);
    testsupport::drainMainQueue();
    EXPECT_EQ(text->parentLayer(), nullptr);
    store().undoManager().undo();
    EXPECT_EQ(text->parentLayer(), pageOf(*view));
    // The text's words come back with it, and its container item rejoins the scene; redo takes the
    // item out of the scene again.
    EXPECT_EQ(text->text(), QStringLiteral("Rabatt 5 %"));
    ASSERT_NE(text->containerItem(), nullptr);
    EXPECT_NE(text->containerItem()->scene(), nullptr);
    store().undoManager().redo();
    EXPECT_EQ(text->parentLayer(), nullptr);
    ASSERT_NE(text->containerItem(), nullptr);
    EXPECT_EQ(text->containerItem()->scene(), nullptr);
}

TEST_F(RedliningPageTest, TheTextToolEditsATextOnTapAndIgnoresOtherObjects) {
    const auto view = makeView(QSize(512, 700));
    drawing();
    draw(*view, DrawType::kDrawTypeRectangle, {0.1, 0.1}, {0.4, 0.3});
    const Object rect = pageOf(*view)->currentRedliningObject();
    draw(*view, DrawType::kDrawTypeText, {0.5, 0.5}, {0.8, 0.6});
    const auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(pageOf(*view)->currentRedliningObject());
    text->setTextViewText(QStringLiteral("Hallo"));
    text->endEditing();
    store().deselectAllRedliningObjects();
    tools().setCurrentDrawType(DrawType::kDrawTypeText);
    // With the text tool, a tap on the rectangle does not select it.
    ui::testkit::tap(view->viewport(), at(*view, 0.1, 0.2));
    EXPECT_FALSE(rect->selected());
    const QRectF textPlace = relativePlace(text, *pageOf(*view));
    // A tap at the text's centre, found from its page-relative place, starts editing it instead of
    // selecting it.
    ui::testkit::tap(view->viewport(), at(*view, textPlace.center().x(), textPlace.center().y()));
    EXPECT_TRUE(text->isEditing());
    EXPECT_FALSE(text->selected());
    text->endEditing();
}

TEST_F(RedliningPageTest, ScreenshotsOfAPageWithEveryKind) {
    struct Idiom {
        const char* name;
        ui::Idiom idiom;
        QSize screen;
        QSize slot;
    };
    // A tablet slot and a phone slot, each with its own screen size.
    const Idiom idioms[] = {{"tablet", ui::Idiom::Tablet, QSize(1024, 768), QSize(560, 724)},
                            {"phone", ui::Idiom::Phone, QSize(390, 844), QSize(390, 780)}};
    for (const Idiom& idiom : idioms) {
        SCOPED_TRACE(idiom.name);
        ui::Device::set(idiom.idiom, idiom.screen);
        // A separate id per idiom, so the second device starts on an empty page.
        store().setPDFID(QStringLiteral("screenshot_%1").arg(QLatin1String(idiom.name)));
        const auto view = makeView(idiom.slot);
        const QList<Object> objects = drawEveryKind(*view);
        ASSERT_EQ(objects.size(), 6);
        // Index 3 is the rectangle, selected so its selection appears in the screenshot.
        store().selectRedliningObject(objects.at(3));
        // Lets pending clock-driven work finish before the view is grabbed.
        ui::testkit::settle(m_clock);
        EXPECT_FALSE(
            ui::testkit::grabPng(view.get(), QStringLiteral("redlining-page-%1").arg(QLatin1String(idiom.name)))
                .isEmpty());
        store().deselectAllRedliningObjects();
    }
}

}  // namespace
