#pragma once

#include "platform/ui/Device.h"
#include "platform/ui/ReorderLayout.h"

#include <QMargins>
#include <QSize>

// The shelves' layout: a flow layout of covers (grid) or rows (list) with one themed strip (ShelfDecorationView,
// kind kRowBackgroundDecoration) behind every row of cells, and drag-to-reorder from its base. Strips tile the
// content without gaps, one per row, each ending one line spacing below its cells, and reach at least the bottom
// of the screen, so a shelf with two items still looks like a full shelf.
class ShelfCollectionViewLayout final : public ui::ReorderLayout {
    Q_OBJECT

public:
    inline static constexpr char kRowBackgroundDecoration[] = "kRowBackgroundDecoration";
    // The height of a list row in points.
    static constexpr int kListRowHeight = 146;

    enum class Mode { Grid, List };

    explicit ShelfCollectionViewLayout(dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);

    // The cell size of `mode` for a collection view `viewWidth` points wide on `idiom`. Grid cells are the theme's
    // shelf cell, widened so that whole columns fill the width; list rows are half the width (tablets) or the whole
    // width (phones) and kListRowHeight high.
    static QSize itemSizeFor(Mode mode, ui::Idiom idiom, int viewWidth);
    // Section insets of `mode` on `idiom`: grid 10 all round on tablets, 10 on top and 5 elsewhere on phones;
    // none in list mode.
    static QMargins insetsFor(Mode mode, ui::Idiom idiom);
    // Line and inter-item spacing: 10 in grid mode, 0 in list mode.
    static int spacingFor(Mode mode);
    // Applies size, insets and spacings of `mode` for the current idiom and the given view width.
    void setupForMode(Mode mode, int viewWidth);
    Mode mode() const { return m_mode; }

    // A row of cells and its strip, in points, as of the last preparation.
    int rowHeight() const { return m_rowHeight; }
    // Where the first row of cells starts.
    int firstRowOffset() const { return m_firstRowOffset; }

    // The strip of `row` in content coordinates for the current mode and a content `width` points wide, and the row
    // whose strip holds the content height `y`: for what is drawn over the strips, such as an empty shelf's sentence.
    QRect stripFrame(int row, int width) const;
    int stripRowAt(int y) const;

    void prepare() override;
    QList<ui::LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const override;
    std::optional<ui::LayoutAttributes> layoutAttributesForDecorationView(
        const QString& kind, const ui::IndexPath& indexPath) const override;

private:
    int currentRowHeight() const;

    Mode m_mode = Mode::Grid;
    int m_rowHeight = 0;
    int m_firstRowOffset = 0;
};
