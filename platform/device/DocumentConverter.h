#pragma once

#include "platform/core/Clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace device {

// Turns an office or text document into a PDF with the desktop's headless office converter (`soffice`), which runs
// as a process of its own: a document that crashes it or never ends cannot take the app with it.
//
// The converter only ever sees a private work folder: the document is linked (or copied) in as "document.<ext>",
// the converter writes into an output folder of its own, and exactly "document.pdf" is taken from there, when it is
// a plain file of at most the output limit that starts like a PDF. It reaches the target only whole (a temporary
// name beside it, then a rename). The converter keeps its settings in a private profile folder inside the work
// folder, never the user's own, set up so that no macro of a document runs.
//
// One conversion at a time; it is ended (every process of it, helpers included) on cancel, past the time limit, past
// the output limit and when the converter object goes. Every process of a conversion also ends when the app dies (a
// kill, a crash): nothing else would keep its time limit then. The app forks a guard process of its own for that,
// which starts the converter; processId() is the guard's. A conversion the app did not live to finish
// leaves its work behind; that is removed when a converter is made on the folder (and at start-up). Main thread only;
// `done` runs there, once per conversion, never from inside convert() or cancel().
class DocumentConverter final : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Converted,
        // No converter is installed.
        Unavailable,
        // The document could not be read or converted.
        Failed,
        // The PDF would exceed the output limit (or the document the input limit).
        TooLarge,
        TimedOut,
        Cancelled,
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        // The target, when converted.
        QString pdfPath;
        // For the log: what went wrong.
        QString detail;
    };
    using Done = std::function<void(const Result& result)>;

    struct Limits {
        std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};
        qint64 maxOutputBytes = qint64(256) * 1024 * 1024;
        qint64 maxInputBytes = qint64(512) * 1024 * 1024;
    };

    // The extensions handed to the converter (lower case).
    static bool isConvertibleExtension(const QString& extension);
    // Whether the first bytes of the file at `path` fit its extension (a zip package, a compound file, RTF, or any
    // text); a file that does not is not handed to the converter.
    static bool contentMatchesExtension(const QString& path, const QString& extension);
    // The converter found on PATH, or an empty text.
    static QString findProgram();
    // The version ("7.4") the installation of `program` states in its settings; empty when it states none.
    static QString installedVersion(const QString& program);

    // Removes what conversions left in `workFolder` (the copy of a document and its PDF), keeping the profile.
    static void removeLeftovers(const QString& workFolder);

    // `workFolder`: private folder of the profile and the conversions (created with mode 0700); `clock`: the
    // time limit's clock.
    DocumentConverter(const QString& workFolder, dispatch::Clock& clock, QObject* parent = nullptr);
    ~DocumentConverter() override;

    // Tests: another program (an empty text: none installed).
    void setProgram(const QString& program) { m_program = program; }
    QString program() const { return m_program; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }
    QString workFolder() const { return m_workFolder; }
    // Another work folder for the next conversion (the container may move between runs of the tests).
    void setWorkFolder(const QString& folder) { m_workFolder = folder; }
    QString profileFolder() const;

    bool isAvailable() const { return !m_program.isEmpty(); }
    bool isRunning() const { return m_job != nullptr; }
    // The process id of the running conversion, 0 when none.
    qint64 processId() const;

    // Converts the document at `source`, of the kind `extension` says, into `target`. False (and nothing runs,
    // `done` is not called) while another conversion runs.
    bool convert(const QString& source, const QString& extension, const QString& target, Done done);
    // Ends the running conversion; its `done` gets Cancelled.
    void cancel();

    // Reads the result of a finished conversion: `outputFolder` must hold "document.pdf" as described above. Moves
    // it to `target`. Exposed for the tests of the hand-over.
    static Result takeOutput(const QString& outputFolder, const QString& target, qint64 maxOutputBytes);

private:
    struct Job;

    void finish(Outcome outcome, const QString& detail);
    void processEnded();
    void checkOutputSize();
    bool prepareProfile();
    bool seedProfileSettings();
    void guardReported();
    void endProcesses();
    void reapGuard();

    QString m_workFolder;
    dispatch::Clock& m_clock;
    QString m_program;
    Limits m_limits;
    // The installed version the profile is told, read once per program.
    QString m_versionOf;
    QString m_installedVersion;
    std::unique_ptr<Job> m_job;
};

}  // namespace device
