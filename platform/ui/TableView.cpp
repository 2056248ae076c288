/*
 * A table built on CollectionView. TableLayout stacks section headers and rows vertically, and
 * Adapter turns collection-view callbacks into calls on the table's own data source and delegate.
 * Headers are decoration views of kind kHeaderKind, supplied by a replaceable factory. Because the
 * layout reads the data source and delegate through pointers to the table's fields, replacing
 * either needs only a layout invalidation or a reload. On top of the collection view's mouse
 * handling the table adds sideways swipes that reveal a row's trailing actions, one row open at a
 * time, tracked in m_openSwipe, and a context menu offering the same actions.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// A swipe is recognised once the pointer has moved this far, mostly sideways.
constexpr int kSwipeSlop = 10;

// The plain header strip: the section's title in small capitals on the table's background, both from the theme. The
// title takes the theme's text colour where it reads on that background, else a readable one.
class SectionHeaderView : public TableViewHeaderView {
public:
    // Titles are uppercase at 0.85 of the label's font size. Colours are applied at once and again
    // whenever the theme changes.
    SectionHeaderView() {
        m_label = new QLabel(this);
        QFont font = m_label->font();
        font.setCapitalization(QFont::AllUppercase);
        font = scaledFont(font, 0.85);
        m_label->setFont(font);
        applyColours();
        connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColours(); });
    }
    void setTitle(const QString& title) override { m_label->setText(title); }
    void prepareForReuse() override { m_label->clear(); }

protected:
    // The label is inset 16 pixels on each side and stops 4 pixels above the strip's bottom.
    void resizeEvent(QResizeEvent*) override { m_label->setGeometry(16, 0, width() - 32, height() - 4); }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background()); }
    void changeEvent(QEvent* event) override {
        TableViewHeaderView::changeEvent(event);
        // A palette change can mean a new inherited background, so the text colour is worked out
        // again.
        if (event->type() == QEvent::PaletteChange) {
            applyColours();
        }
    }

private:
    // The background the table shows (a screen may have given its viewport its own).
    QColor background() const { return palette().color(QPalette::Window); }
    // The label's palette is replaced only when the colour differs. The strip is repainted either
    // way, because its background may have changed.
    void applyColours() {
        const QColor text = contrast::readableTextColor(Appearance::shared().textColor(), {background()});
        QPalette palette = m_label->palette();
        if (palette.color(QPalette::WindowText) != text) {
            palette.setColor(QPalette::WindowText, text);
            m_label->setPalette(palette);
        }
        update();
    }

    QLabel* m_label;
};

// Rows stacked top to bottom, each section under its optional header. Row tops are kept as prefix
// sums so a rectangle's rows are found by binary search however long the table is.
class TableLayout : public CollectionViewLayout {
public:
    // Holds the addresses of the table's data-source and delegate fields, not their values, so it
    // sees replacements without being told.
    TableLayout(TableView* table, TableViewDataSource** dataSource, TableViewDelegate** delegate)
        : CollectionViewLayout(table), m_table(table), m_dataSource(dataSource), m_delegate(delegate) {}

    // Example with a 28-pixel header height and the default rows 44 high: a titled section 0 with
    // 2 rows gets top 0, header 28 and rowTops [28, 72, 116], and section 1 starts at 116. An
    // untitled section gets no header space. A negative height from the delegate, or no delegate
    // at all, means the table's rowHeight.
    void prepare() override {
        m_sections.clear();
        m_width = m_table->viewport()->width();
        int top = 0;
        for (int s = 0; s < m_table->numberOfSections(); ++s) {
            Section section;
            section.top = top;
            const bool titled = *m_dataSource && !(*m_dataSource)->titleForHeaderInSection(*m_table, s).isEmpty();
            section.header = titled ? m_table->sectionHeaderHeight() : 0;
            int y = top + section.header;
            const int rows = m_table->numberOfRowsInSection(s);
            section.rowTops.reserve(rows + 1);
            for (int r = 0; r < rows; ++r) {
                section.rowTops.push_back(y);
                int height = *m_delegate ? (*m_delegate)->heightForRowAt(*m_table, IndexPath{s, r}) : -1;
                y += height < 0 ? m_table->rowHeight() : height;
            }
            // This end entry lets each row's height be tops[r + 1] - tops[r]. An empty section
            // holds only this entry.
            section.rowTops.push_back(y);  // the end of the last row
            top = y;
            m_sections.push_back(std::move(section));
        }
        m_height = top;
    }

    QSize collectionViewContentSize() const override { return QSize(m_width, m_height); }

    QList<LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const override {
        QList<LayoutAttributes> result;
        for (int s = 0; s < int(m_sections.size()); ++s) {
            const Section& section = m_sections[s];
            // Skips sections wholly outside the rect. A section that ends exactly at rect.top()
            // counts as outside.
            if (section.top > rect.bottom() || section.rowTops.back() <= rect.top())
                continue;
            if (section.header > 0) {
                const QRect header(0, section.top, m_width, section.header);
                if (header.intersects(rect))
                    result.append(LayoutAttributes{ElementCategory::Decoration, TableView::kHeaderKind, IndexPath{s, 0},
                                                   header, -1});
            }
            const auto& tops = section.rowTops;
            // Searches the row starts without the end entry and steps back one to the row
            // containing rect.top(). With tops [28, 72, 116] and a top of 50, upper_bound finds 72
            // at index 1, so the search starts at row 0. Rows are then added until one starts
            // below rect.bottom().
            auto first = std::upper_bound(tops.begin(), tops.end() - 1, rect.top());
            int row = std::max(0, int(first - tops.begin()) - 1);
            for (; row + 1 < int(tops.size()) && tops[row] <= rect.bottom(); ++row)
                result.append(rowAttributes(s, row));
        }
        return result;
    }

    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override {
        // Valid only for existing rows. The + 1 allows for the end entry in rowTops.
        if (indexPath.section < 0 || indexPath.section >= int(m_sections.size()) || indexPath.item < 0 ||
            indexPath.item + 1 >= int(m_sections[indexPath.section].rowTops.size()))
            return std::nullopt;
        return rowAttributes(indexPath.section, indexPath.item);
    }

private:
    struct Section {
        int top = 0;
        // Height of the header strip, 0 when the section has no title. top is where the header, or
        // the first row, begins.
        int header = 0;
        std::vector<int> rowTops;
    };
    // A row spans the full width, from its own top to the next entry.
    LayoutAttributes rowAttributes(int section, int row) const {
        const auto& tops = m_sections[section].rowTops;
        return LayoutAttributes{ElementCategory::Cell,
                                {},
                                IndexPath{section, row},
                                QRect(0, tops[row], m_width, tops[row + 1] - tops[row]),
                                0};
    }

    TableView* m_table;
    TableViewDataSource** m_dataSource;
    TableViewDelegate** m_delegate;
    std::vector<Section> m_sections;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace

// Speaks the collection view's protocols on behalf of the table's own data source and delegate.
class TableView::Adapter : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // Each call below answers 0, null or nothing when the table has no data source or delegate.
    explicit Adapter(TableView* table) : m_table(table) {}

    int numberOfSections(CollectionView&) override {
        return m_table->m_tableDataSource ? m_table->m_tableDataSource->numberOfSections(*m_table) : 0;
    }
    int numberOfItemsInSection(CollectionView&, int section) override {
        return m_table->m_tableDataSource ? m_table->m_tableDataSource->numberOfRowsInSection(*m_table, section) : 0;
    }
    CollectionViewCell* cellForItemAt(CollectionView&, const IndexPath& indexPath) override {
        return m_table->m_tableDataSource ? m_table->m_tableDataSource->cellForRowAt(*m_table, indexPath) : nullptr;
    }
    void configureDecorationView(CollectionView&, CollectionReusableView* view, const QString& kind,
                                 const IndexPath& indexPath) override {
        if (kind == kHeaderKind && m_table->m_tableDataSource)
            static_cast<TableViewHeaderView*>(view)->setTitle(
                m_table->m_tableDataSource->titleForHeaderInSection(*m_table, indexPath.section));
    }
    void didSelectItemAt(CollectionView&, const IndexPath& indexPath) override {
        if (m_table->m_tableDelegate)
            m_table->m_tableDelegate->didSelectRowAt(*m_table, indexPath);
    }
    void didDeselectItemAt(CollectionView&, const IndexPath& indexPath) override {
        if (m_table->m_tableDelegate)
            m_table->m_tableDelegate->didDeselectRowAt(*m_table, indexPath);
    }
    void willDisplayCell(CollectionView&, CollectionViewCell* cell, const IndexPath& indexPath) override {
        if (m_table->m_tableDelegate)
            m_table->m_tableDelegate->willDisplayCell(*m_table, static_cast<TableViewCell*>(cell), indexPath);
    }

private:
    TableView* m_table;
};

// The layout is installed before the adapter, and the base class setters are named explicitly
// because the table's own setDataSource and setDelegate take different types.
TableView::TableView(QWidget* parent) : CollectionView(nullptr, parent), m_adapter(std::make_unique<Adapter>(this)) {
    setCollectionViewLayout(new TableLayout(this, &m_tableDataSource, &m_tableDelegate));
    registerDecorationView(kHeaderKind, [] { return new SectionHeaderView; });
    applyThemeBackground();
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyThemeBackground(); });
    CollectionView::setDelegate(m_adapter.get());
    CollectionView::setDataSource(m_adapter.get());
}

TableView::~TableView() = default;

void TableView::applyThemeBackground() {
    // A screen that gave the list a background of its own keeps it: only the colour this table set is replaced.
    QPalette palette = viewport()->palette();
    const QColor current = palette.color(QPalette::Base);
    if (m_themeBackground.isValid() && current != m_themeBackground) {
        return;
    }
    m_themeBackground = Appearance::shared().backgroundColorLight();
    // Both roles are set so that the header strips, which fill with Window, match the rows shown
    // on Base.
    palette.setColor(QPalette::Window, m_themeBackground);
    palette.setColor(QPalette::Base, m_themeBackground);
    viewport()->setPalette(palette);
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    m_tableDataSource = dataSource;
    // Counts may change with a new data source, so it reloads. A new delegate only changes
    // heights, so setDelegate just invalidates the layout.
    reloadData();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    m_tableDelegate = delegate;
    collectionViewLayout()->invalidateLayout();
}

void TableView::setRowHeight(int height) {
    m_rowHeight = height;
    collectionViewLayout()->invalidateLayout();
}

void TableView::registerHeaderView(std::function<TableViewHeaderView*()> factory) {
    if (factory) {
        registerDecorationView(kHeaderKind,
                               [factory = std::move(factory)]() -> CollectionReusableView* { return factory(); });
    } else {
        // A null factory brings back the default header strip.
        registerDecorationView(kHeaderKind, [] { return new SectionHeaderView; });
    }
    collectionViewLayout()->invalidateLayout();
}

void TableView::setSectionHeaderHeight(int height) {
    m_headerHeight = height;
    collectionViewLayout()->invalidateLayout();
}

TableViewCell* TableView::dequeueReusableCell(const QString& identifier, const IndexPath& indexPath) {
    return qobject_cast<TableViewCell*>(CollectionView::dequeueReusableCell(identifier, indexPath));
}

TableViewCell* TableView::cellForRowAt(const IndexPath& indexPath) const {
    return qobject_cast<TableViewCell*>(cellForItemAt(indexPath));
}

QRect TableView::rectForRow(const IndexPath& indexPath) const {
    const auto attributes = collectionViewLayout()->layoutAttributesForItem(indexPath);
    // Gives an empty rect for a row the layout does not have.
    return attributes ? attributes->frame : QRect();
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    const QList<IndexPath> selected = indexPathsForSelectedItems();
    return selected.isEmpty() ? std::nullopt : std::optional<IndexPath>(selected.first());
}

std::optional<IndexPath> TableView::swipedRow() const {
    // A reload recycles the cell and closes its buttons, so the row only counts while they show.
    if (!m_openSwipe)
        return std::nullopt;
    const TableViewCell* cell = cellForRowAt(*m_openSwipe);
    return cell && cell->isSwipeOpen() ? m_openSwipe : std::nullopt;
}

bool TableView::prepareSwipe(const IndexPath& indexPath) {
    TableViewCell* cell = cellForRowAt(indexPath);
    if (!cell || !m_tableDelegate)
        return false;
    // The delegate is asked for actions only when the cell has no buttons yet. Failure means no
    // visible cell, no delegate, or no actions for the row.
    if (cell->swipeButtons().isEmpty()) {
        const QList<SwipeAction> actions = m_tableDelegate->trailingSwipeActionsForRowAt(*this, indexPath);
        if (actions.isEmpty())
            return false;
        cell->setSwipeActions(actions);
    }
    return true;
}

void TableView::openSwipeActions(const IndexPath& indexPath) {
    // Keeps at most one row open: a different open row is closed first. The offset then equals the
    // buttons' width, so they show in full.
    if (m_openSwipe && *m_openSwipe != indexPath)
        closeSwipeActions();
    if (!prepareSwipe(indexPath))
        return;
    TableViewCell* cell = cellForRowAt(indexPath);
    cell->setSwipeOffset(cell->swipeButtonsWidth());
    m_openSwipe = indexPath;
}

void TableView::closeSwipeActions() {
    // The open row's cell may have scrolled away or been recycled. The record is cleared either
    // way.
    if (m_openSwipe)
        if (TableViewCell* cell = cellForRowAt(*m_openSwipe))
            cell->setSwipeOffset(0);
    m_openSwipe.reset();
}

// Offers the same actions as the swipe buttons. Each handler is copied into its action together
// with the row it was built for, and the menu deletes itself when closed; the caller shows it.
QMenu* TableView::contextMenuForRow(const IndexPath& indexPath) {
    if (!m_tableDelegate)
        return nullptr;
    const QList<SwipeAction> actions = m_tableDelegate->trailingSwipeActionsForRowAt(*this, indexPath);
    if (actions.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const SwipeAction& action : actions) {
        QAction* item = menu->addAction(action.title);
        connect(item, &QAction::triggered, this, [handler = action.handler, indexPath] {
            if (handler)
                handler(indexPath);
        });
    }
    return menu;
}

void TableView::contextMenuEvent(QContextMenuEvent* event) {
    // The event position is in viewport coordinates; adding the content offset gives content
    // coordinates for the row lookup.
    const auto indexPath = indexPathForRowAtPoint(event->pos() + contentOffset());
    if (!indexPath)
        return;
    if (QMenu* menu = contextMenuForRow(*indexPath))
        menu->popup(event->globalPos());
}

void TableView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const auto indexPath = indexPathForRowAtPoint(point + contentOffset());
    if (m_openSwipe && (!indexPath || *indexPath != *m_openSwipe)) {
        // A press elsewhere only closes the open buttons, as on a touch screen.
        closeSwipeActions();
        cancelPendingTap();
        event->accept();
        return;
    }
    CollectionView::mousePressEvent(event);
    m_swiping = false;
    // Only a left-button press can begin a swipe. The starting offset is remembered so that
    // dragging an open row continues from where its buttons stand.
    m_swipeCandidate = event->button() == Qt::LeftButton ? indexPath : std::nullopt;
    m_swipeStart = point;
    const TableViewCell* cell = indexPath ? cellForRowAt(*indexPath) : nullptr;
    m_swipeStartOffset = cell ? cell->swipeOffset() : 0;
}

void TableView::mouseMoveEvent(QMouseEvent* event) {
    // Once a swipe has begun the base class gets no more moves, so it neither scrolls nor selects.
    // A drag-scroll it has started cancels the swipe candidate.
    if (!m_swiping)
        CollectionView::mouseMoveEvent(event);
    if (isDragScrolling())
        m_swipeCandidate.reset();
    if (!m_swipeCandidate)
        return;
    const QPoint delta = event->position().toPoint() - m_swipeStart;
    if (!m_swiping) {
        // A swipe starts only past 10 pixels sideways and when the drag is more sideways than
        // vertical: a delta of (15, 8) starts one, (15, 20) does not.
        if (std::abs(delta.x()) <= kSwipeSlop || std::abs(delta.x()) <= std::abs(delta.y()))
            return;
        if (!prepareSwipe(*m_swipeCandidate)) {
            m_swipeCandidate.reset();
            return;
        }
        m_swiping = true;
        // Cancels the pending tap so that the press that started the swipe does not also select
        // the row.
        cancelPendingTap();
    }
    if (TableViewCell* cell = cellForRowAt(*m_swipeCandidate))
        cell->setSwipeOffset(m_swipeStartOffset - delta.x());
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_swiping && m_swipeCandidate) {
        const IndexPath row = *m_swipeCandidate;
        m_swiping = false;
        m_swipeCandidate.reset();
        cancelPendingTap();
        TableViewCell* cell = cellForRowAt(row);
        // Let go past half the buttons' width and they stay open; otherwise the row slides back.
        if (cell && cell->swipeOffset() * 2 >= cell->swipeButtonsWidth())
            openSwipeActions(row);
        else if (cell)
            cell->setSwipeOffset(0);
        event->accept();
        return;
    }
    // A release that ended no swipe still clears the candidate and goes to the base class as a
    // normal click.
    m_swipeCandidate.reset();
    CollectionView::mouseReleaseEvent(event);
}

}  // namespace ui
