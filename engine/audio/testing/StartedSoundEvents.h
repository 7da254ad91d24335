#pragma once

#include <vector>

#include "engine/audio/SoundEvent.h"

namespace morvane::test {

/// While it lives, keeps the sound events that start on the device, in order; the observer that was there before
/// still hears each of them. One lives at a time.
class StartedSoundEvents {
public:
    StartedSoundEvents();
    StartedSoundEvents(const StartedSoundEvents&) = delete;
    StartedSoundEvents& operator=(const StartedSoundEvents&) = delete;
    ~StartedSoundEvents();

    const std::vector<SoundEvent>& events() const { return m_events; }
    /// How often `event` started.
    long count(SoundEvent event) const;

private:
    std::vector<SoundEvent> m_events;
    SoundEventObserver m_previous = nullptr;
};

} // namespace morvane::test
