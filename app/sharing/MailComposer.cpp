#include "app/sharing/MailComposer.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/SharingTexts.h"
#include "platform/device/MailComposeController.h"
#include "platform/log/ControlEscaping.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

#include <QRegularExpression>

using sharingtext::text;

namespace {

QString anchor(const QString& url, const QString& title) {
    // Titles are the server's text and must show as written, not act as markup.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), title.toHtmlEscaped());
}

}  // namespace

MailComposer::MailComposer(const QList<File*>& files, QObject* parent)
    : QObject(parent), m_files(files), m_containsShareFiles(false) {
    m_files.removeAll(nullptr);
}

MailComposer::MailComposer(const QList<ShareFile*>& shareFiles, QObject* parent)
    : QObject(parent), m_shareFiles(shareFiles), m_containsShareFiles(true) {
    m_shareFiles.removeAll(nullptr);
}

MailComposer::~MailComposer() {
    hideBusyView();
    // Gone before its mail reported back: whether the mail went out is not known, so the links stay and are followed
    // like those of a sent mail.
    LinkBasketManager& basket = LinkBasketManager::sharedInstance();
    for (const ShareLink* link : std::as_const(m_sharedLinks)) {
        basket.releaseShareLink(link);
    }
}

bool MailComposer::alwaysSendAsFile() {
    return SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kFileSharingGroup,
                                                                settingkeys::kSendAsFile);
}

qsizetype MailComposer::itemCount() const {
    return m_containsShareFiles ? m_shareFiles.size() : m_files.size();
}

QString MailComposer::itemTitleAt(qsizetype index) const {
    return m_containsShareFiles ? m_shareFiles.at(index)->customTitle() : m_files.at(index)->title();
}

QString MailComposer::mailSubject() const {
    if (itemCount() == 1) {
        return itemTitleAt(0);
    }
    return LanguageSwitcher::fillIn(text("SEND_FILE_COUNT", "%d files"), {QString::number(itemCount())});
}

QStringList MailComposer::splitRecipients(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[;, ]"));
    QStringList recipients;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        // Tabs and line breaks are no separators of the prompt, but no address holds them either.
        const QString address = part.trimmed();
        if (!address.isEmpty()) {
            recipients.append(address);
        }
    }
    return recipients;
}

std::optional<QStringList> MailComposer::getHTMLShareLinksAndCreateCoreDataObjects(bool create) {
    if (alwaysSendAsFile()) {
        return QStringList();
    }
    dispatch::Clock& clock = LinkBasketManager::sharedInstance().clock();
    QStringList items;
    const auto sign = [&](File* file, ShareFile* item, bool recipientsEvenIfEmpty) -> QString {
        if (!create) {
            return file->shareURL();
        }
        ShareLink* link = ShareLink::shareLinkWithShareFile(item, clock);
        if (!link) {
            return {};
        }
        m_sharedLinks.append(link);
        LinkBasketManager::sharedInstance().holdBackShareLink(link);
        if (m_recipients && (recipientsEvenIfEmpty || !m_recipients->isEmpty())) {
            // Empty but set: the recipients were asked for, and there were none.
            const QString joined = m_recipients->join(QStringLiteral(", "));
            link->setRecipients(joined.isNull() ? QStringLiteral("") : joined);
        }
        return file->shareURLWithShareLink(link);
    };
    if (m_containsShareFiles) {
        for (ShareFile* item : std::as_const(m_shareFiles)) {
            if (!item->localPath().isEmpty() || !item->file()) {
                continue;
            }
            const QString url = sign(item->file(), item, false);
            if (url.isEmpty()) {
                resetSharedLinksAndDelete(true);
                return std::nullopt;
            }
            items.append(anchor(url, item->customTitle()));
        }
    } else {
        for (File* file : std::as_const(m_files)) {
            ShareFile* hidden = nullptr;
            if (create) {
                // The link needs an item to hang on; it stays hidden from the basket.
                hidden = ShareFile::createShareFileWithFile(file);
                if (!hidden) {
                    resetSharedLinksAndDelete(true);
                    return std::nullopt;
                }
                hidden->setPretendDeletion(true);
                lookup::saveLogged(*hidden->managedObjectContext());
            }
            const QString url = sign(file, hidden, true);
            if (url.isEmpty()) {
                resetSharedLinksAndDelete(true);
                return std::nullopt;
            }
            items.append(anchor(url, file->title()));
        }
    }
    return items;
}

