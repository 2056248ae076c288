/*
 * Shows a document's bookmarks as a table whose rows are a cached copy (m_dataSource) of the data
 * source's entries. Edit mode adds one extra last row with a caption field prefilled for the
 * current page. Done, Return or the green control store that caption through the data source,
 * while Cancel or leaving the screen drops it. Rows are deleted with the red control in edit mode
 * or with a swipe. Choosing a row posts a scroll-to-page notification and closes the screen, as a
 * popover or by popping the navigation stack.
 */
#include "QVPDFKit/QVPDFBookmarkViewController.h"

#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

QString bookmarkText(const char* key, const char* fallback) {
    return QVPDFLanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

constexpr int kControlSide = 24;
constexpr int kControlInset = 12;
// 12 + 24 + 12 = 48, so an edited row's text starts 12 px right of the control's right edge.
constexpr int kEditedTextLeft = kControlInset + kControlSide + 12;

// The round control in front of a row while editing: red with a bar for deleting, green with a cross for adding.
class EditControl : public QAbstractButton {
public:
    EditControl(bool inserts, QWidget* parent) : QAbstractButton(parent), m_inserts(inserts) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The circle is inset 1 px. Each arm is 26% of its width, so with a side of 24 the circle is
    // 22 px wide and each bar is about 11.4 px long. The horizontal bar is always drawn; the add
    // control also gets the vertical one, making a cross.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_inserts ? QColor(0x2e, 0x9e, 0x48) : QColor(0xd9, 0x3a, 0x2f));
        painter.drawEllipse(circle);
        QPen pen(Qt::white, 2.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QPointF c = circle.center();
        const qreal arm = circle.width() * 0.26;
        painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        if (m_inserts) {
            painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
        }
    }

private:
    bool m_inserts;
};

// A row of the list: the caption, and while editing the control in front of it.
class BookmarkCell : public ui::TableViewCell {
public:
    BookmarkCell() {
        m_control = new EditControl(false, contentView());
        m_control->hide();
        setAutoFillBackground(false);
    }

    // Cells are reused, so every earlier connection of the control is cut before the new one is
    // made. Otherwise a reused cell would also run the actions of rows it showed before. The slot
    // calls m_action, which holds whatever the latest configuration handed in.
    void setEditControl(bool shown, std::function<void()> action) {
        m_action = std::move(action);
        m_control->setVisible(shown);
        QObject::disconnect(m_control, nullptr, nullptr, nullptr);
        QObject::connect(m_control, &QAbstractButton::clicked, m_control, [this] {
            if (m_action) {
                m_action();
            }
        });
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ui::TableViewCell::resizeEvent(event);
        relayout();
    }

private:
    // The control's geometry is set on every layout. The caption is moved to start at
    // kEditedTextLeft only when the control is showing, so the control never covers the text.
    void relayout() {
        m_control->setGeometry(kControlInset, (height() - kControlSide) / 2, kControlSide, kControlSide);
        if (m_control->isVisible() || !m_control->isHidden()) {
            QRect text = textLabel()->geometry();
            text.setLeft(kEditedTextLeft);
            textLabel()->setGeometry(text);
        }
    }

    EditControl* m_control = nullptr;
    std::function<void()> m_action;
};

// The extra last row while editing: the insert control and the caption field.
class AddCell : public ui::TableViewCell {
public:
    AddCell() {
        m_control = new EditControl(true, contentView());
        m_field = new QLineEdit(contentView());
        m_field->setProperty("tag", QVPDFBookmarkViewController::kCaptionFieldTag);
        m_field->setObjectName(QStringLiteral("bookmarkCaptionField"));
        m_field->setClearButtonEnabled(true);
        m_field->setFrame(false);
        m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The field has no frame and a transparent base, so the row's own background shows through
        // it.
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(palette);
        setAutoFillBackground(false);
    }

    QLineEdit* field() const { return m_field; }
    QAbstractButton* control() const { return m_control; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ui::TableViewCell::resizeEvent(event);
        m_control->setGeometry(kControlInset, (height() - kControlSide) / 2, kControlSide, kControlSide);
        // The field starts 2 px left of the edited text column, at 46. Its width is the cell width
        // minus 48 minus 12, clamped at 0 for narrow cells; a 320 px cell gives 260.
        m_field->setGeometry(kEditedTextLeft - 2, 0, std::max(0, width() - kEditedTextLeft - 12), height());
    }

private:
    EditControl* m_control = nullptr;
    QLineEdit* m_field = nullptr;
};

}  // namespace

