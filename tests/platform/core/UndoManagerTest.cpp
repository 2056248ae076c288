/*
 * Exercises core::UndoManager through Document, whose every mutation registers the mutation that
 * reverses it. Undo replays those closures, and as they run they register the redo steps. The
 * tests cover grouping by event-loop pass, explicit nested groups, the undo-level limit and the
 * undoing and redoing flags. They also cover disabled registration, removal by target and the
 * changed signal. A pass's group stays open until testsupport::drainMainQueue runs, so tests that
 * count steps drain the queue first.
 */
#include "platform/core/UndoManager.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A value whose changes register their inverse, the way the drawing objects do.
struct Document {
    core::UndoManager undo;
    QList<int> values;

    // Captures the old value before writing so the closure can restore it. When that closure runs
    // during undo, set registers again, which is how the redo step is built.
    void set(int index, int value) {
        const int old = values[index];
        undo.registerUndo(this, [this, index, old] { set(index, old); });
        values[index] = value;
    }
    void append(int value) {
        // The inverse of an append is removeLast, whose own registration re-appends the value, so
        // an undo followed by a redo restores the element.
        undo.registerUndo(this, [this] { removeLast(); });
        values.append(value);
    }
    void removeLast() {
        // The value is read before removal so the re-append can restore it; values must not be
        // empty here.
        const int value = values.last();
        undo.registerUndo(this, [this, value] { append(value); });
        values.removeLast();
    }
};

TEST(UndoManagerTest, ActionsOfOneEventLoopPassAreOneStep) {
    Document doc;
    doc.values = {0, 0, 0};
    doc.set(0, 1);
    doc.set(1, 2);
    doc.set(0, 3);
    // Still open, but already undoable: undo() closes the pass's step first.
    EXPECT_TRUE(doc.undo.canUndo());
    // undoCount counts only closed steps, so the open group is not counted yet even though canUndo
    // is true.
    EXPECT_EQ(doc.undo.undoCount(), 0);
    testsupport::drainMainQueue();
    EXPECT_EQ(doc.undo.undoCount(), 1);
    doc.set(2, 4);
    testsupport::drainMainQueue();
    EXPECT_EQ(doc.undo.undoCount(), 2);

    // The newest step is the single set(2, 4), so undoing it restores only the third value.
    doc.undo.undo();
    EXPECT_EQ(doc.values, (QList<int>{3, 2, 0}));
    doc.undo.undo();  // reverse order within the step: 0 back to 1, then to 0
    EXPECT_EQ(doc.values, (QList<int>{0, 0, 0}));
    EXPECT_FALSE(doc.undo.canUndo());
    // Each undone step became exactly one redo step.
    EXPECT_EQ(doc.undo.redoCount(), 2);

    doc.undo.redo();
    EXPECT_EQ(doc.values, (QList<int>{3, 2, 0}));
    doc.undo.redo();
    EXPECT_EQ(doc.values, (QList<int>{3, 2, 4}));
    EXPECT_FALSE(doc.undo.canRedo());
    // Two undos then one redo bring back only the older step, leaving {3, 2, 0}.
    doc.undo.undo();
    doc.undo.undo();
    doc.undo.redo();
    EXPECT_EQ(doc.values, (QList<int>{3, 2, 0}));
}

TEST(UndoManagerTest, UndoingAndRedoingFlagsAndTheRedoOfAnAddition) {
    Document doc;
    bool sawUndoing = false;
    bool sawRedoing = false;
    // A nullptr target is accepted. The closure samples isUndoing while the manager is running it.
    doc.undo.registerUndo(nullptr, [&] { sawUndoing = doc.undo.isUndoing(); });
    doc.undo.undo();
    EXPECT_TRUE(sawUndoing);
    EXPECT_FALSE(doc.undo.isUndoing());

    doc.append(7);  // a fresh change clears nothing here, and undoes to a removal that redoes to an addition
    doc.undo.undo();
    EXPECT_TRUE(doc.values.isEmpty());
    EXPECT_TRUE(doc.undo.canRedo());
    doc.undo.registerUndo(nullptr, [] {});
    EXPECT_FALSE(doc.undo.canRedo()) << "a fresh registration clears the redo steps";

    doc.undo.removeAllActions();
    doc.append(8);
    doc.undo.undo();
    doc.undo.registerUndo(nullptr, [] {});  // fresh: drops the redo of the addition
    doc.undo.removeAllActions();
    doc.append(9);
    doc.undo.undo();
    doc.undo.redo();
    EXPECT_EQ(doc.values, (QList<int>{9}));
    EXPECT_TRUE(doc.undo.canUndo()) << "what a redo registers is undoable again";
    doc.undo.registerUndo(nullptr, [&] { sawRedoing = doc.undo.isRedoing(); });
    doc.undo.undo();
    doc.undo.redo();
    EXPECT_FALSE(sawRedoing) << "the marker registered nothing while undoing, so there was nothing to redo";
}

