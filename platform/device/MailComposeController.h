#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ui {
class ViewController;
}

namespace device {

// The device's mail composer. A desktop has no mail screen of its own, so presenting the composer hands the mail to
// the user's mail program through xdg-email, which opens it there for the user to check and send. The mail counts
// as sent once xdg-email has handed it over (exit status 0), as a phone's composer reports a mail sent once it sits
// in the outbox; it failed when xdg-email could not be started or gave another status.
//
// What reaches xdg-email is a plain argument list, never a shell:
//   --utf8 [--subject S] [--body B] {--bcc A} {--attach PATH} {TO}
// Only addresses that look like mail addresses are passed (xdg-email takes an argument starting with "-" for an
// option and one starting with "mailto:" for a whole address, and has no "--" to end its options, so anything else
// is left out). An HTML body is rendered as plain text (plainTextFromHTML), since the mail program receives the
// body as text. xdg-email hands the whole mail to the mail program as one mailto address, and one argument holds
// at most 128 KiB: a text that would make the address longer (hundreds of links) goes instead as an attached UTF-8
// text file named after the subject ("Message.txt" without one), first among the attachments, with no inline text.
// Attachments are written to a folder of their own under the container's private temporary folder: the mail program
// reads them after xdg-email has returned, so they stay until the next mail is composed. They are written on a pool
// thread, one mail after the other, so that a large attachment never holds up the screens; xdg-email starts once
// they are on disk.
//
// Main thread only. The completion always arrives later on the main thread, never inside presentFromViewController.
class MailComposeController final : public QObject {
public:
    enum class Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

    // The error of a failed mail: domain kErrorDomain, and as code the exit status of xdg-email when it ran and
    // ended with another status (its error output in the description, with any mailto address it repeats cut
    // short, since that would carry the recipients and the body), or one of the codes below.
    inline static constexpr char kErrorDomain[] = "MailCompose";
    static constexpr int kErrorNotStarted = -1;        // xdg-email could not be started
    static constexpr int kErrorCrashed = -2;           // xdg-email ended abnormally
    static constexpr int kErrorAttachmentFailed = -3;  // an attachment could not be written for the mail program
    static constexpr int kErrorAlreadyPresented = -4;  // the composer was presented a second time
    // xdg-email's exit statuses.
    static constexpr int kExitSyntaxError = 1;   // it did not understand its arguments
    static constexpr int kExitFileMissing = 2;   // an attachment is not there
    static constexpr int kExitNoMailTool = 3;    // no mail program is set up to take the mail
    static constexpr int kExitActionFailed = 4;  // the mail program did not take the mail
    static constexpr int kExitNoPermission = 5;  // an attachment cannot be read

    // What a failed mail amounts to for the user, whatever the code in detail.
    enum class Failure {
        NoMailProgram,      // no mail program to hand the mail to
        MailProgramFailed,  // the mail program (or xdg-email) was there but did not take the mail
        Attachment,         // an attachment could not be written or read
    };
    // The failure an error of this controller (domain kErrorDomain) stands for; nothing for any other error.
    static std::optional<Failure> failureOf(const Error& error);

    using Completion =
        std::function<void(MailComposeController* controller, Result result, const std::optional<Error>& error)>;

    struct Attachment {
        QByteArray data;
        QString mimeType;
        QString fileName;
    };

    // How a started program ended. `started` false: it could not be started (the other fields are meaningless).
    struct LaunchOutcome {
        bool started = false;
        bool crashed = false;
        int exitCode = 0;
        QString standardError;
    };
    using LaunchFinished = std::function<void(const LaunchOutcome& outcome)>;
    // Starts `program` with `arguments` without waiting for it and calls `finished` once, when it has ended or could
    // not be started; `finished` may be called on any thread.
    using Launcher = std::function<void(const QString& program, const QStringList& arguments, LaunchFinished finished)>;

