#pragma once

#include "app/video/YouTubeRecords.h"
#include "platform/ui/ViewController.h"

#include <QColor>
#include <QUrl>

namespace device {
class MailComposeController;
}
namespace ui {
class Label;
}

// One video: the embed host's player page (loaded once, on the first appearance, allowed to start playing by
// itself) over the title and description, and mailing the video's address. The player stays on the embed host;
// other web and mail links go to the system. The web view is made only when the player page is first loaded.
class YouTubeVideoDetailViewController final : public ui::ViewController {
    Q_OBJECT

public:
    explicit YouTubeVideoDetailViewController(QObject* parent = nullptr);
    ~YouTubeVideoDetailViewController() override;

    void setHighlightColor(const QColor& color) { m_highlight = color; }
    void setVideo(const YouTubeVideo& video);
    const YouTubeVideo& video() const { return m_video; }
    // The host of the player pages; the video proxy's address by default.
    void setEmbedBase(const QUrl& base) { m_embedBase = base; }
    // Tests without a web engine leave the player out; the address it would load is still counted.
    void setPlayerEnabled(bool enabled) { m_playerEnabled = enabled; }

    ui::Label* titleLabel() const { return m_title; }
    ui::Label* descriptionLabel() const { return m_description; }
    // The player's web view (a QWebEngineView of the web and media module), or the notice shown without the module.
    QWidget* playerView() const { return m_player; }
    // The player pages asked for so far (one per screen).
    QList<QUrl> playerLoads() const { return m_loads; }

    // The action button: the mail composer, or the warning when no mail program is there.
    void share();
    // The composer share() would present, filled (null when there is nothing to mail from).
    device::MailComposeController* makeMail();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void layout();

    YouTubeVideo m_video;
    QColor m_highlight;
    QUrl m_embedBase;
    bool m_playerEnabled = true;
    bool m_playerLoaded = false;
    QList<QUrl> m_loads;
    QWidget* m_placeholder = nullptr;
    QWidget* m_player = nullptr;
    ui::Label* m_title = nullptr;
    ui::Label* m_description = nullptr;
};
