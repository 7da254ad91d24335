#include "engine/core/observable/CurrentThreadLock.h"

#include "engine/core/Assert.h"
#include "engine/platform/Thread.h"

namespace morvane {

void CurrentThreadLock::lock() {
    std::int64_t unowned = kNoOwner;
    m_owner.compare_exchange_strong(unowned, currentThreadId());
    ++m_depth;
}

void CurrentThreadLock::unlock() {
    if (--m_depth != 0) return;
    // Nobody holds it now, so an owner left by an overlap goes too. None at all means the owner left while this
    // thread came in, which is no overlap.
    const std::int64_t owner = m_owner.exchange(kNoOwner);
    MORVANE_ASSERT(owner == currentThreadId() || owner == kNoOwner, "CurrentThreadLock: {} releasing lock owned by {}",
                   currentThreadId(), owner);
}

} // namespace morvane
