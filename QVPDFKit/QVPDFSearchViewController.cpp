/*
 * Drives the search screen: loadView builds a search bar, a table of matching pages and an
 * empty-state label, and wires the bar's Enter, text-change and cancel signals to the controller.
 * A search replaces m_search with a new QVPDFSearchTask whose main-thread callbacks append pages
 * to m_dataSource, hand each page's selections to the document's selection manager, move the
 * progress bar and mark the search finished. Stopping a search means dropping that pointer, so
 * starting, typing, cancelling and closing all go through stopSearch first. updateEmptyState reads
 * the list, the running state and m_searchFinished, so it is called after each of them changes.
 */
#include "QVPDFKit/QVPDFSearchViewController.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// Looks the key up through QVPDFLanguageSwitcher with the UTF-8 fallback; fallbacks with %@ or %d
// have those placeholders replaced by the caller afterwards.
QString searchText(const char* key, const char* fallback) {
    return QVPDFLanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The field is at least as tall as a bar; the progress bar runs thin along its lower edge.
constexpr int kSearchBarMinimumHeight = 44;
// The progress bar overlaps the bottom 3 pixels of the search bar rather than taking space of its
// own.
constexpr int kProgressHeight = 3;
// Horizontal inset of the empty-state label on both sides of the list area.
constexpr int kEmptyMargin = 32;
// Popover size on a tablet: a column of rows with room for a few dozen pages.
constexpr QSize kPopoverSize(360, 480);

}  // namespace

// m_scan starts as the kit's scanner, so a search works without setScanFunction; the clock is held
// by reference and drives the progress bar and its fades, so it must outlive the controller.
QVPDFSearchViewController::QVPDFSearchViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock), m_scan(QVPDFSearchTask::defaultScan()) {
    setObjectName(QString::fromLatin1(kNibName));
    setPreferredContentSize(kPopoverSize);
}

// Dropping the task stops the scan; its late results find nobody.
QVPDFSearchViewController::~QVPDFSearchViewController() = default;

// Building the view on demand means the accessor never hands back a null bar just because the
// screen was not shown yet.
ui::SearchBar* QVPDFSearchViewController::searchBar() {
    loadViewIfNeeded();
    return m_searchBar;
}

ui::TableView* QVPDFSearchViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

// Creates the widgets only; none gets a position here, since layoutContent places them before the
// view appears and on every resize.
void QVPDFSearchViewController::loadView() {
    auto* root = new QWidget;
    root->setAutoFillBackground(true);

    m_searchBar = new ui::SearchBar(root);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setPlaceholder(searchText("SEARCH_PLACEHOLDER", "Search in this document"));
    m_searchBar->setShowsCancelButton(true);
    m_searchBar->cancelButton()->setText(searchText(QVPDFLanguageSwitcher::kCancel, "Cancel"));

    m_table = new ui::TableView(root);
    m_table->setRowHeight(ui::TableView::kDefaultRowHeight);
    // Every cell gets the disclosure indicator once, at creation; cellForRowAt only sets its text.
    m_table->registerCell(QString::fromLatin1(kCellIdentifier), [] {
        auto* cell = new ui::TableViewCell(ui::TableViewCellStyle::Default);
        cell->setReuseIdentifier(QString::fromLatin1(kCellIdentifier));
        cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        return cell;
    });
    // The rows come straight from m_dataSource, and a tap goes to didSelectRowAt.
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    m_emptyLabel = new QLabel(root);
    m_emptyLabel->setObjectName(QStringLiteral("searchEmptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont secondary = m_emptyLabel->font();
    secondary.setPixelSize(15);
    m_emptyLabel->setFont(secondary);
    // The label lies over the table's area, so it lets taps through to the table beneath.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Only Enter starts a search; typing alone just stops and clears through searchTextDidChange.
    connect(m_searchBar, &ui::SearchBar::searchButtonClicked, this,
            [this] { searchPDFForString(m_searchBar->text()); });
    connect(m_searchBar, &ui::SearchBar::textChanged, this, &QVPDFSearchViewController::searchTextDidChange);
    connect(m_searchBar, &ui::SearchBar::cancelButtonClicked, this, &QVPDFSearchViewController::cancelSearch);

    // Lets eventFilter see the root widget's resizes and lay the content out again.
    root->installEventFilter(this);
    setView(root);

    setTitle(searchText("SEARCH", "Search"));
    navigationItem()->setTitle(title());
}

// The events are registered first, then the list starts empty and the label shows the hint.
void QVPDFSearchViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    registerEvents();
    initSearch();
}

void QVPDFSearchViewController::registerEvents() {
    // Owned by this controller: the observation ends with it.
    core::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(QVPDFDocument::kClosedNotification),
                                                          [this](const core::Notification&) { pdfClosed(); });
}

