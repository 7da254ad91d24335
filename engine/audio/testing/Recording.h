#pragma once

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioDevice.h"

namespace morvane::test {

/// The left channel of the next moments of a loopback device.
class Recording {
public:
    Recording(AudioDevice& device, float seconds) : m_seconds(seconds) {
        std::vector<float> mixed(static_cast<size_t>(seconds * AudioDevice::kSampleRate) * AudioDevice::kChannels);
        device.render(mixed);
        for (size_t i = 0; i < mixed.size(); i += AudioDevice::kChannels)
            m_samples.push_back(mixed[i]);
    }

    float peak() const {
        return std::abs(std::ranges::max(m_samples, {}, [](float x) { return std::abs(x); }));
    }

    /// Of a pure tone, in hertz.
    float frequency() const {
        int rises = 0;
        for (size_t i = 1; i < m_samples.size(); ++i)
            rises += m_samples[i - 1] < 0 && m_samples[i] >= 0;
        return rises / m_seconds;
    }

private:
    float m_seconds;
    std::vector<float> m_samples;
};

/// A peak below this is silence.
inline constexpr float kInaudible = 1e-4f;

} // namespace morvane::test
