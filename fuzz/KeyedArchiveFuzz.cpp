/*
 * Feeds arbitrary bytes to the drawing loader and builds seed drawing files the way a save writes
 * them. The seeds are drawn through the shared tool state, a singleton, so the order of its setter
 * and reset calls decides which settings are current when each object is drawn. Each object is
 * then wrapped in a keyed archive whose top value is a dictionary from page number to an array of
 * objects.
 */
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/KeyedArchiver.h"
#include "tools/drawing-fixtures/DrawnObjects.h"

#include <QColor>
#include <QImage>

#include "fuzz/FuzzTarget.h"

#include <memory>

// A drawing file as a load reads it: the keyed archive with the drawing classes' allow-list, then the page lists
// of drawing objects, photos included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)QVRedliningObjectManager::drawingsFromData(fuzz::bytes(data, size));
    return 0;
}

namespace {

// Builds a dictionary keyed by integer page, where each value is a one-element array holding that
// page's object.
QByteArray drawingFile(const QList<std::pair<qint64, std::shared_ptr<QVRedliningObject>>>& objects) {
    archive::Value::Dictionary pages;
    for (const auto& [page, object] : objects) {
        // Each object's own page is set to the key it is filed under. The same objects are reused
        // across seeds, so a later call overwrites it before that file is archived; for example,
        // the marker is on page 1 alone and on page 12 in the combined file.
        object->setPage(page);
        pages.emplace_back(archive::Value::integer(page), archive::Value::array({archive::Value::object(object)}));
    }
    return archive::archivedData(archive::Value::dictionary(pages));
}

}  // namespace

// Drawing files as the app writes them: each kind of drawing alone, and all of them on several pages.
std::vector<QByteArray> fuzz::seeds() {
    QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    // Resetting first means the seeds do not depend on tool settings left by any earlier call.
    tool.resetToDefaultState();
    auto line = drawingfixtures::drawn<QVRedliningLineObject>({{10, 10}, {30, 15}, {50, 40}, {60, 70}, {90, 95}});
    // These settings change after the line is drawn and before the marker and the rectangle are
    // drawn.
    tool.setCurrentLineWidth(14.0);
    tool.setCurrentAlphaValue(0.4);
    tool.setCurrentLineDashPattern({6.5, 3.25});
    tool.setCurrentColor(QColor::fromRgbF(0.1f, 0.7f, 0.3f, 1.0f));
    auto marker = drawingfixtures::drawn<QVRedliningLineObject>({{100, 100}, {130, 115}, {150, 140}, {160, 170}});
    marker->rotateLayerWithRadians(0.45);
    marker->scaleLayerWithFactor(1.37);
    auto rect = drawingfixtures::drawn<QVRedliningRectObject>({{300, 300}, {420, 380}});
    // Back to defaults before the circle and the text.
    tool.resetToDefaultState();
    auto circle = drawingfixtures::drawn<QVRedliningCircleObject>({{100, 100}, {40, 160}});
    auto text = drawingfixtures::drawn<QVRedliningTextObject>({{100, 500}, {400, 560}});
    text->setTextViewText(QStringLiteral("Zwei Zeilen\nmit Umlauten: äöü ß"));
    text->endEditing();
    text->rotateLayerWithRadians(0.3);
    text->setupDrawingState();
    auto image = drawingfixtures::drawn<QVRedliningImageObject>({{50, 50}, {250, 150}});
    QImage photo(8, 6, QImage::Format_ARGB32);
    photo.fill(QColor(200, 40, 90));
    // The filled 8×6 ARGB photo makes this seed carry image data.
    image->imagePickerDidFinishPickingImage(photo, 0);

    std::vector<QByteArray> seeds;
    for (const auto& object :
         std::initializer_list<std::shared_ptr<QVRedliningObject>>{line, marker, rect, circle, text, image}) {
        seeds.push_back(drawingFile({{1, object}}));
    }
    seeds.push_back(drawingFile({{1, line}, {2, rect}, {3, circle}, {7, text}, {12, marker}}));
    // An archive of an empty value with no page dictionary, giving the loader a non-dictionary top
    // value.
    seeds.push_back(archive::archivedData(archive::Value()));
    return seeds;
}