void QVPDFSearchViewController::initSearch() {
    m_dataSource.clear();
    reloadResults();
}

// The table is a guarded pointer and may already be gone with the view; the empty state is still
// brought up to date.
void QVPDFSearchViewController::reloadResults() {
    if (m_table) {
        m_table->reloadData();
    }
    updateEmptyState();
}

void QVPDFSearchViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
    layoutContent();
}

void QVPDFSearchViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Whoever opens the search means to type.
    if (m_searchBar) {
        m_searchBar->beginEditing();
    }
}

// The base filter's answer is returned, so a resize is never swallowed here, only followed by a
// new layout.
bool QVPDFSearchViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize) {
        layoutContent();
    }
    return ui::ViewController::eventFilter(watched, event);
}

// Example: a 360x480 view with a bar hint of 40 gives a 44-high bar, the table at (0,44) sized
// 360x436, the label at (32,68) sized 296x412 and the progress bar at y 41, 3 high.
void QVPDFSearchViewController::layoutContent() {
    if (!isViewLoaded() || !m_searchBar || !m_table || !m_emptyLabel) {
        return;
    }
    const QRect area = view()->rect();
    const int barHeight = std::max(kSearchBarMinimumHeight, m_searchBar->sizeHint().height());
    m_searchBar->setGeometry(0, 0, area.width(), barHeight);
    // The max keeps the table's height at zero rather than negative when the view is shorter than
    // the bar.
    const QRect list(0, barHeight, area.width(), std::max(0, area.height() - barHeight));
    m_table->setGeometry(list);
    m_emptyLabel->setGeometry(list.adjusted(kEmptyMargin, 24, -kEmptyMargin, 0));
    if (m_progressView) {
        m_progressView->setGeometry(0, barHeight - kProgressHeight, area.width(), kProgressHeight);
    }
}

// The running state is read before the reset, since dropping the task stops it; a finished search
// returns false, its progress already faded by the finished callback.
bool QVPDFSearchViewController::stopSearch() {
    const bool wasRunning = isSearchRunning();
    m_search.reset();
    return wasRunning;
}

void QVPDFSearchViewController::clearResults() {
    m_dataSource.clear();
    m_searchFinished = false;
    reloadResults();
}

// Any running search is stopped before the keyword and document are checked, so an empty keyword
// still ends it, though its list and marks stay.
void QVPDFSearchViewController::searchPDFForString(const QString& keyword) {
    stopSearch();
    QVPDFDocument& document = QVPDFDocument::getInstance();
    std::shared_ptr<const QVPDFEngines> engines = document.engines();
    if (keyword.isEmpty() || !engines) {
        return;
    }
    // Progress, marks and list are reset before the task starts, so the first pageFound appends to
    // an empty list.
    showProgress();
    document.selectionManager().removeAllPDFSelections();
    clearResults();

    QVPDFSearchTask::Callbacks callbacks;
    // The callbacks capture this; they run only while m_search holds the task, and the
    // controller's destruction drops it.
    callbacks.pageFound = [this](int page, const QList<QVPDFSelection>& selections) { pageFound(page, selections); };
    callbacks.pageScanned = [this](int page, int pageCount) {
        if (!m_progressView) {
            return;
        }
        // Single precision, as a progress bar shows it.
        m_progressView->setProgress(static_cast<float>(page) / static_cast<float>(pageCount));
    };
    // The keyword is captured by value, so the no-results text names what was searched, not what
    // the field holds later.
    callbacks.finished = [this, keyword] {
        m_searchFinished = true;
        m_finishedKeyword = keyword;
        hideProgress();
        updateEmptyState();
    };
    // m_scan is passed by value, so a later setScanFunction affects only later searches.
    m_search = QVPDFSearchTask::start(std::move(engines), keyword, m_scan, std::move(callbacks));
    // With a task now running the hint is hidden while the first pages scan.
    updateEmptyState();
}

void QVPDFSearchViewController::pageFound(int page, const QList<QVPDFSelection>& selections) {
    // Pages arrive in page order, so appending keeps the list sorted and the new row is always the
    // last.
    m_dataSource.append(page);
    QVPDFDocument::getInstance().selectionManager().addPDFSelections(selections, page);
    // The new page is the list's last row, whatever the manager held before.
    if (m_table) {
        m_table->insertRows({ui::IndexPath::forRow(int(m_dataSource.size()) - 1, 0)});
    }
    updateEmptyState();
}

