#include "QVPDFKit/QVPDFSearchLayer.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "QVPDFKit/QVPDFTransform.h"

#include <QPainter>

QVPDFSearchLayer::QVPDFSearchLayer(int pageNumber, const QRectF& frame, QGraphicsItem* parent)
    : QGraphicsItem(parent), m_pageNumber(pageNumber), m_size(frame.size()) {
    setPos(frame.topLeft());
    // Only the marks draw; everything else of the page shows through, and presses go to what lies below.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void QVPDFSearchLayer::changePageNumber(int pageNumber) {
    m_pageNumber = pageNumber;
    refreshSelections();
}

void QVPDFSearchLayer::changePDFOrientation(int alignment) {
    m_pdfOrientation = alignment;
    update();
}

void QVPDFSearchLayer::refreshSelections() {
    QVPDFDocument& document = QVPDFDocument::getInstance();
    // Asking a document that has no manager (none since the last close) would make an empty one for nothing.
    std::optional<QList<QVPDFSelection>> selections;
    if (document.hasSelectionManager()) {
        selections = document.selectionManager().getPDFSelectionsForPage(m_pageNumber);
    }
    setSelectionsArray(selections.value_or(QList<QVPDFSelection>()));
}

void QVPDFSearchLayer::setSelectionsArray(const QList<QVPDFSelection>& selections) {
    m_selections = selections;
    update();
}

void QVPDFSearchLayer::setFrame(const QRectF& frame) {
    if (frame.size() != m_size) {
        prepareGeometryChange();
        m_size = frame.size();
    }
    setPos(frame.topLeft());
    update();
}

QRectF QVPDFSearchLayer::boundingRect() const {
    return {QPointF(0, 0), m_size};
}

std::optional<QTransform> QVPDFSearchLayer::pageToLayer() const {
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(m_pageNumber);
    if (!page || m_size.isEmpty()) {
        return std::nullopt;
    }
    const QRectF bounds(QPointF(0, 0), m_size);
    const QTransform drawing =
        QVPDFTransform::myPageGetDrawingTransform(*page, kQVPDFCropBox, bounds, 0, true, m_pdfOrientation);
    // The drawing transform maps into a y-up destination, as every drawer of the kit uses it; the flip turns that into
    // the scene's y-down coordinates, as the page bitmap does.
    const QTransform flip(1, 0, 0, -1, 0, m_size.height());
    return drawing * flip;
}

QRectF QVPDFSearchLayer::markRect(const QVPDFSelection& selection) const {
    const std::optional<QTransform> toLayer = pageToLayer();
    if (!toLayer) {
        return {};
    }
    QRectF around;
    for (const QVPDFSelection::Piece& piece : selection.pieces()) {
        around = around.united((piece.transform * *toLayer).mapRect(piece.rect.normalized()));
    }
    return around;
}

void QVPDFSearchLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (m_selections.isEmpty()) {
        return;
    }
    const std::optional<QTransform> toLayer = pageToLayer();
    if (!toLayer) {
        return;
    }
    painter->save();
    const QTransform base = painter->worldTransform();
    painter->setPen(Qt::NoPen);
    painter->setBrush(highlightColor());
    painter->setOpacity(painter->opacity() * kHighlightAlpha);
    // Multiplied, so the word under the mark stays as dark as it was and only the paper takes the colour.
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const QVPDFSelection& selection : m_selections) {
        // Every line of the match: its text space to page space (the piece's own transform), then page space to the
        // layer, then the view.
        for (const QVPDFSelection::Piece& piece : selection.pieces()) {
            painter->setWorldTransform(piece.transform * *toLayer * base);
            painter->drawRect(piece.rect.normalized());
        }
    }
    painter->restore();
}
