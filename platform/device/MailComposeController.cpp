#include "platform/device/MailComposeController.h"

#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Uuid.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <string>
#include <utility>

namespace device {
namespace {

// xdg-email passes the whole mail to the mail program as one mailto address, and Linux takes no single argument
// longer than 128 KiB (MAX_ARG_STRLEN). Below that with room for what the mail programs' own launchers add.
constexpr qsizetype kMaxMailAddressBytes = 120 * 1024;
// What numbering a name and the folder's name may add to an attachment's path in the address.
constexpr qsizetype kAttachmentPathSlack = 64;

// Enough of xdg-email's error output to tell what went wrong; it may repeat the whole mail.
constexpr qsizetype kMaxErrorText = 2000;
constexpr qsizetype kMaxNameBytes = 200;
// The longest name of a character reference between "&" and ";"; an ampersand without a ";" that near is a lone one.
constexpr qsizetype kMaxReferenceName = 11;

QMutex& hookMutex() {
    static QMutex mutex;
    return mutex;
}

MailComposeController::Launcher& installedMailLauncher() {
    static MailComposeController::Launcher launcher;
    return launcher;
}

std::function<bool()>& installedAvailabilityCheck() {
    static std::function<bool()> check;
    return check;
}

void startProcess(const QString& program, const QStringList& arguments,
                  MailComposeController::LaunchFinished finished) {
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Either signal may come first when the start fails; the outcome is reported once.
    auto reported = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, process,
                     [process, finished, reported](int exitCode, QProcess::ExitStatus status) {
                         if (std::exchange(*reported, true)) {
                             return;
                         }
                         MailComposeController::LaunchOutcome outcome;
                         outcome.started = true;
                         outcome.crashed = status == QProcess::CrashExit;
                         outcome.exitCode = exitCode;
                         outcome.standardError = QString::fromLocal8Bit(process->readAllStandardError());
                         process->deleteLater();
                         finished(outcome);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, finished, reported](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || std::exchange(*reported, true)) {
                             return;
                         }
                         process->deleteLater();
                         finished(MailComposeController::LaunchOutcome{});
                     });
    process->start();
}

void launchMail(const QStringList& arguments, MailComposeController::LaunchFinished finished) {
    MailComposeController::Launcher launcher;
    {
        QMutexLocker lock(&hookMutex());
        launcher = installedMailLauncher();
    }
    if (!launcher) {
        launcher = startProcess;
    }
    launcher(QString::fromLatin1(MailComposeController::kProgram), arguments, std::move(finished));
}

// xdg-email repeats the whole mail as a mailto address when it fails; that carries the recipients and the body's
// links, which have no place in an error that gets logged.
QString errorTextWithoutMail(const QString& standardError) {
    static const QRegularExpression mailto(QStringLiteral("mailto:[^\\s'\"]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = standardError;
    text.replace(mailto, QStringLiteral("mailto:..."));
    return text.trimmed().left(kMaxErrorText);
}

// The bytes `text` takes in xdg-email's mailto address: letters, digits and "@.-/\\" as they are, a line break as
// "%0D%0A", every other byte of its UTF-8 as "%XX".
qsizetype mailAddressBytes(const QString& text) {
    qsizetype bytes = 0;
    for (const char c : text.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
                           c == '.' || c == '-' || c == '/' || c == '\\';
        bytes += plain ? 1 : (c == '\n' ? 6 : 3);
    }
    return bytes;
}

Error mailError(int code, const QString& description) {
    return Error(QString::fromLatin1(MailComposeController::kErrorDomain), code, description);
}

// ---- HTML to text ----

QString decodeEntities(const QString& text) {
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("auml"), QStringLiteral("ä")},  {QStringLiteral("ouml"), QStringLiteral("ö")},
        {QStringLiteral("uuml"), QStringLiteral("ü")},  {QStringLiteral("Auml"), QStringLiteral("Ä")},
        {QStringLiteral("Ouml"), QStringLiteral("Ö")},  {QStringLiteral("Uuml"), QStringLiteral("Ü")},
        {QStringLiteral("szlig"), QStringLiteral("ß")}, {QStringLiteral("euro"), QStringLiteral("€")},
    };
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            result.append(c);
            ++i;
            continue;
        }
        // Only as far as the longest reference we know: a text of many lone ampersands must not be searched to its
        // end once for each of them.
        const qsizetype semicolon = QStringView(text).mid(i + 1, kMaxReferenceName + 1).indexOf(QLatin1Char(';'));
        const qsizetype end = semicolon < 0 ? -1 : i + 1 + semicolon;
        if (end < 0) {
            result.append(c);
            ++i;
            continue;
        }
        const QString name = text.mid(i + 1, end - i - 1);
        QString replacement;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Control characters and surrogates from a reference would only garble the text.
            if (ok && code >= 0x20 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code != 0x7F) {
                const char32_t codePoint = code;
                replacement = QString::fromUcs4(&codePoint, 1);
            } else if (ok && (code == 0x0A || code == 0x09)) {
                replacement = QString(QChar(code));
            }
        } else {
            replacement = named.value(name);
        }
        if (replacement.isEmpty()) {
            result.append(c);
            ++i;
            continue;
        }
        result.append(replacement);
        i = end + 1;
    }
    return result;
}

