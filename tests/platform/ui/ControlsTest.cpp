/*
 * Exercises the ui controls by their visible results: label font shrinking, word wrapping and
 * whole-word eliding, multi-line labels, the stepper's bounds and wrap, the switch's animated
 * knob, image placement by content mode, and button template tinting. Text tests build their
 * widths from QFontMetrics of the same font the code under test gets, so each case holds whatever
 * glyph widths the platform font has. Wrapped and elided lines are also checked by
 * testsupport::wrappingFaults, whose empty result is taken as no fault. Switch tests drive
 * animation time through a dispatch::ManualClock and ui::Animator::settle, so knob positions are
 * checked without waiting.
 */
#include "platform/core/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {
// One line of text that the label tests shrink, shadow and squeeze into labels narrower than its
// natural width.
const QString kLongText = QStringLiteral("Quarterly catalogue for the northern region");

// Fonts are sized in pixels so that pixel sizes such as 20 and 10 can be compared directly with
// the scale factors set on the label.
QFont pixelFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}
}  // namespace

TEST(Label, ShrinksItsFontToFitTheWidth) {
    ui::Label label(kLongText);
    label.setFont(pixelFont(20));
    const qreal natural = QFontMetricsF(label.font()).horizontalAdvance(kLongText);
    // At 70% of the natural width the text cannot fit at 20 px: a natural width of 400 gives a
    // 280-wide label.
    label.resize(qRound(natural * 0.7), 30);

    EXPECT_EQ(label.effectiveFont().pixelSize(), 20) << "no shrinking unless asked";
    label.setAdjustsFontSizeToFitWidth(true);
    // A scale of 0.5 on 20 px sets a floor of 10 px, the bound checked on the next lines and at
    // the 10-wide resize.
    label.setMinimumScaleFactor(0.5);
    const QFont shrunk = label.effectiveFont();
    EXPECT_LT(shrunk.pixelSize(), 20);
    EXPECT_GE(shrunk.pixelSize(), 10);
    EXPECT_LE(QFontMetricsF(shrunk).horizontalAdvance(kLongText), label.width());

    // Ten pixels cannot hold the text at any allowed size, so the font stops at the floor instead
    // of going below it.
    label.resize(10, 30);
    EXPECT_EQ(label.effectiveFont().pixelSize(), 10) << "never below the minimum scale";

    // Widening past the natural width brings back 20 px, so the shrink is worked out again for
    // each size and not kept from before.
    label.resize(qRound(natural) + 10, 30);
    EXPECT_EQ(label.effectiveFont().pixelSize(), 20) << "text that fits keeps its size";
}

TEST(Label, PaintsWithAShadowWithoutComplaint) {
    ui::Label label(kLongText);
    // Shadow and shrinking together at 80 x 20; only the grabbed picture's size is checked, so the
    // test passes as long as painting completes.
    label.setShadowColor(Qt::black);
    label.setAdjustsFontSizeToFitWidth(true);
    label.resize(80, 20);
    const QPixmap picture = label.grab();
    EXPECT_EQ(picture.size(), QSize(80, 20));
}

