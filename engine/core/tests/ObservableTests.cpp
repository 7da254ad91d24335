/*
 * Exercises subscribing, notifying and unsubscribing where they overlap: inside a running
 * callback, after the subject is gone, and from several threads. Callbacks leave a trace in a
 * string or counter, and the exact trace is the check. A plain Subscription may be dropped and its
 * callback stays, whereas a ScopedSubscription ends it on destruction or reassignment.
 */
#include "engine/core/observable/Observable.h"
#include "engine/platform/Semaphore.h"
#include "engine/platform/Thread.h"
#include "tests/support/ExpectAssertion.h"

#include <fmt/format.h>
#include <thread>

#include <gmock/gmock.h>

namespace morvane {
namespace {

TEST(Observable, ANotificationReachesThoseSubscribedAtItsStart) {
    Subject<int> subject;
    std::string calls;
    Subscription first;
    Subscription second;
    // The first round still calls `second`, although it was just unsubscribed, and leaves out the
    // callback added meanwhile, giving "ab". The next round finds only the added one, giving
    // "abc".
    first = subject.subscribe([&](int) {
        first.unsubscribe();
        second.unsubscribe();
        subject.subscribe([&](int) { calls += 'c'; });
        calls += 'a';
    });
    second = subject.subscribe([&](int) { calls += 'b'; });
    subject.notify(0);
    EXPECT_EQ(calls, "ab");
    subject.notify(0);
    EXPECT_EQ(calls, "abc");

    // The callback already emptied `first`, so this further unsubscribe must raise exactly one
    // assertion.
    const test::ExpectAssertion expected{"Can't unsubscribe an empty subscription", 1};
    first.unsubscribe();
}

TEST(Observable, SubscriptionsAndNotificationsOutliveTheSubject) {
    auto subject = std::make_unique<Subject<Unit>>();
    int calls = 0;
    // Destroys the subject in the middle of its own notification. The second callback must still
    // run, and the later unsubscribe has no subject left to reach.
    Subscription subscription = subject->subscribe([&](Unit) { subject.reset(); });
    subject->subscribe([&](Unit) { ++calls; });
    subject->notify({});
    EXPECT_EQ(calls, 1);
    subscription.unsubscribe();
}

TEST(Observable, AValueNotifiesEverySetUntilTheScopedSubscriptionEnds) {
    EditableValue<std::string> value("a");
    std::string seen;
    const auto record = [&](const std::string& text) { seen += text + value.get(); };
    {
        ScopedSubscription subscription = value.subscribe(record);
        // Assigning ends the earlier subscription; with both alive each set would be recorded
        // twice. Setting the same "a" again still notifies and adds "aa", then "b" adds "bb", as
        // get() already returns the new value inside the callback.
        subscription = value.subscribe(record);
        value.set(value.get());
        value.set("b");
    }
    value.set("c");
    EXPECT_EQ(seen, "aabb");
}

TEST(Observable, ThreadsMaySubscribeAtOnce) {
    Subject<int> subject;
    int calls = 0;
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Ends with each pass, so its callback must not be there for the notification. The
                // one below stays: 4 threads times 500 gives 2000.
                const ScopedSubscription passing = subject.subscribe([](int) { ADD_FAILURE(); });
                subject.subscribe([&](int step) { calls += step; });
            }
        });
    }
    // Joins the threads, so the notification starts after the last subscription and `calls` needs
    // no lock.
    threads.clear();
    subject.notify(1);
    EXPECT_EQ(calls, 2000);
}

TEST(Observable, OverlappingNotificationsOfTwoThreadsAreReportedOnce) {
    const test::ExpectAssertion expected{"releasing lock owned by", 1};
    Subject<int> subject;
    Semaphore otherInside;
    Semaphore mainLeft;
    std::thread other;
    std::int64_t otherId = 0;
    // The semaphores force the overlap: the main thread leaves its notification while the other
    // thread is still inside, and only then may the other leave.
    Subscription overlap = subject.subscribe([&](int caller) {
        if (caller == 0) {
            other = std::thread([&] { subject.notify(1); });
            otherInside.wait();
        } else {
            otherId = currentThreadId();
            otherInside.signal();
            mainLeft.wait();
        }
    });
    subject.notify(0);
    mainLeft.signal();
    other.join();
    EXPECT_THAT(expected.messages(),
                testing::ElementsAre(testing::HasSubstr(
                    fmt::format("CurrentThreadLock: {} releasing lock owned by {}", otherId, currentThreadId()))));

    // Without this the callback would start yet another thread and wait. The last notification
    // shows that a different thread can still use the subject without a second report.
    overlap.unsubscribe();
    std::thread([&] { subject.notify(0); }).join();
}

} // namespace
} // namespace morvane
