#pragma once

#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeSource.h"
#include "emulator/generate/ContentTables.h"
#include "emulator/generate/GeneratedSettings.h"
#include "platform/core/Dispatch.h"
#include "tests/support/ContrastThemes.h"
#include "tests/support/TestSupport.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The server themes the app's contrast tests run their screens with, loaded the way the app loads a server theme.
namespace contrastthemes {

// Answers the theme request with one answer and every logo request with nothing (as offline), on the main queue.
class AnswerSource final : public ThemeSource {
public:
    explicit AnswerSource(nlohmann::json answer) : m_answer(std::move(answer)) {}

    void getThemeWithCompletionBlock(std::function<void(const nlohmann::json&)> completion,
                                     std::function<void(const Error&)>) override {
        dispatch::mainQueue().async([completion, answer = m_answer] { completion(answer); });
    }

    void getLogoFromPath(const QString&, std::function<void(const QImage&)> completion,
                         std::function<void(const Error&)>) override {
        dispatch::mainQueue().async([completion] { completion(QImage()); });
    }

private:
    nlohmann::json m_answer;
};

// A server answer with no colours: the app keeps its built-in ones.
inline nlohmann::json builtInAnswer(bool textShadow) {
    return {{"success", true},
            {"status", 200},
            {"color", nlohmann::json::object()},
            {"logo", ""},
            {"text_shadow", textShadow},
            {"errors", nlohmann::json::array()}};
}

struct ThemeCase {
    std::string name;
    nlohmann::json answer;
};

inline void PrintTo(const ThemeCase& theme, std::ostream* out) {
    *out << theme.name;
}

// The built-in look, the demo's two themes and the two badly paired ones.
inline std::vector<ThemeCase> themeCases() {
    namespace settings = emulator::settings;
    namespace tables = emulator::tables;
    return {
        {"builtin", builtInAnswer(true)},
        {"demo", settings::theme(tables::defaultThemeColors(), "", true)},
        {"demo_alternate", settings::theme(tables::alternateThemeColors(), "-alt", false)},
        {"dark_text_on_dark", settings::theme(kDarkTextOnDark, "", true)},
        {"light_text_on_light", settings::theme(kLightTextOnLight, "", true)},
    };
}

// CMSTheme fetches `answer` from the theme source and applies it app-wide.
inline void applyTheme(const nlohmann::json& answer) {
    ThemeSource::setShared(std::make_shared<AnswerSource>(answer));
    Theme::activeTheme().fetchTheme();
    testsupport::drainMainQueue();
}

// Back to the built-in colours with shadows off, as a fresh start has; the active theme outlives a test.
inline void restoreBuiltInTheme() {
    applyTheme(builtInAnswer(false));
    ThemeSource::setShared(nullptr);
}

}  // namespace contrastthemes