QVPDFBookmarkViewController::QVPDFBookmarkViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QString::fromLatin1(kNibName));
}

QVPDFBookmarkViewController::~QVPDFBookmarkViewController() = default;

void QVPDFBookmarkViewController::setBookmarkDataSource(std::unique_ptr<QVPDFBookmarkDataSource> dataSource) {
    m_bookmarkDataSource = std::move(dataSource);
}

// A page source callback, when set, takes precedence over the stored page number.
int QVPDFBookmarkViewController::currentPage() const {
    return m_currentPageSource ? m_currentPageSource() : m_currentPage;
}

ui::TableView* QVPDFBookmarkViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

// m_captionField goes on pointing at the add row's last field after editing ends, so it is handed
// out only while editing.
QLineEdit* QVPDFBookmarkViewController::captionField() const {
    return m_editModeActive ? m_captionField.data() : nullptr;
}

// Both row kinds are registered by reuse identifier with a factory for each. The controller serves
// as the table's data source and delegate.
void QVPDFBookmarkViewController::loadView() {
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    m_table = new ui::TableView(root);
    m_table->setRowHeight(ui::TableView::kDefaultRowHeight);
    m_table->registerCell(QString::fromLatin1(kCellIdentifier), [] {
        auto* cell = new BookmarkCell;
        cell->setReuseIdentifier(QString::fromLatin1(kCellIdentifier));
        return cell;
    });
    m_table->registerCell(QString::fromLatin1(kAddCellIdentifier), [] {
        auto* cell = new AddCell;
        cell->setReuseIdentifier(QString::fromLatin1(kAddCellIdentifier));
        return cell;
    });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    m_emptyLabel = new QLabel(root);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont secondary = m_emptyLabel->font();
    secondary.setPixelSize(15);
    m_emptyLabel->setFont(secondary);
    m_emptyLabel->hide();

    // The root has no layout, so its resize events are watched to place the table and the empty
    // label by hand.
    root->installEventFilter(this);
    setView(root);

    setTitle(bookmarkText(QVPDFLanguageSwitcher::kBookmarks, "Bookmarks"));
    navigationItem()->setTitle(title());
    showEditButton();
}

bool QVPDFBookmarkViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize) {
        layoutContent();
    }
    return ui::ViewController::eventFilter(watched, event);
}

void QVPDFBookmarkViewController::layoutContent() {
    const QRect area = view()->rect();
    m_table->setGeometry(area);
    // The empty label keeps 32 px from each side so its wrapped text stays clear of the edges.
    m_emptyLabel->setGeometry(area.adjusted(32, 0, -32, 0));
}

// Entries are read again on every appearance, so changes made while the screen was hidden show up.
void QVPDFBookmarkViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
    layoutContent();
    reloadEntries();
}

void QVPDFBookmarkViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // An unsaved caption is dropped, never stored behind the user's back.
    cancelEditing();
}

void QVPDFBookmarkViewController::reloadEntries() {
    // Without a data source the list is simply empty.
    m_dataSource = m_bookmarkDataSource ? m_bookmarkDataSource->readEntries() : QVariantList();
    m_table->reloadData();
    updateEmptyState();
}

