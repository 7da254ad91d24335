/*
 * Checks how failed assertions travel through the registered handlers to the log, what text they
 * carry, and which failures end the process. Tests that provoke a report hold a
 * `test::ExpectAssertion` for it, because the test program turns an unexpected report into a test
 * failure. Failures that abort run in the child process of a death test.
 */
#include "engine/core/Assert.h"

#include <csignal>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include "engine/core/CallWithoutExceptions.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {

using namespace testing;
using Assert::Answer;

namespace {

// Gives a fixed answer and counts how often it is asked. It registers in the constructor body,
// when both members are already set.
struct CountingHandler final : Assert::Handler {
    explicit CountingHandler(Answer answer) : answer(answer) { registerAssertHandler(*this); }
    Answer handle(const char*, const char*, int, const char*) override {
        ++calls;
        return answer;
    }

    Answer answer;
    int calls = 0;
};

} // namespace

TEST(Assertions, AHandlersAnswerDecidesWhoElseHearsOfTheReport) {
    const struct {
        Answer answer;
        int laterCalls, logLines;
    } cases[] = {{Answer::Handled, 0, 0}, {Answer::StopAsking, 0, 1}, {Answer::AskNext, 1, 1}};
    // Made before the loop, it counts one report per case, including the one that is answered
    // `Handled`.
    const test::ExpectAssertion expected("x=5", 3);
    for (const auto& [answer, laterCalls, logLines] : cases) {
        // The first handler registers last, into the slot that another has left.
        std::optional<CountingHandler> earlier(Answer::Handled);
        CountingHandler later(Answer::AskNext);
        earlier.reset();
        CountingHandler first(answer);

        const test::LogCapture log;
        reportAssertFmt("false", "File.cpp", 12, "x={}", 5);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(later.calls, laterCalls);
        EXPECT_EQ(log.count("[S]: false x=5 at File.cpp:12"), logLines);
    }
}

TEST(Assertions, AHandlerBeyondTheTenSlotsIsRefusedUntilOneIsFree) {
    struct Listener final : Assert::Handler {
        Answer handle(const char*, const char*, int, const char*) override { return Answer::AskNext; }
    };
    // A list, since registered handlers must keep their addresses while more are added.
    std::list<Listener> listeners;
    {
        const test::ExpectAssertion expected("Too many assertion handlers", 1);
        // The listener that is refused ends the loop and stays at the back of the list.
        while (registerAssertHandler(listeners.emplace_back()))
            ASSERT_LE(listeners.size(), 10u);
    }
    // Destroying a registered listener frees its slot for the one refused above.
    listeners.pop_front();
    EXPECT_TRUE(registerAssertHandler(listeners.back()));
}

TEST(Assertions, MessagesAreCutAndBadFormatsStillReport) {
    const test::ExpectAssertion expected("");
    EXPECT_TRUE(MORVANE_VERIFY(1 + 1 == 2, "silent"));
    EXPECT_FALSE(MORVANE_VERIFY(1 + 1 == 3));
    MORVANE_FAIL("{}", std::string(5000, 'x'));
    MORVANE_FAIL(fmt::runtime("{}"));
    reportInvalidEnumValue(static_cast<Answer>(7));
    // Five checks and reports give four messages, as the first condition holds. The 5000
    // characters are cut to 4095, and a format without its argument becomes a message of its own.
    EXPECT_THAT(expected.messages(), ElementsAre("assertion failed", std::string(4095, 'x'), StartsWith("OOPS: "),
                                                 "Invalid morvane::Assert::Answer 7"));
}

TEST(Assertions, TheTestProgramFailsOnUnexpectedAndOnMissingOnes) {
    EXPECT_NONFATAL_FAILURE(MORVANE_FAIL("surprise"), "surprise");
    // The temporary thread joins at the end of the statement, so its failure falls within the
    // macro. The plain macro would catch failures of the calling thread only.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::jthread([] { MORVANE_FAIL("elsewhere"); }), "elsewhere");
    // The temporary dies at once without having seen its message, and that is the failure.
    EXPECT_NONFATAL_FAILURE(test::ExpectAssertion("never"), "never");
}

TEST(AssertionsDeathTest, AStaleNodeHandleEndsTheProcess) {
    EXPECT_EXIT(failBadNodeRef(), KilledBySignal(SIGABRT), "bad NodeRef assertion failed at :-1");
}

TEST(AssertionsDeathTest, AnUnwantedExceptionEndsTheProcessWithoutUnwinding) {
    // Unwinding would run this destructor and end the process with code 0, which does not match
    // the expected SIGABRT.
    struct ExitsWhenUnwound {
        ~ExitsWhenUnwound() { std::_Exit(0); }
    };
    const auto throwing = [] {
        const ExitsWhenUnwound local;
        throw std::runtime_error("unwanted");
    };
    EXPECT_EXIT(callWithoutExceptions(throwing), KilledBySignal(SIGABRT), "unwanted first-chance exception");

    // An exception that the callable catches itself does no harm, and the result comes through: 1
    // becomes 2.
    const auto catching = [](int value) {
        try {
            throw std::runtime_error("caught inside");
        } catch (const std::exception&) {
            return value + 1;
        }
    };
    EXPECT_EQ(callWithoutExceptions(catching, 1), 2);
}

} // namespace morvane
