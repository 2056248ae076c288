#pragma once

#include "platform/ui/CollectionViewLayout.h"

#include <QMargins>

#include <vector>

namespace ui {

// Items of one size in rows that wrap at the view's width, scrolling vertically. Columns keep the
// minimum inter-item spacing and are left-aligned, so every row of a section lines up with the one
// above it.
class FlowLayout : public CollectionViewLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QObject* parent = nullptr);

    QSize itemSize() const { return m_itemSize; }
    void setItemSize(const QSize& size);
    int minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(int spacing);
    int minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(int spacing);
    QMargins sectionInset() const { return m_sectionInset; }
    void setSectionInset(const QMargins& inset);

    void prepare() override;
    QSize collectionViewContentSize() const override;
    QList<LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;

    // Items per row at the current width (at least one).
    int columnCount() const { return m_columns; }

private:
    struct Section {
        int top = 0;
        int height = 0;
        int items = 0;
    };
    QRect itemFrame(int section, int item) const;

    QSize m_itemSize{50, 50};
    int m_lineSpacing = 10;
    int m_interitemSpacing = 10;
    QMargins m_sectionInset;
    int m_width = 0;
    int m_columns = 1;
    std::vector<Section> m_sections;
};

}  // namespace ui