// Titles wrap between words, never inside one: a word longer than a whole line is cut at a character and ends with
// "…", and a text that needs more lines than allowed ends its last line with "…" after a whole word.
TEST(WrapText, BreaksBetweenWordsAndEndsWithAnEllipsis) {
    const QFont font = pixelFont(14);
    const QFontMetrics metrics(font);
    auto widthOf = [&metrics](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    // U+2026 is the single-character ellipsis that elided lines must contain.
    const QChar ellipsis(0x2026);
    struct Case {
        const char* name;
        QString text;
        int width;
        int maxLines;
        // With an empty list the exact lines are not compared; the width, line-count and fault
        // checks below still apply.
        QStringList expected;  // empty: only the general rules are checked
        bool elided;
    };
    // Widths are taken from widthOf, so a case such as widthOf("Montageanleitun") + 1 is too
    // narrow for the whole word whatever the font; the result must be a cut word with an ellipsis,
    // not the word split over two lines. A maxLines of 0 means no limit, so that case is expected
    // not to elide.
    const std::vector<Case> cases = {
        {"fits on one line", QStringLiteral("Kurz"), 200, 2, {QStringLiteral("Kurz")}, false},
        {"two words, one per line",
         QStringLiteral("Montageanleitung Schrank"),
         widthOf("Montageanleitung") + 2,
         2,
         {QStringLiteral("Montageanleitung"), QStringLiteral("Schrank")},
         false},
        // The fault this guards against: "Montageanleitun" over "g".
        {"a word just too long for the line",
         QStringLiteral("Montageanleitung"),
         widthOf("Montageanleitun") + 1,
         2,
         {},
         true},
        {"a long word between short ones",
         QStringLiteral("Die Produktkatalogbürostuhlzubehörliste ist da"),
         widthOf("Produktkatalog"),
         3,
         {},
         true},
        {"more lines than allowed",
         QStringLiteral("Preisliste für Büromöbel und Zubehör 2026"),
         widthOf("Preisliste für") + 2,
         2,
         {},
         true},
        {"no limit",
         QStringLiteral("Preisliste für Büromöbel und Zubehör 2026"),
         widthOf("Preisliste für") + 2,
         0,
         {},
         false},
        {"line breaks in the text",
         QStringLiteral("Erste Zeile\nZweite Zeile"),
         400,
         0,
         {QStringLiteral("Erste Zeile"), QStringLiteral("Zweite Zeile")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::WrappedText wrapped = ui::wrapText(c.text, font, c.width, c.maxLines);
        // Only cases with expected lines pin them exactly; the others rely on the general rules.
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(wrapped.lines, c.expected);
        }
        EXPECT_EQ(wrapped.elided, c.elided);
        EXPECT_EQ(testsupport::wrappingFaults(c.text, wrapped.lines), QString()) << wrapped.joined().toStdString();
        // With maxLines 0 there is no bound on the number of lines to check.
        if (c.maxLines > 0) {
            EXPECT_LE(wrapped.lines.size(), c.maxLines);
        }
        // Every line, including one that ends with an ellipsis, must fit the given width.
        for (const QString& line : wrapped.lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
        }
        if (c.elided) {
            EXPECT_TRUE(wrapped.joined().contains(ellipsis)) << wrapped.joined().toStdString();
        }
    }
    // A word cut for its length keeps its first letters.
    const ui::WrappedText cut =
        ui::wrapText(QStringLiteral("Montageanleitung"), font, widthOf("Montageanleitun") + 1, 2);
    ASSERT_EQ(cut.lines.size(), 1);
    EXPECT_TRUE(cut.lines.first().startsWith(QStringLiteral("Montage"))) << cut.lines.first().toStdString();
    EXPECT_TRUE(cut.lines.first().endsWith(ellipsis));
}

// A title elided on one line loses whole words at its end; only a first word too long for the line alone is cut.
TEST(Label, OneLineTitlesAreElidedByWholeWords) {
    const QFont font = pixelFont(17);
    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    const auto widthOf = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    struct Case {
        const char* text;
        int width;
        const char* shown;
    };
    // At the title's own width it is shown whole; at the width of "Highlights (Offlinemod…" the
    // whole last word cannot fit, so it is dropped and "Highlights…" is shown rather than a word
    // cut in the middle.
    const Case cases[] = {
        {"Highlights (Offlinemodus)", widthOf("Highlights (Offlinemodus)"), "Highlights (Offlinemodus)"},
        {"Highlights (Offlinemodus)", widthOf("Highlights (Offlinemod…"), "Highlights…"},
        {"Montageanleitung Bürostühle 22", widthOf("Montageanleitung Bürostü…"), "Montageanleitung…"},
        {"Montageanleitung Bürostühle 22", widthOf("Montageanleitung Bürostühle…"), "Montageanleitung Bürostühle…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString shown = ui::elideWords(QString::fromUtf8(c.text), font, c.width);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
    }
    // A single word wider than the line keeps its first letters.
    const QString cut = ui::elideWords(QStringLiteral("Montageanleitung"), font, widthOf("Montage…"));
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Mon"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(ellipsis));
    // A title with a word too long for a narrow cell gets a smaller font at which every word fits, within the limit.
    const QFont fitted =
        ui::fontFittingWords(QStringLiteral("Montageanleitung Bürostühle 22"), font, widthOf("Montageanleit"), 0.7);
    EXPECT_LT(fitted.pixelSize(), font.pixelSize());
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(QStringLiteral("Montageanleitung")), widthOf("Montageanleit"));
    // Words that already fit 400 pixels keep the font's own size.
    EXPECT_EQ(ui::fontFittingWords(QStringLiteral("Preisliste 22"), font, 400, 0.7).pixelSize(), font.pixelSize());
    // Line breaks and tabs part words as spaces do: the same longest word gives the same size.
    EXPECT_EQ(
        ui::fontFittingWords(QStringLiteral(" Bürostühle\n\tMontageanleitung\n"), font, widthOf("Montageanleit"), 0.7)
            .pixelSize(),
        fitted.pixelSize());
}

// A label of several lines shows no more lines than its height holds, and ends the last one it shows with "…" after a
// whole word, whether its line count is given or follows its height; a text that fits is shown whole.
TEST(Label, ALabelOfSeveralLinesEndsItsLastVisibleLineWithAnEllipsis) {
    const QString text = QStringLiteral("Preisliste für Büromöbel und Zubehör der Saison 2026 mit allen Neuheiten");
    const QFont font = pixelFont(15);
    const QFontMetrics metrics(font);
    const int spacing = metrics.lineSpacing();
    const QChar ellipsis(0x2026);
    struct Case {
        const char* name;
        int numberOfLines;
        int height;
        int shownLines;
        bool elided;
    };
    // 120 pixels hold about two words per line: the text needs five lines or more.
    const std::vector<Case> cases = {
        {"three lines asked for, room for two", 3, 2 * spacing, 2, true},
        {"three lines asked for, room for two and a half", 3, 2 * spacing + spacing / 2, 2, true},
        {"as many lines as the height holds", 0, 3 * spacing, 3, true},
        {"two lines asked for, room for four", 2, 4 * spacing, 2, true},
        {"room for the whole text", 0, 12 * spacing, -1, false},
    };
    // A fresh label for each case, so no line count or size carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Label label(text);
        label.setFont(font);
        label.setNumberOfLines(c.numberOfLines);
        label.resize(120, c.height);
        const QStringList lines = label.shownLines();
        // A shownLines of -1 leaves the count unchecked; the other checks still apply.
        if (c.shownLines > 0) {
            EXPECT_EQ(lines.size(), c.shownLines) << lines.join(QLatin1Char('|')).toStdString();
        }
        // n lines need the first line's full height plus one line spacing for each further line;
        // for two lines that is metrics.height() + spacing, so half a spare line in the
        // 2.5-spacing case never lets a third line be drawn cut in half.
        EXPECT_LE(metrics.height() + spacing * (lines.size() - 1), c.height) << "every line shown whole";
        // An empty result counts as not elided; otherwise the last shown line must end with the
        // ellipsis exactly when the case expects elision.
        EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(ellipsis), c.elided)
            << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(testsupport::wrappingFaults(text, lines), QString()) << lines.join(QLatin1Char('|')).toStdString();
    }
}

