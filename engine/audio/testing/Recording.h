#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace morvane::test {

/// The next moments of a loopback device; what it tells is of the left channel unless asked.
class Recording {
public:
    static constexpr int kLeft = 0, kRight = 1;

    Recording(AudioDevice& device, float seconds)
        : m_seconds(seconds),
          m_mixed(static_cast<size_t>(seconds * AudioDevice::kSampleRate) * AudioDevice::kChannels) {
        device.render(m_mixed);
    }

    float peak(int channel = kLeft) const {
        float peak = 0;
        for (size_t i = channel; i < m_mixed.size(); i += AudioDevice::kChannels)
            peak = std::max(peak, std::abs(m_mixed[i]));
        return peak;
    }

    /// Of a pure tone, in hertz.
    float frequency(int channel = kLeft) const {
        int rises = 0;
        for (size_t i = channel + AudioDevice::kChannels; i < m_mixed.size(); i += AudioDevice::kChannels)
            rises += m_mixed[i - AudioDevice::kChannels] < 0 && m_mixed[i] >= 0;
        return rises / m_seconds;
    }

private:
    float m_seconds;
    /// Interleaved.
    std::vector<float> m_mixed;
};

/// A peak below this is silence.
inline constexpr float kInaudible = 1e-4f;

} // namespace morvane::test
