#pragma once

#include "platform/core/Error.h"
#include "platform/net/HttpTypes.h"

#include <QString>

#include <chrono>
#include <optional>

// What every download of the app is held to, whoever starts it (the download queue's documents, covers and assets,
// the file opener, the shelves' covers). A download may take as long as the line makes it take: it fails only when
// nothing of the answer arrives for the idle limit. Its file may not grow past what the server declared for the item,
// with a small margin, counted after decoding a compressed answer, so that a hostile or broken server can neither
// fill the disk nor hand over a file a thousand times the size it named. And it never takes the disk's last bytes: a
// reserve stays free for the store and the logs, looked for before the transfer starts and while it arrives.
class DownloadLimits {
public:
    DownloadLimits() = delete;

    // Left free on the disk by every download.
    static constexpr qint64 kKeepFreeBytes = 16 * 1024 * 1024;

    // The most a download of an item may bring when the server declares `declaredSize` bytes for it: that size with a
    // margin (a sixteenth, and 64 KiB more for small files) for a server that counts a little differently or changed
    // the file since its list was made; 0, no cap, when the server declares no size. A file that grew by more is
    // fetched once the next sync brought its new size.
    static qint64 maxBytesForDeclaredSize(qint64 declaredSize);

    // Holds `download` (its destination set) to the idle limit, to `maxBytes` (0: none) and to the free space of the
    // destination's disk.
    static void apply(net::DownloadRequest& download, qint64 maxBytes);

    // Whether the disk that holds `folder` has room for `expectedBytes` and the reserve; the protected file store's
    // "Not enough free space on disk" when not. A free space that cannot be read does not stop the download: the
    // transfer's own checks still run.
    static std::optional<Error> checkSpace(const QString& folder, qint64 expectedBytes);

    // What the user is told of a download these limits stopped (one too large, a disk without room, a stall, an
    // answer in a form the app cannot read), in the interface language; nothing for any other failure, whose own
    // description stands.
    static std::optional<QString> reasonForUser(const Error& error);

    // The idle limit of the app's downloads (net::kDownloadIdleTimeout). A test shortens it through its launch options
    // to walk a slow line in seconds rather than minutes; zero returns to the default. Any thread.
    static void setIdleLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds idleLimit();
};
