#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app/DeadLockWatchDog.h"
#include "engine/reflect/RTTIClass.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using WatchDog = App::DeadLockWatchDog;

/// Holds the watchdog at the end of each of its periods, so that the test says what the main loop does in between.
class Periods {
public:
    ~Periods() { finish(); }

    /// Lets one period pass, and returns once the watchdog has done what its end calls for.
    void pass(int count = 1) {
        for (int period = 0; period < count; ++period) {
            std::unique_lock lock(m_mutex);
            ASSERT_TRUE(m_changed.wait_for(lock, kBound, [this] { return m_arrivals > m_released; }));
            ++m_released;
            m_changed.notify_all();
            ASSERT_TRUE(m_changed.wait_for(lock, kBound, [this] { return m_arrivals > m_released || m_ended; }));
        }
    }
    /// Lets the watchdog go on freely, for its end.
    void finish() {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    /// On the watchdog's thread, as it asks whether a debugger is attached at the end of a period.
    bool arrive() {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released >= m_arrivals || m_finished; });
        return debuggerAttached;
    }
    void end() {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    bool debuggerAttached = false;

private:
    /// Far above the periods' time, so that only a watchdog that stopped makes a test fail by it.
    static constexpr std::chrono::seconds kBound{60};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrivals = 0, m_released = 0;
    bool m_finished = false, m_ended = false;
};

/// What the watchdog told the application, in order.
struct Told {
    void add(std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

struct Watching : ::testing::Test {
    WatchDog::Hooks hooks() {
        return {.period = std::chrono::milliseconds(1),
                .onHang = [this](bool hung) { told.add(hung ? "hung" : "running"); },
                .logHeadsetSubmission = [this](std::string_view reason) { told.add(std::string(reason)); },
                .debuggerAttached = [this] { return periods.arrive(); },
                .endProcess =
                    [this] {
                        told.add("end");
                        periods.end();
                    }};
    }

    test::LogCapture log;
    Told told;
    Periods periods;
};

TEST_F(Watching, AFrameInEachPeriodIsNoHang) {
    WatchDog watchdog(hooks());
    EXPECT_EQ(told.take(), std::vector<std::string>{"running"});
    // Each frame spans the end of one period: shorter than a period, or as long as one.
    for (int frame = 0; frame < 10; ++frame) {
        periods.pass();
        watchdog.frameFinished();
    }
    EXPECT_TRUE(told.take().empty());
    EXPECT_FALSE(log.contains("Hang detected"));
    periods.finish();
}

TEST_F(Watching, TheSecondSilentPeriodIsAHangWhichTheNextFrameEnds) {
    WatchDog watchdog(hooks());
    told.take();
    periods.pass(2);
    EXPECT_EQ(told.take(), std::vector<std::string>{"hung"});
    EXPECT_TRUE(log.contains("Hang detected on Main Thread (2 seconds)"));
    periods.pass(2);
    EXPECT_EQ(told.take(), (std::vector<std::string>{"hung", "hung"}));
    watchdog.frameFinished();
    EXPECT_EQ(told.take(), (std::vector<std::string>{"XR runtime hung", "running"}));
    // The count starts again after the frame.
    periods.pass();
    EXPECT_TRUE(told.take().empty());
    periods.finish();
}

TEST_F(Watching, TheSixthSilentPeriodEndsTheProcess) {
    WatchDog watchdog(hooks());
    told.take();
    periods.pass(6);
    EXPECT_EQ(told.take(), (std::vector<std::string>{"hung", "hung", "hung", "hung", "watchdog deadlock", "end"}));
}

TEST_F(Watching, NoPeriodCountsWhileADebuggerIsAttached) {
    periods.debuggerAttached = true;
    WatchDog watchdog(hooks());
    told.take();
    periods.pass(30);
    EXPECT_TRUE(told.take().empty());
    periods.finish();
}

TEST(DeadLockWatchDog, IsAReflectedClassOfItsOwnName) {
    EXPECT_EQ(WatchDog::rttiClass().name(), "App::DeadLockWatchDog");
    EXPECT_TRUE(WatchDog::rttiClass().hasFactory());
}

} // namespace
} // namespace morvane
