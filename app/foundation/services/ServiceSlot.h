#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <utility>

// Holds the implementation of an interface that a higher layer provides and start-up wires in. Until then (and
// after set(nullptr)) it hands out the stand-in given at construction, so callers never see "no implementation".
// get() may be called from any thread; callers keep the returned pointer for the duration of one call, so a
// rewiring never frees an implementation that is still in use.
template <typename Interface>
class ServiceSlot {
public:
    explicit ServiceSlot(std::shared_ptr<Interface> standIn) : m_standIn(std::move(standIn)), m_current(m_standIn) {}

    std::shared_ptr<Interface> get() const {
        const QMutexLocker locker(&m_mutex);
        return m_current;
    }

    void set(std::shared_ptr<Interface> implementation) {
        const QMutexLocker locker(&m_mutex);
        m_current = implementation ? std::move(implementation) : m_standIn;
    }

private:
    mutable QMutex m_mutex;
    std::shared_ptr<Interface> m_standIn;
    std::shared_ptr<Interface> m_current;
};