// The value of attribute `name` in the inside of a start tag ("a href=... class=..."), entities decoded; empty
// when it has none.
QString attributeValue(const QString& tagInside, const QString& name) {
    static const QRegularExpression attribute(
        QStringLiteral(R"re(([^\s=/"']+)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    // Skip the tag name.
    qsizetype start = 0;
    while (start < tagInside.size() && !tagInside.at(start).isSpace()) {
        ++start;
    }
    auto it = attribute.globalMatch(tagInside, start);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (int group = 2; group <= 4; ++group) {
            if (match.capturedStart(group) >= 0) {
                return decodeEntities(match.captured(group)).trimmed();
            }
        }
        return {};
    }
    return {};
}

// Collapses white space as a browser would and keeps line breaks from <br>: blanks at the ends of lines go.
class TextBuilder {
public:
    void appendText(const QString& decoded) {
        for (const QChar c : decoded) {
            if (c.isSpace() && c != QChar(0x00A0)) {
                m_pendingBlank = true;
            } else {
                if (m_pendingBlank && !m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n'))) {
                    m_text.append(QLatin1Char(' '));
                }
                m_pendingBlank = false;
                m_text.append(c == QChar(0x00A0) ? QLatin1Char(' ') : c);
            }
        }
    }
    void appendLineBreak() {
        m_pendingBlank = false;
        m_text.append(QLatin1Char('\n'));
    }
    QString text() const {
        QString result = m_text;
        while (!result.isEmpty() && result.back().isSpace()) {
            result.chop(1);
        }
        return result;
    }

private:
    QString m_text;
    bool m_pendingBlank = false;
};

// A link's text is written raw into the builder and ends in "text <address>".
struct OpenLink {
    QString address;
    QString text;
};

}  // namespace

QString MailComposeController::plainTextFromHTML(const QString& html) {
    TextBuilder builder;
    std::optional<OpenLink> link;
    QString skipUntil;  // the end tag whose element's contents are not shown ("/head", "/script", ...)
    qsizetype i = 0;

    auto appendText = [&](const QString& raw) {
        if (!skipUntil.isEmpty()) {
            return;
        }
        const QString decoded = decodeEntities(raw);
        if (link) {
            link->text += decoded;
        } else {
            builder.appendText(decoded);
        }
    };
    auto closeLink = [&] {
        if (!link) {
            return;
        }
        const QString text = link->text.simplified();
        const QString address = link->address;
        link.reset();
        if (address.isEmpty()) {
            builder.appendText(text);
        } else if (text.isEmpty() || text == address) {
            builder.appendText(address);
        } else {
            builder.appendText(text + QStringLiteral(" <") + address + QLatin1Char('>'));
        }
    };

    while (i < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            appendText(html.mid(i));
            break;
        }
        appendText(html.mid(i, open - i));
        if (html.mid(open, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), open + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) {
            // An unfinished tag is not shown.
            break;
        }
        const QString inside = html.mid(open + 1, close - open - 1).trimmed();
        i = close + 1;
        static const QRegularExpression nameEnd(QStringLiteral("[\\s/]"));
        QString name = inside.section(nameEnd, 0, 0, QString::SectionSkipEmpty);
        const bool endTag = inside.startsWith(QLatin1Char('/'));
        name = name.toLower();
        if (endTag) {
            name.prepend(QLatin1Char('/'));
        }
        if (!skipUntil.isEmpty()) {
            if (name == skipUntil) {
                skipUntil.clear();
            }
            continue;
        }
        if (name == QLatin1String("head") || name == QLatin1String("title") || name == QLatin1String("style") ||
            name == QLatin1String("script")) {
            if (!inside.endsWith(QLatin1Char('/'))) {
                skipUntil = QLatin1Char('/') + name;
            }
        } else if (name == QLatin1String("br")) {
            if (link) {
                link->text += QLatin1Char(' ');
            } else {
                builder.appendLineBreak();
            }
        } else if (name == QLatin1String("a")) {
            closeLink();
            link = OpenLink{attributeValue(inside, QStringLiteral("href")), {}};
        } else if (name == QLatin1String("/a")) {
            closeLink();
        }
    }
    closeLink();
    return builder.text();
}

