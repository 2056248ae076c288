#include "QVPDFKit/QVPDFTOCViewController.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace {

// The list's view: the table starts at the frame the list was made with and then follows the view's size, so the
// list fills a popover as well as a phone's screen under a navigation bar.
class TocView final : public QWidget {
public:
    void setTable(QWidget* table) { m_table = table; }
    void setEmptyLabel(QWidget* label) { m_emptyLabel = label; }

protected:
    // The table and its rows are clear; below the last row the list stays white rather than showing what lies
    // under it.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_table) {
            m_table->setGeometry(rect());
        }
        if (m_emptyLabel) {
            m_emptyLabel->setGeometry(rect().adjusted(kEmptyMargin, 0, -kEmptyMargin, 0));
        }
    }

private:
    static constexpr int kEmptyMargin = 32;
    QPointer<QWidget> m_table;
    QPointer<QWidget> m_emptyLabel;
};

}  // namespace

QVPDFTOCViewController::QVPDFTOCViewController(const QRect& frame, QObject* parent)
    : ui::ViewController(parent), m_frame(frame) {
    setObjectName(QStringLiteral("QVPDFTOCViewController"));
    setPreferredContentSize(frame.size());
}

QVPDFTOCViewController::~QVPDFTOCViewController() {
    detachWalker();
    if (m_closedObserver != 0) {
        core::NotificationCenter::defaultCenter().removeObserver(m_closedObserver);
    }
}

Qt::ScreenOrientations QVPDFTOCViewController::supportedInterfaceOrientations() const {
    return Qt::PortraitOrientation | Qt::LandscapeOrientation | Qt::InvertedPortraitOrientation |
           Qt::InvertedLandscapeOrientation;
}

ui::TableView* QVPDFTOCViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

QLabel* QVPDFTOCViewController::emptyLabel() {
    loadViewIfNeeded();
    return m_emptyLabel;
}

ui::RefreshControl* QVPDFTOCViewController::refreshControl() {
    loadViewIfNeeded();
    return m_refreshControl;
}

QColor QVPDFTOCViewController::textColorForLevel(int level) {
    // Two levels differ as 0 and 0.4 grey; deeper ones stop at a grey that keeps enough contrast on white.
    const float grey = std::min(static_cast<float>(std::max(level, 0)) * 0.4f, 0.55f);
    return QColor::fromRgbF(grey, grey, grey, 1.0f);
}

void QVPDFTOCViewController::loadView() {
    auto* view = new TocView;
    view->setAutoFillBackground(false);
    view->resize(m_frame.size());
    m_table = new ui::TableView(view);
    m_table->setGeometry(m_frame);
    view->setTable(m_table);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setAutoFillBackground(false);
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setRowHeight(kRowHeight);
    m_table->registerCell(QString::fromLatin1(kCellIdentifier),
                          [] { return new ui::TableViewCell(ui::TableViewCellStyle::Default); });
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_refreshControl = new ui::RefreshControl;
    // Pulling only ends the control again: the outline of an open file does not change.
    connect(m_refreshControl, &ui::RefreshControl::triggered, this, [this] { m_refreshControl->endRefreshing(); });
    m_table->setRefreshControl(m_refreshControl);

    // A document without an outline would leave a blank list: the list says so instead.
    m_emptyLabel = new QLabel(view);
    m_emptyLabel->setObjectName(QStringLiteral("tocEmptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    QFont secondary = m_emptyLabel->font();
    secondary.setPixelSize(15);
    m_emptyLabel->setFont(secondary);
    // The dimmed grey of the outline's second level: readable on the list's white.
    QPalette palette = m_emptyLabel->palette();
    palette.setColor(QPalette::WindowText, textColorForLevel(1));
    m_emptyLabel->setPalette(palette);
    m_emptyLabel->hide();
    view->setEmptyLabel(m_emptyLabel);
    setView(view);
}

void QVPDFTOCViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    QPointer<QVPDFTOCViewController> self(this);
    m_closedObserver = core::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QVPDFDocument::kClosedNotification), [self](const core::Notification&) {
            if (dispatch::MainQueue::isCurrent()) {
                if (self) {
                    self->documentClosed();
                }
                return;
            }
            dispatch::mainQueue().async([self] {
                if (self) {
                    self->documentClosed();
                }
            });
        });
}

void QVPDFTOCViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    setTitle(
        QVPDFLanguageSwitcher::get(QString::fromLatin1(QVPDFLanguageSwitcher::kPdfToc), QStringLiteral("PDF Content")));
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
}

void QVPDFTOCViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (m_tocArray.isEmpty() && !isLoading()) {
        startLoading();
    }
}

void QVPDFTOCViewController::startLoading() {
    detachWalker();
    std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
    toc->setDelegate(this);
    m_toc = toc;
    m_loading = true;
    updateEmptyState();
    m_refreshControl->beginRefreshing();
    QPointer<QVPDFTOCViewController> self(this);
    dispatch::globalQueue().async([toc, self] {
        toc->getTOC();
        // Queued behind the element reports of this walk, so the list is complete when loading ends.
        dispatch::mainQueue().async([toc, self] {
            if (self) {
                self->finishLoading(toc);
            }
        });
    });
}

void QVPDFTOCViewController::finishLoading(const std::shared_ptr<QVPDFToc>& toc) {
    if (toc != m_toc) {
        // A walker this list has let go of: its end concerns nobody.
        return;
    }
    m_loading = false;
    m_refreshControl->endRefreshing();
    if (m_reloadPending) {
        reloadNow();
    }
    updateEmptyState();
    emit loadingFinished();
}

void QVPDFTOCViewController::tocElementFound(QVPDFToc& toc, const QVariantMap& element) {
    if (&toc != m_toc.get()) {
        return;
    }
    m_tocArray.append(element);
    scheduleReload();
}

void QVPDFTOCViewController::scheduleReload() {
    // Reports come one per element, faster than anyone reads: the first rows show at once, later ones at most once
    // a frame, and the end of the walk shows the rest (finishLoading).
    if (m_reloadPending) {
        return;
    }
    m_reloadPending = true;
    if (!m_reloadTimer.isValid() || m_reloadTimer.elapsed() >= kReloadIntervalMs) {
        reloadNow();
        return;
    }
    QPointer<QVPDFTOCViewController> self(this);
    QTimer::singleShot(kReloadIntervalMs, this, [self] {
        if (self && self->m_reloadPending) {
            self->reloadNow();
        }
    });
}

void QVPDFTOCViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    m_emptyLabel->setText(QVPDFLanguageSwitcher::get(QStringLiteral("TOC_EMPTY"),
                                                     QStringLiteral("This document has no table of contents.")));
    m_emptyLabel->setVisible(!isLoading() && m_tocArray.isEmpty());
    m_emptyLabel->raise();
}

void QVPDFTOCViewController::reloadNow() {
    m_reloadPending = false;
    m_reloadTimer.start();
    m_table->reloadData();
}

int QVPDFTOCViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(m_tocArray.size());
}

ui::TableViewCell* QVPDFTOCViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCell(QString::fromLatin1(kCellIdentifier), indexPath);
    const QVariantMap& element = m_tocArray.at(indexPath.item);
    const int level = std::max(0, element.value(QString::fromLatin1(QVPDFToc::kLevelKey)).toInt());
    cell->setAutoFillBackground(false);
    QLabel* label = cell->textLabel();
    label->setAutoFillBackground(false);
    label->setText(element.value(QString::fromLatin1(QVPDFToc::kTitleKey)).toString());
    label->setIndent(level * kIndentPerLevel);
    // Inside a scroll area's viewport the label writes with the Text role, elsewhere with WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColorForLevel(level));
    palette.setColor(QPalette::Text, textColorForLevel(level));
    label->setPalette(palette);
    return cell;
}

void QVPDFTOCViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.item < 0 || indexPath.item >= m_tocArray.size()) {
        return;
    }
    const int page = m_tocArray.at(indexPath.item).value(QString::fromLatin1(QVPDFToc::kPageKey)).toInt();
    // An entry that reaches no page (a web link, a name the file lacks) has nowhere to jump to.
    if (page >= 1) {
        core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kScrollToPageNotification), page);
    }
    close();
}

void QVPDFTOCViewController::detachWalker() {
    if (m_toc) {
        m_toc->setDelegate(nullptr);
        m_toc->cancel();
        m_toc.reset();
    }
    m_loading = false;
}

void QVPDFTOCViewController::documentClosed() {
    detachWalker();
    m_tocArray.clear();
    m_reloadPending = false;
    if (isViewLoaded()) {
        m_refreshControl->endRefreshing();
        m_table->reloadData();
        // Nothing is left to say about a closed document's outline.
        m_emptyLabel->hide();
    }
    close();
}

void QVPDFTOCViewController::close() {
    if (m_popController) {
        m_popController->dismiss(true);
    } else if (ui::NavigationController* navigation = navigationController()) {
        if (navigation->topViewController() == this) {
            navigation->popViewController(true);
        }
    }
}
