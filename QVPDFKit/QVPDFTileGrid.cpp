/*
 * Maps layer points to tile columns and rows at a zoom level by plain arithmetic; pixel values are
 * scaled by the level and clipped to the layer, rounded up to whole pixels, so edge tiles come out
 * smaller.
 */
#include "QVPDFKit/QVPDFTileGrid.h"

#include <algorithm>
#include <cmath>

int QVPDFTileGrid::levelForZoom(qreal zoom) {
    int level = 1;
    // Doubles from 1 until it reaches the zoom or kMaxLevel: zoom 3 gives 4, zoom 0.5 gives 1,
    // zoom 40 gives 16.
    while (level < kMaxLevel && level < zoom) {
        level *= 2;
    }
    return level;
}

QRect QVPDFTileGrid::levelPixelBounds(const QSizeF& layerSize, int level) {
    return QRect(0, 0, static_cast<int>(std::ceil(layerSize.width() * level)),
                 static_cast<int>(std::ceil(layerSize.height() * level)));
}

QRect QVPDFTileGrid::tilePixelRect(const QSizeF& layerSize, int level, const QPoint& tile) {
    const QRect cell(tile.x() * kTileSize, tile.y() * kTileSize, kTileSize, kTileSize);
    // A layer 600 by 800 at level 4 is 2400 by 3200 pixels, so tile (2, 3) is cut to 352 by 128 at
    // 2048, 3072; tileLayerRect divides by 4 to 88 by 32 points at 512, 768.
    return cell.intersected(levelPixelBounds(layerSize, level));
}

QRectF QVPDFTileGrid::tileLayerRect(const QSizeF& layerSize, int level, const QPoint& tile) {
    const QRect pixels = tilePixelRect(layerSize, level, tile);
    return QRectF(pixels.x() / qreal(level), pixels.y() / qreal(level), pixels.width() / qreal(level),
                  pixels.height() / qreal(level));
}

std::vector<QPoint> QVPDFTileGrid::tilesIn(const QRectF& layerRect, const QSizeF& layerSize, int level) {
    std::vector<QPoint> tiles;
    const QRect bounds = levelPixelBounds(layerSize, level);
    const QRectF wanted =
        QRectF(layerRect.x() * level, layerRect.y() * level, layerRect.width() * level, layerRect.height() * level)
            .intersected(QRectF(bounds));
    if (wanted.isEmpty()) {
        return tiles;
    }
    const int firstColumn = static_cast<int>(std::floor(wanted.left() / kTileSize));
    const int firstRow = static_cast<int>(std::floor(wanted.top() / kTileSize));
    // An edge that falls exactly on a tile boundary does not reach into the next tile.
    const int lastColumn = static_cast<int>(std::ceil(wanted.right() / kTileSize)) - 1;
    const int lastRow = static_cast<int>(std::ceil(wanted.bottom() / kTileSize)) - 1;
    for (int row = std::max(0, firstRow); row <= lastRow; ++row) {
        for (int column = std::max(0, firstColumn); column <= lastColumn; ++column) {
            tiles.emplace_back(column, row);
        }
    }
    return tiles;
}
