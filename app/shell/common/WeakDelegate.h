#pragma once

#include <QObject>
#include <QPointer>

// A delegate held without owning it. Screens outlive their delegates at times (a shelf closed while the list it
// presented fades out), so when the delegate is a QObject the reference clears itself on the delegate's deletion;
// a delegate that is not a QObject must outlive the screen.
template <typename Interface>
class WeakDelegate {
public:
    void set(Interface* delegate) {
        m_delegate = delegate;
        m_guard = dynamic_cast<QObject*>(delegate);
        m_guarded = m_guard != nullptr;
    }
    Interface* get() const { return (m_guarded && m_guard.isNull()) ? nullptr : m_delegate; }

private:
    Interface* m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};
