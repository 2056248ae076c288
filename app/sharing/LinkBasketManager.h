#pragma once

#include "platform/core/Clock.h"
#include "platform/store/ObjectID.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class File;
class MailComposer;
class ShareFile;
class ShareLink;

namespace ui {
class ViewController;
}

// The one service behind the link basket: the documents and exported page selections (ShareFile items) the current
// user gathers in the current content locale to send them together, and the share links that sent mails made:
// registered with the server, their read state polled, and a local reminder kept for each link nobody has opened
// yet. Main thread only.
class LinkBasketManager {
public:
    using Completion = std::function<void()>;

    static constexpr int kRedliningSaltLength = 6;

    static LinkBasketManager& sharedInstance();

    LinkBasketManager(const LinkBasketManager&) = delete;
    LinkBasketManager& operator=(const LinkBasketManager&) = delete;

    // --- The basket ---------------------------------------------------------------------------------------------

    // Adds the whole document.
    void addFileToShare(File* file);
    // Adds an exported selection of `exportPages` (1-based pages of the document) whose PDF copy the caller has
    // written at `savePath` (stored, relative form). Unless the copy has the drawings burned into its pages, the
    // drawings of those pages in the drawing store (the open document's) are copied into the item's own drawing
    // file, renumbered from 1.
    // A phone has no basket: there nothing is added, and the copy at `savePath` is removed.
    void addFileToShare(File* file, const QList<qint64>& exportPages, const QString& savePath,
                        bool drawingsBurnedIn = false);
    // Start-up on a phone: the items in the basket (made by earlier versions, which offered the basket on phones)
    // can never be seen or sent there; they are deleted with their exported copies and drawing files (one whose
    // links were sent is only hidden, so that its links are still followed). Items hidden from the basket stay.
    // Nothing on a tablet.
    void removeItemsWithoutBasket();

    // The current user's items of the current content locale that are not removed, oldest first.
    QList<ShareFile*> getShareFiles() const;
    // Hides the item from the basket; the record, its links and its files stay so that sent links are followed.
    // The reminders about its links go: the user has dropped the item.
    void deleteShareFile(ShareFile* item);
    void deleteShareFiles();

    // Mails the whole basket / the given items from `host`; asks first when attachments are to be sent.
    void sendShareFilesInViewController(ui::ViewController* host);
    void sendShareFiles(const QList<ShareFile*>& items, ui::ViewController* host);
    // The composer of the last basket mail, kept until the next one replaces it.
    MailComposer* mailComposer() const { return m_mailComposer.get(); }

    // --- Share links ----------------------------------------------------------------------------------------------

    // Registers the unregistered links, then polls the read state of the unread ones; `completion` (may be empty)
    // runs on the main queue when done. A request while a sync runs does not start a second one beside it: the
    // running sync is followed by one more round (links may have been made since it began), and every waiting
    // caller is completed when that round ends.
    void syncShareLinks(Completion completion = {});
    bool shareLinkSyncRunning() const { return m_syncRunning; }
    // Runs `completion` (on the main queue) when the sync that runs now ends, without asking for another round; at
    // once when none runs. For a screen that only waits to show what the running sync brings.
    void whenShareLinkSyncEnds(Completion completion);

    // Links of a mail that is still open: a sync leaves them alone until their mail has been sent (or they are
    // deleted), so that the server never hears of a link nobody was sent.
    void holdBackShareLink(const ShareLink* link);
    void releaseShareLink(const ShareLink* link);

    // The two halves of the sync; each completes at once when the server is not to be used (offline mode).
    void createShareLinks(Completion completion);
    void updateReadConfirmation(Completion completion);

    // The reminder about an unopened link, identified by the link's uuid, due the number of days of the user's
    // setting after the link was made. The due time is kept on the link; the notification centre is told only
    // when the link is the logged-in user's own (another user's link, registered by this user's sync, waits for
    // its user's next login).
    void createLocalNotificationForShareLink(ShareLink* link);
    // Withdraws the link's pending and shown reminders.
    void cancelLocalNotificationForShareLink(ShareLink* link);
    // After a login: the notification centre forgets its pending requests when the app ends, so every reminder the
    // store still holds as due (not yet shown, link not read) for the logged-in user's own links is handed to it
    // again; one whose moment passed while the app was not running (or the user was logged out) is shown at once.
    // What was handed to the centre for another user before is withdrawn first.
    void rearmReminders();

    // The clock for "now" of new links (tests pass a manual one); null goes back to the system clock.
    void setClock(dispatch::Clock* clock) { m_clock = clock; }
    dispatch::Clock& clock() const { return m_clock ? *m_clock : dispatch::Clock::system(); }

    // --- Steps, open for tests -------------------------------------------------------------------------------------

    // The size text of what a mail of `items` attaches: exported copies, and the downloaded documents when every
    // item goes as a file. Missing files count nothing.
    static QString _getFileSizeFromShareFiles(const QList<ShareFile*>& items);
    // Copies the drawing store's drawings of `exportPages` into `item`'s drawing file under pages 1, 2, ...
    static void _copyRedliningForFile(File* file, ShareFile* item, const QList<qint64>& exportPages);
    // `length` characters from "a"-"t", "A"-"T" and the digits.
    static QString _generateRedliningSalt(int length);

    // Back to the state of a fresh start (tests): no composer, no sync running or waiting.
    void _reset();

private:
    LinkBasketManager();
    void presentMail(const QList<ShareFile*>& items, ui::ViewController* host);
    void runSync();
    void finishSync();
    void addReminder(ShareLink* link, const QDateTime& due);
    void followFiredReminders();
    // Whether `link` belongs to the user logged in now.
    static bool isSessionUsersLink(const ShareLink* link);
    // A logout (or another user's login): the reminders handed to the notification centre for the user who leaves
    // go from it, pending and shown; their due times stay on the links for that user's next login.
    void withdrawArmedReminders();

    std::unique_ptr<MailComposer> m_mailComposer;
    bool m_syncRunning = false;
    bool m_syncAgain = false;
    QList<Completion> m_running;
    QList<Completion> m_waiting;
    QSet<store::ObjectID> m_heldBack;
    dispatch::Clock* m_clock = nullptr;
    // Answers of requests of an earlier generation (before _reset) are not followed up.
    quint64 m_generation = 0;
    QMetaObject::Connection m_firedConnection;
    // The user whose reminders the notification centre holds, and their identifiers (pending or shown).
    store::ObjectID m_armedUser;
    QSet<QString> m_armed;
    // Owns the observation of the session's end.
    std::unique_ptr<QObject> m_context;
};
