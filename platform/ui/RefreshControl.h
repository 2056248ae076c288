#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace ui {

class CollectionView;

// Pull-to-refresh: pulling the content down from its top by kTriggerDistance and letting go starts
// refreshing and emits triggered(); the owner calls endRefreshing() when its work is done. It sits
// over the top edge of its view rather than moving the content, so the cells never relayout for it.
class RefreshControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTriggerDistance = 60;
    static constexpr int kHeight = 44;

    explicit RefreshControl(QWidget* parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }
    // Shows the control as refreshing without emitting triggered(), for work the app started itself.
    void beginRefreshing();
    void endRefreshing();
    // Starts refreshing and emits triggered(), as a pull far enough does: the keyboard's way (F5 on the view).
    void triggerRefresh();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);

    // Called by the collection view that takes the control.
    void attachTo(CollectionView* view);
    void updateGeometryInView();

signals:
    void triggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setPull(int distance);

    QPointer<CollectionView> m_view;
    std::optional<int> m_pullStartY;
    int m_pull = 0;
    bool m_refreshing = false;
    QString m_title;
    QColor m_tint = QColor(0x55, 0x55, 0x55);
};

}  // namespace ui
