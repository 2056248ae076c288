/*
 * Builds a support archive and hands it to the platform mail composer as a single zip attachment.
 * start() checks for a mail account, makes a private working folder and runs createLogFolder and
 * zipFolder on a worker thread. The worker leaves the zip's bytes in m_archive, and the thread's
 * finished signal, queued to the GUI thread, calls archiveBuilt, which attaches them and presents
 * the composer. The composer's completion reaches mailFinished, which removes the working folder
 * and calls finish, where Stage::Finished and the outcome are reported. The store snapshot and the
 * property lists are copied with secret-named values blanked by snapshotStore and redacted.
 */
#include "app/sharing/LogExporter.h"

#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/SettingsManager.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <array>
#include <optional>

namespace {

using lang::text;

// Names of values that must not leave the device: a column or key whose name holds one of these is blanked.
constexpr std::array<QLatin1StringView, 5> kSecretWords = {
    QLatin1StringView("password"), QLatin1StringView("secret"),    QLatin1StringView("token"),
    QLatin1StringView("salt"),     QLatin1StringView("signature"),
};

// Case-insensitive substring match: "accessToken", "PASSWORD_HASH" and "userSalt" all count as
// secret, and so does any longer name that merely holds a word, such as "tokenCount".
bool isSecretName(const QString& name) {
    for (const QLatin1StringView word : kSecretWords) {
        if (name.contains(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// A share link's address carries the signature made with the user's and the app's secrets: it opens the document
// for anyone who has it.
bool isSignedAddressColumn(const QString& table, const QString& column) {
    // Exact, case-sensitive match on both names: a "url" column of another table, or a table named
    // "sharelink", is left as it is.
    return table == QLatin1StringView("ShareLink") && column == QLatin1StringView("url");
}

// Wraps a name as an SQL identifier, doubling each quote inside: my"col becomes "my""col", so a
// table or column name read from the file cannot end the identifier early.
QString quotedName(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1StringView("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A property list with the values of secret-named keys blanked in every dictionary, at any depth. The walk uses a
// work list (no recursion on the file's nesting); parents are rebuilt from their children bottom-up, each container
// once: its children go into a copy that only it holds, so that a dictionary of many keys is not copied per key.
QVariant redacted(const QVariant& root) {
    // value is the original value, and after the fold the rebuilt one; parent is the index of the
    // containing item, -1 for the root; key names the entry in a map parent and index the position
    // in a list parent, and each child uses only the one that fits its parent.
    struct Item {
        QVariant value;
        int parent;
        QString key;
        qsizetype index;
        // The container being rebuilt, once a child was put back into it.
        std::optional<QVariantMap> map;
        std::optional<QVariantList> list;
    };
    // The loop appends children while it runs, so items.size() is read on each pass and every item
    // is visited once, parents before children; parents are kept as indices because push_back may
    // move the vector.
    std::vector<Item> items{{root, -1, {}, -1, {}, {}}};
    for (size_t i = 0; i < items.size(); ++i) {
        // A copy, not a reference: push_back below may reallocate items and leave a reference
        // dangling.
        const QVariant value = items[i].value;
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // A secret-named key's value is replaced by an empty string before it is queued,
                // so nothing nested under it is ever visited and the whole subtree is blanked.
                items.push_back(
                    {isSecretName(it.key()) ? QVariant(QString()) : it.value(), int(i), it.key(), -1, {}, {}});
            }
        } else if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList list = value.toList();
            for (qsizetype k = 0; k < list.size(); ++k) {
                // The position is kept so the rebuilt list has the same order and length.
                items.push_back({list[k], int(i), {}, k, {}, {}});
            }
        }
    }
    // Children come after their parents: fold them back from the end. When an item is reached, all its children
    // (later in the list) are already in its rebuilt container.
    for (size_t i = items.size(); i-- > 0;) {
        Item& item = items[i];
        // Only a container that received a child has a rebuilt copy; an empty map or list, and any
        // scalar, keeps its original value.
        if (item.map) {
            item.value = std::move(*item.map);
        } else if (item.list) {
            item.value = std::move(*item.list);
        }
        // The root has no parent; its value is the result.
        if (item.parent < 0) {
            continue;
        }
        Item& parent = items[size_t(item.parent)];
        // The parent's type is read from its value only for its first child; after that the value
        // is cleared, and the engaged map or list decides.
        if (parent.map || (!parent.list && parent.value.typeId() == QMetaType::QVariantMap)) {
            if (!parent.map) {
                parent.map = parent.value.toMap();
                parent.value = QVariant();  // the copy above is now the only one: inserting does not copy it again
            }
            // insert replaces the key's original value, so the map keeps every key, now with its
            // possibly blanked value.
            parent.map->insert(item.key, std::move(item.value));
        } else {
            if (!parent.list) {
                parent.list = parent.value.toList();
                parent.value = QVariant();
            }
            (*parent.list)[item.index] = std::move(item.value);
        }
    }
    // For {"user": {"apiToken": "x"}, "ids": [1, 2]} the result is {"user": {"apiToken": ""},
    // "ids": [1, 2]}; a root that is neither map nor list comes back unchanged.
    return items.front().value;
}

// Copies a property list with its secrets blanked; false (logged) when it could not be read or written.
bool copyRedactedPropertyList(const QString& source, const QString& destination) {
    // Filled by the read or the write that fails; used only for the log line.
    Error error;
    const std::optional<QVariant> value = propertylist::readFile(source, &error);
    if (!value) {
        LOG_ERROR(QStringLiteral("Log export: cannot read %1: %2").arg(QFileInfo(source).fileName(), error.logText()));
        return false;
    }
    // Only the redacted copy is written; the source file is left as it was.
    if (!propertylist::writeFile(destination, redacted(*value), &error)) {
        LOG_ERROR(
            QStringLiteral("Log export: cannot write %1: %2").arg(QFileInfo(destination).fileName(), error.logText()));
        return false;
    }
    return true;
}

// QFile::copy does not overwrite an existing file, so any earlier copy at the destination is
// removed first.
bool copyFile(const QString& source, const QString& destination) {
    QFile::remove(destination);
    if (!QFile::copy(source, destination)) {
        LOG_ERROR(QStringLiteral("Error while copying file from path: %1").arg(source));
        LOG_ERROR(QStringLiteral("to path: %1").arg(destination));
        return false;
    }
    return true;
}

}  // namespace

LogExporter::LogExporter(Sources sources, QObject* parent) : QObject(parent), m_sources(std::move(sources)) {}

// Waits for a running worker before deleting it: the worker's lambda captures this and writes
// m_archive. The wait blocks the calling thread until the archive is done.
LogExporter::~LogExporter() {
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

// Each path is read from its owner at call time; without a default store, storePath stays empty
// and createLogFolder reports the database as missing.
LogExporter::Sources LogExporter::appSources(const QStringList& logFiles) {
    Sources sources;
    sources.logFiles = logFiles;
    if (store::Store* store = store::Store::defaultStore()) {
        sources.storePath = store->path();
    }
    sources.userDefaultsPath = core::UserDefaults::standard().path();
    sources.settingsPath = SettingsManager::sharedInstance().getPathForWritablePlist();
    return sources;
}

QString LogExporter::subject() {
    return QStringLiteral("Folioro Debug Log");
}

namespace {

// Shared by start(), which creates folders with it, and removeLeftovers(), which finds them by it.
constexpr char kWorkingFolderPrefix[] = "LogExport-";

}  // namespace

// Every folder with the prefix is removed, that of a running export too, so this belongs before
// any start(). Symbolic links are not followed into the recursive removal.
void LogExporter::removeLeftovers() {
    const QString tmp = core::Container::tmpPath();
    if (tmp.isEmpty()) {
        return;
    }
    const QDir folder(tmp);
    const QStringList names = folder.entryList({QLatin1String(kWorkingFolderPrefix) + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!QDir(folder.filePath(name)).removeRecursively()) {
            LOG_WARN(QStringLiteral("The working folder of an earlier log export could not be removed: %1").arg(name));
        }
    }
}

QString LogExporter::workingFolder() const {
    return m_workingFolder ? m_workingFolder->path() : QString();
}

void LogExporter::start(ui::ViewController* host) {
    // The flag is set before any check, so a second call returns even after an early failure.
    if (m_started) {
        return;
    }
    m_started = true;
    m_host = host;
    // Without a mail account nothing is created: the alert is shown and the outcome is
    // NoMailAccount.
    if (!device::MailComposeController::canSendMail()) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("NOTE", "Note"), text("NO_EMAIL_ACCOUNT", "No email account exists on this device."), nullptr,
            text("Ok", "Ok"));
        finish(Outcome::NoMailAccount);
        return;
    }
    // QTemporaryDir makes its folder with mode 0700.
    const QString tmp = core::Container::tmpPath();
    core::Container::makePrivateDirectory(tmp);
    // QTemporaryDir replaces XXXXXX with random characters, so each export gets its own folder,
    // which is removed when m_workingFolder is reset or destroyed.
    m_workingFolder = std::make_unique<QTemporaryDir>(
        QDir(tmp).filePath(QLatin1String(kWorkingFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!m_workingFolder->isValid()) {
        LOG_ERROR(QStringLiteral("Error while creating folder at path: %1").arg(tmp));
        m_workingFolder.reset();
        finish(Outcome::ArchiveFailed);
        return;
    }
    if (m_stageHandler) {
        m_stageHandler(Stage::Building);
    }
    const QString working = m_workingFolder->path();
    // The worker gets its own copies of the path and sources and reads no member; the only member
    // it touches is m_archive.
    const Sources sources = m_sources;
    m_worker = QThread::create([this, working, sources] {
        const QString folder = QDir(working).filePath(QStringLiteral("log"));
        QDir().mkdir(folder);
        createLogFolder(folder, sources);
        // Written by the worker only; read on the GUI thread after the thread has finished.
        const QString zipPath = QDir(working).filePath(QString::fromLatin1(kAttachmentName));
        QFile zip(zipPath);
        // m_archive stays empty when zipping or reading back fails, which archiveBuilt turns into
        // ArchiveFailed. The whole zip is held in memory.
        if (zipFolder(folder, zipPath) && zip.open(QIODevice::ReadOnly)) {
            m_archive = zip.readAll();
        }
    });
    // Queued to the exporter's thread, so archiveBuilt runs on the GUI thread only after the
    // worker has ended; that order is what lets it read m_archive without a lock.
    connect(m_worker, &QThread::finished, this, &LogExporter::archiveBuilt, Qt::QueuedConnection);
    m_worker->start(QThread::LowPriority);
}

void LogExporter::archiveBuilt() {
    // The working folder is removed at once on failure, before the outcome is reported.
    if (!m_archive) {
        LOG_ERROR(QStringLiteral("Log export: the archive could not be built"));
        m_workingFolder.reset();
        finish(Outcome::ArchiveFailed);
        return;
    }
    m_composer = std::make_unique<device::MailComposeController>();
    m_composer->setSubject(subject());
    m_composer->addAttachmentData(*m_archive, QString::fromLatin1(kMimeType), QString::fromLatin1(kAttachmentName));
    // Cleared after attaching, so the exporter no longer holds the archive's bytes.
    m_archive.reset();
    // Only the result is passed on; the controller and error arguments are not used.
    m_composer->setCompletion([this](device::MailComposeController*, device::MailComposeController::Result result,
                                     const std::optional<Error>&) { mailFinished(result); });
    if (m_stageHandler) {
        m_stageHandler(Stage::Mailing);
    }
    m_composer->presentFromViewController(m_host, true);
}

void LogExporter::mailFinished(device::MailComposeController::Result result) {
    using Result = device::MailComposeController::Result;
    // Cancelled is the default; Saved and Cancelled show no alert.
    Outcome outcome = Outcome::Cancelled;
    switch (result) {
        case Result::Sent:
            // The mail program has the mail; whether it leaves is up to the user there.
            outcome = Outcome::Sent;
            AlertManager::sharedInstance().forceShowAlertWithTitle(
                text("MAIL_HANDED_OVER_TITLE", "Email handed over"),
                text("MAIL_HANDED_OVER", "Your email was handed to the mail program, where you can check and send it."),
                nullptr, text("Ok", "Ok"));
            break;
        case Result::Failed:
            outcome = Outcome::Failed;
            AlertManager::sharedInstance().forceShowAlertWithTitle(
                text("ERROR", "Error"),
                text("MAIL_NOT_HANDED_OVER", "The email could not be handed to the mail program."), nullptr,
                text("Ok", "Ok"));
            break;
        case Result::Saved:
            outcome = Outcome::Saved;
            break;
        case Result::Cancelled:
            break;
    }
    m_composer->dismissAnimated(true);
    // The completion runs inside the controller's own event.
    m_composer.release()->deleteLater();
    // Removing the working folder deletes the zip and all copied files, so nothing of the export
    // stays on disk once the mail is over.
    m_workingFolder.reset();
    finish(outcome);
}

// The stage handler hears Finished before the completion runs. The completion is moved out before
// the call, so it runs at most once and may delete the exporter without the call touching a member
// afterwards.
void LogExporter::finish(Outcome outcome) {
    if (m_stageHandler) {
        m_stageHandler(Stage::Finished);
    }
    if (m_completion) {
        Completion completion = std::move(m_completion);
        completion(outcome);
    }
}

// A source that cannot be used adds an entry to missing instead of stopping the build; the list
// ends up in info.txt. With no log files and no store, info.txt names "log files" and "database".
void LogExporter::createLogFolder(const QString& folder, const Sources& sources) {
    const QDir dir(folder);
    QStringList missing;
    for (const QString& log : sources.logFiles) {
        // Log files keep their own names: two logs with the same file name from different folders
        // land on one path, and the later copy replaces the earlier.
        if (!QFileInfo::exists(log) || !copyFile(log, dir.filePath(QFileInfo(log).fileName()))) {
            missing << QStringLiteral("log file %1").arg(QFileInfo(log).fileName());
        }
    }
    // An empty list is recorded as one entry, so info.txt still says that no logs came along.
    if (sources.logFiles.isEmpty()) {
        missing << QStringLiteral("log files");
    }
    if (sources.storePath.isEmpty() || !QFileInfo::exists(sources.storePath)) {
        missing << QStringLiteral("database");
    } else if (auto error = snapshotStore(sources.storePath, dir.filePath(QString::fromLatin1(kStoreSnapshotName)))) {
        LOG_ERROR(QStringLiteral("Log export: no store snapshot: %1").arg(*error));
        missing << QStringLiteral("database (could not be copied)");
    }
    if (sources.userDefaultsPath.isEmpty() || !QFileInfo::exists(sources.userDefaultsPath)) {
        missing << QStringLiteral("user defaults");
    } else if (!copyRedactedPropertyList(sources.userDefaultsPath,
                                         dir.filePath(QFileInfo(sources.userDefaultsPath).fileName()))) {
        missing << QStringLiteral("user defaults (could not be read)");
    }
    if (sources.settingsPath.isEmpty() || !QFileInfo::exists(sources.settingsPath)) {
        missing << QStringLiteral("settings");
    } else if (!copyRedactedPropertyList(sources.settingsPath, dir.filePath(QString::fromLatin1(kSettingsName)))) {
        missing << QStringLiteral("settings (could not be read)");
    }
    const QString infoPath = dir.filePath(QString::fromLatin1(kInfoName));
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written info.txt
    // never appears. A failure is only logged, and the archive is built without it.
    QSaveFile info(infoPath);
    const QString text = infoFileContents(missing);
    if (!info.open(QIODevice::WriteOnly) || info.write(text.toUtf8()) < 0 || !info.commit()) {
        LOG_ERROR(QStringLiteral("Error while writing infos to path: %1").arg(infoPath));
    }
}

// With missing = {"database"} the text ends "\n\nMissing:\n- database\n"; with nothing missing the
// block is left out.
QString LogExporter::infoFileContents(const QStringList& missing) {
    const QString device = QStringLiteral("Device Infos:\nTyp: %1 (%2)\nOS: %3 %4")
                               .arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture(),
                                    QSysInfo::kernelType(), QSysInfo::kernelVersion());
    const QString name = QCoreApplication::applicationName();
    const QString domain = QCoreApplication::organizationDomain();
    // With domain "example.org" and name "App" the identifier is "example.org.App"; without a
    // domain it is the name alone.
    const QString identifier = domain.isEmpty() ? name : domain + QLatin1Char('.') + name;
    const QString version = QCoreApplication::applicationVersion();
    const QString app =
        QStringLiteral("Application Infos:\nBundle-Name: %1\nBundle-Identifier: %2\nVersion: %3\nBuild: %4")
            .arg(name, identifier, version, version);
    QString text = device + QStringLiteral("\n\n") + app;
    if (!missing.isEmpty()) {
        text += QStringLiteral("\n\nMissing:\n- ") + missing.join(QStringLiteral("\n- "));
    }
    return text + QLatin1Char('\n');
}

// The live store is only read by VACUUM INTO; all blanking runs on the copy, after the source
// connection was closed at the end of the inner block.
std::optional<QString> LogExporter::snapshotStore(const QString& storePath, const QString& destination) {
    // VACUUM INTO refuses a target that exists and is not empty, so a leftover is removed first.
    QFile::remove(destination);
    Error error;
    {
        auto source = store::Connection::open(storePath, &error);
        if (!source) {
            return error.logText();
        }
        // One read transaction over the live file: writers go on, the copy is the state of one moment.
        store::Statement vacuum = source->prepare(QStringLiteral("VACUUM INTO ?"));
        if (!vacuum.isValid()) {
            return source->lastError(0, QStringLiteral("VACUUM INTO")).logText();
        }
        // Bound as a parameter, so a path holding quotes needs no escaping.
        vacuum.bind(1, destination);
        if (!vacuum.run()) {
            return source->lastError(0, QStringLiteral("VACUUM INTO")).logText();
        }
    }
    auto copy = store::Connection::open(destination, &error);
    if (!copy) {
        return error.logText();
    }
    // Blanked values must not linger in freed space, nor in a journal next to the copy.
    copy->execute(QStringLiteral("PRAGMA secure_delete = ON"));
    copy->execute(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    QStringList tables;
    {
        // SQLite's internal sqlite_ tables are skipped. The names are collected, and the listing
        // finished, before any table is changed.
        store::Statement list = copy->prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        while (list.step()) {
            tables << list.text(0);
        }
    }
    QStringList updates;
    for (const QString& table : tables) {
        // The table name is bound, not spliced into the text, when reading its columns.
        store::Statement columns = copy->prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        columns.bind(1, table);
        QStringList blanked;
        while (columns.step()) {
            const QString column = columns.text(0);
            if (isSecretName(column) || isSignedAddressColumn(table, column)) {
                blanked << quotedName(column) + QStringLiteral(" = NULL");
            }
        }
        if (!blanked.isEmpty()) {
            // A table Account with columns password and apiToken gives UPDATE "Account" SET
            // "password" = NULL, "apiToken" = NULL; without a WHERE clause every row is blanked.
            updates << QStringLiteral("UPDATE %1 SET %2").arg(quotedName(table), blanked.join(QStringLiteral(", ")));
        }
    }
    for (const QString& update : updates) {
        // On the first failing UPDATE the copy is closed and deleted, so no partly blanked
        // snapshot goes into the archive; the reason is returned.
        if (!copy->execute(update)) {
            const QString reason = copy->lastError(0, update).logText();
            copy.reset();
            QFile::remove(destination);
            return reason;
        }
    }
    return std::nullopt;
}

// Only plain files directly in the folder, in name order, each deflated at the fastest level under
// its own name. A file that cannot be opened, added or read makes the result false, but the other
// files are still added.
bool LogExporter::zipFolder(const QString& folder, const QString& zipPath) {
    QFile::remove(zipPath);
    // APPEND_STATUS_CREATE starts a new archive; any old one at the path was removed just before.
    zipFile zip = zipOpen64(QFile::encodeName(zipPath).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // One 1 MiB buffer is reused for every file, so memory stays bounded whatever the file sizes.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QFileInfo& entry : entries) {
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            ok = false;
            continue;
        }
        zip_fileinfo info{};
        const QDateTime modified = entry.lastModified();
        info.tmz_date.tm_year = uInt(modified.date().year());
        // QDate counts months 1 to 12, the zip date structure from 0: March is stored as 2.
        info.tmz_date.tm_mon = uInt(modified.date().month() - 1);
        info.tmz_date.tm_mday = uInt(modified.date().day());
        info.tmz_date.tm_hour = uInt(modified.time().hour());
        info.tmz_date.tm_min = uInt(modified.time().minute());
        info.tmz_date.tm_sec = uInt(modified.time().second());
        // The last argument asks for zip64 headers only for files of 0xffffffff bytes (4 GiB less
        // one) or more; smaller files get plain headers.
        if (zipOpenNewFileInZip64(zip, entry.fileName().toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_BEST_SPEED, entry.size() >= 0xffffffffLL ? 1 : 0) != ZIP_OK) {
            ok = false;
            continue;
        }
        for (;;) {
            const qint64 read = file.read(buffer.data(), buffer.size());
            // A read of 0 is the end of the file and keeps ok; -1 is a read error and clears it.
            if (read <= 0) {
                ok = ok && read == 0;
                break;
            }
            if (zipWriteInFileInZip(zip, buffer.constData(), unsigned(read)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
        // Closing comes first in the expression, so an opened entry is always closed, even after a
        // write error; writing ok && close would skip it.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    // The archive is closed whatever happened before, and a failed close also makes the result
    // false.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    return ok;
}
