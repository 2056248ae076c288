#pragma once

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "platform/core/Clock.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDateTime>

namespace sharingtest {

// A logged-in user with the emulator's document 101 in the current locale, downloaded to the device, a manual clock
// for the link basket and the reminders, and the sharing settings at their defaults.
class SharingTestWorld : public backendtest::BackendTestWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manual clock's moment as local time.
    QDateTime now() const;
    // Makes `moment` (local time) the clock's now; the clock only moves forward.
    void setNow(const QDateTime& moment);

    void setSharingSetting(QLatin1String key, const QVariant& value);

    // A document of the current user and locale; `stored` writes its downloaded copy.
    File* document(qint64 cmsID, const QString& title, bool stored = true,
                   const QString& extension = QStringLiteral("pdf"));
    // A whole-document basket item, saved.
    ShareFile* basketItem(File* file);
    // An exported selection whose copy is stored at "/Documents/LinkBasketExport/<name>" with `bytes` bytes.
    ShareFile* exportedItem(File* file, const QString& name, int bytes);
    // A link of `item` as a sent mail leaves it: dated now, signed uuid, not registered.
    ShareLink* sentLink(ShareFile* item, const QString& uuid, const QString& recipients = {});

    // The emulator's share links of the test user.
    nlohmann::json serverLinks();

    dispatch::ManualClock m_clock{dispatch::ManualClock::TimePoint(
        std::chrono::seconds(QDateTime(QDate(2027, 3, 1), QTime(10, 15, 30)).toSecsSinceEpoch()))};
    User* m_user = nullptr;
    Locale* m_locale = nullptr;
    File* m_file = nullptr;
};

}  // namespace sharingtest
