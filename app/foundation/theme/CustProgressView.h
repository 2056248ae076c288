#pragma once

#include <QColor>
#include <QWidget>

namespace ui {
class Label;
}

// A drawn circle that fills clockwise from three o'clock as a run of tasks progresses, with the percent of the
// current task in its middle. The fill counts the tasks already done plus the current one's progress, so three
// tasks with the second half done fill half the circle. Colours come from the theme at each paint.
class CustProgressView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRingInset = 25;
    static constexpr qreal kLineWidth = 20;

    explicit CustProgressView(QWidget* parent = nullptr);

    float getProgress() const { return m_progress; }
    // Stored and redrawn whatever the value; the label follows only values from 0 to 1.
    void setProgress(float progress);
    int getNumberOfTasks() const { return m_numberOfTasks; }
    void setNumberOfTasks(int count);
    int currentTaskIndex() const { return m_currentTaskIndex; }
    // Only stored: the next progress report redraws.
    void setCurrentTaskIndex(int index);

    ui::Label* percentLabel() const { return m_label; }
    // Where the circle stands over other content: a rounded card in this colour behind it (none by default, the
    // background is clear).
    void setBackdropColor(const QColor& color);
    // The percent text's colour where the theme's text colour is not readable on the backdrop (invalid: the theme's).
    void setTextColor(const QColor& color);
    // The radius of the ring's centre line: half the smaller side less the inset, never below 0.
    qreal radius() const;
    // The degrees the filled arc sweeps, 0 to 360; 0 without tasks.
    qreal sweepDegrees() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    float m_progress = 0;
    int m_numberOfTasks = 1;
    int m_currentTaskIndex = 0;
    QColor m_backdropColor;
    QColor m_textColor;
    ui::Label* m_label;
};
