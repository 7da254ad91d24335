/*
 * Runs the stored removal at most once, as m_remove is emptied before the call.
 */
#include "engine/core/observable/Subscription.h"

#include "engine/core/Assert.h"

namespace morvane {

void Subscription::unsubscribe() {
    if (MORVANE_VERIFY(m_remove, "Can't unsubscribe an empty subscription")) std::exchange(m_remove, nullptr)();
}

} // namespace morvane
