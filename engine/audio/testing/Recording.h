#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace morvane::test {

/// Stereo sound as a device mixed it; what it tells is of the left channel unless asked.
class Recording {
public:
    static constexpr int kLeft = 0, kRight = 1;

    /// The next moments of a loopback device.
    Recording(AudioDevice& device, float seconds)
        : m_sampleRate(AudioDevice::kSampleRate),
          m_mixed(static_cast<size_t>(seconds * AudioDevice::kSampleRate) * AudioDevice::kChannels) {
        device.render(m_mixed);
    }
    /// What a device wrote to a sound file; none when the file cannot be read as stereo.
    static std::optional<Recording> read(const std::filesystem::path& file);

    float seconds() const { return float(m_mixed.size() / AudioDevice::kChannels) / float(m_sampleRate); }

    float peak(int channel = kLeft) const {
        float peak = 0;
        for (size_t i = channel; i < m_mixed.size(); i += AudioDevice::kChannels)
            peak = std::max(peak, std::abs(m_mixed[i]));
        return peak;
    }

    /// The mean of the squared samples.
    float power(int channel = kLeft) const {
        double sum = 0;
        for (size_t i = channel; i < m_mixed.size(); i += AudioDevice::kChannels)
            sum += double(m_mixed[i]) * m_mixed[i];
        return m_mixed.empty() ? 0.f : float(sum / double(m_mixed.size() / AudioDevice::kChannels));
    }

    /// Of a pure tone, in hertz.
    float frequency(int channel = kLeft) const {
        int rises = 0;
        for (size_t i = channel + AudioDevice::kChannels; i < m_mixed.size(); i += AudioDevice::kChannels)
            rises += m_mixed[i - AudioDevice::kChannels] < 0 && m_mixed[i] >= 0;
        return float(rises) / seconds();
    }

private:
    Recording(int sampleRate, std::vector<float> mixed) : m_sampleRate(sampleRate), m_mixed(std::move(mixed)) {}

    int m_sampleRate;
    /// Interleaved.
    std::vector<float> m_mixed;
};

/// A peak below this is silence.
inline constexpr float kInaudible = 1e-4f;

} // namespace morvane::test