bool MailComposeController::isAcceptableAddress(const QString& address) {
    // Deliberately narrower than what mail standards allow: quoted local parts, comments and display names would
    // have to pass through a shell script that reads the argument in its own way, and puts the addresses between
    // single quotes for some mail programs. Quotes, and the characters that give a mailto address its structure
    // ("?", "&", "#", "%", ",", ";"), are refused even where a local part may hold them, so that an address reaches
    // the mail program as exactly one recipient.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[A-Za-z0-9!$*+/=^_{|}~][A-Za-z0-9!$*+/=^_{|}~.-]*@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$)"));
    return address.size() <= 254 && pattern.match(address).hasMatch();
}

QString MailComposeController::sanitizedAttachmentName(const QString& fileName) {
    QString name = fileName;
    // Only the last component: a name is never a path.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) {
        name = name.mid(slash + 1);
    }
    static const QString special = QStringLiteral("<>:\"|?*");
    QString cleaned;
    cleaned.reserve(name.size());
    // Whole surrogate pairs stay (a name may hold any character); broken halves go like control characters.
    for (qsizetype k = 0; k < name.size(); ++k) {
        const QChar c = name.at(k);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && k + 1 < name.size() && name.at(k + 1).isLowSurrogate()) {
            cleaned.append(c);
            cleaned.append(name.at(k + 1));
            ++k;
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || special.contains(c) || c.isSurrogate()) {
            cleaned.append(QLatin1Char('_'));
        } else {
            cleaned.append(c);
        }
    }
    qsizetype first = 0;
    while (first < cleaned.size() && (cleaned.at(first) == QLatin1Char('.') || cleaned.at(first).isSpace() ||
                                      cleaned.at(first) == QLatin1Char('-'))) {
        ++first;
    }
    cleaned = cleaned.mid(first).trimmed();
    if (cleaned.toUtf8().size() > kMaxNameBytes) {
        const QFileInfo info(cleaned);
        QString suffix = info.suffix();
        if (suffix.toUtf8().size() > 20) {
            suffix.clear();
        }
        const qsizetype budget = kMaxNameBytes - (suffix.isEmpty() ? 0 : suffix.toUtf8().size() + 1);
        QString stem = suffix.isEmpty() ? cleaned : cleaned.left(cleaned.size() - suffix.size() - 1);
        // The longest run of whole characters from the start that fits, counted in one pass: server titles can be
        // hundreds of thousands of characters long.
        qsizetype kept = 0;
        qsizetype bytes = 0;
        while (kept < stem.size()) {
            const char16_t unit = stem.at(kept).unicode();
            const bool pair =
                QChar::isHighSurrogate(unit) && kept + 1 < stem.size() && stem.at(kept + 1).isLowSurrogate();
            const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
            if (bytes + width > budget) {
                break;
            }
            bytes += width;
            kept += pair ? 2 : 1;
        }
        stem.truncate(kept);
        stem = stem.trimmed();
        cleaned = suffix.isEmpty() ? stem : stem + QLatin1Char('.') + suffix;
    }
    if (cleaned.isEmpty() || cleaned.startsWith(QLatin1Char('.'))) {
        return QStringLiteral("attachment") + cleaned;
    }
    return cleaned;
}

void MailComposeController::setLauncher(Launcher launcher) {
    QMutexLocker lock(&hookMutex());
    installedMailLauncher() = std::move(launcher);
}

void MailComposeController::setAvailabilityCheck(std::function<bool()> check) {
    QMutexLocker lock(&hookMutex());
    installedAvailabilityCheck() = std::move(check);
}

bool MailComposeController::canSendMail() {
    std::function<bool()> check;
    {
        QMutexLocker lock(&hookMutex());
        check = installedAvailabilityCheck();
    }
    if (check) {
        return check();
    }
    return !QStandardPaths::findExecutable(QString::fromLatin1(kProgram)).isEmpty();
}

