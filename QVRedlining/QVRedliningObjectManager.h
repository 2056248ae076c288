#pragma once

#include <QString>

// Knows where the drawing files live: one property-list file per drawing id in the folder "redlining" of the
// Documents folder. The files' contents belong to the drawing layer; the rest of the app only tests for, copies
// and removes them by the paths given here.
//
// Drawing ids carry the user name, which the app does not control, so the file name made from an id is
// sanitised: every character outside [A-Za-z0-9_.-], and a leading ".", is percent-encoded byte by byte (UTF-8),
// "%" included, so that two ids never share a file and no id reaches outside the folder.
class QVRedliningObjectManager {
public:
    // The one manager of the process, made on first use from any thread.
    static QVRedliningObjectManager& getInstance();

    QVRedliningObjectManager(const QVRedliningObjectManager&) = delete;
    QVRedliningObjectManager& operator=(const QVRedliningObjectManager&) = delete;

    // "<Documents>/redlining". Nothing is created. Follows the container when it moves, like every stored path;
    // empty while no container is set up.
    QString redliningSaveBasePath() const;

    // The drawing file of `pdfId` inside redliningSaveBasePath(), which is created (owner only, with missing
    // parents) when it is missing; a failure to create it is logged and the path returned all the same. The
    // file itself need not exist. Empty for an empty id or while no container is set up.
    QString redliningSavePathForPdfId(const QString& pdfId) const;

    // Whether the drawing file of `pdfId` holds drawings: a readable property list whose top-level dictionary or
    // array has at least one entry. A missing file answers false silently, an unreadable one answers false and is
    // logged. Reads the file only; drawings loaded elsewhere are not touched.
    static bool pdfHasRedlining(const QString& pdfId);

private:
    QVRedliningObjectManager() = default;
};
