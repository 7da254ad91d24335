#include "libs/veltrix/decimation/internal/LoopTeam.h"

#include <algorithm>
#include <chrono>

#include <tbb/global_control.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace veltrix::decimation::internal {

namespace {

using Clock = std::chrono::steady_clock;

/// How long a member waits on a spin for the next loop before it sleeps: several times the gap between the loops of
/// an iteration, so that a member sleeps only once the engine has stopped.
constexpr auto kSpinTime = std::chrono::microseconds(500);
/// A join that waits this long has waited for a member without a processor, not for its work.
constexpr auto kSlowJoin = std::chrono::microseconds(250);
/// Slow joins after which the team stops sharing its loops: the machine has more work than processors.
constexpr uint32_t kMaxSlowJoins = 16;
/// Members of all teams together: engines that run side by side, each on a mesh of a scene, share them, so that
/// they do not take the processors that run the other engines.
constexpr size_t kMaxMembers = 3;
std::atomic<size_t> g_members_in_use{0};
/// Pauses between two readings of the clock, and two offers of the processor, while a member spins.
constexpr uint32_t kPausesPerClockRead = 64;

void pause() {
#if defined(__x86_64__) || defined(_M_X64)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

LoopTeam::LoopTeam(size_t wanted) : m_reserved(reserve_members(wanted)), m_sharing(m_reserved > 0) {
    m_threads.reserve(m_reserved);
    for (size_t i = 0; i < m_reserved; ++i)
        m_threads.emplace_back([this, seen = m_generation.load()] { serve(seen); });
}

LoopTeam::~LoopTeam() {
    m_quit.store(true);
    wake();
    for (std::thread& thread : m_threads)
        thread.join();
    g_members_in_use.fetch_sub(m_reserved);
}

size_t LoopTeam::reserve_members(size_t wanted) {
    const size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const size_t hardware = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    const size_t limit = std::min({kMaxMembers, allowed - std::min<size_t>(allowed, 1), hardware - 1});
    size_t in_use = g_members_in_use.load();
    for (;;) {
        const size_t granted = std::min(wanted, limit - std::min(limit, in_use));
        if (granted == 0 || g_members_in_use.compare_exchange_weak(in_use, in_use + granted)) return granted;
    }
}

void LoopTeam::work(Loop& loop) {
    for (;;) {
        const size_t i = loop.next.fetch_add(1);
        if (i >= loop.n) return;
        if (!loop.failed.load(std::memory_order_relaxed)) {
            try {
                loop.body(i);
            } catch (...) {
                const std::lock_guard lock(loop.error_mutex);
                if (!loop.error) loop.error = std::current_exception();
                loop.failed.store(true, std::memory_order_relaxed);
            }
        }
        loop.done.fetch_add(1, std::memory_order_release);
    }
}

void LoopTeam::run(size_t n, function_ref<void(size_t)> body) {
    if (!m_sharing || n < 2) {
        for (size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    Loop loop;
    loop.body = body;
    loop.n = n;
    m_loop.store(&loop);
    wake();
    work(loop);
    const auto joining = Clock::now();
    while (loop.done.load(std::memory_order_acquire) != n)
        pause();
    m_loop.store(nullptr);
    while (m_users.load() != 0)
        pause();
    if (Clock::now() - joining > kSlowJoin && ++m_slow_joins >= kMaxSlowJoins) m_sharing = false;
    if (loop.error) std::rethrow_exception(loop.error);
}

void LoopTeam::wake() {
    m_generation.fetch_add(1);
    // A member counts itself among the sleepers before it looks at the generation for the last time, so either it
    // sees the new one or it is counted here.
    if (m_sleepers.load() == 0) return;
    const std::lock_guard lock(m_sleep_mutex);
    m_wake.notify_all();
}

void LoopTeam::serve(uint64_t seen) {
    // `seen` is the generation when the team was made: a member that starts late still sees every later change.
    for (;;) {
        auto spinning_since = Clock::now();
        uint32_t pauses = 0;
        while (m_generation.load(std::memory_order_acquire) == seen) {
            pause();
            if (++pauses % kPausesPerClockRead != 0) continue;
            // A processor that others wait for is handed over now and then: a member that spins must not hold back
            // the calling thread or another program on a machine with more work than processors.
            std::this_thread::yield();
            if (Clock::now() - spinning_since < kSpinTime) continue;
            std::unique_lock lock(m_sleep_mutex);
            m_sleepers.fetch_add(1);
            m_wake.wait(lock, [&] { return m_generation.load() != seen; });
            m_sleepers.fetch_sub(1);
            spinning_since = Clock::now();
        }
        if (m_quit.load()) return;
        seen = m_generation.load();
        m_users.fetch_add(1);
        if (Loop* loop = m_loop.load()) work(*loop);
        m_users.fetch_sub(1);
    }
}

} // namespace veltrix::decimation::internal
