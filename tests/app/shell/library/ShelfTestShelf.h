/*
 * Gives shelf tests a minimal shelf that lists a ShelfDatabaseFilter's fetch in a
 * ShelfCollectionViewLayout, drawing each row as a PlainShelfCell that shows the file's title. The
 * constructor registers the cells and row strips, makes the shelf its layout's reorder delegate
 * and fetches once. During a drag each moveItem renumbers the section's manual positions in place.
 * The drop switches the filter to manual order and saves and refetches.
 */
#pragma once

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/shell/library/CoreDataCollectionViewController.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfDecorationView.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/CollectionViewCell.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// A plain cell: a framed box with the document's title, enough to see where cells sit on the strips.
class PlainShelfCell final : public ui::CollectionViewCell {
public:
    // The stretch above the label pushes the title to the bottom of the cell.
    PlainShelfCell() : m_label(new QLabel(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(m_label);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setWordWrap(true);
    }
    // A null state clears the text, so a reused cell keeps no stale title.
    void display(FileState* state) {
        m_state = state;
        m_label->setText(state ? state->file()->title() : QString());
    }
    FileState* fileState() const { return m_state; }
    QString text() const { return m_label->text(); }

protected:
    // The fill is inset 8 sideways and 4 vertically. The frame's right and bottom edge sit one
    // pixel further in, because drawRect with a one-pixel pen covers one pixel past the rect's
    // width and height.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(8, 4, -8, -4), QColor(250, 250, 250));
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(rect().adjusted(8, 4, -9, -5));
    }

private:
    QLabel* m_label;
    FileState* m_state = nullptr;
};

// The part of a shelf these tests need: a filter's list shown in the shelf layout with plain cells, and manual
// reordering as the favourites shelf does it (renumber while dragging, save on the drop).
class TestShelf final : public CoreDataCollectionViewController, public ui::ReorderLayoutDelegate {
public:
    TestShelf(std::unique_ptr<ShelfDatabaseFilter> filter, dispatch::Clock& clock)
        : CoreDataCollectionViewController(new ShelfCollectionViewLayout(clock)), m_filter(std::move(filter)) {
        ui::CollectionView* view = collectionView();
        view->registerCell(QStringLiteral("cell"), [] { return new PlainShelfCell; });
        view->registerDecorationView(QString::fromLatin1(ShelfCollectionViewLayout::kRowBackgroundDecoration),
                                     [] { return new ShelfDecorationView; });
        layout()->setReorderDelegate(this);
        layout()->setReorderingEnabled(true);
        setDisplayedRelation(FileState::kFile);
        // The fetch comes after the cell factory is registered, which the dequeue in cellForItemAt
        // needs.
        updateContent();
    }

    ShelfDatabaseFilter* filter() const { return m_filter.get(); }

    // The static cast holds because the constructor gives the view a ShelfCollectionViewLayout.
    ShelfCollectionViewLayout* layout() {
        return static_cast<ShelfCollectionViewLayout*>(collectionView()->collectionViewLayout());
    }

    void updateContent() {
        auto& context = store::records::defaultContext();
        // save() yields nothing on success. Pending changes such as new manual positions reach the
        // store before the new fetch reads it.
        EXPECT_FALSE(context.save());
        setFetchedResultsController(
            std::make_unique<store::FetchedResultsController>(context, m_filter->fetchRequest()));
    }

    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override {
        ++cellRequests;
        auto* cell = static_cast<PlainShelfCell*>(view.dequeueReusableCell(QStringLiteral("cell"), indexPath));
        cell->display(objectAt<FileState>(indexPath));
        return cell;
    }

    void moveItem(const ui::IndexPath& from, const ui::IndexPath& to) override {
        std::vector<FileState*> rows;
        for (store::ManagedObject* object : objectsInSection(from.section))
            rows.push_back(static_cast<FileState*>(object));
        // Renumbers the section's manual positions for a move from from.item to to.item, then
        // moves the row within the current controller instead of refetching.
        ShelfDatabaseFilter::moveManualPosition(rows, from.item, to.item);
        moveObjectInPlace(from, to);
    }
    void willBeginDragging(const ui::IndexPath&) override { beginUserDrivenChange(); }
    void didEndDragging(const ui::IndexPath&) override {
        // As the shelf does: the manual order from now on, and a content update that saves.
        m_filter->sortByManualChoice();
        updateContent();
        endUserDrivenChange();
    }

    // Counts every cellForItemAt call and is never reset here.
    int cellRequests = 0;

private:
    std::unique_ptr<ShelfDatabaseFilter> m_filter;
};
