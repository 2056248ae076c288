#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QAbstractButton;

// A row of exclusive segments that reports a value change also when the selected segment is touched again, so
// that touching the current list installs it again.
class ClickSegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit ClickSegmentedControl(const QStringList& segments, QWidget* parent = nullptr);

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    int numberOfSegments() const { return int(m_buttons.size()); }
    QAbstractButton* segmentButton(int index) const { return m_buttons.value(index); }
    void setTintColor(const QColor& color);

signals:
    void valueChanged(int index);

private:
    void restyle();

    QList<QAbstractButton*> m_buttons;
    QColor m_tint;
    int m_selected = -1;
};
