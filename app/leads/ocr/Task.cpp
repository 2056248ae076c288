/*
 * Turns the OCR service's XML reply into a Task. statusFromString looks up the status attribute in
 * a fixed table, and initWithData reads the reply as a stream, keeping only the last task element
 * and rejecting oversized or malformed bytes.
 */
#include "app/leads/ocr/Task.h"

#include <QXmlStreamReader>

namespace {

// A task reply is one short element; a few kilobytes leave ample room.
constexpr qsizetype kMaxReplyBytes = 64 * 1024;

}  // namespace

Task::Status Task::statusFromString(QStringView text) {
    static const struct {
        const char* text;
        Status status;
    } kStatuses[] = {{"Submitted", kSubmitted},
                     {"Queued", kQueued},
                     {"InProgress", kInProgress},
                     {"Completed", kCompleted},
                     {"ProcessingFailed", kProcessingFailed},
                     {"Deleted", kDeleted},
                     {"NotEnoughCredits", kNotEnoughCredits}};
    // The match is exact and case-sensitive, so any other text, including an empty one, gives
    // kUnknown.
    for (const auto& entry : kStatuses) {
        if (text == QLatin1String(entry.text)) {
            return entry.status;
        }
    }
    return kUnknown;
}

std::optional<Task> Task::initWithData(const QByteArray& data) {
    // The size is checked before any parsing, so an oversized reply is rejected without being
    // read.
    if (data.size() > kMaxReplyBytes) {
        return std::nullopt;
    }
    Task task;
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("task")) {
            continue;
        }
        // A later task element replaces an earlier one whole.
        const QXmlStreamAttributes attributes = reader.attributes();
        task = Task();
        task.ID = attributes.value(QLatin1String("id")).toString();
        task.status = statusFromString(attributes.value(QLatin1String("status")));
        // The result URL is read only for a completed task; in StrictMode an ill-formed URL yields
        // an invalid QUrl instead of a repaired one.
        if (task.status == kCompleted) {
            task.downloadURL = QUrl(attributes.value(QLatin1String("resultUrl")).toString(), QUrl::StrictMode);
        }
    }
    // A parse error anywhere drops the whole reply, even if a task element was already read.
    if (reader.hasError()) {
        return std::nullopt;
    }
    return task;
}
