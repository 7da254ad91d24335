/*
 * Tests the move-only Function and the Promise and Future chains that run on executors. Values and
 * exceptions pass from one continuation to the next; a polled executor or a promise held by the
 * test decides when each step may go on, which makes the order checkable without guessing at
 * thread timing. Much of it concerns ownership: shared pointers are counted to see when callables,
 * jobs and results are destroyed. The rest covers broken promises, collecting many futures and
 * reporting exceptions that nobody looked at.
 */
#include "engine/core/async/Future.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Semaphore.h"
#include "tests/support/ExpectAssertion.h"

#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

std::exception_ptr failure(const char* text) {
    return std::make_exception_ptr(std::runtime_error(text));
}

TEST(Function, OwnsSmallAndLargeCallablesExactlyOnce) {
    const auto token = std::make_shared<int>(5);
    Function<int(std::unique_ptr<int>)> small = [token](std::unique_ptr<int> extra) { return *token + *extra; };
    // The array of 64 ints makes this callable far larger than the first. Only its first element
    // is 9, and the token is captured just to be counted.
    Function<int(std::unique_ptr<int>)> large = [token, padding = std::array<int, 64>{9}](auto) { return padding[0]; };
    std::swap(small, large);
    EXPECT_EQ(small(nullptr), 9);
    EXPECT_EQ(large(std::make_unique<int>(1)), 6);
    // The local pointer and one copy in each callable make three. A copy left behind by the swap
    // would show as a fourth.
    EXPECT_EQ(token.use_count(), 3);

    // The assignment destroys the large callable held until now, which gives back its token, and
    // leaves the source empty, so calling that throws.
    small = std::move(large);
    EXPECT_EQ(token.use_count(), 2);
    EXPECT_THROW(large(nullptr), std::bad_function_call);
    small = nullptr;
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Future, AChainResumesOnlyInsideTheDrain) {
    const AsyncPoolScope pool(2);
    PolledExecutor main;
    auto text = via(asyncExecutor(), [] { return std::make_unique<int>(20); })
                    .thenValue([](std::unique_ptr<int> value) { return *value + 1; })
                    .via(main)
                    .thenValue([](int value) { return std::to_string(2 * value); });
    // Lets the pool finish its part, 20 + 1 = 21. The rest now waits for the polled executor
    // alone, which is why the short wait below must fail.
    asyncExecutor().helpUntilIdle();
    EXPECT_FALSE(text.waitFor(1ms));
    main.drain();
    ASSERT_TRUE(text.isReady());
    EXPECT_EQ(text.get(), "42");
    // Taking the result uses up the future, which has no state afterwards.
    EXPECT_FALSE(text.valid());
}

TEST(Future, AnExceptionSkipsValueContinuationsUntilItIsHandled) {
    auto recovered = makeFuture(1)
                         .thenError([](auto) { return -1; })
                         .thenValue([](int value) { throw std::runtime_error(std::to_string(value)); })
                         .thenValue([] { return std::string("skipped"); })
                         .thenError([](const std::exception_ptr& error) { return describeException(error); });
    EXPECT_EQ(recovered.get(), "1");
    EXPECT_TRUE(makeFailedFuture<int>(failure("")).thenTry([](Try<int> t) { return t.hasException(); }).get());
}

TEST(Future, AReturnedFutureIsFollowed) {
    Promise<int> inner;
    // The continuation returns a future, yet the outer type is a plain Future<int>: it stays
    // pending until the inner promise delivers.
    Future<int> outer = makeFuture().thenValue([&] { return inner.getFuture(); });
    EXPECT_FALSE(outer.isReady());
    inner.setValue(4);
    EXPECT_EQ(outer.get(), 4);
    // A returned future without a state can bring no result, and the waiting one gets a broken
    // promise instead of waiting forever.
    EXPECT_THROW(makeFuture().thenValue([] { return Future<int>(); }).get(), BrokenPromise);
}

TEST(Future, DiscardedJobsBreakTheirPromisesAndDroppedFuturesDoNot) {
    Future<Unit> chained;
    bool ran = false;
    {
        PolledExecutor executor;
        // The returned future is dropped at once, and the job still has to run when the queue is
        // drained.
        via(executor, [&] { ran = true; });
        executor.drain();
        // This job is queued after the drain and goes down with the executor at the end of the
        // block. The broken promise then passes through both continuations.
        chained = via(executor, [] {}).thenValue([] {}).thenValue([] {});
    }
    EXPECT_TRUE(ran);
    ASSERT_TRUE(chained.hasException());
    EXPECT_TRUE(isBrokenPromise(chained.getTry().exception()));
    // A broken promise is recognised by its type, so the same text in another exception does not
    // count.
    EXPECT_FALSE(isBrokenPromise(failure("Broken promise")));
}

