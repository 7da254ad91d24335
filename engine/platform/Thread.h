#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace morvane {

inline constexpr std::size_t kCacheLineBytes = 64;

enum class ThreadPriority { Normal, BelowNormal, Lowest };

/// Names the calling thread for debuggers; the system keeps the first 15 bytes. "Main" is not passed on, because the
/// first thread's name is also the name of the process.
void setCurrentThreadName(std::string_view name);

/// Lowers the calling thread relative to the process. Threads that it starts inherit this; it cannot be raised again.
void setCurrentThreadPriority(ThreadPriority priority);

/// The system's id of the calling thread.
std::int64_t currentThreadId();

/// The number of processors that this process may run on, at least 1.
std::uint32_t hardwareThreadCount();

/// True on the process's first thread, and on a thread that has called `markMainThread`.
bool isMainThread();
void markMainThread();

/// Tells the processor that the caller is spinning.
inline void spinPause() {
    __builtin_ia32_pause();
}

inline constexpr std::chrono::nanoseconds kWaitForever = std::chrono::nanoseconds::max();

/// Sleeps while `word` holds `expected`, until `wakeWaiters` or the time-out. May return early, so callers loop.
void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                    std::chrono::nanoseconds timeout = kWaitForever);

/// Wakes up to `count` threads that sleep on `word`. Only the address is used: the word may already be destroyed.
void wakeWaiters(const std::atomic<std::uint32_t>* word, std::uint32_t count = INT32_MAX);

} // namespace morvane
