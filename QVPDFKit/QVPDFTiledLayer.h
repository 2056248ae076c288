#pragma once

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFPage.h"

#include <QGraphicsObject>
#include <QImage>
#include <QPoint>

#include <map>
#include <memory>
#include <set>
#include <tuple>

// The sharp layer over a page bitmap while zoomed in.
//
// Design: paint() runs on the GUI thread and only draws tiles it already has; for every visible tile it lacks it
// queues a request. One background drain per layer works the queue front to back, so the tiles the user looks at
// come first and the engine (which serialises all rendering anyway) never holds a backlog. Every request carries
// the layer's generation; a page change, a redraw or a new zoom level starts a new generation, which empties the
// queue and makes anything still in flight be thrown away on arrival. A request holds the page, and through it the
// document's engines, so a close meanwhile cannot free them under the drain. Finished tiles live in a cache bounded
// by bytes; tiles drawn in the latest paint are never evicted, since they are on screen.
class QVPDFTiledLayer : public QGraphicsObject {
    Q_OBJECT

public:
    static constexpr qint64 kDefaultMemoryBudget = qint64(64) * 1024 * 1024;

    // Hidden until the render view zooms in.
    QVPDFTiledLayer(int pageNumber, const QRectF& frame, QGraphicsItem* parent = nullptr);
    ~QVPDFTiledLayer() override;

    // Sets the page and drops every tile.
    void changePageNumber(int pageNumber);
    // Sets the alignment only; it shows with the next redraw.
    void changePDFOrientation(int alignment);
    // Drops every tile, so the layer redraws what is visible.
    void commitStateForRendering();

    int pageNumber() const { return m_pageNumber; }
    void setPageNumber(int pageNumber) { m_pageNumber = pageNumber; }
    int pdfOrientation() const { return m_pdfOrientation; }
    void setPdfOrientation(int alignment) { m_pdfOrientation = alignment; }

    // Position in the parent and size; a new size drops the tiles, which were cut for the old one.
    void setFrame(const QRectF& frame);
    QSizeF layerSize() const { return m_size; }

    void setPageRenderer(std::shared_ptr<const PageRenderer> renderer);
    void setMemoryBudget(qint64 bytes);
    qint64 memoryBudget() const { return m_budget; }
    qint64 cachedBytes() const { return m_cachedBytes; }
    int cachedTileCount() const { return static_cast<int>(m_tiles.size()); }
    bool hasTile(int level, const QPoint& tile) const;

    // One tile of `page` laid into a layer of `layerSize` with `alignment`: the page's marks on transparency, drawn
    // without image smoothing. Any thread.
    static QImage drawTile(const PageRenderer& renderer, const QVPDFPage& page, const QSizeF& layerSize, int alignment,
                           int level, const QPoint& tile);
    // The part of that tile, in layer points, that the page covers: painted white under the tile, on the page's
    // pixel edges at the tile's level. Empty where the tile holds no page.
    static QRectF paperRect(const QVPDFPage& page, const QSizeF& layerSize, int alignment, int level,
                            const QPoint& tile);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // A tile arrived and is in the cache.
    void tileDelivered(int level, QPoint tile);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    using Key = std::tuple<int, int, int>;  // level, column, row
    struct Tile {
        QImage image;
        QRectF paper;
        quint64 lastPaint = 0;
    };
    struct Work;

    void cancelPending();
    void dropTiles();
    void request(const QVPDFPageRef& page, int level, const QPoint& tile);
    void deliver(quint64 generation, int level, const QPoint& tile, const QImage& image, const QRectF& paper);
    void evictOverBudget();

    int m_pageNumber;
    int m_pdfOrientation = 2;
    QSizeF m_size;
    std::shared_ptr<const PageRenderer> m_renderer;
    std::shared_ptr<Work> m_work;
    std::map<Key, Tile> m_tiles;
    std::set<Key> m_inFlight;
    qint64 m_cachedBytes = 0;
    qint64 m_budget = kDefaultMemoryBudget;
    quint64 m_paintStamp = 0;
    int m_level = 1;
};
