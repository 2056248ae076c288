/*
 * Usage events as plain values. eventWithType fills in the fields and, for document types,
 * captures the content locale title when the event is made. The text accessors map the numeric
 * type to service strings and to log text. track forwards the event to the tracking manager. The
 * locale title is read from the store only on the GUI thread. Other threads get a copy cached
 * under a mutex.
 */
#include "app/foundation/tracking/TrackEvent.h"

#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "platform/core/Dispatch.h"
#include "platform/store/Store.h"

#include <mutex>

namespace {

// The current locale is a record of the main context, which only the GUI thread may read. An event made on another
// thread takes the title the GUI thread saw last.
std::mutex gLocaleTitleMutex;
// Empty until the GUI thread first computes a title, so a document event made off the GUI thread
// before then has an empty category.
QString gLastLocaleTitle;

// The store is read without the lock held, and the lock is taken only to refresh the cached copy.
QString currentLocaleTitle() {
    if (!dispatch::MainQueue::isCurrent()) {
        const std::lock_guard lock(gLocaleTitleMutex);
        return gLastLocaleTitle;
    }
    // Before start-up opened the store (or after it closed) there is no current locale.
    const Locale* locale = store::Store::defaultStore() ? LocaleManager::getCurrentLocale() : nullptr;
    // An empty title found without a store is cached as well. Later off-thread events then also
    // get an empty category.
    const QString title = locale ? locale->title() : QString();
    const std::lock_guard lock(gLocaleTitleMutex);
    gLastLocaleTitle = title;
    return title;
}

// The test is an inclusive range over 3 to 6, so it depends on the document types staying
// contiguous in the enum.
bool isDocumentEvent(std::int32_t type) {
    return type >= TrackEvent::kDocOpen && type <= TrackEvent::kDocShare;
}

}  // namespace

TrackEvent TrackEvent::eventWithType(std::int32_t type, const QString& label, std::optional<double> value,
                                     const QString& screenName) {
    TrackEvent event;
    event.m_type = type;
    event.m_label = label;
    event.m_value = value;
    event.m_screenName = screenName;
    // Other types leave the locale title empty; category() never returns it for them.
    if (isDocumentEvent(type)) {
        event.m_localeTitle = currentLocaleTitle();
    }
    return event;
}

void TrackEvent::track() const {
    TrackingManager::shouldTrackEvent(*this);
}

QString TrackEvent::eventTypeString() const {
    // The default-constructed type 0, or any value outside the enum, gives "unknown".
    switch (m_type) {
        case kLogin:
            return QStringLiteral("login");
        case kLogout:
            return QStringLiteral("logout");
        case kDocOpen:
            return QStringLiteral("docOpen");
        case kDocDownload:
            return QStringLiteral("docDownload");
        case kDocFavorite:
            return QStringLiteral("docFavorite");
        case kDocShare:
            return QStringLiteral("docShare");
        default:
            return QStringLiteral("unknown");
    }
}

QString TrackEvent::category() const {
    switch (m_type) {
        case kLogin:
            return QStringLiteral("Login");
        case kLogout:
            return QStringLiteral("Logout");
        default:
            return isDocumentEvent(m_type) ? m_localeTitle : QStringLiteral("unknown");
    }
}

QString TrackEvent::description() const {
    return QStringLiteral("screen: %1, type: %2, label: %3, value: %4")
        .arg(m_screenName, eventTypeString(), m_label,
             m_value ? QString::number(*m_value, 'g', 15) : QStringLiteral("(null)"));
}

QString TrackEvent::documentLabel(std::optional<qint64> cmsID, const QString& title) {
    // With id 42 and title "Foo" the result is "ID - 42, Title - Foo". With no id it is "ID - ,
    // Title - Foo". The two-argument arg replaces both markers in one pass, so a "%1" inside the
    // title is left as text.
    return QStringLiteral("ID - %1, Title - %2").arg(cmsID ? QString::number(*cmsID) : QString(), title);
}
