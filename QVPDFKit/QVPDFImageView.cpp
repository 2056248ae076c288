#include "QVPDFKit/QVPDFImageView.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "platform/core/Container.h"
#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The live page of a view that is gone.
constexpr int kNoLivePage = std::numeric_limits<int>::min();

// A plain coloured rectangle with optionally rounded corners: the dark overlay and the load box.
class FilledBox final : public QWidget {
public:
    FilledBox(const QColor& color, qreal radius, QWidget* parent) : QWidget(parent), m_color(color), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_color;
    qreal m_radius;
};

bool hasNaN(const QRectF& rect) {
    return std::isnan(rect.x()) || std::isnan(rect.y()) || std::isnan(rect.width()) || std::isnan(rect.height());
}

QRect centredIn(const QRect& outer, int size) {
    return QRect(outer.x() + (outer.width() - size) / 2, outer.y() + (outer.height() - size) / 2, size, size);
}

void discard(QWidget* widget) {
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

bool writePrivatePng(const QString& path, const QImage& image) {
    // A thumbnail file is a picture of the page alone: opaque, without an alpha channel that readers elsewhere
    // would show as a checkerboard or black. What the page leaves transparent shows white, as on screen.
    QImage opaque(image.size(), QImage::Format_RGB888);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(QPoint(0, 0), image);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !opaque.save(&buffer, "PNG")) {
        return false;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(png) == png.size() && file.commit();
}

}  // namespace

struct QVPDFImageView::Job {
    int requestedPage = 0;
    std::shared_ptr<std::atomic<int>> livePage;
    std::shared_ptr<const QVPDFEngines> engines;
    std::shared_ptr<const PageRenderer> renderer;
    // The slot to fill (thumbnail mode: the frame, whose size bounds the thumbnail).
    QRectF target;
    qreal scale = 1.0;
    int alignment = 2;
    int quality = PageRenderer::kQualityHigh;
    bool thumbnail = false;
    // Nothing paints the white page under this view's bitmap: a thumbnail (whose file must be opaque anyway) or a
    // view outside a render view's scene.
    bool onWhite = false;
    Block completion;
    QPointer<QVPDFImageView> view;
};

QVPDFImageView::QVPDFImageView(const QRect& frame, QWidget* parent, dispatch::Clock& clock)
    : ui::ImageView(parent),
      m_clock(clock),
      m_livePage(std::make_shared<std::atomic<int>>(0)),
      m_renderer(PageRenderer::standard()) {
    setGeometry(frame);
    setContentMode(ui::ContentMode::AspectFill);
}

QVPDFImageView::~QVPDFImageView() {
    // No page matches this, so a render in flight finds itself stale once the engine is done.
    m_livePage->store(kNoLivePage);
}

void QVPDFImageView::changePageNumber(int pageNumber) {
    m_pageNumber = pageNumber;
    m_livePage->store(pageNumber);
}

void QVPDFImageView::changePDFOrientation(int alignment) {
    m_pdfOrientation = alignment;
}

QVPDFRenderScrollView* QVPDFImageView::renderView() const {
    return m_renderView;
}

void QVPDFImageView::setRenderView(QVPDFRenderScrollView* renderView) {
    m_renderView = renderView;
}

void QVPDFImageView::setPageRenderer(std::shared_ptr<const PageRenderer> renderer) {
    m_renderer = renderer ? std::move(renderer) : PageRenderer::standard();
}

void QVPDFImageView::setRenderPriority(dispatch::Priority priority) {
    m_priority = priority;
    if (m_pendingRenders == 0) {
        m_queue.reset();
    }
}

void QVPDFImageView::renderThumbnail() {
    if (!m_renderThumbnail && m_priority == dispatch::Priority::Default) {
        setRenderPriority(dispatch::Priority::Low);
    }
    m_renderThumbnail = true;
}

void QVPDFImageView::commitStateForRenderingWithFinishBlock(Block finish) {
    renderImageFromPDFWithCompletionBlock([finish = std::move(finish)] {
        if (finish) {
            dispatch::mainQueue().async(finish);
        }
    });
}