MailComposeController::MailComposeController(QObject* parent) : QObject(parent) {}

MailComposeController::~MailComposeController() = default;

QString MailComposeController::title() const {
    return m_title;
}
void MailComposeController::setTitle(const QString& title) {
    m_title = title;
}
QString MailComposeController::subject() const {
    return m_subject;
}
void MailComposeController::setSubject(const QString& subject) {
    m_subject = subject;
}
QStringList MailComposeController::toRecipients() const {
    return m_toRecipients;
}
void MailComposeController::setToRecipients(const QStringList& recipients) {
    m_toRecipients = recipients;
}
QStringList MailComposeController::bccRecipients() const {
    return m_bccRecipients;
}
void MailComposeController::setBccRecipients(const QStringList& recipients) {
    m_bccRecipients = recipients;
}
QString MailComposeController::messageBody() const {
    return m_body;
}
bool MailComposeController::isBodyHTML() const {
    return m_bodyIsHTML;
}
void MailComposeController::setMessageBody(const QString& body, bool isHTML) {
    m_body = body;
    m_bodyIsHTML = isHTML;
}
void MailComposeController::addAttachmentData(const QByteArray& data, const QString& mimeType,
                                              const QString& fileName) {
    m_attachments.append(Attachment{data, mimeType, fileName});
}
QList<MailComposeController::Attachment> MailComposeController::attachments() const {
    return m_attachments;
}
void MailComposeController::setCompletion(Completion completion) {
    m_completion = std::move(completion);
}
bool MailComposeController::isPresented() const {
    return m_presented;
}

void MailComposeController::dismissAnimated(bool /*animated*/) {
    m_presented = false;
}

void MailComposeController::finish(Result result, std::optional<Error> error) {
    // Always later and on the main thread: the launcher may report from anywhere, and a caller must never get its
    // result while it is still presenting.
    QMetaObject::invokeMethod(
        this,
        [this, result, error = std::move(error)] {
            if (m_completion) {
                // The completion may drop the last reference to what it captured, or replace itself.
                const Completion completion = m_completion;
                completion(this, result, error);
            }
        },
        Qt::QueuedConnection);
}

namespace {

// Removes what earlier mails left for the mail program, which has long read it by the time the next mail comes.
void removeEarlierMailFolders(const QString& root) {
    const QDir dir(root);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.absoluteFilePath());
        } else {
            QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
}

std::optional<Error> writeAttachment(const QString& folder, const QString& name, const QByteArray& data) {
    const QString path = QDir(folder).filePath(name);
    // The name is sanitised already; this makes sure that nothing in it leads out of the mail's folder.
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath()) {
        return mailError(MailComposeController::kErrorAttachmentFailed,
                         QStringLiteral("An attachment name leads out of its folder"));
    }
    QFile file(path);
    const QFile::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile) || !file.setPermissions(privateFile) ||
        file.write(data) != data.size() || !file.flush()) {
        return mailError(MailComposeController::kErrorAttachmentFailed,
                         QStringLiteral("An attachment could not be written: %1").arg(file.errorString()));
    }
    file.close();
    return std::nullopt;
}

