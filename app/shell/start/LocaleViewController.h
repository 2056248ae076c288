#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <vector>

class GradientButton;
class Locale;

namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
}  // namespace ui

// Lets the user pick the content locale among those the server granted the current user, or settles it without
// asking when there is nothing to choose: a single locale, or the deployment's fixed locale in the shared
// default-user mode. It is presented full screen over the logged-in app and dismisses itself; the completion
// runs once, after the dismissal that follows a choice. A user without any locale gets no choice and no
// completion: the caller deals with that user itself.
class LocaleViewController final : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
    Q_OBJECT

public:
    // `completion` may be empty.
    explicit LocaleViewController(std::function<void()> completion, QObject* parent = nullptr);
    ~LocaleViewController() override;

    // A further completion for a chooser that is already up: it runs after the first, once the choice is made.
    void addCompletion(std::function<void()> completion);
    // The way back when the chooser cannot settle a locale (the deployment's fixed country is gone): the chooser
    // says so, and its button closes the chooser and runs `handler`, which brings the login screen back.
    void setReturnToLogin(std::function<void()> handler) { m_returnToLogin = std::move(handler); }
    // A chooser opened to change the country (from the settings) can be left without a choice: its Cancel button
    // and Escape close it and keep the current country, without the completion. The first choice after a login
    // has to be made, so that chooser has no way out.
    void setCancellable(bool cancellable);
    bool isCancellable() const { return m_cancellable; }
    GradientButton* cancelButton();
    // True from the choice (or the way back) on, while the chooser fades out.
    bool isDismissing() const { return m_dismissing; }
    // True once the chooser has told the user that the fixed country is gone.
    bool showsUnavailableLocale() const { return m_unavailable; }

    // Reads the current user's locales, ordered by title, and settles the locale when there is no choice to
    // make; otherwise shows the list. Runs each time the chooser has appeared.
    void getLocales();
    // Sets the prompt in the current UI language.
    void switchUILanguage();

    // Every orientation on tablets; portrait only on phones.
    Qt::ScreenOrientations supportedInterfaceOrientations() const;

    // The parts of the screen, for tests and for the code that presents it.
    const std::vector<Locale*>& locales() const { return m_locales; }
    ui::TableView* tableView();
    ui::Label* promptLabel();
    ui::ActivityIndicator* activityIndicator();
    ui::ImageView* backgroundView();

    static constexpr int kMaxListWidth = 480;

    // Data source and delegate of the list.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool cancelByEscape() override;

private:
    void choose(int row);
    // Makes `locale` current, then dismisses; the completion follows the dismissal.
    void settle(Locale* locale);
    void dismissRunningCompletion(bool runCompletion);
    void layoutScreen();
    void showUnavailableLocale();

    std::function<void()> m_completion;
    std::function<void()> m_returnToLogin;
    bool m_unavailable = false;
    std::vector<Locale*> m_locales;
    bool m_dismissing = false;
    bool m_cancellable = false;
    GradientButton* m_cancel = nullptr;
    QPointer<ui::ImageView> m_background;
    QPointer<ui::Label> m_prompt;
    QPointer<ui::TableView> m_table;
    QPointer<ui::ActivityIndicator> m_indicator;
};
