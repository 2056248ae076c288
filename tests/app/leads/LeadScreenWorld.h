#pragma once

// The lead screens' tests: a logged-in backend world with the report list in a window of the chosen idiom, the
// shipped texts and stable rendering, all put back afterwards.
#include "app/foundation/entities/Contact.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/leads/ReportManager.h"
#include "app/leads/ReportViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QPointer>

#include <memory>

namespace backendtest {

// Lets posted work and running animations end.
inline void settleScreens() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

class LeadScreenWorld : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ui::testkit::useStableRendering();
        ResourceBundle::setDirectory(buildpaths::resources());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        useIdiom(ui::Idiom::Tablet);
    }

    void TearDown() override {
        m_window.reset();
        settleScreens();
        ReportViewController::setFormFactory({});
        ResourceBundle::setDirectory(QString());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        useIdiom(ui::Idiom::Tablet);
        BackendTestWorld::TearDown();
    }

    static void useIdiom(ui::Idiom idiom) {
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }

    // The report list as the Report tab shows it: in a navigation stack with its bar hidden.
    ReportViewController* showList() {
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_list = new ReportViewController;
        auto* stack = new ui::NavigationController(m_list);
        stack->setNavigationBarHidden(true);
        m_window->setRootViewController(stack);
        m_window->show();
        m_window->makeKey();
        settleScreens();
        return m_list;
    }

    // Uploads the report `id` to its end, which makes it complete (and read-only in the list).
    void completeReport(qint32 id) {
        bool done = false;
        ReportManager::instance().syncEntry(
            ReportManager::instance().contactWithId(id), [&] { done = true; },
            [&](const std::optional<Error>&) { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        ASSERT_TRUE(ReportManager::instance().contactWithId(id)->all_attachment_synced());
    }

    void grab(const QString& name) {
        settleScreens();
        EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), name).isEmpty());
    }

    std::unique_ptr<ui::Window> m_window;
    QPointer<ReportViewController> m_list;
};

}  // namespace backendtest
