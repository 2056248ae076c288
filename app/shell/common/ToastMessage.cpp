#include "app/shell/common/ToastMessage.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPointer>

namespace {

constexpr dispatch::Clock::Duration kFade{500};
constexpr dispatch::Clock::Duration kHold{500};
constexpr QSize kSize{300, 60};
const QString kToastName = QStringLiteral("toastMessage");

// Fading lowers the contrast between the text and its box (both end as whatever lies below): the box fades in and out
// alone, and the text shows only while the box is whole, where it keeps its full contrast. The box is near black over
// any page, so the white text on it stays readable on a white page as well as on a dark one.
class ToastLabel final : public ui::Label {
public:
    using ui::Label::Label;

    void setTextShown(bool shown) {
        m_textShown = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 204));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        if (m_textShown) {
            ui::Label::paintEvent(event);
        }
    }

private:
    bool m_textShown = false;
};

}  // namespace

ui::Label* showToastMessage(QWidget* parent, const QString& text, dispatch::Clock& clock) {
    // One message at a time: a new one takes the place of any still showing in the window, which would otherwise lie
    // under it, both texts unreadable.
    for (ui::Label* earlier : parent->window()->findChildren<ui::Label*>(kToastName)) {
        earlier->hide();
        earlier->deleteLater();
    }
    auto* label = new ToastLabel(text, parent);
    label->setObjectName(kToastName);
    QFont font = label->font();
    font.setPixelSize(20);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The box keeps its size: a longer text (German's long compounds) takes a second line and shrinks a little rather
    // than being cut, so the message reads whole in every language.
    label->setContentsMargins(10, 3, 10, 3);
    label->setNumberOfLines(2);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    label->setTextColor(Qt::white);
    label->setFollowsAppearanceShadow(false);
    label->setShadowColor(Qt::transparent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setGeometry(QRect(QPoint((parent->width() - kSize.width()) / 2, (parent->height() - 20) / 2), kSize));
    label->show();
    label->raise();
    ui::Animator animator(clock);
    animator.opacity(label, 0.0, dispatch::Clock::Duration(0));
    const QPointer<ToastLabel> guard(label);
    animator.opacity(label, 1.0, kFade, [guard, &clock](bool) {
        if (!guard) {
            return;
        }
        guard->setTextShown(true);
        dispatch::after(clock, kHold, [guard, &clock] {
            if (!guard) {
                return;
            }
            guard->setTextShown(false);
            ui::Animator(clock).opacity(guard, 0.0, kFade, [guard](bool) {
                if (guard) {
                    guard->deleteLater();
                }
            });
        });
    });
    return label;
}
