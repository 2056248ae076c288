#include "QVPDFKit/QVPDFTOCViewController.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/Label.h"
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

// A row of the outline: the entry's title, set in by its level, and its page number at the end of the row, right-
// aligned so the numbers of all rows line up. The title gives way to the number and ends in "…" when it is too long.
class TocCell final : public ui::TableViewCell {
public:
    TocCell() : ui::TableViewCell(ui::TableViewCellStyle::Default) {
        // One line, so that every title stands level with its page number.
        textLabel()->setNumberOfLines(1);
        m_page = new QLabel(contentView());
        m_page->setObjectName(QString::fromLatin1(QVPDFTOCViewController::kPageLabelName));
        m_page->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The number in the colour of the outline's second level: quieter than the titles, readable on white.
        QPalette dimmed = m_page->palette();
        dimmed.setColor(QPalette::WindowText, QVPDFTOCViewController::textColorForLevel(1));
        dimmed.setColor(QPalette::Text, QVPDFTOCViewController::textColorForLevel(1));
        m_page->setPalette(dimmed);
    }

    void configure(const QString& title, int indent, int page, const QColor& titleColor) {
        m_title = title;
        m_page->setText(page >= 1 ? QString::number(page) : QString());
        ui::Label* label = textLabel();
        // The level's indent is the label's left margin: the title is fitted and elided in the room after it.
        label->setContentsMargins(std::max(0, indent), 0, 0, 0);
        label->setTextColor(titleColor);
        layoutRow();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ui::TableViewCell::resizeEvent(event);
        layoutRow();
    }

private:
    static constexpr int kPadding = 16;
    static constexpr int kGap = 12;

    void layoutRow() {
        const QString page = m_page->text();
        const int pageWidth = page.isEmpty() ? 0 : m_page->fontMetrics().horizontalAdvance(page) + 2;
        const int right = width() - kPadding;
        m_page->setGeometry(right - pageWidth, 0, pageWidth, height());
        ui::Label* label = textLabel();
        const int titleWidth = std::max(0, right - (pageWidth > 0 ? pageWidth + kGap : 0) - kPadding);
        label->setGeometry(kPadding, 0, titleWidth, height());
        label->setText(m_title);
    }

    QLabel* m_page = nullptr;
    QString m_title;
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
    m_table->registerCell(QString::fromLatin1(kCellIdentifier), [] { return new TocCell; });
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

void QVPDFTOCViewController::tocElementsFound(QVPDFToc& toc, const QList<QVariantMap>& elements) {
    if (&toc != m_toc.get()) {
        return;
    }
    m_tocArray.append(elements);
    scheduleReload();
}

void QVPDFTOCViewController::scheduleReload() {
    // Elements come faster than anyone reads: the first rows show at once, later ones at most once a frame, and the
    // end of the walk shows the rest (finishLoading).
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
    // While the outline loads, elements are only ever added at the end: the table is told of the new rows, so the
    // rows it shows keep their cells as they are (no configuring, fitting and painting them anew several times a
    // second). Anything else, the first rows among them, is a full reload.
    const int shown = m_table->numberOfRowsInSection(0);
    const int count = static_cast<int>(m_tocArray.size());
    if (shown == 0 || count <= shown) {
        m_table->reloadData();
        return;
    }
    QList<ui::IndexPath> added;
    added.reserve(count - shown);
    for (int row = shown; row < count; ++row) {
        added.append(ui::IndexPath::forRow(row, 0));
    }
    m_table->insertRows(added);
}

int QVPDFTOCViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(m_tocArray.size());
}

ui::TableViewCell* QVPDFTOCViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Made once: every row shown asks for them.
    static const QString identifier = QString::fromLatin1(kCellIdentifier);
    static const QString levelKey = QString::fromLatin1(QVPDFToc::kLevelKey);
    static const QString titleKey = QString::fromLatin1(QVPDFToc::kTitleKey);
    static const QString pageKey = QString::fromLatin1(QVPDFToc::kPageKey);
    ui::TableViewCell* cell = table.dequeueReusableCell(identifier, indexPath);
    const QVariantMap& element = m_tocArray.at(indexPath.item);
    const int level = std::max(0, element.value(levelKey).toInt());
    cell->setAutoFillBackground(false);
    cell->textLabel()->setAutoFillBackground(false);
    static_cast<TocCell*>(cell)->configure(element.value(titleKey).toString(), level * kIndentPerLevel,
                                           element.value(pageKey).toInt(), textColorForLevel(level));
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
