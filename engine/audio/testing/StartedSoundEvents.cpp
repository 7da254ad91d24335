/*
 * Notes started sound events by standing in as the global observer and passing each event on to
 * the observer before it.
 */
#include "engine/audio/testing/StartedSoundEvents.h"

#include <algorithm>

#include "engine/core/Assert.h"

namespace morvane::test {
namespace {

StartedSoundEvents* g_keeper = nullptr;

} // namespace

StartedSoundEvents::StartedSoundEvents() {
    MORVANE_ASSERT(!g_keeper);
    g_keeper = this;
    // The lambda captures nothing, so it finds its instance through g_keeper, which must already
    // be set.
    m_previous = setSoundEventObserver([](SoundEvent event) {
        g_keeper->m_events.push_back(event);
        if (g_keeper->m_previous) g_keeper->m_previous(event);
    });
}

StartedSoundEvents::~StartedSoundEvents() {
    setSoundEventObserver(m_previous);
    g_keeper = nullptr;
}

long StartedSoundEvents::count(SoundEvent event) const {
    return std::ranges::count(m_events, event);
}

} // namespace morvane::test
