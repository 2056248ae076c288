#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

namespace ui {
class TableViewCell;
}
class SyncManager;
class SyncViewCell;

// What the rows of the sync screen hand their button presses to. A row keeps no hold on the screen: it asks
// actionsOwner() through a guarded pointer and calls nothing once the screen is gone.
class SyncRowActions {
public:
    virtual ~SyncRowActions() = default;
    // A document row's or a category row's download button.
    virtual void startDownloadWithSyncCell(ui::TableViewCell* cell) = 0;
    virtual void cancelDownloadWithSyncCell(SyncViewCell* cell) = 0;
    virtual void reloadVisibleRows() = 0;
    // The sync manager the screen works with.
    virtual SyncManager& rowSyncManager() = 0;
    // The object whose lifetime bounds the calls above.
    virtual QObject* actionsOwner() = 0;
};

// Tells the user that a removal of stored copies could not be saved, so the copies concerned stay.
void showDeletionNotSaved();

// The painted ground of a sync row: one colour and a hairline at the bottom, under everything else of the row.
class SyncRowBackground final : public QWidget {
public:
    explicit SyncRowBackground(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::white;
};