// A picture of titles in boxes too small for them, at a phone's and a tablet's column width.
TEST(Label, PictureOfTitlesEndingWithAnEllipsis) {
    const QStringList titles = {
        QStringLiteral("Preisliste für Büromöbel und Zubehör der Saison 2026 mit allen Neuheiten"),
        QStringLiteral("Montageanleitung für den höhenverstellbaren Schreibtisch"),
        QStringLiteral("Kurzer Titel"),
    };
    // Each label is capped at half the panel width, 179 and 240 pixels, so the long titles need
    // more than the two lines their height allows.
    for (const int width : {358, 480}) {
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, Qt::white);
        panel.setPalette(palette);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        for (const QString& title : titles) {
            auto* label = new ui::Label(title, &panel);
            label->setFont(pixelFont(17));
            label->setTextColor(Qt::black);
            label->setNumberOfLines(3);
            // Room for two lines: a third one must not be cut in half.
            label->setFixedHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 4);
            label->setMaximumWidth(width / 2);
            layout->addWidget(label);
        }
        panel.resize(width, 260);
        panel.show();
        // Only a non-empty result from grabPng is checked; the picture itself is for looking at.
        EXPECT_FALSE(ui::testkit::grabPng(&panel, QStringLiteral("label-ellipsis-%1").arg(width)).isEmpty());
    }
}

