/*
 * Checks dispatch::Group. notify runs its block once on the given queue when the member count
 * reaches zero, and at once for an empty group. Members join through async or by hand with enter
 * and leave, and wait reports whether the count fell to zero within the timeout.
 */
#include "platform/core/Group.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(Group, EmptyGroupNotifiesOnceAtOnce) {
    dispatch::Group group;
    int notified = 0;
    group.notify(dispatch::mainQueue(), [&] { ++notified; });
    testsupport::drainMainQueue();
    EXPECT_EQ(notified, 1);
    // Later members do not fire a notification that already ran.
    group.enter();
    group.leave();
    testsupport::drainMainQueue();
    EXPECT_EQ(notified, 1);
}

TEST(Group, NotifiesOnceWhenTheLastMemberLeavesEvenIfMembersFail) {
    dispatch::Group group;
    std::atomic<int> finishedMembers{0};
    int notified = 0;
    int membersSeenByNotify = -1;
    for (int i = 0; i < 20; ++i) {
        group.async(dispatch::globalQueue(), [&, i] {
            if (i % 3 == 0) {
                return;  // a "failed" member still leaves the group
            }
            ++finishedMembers;
        });
    }
    group.enter();  // one member that finishes late, by hand
    group.notify(dispatch::mainQueue(), [&] {
        ++notified;
        membersSeenByNotify = finishedMembers.load();
    });
    group.notify(dispatch::mainQueue(), [&] { ++notified; });
    // A count of 1 means all 20 async members have left and only the hand-entered one remains, so
    // a zero-timeout wait must fail.
    ASSERT_TRUE(testsupport::spinUntil([&] { return group.count() == 1; }));
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(0)));
    testsupport::drainMainQueue();
    EXPECT_EQ(notified, 0);
    group.leave();
    ASSERT_TRUE(testsupport::spinUntil([&] { return notified == 2; }));
    // Of i = 0..19, the seven multiples of 3 return early, leaving 13 members that counted.
    EXPECT_EQ(membersSeenByNotify, 13);
    group.leave();  // unbalanced: ignored, not a second notification
    testsupport::drainMainQueue();
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(group.count(), 0);
}

TEST(Group, WaitReturnsWhenAWorkerLeaves) {
    dispatch::Group group;
    group.enter();
    dispatch::globalQueue().async([group]() mutable { group.leave(); });
    EXPECT_TRUE(group.wait(std::chrono::seconds(30)));
}
