#pragma once

#include "platform/device/MailComposeController.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace ui {
class ViewController;
}

// Packs what support needs to analyse a device's problem into one zip and offers it as the attachment of a new
// mail: the rolling log files, a snapshot of the store, the user defaults, the user settings and a short info.txt
// about device and app. The store is copied with SQLite's own VACUUM INTO, a consistent read of the live WAL file
// while the app goes on writing; the copy has its passwords, secrets and tokens blanked (their freed pages zeroed),
// as have the property lists. Whatever is missing or could not be read is named in info.txt instead.
//
// The archive is built on a worker thread in a private (0700) working folder under the container's temporary
// folder; the mail is composed on the GUI thread, and the working folder is removed once the mail has finished.
// The caller (the settings screen) asks the user before the database goes into the mail and shows its busy overlay
// between start() and the first stage after Building. Main thread only, apart from the static builders.
class LogExporter : public QObject {
    Q_OBJECT

public:
    // Where the pieces come from; an empty path counts as missing.
    struct Sources {
        QStringList logFiles;
        QString storePath;
        QString userDefaultsPath;
        QString settingsPath;
    };
    // The app's own sources: the store in use, the shared user defaults and the writable settings; the log files
    // are the file logger's (its sorted list), which the shell owns and passes in.
    static Sources appSources(const QStringList& logFiles);
    enum class Stage {
        Building,  // the archive is being built off the GUI thread
        Mailing,   // the mail composer has the archive
        Finished,  // the mail has finished (see result); the working folder is gone
    };
    // Why no mail was composed, or how the mail ended.
    enum class Outcome { Sent, Saved, Cancelled, Failed, NoMailAccount, ArchiveFailed };

    inline static constexpr char kAttachmentName[] = "log.zip";
    inline static constexpr char kMimeType[] = "application/zip";
    inline static constexpr char kStoreSnapshotName[] = "Database.sqlite";
    inline static constexpr char kSettingsName[] = "settings.plist";
    inline static constexpr char kInfoName[] = "info.txt";

    LogExporter(Sources sources, QObject* parent = nullptr);
    ~LogExporter() override;

    static QString subject();
    // Removes the working folders of exports that an earlier run did not live to finish (at start-up).
    static void removeLeftovers();

    // Starts the export: without a mail program the "Hinweis" alert and nothing is built; otherwise the archive is
    // built off the GUI thread and then handed to the mail composer, presented from `host`. Once per exporter.
    void start(ui::ViewController* host);

    using StageHandler = std::function<void(Stage stage)>;
    using Completion = std::function<void(Outcome outcome)>;
    void setStageHandler(StageHandler handler) { m_stageHandler = std::move(handler); }
    // Called once, when the export is over; the exporter may be deleted (deleteLater) from it.
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    // The platform composer while the mail is open (tests answer it).
    device::MailComposeController* composeController() const { return m_composer.get(); }
    // The private working folder of this export; empty before start() and after the mail.
    QString workingFolder() const;

    // Builds the folder to be zipped at `folder` (which exists) from `sources`. Any thread.
    static void createLogFolder(const QString& folder, const Sources& sources);
    // Zips the files of `folder` (not recursing) into `zipPath`; false when the archive could not be written.
    static bool zipFolder(const QString& folder, const QString& zipPath);
    // Copies the store at `storePath` consistently to `destination` with its secrets blanked; the error otherwise.
    static std::optional<QString> snapshotStore(const QString& storePath, const QString& destination);
    // The text of info.txt: device, app, and one line per missing item.
    static QString infoFileContents(const QStringList& missing);

private:
    void archiveBuilt();
    void mailFinished(device::MailComposeController::Result result);
    void finish(Outcome outcome);

    Sources m_sources;
    ui::ViewController* m_host = nullptr;
    std::unique_ptr<QTemporaryDir> m_workingFolder;
    QThread* m_worker = nullptr;
    // The archive's bytes, read by the worker so that the GUI thread does not wait for the disk.
    std::optional<QByteArray> m_archive;
    bool m_started = false;
    std::unique_ptr<device::MailComposeController> m_composer;
    StageHandler m_stageHandler;
    Completion m_completion;
};