    inline static constexpr char kProgram[] = "xdg-email";
    // The folder under the container's temporary folder that holds one folder per mail.
    inline static constexpr char kAttachmentsFolder[] = "MailAttachments";

    explicit MailComposeController(QObject* parent = nullptr);
    ~MailComposeController() override;

    // Whether xdg-email is there to take a mail (found on PATH).
    static bool canSendMail();

    QString title() const;
    // The composer's title; a desktop composer has no screen of its own to show it on.
    void setTitle(const QString& title);
    QString subject() const;
    void setSubject(const QString& subject);
    QStringList toRecipients() const;
    void setToRecipients(const QStringList& recipients);
    QStringList bccRecipients() const;
    void setBccRecipients(const QStringList& recipients);
    QString messageBody() const;
    bool isBodyHTML() const;
    void setMessageBody(const QString& body, bool isHTML);
    // Attachments go with the mail in the order they were added.
    void addAttachmentData(const QByteArray& data, const QString& mimeType, const QString& fileName);
    QList<Attachment> attachments() const;

    // Called once per presentation with the outcome. The controller keeps no one else alive: the caller keeps the
    // controller (and whatever the completion needs) until it has been called. A completion that lets the controller
    // go does so with deleteLater(), as it runs inside the controller's own event.
    void setCompletion(Completion completion);

    // Hands the mail to the mail program. `host` and `animated` are what a device with a mail screen presents it
    // with; here nothing is shown inside the app. A controller is presented once: a second call fails at once.
    void presentFromViewController(ui::ViewController* host, bool animated = true);
    // Ends the presentation. The mail program keeps a mail it has been handed; there is nothing inside the app to
    // take away.
    void dismissAnimated(bool animated = true);
    bool isPresented() const;

    // The text a mail program shows for an HTML body: links as "text <address>" (only the address when the text is
    // empty or the address itself), <br> as a line break, every other tag dropped (with the contents of head,
    // title, style and script), runs of white space as one blank, character references decoded.
    static QString plainTextFromHTML(const QString& html);

    // Whether `address` is passed to the mail program: a plain "local@domain" address, without blanks, control
    // characters, quotes, angle brackets, colons or the characters that structure a mailto address ("?", "&", "#",
    // "%", ",", ";"), not starting with "-" or ".". The one check for every recipient, typed or from a link.
    static bool isAcceptableAddress(const QString& address);

    // The name an attachment is stored under: the last path component of `fileName` without control characters or
    // characters that are special to file systems or mail programs, without leading dots, blanks or "-", at most
    // 200 bytes long (keeping its extension); "attachment" when nothing is left.
    static QString sanitizedAttachmentName(const QString& fileName);

    // Tests: returns once the attachments of every mail presented so far are written. The mail program is started by
    // work then queued on the main thread.
    static void waitForAttachments();
    // Removes the attachments that earlier runs wrote for the mail program (at start-up).
    static void removeLeftovers();
    // Tests see what would be started instead of starting it; an empty launcher restores the real one.
    static void setLauncher(Launcher launcher);
    // Tests decide whether a mail can be sent; an empty check restores the real one (xdg-email on PATH).
    static void setAvailabilityCheck(std::function<bool()> check);

private:
    void finish(Result result, std::optional<Error> error);
    // Starts the mail program with `arguments` and reports its outcome to `self` when it is still there.
    static void launchAndReport(QPointer<MailComposeController> self, const QStringList& arguments);
    // Whether the mail with `body` as its inline text fits the one argument xdg-email hands to the mail program.
    bool fitsOneArgument(const QString& body) const;

    QString m_title;
    QString m_subject;
    QStringList m_toRecipients;
    QStringList m_bccRecipients;
    QString m_body;
    bool m_bodyIsHTML = false;
    QList<Attachment> m_attachments;
    Completion m_completion;
    bool m_presented = false;
    bool m_launched = false;
};

}  // namespace device
