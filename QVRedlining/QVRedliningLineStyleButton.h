#pragma once

#include "QVRedlining/QVRedliningGradientButton.h"

#include <QList>

// A button that shows a sample line in a line style: the toolbar's line-style button and the two samples of
// the line-style panel. The colour is the tool state's, read at each redraw, so the sample follows the colour
// picker without being told.
class QVRedliningLineStyleButton : public QVRedliningGradientButton {
    Q_OBJECT

public:
    static constexpr qreal kInset = 10.0;

    explicit QVRedliningLineStyleButton(QWidget* parent = nullptr);

    // Stores the three values and redraws; an empty pattern draws a solid line.
    void setLineDashPattern(const QList<qreal>& pattern, double width, double alpha);
    QList<qreal> getLineDashPattern() const { return m_lineDashPattern; }
    double lineWidth() const { return m_lineWidth; }
    double alphaValue() const { return m_alphaValue; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QList<qreal> m_lineDashPattern;
    double m_lineWidth = 2.0;
    double m_alphaValue = 1.0;
};
