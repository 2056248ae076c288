#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The current drawing tool of the redlining layer: which object a drawing gesture makes, and the colour,
// width, dash pattern and transparency that new objects take. The toolbar and its panels write it, the
// redlining pages and the drawing objects read it. Main thread only; nothing is persisted.
class QVRedliningStateManager {
public:
    // Values of currentDrawType: the kind of object a drawing gesture makes.
    enum DrawType : qint32 {
        kDrawTypeFreehand = 0,
        kDrawTypeMarker = 1,
        kDrawTypeCircle = 2,
        kDrawTypeRectangle = 3,
        kDrawTypeText = 4,
        kDrawTypeImage = 5,
    };

    inline static constexpr char kUserInteractionEnabledEvent[] = "QVRedliningUserinteractionEnabledEvent";
    inline static constexpr char kUserInteractionDisabledEvent[] = "QVRedliningUserinteractionDisabledEvent";

    // The one tool state, made with the defaults on first use.
    static QVRedliningStateManager& getInstance();

    QVRedliningStateManager(const QVRedliningStateManager&) = delete;
    QVRedliningStateManager& operator=(const QVRedliningStateManager&) = delete;

    // All fields back to their defaults, silently: no console line and no event, so pages that were told to
    // ignore touches keep doing so until the next setUserInteraction.
    void resetToDefaultState();

    void setCurrentDrawType(qint32 drawType);
    qint32 getCurrentDrawType() const;
    void setCurrentColor(const QColor& color);
    QColor getCurrentColor() const;
    void setCurrentLineWidth(double width);
    double getCurrentLineWidth() const;
    // Dash and gap lengths in points, alternating; empty for a solid line.
    void setCurrentLineDashPattern(const QList<qreal>& pattern);
    QList<qreal> getCurrentLineDashPattern() const;
    void setCurrentAlphaValue(double alpha);
    double getCurrentAlphaValue() const;
    void setPaintMode(bool paintMode);
    bool getPaintMode() const;
    // Posts the enabled or disabled event on every call, also when the value stays the same, so a page that
    // missed an earlier event catches up.
    void setUserInteraction(bool userInteraction);
    bool getUserInteraction() const;

private:
    QVRedliningStateManager();

    qint32 m_currentDrawType = kDrawTypeFreehand;
    QColor m_currentColor;
    double m_currentLineWidth = 2.0;
    QList<qreal> m_currentLineDashPattern;
    double m_currentAlphaValue = 1.0;
    bool m_paintMode = false;
    bool m_userInteraction = true;
};
