#pragma once

#include <QColor>
#include <QObject>

namespace ui {

// The app-wide look. Controls read these values each time they paint (never caching them), so a
// theme that arrives after the screens were built takes effect on the next repaint; `changed` lets
// widgets that derive other state (palettes, cached pixmaps) refresh at once.
class Appearance : public QObject {
    Q_OBJECT

public:
    static Appearance& shared();

    QColor highlightColor() const { return m_highlight; }
    QColor backgroundColorLight() const { return m_backgroundLight; }
    QColor backgroundColorDark() const { return m_backgroundDark; }
    QColor textColor() const { return m_text; }
    QColor headTextColor() const { return m_headText; }
    QColor textButtonColor() const { return m_textButton; }
    QColor buttonColor() const { return m_button; }
    QColor loginTopColor() const { return m_loginTop; }
    QColor loginBottomColor() const { return m_loginBottom; }
    QColor textShadowColor() const { return m_textShadow; }
    bool showTextShadow() const { return m_showTextShadow; }

    // The tint of switches (on colour), steppers, buttons and activity indicators follows the
    // highlight colour unless the app sets one of its own.
    QColor tintColor() const { return m_tint.isValid() ? m_tint : m_highlight; }

    // Each setter emits `changed` only when the value really changes.
    void setHighlightColor(const QColor& color);
    void setBackgroundColorLight(const QColor& color);
    void setBackgroundColorDark(const QColor& color);
    void setTextColor(const QColor& color);
    void setHeadTextColor(const QColor& color);
    void setTextButtonColor(const QColor& color);
    void setButtonColor(const QColor& color);
    void setLoginTopColor(const QColor& color);
    void setLoginBottomColor(const QColor& color);
    void setTextShadowColor(const QColor& color);
    void setShowTextShadow(bool show);
    // An invalid colour returns the tint to following the highlight colour.
    void setTintColor(const QColor& color);

    // Back to the built-in look, emitting `changed` once (tests call this so one test's theme does
    // not leak into the next).
    void resetToDefaults();

    static QColor defaultHighlightColor() { return QColor::fromRgbF(0.98f, 0.6f, 0.01f); }
    static QColor defaultBackgroundColorLight() { return QColor::fromRgbF(0.92f, 0.92f, 0.92f); }
    static QColor defaultBackgroundColorDark() { return QColor::fromRgbF(0.84f, 0.84f, 0.84f); }
    static QColor defaultTextColor() { return QColor::fromRgbF(1.f / 3.f, 1.f / 3.f, 1.f / 3.f); }
    static QColor defaultHeadTextColor() { return QColor(Qt::white); }
    static QColor defaultTextButtonColor() { return QColor::fromRgbF(2.f / 3.f, 2.f / 3.f, 2.f / 3.f); }
    static QColor defaultButtonColor() { return QColor::fromRgbF(0.96f, 0.96f, 0.96f); }
    static QColor defaultLoginTopColor() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f); }
    static QColor defaultLoginBottomColor() { return QColor::fromRgbF(0.7f, 0.7f, 0.7f); }
    static QColor defaultTextShadowColor() { return QColor(Qt::white); }

signals:
    void changed();

private:
    Appearance();
    void assign(QColor& slot, const QColor& color);

    QColor m_highlight = defaultHighlightColor();
    QColor m_backgroundLight = defaultBackgroundColorLight();
    QColor m_backgroundDark = defaultBackgroundColorDark();
    QColor m_text = defaultTextColor();
    QColor m_headText = defaultHeadTextColor();
    QColor m_textButton = defaultTextButtonColor();
    QColor m_button = defaultButtonColor();
    QColor m_loginTop = defaultLoginTopColor();
    QColor m_loginBottom = defaultLoginBottomColor();
    QColor m_textShadow = defaultTextShadowColor();
    QColor m_tint;
    bool m_showTextShadow = true;
};

}  // namespace ui
