/*
 * Builds and lays out one category row of the sync screen. The constructor makes the ground,
 * arrow, title and button once; setLevel and setExpanded then recolour and re-place them, and
 * resizeEvent keeps the geometry in step with the row's size. The row keeps only the category's
 * object ID and looks the record up again in the default context whenever category() is asked, so
 * a deleted category reads as nullptr. The screen is reached through a guarded owner pointer and
 * is called only while that owner lives.
 */
#include "app/shell/sync/CategorySyncTableViewCell.h"

#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Brightness.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QLabel>

#include <algorithm>
#include <map>
#include <tuple>

using lang::text;

namespace {

// Level n indents by 8 + 20 × n points, so at level 3 the arrow starts at x = 68.
constexpr int kCategoryBaseIndent = 8;
constexpr int kCategoryIndentPerLevel = 20;
constexpr int kCategoryIndicatorSide = 20;
constexpr int kCategoryButtonWidth = 104;
constexpr int kCategoryButtonHeight = 28;

}  // namespace

CategorySyncTableViewCell::CategorySyncTableViewCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, parent),
      m_background(new SyncRowBackground(contentView())),
      m_indicator(new ui::ImageView(contentView())),
      m_titleLabel(new ui::Label(contentView())),
      m_downloadButton(new GradientButton(contentView())) {
    // Lowered below the row's other children so the ground paints under the arrow, title and
    // button.
    m_background->lower();
    // The base style's own text label is hidden; the row draws its name in m_titleLabel instead.
    textLabel()->hide();
    m_indicator->setContentMode(ui::ContentMode::AspectFit);
    // Mouse events pass through the arrow and the title to what lies beneath them, so a press
    // there does not stop at these widgets.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont title = m_titleLabel->font();
    title.setPixelSize(20);
    title.setBold(true);
    m_titleLabel->setFont(title);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long category name on a deep row of the phone gets smaller, then takes a second line, and only then loses
    // whole words, never a word cut in its middle.
    m_titleLabel->setNumberOfLines(2);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumScaleFactor(0.6);
    QFont button = m_downloadButton->font();
    button.setPixelSize(12);
    button.setBold(true);
    m_downloadButton->setFont(button);
    setButtonTitle();
    connect(m_downloadButton, &QAbstractButton::clicked, this, [this] { downloadButtonTouched(); });
    // Sets the arrow and colours of a collapsed level-0 row, so a new row is complete before any
    // configuration; setLevel also places the children.
    setExpanded(false);
    setLevel(0);
}

void CategorySyncTableViewCell::setSyncViewController(SyncRowActions* screen) {
    m_screen = screen;
    // The owner is held in a QPointer, which turns null when that object is destroyed;
    // downloadButtonTouched checks it before calling m_screen. A null screen clears both.
    m_screenOwner = screen ? screen->actionsOwner() : nullptr;
}

void CategorySyncTableViewCell::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

QString CategorySyncTableViewCell::title() const {
    return m_titleLabel->text();
}

void CategorySyncTableViewCell::setExpanded(bool expanded) {
    m_expanded = expanded;
    updateIndicator();
}

QColor CategorySyncTableViewCell::groundColor() const {
    // Level 0 darkens the light background by 0.02 and level 2 by 0.06, so each level is one step
    // darker than the one above.
    return Brightness::darkerBy(Theme::activeTheme().backgroundColorLight(), (m_level + 1) * 0.02);
}

