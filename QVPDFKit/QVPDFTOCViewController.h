#pragma once

#include "QVPDFKit/QVPDFToc.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include <memory>

class QLabel;

namespace ui {
class RefreshControl;
}

// The outline of the open document as an indented list; choosing an entry asks the viewer to jump to its page and
// closes the list. It is shown in a popover (tablets) or pushed on a navigation stack (phones). The outline is read
// in the background when the list first appears; the list empties and closes when the document closes.
class QVPDFTOCViewController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public PDFTocDelegate {
    Q_OBJECT

public:
    inline static constexpr char kCellIdentifier[] = "Cell";
    // Posted with the page number (an int) of the chosen entry; the viewer jumps there.
    inline static constexpr char kScrollToPageNotification[] = "scrollToPageEvent";
    static constexpr int kRowHeight = 44;
    // Each level is set in further by this much; three tab stops per level would push the titles of a deep outline
    // off a phone's screen.
    static constexpr int kIndentPerLevel = 20;
    // While the outline loads, the table shows new rows at most this often.
    static constexpr int kReloadIntervalMs = 16;
    // The object name of the label at the end of a row with the entry's page number (empty for an entry that reaches
    // no page).
    inline static constexpr char kPageLabelName[] = "tocPageLabel";

    // The list's size in a popover and its table's frame are `frame`.
    explicit QVPDFTOCViewController(const QRect& frame, QObject* parent = nullptr);
    ~QVPDFTOCViewController() override;

    // The controller shown as a popover that holds this list, if any: choosing an entry dismisses it. Without one
    // the list pops itself off its navigation stack.
    ui::ViewController* popController() const { return m_popController; }
    void setPopController(ui::ViewController* popController) { m_popController = popController; }

    Qt::ScreenOrientations supportedInterfaceOrientations() const;

    // The elements shown, in outline order.
    const QList<QVariantMap>& tocArray() const { return m_tocArray; }
    bool isLoading() const { return m_toc != nullptr && m_loading; }
    ui::TableView* tableView();
    // The sentence that says the document has no outline; shown once a walk found nothing.
    QLabel* emptyLabel();
    ui::RefreshControl* refreshControl();

    // Black for the top level, lighter grey below it; never so light that it cannot be read on white.
    static QColor textColorForLevel(int level);

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void tocElementFound(QVPDFToc& toc, const QVariantMap& element) override;
    void tocElementsFound(QVPDFToc& toc, const QList<QVariantMap>& elements) override;

signals:
    // The outline walk has ended and every element it found is in the list.
    void loadingFinished();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void startLoading();
    void finishLoading(const std::shared_ptr<QVPDFToc>& toc);
    void detachWalker();
    void documentClosed();
    void close();
    void scheduleReload();
    void reloadNow();
    void updateEmptyState();

    QRect m_frame;
    QList<QVariantMap> m_tocArray;
    std::shared_ptr<QVPDFToc> m_toc;
    bool m_loading = false;
    bool m_reloadPending = false;
    // Since the last reload while loading.
    QElapsedTimer m_reloadTimer;
    QPointer<ui::TableView> m_table;
    QPointer<ui::RefreshControl> m_refreshControl;
    QPointer<QLabel> m_emptyLabel;
    QPointer<ui::ViewController> m_popController;
    core::ObserverId m_closedObserver = 0;
};