// Five increments from 0 toward a maximum of 3 emit valueChanged three times; the two presses at
// the cap change nothing and emit nothing.
TEST(Stepper, StaysWithinItsBounds) {
    ui::Stepper stepper;
    stepper.setMinimumValue(0);
    stepper.setMaximumValue(3);
    stepper.setStepValue(1);
    QSignalSpy spy(&stepper, &ui::Stepper::valueChanged);
    for (int i = 0; i < 5; ++i)
        stepper.increment();
    EXPECT_DOUBLE_EQ(stepper.value(), 3.0);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(stepper.canIncrement());
    stepper.decrement();
    EXPECT_DOUBLE_EQ(stepper.value(), 2.0);
    // An out-of-range value is clamped, and lowering the maximum below the value pulls the value
    // down with it.
    stepper.setValue(10);
    EXPECT_DOUBLE_EQ(stepper.value(), 3.0);
    stepper.setMaximumValue(1);
    EXPECT_DOUBLE_EQ(stepper.value(), 1.0);
    // A negative step is not taken: the step stays at 1.
    stepper.setStepValue(-2);
    EXPECT_DOUBLE_EQ(stepper.stepValue(), 1.0);

    // With wrapping, incrementing at the maximum of 1 goes to the minimum of 0, and decrementing
    // at 0 goes back to 1.
    stepper.setWraps(true);
    stepper.increment();
    EXPECT_DOUBLE_EQ(stepper.value(), 0.0);
    stepper.decrement();
    EXPECT_DOUBLE_EQ(stepper.value(), 1.0);
}

// Starting from the default value, two clicks near the right edge step up twice to 2, and one near
// the left edge steps down once to 1.
TEST(Stepper, ClickingAHalfStepsThatWay) {
    ui::Stepper stepper;
    stepper.setMaximumValue(10);
    stepper.resize(stepper.sizeHint());
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(stepper.width() - 10, 10));
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(stepper.width() - 10, 10));
    EXPECT_DOUBLE_EQ(stepper.value(), 2.0);
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(stepper.value(), 1.0);
}

// The manual clock only moves when advanced, so right after the click the knob has started sliding
// but cannot have reached 1.
TEST(Switch, ToggleByClickTellsListenersAndSlidesTheKnob) {
    dispatch::ManualClock clock;
    ui::Switch toggle(nullptr, clock);
    toggle.resize(toggle.sizeHint());
    QSignalSpy spy(&toggle, &ui::Switch::valueChanged);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    EXPECT_TRUE(toggle.isOn());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_LT(toggle.knobPosition(), 1.0);
    clock.advance(ui::Switch::kAnimationDuration + 20ms);
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 1.0);

    // Setting from code without the animation flag puts the knob straight at 0 and emits no
    // valueChanged.
    toggle.setOn(false);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 0.0);
    EXPECT_EQ(spy.count(), 1) << "setting from code is not a user's change";

    // Two clicks turn it on and off again, each counted as a user's change; settle finishes the
    // pending slides so the knob ends at 0 without advancing the clock.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(spy.count(), 3);
    ui::Animator::settle();
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 0.0);
}

// setChecked through the QAbstractButton interface also moves the knob at once, and neither it nor
// the animated setOn emits valueChanged.
TEST(Switch, FollowsCheckedStateSetThroughTheButtonInterface) {
    dispatch::ManualClock clock;
    ui::Switch toggle(nullptr, clock);
    QSignalSpy spy(&toggle, &ui::Switch::valueChanged);
    toggle.setChecked(true);
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 1.0);
    // The second argument animates the change, so the knob stays at 1 until the clock passes the
    // animation's duration.
    toggle.setOn(false, true);
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 1.0) << "an animated change starts where the knob is";
    clock.advance(ui::Switch::kAnimationDuration + 20ms);
    EXPECT_DOUBLE_EQ(toggle.knobPosition(), 0.0);
    EXPECT_EQ(spy.count(), 0);
}

// A 200 x 100 image in 100 x 100 bounds: AspectFit scales by 0.5 to 100 x 50 and centres it at y
// 25; AspectFill scales by 1 so the height fills, and centring the 200 width puts x at -50; Center
// keeps the natural size, which lands on the same rect; ScaleToFill stretches to the bounds.
TEST(ImageView, PlacesTheImageByContentMode) {
    const QSizeF image(200, 100);
    const QRectF bounds(0, 0, 100, 100);
    struct Case {
        ui::ContentMode mode;
        QRectF expected;
    };
    const Case cases[] = {
        {ui::ContentMode::ScaleToFill, QRectF(0, 0, 100, 100)},
        {ui::ContentMode::AspectFit, QRectF(0, 25, 100, 50)},
        {ui::ContentMode::AspectFill, QRectF(-50, 0, 200, 100)},
        {ui::ContentMode::Center, QRectF(-50, 0, 200, 100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::ImageView::imageRect(image, bounds, c.mode), c.expected) << static_cast<int>(c.mode);

    // The widget gives the same fitted rect as the static helper, and its centre pixel is drawn
    // from the image.
    QPixmap pixmap(200, 100);
    pixmap.fill(Qt::blue);
    ui::ImageView view(pixmap);
    view.resize(100, 100);
    view.setContentMode(ui::ContentMode::AspectFit);
    EXPECT_EQ(view.imageRect(), QRectF(0, 25, 100, 50));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::blue));
}