void QVPDFBookmarkViewController::updateEmptyState() {
    // While editing, the add row is shown even when there are no entries, so the empty label stays
    // hidden then.
    const bool empty = m_dataSource.isEmpty() && !m_editModeActive;
    m_emptyLabel->setText(
        bookmarkText("BOOKMARKS_EMPTY", "No bookmarks yet. Tap Edit to bookmark the page you are on."));
    m_emptyLabel->setVisible(empty);
}

// A fresh Edit button replaces Done, and clearing the left item removes Cancel.
void QVPDFBookmarkViewController::showEditButton() {
    auto* edit = new ui::BarButtonItem(bookmarkText(QVPDFLanguageSwitcher::kEdit, "Edit"));
    edit->setAction([this] { startEditing(); });
    navigationItem()->setRightBarButtonItem(edit);
    navigationItem()->setLeftBarButtonItem(nullptr);
}

// Loading the view first lets this run before the screen has appeared. A second call is ignored,
// so the pending caption is not reset. The caption text has "%d" replaced by the page, so page 7
// gives "Page 7".
void QVPDFBookmarkViewController::startEditing() {
    loadViewIfNeeded();
    if (m_editModeActive) {
        return;
    }
    m_editModeActive = true;
    m_pendingCaption = bookmarkText(QVPDFLanguageSwitcher::kBookmarkPage, "Page %d")
                           .replace(QStringLiteral("%d"), QString::number(currentPage()));
    m_table->closeSwipeActions();
    // The table is reloaded and laid out before focusing, so the add row's cell exists and
    // cellForRowAt has pointed m_captionField at its field.
    m_table->reloadData();
    m_table->layoutIfNeeded();
    updateEmptyState();
    if (m_captionField) {
        m_captionField->setFocus(Qt::OtherFocusReason);
        m_captionField->selectAll();
    }

    auto* done = new ui::BarButtonItem(bookmarkText(QVPDFLanguageSwitcher::kDone, "Done"));
    done->setStyle(ui::BarButtonStyle::Done);
    done->setAction([this] { endEditing(); });
    navigationItem()->setRightBarButtonItem(done);
    auto* cancel = new ui::BarButtonItem(bookmarkText(QVPDFLanguageSwitcher::kCancel, "Cancel"));
    cancel->setTintColor(QColor(0xd9, 0x3a, 0x2f));
    cancel->setAction([this] { cancelEditing(); });
    cancel->setClosesScreen(true);
    navigationItem()->setLeftBarButtonItem(cancel);
}

// The caption is copied before cancelEditing clears it. Blank or whitespace-only captions are not
// stored. The entry takes the current page at the moment of Done, not the one from when editing
// started.
void QVPDFBookmarkViewController::endEditing() {
    if (!m_editModeActive) {
        return;
    }
    const QString caption = m_pendingCaption;
    if (!caption.trimmed().isEmpty() && m_bookmarkDataSource) {
        m_bookmarkDataSource->addEntry(QVPDFBookmarkDataSource::makeEntry(caption, currentPage()));
        m_dataSource = m_bookmarkDataSource->readEntries();
    }
    cancelEditing();
}

// The caption and the field are cleared even outside edit mode, because viewWillDisappear always
// calls this. The table reload, the empty state and the button swap happen only when editing
// actually ends.
void QVPDFBookmarkViewController::cancelEditing() {
    m_pendingCaption.clear();
    if (m_captionField) {
        m_captionField->clear();
    }
    if (!m_editModeActive) {
        return;
    }
    m_editModeActive = false;
    m_table->reloadData();
    updateEmptyState();
    showEditButton();
}

