#pragma once

#include <atomic>
#include <cstdint>

namespace morvane {

/// A recursive lock that never waits. It excludes nobody, and reports an assertion when two threads held it at once.
class CurrentThreadLock {
public:
    void lock();
    void unlock();

private:
    static constexpr std::int64_t kNoOwner = -1;

    std::atomic<std::int64_t> m_owner = kNoOwner;
    std::atomic<std::uint32_t> m_depth = 0;
};

} // namespace morvane
