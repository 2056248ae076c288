#pragma once

#include "platform/ui/IndexPath.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace ui {

class CollectionView;

enum class ElementCategory { Cell, Decoration };

// Where one element sits in the content (not the viewport) and how it stacks.
struct LayoutAttributes {
    ElementCategory category = ElementCategory::Cell;
    QString kind;  // decoration kind; empty for cells
    IndexPath indexPath;
    QRect frame;
    int zIndex = 0;  // negative sits behind the cells, positive above them
    bool operator==(const LayoutAttributes&) const = default;
};

// Decides the geometry of a collection view. The view calls prepare() once per layout pass
// (after invalidateLayout()), then asks only for the rectangles it is about to show, so a layout
// over many items answers those questions without creating anything per item.
class CollectionViewLayout : public QObject {
    Q_OBJECT
public:
    explicit CollectionViewLayout(QObject* parent = nullptr);

    CollectionView* collectionView() const { return m_collectionView; }
    // Set by CollectionView::setCollectionViewLayout; a layout serves one view at a time.
    virtual void attachToCollectionView(CollectionView* view);

    virtual void prepare() {}
    virtual QSize collectionViewContentSize() const = 0;
    virtual QList<LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForDecorationView(const QString& kind,
                                                                              const IndexPath& indexPath) const;

    // Marks the geometry stale; the view prepares again before it next places its elements.
    void invalidateLayout();
    bool needsPrepare() const { return m_invalid; }
    void markPrepared() { m_invalid = false; }

private:
    QPointer<CollectionView> m_collectionView;
    bool m_invalid = true;
};

}  // namespace ui