// Writes every attachment into a new folder of its own and answers their paths in order.
std::optional<Error> writeAttachments(const QList<MailComposeController::Attachment>& attachments, QStringList& paths) {
    const QString tmp = core::Container::tmpPath();
    if (attachments.isEmpty()) {
        // Nothing to write; what earlier mails left goes when there is a folder to look in.
        const QString root = QDir(tmp).filePath(QString::fromLatin1(MailComposeController::kAttachmentsFolder));
        if (!tmp.isEmpty() && QFileInfo(root).isDir() && !QFileInfo(root).isSymLink()) {
            removeEarlierMailFolders(root);
        }
        return std::nullopt;
    }
    if (tmp.isEmpty()) {
        return mailError(MailComposeController::kErrorAttachmentFailed,
                         QStringLiteral("There is no private folder for attachments"));
    }
    const QString root = QDir(tmp).filePath(QString::fromLatin1(MailComposeController::kAttachmentsFolder));
    if (auto error = core::Container::makePrivateDirectory(root)) {
        return mailError(MailComposeController::kErrorAttachmentFailed, error->description);
    }
    removeEarlierMailFolders(root);
    const QString folder = QDir(root).filePath(core::Uuid::create().remove(QLatin1Char('-')).toLower());
    if (auto error = core::Container::makePrivateDirectory(folder)) {
        return mailError(MailComposeController::kErrorAttachmentFailed, error->description);
    }
    QSet<QString> taken;
    for (const MailComposeController::Attachment& attachment : attachments) {
        const QString sanitized = MailComposeController::sanitizedAttachmentName(attachment.fileName);
        QString name = sanitized;
        // Two attachments of one name both reach the mail program: the later ones are numbered.
        for (int n = 2; taken.contains(name.toLower()); ++n) {
            const QFileInfo info(sanitized);
            const QString suffix = info.suffix();
            const QString stem = suffix.isEmpty() ? sanitized : sanitized.left(sanitized.size() - suffix.size() - 1);
            name = QStringLiteral("%1 (%2)").arg(stem).arg(n);
            if (!suffix.isEmpty()) {
                name += QLatin1Char('.') + suffix;
            }
        }
        taken.insert(name.toLower());
        if (auto error = writeAttachment(folder, name, attachment.data)) {
            return error;
        }
        paths.append(QDir(folder).filePath(name));
    }
    return std::nullopt;
}

}  // namespace

std::optional<MailComposeController::Failure> MailComposeController::failureOf(const Error& error) {
    if (error.domain != QLatin1String(kErrorDomain)) {
        return std::nullopt;
    }
    switch (error.code) {
        case kErrorNotStarted:  // xdg-email itself is missing
        case kExitNoMailTool:
            return Failure::NoMailProgram;
        case kErrorAttachmentFailed:
        case kExitFileMissing:
        case kExitNoPermission:
            return Failure::Attachment;
        default:
            return Failure::MailProgramFailed;
    }
}

bool MailComposeController::fitsOneArgument(const QString& body) const {
    qsizetype bytes = qsizetype(std::char_traits<char>::length("mailto:?subject=&body=")) +
                      mailAddressBytes(m_subject) + mailAddressBytes(body);
    for (const QStringList* addresses : {&m_toRecipients, &m_bccRecipients}) {
        for (const QString& address : *addresses) {
            bytes += qsizetype(std::char_traits<char>::length("&bcc=")) + mailAddressBytes(address.trimmed());
        }
    }
    // The attachments' paths are not written yet: the longest their folder and numbering may make them.
    const QString folder = QDir(core::Container::tmpPath()).filePath(QString::fromLatin1(kAttachmentsFolder));
    for (const Attachment& attachment : m_attachments) {
        bytes += qsizetype(std::char_traits<char>::length("&attach=")) + mailAddressBytes(folder) +
                 mailAddressBytes(sanitizedAttachmentName(attachment.fileName)) + 3 * kAttachmentPathSlack;
        if (bytes > kMaxMailAddressBytes) {
            return false;
        }
    }
    return bytes <= kMaxMailAddressBytes;
}

namespace {

// One mail at a time: a mail's writing clears the folders earlier mails left, which must not meet a mail whose files
// are still being written.
dispatch::SerialQueue& attachmentWriter() {
    static dispatch::SerialQueue writer(QStringLiteral("MailAttachments"));
    return writer;
}

}  // namespace

void MailComposeController::waitForAttachments() {
    attachmentWriter().sync([] {});
}

void MailComposeController::removeLeftovers() {
    const QString tmp = core::Container::tmpPath();
    if (tmp.isEmpty()) {
        return;
    }
    attachmentWriter().sync([root = QDir(tmp).filePath(QString::fromLatin1(kAttachmentsFolder))] {
        if (QFileInfo(root).isDir() && !QFileInfo(root).isSymLink()) {
            removeEarlierMailFolders(root);
        }
    });
}

