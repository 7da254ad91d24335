#pragma once

#include <cstddef>
#include <deque>

namespace morvane {

/// How many of the main loop's latest frames the history keeps.
inline constexpr size_t kFrameTimeHistoryLength = 256;

/// Adds a frame's time in milliseconds to the process's history, dropping the oldest beyond its length. Any thread.
void recordFrameTime(float milliseconds);
/// The latest frame times in milliseconds, oldest first. Any thread.
std::deque<float> frameTimeHistory();

} // namespace morvane
