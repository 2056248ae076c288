#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace ui {
class Label;
}

// The app's look: colours, the text-shadow switch and the two logos, with the built-in defaults. It applies
// itself app-wide through ui::Appearance and tells waiting screens once the look is ready: the appearance
// applied and both logos fetched (or not needed). CMSTheme fetches the look from the content server; this base
// class answers the defaults and never fetches anything.
//
// The four setup flags only ever go from false to true during a process. Once the setup is complete, every
// further completion check (a later setupAppearance or executeBlockAfterCompleteSetup) runs at once and posts
// kThemeSwitchEvent again, which is what the settings screen relies on to refresh. Main thread only; activeTheme
// itself may be called first from any thread.
class Theme : public QObject {
    Q_OBJECT

public:
    // Posted on the default notification centre, with no object, each time a completion check finds the setup
    // complete.
    inline static constexpr char kThemeSwitchEvent[] = "ThemeSwitchEvent";

    // The one active theme, a CMSTheme made on first use (safe against concurrent first calls); it loads the
    // saved colours and text-shadow switch from the standard user defaults.
    static Theme& activeTheme();

    explicit Theme(QObject* parent = nullptr);
    ~Theme() override;

    // Requests the look from the server; the base theme has nothing to fetch.
    virtual void fetchTheme();
    // Applies the current colours and text-shadow switch app-wide, then marks the setup complete.
    void setupAppearance();

    // Keeps `block` (replacing an earlier one) to run once the setup is complete, and checks at once.
    void executeBlockAfterCompleteSetup(std::function<void()> block);
    // Keeps `block` to run once the setup has failed, and checks at once.
    void executeBlockAfterFailedSetup(std::function<void()> block);

    bool setupCompleted() const { return m_setupCompleted; }
    bool setupFailed() const { return m_setupFailed; }
    bool logoSetupCompleted() const { return m_logoSetupCompleted; }
    bool loginLogoSetupCompleted() const { return m_loginLogoSetupCompleted; }

    // All opaque.
    QColor highlightColor() const;
    QColor backgroundColorLight() const;
    QColor backgroundColorDark() const;
    QColor textColor() const;
    QColor headTextColor() const;
    QColor textButtonColor() const;
    QColor buttonColor() const;
    QColor loginTopColor() const;
    QColor loginBottomColor() const;
    QColor textShadowColor() const;

    // A server theme may pair any text colour with any background: text drawn on a themed background takes this
    // colour, the theme's text colour where it reaches 4.5:1 against every one of `backgrounds`, else one moved
    // towards white or black until it does (ui::contrast::readableTextColor).
    QColor readableTextColor(const QList<QColor>& backgrounds) const;
    // The shadow to draw under `text`: the theme's shadow colour where it sets the text off, a dark one under light
    // text, else none (an invalid colour); none at all while text shadows are off.
    QColor textShadowColorFor(const QColor& text) const;
    // The colours a text on the login background meets: the gradient's two ends and its middle.
    QList<QColor> loginBackgroundColors() const;
    // The colours of a shelf strip (backgroundColorLight at the top to backgroundColorDark at the bottom) from
    // `from` down to `to` (fractions of the strip's height). A grid cell's title takes the lower part of the cell,
    // below kGridTitleTop of its strip on either idiom; a list row's texts cover the whole strip; the empty-shelf
    // sentence only the band of its lines.
    QList<QColor> shelfStripColors(double from, double to = 1.0) const;
    static constexpr double kGridTitleTop = 0.6;

    // The navigation-bar logo and the login-screen logo; the base theme answers the image resources "logo" and
    // "title_login".
    virtual QImage logoImage() const;
    virtual QImage loginLogoImage() const;
    virtual bool showTextShadow() const;

    // Styles the title label of a shelf cell: bold system font (17 on tablets, 12 on phones) in the text colour
    // readable on `backgrounds` (by default the shelf strip under a grid title), and its shadow
    // (textShadowColorFor) one point down.
    void styleShelfCell(ui::Label* titleLabel) const;
    void styleShelfCell(ui::Label* titleLabel, const QList<QColor>& backgrounds) const;
    // A grid cell of the shelves: 192 x 192 on tablets, 95 x 100 on phones.
    static QSize shelfCellSize();

protected:
    // The colour the theme gives `key`, or `fallback` (the built-in default) when it has none.
    virtual QColor colorForKey(const QString& key, const QColor& fallback) const;

    // Each sets its flag and then runs the matching check.
    void markSetupFailed();
    void markLogoSetupCompleted();
    void markLoginLogoSetupCompleted();

    void maybeRunCompletionHandler();
    void maybeRunErrorHandler();

private:
    std::function<void()> m_completedSetupBlock;
    std::function<void()> m_failedSetupBlock;
    bool m_setupCompleted = false;
    bool m_setupFailed = false;
    bool m_logoSetupCompleted = false;
    bool m_loginLogoSetupCompleted = false;
};
