#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The OCR service's reply about one recognition task: its id, its status and, once completed, where its result is.
class Task {
public:
    enum Status {
        kUnknown = 0,
        kSubmitted = 1,
        kQueued = 2,
        kInProgress = 3,
        kCompleted = 4,
        kProcessingFailed = 5,
        kDeleted = 6,
        kNotEnoughCredits = 7,
    };

    // The last "task" element of a reply; nullopt when the bytes are not well-formed XML (or larger than a task reply
    // can be). A reply without a "task" element gives a task with no id and status kUnknown.
    static std::optional<Task> initWithData(const QByteArray& data);
    static Status statusFromString(QStringView text);

    QString ID;
    Status status = kUnknown;
    // Only for a completed task.
    QUrl downloadURL;

    // Polling goes on while the task is queued or in progress.
    bool isActive() const { return status == kQueued || status == kInProgress; }
};
