/*
 * Exercises core::NotificationCenter, which calls the observers registered under a posted name in
 * the order they were added, passing a Notification that carries the posted object and userInfo
 * map. Each observer is tied to an owner QObject and leaves by id, by owner, or when that owner is
 * destroyed. The tests pin that delivery runs synchronously on the posting thread. They also pin
 * that handlers may add, remove or post while a delivery is running, and that counts stay exact
 * when several threads add, post and remove at once.
 */
#include "platform/core/NotificationCenter.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using core::Notification;
using core::NotificationCenter;
using core::ObserverId;

// Three observers share one name; a fourth under a near-identical name and a post that nobody
// observes must add nothing to calls.
TEST(NotificationCenterTest, DeliversByNameInTheOrderObserversWereAdded) {
    NotificationCenter center;
    QObject owner;
    QStringList calls;
    const QString progressName = QStringLiteral("kFDOProgressNotification_") + QString::number(4711);
    for (const char* label : {"first", "second", "third"}) {
        center.addObserver(&owner, progressName, [&calls, label](const Notification& notification) {
            // Each call records its label, the posted object and userInfo's progress entry, so the
            // post below yields "first:file:0.5" and so on.
            calls << QString::fromLatin1(label) + QLatin1Char(':') + notification.object.toString() + QLatin1Char(':') +
                         notification.userInfo.value(QStringLiteral("progress")).toString();
        });
    }
    center.addObserver(&owner, QStringLiteral("kFDOProgressNotification_4712"),
                       [&calls](const Notification&) { calls << QStringLiteral("other"); });

    center.post(progressName, QStringLiteral("file"), {{QStringLiteral("progress"), 0.5}});
    // Posting a name that has no observers does nothing and must not disturb the calls already
    // recorded.
    center.post(QStringLiteral("nobody listens"));

    EXPECT_EQ(calls, (QStringList{QStringLiteral("first:file:0.5"), QStringLiteral("second:file:0.5"),
                                  QStringLiteral("third:file:0.5")}));
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
    // The three ways an observer can leave the center run against the same setup; the survivor,
    // which has another owner, must still get exactly one call in each.
    enum class Removal { ById, ByOwner, DestroyOwner };
    const struct {
        const char* name;
        Removal removal;
    } cases[] = {
        {"removeObserver", Removal::ById},
        {"removeObservers", Removal::ByOwner},
        {"owner destroyed", Removal::DestroyOwner},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        NotificationCenter center;
        auto owner = std::make_unique<QObject>();
        QObject survivor;
        int removedCalls = 0;
        int survivorCalls = 0;
        const ObserverId id =
            center.addObserver(owner.get(), QStringLiteral("n"), [&](const Notification&) { ++removedCalls; });
        center.addObserver(owner.get(), QStringLiteral("other"), [&](const Notification&) { ++removedCalls; });
        center.addObserver(&survivor, QStringLiteral("n"), [&](const Notification&) { ++survivorCalls; });

        switch (testCase.removal) {
            case Removal::ById:
                center.removeObserver(id);
                center.removeObserver(id);  // twice is harmless
                // The owner's second observer, on "other", is still registered after removal by
                // id, so removeObservers clears it to keep removedCalls at 0.
                center.removeObservers(owner.get());
                break;
            case Removal::ByOwner:
                center.removeObservers(owner.get());
                break;
            case Removal::DestroyOwner:
                // Destroying the owner, with no explicit removal, must unregister both of its
                // observers.
                owner.reset();
                break;
        }
        center.post(QStringLiteral("n"));
        center.post(QStringLiteral("other"));

        EXPECT_EQ(removedCalls, 0);
        EXPECT_EQ(survivorCalls, 1);
    }
}

