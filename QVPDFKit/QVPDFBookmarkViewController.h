#pragma once

#include "QVPDFKit/QVPDFBookmarkDataSource.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace ui {
class BarButtonItem;
}

// The list of a document's bookmarks: a tap jumps to the bookmark's page ("scrollToPageEvent"), editing adds the
// current page under a caption, and rows can be deleted. Where the bookmarks live is the storage object's business.
class QVPDFBookmarkViewController : public ui::ViewController,
                                    private ui::TableViewDataSource,
                                    private ui::TableViewDelegate {
    Q_OBJECT

public:
    inline static constexpr char kNibName[] = "QVPDFBookmarkViewController";
    inline static constexpr char kScrollToPageEvent[] = "scrollToPageEvent";
    inline static constexpr char kCellIdentifier[] = "Cell";
    inline static constexpr char kAddCellIdentifier[] = "AddCell";
    // The caption field of the row for a new bookmark.
    inline static constexpr int kCaptionFieldTag = 1;

    explicit QVPDFBookmarkViewController(QObject* parent = nullptr);
    ~QVPDFBookmarkViewController() override;

    QVPDFBookmarkDataSource* bookmarkDataSource() const { return m_bookmarkDataSource.get(); }
    void setBookmarkDataSource(std::unique_ptr<QVPDFBookmarkDataSource> dataSource);

    // The page a new bookmark points at: the viewer's current page, asked when editing starts and ends.
    void setCurrentPageSource(std::function<int()> source) { m_currentPageSource = std::move(source); }
    int currentPage() const;
    void setCurrentPage(int page) { m_currentPage = page; }

    // The controller presented as the popover that shows this list, if it is shown in one; a jump dismisses it.
    ui::ViewController* popController() const { return m_popController; }
    void setPopController(ui::ViewController* controller) { m_popController = controller; }

    ui::TableView* tableView();
    QVariantList entries() const { return m_dataSource; }
    bool isEditModeActive() const { return m_editModeActive; }
    // The caption field of the extra row while editing, else null.
    QLineEdit* captionField() const;
    QLabel* emptyLabel() const { return m_emptyLabel; }

    void startEditing();
    // Adds a bookmark with the field's caption (when not empty) on the current page, then leaves editing.
    void endEditing();
    void cancelEditing();
    void deleteRow(int row);
    void selectRow(int row);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    QList<ui::SwipeAction> trailingSwipeActionsForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

    void reloadEntries();
    void showEditButton();
    void updateEmptyState();
    void layoutContent();

    QVariantList m_dataSource;
    bool m_editModeActive = false;
    int m_currentPage = 0;
    std::function<int()> m_currentPageSource;
    QPointer<ui::ViewController> m_popController;
    std::unique_ptr<QVPDFBookmarkDataSource> m_bookmarkDataSource;
    ui::TableView* m_table = nullptr;
    QLabel* m_emptyLabel = nullptr;
    // The text typed into the extra row survives its cell being recycled while editing.
    QString m_pendingCaption;
    QPointer<QLineEdit> m_captionField;
};