void CategorySyncTableViewCell::updateIndicator() {
    const Theme& theme = Theme::activeTheme();
    const QColor ground = groundColor();
    // A tree of many categories configures its rows again and again (reuse, level, expansion): the readable shade
    // and the drawn arrow are the same for every row of a level, so they are made once per colour pair and direction.
    struct Look {
        QColor ink;
        QPixmap indicator;
    };
    // Static, so one cache serves every row for the life of the process. The key is the highlight
    // colour, the ground colour and the arrow direction, so a theme change or a new level makes a
    // new entry and never reuses a look made for other colours.
    static std::map<std::tuple<QRgb, QRgb, bool>, Look> looks;
    const auto key = std::make_tuple(theme.highlightColor().rgba(), ground.rgba(), m_expanded);
    auto found = looks.find(key);
    if (found == looks.end()) {
        // The highlight colour names the level; where a server theme's highlight does not read on the ground, a
        // readable shade of it does.
        const QColor ink = ui::contrast::readableTextColor(theme.highlightColor(), {ground});
        const QPixmap indicator = QPixmap::fromImage(
            librarystyle::tintedIcon(m_expanded ? QStringLiteral("IC-down") : QStringLiteral("IC-right"),
                                     QSize(kCategoryIndicatorSide, kCategoryIndicatorSide), ink));
        // emplace returns an iterator to the new entry, so the lines below read a fresh look and a
        // cached one the same way.
        found = looks.emplace(key, Look{ink, indicator}).first;
    }
    const QColor ink = found->second.ink;
    m_indicator->setImage(found->second.indicator);
    m_titleLabel->setTextColor(ink);
    // An invalid QColor is passed when the theme shows no text shadow.
    m_titleLabel->setShadowColor(theme.showTextShadow() ? theme.textShadowColorFor(ink) : QColor());
}

void CategorySyncTableViewCell::setLevel(int level) {
    // Negative levels are taken as 0.
    m_level = std::max(0, level);
    // The ground is set before updateIndicator because the cached look is keyed on this ground
    // colour; layoutRow then moves the arrow and title to the new indent.
    m_background->setColor(groundColor());
    updateIndicator();
    layoutRow();
}

int CategorySyncTableViewCell::indentation() const {
    return kCategoryBaseIndent + kCategoryIndentPerLevel * m_level;
}

void CategorySyncTableViewCell::setCategory(FileCategory* category) {
    // Only the ID is kept; a null category clears it, and category() then returns nullptr.
    m_categoryID = category ? category->objectID() : store::ObjectID();
    // Rows are reused across language switches: the title is taken anew for each category shown.
    setButtonTitle();
}

void CategorySyncTableViewCell::setButtonTitle() {
    m_downloadButton->setText(text("DOWNLOAD", "Download"));
    m_downloadButton->setToolTip(m_downloadButton->text());
}

FileCategory* CategorySyncTableViewCell::category() const {
    // A row without a category answers nullptr without asking the store.
    if (m_categoryID.isNull()) {
        return nullptr;
    }
    FileCategory* category = store::records::defaultContext().existing<FileCategory>(m_categoryID);
    return category && !category->isDeleted() ? category : nullptr;
}

void CategorySyncTableViewCell::downloadButtonTouched() {
    // Both must hold: m_screenOwner turns null once the screen's owner object is destroyed, and
    // from then on the press does nothing.
    if (m_screenOwner && m_screen) {
        m_screen->startDownloadWithSyncCell(this);
    }
}

void CategorySyncTableViewCell::prepareForReuse() {
    // The base reset runs first; the row then returns to a collapsed level-0 look with no title
    // and no category. The link to the screen is kept.
    ui::TableViewCell::prepareForReuse();
    setExpanded(false);
    setTitle(QString());
    setLevel(0);
    m_categoryID = store::ObjectID();
}

void CategorySyncTableViewCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutRow();
}

void CategorySyncTableViewCell::layoutRow() {
    // Example for a row 400 points wide and 40 high at level 0: arrow at (8, 10), button at x =
    // 280 and y = 6, title from x = 36 with width 280 − 12 − 36 = 232.
    const QRect area = contentView()->rect();
    m_background->setGeometry(area);
    const int h = area.height();
    const int indent = indentation();
    m_indicator->setGeometry(indent, (h - kCategoryIndicatorSide) / 2, kCategoryIndicatorSide, kCategoryIndicatorSide);
    const int buttonX = area.width() - 16 - kCategoryButtonWidth;
    m_downloadButton->setGeometry(buttonX, (h - kCategoryButtonHeight) / 2, kCategoryButtonWidth,
                                  kCategoryButtonHeight);
    const int titleX = indent + kCategoryIndicatorSide + 8;
    // The width is floored at 0, so a deep row on a narrow screen gets an empty title box, never a
    // negative one.
    m_titleLabel->setGeometry(titleX, 0, std::max(0, buttonX - 12 - titleX), h);
}
