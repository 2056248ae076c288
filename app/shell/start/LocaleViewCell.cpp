#include "app/shell/start/LocaleViewCell.h"

#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "platform/ui/Label.h"

#include <QFont>
#include <QResizeEvent>

namespace {

QFont rowFont(QFont font) {
    font.setPixelSize(18);
    font.setBold(true);
    return font;
}

}  // namespace

LocaleViewCell::LocaleViewCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, parent), m_button(new GradientButton(this)) {
    setReuseIdentifier(kIdentifier);
    // The content view paints a white row with a separator; the chooser wants a clear row.
    contentView()->hide();
    textLabel()->setFont(rowFont(textLabel()->font()));
    textLabel()->setTextColor(Theme::activeTheme().textColor());
    m_button->setFont(rowFont(m_button->font()));
    m_button->setFocusPolicy(Qt::StrongFocus);
    resize(width(), kRowHeight);
}

void LocaleViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    // A recycled row must not keep the choice of the row it showed before.
    m_button->disconnect(this);
    m_button->setTitle(QString());
    m_button->setDarkButton(false);
}

void LocaleViewCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    m_button->setGeometry(rect().adjusted(0, kButtonInset, 0, -kButtonInset));
}
