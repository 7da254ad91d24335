#include "engine/core/Clock.h"

#include <atomic>

#include "engine/core/Assert.h"

namespace morvane {

namespace {

using std::chrono::system_clock;

constexpr int64_t kRunning = 0;

/// The time at which a `ManualClock` holds the clock, or `kRunning`.
constinit std::atomic<int64_t> heldTicks{kRunning};
/// The calendar time less the held time.
constinit std::atomic<int64_t> heldWallOffset{0};
/// What manual clocks have added to the system's steady time.
constinit std::atomic<int64_t> runningOffset{0};

template <class SourceClock>
int64_t ticksOf() {
    return Clock::duration(SourceClock::now().time_since_epoch()).count();
}

} // namespace

Clock::time_point Clock::now() {
    const int64_t held = heldTicks;
    return time_point(duration(held != kRunning ? held : ticksOf<std::chrono::steady_clock>() + runningOffset));
}

system_clock::time_point Clock::wallTime() {
    const int64_t held = heldTicks;
    return held != kRunning ? system_clock::time_point(duration(held + heldWallOffset)) : system_clock::now();
}

ManualClock::ManualClock() {
    MORVANE_ASSERT(heldTicks == kRunning, "The clock is already held");
    const int64_t start = Clock::ticks();
    heldWallOffset = ticksOf<system_clock>() - start;
    heldTicks = start;
}

ManualClock::~ManualClock() {
    runningOffset = Clock::ticks() - ticksOf<std::chrono::steady_clock>();
    heldTicks = kRunning;
}

void ManualClock::advance(std::chrono::duration<double> step) {
    if (MORVANE_VERIFY(step.count() >= 0, "The clock cannot go back"))
        heldTicks += std::chrono::round<Clock::duration>(step).count();
}

} // namespace morvane
