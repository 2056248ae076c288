/*
 * Builds a signed share address for a document from the server address, the current locale, the
 * document and user ids, the signing time, an HMAC-SHA512 over these and the user's secret keyed
 * with the app's login secret, and a fresh UUID. Time comes from a clock that setShareURLClock can
 * replace and that falls back to the system clock. When a ShareLink is passed, it is given the
 * UUID and address and its context is saved.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/Uuid.h"
#include "platform/log/Log.h"

#include <QStringList>

#include <atomic>
#include <chrono>

namespace {

// Atomic so that setting and reading the clock from different threads does not race; the pointer
// is never deleted here, so the caller keeps the clock alive until it is set back to null.
std::atomic<dispatch::Clock*> gShareURLClock{nullptr};

dispatch::Clock& shareURLClock() {
    dispatch::Clock* set = gShareURLClock.load();
    // A null pointer means the system clock.
    return set ? *set : dispatch::Clock::system();
}

// The server reads the signing time as a 32-bit number: whole seconds, the fraction cut off (toward zero).
qint32 signingTime() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(shareURLClock().now().time_since_epoch()).count();
    return static_cast<qint32>(seconds);
}

}  // namespace

void File::setShareURLClock(dispatch::Clock* clock) {
    gShareURLClock.store(clock);
}

QString File::_hmacString(const QString& message) {
    // Keyed with the app's login secret, key and message both as UTF-8; the result is the digest
    // as hex text.
    return core::Digest::hmacSha512Hex(AppSettings::loginSecret().toUtf8(), message.toUtf8());
}

QString File::_createUUID() {
    // A new UUID with its dashes removed, in lower case.
    return core::Uuid::create().remove(QLatin1Char('-')).toLower();
}

QString File::shareURL() {
    return shareURLWithShareLink(nullptr);
}

QString File::shareURLWithShareLink(ShareLink* link) {
    const QString server = AppSettings::cmsUrl();
    const QString localeID = LocaleManager::getCurrentLocaleID();
    const std::optional<qint64> documentID = cmsID();
    const User* user = AccountManager::currentUserInContext(managedObjectContext());
    const std::optional<qint64> userID = user ? user->cmsID() : std::nullopt;
    const QString userSecret = user ? user->secret() : QString();

    // Only which values are missing is logged, never a value of the signature.
    QStringList missing;
    if (server.isEmpty()) {
        missing << QStringLiteral("server address");
    }
    if (localeID.isEmpty()) {
        missing << QStringLiteral("content locale");
    }
    if (!documentID) {
        missing << QStringLiteral("document id");
    }
    if (!user) {
        missing << QStringLiteral("current user");
    } else {
        if (!userID) {
            missing << QStringLiteral("user id");
        }
        if (userSecret.isEmpty()) {
            missing << QStringLiteral("user secret");
        }
    }
    if (AppSettings::loginSecret().isEmpty()) {
        missing << QStringLiteral("app secret");
    }
    // Any missing value ends the call with an empty string before a signature is made or a link is
    // touched.
    if (!missing.isEmpty()) {
        LOG_ERROR(QStringLiteral("Cannot sign a share link without: %1").arg(missing.join(QStringLiteral(", "))));
        return {};
    }

    const QString time = QString::number(signingTime());
    const QString document = QString::number(*documentID);
    const QString userText = QString::number(*userID);
    // The signed text is the plain concatenation of locale, document, time, user id and user
    // secret, in that order; the secret is signed but never put into the address.
    const QString hmac = _hmacString(localeID + document + time + userText + userSecret);
    const QString uuid = _createUUID();
    // Server S, locale "de", document 42, time T and user 7 give
    // S/api2/share/de/42/T/7/<hmac>/<uuid>.
    const QString url =
        QStringList{server, QStringLiteral("api2/share"), localeID, document, time, userText, hmac, uuid}.join(
            QLatin1Char('/'));

    if (link) {
        // The link stores the same uuid that ends the address.
        link->setUuid(uuid);
        link->setUrl(url);
        if (store::Context* context = link->managedObjectContext()) {
            // The address goes out in the mail all the same: a link the store lost is only not followed up.
            lookup::saveLogged(*context);
        }
    }
    return url;
}
