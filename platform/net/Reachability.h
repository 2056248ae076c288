#pragma once

#include <QObject>

namespace net {

// Whether the network can reach anything at all. The app asks before starting a sync and listens
// for the change to resume one; it is a hint, never a promise that a request will succeed.
class ReachabilityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReachabilityMonitor() override = default;

    virtual bool isReachable() const = 0;

signals:
    void reachabilityChanged(bool reachable);
};

// Over the system's network information backend. Where none loads (a container, a desktop without
// NetworkManager) it answers "reachable" for good: a wrong "offline" would stop every sync, while a
// wrong "online" only costs a request that fails and is reported as such.
class SystemReachability final : public ReachabilityMonitor {
    Q_OBJECT
public:
    explicit SystemReachability(QObject* parent = nullptr);

    bool isReachable() const override;
    // Whether a system backend answers, rather than the fallback.
    bool hasBackend() const { return m_hasBackend; }

private:
    bool m_hasBackend = false;
    bool m_reachable = true;
};

// For tests: the state is whatever the test sets; a change emits reachabilityChanged.
class TestReachability final : public ReachabilityMonitor {
    Q_OBJECT
public:
    explicit TestReachability(bool reachable = true, QObject* parent = nullptr);

    bool isReachable() const override { return m_reachable; }
    void setReachable(bool reachable);

private:
    bool m_reachable;
};

}  // namespace net
