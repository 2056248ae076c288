#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <vector>

// How a zoomed page is cut into tiles. A level is a power of two at or above the zoom scale, so that a tile is
// never magnified on screen; each tile is kTileSize device pixels square at its level and so covers
// kTileSize / level points of the layer.
class QVPDFTileGrid {
public:
    static constexpr int kTileSize = 1024;
    // Levels 2, 4, 8 and 16 above the page bitmap's own 1.
    static constexpr int kLevelsOfDetailBias = 4;
    static constexpr int kMaxLevel = 1 << kLevelsOfDetailBias;

    QVPDFTileGrid() = default;

    // Level 1 for a zoom at or below 1 (the bitmap serves), else the smallest power of two >= zoom, at most
    // kMaxLevel.
    static int levelForZoom(qreal zoom);

    // The layer at `level`, in device pixels.
    static QRect levelPixelBounds(const QSizeF& layerSize, int level);
    // The tile's pixels at its level, cut at the layer's edge; empty outside the layer.
    static QRect tilePixelRect(const QSizeF& layerSize, int level, const QPoint& tile);
    // The tile's area in layer points.
    static QRectF tileLayerRect(const QSizeF& layerSize, int level, const QPoint& tile);
    // Column and row of every tile that meets `layerRect`, row by row from the top left.
    static std::vector<QPoint> tilesIn(const QRectF& layerRect, const QSizeF& layerSize, int level);
};
