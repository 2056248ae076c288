/*
 * Draws sharp tiles of one page over its page bitmap once the view is zoomed past 1, fetching
 * missing tiles in the background. paint() draws the cached tiles and hands each missing visible
 * one to request(), which queues it in the shared Work and starts a drain on a global queue if
 * none runs. The drain draws requests in queue order and posts each result to the main queue,
 * where deliver() stores it in m_tiles and repaints that area. A generation counter, raised by
 * cancelPending(), marks everything queued or drawing before it as stale, so a change of page,
 * size, renderer or level drops old work. The cache is held to a byte budget by evicting tiles not
 * drawn in the latest paint.
 */
#include "QVPDFKit/QVPDFTiledLayer.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFTileGrid.h"
#include "platform/core/Dispatch.h"

#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// Held through a shared_ptr by the layer and by each running drain, so the mutex and condition
// variable stay alive until the drain's last notify, even if the layer's destructor returns first.
struct QVPDFTiledLayer::Work {
    // Everything one tile needs, captured at request time, so the drain reads no layer state while
    // it draws.
    struct Request {
        quint64 generation = 0;
        QVPDFPageRef page;
        QSizeF layerSize;
        int alignment = 2;
        int level = 1;
        QPoint tile;
        std::shared_ptr<const PageRenderer> renderer;
        QPointer<QVPDFTiledLayer> layer;
    };

    // Requests carrying an older value are stale. It is read without the mutex by the drain and by
    // deliver().
    std::atomic<quint64> generation{1};
    std::mutex mutex;
    std::deque<Request> pending;
    // Guarded by mutex. It is set by request() when it starts a drain and cleared by that drain on
    // an empty queue, so at most one drain runs per Work.
    bool draining = false;
    // Told when a drain ends, for the layer's destructor.
    std::condition_variable drained;

    // Holds the mutex only to pop, so request() and cancelPending() never wait on drawing.
    // Clearing draining happens under the same lock as the empty check, so a request pushed after
    // that check starts a fresh drain rather than being stranded.
    static void drain(const std::shared_ptr<Work>& work) {
        for (;;) {
            Request next;
            {
                std::lock_guard lock(work->mutex);
                if (work->pending.empty()) {
                    work->draining = false;
                    work->drained.notify_all();
                    return;
                }
                next = std::move(work->pending.front());
                work->pending.pop_front();
            }
            // cancelPending() raises the generation before it locks to clear the queue, so a
            // request popped in between is caught here.
            if (next.generation != work->generation.load()) {
                continue;
            }
            QImage image = drawTile(*next.renderer, *next.page, next.layerSize, next.alignment, next.level, next.tile);
            // Drawing takes long enough for the layer to move on or go meanwhile; a stale tile is dropped here, before
            // it touches the GUI library, which may be shutting down with the layer.
            if (next.generation != work->generation.load()) {
                continue;
            }
            // Premultiplied here, once, rather than by the painter on every paint of the GUI thread.
            if (!image.isNull()) {
                image.convertTo(QImage::Format_ARGB32_Premultiplied);
            }
            const QRectF paper = paperRect(*next.page, next.layerSize, next.alignment, next.level, next.tile);
            // The layer pointer is only looked at on the GUI thread, where the layer lives.
            dispatch::mainQueue().async([layer = next.layer, generation = next.generation, level = next.level,
                                         tile = next.tile, image = std::move(image), paper] {
                // A null QPointer means the layer is gone. deliver() checks the generation once
                // more, since a cancel may come after the drain's last check.
                if (layer) {
                    layer->deliver(generation, level, tile, image, paper);
                }
            });
        }
    }
};

