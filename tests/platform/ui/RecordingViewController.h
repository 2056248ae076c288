/*
 * Test helper that subclasses a view-controller base and records each appearance hook it receives
 * into a string list owned by the caller. Every hook first forwards to the base, then appends
 * "<name> <hook>". Several controllers can share one list, so a test can compare the exact order
 * of lifecycle calls across all of them.
 */
#pragma once

#include "platform/ui/ViewController.h"

#include <QStringList>

// A controller that writes each lifecycle hook it receives, as "<name> <hook>", into a shared log.
template <typename Base = ui::ViewController>
class Recording : public Base {
public:
    Recording(const QString& name, QStringList* log) : m_name(name), m_log(log) { this->setTitle(name); }

protected:
    void viewWillAppear(bool animated) override {
        Base::viewWillAppear(animated);
        m_log->append(m_name + " willAppear");
    }
    void viewDidAppear(bool animated) override {
        Base::viewDidAppear(animated);
        m_log->append(m_name + " didAppear");
    }
    void viewWillDisappear(bool animated) override {
        Base::viewWillDisappear(animated);
        m_log->append(m_name + " willDisappear");
    }
    void viewDidDisappear(bool animated) override {
        Base::viewDidDisappear(animated);
        m_log->append(m_name + " didDisappear");
    }

private:
    QString m_name;
    // Not owned. The list must outlive the controller, because every hook appends to it.
    QStringList* m_log;
};

using RecordingViewController = Recording<>;
