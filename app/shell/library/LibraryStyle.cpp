#include "app/shell/library/LibraryStyle.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/Brightness.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/log/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SvgImage.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadding = 16;
constexpr int kAccessoryWidth = 32;
constexpr int kVerticalSpace = 30;

// The row's own background: clear (the list's background colour) or, while selected, the header pattern. It also
// draws the hairline between rows, in the theme's text colour so that it shows on any theme background.
class RowBackground final : public QWidget {
public:
    RowBackground(QWidget* parent, const ui::CollectionViewCell* cell) : QWidget(parent), m_cell(cell) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Theme& theme = Theme::activeTheme();
        if (m_cell->isSelected()) {
            const QImage pattern = ThemeImageBuilder::activeImageBuilder().headerBackgroundImageWithHeight(height());
            painter.drawImage(rect(), pattern);
        } else {
            painter.fillRect(rect(), theme.backgroundColorLight());
        }
        QColor line = theme.textColor();
        line.setAlphaF(0.15f);
        painter.setPen(line);
        painter.drawLine(kPadding, height() - 1, width(), height() - 1);
    }

private:
    const ui::CollectionViewCell* m_cell;
};

}  // namespace

namespace librarystyle {

QFont titleFont() {
    QFont font = QGuiApplication::font();
    // UI points are logical pixels in the UI layer.
    font.setPixelSize(kTitlePixelSize);
    font.setBold(true);
    return font;
}

QColor highlightedTextColor() {
    // A selected row shows the header pattern: the highlight colour lightened at the top down to the highlight.
    const QColor highlight = Theme::activeTheme().highlightColor();
    const QColor preferred = Brightness::isBrightColor(highlight) ? QColor(Qt::black) : QColor(Qt::white);
    return ui::contrast::readableTextColor(preferred,
                                           {Brightness::colorByLightningColorBy(highlight, 0.4).toRgb(), highlight});
}

ui::BarButtonItem* makeLogoItem() {
    auto* logo = new ui::ImageView(QPixmap::fromImage(Theme::activeTheme().logoImage()));
    logo->setContentMode(ui::ContentMode::AspectFit);
    logo->setFixedSize(kLogoSize);
    return new ui::BarButtonItem(logo);
}

QImage tintedIcon(const QString& name, const QSize& size, const QColor& color) {
    const QString path = ResourceBundle::pathForResource(QStringLiteral("images/%1").arg(name), QStringLiteral("svg"));
    const QImage image = ui::svgImage(path, size);
    if (image.isNull()) {
        LOG_ERROR(QStringLiteral("Icon %1 is missing").arg(name));
        return {};
    }
    // The drawing's shape in one flat colour; a luminosity-keeping blend would leave a black drawing black.
    QImage tinted = ui::tintedImage(image, color);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    return tinted;
}

}  // namespace librarystyle

LibraryTableCell::LibraryTableCell(QWidget* parent) : ui::TableViewCell(ui::TableViewCellStyle::Default, parent) {
    m_background = new RowBackground(contentView(), this);
    m_background->lower();
    // The platform's plain label gives way to a themed one that can draw the theme's text shadow.
    textLabel()->hide();
    m_title = new ui::Label(contentView());
    m_title->setFont(librarystyle::titleFont());
    m_title->setNumberOfLines(librarystyle::kMaxTitleLines);
    // The row grows with the title's lines; a single word longer than the row shrinks the title instead of being cut.
    m_title->setAdjustsFontSizeToFitWidth(true);
    m_title->setMinimumScaleFactor(librarystyle::kSmallestTitleScale);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    applyTheme();
}

void LibraryTableCell::applyTheme() {
    const Theme& theme = Theme::activeTheme();
    const QColor text =
        isSelected() ? librarystyle::highlightedTextColor() : theme.readableTextColor({theme.backgroundColorLight()});
    m_title->setTextColor(text);
    m_title->setShadowColor(isSelected() ? QColor() : theme.textShadowColorFor(text));
    m_title->setShadowOffset(QPointF(0, 1));
    m_background->update();
}

void LibraryTableCell::setAccessory(ui::TableViewCellAccessory accessory) {
    setAccessoryType(accessory);
    layoutTitle();
}

void LibraryTableCell::setSelected(bool selected) {
    ui::TableViewCell::setSelected(selected);
    applyTheme();
}

void LibraryTableCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    m_title->setText(QString());
    applyTheme();
    layoutTitle();
}

int LibraryTableCell::heightForTitle(const QString& title, int width, bool withAccessory) {
    const int available = std::max(1, width - 2 * kPadding - (withAccessory ? kAccessoryWidth : 0));
    const QFont font = librarystyle::titleFont();
    // Measured with the same wrapping the row's label draws with, so the row is as high as its lines.
    const auto lines = ui::wrapText(title, font, available, librarystyle::kMaxTitleLines).lines.size();
    return static_cast<int>(std::max<qsizetype>(1, lines)) * QFontMetrics(font).lineSpacing() + kVerticalSpace;
}

void LibraryTableCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutTitle();
}

void LibraryTableCell::layoutTitle() {
    m_background->setGeometry(contentView()->rect());
    const int accessory = accessoryType() == ui::TableViewCellAccessory::None ? 0 : kAccessoryWidth;
    m_title->setGeometry(kPadding, 0, std::max(0, width() - 2 * kPadding - accessory), height());
}

LibraryListView::LibraryListView(ui::ViewController* owner)
    : m_owner(owner), m_table(new ui::TableView(this)), m_empty(new ui::Label(this)) {
    const Theme& theme = Theme::activeTheme();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorLight());
    palette.setColor(QPalette::Base, theme.backgroundColorLight());
    setPalette(palette);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setPalette(palette);
    m_table->viewport()->setPalette(palette);
    m_table->viewport()->setAutoFillBackground(true);

    QFont body = m_empty->font();
    body.setPixelSize(17);
    m_empty->setFont(body);
    m_empty->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setNumberOfLines(0);
    m_empty->hide();
}

void LibraryListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void LibraryListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The bar's reach is known only once the view is in the bar's window.
    relayout();
}

void LibraryListView::relayout() {
    int top = 0;
    if (ui::NavigationController* navigation = m_owner ? m_owner->navigationController() : nullptr) {
        // Only as far as the bar really reaches over this view: nothing under an opaque or hidden bar, nothing where
        // the view starts below it, the bar's lower part where the view starts inside it.
        top = navigation->barOverlap(this);
    }
    const QRect list = rect().adjusted(0, top, 0, 0);
    m_table->setGeometry(list);
    m_empty->setGeometry(list.adjusted(16, 0, -16, 0));
}
