#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace ui {

enum class SystemItem { None, Done, Action, Cancel };
enum class BarButtonStyle { Plain, Done };

// A button shown in a navigation bar: a title, a template image tinted with the bar's tint, a custom
// view, or a system item. The bar that shows it records where, so a popover can be anchored to it.
class BarButtonItem : public QObject {
    Q_OBJECT

public:
    explicit BarButtonItem(const QString& title, QObject* parent = nullptr);
    // Only the alpha of a template image counts: it is painted in the tint colour.
    explicit BarButtonItem(const QImage& image, bool isTemplate = true, QObject* parent = nullptr);
    explicit BarButtonItem(SystemItem item, QObject* parent = nullptr);
    // The item takes the view; the bar that shows the item reparents it.
    explicit BarButtonItem(QWidget* customView, QObject* parent = nullptr);
    ~BarButtonItem() override;

    QString title() const;
    void setTitle(const QString& title);
    QImage image() const { return m_image; }
    bool isTemplateImage() const { return m_template; }
    void setImage(const QImage& image, bool isTemplate = true);
    QWidget* customView() const { return m_customView; }
    // Drawn as an image or a system symbol, without its title.
    bool isIconOnly() const { return !m_image.isNull() || m_system == SystemItem::Action; }
    SystemItem systemItem() const { return m_system; }
    BarButtonStyle style() const { return m_style; }
    void setStyle(BarButtonStyle style);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Invalid: follow the bar's tint.
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Marks the item that leaves its screen (Cancel, Close, Done): Escape presses it while the screen is presented.
    // System Cancel and Done items count without the mark.
    bool closesScreen() const {
        return m_closesScreen || m_system == SystemItem::Cancel || m_system == SystemItem::Done;
    }
    void setClosesScreen(bool closes) { m_closesScreen = closes; }

    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // What a tap does: runs the action and emits `triggered`, unless disabled.
    void trigger();

    // Where the item is drawn, in the coordinates of the widget that draws it; null host when not shown.
    QWidget* hostWidget() const { return m_host; }
    QRect frame() const { return m_frame; }
    void setPlacement(QWidget* host, const QRect& frame);

    // Paints the item's content (not a custom view) into `rect` with its own tint, or else `tint`. With a valid
    // `background` (the bar's, opaque) a title whose tint does not read there (4.5:1) is drawn in that tint moved, no
    // further than needed, to a colour that does, so a light theme colour on a light bar still gives legible titles.
    void paint(QPainter& painter, const QRect& rect, const QColor& tint, const QColor& background = QColor()) const;
    // The width the item wants in a bar of the given height. A custom view counts with the size its owner gave it, or
    // with its size hint while it has none (a widget never resized or shown has a meaningless default size).
    int preferredWidth(const QFontMetrics& metrics, int barHeight) const;
    // The size a custom view is shown at, by the same rule.
    QSize customViewSize() const;

signals:
    void changed();
    void triggered();

private:
    QString m_title;
    QImage m_image;
    bool m_template = false;
    QPointer<QWidget> m_customView;
    SystemItem m_system = SystemItem::None;
    BarButtonStyle m_style = BarButtonStyle::Plain;
    bool m_enabled = true;
    QColor m_tint;
    int m_tag = 0;
    bool m_closesScreen = false;
    std::function<void()> m_action;
    QPointer<QWidget> m_host;
    QRect m_frame;
};

// The image painted in `color` wherever the source has alpha.
QImage tintedImage(const QImage& image, const QColor& color);

}  // namespace ui
