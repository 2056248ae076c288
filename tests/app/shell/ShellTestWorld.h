#pragma once

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/core/PropertyList.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/BuildPaths.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSize>
#include <QVariantMap>

#include <memory>

// The world of the logged-in shell: a real store and user defaults (FoundationTestWorld), the shipped resources
// of the repository (languages and icons), English texts, and a window of the size of the device idiom.
class ShellTestWorld : public FoundationTestWorld {
protected:
    static QSize screenFor(ui::Idiom idiom) { return idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844); }

    void SetUp() override {
        FoundationTestWorld::SetUp();
        ui::testkit::useStableRendering();
        ResourceBundle::setDirectory(buildpaths::resources());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    void TearDown() override {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ResourceBundle::setDirectory(QString());
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        FoundationTestWorld::TearDown();
    }

    void useIdiom(ui::Idiom idiom) { ui::Device::set(idiom, screenFor(idiom)); }

    // A shown window of the idiom's screen size with `root` as its root controller.
    ui::Window* showWindow(ui::ViewController* root) {
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(root);
        m_window->show();
        m_window->makeKey();
        return m_window.get();
    }

    // Rewrites the deployment file with a login mode ("personal", "default", "emm") and a fixed locale id.
    void setDeployment(const QString& loginMode, qint64 staticLocaleId) {
        const QString path = m_folder.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("LoginMode"), loginMode},
                                                              {QStringLiteral("StaticLocaleID"), staticLocaleId}}));
        AppSettings::setDeploymentPath(path);
    }

    std::unique_ptr<ui::Window> m_window;
};
