#pragma once

#include "QVPDFKit/QVPDFSearchTask.h"
#include "platform/core/Clock.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

// The kit's text search: a search field, a progress bar and one row per page that shows the keyword ("Page 5"), in
// page order as the pages are scanned. A tap on a row jumps there ("scrollToPageEvent") and closes the screen; the
// matches stay marked on the pages until the next search, a cancel, an emptied field or the document's close. A host
// presents the screen: in a popover on a tablet (and sets popController), pushed on its navigation stack on a phone.
//
// Each search is a task of its own with its own stop flag (see QVPDFSearchTask). Starting a search, typing, cancelling
// and closing the document stop the running one; what it still delivers is dropped, so the list and the marks only
// ever show the latest search. The main thread never waits for the scan.
class QVPDFSearchViewController : public ui::ViewController,
                                  private ui::TableViewDataSource,
                                  private ui::TableViewDelegate {
    Q_OBJECT

public:
    inline static constexpr char kNibName[] = "QVPDFSearchViewController";
    inline static constexpr char kCellIdentifier[] = "Cell";
    inline static constexpr char kScrollToPageEvent[] = "scrollToPageEvent";
    // The progress bar fades in as a search starts and out when it ends.
    static constexpr dispatch::Clock::Duration kProgressFade{500};

    explicit QVPDFSearchViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~QVPDFSearchViewController() override;

    // How a page is scanned; the kit's scanner unless replaced.
    void setScanFunction(QVPDFSearchTask::ScanFunction scan) { m_scan = std::move(scan); }

    // The controller presented as the popover that shows this screen, if it is shown in one; a jump or the document's
    // close dismisses it. Without one the screen pops itself off its navigation stack.
    ui::ViewController* popController() const { return m_popController; }
    void setPopController(ui::ViewController* controller) { m_popController = controller; }

    ui::SearchBar* searchBar();
    ui::TableView* tableView();
    // None until the first search.
    ui::ProgressView* progressView() const { return m_progressView.data(); }
    QLabel* emptyLabel() const { return m_emptyLabel.data(); }
    // The pages listed, in page order.
    const QList<int>& dataSource() const { return m_dataSource; }
    // A search is under way (not stopped, not finished).
    bool isSearchRunning() const { return m_search && m_search->isRunning(); }

    // Stops any search and starts one for `keyword` over the open document. An empty keyword, or no open document,
    // starts nothing.
    void searchPDFForString(const QString& keyword);
    // The field's text changed: a running search stops and its list empties (the pages it marked keep their marks);
    // an emptied field also takes every mark down.
    void searchTextDidChange(const QString& text);
    // The cancel button: stops the search, takes every mark down and empties the list.
    void cancelSearch();
    // Jumps to the row's page and closes the screen.
    void selectRow(int row);
    // The document closed: stops the search, empties the list and closes the screen.
    void pdfClosed();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

    void registerEvents();
    void initSearch();
    // Stops the running search; true when one was running.
    bool stopSearch();
    void clearResults();
    void reloadResults();
    void pageFound(int page, const QList<QVPDFSelection>& selections);
    void showProgress();
    void hideProgress();
    void dismissSelf();
    void updateEmptyState();
    void layoutContent();

    dispatch::Clock& m_clock;
    QVPDFSearchTask::ScanFunction m_scan;
    std::shared_ptr<QVPDFSearchTask> m_search;
    // The keyword of the last search that ran to its end, for the empty state.
    QString m_finishedKeyword;
    bool m_searchFinished = false;
    QList<int> m_dataSource;
    QPointer<ui::ViewController> m_popController;
    // Guarded: the view may go before the controller (its window closing), and the document's close still reaches
    // the controller then.
    QPointer<ui::SearchBar> m_searchBar;
    QPointer<ui::TableView> m_table;
    QPointer<ui::ProgressView> m_progressView;
    QPointer<QLabel> m_emptyLabel;
};
