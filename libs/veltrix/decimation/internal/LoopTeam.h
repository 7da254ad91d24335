#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/veltrix/core/FunctionRef.h"

namespace veltrix::decimation::internal {

/// A few threads that stay awake between the short loops of one engine, which follow each other every few tens of
/// microseconds: waking the library's workers for each would cost more than the loop itself. Between loops a member
/// waits on a spin for a while, then sleeps until the next loop. The calling thread takes part in every loop, so a
/// loop ends even when no member gets a processor; a loop that waited long for a member that lost its processor in
/// the middle of an index counts against the team, and after a few such loops every later loop runs on the calling
/// thread alone.
class LoopTeam {
public:
    /// Up to `wanted` threads besides the caller: as many as the library's limit on parallelism, the processors
    /// and the other teams of the process leave. With none, every loop runs on the calling thread.
    explicit LoopTeam(size_t wanted);
    ~LoopTeam();
    LoopTeam(const LoopTeam&) = delete;
    LoopTeam& operator=(const LoopTeam&) = delete;

    /// The threads besides the caller.
    size_t members() const { return m_reserved; }

    /// Calls `body` once for each index in [0, n), on the calling thread and the members, and returns when all calls
    /// are done; one thread's calls see what the calls before the loop wrote. An exception thrown by a call skips
    /// the indices not yet begun and is rethrown here once every call has ended.
    void run(size_t n, function_ref<void(size_t)> body);

    /// False once the team has stopped sharing its loops, or when it has no member.
    bool sharing() const { return m_sharing; }

private:
    /// One loop, on the caller's stack while it runs.
    struct Loop {
        function_ref<void(size_t)> body;
        size_t n = 0;
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        std::atomic<bool> failed{false};
        std::mutex error_mutex;
        std::exception_ptr error;
    };

    static size_t reserve_members(size_t wanted);
    void wake();
    void serve(uint64_t seen);
    static void work(Loop& loop);

    size_t m_reserved = 0;
    std::vector<std::thread> m_threads;
    bool m_sharing = false;
    uint32_t m_slow_joins = 0;
    alignas(64) std::atomic<uint64_t> m_generation{0};
    alignas(64) std::atomic<Loop*> m_loop{nullptr};
    /// Members that may be reading the current loop; the caller's loop ends only once none is.
    alignas(64) std::atomic<uint32_t> m_users{0};
    /// Members that sleep, or are about to, until the generation changes; changed under the mutex.
    alignas(64) std::atomic<uint32_t> m_sleepers{0};
    std::mutex m_sleep_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_quit{false};
};

} // namespace veltrix::decimation::internal
