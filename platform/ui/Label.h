#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui {

// A text broken into lines for a box of a given width.
struct WrappedText {
    QStringList lines;
    // Whether something was left out: a word too long for a line, or lines past the limit.
    bool elided = false;
    // Whether a word was cut at a character rather than left out whole.
    bool cut = false;
    QString joined() const { return lines.join(QLatin1Char('\n')); }
};

// Breaks `text` into lines no wider than `width` at `font`, only where a line may break (between words, after a
// hyphen); a line break in the text starts a new line. A word longer than a whole line is cut at a character and
// ends with "…" rather than being split over two lines, and when more than `maxLines` lines would be needed
// (0: no limit) the last one shown ends with "…" after its last whole word that leaves room for it. Every line and
// label that wraps titles goes through here, so a title breaks the same way wherever it is shown.
WrappedText wrapText(const QString& text, const QFont& font, int width, int maxLines = 0);

// `text` on one line no wider than `width` at `font`: whole when it fits, else ending with "…" after its last whole
// word that leaves room for it. Only a first word too long for the line by itself is cut at a character. Every title
// and label shown on one line is elided through here, so no word is cut where a whole one would fit.
QString elideWords(const QString& text, const QFont& font, int width);
// The largest size of `font`, down to `smallestFraction` of it, at which every word of `text` fits `width`, so that
// lines break between words and no word is cut; the smallest when none fits. With `maxLines` the text wrapped to
// that many lines must cut no word either: the word that ends the last line has room for the "…" after it.
QFont fontFittingWords(const QString& text, const QFont& font, int width, double smallestFraction, int maxLines = 0);

// A text label that can draw a text shadow and shrink its font to fit its width. Colours that are
// left unset follow the app's Appearance, read at paint time so a theme change shows at once.
class Label : public QWidget {
    Q_OBJECT

public:
    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // An invalid colour (the default) means the Appearance text colour.
    QColor textColor() const;
    void setTextColor(const QColor& color);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // 1 (the default) is a single line; 0 means as many lines as the height allows, and a larger count is capped at
    // that too. More than one line wraps as wrapText does, the last line shown ending with "…" when text is left out.
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int lines);

    // A label draws a shadow when given a shadow colour, or when it follows the Appearance's
    // shadow and the Appearance has text shadows on (then in the Appearance's shadow colour).
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(QPointF offset);
    // Whether a shadow is drawn right now, after the Appearance has had its say.
    bool drawsShadow() const;
    bool followsAppearanceShadow() const { return m_followsAppearanceShadow; }
    void setFollowsAppearanceShadow(bool follows);

    bool adjustsFontSizeToFitWidth() const { return m_shrinkToFit; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    // The smallest fraction of the font size shrinking may go to; below that the text is elided.
    qreal minimumScaleFactor() const { return m_minimumScale; }
    void setMinimumScaleFactor(qreal factor);

    // The font the text is drawn in at the current size: the widget font, shrunk when needed.
    QFont effectiveFont() const;
    // The lines drawn at the current size, in the effective font; the last one ends with "…" when text is left out.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textFlags() const;
    int lineLimit(const QFont& font, const QRect& box) const;
    QStringList linesFor(const QFont& font, const QRect& box) const;
    bool fits(const QFont& font, const QRect& box) const;
    static QFont scaled(const QFont& font, qreal factor);

    QString m_text;
    QColor m_textColor;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_lines = 1;
    QColor m_shadowColor;
    QPointF m_shadowOffset{0, 1};
    bool m_followsAppearanceShadow = false;
    bool m_shrinkToFit = false;
    qreal m_minimumScale = 0.5;

    // What the last paint drew and what it depended on: a label painted again as it is (every frame while its list
    // scrolls) draws the same text without fitting and breaking it anew.
    struct Shown {
        QString text;
        QFont font;
        QRect box;
        int lines = 0;
        bool shrinkToFit = false;
        qreal minimumScale = 0;
        QFont drawFont;
        QString drawn;
    };
    Shown m_shown;
};

}  // namespace ui
