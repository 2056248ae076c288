#pragma once

#include "QVPDFKit/PageRenderer.h"
#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/ImageView.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QVPDFRenderScrollView;

namespace ui {
class ActivityIndicator;
}

// A page drawn once into a bitmap, off the GUI thread, on the view's own serial queue: renders of one view never
// overlap, while different views render side by side. Every render remembers the page it was asked for; when the
// view shows another page by the time the render runs or delivers, the render is dropped without its completion.
// Such stale renders skip the engine altogether, because the engine serialises all drawing and a wasted page
// delays the one the user waits for.
//
// Inside a render view the bitmap keeps the paper transparent: the render view's scene paints the white page under
// it. Thumbnails, whose files must be opaque, and views outside a render view get the page laid on white.
class QVPDFImageView : public ui::ImageView {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    static constexpr int kLoadBoxSize = 40;
    static constexpr int kActivitySize = 10;
    static constexpr dispatch::Clock::Duration kLoadFadeDuration{500};

    // initWithFrame: alignment 2, aspect fill.
    explicit QVPDFImageView(const QRect& frame, QWidget* parent = nullptr,
                            dispatch::Clock& clock = dispatch::Clock::system());
    ~QVPDFImageView() override;

    // Set the state only; nothing is drawn until the next commit.
    void changePageNumber(int pageNumber);
    void changePDFOrientation(int alignment);

    // Renders; `finish` is posted to the main queue once the image is shown.
    void commitStateForRenderingWithFinishBlock(Block finish);
    // The render itself; `completion` runs on the main queue after the image is set, and never for a render
    // whose page changed meanwhile or that found no page.
    void renderImageFromPDFWithCompletionBlock(Block completion);

    // Thumbnail mode: renders at scale 1 in the page's own aspect and caches the PNG. Stays on.
    void renderThumbnail();
    bool isRenderingThumbnail() const { return m_renderThumbnail; }
    // "<tmp>/thum<file name>_<page>-<width>x<height>.png", width and height with six decimals. Empty when no
    // document is open or its name could leave the folder.
    QString getThumbPath() const;

    void showDarkView();
    void hideDarkView();
    void showLoadView();
    void hideLoadViewWithCompletionBlock(Block completion);
    bool isDarkViewShown() const { return m_darkView != nullptr; }
    bool isLoadViewShown() const { return m_loadView != nullptr; }

    // Shrinks the frame to the image's aspect around the old centre.
    void resizeViewToFitImage();

    int pageNumber() const { return m_pageNumber; }
    int pdfOrientation() const { return m_pdfOrientation; }
    QVPDFRenderScrollView* renderView() const;
    void setRenderView(QVPDFRenderScrollView* renderView);

    // Which queue priority renders get: the visible page before its neighbours, thumbnails after both. A change
    // applies once the renders already queued are through, so renders of one view stay in order.
    void setRenderPriority(dispatch::Priority priority);
    dispatch::Priority renderPriority() const { return m_priority; }
    // Renders requested and not yet delivered or dropped.
    int pendingRenderCount() const { return m_pendingRenders; }

    void setPageRenderer(std::shared_ptr<const PageRenderer> renderer);

Q_SIGNALS:
    // A render ended: delivered, dropped for another page, or stopped for lack of a page. The engine is free of it.
    void renderFinished();

private:
    struct Job;
    static void run(const Job& job);
    void deliver(int requestedPage, const QImage& image, bool thumbnail, const Block& completion);
    void renderEnded();
    void removeLoadOverlay();

    dispatch::Clock& m_clock;
    QPointer<QWidget> m_darkView;
    QPointer<QWidget> m_loadView;
    QPointer<ui::ActivityIndicator> m_actView;
    bool m_renderThumbnail = false;
    std::unique_ptr<dispatch::SerialQueue> m_queue;
    dispatch::Priority m_priority = dispatch::Priority::Default;
    dispatch::Priority m_queuePriority = dispatch::Priority::Default;
    int m_pendingRenders = 0;
    int m_pageNumber = 0;
    // The page as the render queue sees it; written only on the GUI thread.
    std::shared_ptr<std::atomic<int>> m_livePage;
    int m_pdfOrientation = 2;
    QPointer<QVPDFRenderScrollView> m_renderView;
    std::shared_ptr<const PageRenderer> m_renderer;
    bool m_fading = false;
    std::vector<Block> m_fadeBlocks;
};