QVPDFTiledLayer::QVPDFTiledLayer(int pageNumber, const QRectF& frame, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_pageNumber(pageNumber),
      m_renderer(PageRenderer::standard()),
      m_work(std::make_shared<Work>()) {
    // Without this flag, option->exposedRect is not filled in, and paint() picks its tiles by it.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    setFrame(frame);
    setVisible(false);
}

QVPDFTiledLayer::~QVPDFTiledLayer() {
    // Emptying the queue first lets the running drain end after its current tile, which is what
    // the wait below needs.
    cancelPending();
    // The tile being drawn is not stopped, but it is waited for: nothing of this layer runs on once it is gone,
    // not even into the application's own teardown.
    std::unique_lock lock(m_work->mutex);
    m_work->drained.wait(lock, [this] { return !m_work->draining; });
}

void QVPDFTiledLayer::changePageNumber(int pageNumber) {
    m_pageNumber = pageNumber;
    dropTiles();
}

void QVPDFTiledLayer::changePDFOrientation(int alignment) {
    // Unlike the page number, this keeps the cached tiles and the queue; only later requests use
    // the new alignment.
    m_pdfOrientation = alignment;
}

void QVPDFTiledLayer::commitStateForRendering() {
    dropTiles();
}

void QVPDFTiledLayer::setFrame(const QRectF& frame) {
    setPos(frame.topLeft());
    // A plain move keeps the tiles, since they are placed in layer coordinates.
    // prepareGeometryChange must come before boundingRect() changes.
    if (frame.size() != m_size) {
        prepareGeometryChange();
        m_size = frame.size();
        dropTiles();
    }
}

void QVPDFTiledLayer::setPageRenderer(std::shared_ptr<const PageRenderer> renderer) {
    // A null renderer falls back to the standard one.
    m_renderer = renderer ? std::move(renderer) : PageRenderer::standard();
    dropTiles();
}

void QVPDFTiledLayer::setMemoryBudget(qint64 bytes) {
    m_budget = bytes;
    // Tiles drawn in the latest paint are spared, so cachedBytes may stay above a lowered budget.
    evictOverBudget();
}

bool QVPDFTiledLayer::hasTile(int level, const QPoint& tile) const {
    return m_tiles.count(Key{level, tile.x(), tile.y()}) > 0;
}

QImage QVPDFTiledLayer::drawTile(const PageRenderer& renderer, const QVPDFPage& page, const QSizeF& layerSize,
                                 int alignment, int level, const QPoint& tile) {
    const QRect region = QVPDFTileGrid::tilePixelRect(layerSize, level, tile);
    // A tile outside the layer yields a null image; deliver() then stores nothing.
    if (region.isEmpty()) {
        return {};
    }
    const QRectF frame = PageRenderer::pageFrame(page, QRectF(QPointF(0, 0), layerSize), alignment);
    return renderer.render(page, PageRenderer::pixelRect(frame, level), region, PageRenderer::kQualityNone);
}

QRectF QVPDFTiledLayer::paperRect(const QVPDFPage& page, const QSizeF& layerSize, int alignment, int level,
                                  const QPoint& tile) {
    const QRectF frame = PageRenderer::pageFrame(page, QRectF(QPointF(0, 0), layerSize), alignment);
    const QRect pixels =
        PageRenderer::pixelRect(frame, level).intersected(QVPDFTileGrid::tilePixelRect(layerSize, level, tile));
    if (pixels.isEmpty()) {
        return {};
    }
    // Page-clipped tile pixels divided by the level give layer points: at level 2, pixels (512, 0,
    // 512, 300) become (256, 0, 256, 150).
    return QRectF(pixels.x() / qreal(level), pixels.y() / qreal(level), pixels.width() / qreal(level),
                  pixels.height() / qreal(level));
}

QRectF QVPDFTiledLayer::boundingRect() const {
    return QRectF(QPointF(0, 0), m_size);
}

void QVPDFTiledLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    const qreal zoom = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // At zoom 1 the page bitmap is already sharp.
    if (zoom <= 1.0) {
        return;
    }
    const qreal deviceRatio = widget ? widget->devicePixelRatioF() : painter->device()->devicePixelRatioF();
    // The level comes from zoom times device ratio. A new level cancels queued work, but tiles of
    // the old level stay cached under their own keys until evicted or dropped.
    const int level = QVPDFTileGrid::levelForZoom(zoom * deviceRatio);
    if (level != m_level) {
        m_level = level;
        cancelPending();
    }

    // Every paint gets a new stamp. Tiles drawn or delivered under it are the ones evictOverBudget
    // spares.
    ++m_paintStamp;
    QVPDFPageRef page;
    bool pageLooked = false;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QPoint& tile : QVPDFTileGrid::tilesIn(option->exposedRect, m_size, level)) {
        const auto found = m_tiles.find(Key{level, tile.x(), tile.y()});
        if (found != m_tiles.end()) {
            found->second.lastPaint = m_paintStamp;
            // The tile covers the bitmap beneath, so its paper must be opaque.
            if (!found->second.paper.isEmpty()) {
                painter->fillRect(found->second.paper, Qt::white);
            }
            painter->drawImage(QVPDFTileGrid::tileLayerRect(m_size, level, tile), found->second.image);
            continue;
        }
        // The page is looked up once per paint, and only when some tile is missing.
        if (!pageLooked) {
            page = QVPDFDocument::getInstance().getPage(m_pageNumber);
            pageLooked = true;
        }
        // A missing page leaves its tiles empty.
        if (page) {
            request(page, level, tile);
        }
    }
}