void MailComposeController::presentFromViewController(ui::ViewController* /*host*/, bool /*animated*/) {
    if (m_launched) {
        finish(Result::Failed, mailError(kErrorAlreadyPresented, QStringLiteral("The mail was handed over already")));
        return;
    }
    m_launched = true;
    m_presented = true;

    // The text as the mail program gets it: an HTML body is rendered as plain text.
    const QString body = m_bodyIsHTML ? plainTextFromHTML(m_body) : m_body;
    QList<Attachment> attachments = m_attachments;
    const bool bodyAsFile = !body.isEmpty() && !fitsOneArgument(body);
    if (bodyAsFile) {
        // Hundreds of links do not fit one argument: the text goes whole as the mail's first attachment, which mail
        // programs show beneath the (empty) text. xdg-email offers no other way to hand over a text.
        LOG_INFO(QStringLiteral("The mail's text (%1 characters) is too long to hand over inline; it goes as an "
                                "attached text file")
                     .arg(body.size()));
        QString name = m_subject.isEmpty() ? QStringLiteral("Message") : m_subject;
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        // The byte order mark tells the recipient's programs that the text is UTF-8.
        attachments.prepend(Attachment{QByteArray("\xEF\xBB\xBF") + body.toUtf8(), QStringLiteral("text/plain"),
                                       name + QStringLiteral(".txt")});
    }
    // The arguments are UTF-8 (as QProcess encodes them on this platform); without --utf8 xdg-email would convert
    // them from the locale's character set.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!m_subject.isEmpty()) {
        arguments << QStringLiteral("--subject") << m_subject;
    }
    if (!body.isEmpty() && !bodyAsFile) {
        arguments << QStringLiteral("--body") << body;
    }
    int refused = 0;
    for (const QString& address : m_bccRecipients) {
        const QString trimmed = address.trimmed();
        if (isAcceptableAddress(trimmed)) {
            arguments << QStringLiteral("--bcc") << trimmed;
        } else {
            ++refused;
        }
    }
    // The attachments' paths go between the copy recipients and the recipients once they are written.
    const qsizetype attachAt = arguments.size();
    for (const QString& address : m_toRecipients) {
        const QString trimmed = address.trimmed();
        if (isAcceptableAddress(trimmed)) {
            arguments << trimmed;
        } else {
            ++refused;
        }
    }
    if (refused > 0) {
        // The addresses themselves stay out of the log.
        LOG_WARN(
            QStringLiteral("%1 recipient(s) that are no plain mail addresses were left out of the mail").arg(refused));
    }

    // An attachment may be large (a zipped log of some hundred megabytes): writing it on the main thread would
    // freeze the screens, so the files are written on a pool thread and the mail program is started from the main
    // thread once they are on disk. The mail goes out even when its controller is gone by then; only the completion
    // needs the controller.
    QPointer<MailComposeController> self(this);
    attachmentWriter().async([self, attachments = std::move(attachments), arguments, attachAt]() mutable {
        QStringList attachmentPaths;
        std::optional<Error> error = writeAttachments(attachments, attachmentPaths);
        dispatch::mainQueue().async([self, error = std::move(error), attachmentPaths, arguments, attachAt]() mutable {
            if (error) {
                LOG_ERROR(QStringLiteral("The mail's attachments could not be prepared: %1").arg(error->description));
                if (self) {
                    self->finish(Result::Failed, std::move(error));
                }
                return;
            }
            QStringList attachArguments;
            for (const QString& path : attachmentPaths) {
                attachArguments << QStringLiteral("--attach") << path;
            }
            arguments = arguments.mid(0, attachAt) + attachArguments + arguments.mid(attachAt);
            launchAndReport(self, arguments);
        });
    });
}

void MailComposeController::launchAndReport(QPointer<MailComposeController> self, const QStringList& arguments) {
    launchMail(arguments, [self](const LaunchOutcome& outcome) {
        // Back to the main thread, where the controller lives; it may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome] {
                if (!self) {
                    return;
                }
                if (!outcome.started) {
                    LOG_ERROR(QStringLiteral("The mail program could not be started"));
                    self->finish(Result::Failed,
                                 mailError(kErrorNotStarted, QStringLiteral("The mail program could not be started")));
                } else if (outcome.crashed) {
                    LOG_ERROR(QStringLiteral("The mail program ended abnormally"));
                    self->finish(Result::Failed,
                                 mailError(kErrorCrashed, QStringLiteral("The mail program ended abnormally")));
                } else if (outcome.exitCode != 0) {
                    const QString text = errorTextWithoutMail(outcome.standardError);
                    LOG_ERROR(QStringLiteral("The mail program did not take the mail (exit status %1)")
                                  .arg(outcome.exitCode));
                    self->finish(Result::Failed,
                                 mailError(outcome.exitCode,
                                           QStringLiteral("The mail program did not take the mail (exit status %1)%2")
                                               .arg(outcome.exitCode)
                                               .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text)));
                } else {
                    self->finish(Result::Sent, std::nullopt);
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace device