void QVPDFImageView::renderImageFromPDFWithCompletionBlock(Block completion) {
    if (!m_queue) {
        m_queue = std::make_unique<dispatch::SerialQueue>(QStringLiteral("QVPDFImageView.render"), m_priority);
        m_queuePriority = m_priority;
    }
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    Job job;
    job.requestedPage = m_pageNumber;
    job.livePage = m_livePage;
    job.engines = document.engines();
    job.renderer = m_renderer;
    // The geometry is read here, on the GUI thread, rather than by the queue waiting on the GUI thread: a render
    // never blocks on the GUI thread, so closing or destroying views never waits for one.
    if (m_renderThumbnail) {
        job.target = QRectF(geometry());
    } else if (m_renderView) {
        job.target = QRectF(QPointF(0, 0), m_renderView->contentSize());
    } else {
        job.target = QRectF(QPointF(0, 0), QSizeF(size()));
    }
    job.scale = m_renderThumbnail ? 1.0 : devicePixelRatioF();
    job.alignment = m_pdfOrientation;
    job.quality = document.getRenderingQuality();
    job.thumbnail = m_renderThumbnail;
    job.onWhite = m_renderThumbnail || !m_renderView;
    job.completion = std::move(completion);
    job.view = this;
    ++m_pendingRenders;
    m_queue->async([job = std::move(job)] { run(job); });
}

void QVPDFImageView::run(const Job& job) {
    const QPointer<QVPDFImageView> view = job.view;
    dispatch::mainQueue().async([view] {
        if (view) {
            view->showLoadView();
        }
    });

    const QVPDFPageRef page = job.engines ? job.engines->page(job.livePage->load()) : nullptr;
    if (!page) {
        dispatch::mainQueue().async([view] {
            if (view) {
                view->hideLoadViewWithCompletionBlock({});
                view->setImage({});
                view->renderEnded();
            }
        });
        return;
    }
    const auto stop = [view] {
        dispatch::mainQueue().async([view] {
            if (view) {
                view->renderEnded();
            }
        });
    };
    if (hasNaN(job.target)) {
        LOG_ERROR(QStringLiteral("Dest rect contains Nan."));
        stop();
        return;
    }
    const QRectF effective = page->effectiveBox();
    if (hasNaN(effective)) {
        LOG_ERROR(QStringLiteral("Effective rect contains Nan."));
        stop();
        return;
    }

    QSizeF canvasPoints = job.target.size();
    if (job.thumbnail) {
        // The page as it shows, quarter turns included, so that the thumbnail takes the page's visible aspect.
        QSizeF shown = effective.size();
        if (page->rotationAngle() == 90 || page->rotationAngle() == 270) {
            shown.transpose();
        }
        const QSizeF frame = job.target.size();
        const qreal s = std::min({shown.width() / frame.width(), frame.width() / shown.width(),
                                  shown.height() / frame.height(), frame.height() / shown.height()});
        canvasPoints = QSizeF(std::round(shown.width() * s), std::round(shown.height() * s));
    }

    // A render whose page changed before it ran is dropped on delivery anyway.
    QImage image;
    bool current = job.requestedPage == job.livePage->load();
    if (current) {
        image = job.renderer->renderFitted(*page, canvasPoints, job.alignment, job.scale, job.quality);
        // The page may change, or the view go, while the engine draws; a stale bitmap is dropped before the GUI
        // library's conversions see it.
        current = job.requestedPage == job.livePage->load();
        if (!current) {
            image = QImage();
        } else if (job.onWhite) {
            // Done here rather than when the pixmap is made on the GUI thread, which would convert it there.
            image = PageRenderer::onWhite(image);
        } else if (!image.isNull()) {
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        }
    }
    dispatch::mainQueue().async([view, requested = job.requestedPage, image = std::move(image), skipped = !current,
                                 thumbnail = job.thumbnail, completion = job.completion] {
        if (view) {
            view->deliver(skipped ? -1 : requested, image, thumbnail, completion);
        }
    });
}

void QVPDFImageView::deliver(int requestedPage, const QImage& image, bool thumbnail, const Block& completion) {
    renderEnded();
    const bool current = requestedPage == m_pageNumber;
    if (thumbnail && current && !image.isNull()) {
        const QString path = getThumbPath();
        if (path.isEmpty() || !writePrivatePng(path, image)) {
            LOG_WARN(QStringLiteral("Cannot cache the thumbnail of page %1").arg(requestedPage));
        }
    }
    hideLoadViewWithCompletionBlock([this, requestedPage, image, completion] {
        if (requestedPage != m_pageNumber) {
            return;
        }
        setImage(QPixmap::fromImage(image));
        if (m_renderThumbnail) {
            resizeViewToFitImage();
        }
        if (m_renderView) {
            m_renderView->addAnnotations();
        }
        if (completion) {
            completion();
        }
    });
}

