/*
 * Builds a tab bar and a navigation bar in a real window, saves a grab of each as an image
 * artifact, and checks pixels inside given areas. One check is that highlighted items show the
 * highlight hue at 3:1 contrast on the bar. Another is that a badge's red appears only on the
 * badged tab. Icons are painted in code as black shapes on transparency, so only their alpha
 * reaches the bar. Each test first resets the shared appearance, because that state is
 * process-wide and other tests change it.
 */
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

// An environment variable can name the output folder. Otherwise the build's artifact folder is
// used. The folder is created when it is missing.
QString artifactsDir() {
    QString dir = qEnvironmentVariable("FOLIORO_TEST_ARTIFACTS");
    if (dir.isEmpty()) {
        dir = buildpaths::testArtifacts();
    }
    QDir().mkpath(dir);
    return dir;
}

// Icons drawn here so the screenshots depend on no resource: only their alpha matters.
QImage icon(int kind) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    switch (kind) {
        case 0:  // a star
        {
            QPainterPath star;
            // Ten points alternate between outer radius 22 and inner radius 9, 36 degrees apart,
            // starting straight up. Point 0 is (24, 25 - 22) = (24, 3).
            for (int i = 0; i < 10; ++i) {
                const qreal radius = i % 2 == 0 ? 22 : 9;
                const qreal angle = -M_PI / 2 + i * M_PI / 5;
                const QPointF point(24 + radius * std::cos(angle), 25 + radius * std::sin(angle));
                i == 0 ? star.moveTo(point) : star.lineTo(point);
            }
            painter.drawPath(star);
            break;
        }
        case 1:  // stacked pages
            painter.drawRect(8, 14, 26, 30);
            // The second page is only a 3-point outline, drawn over the filled first page.
            painter.setBrush(Qt::transparent);
            painter.setPen(QPen(Qt::black, 3));
            painter.drawRect(16, 5, 26, 30);
            break;
        default:  // a gear-like ring
            // A 7-point pen on a circle of radius 14 leaves a ring from 10.5 to 17.5 with an empty
            // centre.
            painter.setPen(QPen(Qt::black, 7));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(24, 24), 14, 14);
            break;
    }
    return image;
}

bool hasColourNear(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each colour channel must be within 11 of the target; alpha is not compared.
            if (std::abs(pixel.red() - colour.red()) < 12 && std::abs(pixel.green() - colour.green()) < 12 &&
                std::abs(pixel.blue() - colour.blue()) < 12) {
                return true;
            }
        }
    }
    return false;
}

// Whether `area` holds a pixel of the tint's hue (the bar may darken or lighten the tint) that stands out from the
// bar at 3:1, as icons must; the bar's own colour is taken from the shot's corner.
bool hasTintStandingOut(const QImage& image, const QRect& area, const QColor& tint) {
    // Pixel (1, 1) is taken to show only the bar's background.
    const QColor bar = image.pixelColor(1, 1);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Hue is circular, so a raw gap of 350 counts as 10. Greys have hue -1, and the
            // saturation test above 80 keeps them from matching.
            const int hueGap = std::abs(pixel.hsvHue() - tint.hsvHue());
            if (pixel.hsvSaturation() > 80 && std::min(hueGap, 360 - hueGap) < 15 &&
                ui::contrast::contrastRatio(pixel, bar) >= 3.0) {
                return true;
            }
        }
    }
    return false;
}

TEST(Screenshot, TabBarWithABadge) {
    ui::Appearance::shared().resetToDefaults();
    ui::Window window;
    window.resize(1024, 768);
    window.show();
    auto* tabBar = new ui::TabBarController;
    QList<ui::ViewController*> controllers;
    const QStringList titles{"Highlights", "Categories", "Settings"};
    for (int i = 0; i < titles.size(); ++i) {
        auto* vc = new ui::ViewController;
        // Tab i gets icon kind i: star, stacked pages, ring.
        vc->setTabBarItem(new ui::TabBarItem(titles.at(i), icon(i), i));
        controllers.append(vc);
    }
    controllers.at(1)->tabBarItem()->setBadgeValue(QStringLiteral("3"));
    tabBar->setViewControllers(controllers);
    // A grey unselected tint has no hue, so unselected tabs cannot pass the highlight check and
    // only the selected tab does.
    tabBar->setUnselectedItemTintColor(QColor(150, 150, 150));
    window.setRootViewController(tabBar);

    // Only the bar is grabbed, and the tab areas below are read directly in this image.
    const QImage shot = tabBar->tabBar()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir(artifactsDir()).filePath("tab-bar-with-badge.png")));
    // The selected tab is in the highlight colour (at 3:1 on the bar), the badge bubble red.
    EXPECT_TRUE(hasTintStandingOut(shot, tabBar->tabRect(0), ui::Appearance::shared().highlightColor()));
    EXPECT_TRUE(hasColourNear(shot, tabBar->tabRect(1), QColor(230, 40, 40)));
    // Tab 2 carries no badge, so no red may appear there.
    EXPECT_FALSE(hasColourNear(shot, tabBar->tabRect(2), QColor(230, 40, 40)));
}

TEST(Screenshot, NavigationBarWithATintedTemplateButton) {
    ui::Appearance::shared().resetToDefaults();
    ui::Window window;
    window.resize(1024, 768);
    window.show();
    auto* screen = new ui::ViewController;
    screen->setTitle(QStringLiteral("Documents"));
    auto* list = new ui::ViewController;
    list->setTitle(QStringLiteral("Library"));
    auto* star = new ui::BarButtonItem(icon(0));
    screen->navigationItem()->setRightBarButtonItems({new ui::BarButtonItem(ui::SystemItem::Action), star});
    auto* nav = new ui::NavigationController(list);
    window.setRootViewController(nav);
    // Pushing makes Documents the top screen, so its right-bar items are the ones placed on the
    // bar.
    nav->pushViewController(screen, false);

    const QImage shot = nav->navigationBar()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir(artifactsDir()).filePath("navigation-bar-with-tinted-button.png")));
    // The star must be hosted by the bar itself, so that its frame is in the grabbed image's
    // coordinates.
    ASSERT_EQ(star->hostWidget(), nav->navigationBar());
    EXPECT_TRUE(hasTintStandingOut(shot, star->frame(), ui::Appearance::shared().highlightColor()));
    // The template's own black never shows.
    EXPECT_FALSE(hasColourNear(shot, star->frame(), QColor(0, 0, 0)));
}

}  // namespace