// The view keeps a copy scaled to the size it last drew; a new image, a new size or a new mode must never show the
// old copy.
TEST(ImageView, ANewImageSizeOrModeIsDrawnAfresh) {
    const auto filled = [](QColor colour) {
        QPixmap pixmap(200, 100);
        pixmap.fill(colour);
        return pixmap;
    };
    ui::ImageView view(filled(Qt::blue));
    view.resize(100, 100);
    EXPECT_EQ(view.grab().toImage().pixelColor(50, 50), QColor(Qt::blue));

    view.setImage(filled(Qt::red));
    EXPECT_EQ(view.grab().toImage().pixelColor(50, 50), QColor(Qt::red));

    view.setContentMode(ui::ContentMode::AspectFit);
    QImage shot = view.grab().toImage();
    // A pixel above the fitted image must match the corner pixel, which is also outside the image,
    // so nothing is drawn there.
    EXPECT_EQ(shot.pixelColor(50, 10), shot.pixelColor(0, 0)) << "above the fitted image nothing is drawn";
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::red));

    // At 100 x 300 the fitted image is still 100 x 50, now at y 125 to 175: y 150 is inside, y 110
    // above it.
    view.resize(100, 300);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(100, 300));
    EXPECT_EQ(shot.pixelColor(50, 150), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(50, 110), QColor(Qt::red)) << "the fitted image is 50 high around the middle";
}

// A picture one pixel wide or high (a gradient band behind a row) is stretched along its length by repeating one
// scaled line: what the view draws must be exactly the whole picture scaled smoothly, at every size it is given.
TEST(ImageView, AStretchedBandDrawsAsTheWholePictureScaledSmoothly) {
    struct Case {
        QSize picture;
        QSize view;
    };
    const Case cases[] = {
        {QSize(1, 424), QSize(1024, 202)},  // a tall band, shrunk and widened
        {QSize(1, 60), QSize(390, 150)},    // a short band, stretched both ways
        {QSize(300, 1), QSize(120, 40)},    // a row, narrowed and heightened
        {QSize(1, 1), QSize(30, 20)},       // one pixel: no length to scale
    };
    // Each pixel's colour comes from x + y, so neighbouring pixels differ and any shift or blur in
    // the stretched line changes the result.
    for (const Case& c : cases) {
        QImage picture(c.picture, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < c.picture.height(); ++y)
            for (int x = 0; x < c.picture.width(); ++x)
                picture.setPixelColor(x, y, QColor((x + y) % 256, (7 * (x + y)) % 256, 255 - (x + y) % 200));
        ui::ImageView view(QPixmap::fromImage(picture));
        view.setContentMode(ui::ContentMode::ScaleToFill);
        view.resize(c.view);
        // Both sides are converted to the same format, so the comparison is of pixels alone and
        // any difference from QImage's smooth scaling fails the case.
        const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage expected = picture.scaled(c.view, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawn, expected) << c.picture.width() << "x" << c.picture.height() << " in " << c.view.width() << "x"
                                   << c.view.height();
    }
}

// A black 4 x 4 icon: drawn as is it stays black; as a template its pixels take the red tint.
TEST(Button, DrawsATemplateImageInItsTint) {
    QPixmap icon(4, 4);
    icon.fill(Qt::black);
    ui::Button button(QStringLiteral("Open"));
    button.setImage(icon);
    button.setTintColor(QColor(255, 0, 0));
    EXPECT_EQ(button.renderedImage().toImage().pixelColor(1, 1), QColor(Qt::black));
    button.setImageIsTemplate(true);
    EXPECT_EQ(button.renderedImage().toImage().pixelColor(1, 1), QColor(255, 0, 0));

    // The tinted image does not get in the way of a click: a click in the centre emits clicked
    // exactly once.
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicked.count(), 1);
}