QList<MailAttachment> MailComposer::getMailAttachments() const {
    QList<MailAttachment> attachments;
    const bool asFiles = alwaysSendAsFile();
    if (m_containsShareFiles) {
        for (const ShareFile* item : m_shareFiles) {
            if (asFiles || !item->localPath().isEmpty()) {
                attachments.append(MailAttachment(item));
            }
        }
    } else if (asFiles) {
        for (const File* file : m_files) {
            attachments.append(MailAttachment(file));
        }
    }
    return attachments;
}

void MailComposer::resetSharedLinksAndDelete(bool deleteLinks) {
    if (m_sharedLinks.isEmpty()) {
        return;
    }
    LinkBasketManager& basket = LinkBasketManager::sharedInstance();
    for (const ShareLink* link : std::as_const(m_sharedLinks)) {
        basket.releaseShareLink(link);
    }
    if (deleteLinks) {
        store::Context& context = store::records::defaultContext();
        for (ShareLink* link : std::as_const(m_sharedLinks)) {
            context.deleteObject(link);
        }
        lookup::saveLogged(context);
    }
    m_sharedLinks.clear();
}

bool MailComposer::refuseMissingAttachment(const QList<MailAttachment>& attachments) {
    for (const MailAttachment& attachment : attachments) {
        if (!attachment.hasData()) {
            AlertManager::sharedInstance().forceShowAlertWithTitle(
                text("ERROR", "Error"),
                LanguageSwitcher::fillIn(
                    text("MAIL_ATTACHMENT_MISSING",
                         "The file '%@' is not on this device. Please download it before sending it."),
                    {attachment.fileName()}),
                nullptr, text("OK", "Ok"));
            return true;
        }
    }
    return false;
}

QStringList MailComposer::blindCopyRecipients() {
    QStringList bcc;
    if (SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kFileSharingGroup,
                                                             settingkeys::kSendMailCopy)) {
        const QString user = AccountManager::currentUsername();
        if (!user.isEmpty()) {
            bcc.append(user);
        }
    }
    bcc.append(AppSettings::additionalShareBCCRecipients());
    // The copies come from the login name and the deployment, not from what the user typed: one that is no plain
    // address (a login name that is no mail address) is left out, and the mail goes to the recipients the user chose.
    QStringList plain;
    for (const QString& address : bcc) {
        if (device::MailComposeController::isAcceptableAddress(address.trimmed())) {
            plain.append(address.trimmed());
        }
    }
    if (plain.size() != bcc.size()) {
        LOG_WARN(QStringLiteral("%1 copy address(es) of the settings are no plain mail addresses and are left out")
                     .arg(bcc.size() - plain.size()));
    }
    return plain;
}

bool MailComposer::refuseUnplainRecipients(const QStringList& recipients, std::function<void()> afterwards) {
    QStringList refused;
    for (const QString& recipient : recipients) {
        // Blanks around an address are dropped on the way to the mail program.
        if (!device::MailComposeController::isAcceptableAddress(recipient.trimmed())) {
            // Shown as typed, but a line break or other control character must not shape the message.
            refused.append(QStringLiteral("'%1'").arg(logging::escapeControlCharacters(recipient)));
        }
    }
    if (refused.isEmpty()) {
        return false;
    }
    // The addresses themselves stay out of the log.
    LOG_WARN(QStringLiteral("The mail was refused: %1 recipient(s) are no plain mail addresses").arg(refused.size()));
    std::shared_ptr<ui::AlertController> alert = ui::AlertController::create(
        text("ERROR", "Error"),
        LanguageSwitcher::fillIn(text("RECIPIENT_NOT_AN_ADDRESS",
                                      "These recipients are not plain email addresses (like name@example.com), so "
                                      "the email cannot be handed to the mail program: %@"),
                                 {refused.join(QStringLiteral(", "))}));
    alert->addButton(text("OK", "Ok"), ui::AlertButtonStyle::Default);
    alert->setCompletion([afterwards = std::move(afterwards)](int, const QStringList&) {
        if (afterwards) {
            afterwards();
        }
    });
    alert->show();
    return true;
}