void QVPDFImageView::renderEnded() {
    --m_pendingRenders;
    if (m_pendingRenders == 0 && m_queue && m_queuePriority != m_priority) {
        m_queue.reset();
    }
    Q_EMIT renderFinished();
}

QString QVPDFImageView::getThumbPath() const {
    const QString fileName = QVPDFDocument::getInstance().fileName();
    if (fileName.isEmpty()) {
        return {};
    }
    const QString name = QStringLiteral("thum") + fileName + QLatin1Char('_') + QString::number(m_pageNumber) +
                         QLatin1Char('-') + QString::number(qreal(width()), 'f', 6) + QLatin1Char('x') +
                         QString::number(qreal(height()), 'f', 6) + QStringLiteral(".png");
    const QDir folder(core::Container::tmpPath());
    // The name comes from the file's address; it must name a file in the temporary folder and nothing else.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) ||
        QFileInfo(folder.filePath(name)).absolutePath() != folder.absolutePath()) {
        return {};
    }
    return folder.filePath(name);
}

void QVPDFImageView::showDarkView() {
    if (!m_darkView) {
        m_darkView = new FilledBox(QColor(0, 0, 0, 128), 0, this);
    }
    m_darkView->setGeometry(rect());
    m_darkView->show();
    m_darkView->raise();
}

void QVPDFImageView::hideDarkView() {
    discard(m_darkView);
    m_darkView = nullptr;
}

void QVPDFImageView::showLoadView() {
    if (m_darkView) {
        return;
    }
    setImage({});
    showDarkView();
    m_loadView = new FilledBox(QColor(0, 0, 0, 204), 5, m_darkView);
    m_loadView->setGeometry(centredIn(m_darkView->rect(), kLoadBoxSize));
    m_loadView->show();
    if (!m_actView) {
        m_actView = new ui::ActivityIndicator(m_loadView, m_clock);
        m_actView->setColor(Qt::white);
        m_actView->setGeometry(centredIn(m_loadView->rect(), kActivitySize));
        m_actView->startAnimating();
    }
}

void QVPDFImageView::hideLoadViewWithCompletionBlock(Block completion) {
    m_fadeBlocks.push_back(std::move(completion));
    // One fade serves every render that finishes while it runs; each waits for its end, in order.
    if (m_fading) {
        return;
    }
    const auto finish = [this] {
        m_fading = false;
        removeLoadOverlay();
        const std::vector<Block> blocks = std::move(m_fadeBlocks);
        m_fadeBlocks.clear();
        for (const Block& block : blocks) {
            if (block) {
                block();
            }
        }
    };
    if (!m_loadView) {
        finish();
        return;
    }
    m_fading = true;
    // The fade belongs to this view, not to the load box, so that removing the box early (hideDarkView) still
    // ends the fade and runs the waiting blocks.
    const QPointer<QWidget> box = m_loadView;
    ui::Animator(m_clock).value(
        this, 1.0, 0.0, kLoadFadeDuration,
        [box](qreal opacity) {
            if (!box) {
                return;
            }
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(box->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(box);
                box->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        },
        [finish](bool) { finish(); });
}

void QVPDFImageView::removeLoadOverlay() {
    discard(m_actView);
    discard(m_loadView);
    discard(m_darkView);
    m_actView = nullptr;
    m_loadView = nullptr;
    m_darkView = nullptr;
}

void QVPDFImageView::resizeViewToFitImage() {
    if (image().isNull()) {
        return;
    }
    const QSizeF imageSize = image().deviceIndependentSize();
    const QRectF old(geometry());
    const qreal s = std::min(old.width() / imageSize.width(), old.height() / imageSize.height());
    const QSizeF fitted = imageSize * s;
    const QRectF frame(old.x() + (old.width() - fitted.width()) / 2, old.y() + (old.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    setGeometry(frame.toRect());
    if (m_darkView) {
        m_darkView->setGeometry(rect());
        m_darkView->raise();
    }
    setContentMode(ui::ContentMode::AspectFit);
}
