#pragma once

#include "platform/core/Operation.h"

#include <QImage>

#include <functional>
#include <mutex>

// Renders one page of the open document into a small picture for the page grid, or reads it from the document's
// thumbnail folder when an earlier operation already rendered it. Runs on the thumbnail queue's threads; the result
// reaches the completion block on the main queue.
//
// An operation that was cancelled delivers nothing: neither before it starts, nor while it sets up its bitmap, nor
// after it drew, because the grid cancels it from the main thread when the cell it was made for shows another page
// and a late picture would land on the wrong page.
class PDFThumbRenderOperation final : public dispatch::Operation {
public:
    using CompletionBlock = std::function<void(const QImage& image)>;

    // The page grid's size: the longer side of a picture, in points before the screen's scale.
    static constexpr qint64 kGridPixelSize = 140;

    // Must be made on the main thread: it reads the screen's scale there.
    PDFThumbRenderOperation(qint64 pageNumber, qint64 largestPixelSize, CompletionBlock completion);

    qint64 pageNumber() const { return m_pageNumber; }
    qint64 largestPixelSize() const { return m_largestPixelSize; }
    // The picture once the operation finished; null when none was made.
    QImage image() const;
    // Whether the picture came from the cache folder rather than from the renderer.
    bool loadedFromCache() const;

    // The pixel size of the picture of a page whose shown box (rotation applied) is `shownBox`, before the screen's
    // scale: the longer side `largestPixelSize`, each side truncated and then made even.
    static QSize pictureSize(const QSizeF& shownBox, qint64 largestPixelSize);

protected:
    void main() override;

private:
    // Null without a page, a size or the engine's marks; `stopped` when cancelled before drawing.
    QImage render(bool* stopped) const;
    void deliver(const QImage& image, bool fromCache);

    const qint64 m_pageNumber;
    const qint64 m_largestPixelSize;
    const qreal m_screenScale;
    CompletionBlock m_completion;
    mutable std::mutex m_resultMutex;
    QImage m_image;
    bool m_fromCache = false;
};