void MailComposer::showSigningError() {
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("ERROR", "Error"),
        text("SHARE_LINK_ERROR", "The link could not be created. Please log in again and try once more."), nullptr,
        text("OK", "Ok"));
}

void MailComposer::presentMailPickerForViewController(ui::ViewController* host) {
    m_host = host;
    if (!device::MailComposeController::canSendMail()) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("WARNING", "Warning"), text("NO_EMAIL_ACCOUNT", "No email account exists on this device."), nullptr,
            QStringLiteral("Ok"));
        emit notSent();
        return;
    }
    // A file that is not on the device would go as an empty attachment: the mail is refused before anything is
    // asked or made.
    if (refuseMissingAttachment(getMailAttachments())) {
        emit notSent();
        return;
    }
    const std::optional<QStringList> links = getHTMLShareLinksAndCreateCoreDataObjects(false);
    if (!links) {
        showSigningError();
        emit notSent();
        return;
    }
    if (links->isEmpty()) {
        buildMail(host, std::nullopt);
        return;
    }
    if (host && host->presentedViewController()) {
        QPointer<MailComposer> self(this);
        QPointer<ui::ViewController> guardedHost(host);
        host->dismiss(true, [self, guardedHost] {
            if (self) {
                self->askForRecipients(guardedHost);
            }
        });
        return;
    }
    askForRecipients(host);
}

void MailComposer::askForRecipients(ui::ViewController* host, const QString& lastAnswer) {
    std::shared_ptr<ui::AlertController> prompt = ui::AlertController::create(
        text("RECIPIENT", "Recipient"),
        text("RECIPIENT_ALERT", "Please insert one or more recipients separated by commas or spaces."));
    prompt->addTextField(ui::AlertTextField{lastAnswer, QString(), false});
    const int cancel = prompt->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    const int ok = prompt->addButton(text("OK", "Ok"), ui::AlertButtonStyle::Default);
    prompt->setPreferredButtonIndex(ok);
    QPointer<MailComposer> self(this);
    QPointer<ui::ViewController> guardedHost(host);
    prompt->setCompletion([self, guardedHost, cancel](int button, const QStringList& fieldTexts) {
        if (!self) {
            return;
        }
        if (button == cancel) {
            emit self->notSent();
            return;
        }
        const QString typed = fieldTexts.value(0);
        const QStringList recipients = typed.trimmed().isEmpty() ? QStringList() : splitRecipients(typed);
        // A recipient that is no plain address is not left out behind the user's back: the prompt comes again with
        // the text, to be put right or cancelled.
        const bool refused = refuseUnplainRecipients(recipients, [self, guardedHost, typed] {
            if (self) {
                self->askForRecipients(guardedHost, typed);
            }
        });
        if (!refused) {
            self->buildMail(guardedHost, recipients);
        }
    });
    prompt->show();
}