TEST(NotificationCenterTest, ObserversMayChangeTheListDuringDelivery) {
    NotificationCenter center;
    QObject owner;
    QStringList calls;
    ObserverId selfRemoving = 0;
    ObserverId removedByFirst = 0;
    center.addObserver(&owner, QStringLiteral("n"), [&](const Notification&) {
        calls << QStringLiteral("first");
        // Removing a later observer in the middle of a delivery keeps it from running in that same
        // post.
        center.removeObserver(removedByFirst);
        // An observer added in the middle of a delivery first runs on the next post, not the
        // current one.
        center.addObserver(&owner, QStringLiteral("n"), [&](const Notification&) { calls << QStringLiteral("added"); });
    });
    removedByFirst = center.addObserver(&owner, QStringLiteral("n"),
                                        [&](const Notification&) { calls << QStringLiteral("removed"); });
    selfRemoving = center.addObserver(&owner, QStringLiteral("n"), [&](const Notification&) {
        calls << QStringLiteral("self");
        center.removeObserver(selfRemoving);
    });

    center.post(QStringLiteral("n"));
    // In the first post "removed" is skipped, the newly added observer does not run, and "self"
    // runs once and then is gone.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("self")}));

    calls.clear();
    center.post(QStringLiteral("n"));
    // The observer added by the first delivery now runs; "first" adds another one for the next post.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("added")}));
}

// Delivery is reentrant. A handler that posts runs the nested delivery to completion before it
// returns, so the inner chain 1, 2, 3 falls between outer's two entries.
TEST(NotificationCenterTest, HandlerMayPostFromItsHandler) {
    NotificationCenter center;
    QObject owner;
    QStringList calls;
    center.addObserver(&owner, QStringLiteral("outer"), [&](const Notification&) {
        calls << QStringLiteral("outer begins");
        center.post(QStringLiteral("inner"), 1);
        calls << QStringLiteral("outer ends");
    });
    center.addObserver(&owner, QStringLiteral("inner"), [&](const Notification& notification) {
        calls << QStringLiteral("inner ") + notification.object.toString();
        // Posting the same name again from its own handler must not deadlock either.
        if (notification.object.toInt() < 3) {
            center.post(QStringLiteral("inner"), notification.object.toInt() + 1);
        }
    });

    center.post(QStringLiteral("outer"));

    EXPECT_EQ(calls, (QStringList{QStringLiteral("outer begins"), QStringLiteral("inner 1"), QStringLiteral("inner 2"),
                                  QStringLiteral("inner 3"), QStringLiteral("outer ends")}));
}

TEST(NotificationCenterTest, DeliversOnThePostingThread) {
    NotificationCenter center;
    QObject owner;
    // Atomic because the handler writes it on the worker thread.
    std::atomic<QThread*> deliveredOn = nullptr;
    center.addObserver(&owner, QStringLiteral("n"),
                       [&](const Notification&) { deliveredOn = QThread::currentThread(); });

    QThread* workerThread = nullptr;
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        center.post(QStringLiteral("n"));
    });
    worker.join();

    EXPECT_NE(workerThread, nullptr);
    EXPECT_EQ(deliveredOn.load(), workerThread);
    // It must also differ from the test's own thread, so a center that handed delivery over to the
    // main thread would not pass.
    EXPECT_NE(deliveredOn.load(), QThread::currentThread());
}

// Meant for the thread sanitizer build as much as for the counts: adding, posting and removing from several
// threads at once.
TEST(NotificationCenterTest, ConcurrentUseKeepsEveryObserverConsistent) {
    NotificationCenter center;
    QObject owner;
    std::atomic<int> totalCalls = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const QString name = QStringLiteral("thread_%1").arg(t);
            // Each thread uses its own name, so its observer sees only its own posts. In each
            // round it gets one call from the first post, none from "shared" and none after
            // removal, which gives 4 × 200 = 800 calls in all.
            for (int round = 0; round < kRounds; ++round) {
                const ObserverId id = center.addObserver(&owner, name, [&](const Notification&) { ++totalCalls; });
                center.post(name);
                center.post(QStringLiteral("shared"));
                center.removeObserver(id);
                center.post(name);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(totalCalls.load(), kThreads * kRounds);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance) {
    // defaultCenter hands back the same object on every call.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    NotificationCenter::defaultCenter().addObserver(owner.get(), QStringLiteral("NotificationCenterTest.default"),
                                                    [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post(QStringLiteral("NotificationCenterTest.default"));
    // The default center outlives this test, so destroying the owner is what unregisters the
    // lambda that captures the local calls; the second post must not reach it.
    owner.reset();
    NotificationCenter::defaultCenter().post(QStringLiteral("NotificationCenterTest.default"));
    EXPECT_EQ(calls, 1);
}

}  // namespace
