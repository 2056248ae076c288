/*
 * Lays out and draws label text. wrapText splits each paragraph into the break pieces that
 * breakablePieces finds, fills lines greedily, cuts a word longer than a line with "…" and
 * shortens the output to a line limit; elideWords does the same work on one line, and
 * fontFittingWords shrinks a font until each word fits. Label builds on these: effectiveFont
 * shrinks the widget font in steps until fits() passes, and linesFor picks elideWords for one line
 * or wrapText otherwise. paintEvent caches that font and those lines in m_shown and recomputes
 * them only when a value they depend on changes.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Appearance.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ui {

namespace {
// Shrinking steps in small fractions of the size so the result is close to the largest font that fits.
constexpr qreal kShrinkStep = 0.02;
const QChar kEllipsis(0x2026);

// The pieces of a paragraph between the places a line may break, each with the spaces that follow it.
QStringList breakablePieces(const QString& paragraph) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    qsizetype start = 0;
    // Line boundaries fall after the spaces that follow a word, so each piece keeps its trailing
    // spaces, e.g. "one two" gives "one " and "two"; the at > start check drops empty pieces.
    while (finder.toNextBoundary() != -1) {
        const qsizetype at = finder.position();
        if (at > start) {
            pieces.append(paragraph.mid(start, at - start));
            start = at;
        }
    }
    // Keeps any text after the last boundary found.
    if (start < paragraph.size()) {
        pieces.append(paragraph.mid(start));
    }
    return pieces;
}

// `word` cut at a character so that it and the ellipsis fit `width`. Qt's eliding works on grapheme clusters, so
// no accent is parted from its letter.
QString cutWord(const QString& word, const QFontMetrics& metrics, int width) {
    // Only called for a word that does not fit on its own, so elidedText always shortens it and
    // the result ends with the ellipsis.
    return metrics.elidedText(word + kEllipsis, Qt::ElideRight, width);
}

}  // namespace

WrappedText wrapText(const QString& text, const QFont& font, int width, int maxLines) {
    WrappedText result;
    if (text.isEmpty()) {
        return result;
    }
    const QFontMetrics metrics(font);
    // A zero or negative width still gives lines; each piece then goes through cutWord.
    width = std::max(width, 1);
    auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
    // Each laid-out line as the pieces it holds; a cut word stands alone on its line.
    struct Line {
        QStringList pieces;
        bool cut = false;
        QString text() const { return pieces.join(QString()).trimmed(); }
    };
    std::vector<Line> lines;
    // Each paragraph is laid out on its own, so an explicit line break always starts a new line.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        Line line;
        for (const QString& piece : breakablePieces(paragraph)) {
            // The trial line is trimmed so that trailing spaces never count against the width.
            if (fits((line.pieces.join(QString()) + piece).trimmed())) {
                line.pieces.append(piece);
                continue;
            }
            // The current line is closed before the piece that overflows it, so that piece starts
            // the next line.
            if (!line.pieces.isEmpty()) {
                lines.push_back(line);
                line = Line();
            }
            if (fits(piece.trimmed())) {
                line.pieces.append(piece);
            } else {
                // A cut word takes a line alone; `line` stays empty, so the next piece starts a
                // fresh line.
                lines.push_back(Line{{cutWord(piece.trimmed(), metrics, width)}, true});
            }
        }
        // A blank paragraph still adds an empty line, so blank lines in the text survive. A
        // paragraph ending in a cut word adds nothing more.
        if (!line.pieces.isEmpty() || paragraph.trimmed().isEmpty()) {
            lines.push_back(line);
        }
    }
    // A maxLines of zero or less means no limit.
    const bool tooMany = maxLines > 0 && static_cast<int>(lines.size()) > maxLines;
    if (tooMany) {
        lines.resize(static_cast<std::size_t>(maxLines));
        Line& last = lines.back();
        // A cut line already ends with "…" and is kept as it is.
        if (!last.cut) {
            // The last shown line ends after its last whole word that leaves room for the ellipsis.
            QStringList pieces = last.pieces;
            // Whole pieces come off the end until the rest plus "…" fits, e.g. "one two three"
            // becomes "one two…" when "one two three…" is too wide.
            while (!pieces.isEmpty() && !fits(pieces.join(QString()).trimmed() + kEllipsis)) {
                pieces.removeLast();
            }
            // When not even the first word leaves room for "…", the line's text is cut at a
            // character and counts as cut.
            result.cut = result.cut || pieces.isEmpty();
            last.pieces = pieces.isEmpty() ? QStringList{cutWord(last.text(), metrics, width)}
                                           : QStringList{pieces.join(QString()).trimmed() + kEllipsis};
        }
    }
    // elided is set by any cut word or by dropped lines; cut is set only by cuts at a character.
    for (const Line& line : lines) {
        result.lines.append(line.text());
        result.elided = result.elided || line.cut;
        result.cut = result.cut || line.cut;
    }
    result.elided = result.elided || tooMany;
    return result;
}

QString elideWords(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // Line breaks become spaces, so the whole text is measured as one line.
    const QString oneLine = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(oneLine) <= width) {
        return oneLine;
    }
    QString kept;
    for (const QString& piece : breakablePieces(oneLine)) {
        const QString longer = kept + piece;
        // Stops at the first piece that would push the kept text plus "…" past the width.
        if (metrics.horizontalAdvance(longer.trimmed() + kEllipsis) > width) {
            break;
        }
        kept = longer;
    }
    // Even the first word leaves no room for "…", so it is cut at a character; the width is raised
    // to at least 1.
    if (kept.trimmed().isEmpty()) {
        return cutWord(oneLine.trimmed(), metrics, std::max(width, 1));
    }
    return kept.trimmed() + kEllipsis;
}

QFont fontFittingWords(const QString& text, const QFont& font, int width, double smallestFraction, int maxLines) {
    // A pixel-sized font is scaled by its integer pixel size, kept at 1 or more; otherwise by its
    // point size.
    const bool pixels = font.pixelSize() > 0;
    const qreal size = pixels ? font.pixelSize() : font.pointSizeF();
    QFont fitted = font;
    // Split once, and without a pattern: a list scrolling makes a new cell's title fit many times a second, and a
    // pattern built here was compiled anew on every call.
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Tries 1.0, 0.98, … down to smallestFraction; the 1e-9 allows for rounding in the repeated
    // subtraction, so that with 0.5 the 0.5 step is still tried after 25 subtractions.
    for (qreal fraction = 1.0; fraction >= smallestFraction - 1e-9; fraction -= kShrinkStep) {
        if (pixels) {
            fitted.setPixelSize(std::max(1, int(size * fraction)));
        } else {
            fitted.setPointSizeF(size * fraction);
        }
        const QFontMetrics metrics(fitted);
        bool fits = true;
        for (const QString& word : words) {
            if (metrics.horizontalAdvance(word) > width) {
                fits = false;
                break;
            }
        }
        // With a line limit, the words must also wrap into that many lines without any word being
        // cut.
        if (fits && (maxLines <= 0 || !wrapText(text, fitted, width, maxLines).cut)) {
            return fitted;
        }
    }
    // No size fitted, so this is the last size tried, the smallest one.
    return fitted;
}

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Unset colours and the shadow are read from Appearance at paint time, so any Appearance
    // change needs only a repaint.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void Label::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QColor Label::textColor() const {
    return m_textColor.isValid() ? m_textColor : Appearance::shared().textColor();
}

void Label::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void Label::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, the unlimited case.
    m_lines = std::max(0, lines);
    updateGeometry();
    update();
}

void Label::setShadowColor(const QColor& color) {
    m_shadowColor = color;
    update();
}

void Label::setShadowOffset(QPointF offset) {
    m_shadowOffset = offset;
    update();
}

void Label::setFollowsAppearanceShadow(bool follows) {
    m_followsAppearanceShadow = follows;
    update();
}

bool Label::drawsShadow() const {
    return m_shadowColor.isValid() || (m_followsAppearanceShadow && Appearance::shared().showTextShadow());
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_shrinkToFit = adjusts;
    update();
}

void Label::setMinimumScaleFactor(qreal factor) {
    m_minimumScale = std::clamp(factor, 0.0, 1.0);
    update();
}

int Label::textFlags() const {
    int flags = static_cast<int>(m_alignment);
    // Several lines are broken by wrapText beforehand; Qt's own word wrap would split a long word anywhere.
    if (m_lines == 1)
        flags |= Qt::TextSingleLine;
    return flags;
}

// Scales the point size when the font has one; otherwise the pixel size, rounded and kept at 1 or
// more.
QFont Label::scaled(const QFont& font, qreal factor) {
    QFont result = font;
    if (font.pointSizeF() > 0)
        result.setPointSizeF(font.pointSizeF() * factor);
    else
        result.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    return result;
}

int Label::lineLimit(const QFont& font, const QRect& box) const {
    // No more lines than the box shows whole: a line drawn past its bottom would be cut instead of ending with "…".
    const QFontMetrics metrics(font);
    // One line plus as many more line spacings as the remaining height holds, e.g. height 50, font
    // height 16 and spacing 18 give 1 + 34/18 = 2.
    const int room = 1 + std::max(0, box.height() - metrics.height()) / std::max(1, metrics.lineSpacing());
    return m_lines > 0 ? std::min(m_lines, room) : room;
}

bool Label::fits(const QFont& font, const QRect& box) const {
    const QFontMetricsF metrics(font);
    if (m_lines == 1)
        return metrics.horizontalAdvance(m_text) <= box.width();
    const WrappedText wrapped = wrapText(m_text, font, box.width(), lineLimit(font, box));
    // Passes only when nothing was left out and the lines fit the height, with 1 pixel of slack.
    return !wrapped.elided && metrics.lineSpacing() * wrapped.lines.size() <= box.height() + 1;
}

QFont Label::effectiveFont() const {
    const QFont base = font();
    if (!m_shrinkToFit || m_text.isEmpty() || fits(base, contentsRect()))
        return base;
    // Take the largest scale that fits, but no smaller than the minimum: past that the text is
    // elided instead of becoming unreadable.
    for (qreal factor = 1.0 - kShrinkStep; factor > m_minimumScale; factor -= kShrinkStep) {
        const QFont candidate = scaled(base, factor);
        if (fits(candidate, contentsRect()))
            return candidate;
    }
    return scaled(base, m_minimumScale);
}

QSize Label::sizeHint() const {
    const QFontMetrics metrics(font());
    if (m_lines == 1)
        return QSize(metrics.horizontalAdvance(m_text), metrics.height()).grownBy(contentsMargins());
    // With no line limit, the height allows one line per explicit line break plus one. The width
    // is that of the whole text on one line.
    const int lines = m_lines == 0 ? std::max<qsizetype>(1, m_text.count(QLatin1Char('\n')) + 1) : m_lines;
    return QSize(metrics.horizontalAdvance(m_text), metrics.lineSpacing() * lines).grownBy(contentsMargins());
}

QSize Label::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(0, metrics.height()).grownBy(contentsMargins());
}

QStringList Label::shownLines() const {
    return m_text.isEmpty() ? QStringList() : linesFor(effectiveFont(), contentsRect());
}

QStringList Label::linesFor(const QFont& font, const QRect& box) const {
    if (m_lines == 1)
        return {elideWords(m_text, font, box.width())};
    return wrapText(m_text, font, box.width(), lineLimit(font, box)).lines;
}

void Label::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    const QRect box = contentsRect();
    const QFont base = font();
    // The resolve mask is compared as well, so a font that differs only in which properties are
    // explicitly set still counts as a change.
    if (m_shown.text != m_text || m_shown.box != box || m_shown.lines != m_lines ||
        m_shown.shrinkToFit != m_shrinkToFit || m_shown.minimumScale != m_minimumScale || m_shown.font != base ||
        m_shown.font.resolveMask() != base.resolveMask()) {
        m_shown.text = m_text;
        m_shown.font = base;
        m_shown.box = box;
        m_shown.lines = m_lines;
        m_shown.shrinkToFit = m_shrinkToFit;
        m_shown.minimumScale = m_minimumScale;
        // Fitting and breaking run only here, when one of the cached inputs has changed.
        m_shown.drawFont = effectiveFont();
        m_shown.drawn = linesFor(m_shown.drawFont, box).join(QLatin1Char('\n'));
    }
    const QFont& drawFont = m_shown.drawFont;
    painter.setFont(drawFont);
    const QString& shown = m_shown.drawn;
    if (drawsShadow()) {
        const QColor shadow = m_shadowColor.isValid() ? m_shadowColor : Appearance::shared().textShadowColor();
        painter.setPen(shadow);
        // The shadow is drawn first, at its offset, so the text is painted over it.
        painter.drawText(QRectF(box).translated(m_shadowOffset), textFlags(), shown);
    }
    painter.setPen(textColor());
    painter.drawText(box, textFlags(), shown);
}

void Label::changeEvent(QEvent* event) {
    // A new font changes the size hint, so the layout is told about it.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace ui