void MailComposer::buildMail(ui::ViewController* host, const std::optional<QStringList>& recipients) {
    // A file may have gone while the user typed the recipients.
    const QList<MailAttachment> attachments = getMailAttachments();
    if (refuseMissingAttachment(attachments)) {
        emit notSent();
        return;
    }

    if (refuseUnplainRecipients(recipients.value_or(QStringList()))) {
        emit notSent();
        return;
    }
    const QStringList bcc = blindCopyRecipients();

    auto composer = std::make_unique<device::MailComposeController>();
    composer->setTitle(text("EMAIL", "Email"));
    if (m_subject.isEmpty()) {
        m_subject = mailSubject();
    }
    composer->setSubject(m_subject);
    if (recipients) {
        m_recipients = recipients;
        composer->setToRecipients(*recipients);
    }
    composer->setBccRecipients(bcc);

    const std::optional<QStringList> links = getHTMLShareLinksAndCreateCoreDataObjects(true);
    if (!links) {
        showSigningError();
        emit notSent();
        return;
    }
    QString body;
    for (const QString& link : *links) {
        body += link + QStringLiteral("<br>");
    }
    composer->setMessageBody(QStringLiteral("<html><head></head><body>%1</body></html>").arg(body), true);
    for (const MailAttachment& attachment : attachments) {
        composer->addAttachmentData(attachment.attachmentData(), attachment.mimeType(), attachment.fileName());
    }
    QPointer<MailComposer> self(this);
    composer->setCompletion([self](device::MailComposeController* controller,
                                   device::MailComposeController::Result result, const std::optional<Error>& error) {
        if (self) {
            self->mailComposeController(controller, int(result), error);
        }
    });
    m_composer = std::move(composer);
    // Handing the mail over takes the mail program some seconds (longest when it has to find out that none is set
    // up): the screen shows that it is busy until the answer is in.
    showBusyView(host);
    m_composer->presentFromViewController(host, true);
}

void MailComposer::showBusyView(ui::ViewController* host) {
    hideBusyView();
    if (host && host->isViewLoaded() && host->view()->isVisible()) {
        m_busyView = LoadView::showCentredIn(host->view());
        m_busyView->raise();
    }
}

void MailComposer::hideBusyView() {
    if (m_busyView) {
        LoadView::hideAndRemove(m_busyView);
    }
    m_busyView = nullptr;
}

QString MailComposer::failureReason(const Error& error) {
    using Failure = device::MailComposeController::Failure;
    const std::optional<Failure> failure = device::MailComposeController::failureOf(error);
    if (!failure) {
        return {};
    }
    switch (*failure) {
        case Failure::NoMailProgram:
            return text("EMAIL_SEND_ERROR_NO_MAIL_PROGRAM", "No mail program is set up on this device.");
        case Failure::Attachment:
            return text("EMAIL_SEND_ERROR_ATTACHMENT", "An attachment could not be handed to the mail program.");
        case Failure::MailProgramFailed:
            break;
    }
    return text("EMAIL_SEND_ERROR_PROGRAM_FAILED", "The mail program did not take the email.");
}

void MailComposer::mailComposeController(device::MailComposeController* composer, int result,
                                         const std::optional<Error>& error) {
    hideBusyView();
    if (composer) {
        composer->dismissAnimated(true);
    }
    if (m_composer && m_composer.get() == composer) {
        // The mail program has the mail; the platform composer's copy of the attachments need not stay in memory for
        // as long as this composer is kept. It is let go later: this may run inside its own completion.
        m_composer.release()->deleteLater();
    }
    if (result == Sent) {
        // The mail program has the mail; whether it leaves is up to the user there.
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("MAIL_HANDED_OVER_TITLE", "Email handed over"),
            text("MAIL_HANDED_OVER", "Your email was handed to the mail program, where you can check and send it."),
            nullptr, text("OK", "Ok"));
        resetSharedLinksAndDelete(false);
        if (m_removeShareFilesAfterSending) {
            for (ShareFile* item : std::as_const(m_shareFiles)) {
                item->shouldDelete();
            }
        }
        LinkBasketManager::sharedInstance().syncShareLinks();
        emit sent();
        return;
    }
    if (result == Failed && error) {
        LOG_ERROR(error->logText());
        QString message = LanguageSwitcher::fillIn(
            text("EMAIL_HANDOVER_ERROR", "The email could not be handed to the mail program: %d"),
            {QString::number(error->code)});
        // The code alone tells the user nothing: what failed follows on a line of its own.
        if (const QString reason = failureReason(*error); !reason.isEmpty()) {
            message += QStringLiteral("\n") + reason;
        }
        AlertManager::sharedInstance().forceShowAlertWithTitle(text("ERROR", "Error"), message, nullptr,
                                                               text("OK", "Ok"));
    }
    resetSharedLinksAndDelete(true);
    emit notSent();
}