void QVPDFSearchViewController::searchTextDidChange(const QString& text) {
    // Only a search cut off mid-way empties the list; a finished list stays while the user edits,
    // until the field is emptied.
    if (stopSearch()) {
        // A list cut off half way would claim the later pages lack the word.
        hideProgress();
        clearResults();
    }
    if (text.isEmpty()) {
        QVPDFDocument::getInstance().selectionManager().removeAllPDFSelections();
        clearResults();
    }
}

// The marks and the list are taken down even when no search was running.
void QVPDFSearchViewController::cancelSearch() {
    if (stopSearch()) {
        hideProgress();
    }
    QVPDFDocument::getInstance().selectionManager().removeAllPDFSelections();
    clearResults();
}

void QVPDFSearchViewController::pdfClosed() {
    if (stopSearch()) {
        hideProgress();
    }
    // No removeAllPDFSelections here: only the list is emptied before the screen closes.
    clearResults();
    dismissSelf();
}

// An out-of-range row does nothing; otherwise the 1-based page number is posted before the screen
// closes.
void QVPDFSearchViewController::selectRow(int row) {
    if (row < 0 || row >= m_dataSource.size()) {
        return;
    }
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kScrollToPageEvent), m_dataSource.at(row));
    dismissSelf();
}

// A popover is dismissed when set; otherwise the screen pops itself only when it is on top, so a
// controller pushed above it is never popped instead.
void QVPDFSearchViewController::dismissSelf() {
    if (m_popController) {
        m_popController->dismiss(true);
    } else if (ui::NavigationController* navigation = navigationController()) {
        if (navigation->topViewController() == this) {
            navigation->popViewController(true);
        }
    }
}

// The bar is created on the first search, as a child of the loaded view, and starts at opacity 0
// with a zero-length animation so the fade-in runs from invisible.
void QVPDFSearchViewController::showProgress() {
    if (!isViewLoaded()) {
        return;
    }
    if (!m_progressView) {
        m_progressView = new ui::ProgressView(view(), m_clock);
        m_progressView->setObjectName(QStringLiteral("searchProgress"));
        layoutContent();
        ui::Animator(m_clock).opacity(m_progressView, 0.0, dispatch::Clock::Duration(0));
    }
    // Each search restarts the bar at 0 and raises it above the bar and table it overlaps.
    m_progressView->setProgress(0.0);
    m_progressView->show();
    m_progressView->raise();
    ui::Animator(m_clock).opacity(m_progressView, 1.0, kProgressFade);
}

void QVPDFSearchViewController::hideProgress() {
    if (!m_progressView) {
        return;
    }
    // The guarded copy lets the completion skip hide() when the bar was destroyed during the fade,
    // and hide only runs when the animator reports the fade finished.
    const QPointer<ui::ProgressView> progress(m_progressView);
    ui::Animator(m_clock).opacity(m_progressView, 0.0, kProgressFade, [progress](bool finished) {
        if (finished && progress) {
            progress->hide();
        }
    });
}

// Example: a search for "tax" that ends with no page shows No page contains “tax”.; rows or a
// running search show nothing; otherwise the hint shows.
void QVPDFSearchViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    QString text;
    if (m_dataSource.isEmpty() && !isSearchRunning()) {
        if (m_searchFinished) {
            text = searchText("SEARCH_NO_RESULTS", "No page contains “%@”.")
                       .replace(QStringLiteral("%@"), m_finishedKeyword);
        } else {
            text = searchText("SEARCH_HINT", "Type a word and press Enter to find the pages that show it.");
        }
    }
    m_emptyLabel->setText(text);
    m_emptyLabel->setVisible(!text.isEmpty());
}

// There is one section; the section argument is ignored.
int QVPDFSearchViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(m_dataSource.size());
}

ui::TableViewCell* QVPDFSearchViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCell(QString::fromLatin1(kCellIdentifier), indexPath);
    // value() yields 0 for a row outside the list instead of failing.
    const int page = m_dataSource.value(indexPath.item);
    cell->textLabel()->setText(searchText(QVPDFLanguageSwitcher::kBookmarkPage, "Page %d")
                                   .replace(QStringLiteral("%d"), QString::number(page)));
    return cell;
}

void QVPDFSearchViewController::didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Deselected first, so the row does not stay highlighted when dismissSelf finds neither a
    // popover nor this screen on top.
    table.deselectRow(indexPath);
    selectRow(indexPath.item);
}

// Compiled here rather than with the kit's other meta-object code, which every program using the kit links.
#include "moc_QVPDFSearchViewController.cpp"
