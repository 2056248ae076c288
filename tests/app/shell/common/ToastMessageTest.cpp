// The drawing toast over a white and a dark page, frame by frame on a manual clock: whenever its text can be seen, it
// reads on its box at 4.5:1 or more, through the fade in, the hold and the fade out; and the toast goes away at the
// end.
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/shell/common/ToastMessage.h"
#include "platform/core/Clock.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

namespace contrast = ui::contrast;

TEST(ToastMessageTest, ItsTextReadsOnItsBoxInEveryFrameOfItsLife) {
    ui::testkit::useStableRendering();
    struct Case {
        const char* name;
        QColor page;
        QSize screen;
    };
    // A white page on a tablet, a dark one on a phone.
    const Case cases[] = {{"white_tablet", Qt::white, QSize(1024, 768)},
                          {"dark_phone", QColor(40, 40, 40), QSize(390, 844)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(c.screen);
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, c.page);
        parent.setPalette(palette);
        parent.show();
        dispatch::ManualClock clock;
        QPointer<ui::Label> toast = showToastMessage(&parent, QStringLiteral("Drawing mode on"), clock);
        ASSERT_TRUE(toast);
        const QRect box = toast->geometry();
        int framesWithText = 0;
        double lowest = 21;
        for (int frame = 0; frame <= 80 && toast; ++frame) {
            const QImage shot = parent.grab().toImage();
            // The box's colour beside its text, clear of the rounded corners; the text's is the pixel that differs
            // most.
            const QColor background = shot.pixelColor(box.left() + 12, box.center().y());
            double ratio = 1;
            for (int y = box.top() + 4; y < box.bottom() - 4; ++y) {
                for (int x = box.left() + 12; x < box.right() - 12; ++x) {
                    ratio = std::max(ratio, contrast::contrastRatio(shot.pixelColor(x, y), background));
                }
            }
            // Anything that stands out from the box at all counts as text one can see.
            if (ratio > 1.2) {
                ++framesWithText;
                lowest = std::min(lowest, ratio);
            }
            ui::testkit::advance(clock, std::chrono::milliseconds(25));
            testsupport::drainMainQueue();
        }
        EXPECT_GT(framesWithText, 0);
        EXPECT_GE(lowest, contrast::kMinimumTextContrast);
        EXPECT_FALSE(toast) << "the toast is gone at the end";

        // A toast in its hold, for the eye.
        toast = showToastMessage(&parent, QStringLiteral("Drawing mode on"), clock);
        ui::testkit::advance(clock, std::chrono::milliseconds(600));
        EXPECT_FALSE(ui::testkit::grabPng(&parent, QStringLiteral("drawing_toast_") + QLatin1String(c.name)).isEmpty());
        delete toast;
    }
}

// Two messages in a row (the drawing toolbar closed and opened again as a covering screen goes): the second takes the
// first's place at once, in the same window, so that no two texts ever lie over each other.
TEST(ToastMessageTest, ANewMessageTakesThePlaceOfOneStillShowing) {
    QWidget window;
    window.resize(390, 844);
    auto* page = new QWidget(&window);
    page->resize(window.size());
    window.show();
    dispatch::ManualClock clock;
    QPointer<ui::Label> first = showToastMessage(&window, QStringLiteral("Drawing mode off"), clock);
    ui::testkit::advance(clock, std::chrono::milliseconds(300));
    QPointer<ui::Label> second = showToastMessage(page, QStringLiteral("Drawing mode on"), clock);
    testsupport::drainMainQueue();
    EXPECT_FALSE(first && first->isVisible()) << "two messages at once";
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    ui::testkit::advance(clock, std::chrono::milliseconds(2000));
    testsupport::drainMainQueue();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second) << "the last message still goes away by itself";
}

// Every message the app shows as a toast, in German, English and a language without a table: each reads whole in the
// toast's box (a second line and a slightly smaller size where needed) rather than ending in "…" after a cut word.
// "Präsentationsmodus starten" was cut to "Präsentationsmodus…" on one line. A new toast text belongs in this table.
TEST(ToastMessageTest, EveryToastTextReadsWholeInEveryLanguage) {
    struct Text {
        const char* key;
        const char* english;
    };
    const Text texts[] = {{"REDLINING_STARTED", "Redlining started"},
                          {"REDLINING_FINISHED", "Redlining closed"},
                          {"START_PRESENTATION_MODE", "Start presentation mode"},
                          {"QUIT_PRESENTATION_MODE", "Quit presentation mode"}};
    ResourceBundle::setDirectory(buildpaths::resources());
    const QString languageBefore = LanguageSwitcher::getCurrentLanguage();
    for (const char* language : {"de", "en", "fi"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        for (const Text& t : texts) {
            const QString text = LanguageSwitcher::get(QString::fromLatin1(t.key), QString::fromUtf8(t.english));
            SCOPED_TRACE(std::string(language) + " " + text.toStdString());
            QWidget phone;
            phone.resize(390, 844);
            phone.show();
            dispatch::ManualClock clock;
            QPointer<ui::Label> toast = showToastMessage(&phone, text, clock);
            ASSERT_TRUE(toast);
            EXPECT_EQ(toast->shownLines().join(QLatin1Char(' ')).toStdString(), text.toStdString());
            EXPECT_GE(toast->effectiveFont().pixelSize(), 14);
            delete toast;
        }
    }
    LanguageSwitcher::setLanguage(languageBefore);
    ResourceBundle::setDirectory(QString());
}

}  // namespace
