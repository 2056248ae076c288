#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class SyncManager;

// The question before documents are downloaded, the same wherever a download starts (the sync screen, the
// file-detail overlay): when the Documents folder lacks the space the download needs (asked through the sync
// manager, so tests can set the free space), the user is told so and nothing starts; otherwise the question says
// how much space the download uses and offers "No" and "Yes". Neither blocks; `start` runs on "Yes".
class DownloadSpaceQuestion {
public:
    DownloadSpaceQuestion() = delete;

    // `message` carries "%@" where the size goes; `sizeText` is that size as the screen shows it.
    static void ask(const SyncManager& sync, quint64 neededBytes, const QString& title, const QString& message,
                    const QString& sizeText, std::function<void()> start);
};