TEST(Future, MisuseThrows) {
    EXPECT_THROW(Future<int>().isReady(), FutureMisuse);
    Promise<int> promise;
    auto future = promise.getFuture();
    EXPECT_THROW(promise.getFuture(), FutureMisuse);
    promise.setValue(1);
    EXPECT_THROW(promise.setValue(2), FutureMisuse);
    EXPECT_EQ(future.get(), 1);
    EXPECT_THROW(future.get(), FutureMisuse);
}

TEST(Future, AJobReleasesWhatItOwnsBeforeItsResultShows) {
    PolledExecutor executor;
    auto file = std::make_shared<int>();
    long ownersAtResult = 0;
    // Both jobs capture a copy of the pointer, the last callback only references. When it runs,
    // the local pointer must be the one owner left, so each job was destroyed before its result
    // was passed on.
    via(executor, [file] {}).thenValue([file] {}).onComplete([&](auto) { ownersAtResult = file.use_count(); });
    // A step may queue its continuation on the executor, so it is drained until a call finds
    // nothing more to do.
    while (executor.drain()) {
    }
    EXPECT_EQ(ownersAtResult, 1);
}

TEST(Future, ADroppedFutureWhoseValueHasArrivedDestroysItAlthoughThePromiseLives) {
    // The promise stands for a job's thread that has delivered and not yet let go of it.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "destroyed");
        auto value = std::make_shared<int>();
        const std::weak_ptr<int> watched = value;
        Promise<std::shared_ptr<int>> promise;
        std::optional<Future<std::shared_ptr<int>>> future = promise.getFuture();
        // Moving the pointer in leaves the result as its only owner, so the weak pointer tells
        // exactly when the result is destroyed.
        promise.setValue(std::move(value));
        future->wait();
        if (replaced)
            *future = makeFuture(std::make_shared<int>());
        else
            future.reset();
        EXPECT_TRUE(watched.expired());
    }
    // One that is dropped before the value arrives leaves it to the promise.
    auto value = std::make_shared<int>();
    const std::weak_ptr<int> watched = value;
    Promise<std::shared_ptr<int>> promise;
    // The future is dropped within this statement, before the value is set.
    promise.getFuture();
    promise.setValue(std::move(value));
    EXPECT_FALSE(watched.expired());
}

TEST(Future, CollectKeepsTheOrderWhileCompletionsRaceWithContinuations) {
    const AsyncPoolScope pool(4);
    std::vector<Future<int>> futures;
    std::vector<int> expected;
    for (int i = 0; i < 20'000; ++i) {
        // The pool may finish a job before, while or after the continuation is attached. The large
        // number of futures makes all these orders likely to occur.
        futures.push_back(via(asyncExecutor(), [i] { return i; }).thenValue([](int value) { return -value; }));
        expected.push_back(-i);
    }
    EXPECT_EQ(collect(std::move(futures)).get(), expected);
    // An empty list has nothing to wait for and gives an empty result.
    EXPECT_TRUE(collect(std::vector<Future<int>>()).get().empty());
}

TEST(Future, CollectingWaitsForAllEvenAfterAFailure) {
    std::array<Promise<int>, 2> slow;
    // The first future has failed already and the second depends on the given promise, so a
    // collection that stopped at the first failure would be ready at once.
    const auto mixed = [](Promise<int>& last) {
        std::vector<Future<int>> futures;
        futures.push_back(makeFailedFuture<int>(failure("first")));
        futures.push_back(last.getFuture());
        return futures;
    };
    auto values = collect(mixed(slow[0]));
    auto outcomes = collectAll(mixed(slow[1]));
    EXPECT_FALSE(values.isReady() || outcomes.isReady());

    slow[0].setException(failure("second"));
    slow[1].setValue(2);
    // Both inputs have failed by now, and the failure of the first is the one that is kept.
    EXPECT_EQ(describeException(values.getTry().exception()), "first");
    const auto all = outcomes.get();
    EXPECT_TRUE(all[0].hasException());
    EXPECT_EQ(all[1].value(), 2);
}

TEST(Future, OnlyAnUnobservedExceptionIsReported) {
    const test::ExpectAssertion expected{"Un-observed exception in future Import: disk full", 1};
    reportUnobservedException(makeFuture(1), "Fine");
    reportUnobservedException(makeFailedFuture<int>(failure("disk full")), "Import");
}

TEST(Future, AnObservedFutureReportsItsExceptionAndStaysForItsKeeper) {
    const test::ExpectAssertion expected{"Un-observed exception in future Export: disk full", 1};
    Promise<int> pending;
    // Unlike the report above, this one hands the future back: the exception is reported when it
    // arrives and can still be read by the holder.
    Future<int> kept = observeFuture(pending.getFuture(), "Export");
    EXPECT_FALSE(kept.isReady());
    pending.setException(failure("disk full"));
    ASSERT_TRUE(kept.isReady());
    EXPECT_EQ(describeException(kept.getTry().exception()), "disk full");
    EXPECT_EQ(observeFuture(makeFuture(3), "Fine").get(), 3);
}

} // namespace
} // namespace morvane
