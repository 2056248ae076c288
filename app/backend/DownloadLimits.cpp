/*
 * Turns the limits every download is held to into values on the request and checks around it. A
 * byte cap comes from the server's declared size plus a margin, and each request gets the idle
 * limit, that cap and a free-space reader for its destination's disk, so the space is read again
 * while data arrives. checkSpace applies the same reserve before a transfer starts. Errors from
 * these limits map to interface-language texts. The idle limit lives in one atomic that any thread
 * may set.
 */
#include "app/backend/DownloadLimits.h"

#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// For files under 1 MiB a sixteenth is below this, so it wins: 160000 declared gives 160000 +
// 65536 = 225536.
constexpr qint64 kMinimumMargin = 64 * 1024;

// Zero means no override, so idleLimit falls back to the network default.
std::atomic<qint64> gIdleLimitMs{0};

std::optional<qint64> freeBytesAt(const QString& path) {
    const std::optional<quint64> free = QVProtectedFileManager::sharedInstance().freeSpace(path);
    if (!free) {
        return std::nullopt;
    }
    // Clamped so free space beyond qint64's range stays positive.
    return qint64(std::min<quint64>(*free, quint64(std::numeric_limits<qint64>::max())));
}

}  // namespace

qint64 DownloadLimits::maxBytesForDeclaredSize(qint64 declaredSize) {
    if (declaredSize <= 0) {
        return 0;
    }
    const qint64 margin = std::max(kMinimumMargin, declaredSize / 16);
    // Saturates at the qint64 maximum instead of overflowing. For example, 16 MiB declared gives a
    // 1 MiB margin, capping at 17 MiB.
    return declaredSize > std::numeric_limits<qint64>::max() - margin ? std::numeric_limits<qint64>::max()
                                                                      : declaredSize + margin;
}

void DownloadLimits::apply(net::DownloadRequest& download, qint64 maxBytes) {
    download.idleTimeout = idleLimit();
    download.maxBytes = std::max<qint64>(maxBytes, 0);
    // The folder exists (the file goes into it); its disk is the one the file fills.
    const QString folder = QFileInfo(download.destination).absolutePath();
    download.freeSpace = [folder] { return freeBytesAt(folder); };
    download.keepFree = kKeepFreeBytes;
}

std::optional<Error> DownloadLimits::checkSpace(const QString& folder, qint64 expectedBytes) {
    const std::optional<qint64> free = freeBytesAt(folder);
    // For example, 20 MiB free minus the 16 MiB reserve leaves 4 MiB, so a 5 MiB file fails. A
    // negative expectation counts as 0.
    if (!free || *free - kKeepFreeBytes >= std::max<qint64>(expectedBytes, 0)) {
        return std::nullopt;
    }
    return Error(QString::fromLatin1(QVProtectedFileManager::kErrorDomain),
                 QVProtectedFileManager::kErrorNotEnoughSpace, QStringLiteral("Not enough free space on disk"));
}

std::optional<QString> DownloadLimits::reasonForUser(const Error& error) {
    const auto text = [](const char* key, const char* english) {
        return LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(english));
    };
    if (error.domain == QLatin1String(QVProtectedFileManager::kErrorDomain) &&
        error.code == QVProtectedFileManager::kErrorNotEnoughSpace) {
        return text("DOWNLOAD_NO_SPACE", "There is not enough free space on the device.");
    }
    if (error.domain != QLatin1String("net")) {
        return std::nullopt;
    }
    switch (error.code) {
        case net::kReplyTooLarge:
            return text("DOWNLOAD_TOO_LARGE", "The server sent more than the size of the file.");
        case net::kNotEnoughSpace:
            return text("DOWNLOAD_NO_SPACE", "There is not enough free space on the device.");
        case net::kTimedOut:
            return text("DOWNLOAD_STALLED", "The connection stalled: nothing more arrived.");
        case net::kContentCodingNotAccepted:
            return text("DOWNLOAD_UNREADABLE", "The server sent the file in a form the app cannot read.");
        default:
            return std::nullopt;
    }
}

void DownloadLimits::setIdleLimit(std::chrono::milliseconds limit) {
    // Negative values clamp to 0, restoring the default.
    gIdleLimitMs.store(std::max<qint64>(limit.count(), 0));
}

std::chrono::milliseconds DownloadLimits::idleLimit() {
    const qint64 set = gIdleLimitMs.load();
    return set > 0 ? std::chrono::milliseconds(set) : std::chrono::milliseconds(net::kDownloadIdleTimeout);
}
