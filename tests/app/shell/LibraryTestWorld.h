#pragma once

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "emulator/generate/ContentGenerator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QTemporaryDir>

#include <memory>
#include <set>
#include <string>

namespace backendtest {

// The library screens against the emulator serving generated content (two locales, three-level category trees,
// documents with covers, highlight and publication periods): logged in as the demo user, the first locale
// current, and the first complete sync done, so the store holds what the shelves show. The shipped resources
// (texts, icons) are used, the texts in English, and a window of the idiom's size shows the screen under test.
class LibraryTestWorld : public BackendTestWorld {
protected:
    // The demo user of the generated content; the password is the same text.
    static constexpr const char* kDemoUser = "demo";

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The emulator on the generated content, the deployment naming it and the REST client pointed at it; nobody
    // logged in, no locale chosen, nothing synced. SetUp does this first.
    void serveGeneratedContent();
    void useIdiom(ui::Idiom idiom);
    ui::Window* showWindow(ui::ViewController* root);
    // Runs a complete sync of the current locale and waits for it; false when it failed.
    bool syncAll();
    // A document, category or period edit through the emulator's control API; the answer.
    nlohmann::json edit(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nlohmann::json::object());

    // What the server content says the shelves should show, in the current locale, at the real current time.
    std::set<qint64> highlightIDs() const;
    // The same at the moment `now` ("yyyy-MM-dd HH:mm:ss", local time).
    std::set<qint64> highlightIDsAt(const std::string& now) const;
    std::set<qint64> categoryDocumentIDs(const std::string& category) const;
    std::string categoryAtDepth(int depth, int index = 0) const;
    std::string documentIn(const std::string& category, int index = 0) const;
    const nlohmann::json& generated() const { return m_generated; }

    std::unique_ptr<ui::Window> m_window;
    nlohmann::json m_generated;
    std::string m_locale;

private:
    bool isShown(const nlohmann::json& document, const std::string& now) const;
};

}  // namespace backendtest
