#pragma once

#include "platform/ui/TableViewCell.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace ui {
class BarButtonItem;
class Label;
class TableView;
class ViewController;
}  // namespace ui

// The look that the library's list screens share (category browser, folder list): rows in the theme's text colour
// and text shadow, bold 18-point titles, a selected row filled with the theme's header pattern, and the theme logo
// as the left bar item of the screens the tab bar hosts.
namespace librarystyle {

inline constexpr int kTitlePixelSize = 18;
inline constexpr int kMaxTitleLines = 6;
// How far a row's title may shrink to keep a long word whole.
inline constexpr double kSmallestTitleScale = 0.7;
inline constexpr QSize kLogoSize{80, 35};

// Bold system font of 18 points.
QFont titleFont();
// The text colour of a selected row: black on a bright theme highlight, white otherwise.
QColor highlightedTextColor();
// The active theme's logo, scaled to fit 80 x 35, as a bar item.
ui::BarButtonItem* makeLogoItem();
// The shipped single-colour icon "images/<name>.svg" drawn at `size` points in `color`; null when it is missing.
QImage tintedIcon(const QString& name, const QSize& size, const QColor& color);

}  // namespace librarystyle

// A row of the library's lists. The row itself is clear (the list's theme background shows through), its title is
// a themed label of up to six lines, and while it is selected the row shows the theme's header pattern with the
// highlighted text colour. Everything sits in the content view, so it slides with a swipe.
class LibraryTableCell : public ui::TableViewCell {
    Q_OBJECT

public:
    explicit LibraryTableCell(QWidget* parent = nullptr);

    ui::Label* titleLabel() const { return m_title; }
    // Sets the accessory and places the title beside it.
    void setAccessory(ui::TableViewCellAccessory accessory);
    // Takes the active theme's colours and shadow again (the theme may arrive after the row was made).
    void applyTheme();

    void setSelected(bool selected) override;
    void prepareForReuse() override;

    // The height a row of `width` needs for `title`: its wrapped text (six lines at most) plus 30.
    static int heightForTitle(const QString& title, int width, bool withAccessory);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTitle();

    QWidget* m_background;
    ui::Label* m_title;
};

// The view of a library list screen: the list on the theme's light background, and a centred sentence of 17 pixels
// for the empty state. Where a translucent navigation bar lies over the top of the view, the list and the sentence
// start below the part it covers.
class LibraryListView final : public QWidget {
    Q_OBJECT

public:
    explicit LibraryListView(ui::ViewController* owner);

    ui::TableView* tableView() const { return m_table; }
    ui::Label* emptyLabel() const { return m_empty; }
    // Places the list and the sentence again (after the navigation bar changed).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<ui::ViewController> m_owner;
    ui::TableView* m_table;
    ui::Label* m_empty;
};
