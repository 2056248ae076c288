/*
 * Keeps two stacks of steps and one open step. Each step is a list of closures tagged with a
 * target. The open step collects registrations while a group is open. A registration either pushes
 * a one-entry step at once or, when grouping by event, opens a group whose close is queued to the
 * event loop. closeGroup moves the open step onto the undo stack, or onto the redo stack while
 * undoing. undo and redo first close a pending event group. They then run the newest step inside a
 * group of their own, so what its actions register becomes the opposite step.
 */
#include "platform/core/UndoManager.h"

#include <QMetaObject>

#include <utility>

namespace core {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, Action action) {
    if (!action || !isUndoRegistrationEnabled()) {
        return;
    }
    if (!m_undoing && !m_redoing && !m_redoSteps.isEmpty()) {
        // A fresh change makes the undone steps meaningless: their redo would apply to another state.
        m_redoSteps.clear();
        emit changed();
    }
    // With event grouping off, each registration at level 0 is a step of its own. Otherwise the
    // first registration of a pass opens level 1 and queues the close, and m_closeScheduled keeps
    // it to one queued call per pass.
    if (m_groupingLevel == 0) {
        if (!m_groupsByEvent) {
            pushStep(m_undoSteps, Step{Entry{target, std::move(action)}});
            return;
        }
        openGroup();
        m_eventGroupOpen = true;
        if (!m_closeScheduled) {
            m_closeScheduled = true;
            QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
        }
    }
    // Inside any group, including the one runStep opens, the entry waits in m_open until the
    // outermost group closes.
    m_open.append(Entry{target, std::move(action)});
}

void UndoManager::setLevelsOfUndo(int levels) {
    // A negative count becomes 0, which keeps every step; both stacks are cut to the new limit at
    // once.
    m_levels = qMax(0, levels);
    trim(m_undoSteps);
    trim(m_redoSteps);
    emit changed();
}

void UndoManager::beginUndoGrouping() {
    openGroup();
}

void UndoManager::endUndoGrouping() {
    // The group opened by event grouping is closed by the event loop only.
    if (m_groupingLevel == 0 || (m_groupingLevel == 1 && m_eventGroupOpen)) {
        return;
    }
    closeGroup();
}

bool UndoManager::canUndo() const {
    return !m_undoSteps.isEmpty() || (m_eventGroupOpen && m_groupingLevel == 1 && !m_open.isEmpty());
}

bool UndoManager::canRedo() const {
    return !m_redoSteps.isEmpty();
}

int UndoManager::undoCount() const {
    return int(m_undoSteps.size());
}

int UndoManager::redoCount() const {
    return int(m_redoSteps.size());
}

void UndoManager::undo() {
    closeEventGroup();
    // Nothing runs inside an explicit group or from an action of a step already running.
    if (m_groupingLevel == 0 && !m_undoing && !m_redoing) {
        runStep(m_undoSteps, true);
    }
}

void UndoManager::redo() {
    closeEventGroup();
    if (m_groupingLevel == 0 && !m_undoing && !m_redoing) {
        runStep(m_redoSteps, false);
    }
}

void UndoManager::enableUndoRegistration() {
    if (m_disabled > 0) {
        --m_disabled;
    }
}

void UndoManager::removeAllActions() {
    m_undoSteps.clear();
    m_redoSteps.clear();
    m_open.clear();
    m_groupingLevel = 0;
    m_eventGroupOpen = false;
    emit changed();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    auto strip = [target](Step& step) {
        step.removeIf([target](const Entry& entry) { return entry.target == target; });
    };
    // Entries go first, then steps left empty are dropped, so undoCount never counts a step that
    // does nothing; the open step is only stripped.
    for (QList<Step>* stack : {&m_undoSteps, &m_redoSteps}) {
        for (Step& step : *stack) {
            strip(step);
        }
        stack->removeIf([](const Step& step) { return step.isEmpty(); });
    }
    strip(m_open);
    emit changed();
}

void UndoManager::openGroup() {
    ++m_groupingLevel;
}

void UndoManager::closeGroup() {
    if (m_groupingLevel == 0) {
        return;
    }
    if (--m_groupingLevel > 0) {
        return;
    }
    m_eventGroupOpen = false;
    // Only the outermost close hands the collected entries on; an empty group pushes nothing and
    // emits nothing.
    Step step = std::exchange(m_open, {});
    if (!step.isEmpty()) {
        // While undoing, what the actions registered is the redo step; during redo or normal work
        // it goes on the undo stack.
        pushStep(m_undoing ? m_redoSteps : m_undoSteps, std::move(step));
    }
}

void UndoManager::closeEventGroup() {
    m_closeScheduled = false;
    if (!m_eventGroupOpen) {
        return;
    }
    if (m_groupingLevel == 1) {
        closeGroup();
    } else if (!m_undoing && !m_redoing) {
        // An explicit group is still open inside the event's group: the step ends with the next pass after it.
        m_closeScheduled = true;
        QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
    }
}

void UndoManager::pushStep(QList<Step>& stack, Step step) {
    stack.append(std::move(step));
    trim(stack);
    emit changed();
}

void UndoManager::trim(QList<Step>& stack) {
    // Oldest steps sit at the front: with a limit of 50 and 53 steps, remove(0, 3) drops the three
    // oldest.
    if (m_levels > 0 && stack.size() > m_levels) {
        stack.remove(0, stack.size() - m_levels);
    }
}

bool UndoManager::runStep(QList<Step>& from, bool undoing) {
    if (from.isEmpty()) {
        return false;
    }
    // The step leaves its stack before its actions run, and the group makes their registrations
    // collect in m_open as one opposite step.
    const Step step = from.takeLast();
    (undoing ? m_undoing : m_redoing) = true;
    openGroup();
    // Later actions built on the state that earlier ones left, so they go back first.
    for (auto entry = step.crbegin(); entry != step.crend(); ++entry) {
        entry->action();
    }
    closeGroup();
    (undoing ? m_undoing : m_redoing) = false;
    emit changed();
    return true;
}

}  // namespace core