// Row numbers are captured when a cell is set up and can be stale after the list shrinks, so they
// are checked against the current list first. removeEntry drops every entry with the same caption
// and page, so duplicates go together.
void QVPDFBookmarkViewController::deleteRow(int row) {
    if (row < 0 || row >= m_dataSource.size() || !m_bookmarkDataSource) {
        return;
    }
    m_bookmarkDataSource->removeEntry(m_dataSource.at(row).toMap());
    m_dataSource = m_bookmarkDataSource->readEntries();
    m_table->closeSwipeActions();
    // cancelEditing already reloads the table when edit mode was on, so the reload here is needed
    // only when it was off.
    const bool wasEditing = m_editModeActive;
    cancelEditing();
    if (!wasEditing) {
        m_table->reloadData();
        updateEmptyState();
    }
}

void QVPDFBookmarkViewController::selectRow(int row) {
    if (row < 0 || row >= m_dataSource.size()) {
        return;
    }
    // The page is posted as it is stored, whether a number or a string.
    const QVariant page = m_dataSource.at(row).toMap().value(QString::fromLatin1(QVPDFBookmarkDataSource::kPageKey));
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kScrollToPageEvent), page);
    // A popover is dismissed when the controller has one; otherwise the screen is popped from its
    // navigation controller.
    if (m_popController) {
        m_popController->dismiss(true);
    } else if (ui::NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

int QVPDFBookmarkViewController::numberOfRowsInSection(ui::TableView&, int) {
    // The extra row exists only in edit mode and is always the last one.
    return int(m_dataSource.size()) + (m_editModeActive ? 1 : 0);
}

ui::TableViewCell* QVPDFBookmarkViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    const int row = indexPath.item;
    // Every row index at or past the entry count is the add row.
    if (row >= m_dataSource.size()) {
        auto* cell =
            static_cast<AddCell*>(table.dequeueReusableCell(QString::fromLatin1(kAddCellIdentifier), indexPath));
        QLineEdit* field = cell->field();
        // The reused field and control lose their earlier links to this controller before new ones
        // are made. The text is set before textChanged is connected, so setting it does not write
        // back into m_pendingCaption.
        QObject::disconnect(field, nullptr, this, nullptr);
        QObject::disconnect(cell->control(), nullptr, this, nullptr);
        field->setText(m_pendingCaption);
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { m_pendingCaption = text; });
        connect(field, &QLineEdit::returnPressed, this, [this] { endEditing(); });
        connect(cell->control(), &QAbstractButton::clicked, this, [this] { endEditing(); });
        m_captionField = field;
        return cell;
    }
    auto* cell = static_cast<BookmarkCell*>(table.dequeueReusableCell(QString::fromLatin1(kCellIdentifier), indexPath));
    cell->textLabel()->setText(
        m_dataSource.at(row).toMap().value(QString::fromLatin1(QVPDFBookmarkDataSource::kCaptionKey)).toString());
    // The delete callback holds only a guarded pointer to the controller, so it does nothing once
    // the controller is gone.
    QPointer<QVPDFBookmarkViewController> self(this);
    cell->setEditControl(m_editModeActive, [self, row] {
        if (self) {
            self->deleteRow(row);
        }
    });
    return cell;
}

void QVPDFBookmarkViewController::didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The selection is cleared at once, and taps on rows do nothing while editing.
    table.deselectRow(indexPath);
    if (!m_editModeActive) {
        selectRow(indexPath.item);
    }
}

QList<ui::SwipeAction> QVPDFBookmarkViewController::trailingSwipeActionsForRowAt(ui::TableView&,
                                                                                 const ui::IndexPath& indexPath) {
    // The add row offers no swipe action.
    if (indexPath.item >= m_dataSource.size()) {
        return {};
    }
    ui::SwipeAction remove;
    remove.title = bookmarkText("DELETE", "Delete");
    QPointer<QVPDFBookmarkViewController> self(this);
    // The handler deletes the row at the index path it is given when it runs.
    remove.handler = [self](const ui::IndexPath& path) {
        if (self) {
            self->deleteRow(path.item);
        }
    };
    return {remove};
}

// Compiled here rather than with the kit's other meta-object code, which every program using the kit links.
#include "moc_QVPDFBookmarkViewController.cpp"
