#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// An undo registry in the style of the platform's: whoever makes a change registers the action that takes it
// back. Actions are closures; they hold stable keys (a page, an object id) or shared ownership of what they
// touch, never a raw pointer that an edit may free.
//
// Steps and grouping. The actions of one step undo together, in reverse order of registration. By default
// (groupsByEvent) every action registered during one pass of the event loop goes into one step: the first
// registration opens a group and a queued call closes it when control returns to the event loop. Explicit
// beginUndoGrouping/endUndoGrouping pairs nest inside it; only the outermost group makes a step.
//
// Undo and redo. undo() runs the newest step's actions with isUndoing() true; whatever they register meanwhile
// becomes one redo step. redo() runs the newest redo step with isRedoing() true; what it registers becomes an undo
// step again. A registration outside undo and redo clears the redo steps. So an action that reverts a change
// and registers the inverse of its own revert gives undo and redo without limit.
//
// Example:
//
//   core::UndoManager undo;
//   undo.setLevelsOfUndo(50);
//   void setColor(const std::shared_ptr<Shape>& shape, QColor color) {
//       QColor old = shape->color;
//       undo.registerUndo(shape.get(), [this, shape, old] { setColor(shape, old); });
//       shape->color = color;
//   }
//   setColor(shape, Qt::red);   // canUndo() after the event loop closes the step (or at once: undo() closes it)
//   undo.undo();                // back to the old colour; setColor registered a redo step
//   undo.redo();                // red again
//
// Main thread only (the object's thread).
namespace core {

class UndoManager : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Registers `action` in the open step (opening one when grouping by event). `target` only tags the action
    // for removeAllActionsWithTarget; it is never dereferenced and may be null. Ignored while registration is
    // disabled.
    void registerUndo(const void* target, Action action);

    // The most steps kept on either stack; the oldest go first. 0 keeps all.
    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }
    void beginUndoGrouping();
    void endUndoGrouping();  // ignored without an open group
    int groupingLevel() const { return m_groupingLevel; }

    // A step still open by event grouping counts: undo() closes it first, so what was just registered can be
    // undone at once.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    int undoCount() const;  // steps
    int redoCount() const;

    // Registration off while changes should leave no trace (loading, rescaling); nests.
    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Forgets every step (and the open group).
    void removeAllActions();
    // Forgets the actions tagged with `target`; steps left empty go.
    void removeAllActionsWithTarget(const void* target);

signals:
    // After any change of canUndo/canRedo or of the number of steps.
    void changed();

private:
    struct Entry {
        const void* target;
        Action action;
    };
    using Step = QList<Entry>;

    void openGroup();
    void closeGroup();
    void closeEventGroup();
    void pushStep(QList<Step>& stack, Step step);
    void trim(QList<Step>& stack);
    bool runStep(QList<Step>& from, bool undoing);

    QList<Step> m_undoSteps;
    QList<Step> m_redoSteps;
    Step m_open;
    int m_groupingLevel = 0;
    bool m_eventGroupOpen = false;
    bool m_closeScheduled = false;
    bool m_groupsByEvent = true;
    bool m_undoing = false;
    bool m_redoing = false;
    int m_disabled = 0;
    int m_levels = 0;
};

}  // namespace core