QVariant QVPDFTiledLayer::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Hidden tiles are not looked at, so nothing queued for them is worth the engine's time.
    if (change == ItemVisibleHasChanged && !value.toBool()) {
        cancelPending();
    }
    return QGraphicsObject::itemChange(change, value);
}

void QVPDFTiledLayer::request(const QVPDFPageRef& page, int level, const QPoint& tile) {
    const Key key{level, tile.x(), tile.y()};
    // One request per key stays in m_inFlight until its delivery or a cancel, so repeated paints
    // do not queue it twice.
    if (!m_inFlight.insert(key).second) {
        return;
    }
    bool startDrain = false;
    {
        std::lock_guard lock(m_work->mutex);
        m_work->pending.push_back(Work::Request{m_work->generation.load(), page, m_size, m_pdfOrientation, level, tile,
                                                m_renderer, QPointer<QVPDFTiledLayer>(this)});
        if (!m_work->draining) {
            m_work->draining = true;
            startDrain = true;
        }
    }
    if (startDrain) {
        // The task holds its own copy of the shared_ptr, keeping Work alive for the whole drain.
        dispatch::globalQueue(dispatch::Priority::High).async([work = m_work] { Work::drain(work); });
    }
}

void QVPDFTiledLayer::deliver(quint64 generation, int level, const QPoint& tile, const QImage& image,
                              const QRectF& paper) {
    // A stale delivery leaves m_inFlight alone; the cancel that made it stale already cleared it.
    if (generation != m_work->generation.load()) {
        return;
    }
    const Key key{level, tile.x(), tile.y()};
    m_inFlight.erase(key);
    if (image.isNull()) {
        return;
    }
    Tile& entry = m_tiles[key];
    // Subtracts a replaced image's size; a new entry's default image counts 0 bytes.
    m_cachedBytes += image.sizeInBytes() - entry.image.sizeInBytes();
    entry.image = image;
    entry.paper = paper;
    // The current stamp spares this tile from the eviction just below.
    entry.lastPaint = m_paintStamp;
    evictOverBudget();
    update(QVPDFTileGrid::tileLayerRect(m_size, level, tile));
    Q_EMIT tileDelivered(level, tile);
}

void QVPDFTiledLayer::cancelPending() {
    // Raised before the lock, so a drain holding a popped request sees the change at its next
    // check.
    m_work->generation.fetch_add(1);
    std::lock_guard lock(m_work->mutex);
    m_work->pending.clear();
    m_inFlight.clear();
}

void QVPDFTiledLayer::dropTiles() {
    cancelPending();
    m_tiles.clear();
    m_cachedBytes = 0;
    update();
}

void QVPDFTiledLayer::evictOverBudget() {
    // Each round scans every tile for the oldest stamp below the current one. With stamps 3 and 5
    // and a current stamp of 7, the 3 goes first, then the 5. When only current tiles remain, the
    // loop stops over budget.
    while (m_cachedBytes > m_budget) {
        auto oldest = m_tiles.end();
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
            if (it->second.lastPaint < m_paintStamp &&
                (oldest == m_tiles.end() || it->second.lastPaint < oldest->second.lastPaint)) {
                oldest = it;
            }
        }
        if (oldest == m_tiles.end()) {
            return;
        }
        m_cachedBytes -= oldest->second.image.sizeInBytes();
        m_tiles.erase(oldest);
    }
}
