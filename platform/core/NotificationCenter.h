#pragma once

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace core {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Identifies one observer for removeObserver; 0 is never a valid id.
using ObserverId = quint64;

// Broadcasts named notifications to the observers of that name. Names are arbitrary strings, also built at
// run time ("...Notification_" + id).
//
// post() delivers synchronously on the posting thread, to the observers of that name in the order they were
// added; observers that touch the UI hop to the main queue themselves. Handlers run without any lock held, on
// a copy of the observer list taken when post() starts: they may post, add and remove observers (themselves
// included). An observer removed during a delivery is not called later in that delivery; one added during a
// delivery is first called by the next post(). All members may be called from any thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // The observer is removed when `owner` is destroyed, on the destroying thread. `owner` must not be null
    // and `handler` must not be empty; both are programming errors that give 0 and add nothing.
    ObserverId addObserver(QObject* owner, const QString& name, Handler handler);
    void removeObserver(ObserverId id);
    void removeObservers(QObject* owner);

    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

private:
    struct Observer {
        ObserverId id = 0;
        const QObject* owner = nullptr;  // compared only, never used: the entry goes before the owner dies
        std::shared_ptr<const Handler> handler;
        // Shared with the copies that deliveries in progress hold, so removal reaches them too.
        std::shared_ptr<std::atomic<bool>> removed;
        QMetaObject::Connection ownerConnection;
    };

    // Unlinks the observer and marks it removed; the caller disconnects the returned connection after
    // unlocking, because Qt takes its own locks there.
    QMetaObject::Connection takeObserverLocked(ObserverId id);

    mutable QMutex m_mutex;
    QHash<QString, std::vector<Observer>> m_observersByName;  // each list in the order observers were added
    QHash<ObserverId, QString> m_nameById;
    ObserverId m_nextId = 1;
    // The context of the owner connections: destroying the centre disconnects them, so an owner that outlives
    // it never calls into a dead centre.
    std::unique_ptr<QObject> m_connectionContext;
};

}  // namespace core
