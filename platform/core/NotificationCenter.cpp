/*
 * Keeps one observer list per name under a single mutex, plus an id-to-name index so removal by id
 * goes straight to the right list. addObserver ties each entry to its owner's destroyed signal.
 * post copies the list and calls the handlers with the lock released, skipping any entry whose
 * shared removed flag was set in the meantime. takeObserverLocked is the one place entries are
 * unlinked, and both removal paths disconnect the returned connection only after the mutex is
 * released.
 */
#include "platform/core/NotificationCenter.h"

#include <QMutexLocker>

#include <algorithm>

namespace core {

NotificationCenter::NotificationCenter() : m_connectionContext(std::make_unique<QObject>()) {}

NotificationCenter::~NotificationCenter() {
    // First, so that no owner's destruction reaches this centre while its members go away.
    m_connectionContext.reset();
}

// A function-local static, so it is built on first use (thread-safe since C++11) and destroyed at
// program exit.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverId NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler) {
    Q_ASSERT_X(owner != nullptr, "NotificationCenter::addObserver", "owner must not be null");
    Q_ASSERT_X(handler, "NotificationCenter::addObserver", "handler must not be empty");
    if (owner == nullptr || !handler) {
        // Reached when assertions are compiled out: 0 signals failure because ids start at 1.
        return 0;
    }
    Observer observer;
    observer.owner = owner;
    observer.handler = std::make_shared<const Handler>(std::move(handler));
    observer.removed = std::make_shared<std::atomic<bool>>(false);
    {
        const QMutexLocker locker(&m_mutex);
        // Taken under the lock so concurrent adds never share an id; ids only grow, so a removed
        // id is not handed out again.
        observer.id = m_nextId++;
    }
    const ObserverId id = observer.id;
    // Direct: the entry must be gone before the owner's memory can be reused, whatever thread destroys it.
    // Connected before the entry is listed, and outside the lock, since Qt takes its own locks here.
    observer.ownerConnection = QObject::connect(
        owner, &QObject::destroyed, m_connectionContext.get(), [this, id] { removeObserver(id); },
        Qt::DirectConnection);
    const QMutexLocker locker(&m_mutex);
    // The index lets takeObserverLocked find the list without scanning every name.
    m_nameById.insert(id, name);
    m_observersByName[name].push_back(std::move(observer));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    QMetaObject::Connection connection;
    {
        const QMutexLocker locker(&m_mutex);
        connection = takeObserverLocked(id);
    }
    QObject::disconnect(connection);
}

void NotificationCenter::removeObservers(QObject* owner) {
    std::vector<QMetaObject::Connection> connections;
    {
        const QMutexLocker locker(&m_mutex);
        std::vector<ObserverId> ids;
        // Ids are gathered first because takeObserverLocked erases from these very lists and may
        // drop a whole hash entry.
        for (const std::vector<Observer>& observers : std::as_const(m_observersByName)) {
            for (const Observer& observer : observers) {
                if (observer.owner == owner) {
                    ids.push_back(observer.id);
                }
            }
        }
        for (ObserverId id : ids) {
            connections.push_back(takeObserverLocked(id));
        }
    }
    for (const QMetaObject::Connection& connection : connections) {
        QObject::disconnect(connection);
    }
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
    std::vector<Observer> observers;
    {
        const QMutexLocker locker(&m_mutex);
        const auto it = m_observersByName.constFind(name);
        if (it == m_observersByName.cend()) {
            return;
        }
        // The copy shares each entry's handler and removed flag, so a removal after this point
        // still stops the call below.
        observers = it.value();
    }
    const Notification notification{name, object, userInfo};
    for (const Observer& observer : observers) {
        if (!observer.removed->load()) {
            (*observer.handler)(notification);
        }
    }
}

QMetaObject::Connection NotificationCenter::takeObserverLocked(ObserverId id) {
    const auto nameIt = m_nameById.find(id);
    if (nameIt == m_nameById.end()) {
        return {};
    }
    const auto listIt = m_observersByName.find(nameIt.value());
    // Dropped before the list is checked, so a stale id cannot linger in the index.
    m_nameById.erase(nameIt);
    if (listIt == m_observersByName.end()) {
        return {};
    }
    std::vector<Observer>& observers = listIt.value();
    const auto entry =
        std::find_if(observers.begin(), observers.end(), [id](const Observer& observer) { return observer.id == id; });
    if (entry == observers.end()) {
        return {};
    }
    // Set before erasing, so copies held by deliveries in progress see the removal.
    entry->removed->store(true);
    QMetaObject::Connection connection = entry->ownerConnection;
    observers.erase(entry);
    // Empty lists are dropped so post returns early and names built at run time don't pile up.
    if (observers.empty()) {
        m_observersByName.erase(listIt);
    }
    return connection;
}

}  // namespace core
