#pragma once

#include "engine/core/Hash.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

/// A literal, hashed at compile time.
struct TimerName {
    consteval TimerName(const char* literal) : hash(hashId(literal)), text(literal) {}

    std::uint32_t hash;
    const char* text;
};

/// One closed scope, or the sum of those with the same call path.
struct TimerRecord {
    const char* name = nullptr;
    std::int64_t elapsed = 0; ///< In ticks of `Clock`.
    std::uint32_t key = 0;    ///< Stands for the call path.
    std::uint32_t depth = 0;
};

/// The profiler of the main thread's frame. Scopes on other threads are ignored, so shared code may open them freely.
namespace Timers {

void push(TimerName name);
/// Closes the innermost scope.
void pop();
/// Forgets the records, and the scopes that are still open, and sets the smoothing of the moving averages from the time
/// since the previous call.
void newFrame();

/// The time constant of the moving averages, in seconds: 1 at start.
double averagingWindow();
void setAveragingWindow(double seconds);
/// How much of a moving average the next sample keeps, from 0 to 1: exp(-frame time / window), and 0 after the first
/// frame, so that the averages start at their first sample.
float smoothing();
/// The ticks that opening, closing and resetting scopes took in this frame.
std::int64_t overhead();

bool hasOpenScopes();
/// This frame's scopes in the order in which they closed: children before their parent.
std::span<const TimerRecord> records();
/// One node for each call path, depth first in order of first appearance.
std::vector<TimerRecord> foldFrame();

} // namespace Timers

class ScopedTimer {
public:
    explicit ScopedTimer(TimerName name) { Timers::push(name); }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { Timers::pop(); }
};

} // namespace morvane
