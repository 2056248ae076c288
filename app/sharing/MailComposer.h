#pragma once

#include "app/foundation/alerts/LoadView.h"
#include "app/sharing/MailAttachment.h"
#include "platform/core/Error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class File;
class ShareFile;
class ShareLink;

namespace device {
class MailComposeController;
}
namespace ui {
class ViewController;
}

// One share mail of documents or link-basket items in the platform's mail composer. A whole document goes as a
// signed link, recorded as a ShareLink whose read state is followed; an exported page selection always goes as an
// attachment; with the user's setting "send as file" every item goes as an attachment and no link is made. Before a
// mail with links the user is asked for the recipients, which are kept with the links. Links of a mail that is not
// sent are deleted again; after a sent mail they are registered with the server.
//
// The sending screen keeps its composer until the mail is finished: the platform composer does not keep it alive.
class MailComposer : public QObject {
    Q_OBJECT

public:
    // The platform composer's results.
    enum Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

    explicit MailComposer(const QList<File*>& files, QObject* parent = nullptr);
    explicit MailComposer(const QList<ShareFile*>& shareFiles, QObject* parent = nullptr);
    ~MailComposer() override;

    // The user's setting "send as file": every item goes as an attachment.
    static bool alwaysSendAsFile();

    // Runs the whole flow from `host`: checks, recipients, the mail. Returns at once.
    void presentMailPickerForViewController(ui::ViewController* host);

    // Empty means that the subject is made from the items.
    QString subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    // The To recipients the user entered; unset until the user was asked.
    std::optional<QStringList> recipients() const { return m_recipients; }
    void setRecipients(const std::optional<QStringList>& recipients) { m_recipients = recipients; }
    bool removeShareFilesAfterSending() const { return m_removeShareFilesAfterSending; }
    void setRemoveShareFilesAfterSending(bool remove) { m_removeShareFilesAfterSending = remove; }

    // The items, in the caller's order.
    QList<File*> files() const { return m_files; }
    QList<ShareFile*> shareFiles() const { return m_shareFiles; }
    bool arrayContainsShareFiles() const { return m_containsShareFiles; }
    // Links made for this mail and not yet settled.
    QList<ShareLink*> sharedLinks() const { return m_sharedLinks; }

    // The HTML link of every item that goes as a link, in order; with `create` its records too (a hidden basket
    // item for a document, and a link). Nullopt when a link could not be signed; the links made for it are gone.
    std::optional<QStringList> getHTMLShareLinksAndCreateCoreDataObjects(bool create);
    // The attachments in order (empty when nothing is attached).
    QList<MailAttachment> getMailAttachments() const;
    // One item's title, else "<count> files".
    QString mailSubject() const;
    // Settles the links of this mail: deleted (with their reminders) when `deleteLinks`, kept otherwise.
    void resetSharedLinksAndDelete(bool deleteLinks);

    // The platform composer's answer.
    void mailComposeController(device::MailComposeController* composer, int result, const std::optional<Error>& error);

    // The recipients in a typed text: split at ";", "," and " ", empty parts dropped, in order.
    static QStringList splitRecipients(const QString& text);

    // The platform composer while it is shown (tests answer it).
    device::MailComposeController* composeController() const { return m_composer.get(); }
    // The busy sign over the host while the mail program is being handed the mail.
    LoadView* busyView() const { return m_busyView; }

signals:
    // The mail program took the mail: the moment a share counts as made.
    void sent();
    // The mail will not go: the mail program failed or it was cancelled, or it was refused before (no mail
    // account, a missing attachment, a link that could not be signed, the recipients question cancelled).
    void notSent();

private:
    // `lastAnswer`: the text the field starts with (the user's answer, when it was refused).
    void askForRecipients(ui::ViewController* host, const QString& lastAnswer = QString());
    void buildMail(ui::ViewController* host, const std::optional<QStringList>& recipients);
    QString itemTitleAt(qsizetype index) const;
    qsizetype itemCount() const;
    void showSigningError();
    void showBusyView(ui::ViewController* host);
    void hideBusyView();
    // Shows why the mail cannot go when an attachment's file is not on the device; true then.
    static bool refuseMissingAttachment(const QList<MailAttachment>& attachments);
    // The blind-copy recipients: the user (when a copy is wanted), then the deployment's; those that are no plain
    // mail address are left out.
    static QStringList blindCopyRecipients();
    // Shows which recipients are no plain mail addresses when some are not, then runs `afterwards` once the message
    // is closed; true then. Such a recipient never reaches the mail program, and the user learns why.
    static bool refuseUnplainRecipients(const QStringList& recipients, std::function<void()> afterwards = {});
    // What a failed mail amounts to, in the user's language; empty for an error that does not say.
    static QString failureReason(const Error& error);

    QList<File*> m_files;
    QList<ShareFile*> m_shareFiles;
    bool m_containsShareFiles = false;
    QList<ShareLink*> m_sharedLinks;
    bool m_removeShareFilesAfterSending = false;
    QString m_subject;
    std::optional<QStringList> m_recipients;
    std::unique_ptr<device::MailComposeController> m_composer;
    QPointer<ui::ViewController> m_host;
    QPointer<LoadView> m_busyView;
};