TEST(UndoManagerTest, LevelsKeepTheNewestSteps) {
    Document doc;
    // 60 steps with 50 levels drop the 10 oldest. The oldest step still kept is set(0, 11), which
    // restores 10, so undoing everything ends at {10}.
    doc.undo.setLevelsOfUndo(50);
    doc.values = {0};
    for (int i = 1; i <= 60; ++i) {
        doc.set(0, i);
        // Draining after each set closes it as its own step; without this, all 60 sets would fall
        // into one pass and count as one.
        testsupport::drainMainQueue();
    }
    EXPECT_EQ(doc.undo.undoCount(), 50);
    int undone = 0;
    while (doc.undo.canUndo()) {
        doc.undo.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 50);
    EXPECT_EQ(doc.values, QList<int>{10});
    EXPECT_EQ(doc.undo.redoCount(), 50);
}

TEST(UndoManagerTest, ExplicitGroupsNestAndGroupingByEventCanBeOff) {
    Document doc;
    doc.values = {0, 0};
    // With grouping by event off, each registration outside an explicit group is its own step, so
    // the two sets count as two.
    doc.undo.setGroupsByEvent(false);
    doc.set(0, 1);
    doc.set(1, 1);
    EXPECT_EQ(doc.undo.undoCount(), 2);
    doc.undo.beginUndoGrouping();
    doc.undo.beginUndoGrouping();
    doc.set(0, 2);
    doc.undo.endUndoGrouping();
    doc.set(1, 2);
    // Still 2: the inner group closed into the outer one, and the outer one is still open.
    EXPECT_EQ(doc.undo.undoCount(), 2);
    doc.undo.undo();  // ignored inside an open group
    EXPECT_EQ(doc.values, (QList<int>{2, 2}));
    doc.undo.endUndoGrouping();
    // Closing the outermost group adds one step holding both sets, so a single undo returns both
    // values to 1.
    EXPECT_EQ(doc.undo.undoCount(), 3);
    doc.undo.undo();
    EXPECT_EQ(doc.values, (QList<int>{1, 1}));
    doc.undo.endUndoGrouping();  // unbalanced: ignored
    EXPECT_EQ(doc.undo.groupingLevel(), 0);
}

TEST(UndoManagerTest, DisabledRegistrationRemovalByTargetAndTheChangeSignal) {
    Document doc;
    doc.values = {0};
    QSignalSpy changed(&doc.undo, &core::UndoManager::changed);
    // Registrations made while disabled are dropped. The drain then shows no step and no changed
    // signal.
    doc.undo.disableUndoRegistration();
    doc.set(0, 5);
    doc.undo.enableUndoRegistration();
    testsupport::drainMainQueue();
    EXPECT_FALSE(doc.undo.canUndo());
    EXPECT_EQ(changed.count(), 0);

    int other = 0;
    doc.set(0, 6);
    doc.undo.registerUndo(&other, [&] { other = 1; });
    testsupport::drainMainQueue();
    EXPECT_GE(changed.count(), 1);
    // Only the action targeting &doc is removed. The &other closure registered in the same pass
    // stays, so undo runs it and the value remains 6.
    doc.undo.removeAllActionsWithTarget(&doc);
    doc.undo.undo();
    EXPECT_EQ(doc.values, QList<int>{6});
    EXPECT_EQ(other, 1);
    // Removing the last target leaves neither an undo nor a redo step.
    doc.undo.removeAllActionsWithTarget(&other);
    EXPECT_FALSE(doc.undo.canUndo());
    EXPECT_FALSE(doc.undo.canRedo());

    doc.set(0, 7);
    // removeAllActions also discards the still-open group, so draining afterwards closes nothing
    // undoable.
    doc.undo.removeAllActions();
    testsupport::drainMainQueue();
    EXPECT_FALSE(doc.undo.canUndo());
}

}  // namespace
