#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/core/StringMap.h"

namespace morvane {

class Path;
class Voice;

/// Controls a playing sound and stops it when dropped. Once the sound or its device has ended, it does nothing.
class Sound {
public:
    Sound() = default;
    explicit Sound(std::weak_ptr<Voice> voice) : m_voice(std::move(voice)) {}
    Sound(Sound&&) noexcept = default;
    Sound& operator=(Sound&& other) noexcept;
    ~Sound();

    bool isPlaying() const;
    void setVolume(float volume);
    /// A factor on the speed of playing. One that is not positive is ignored.
    void setPitch(float pitch);

    /// Gives up control and lets the sound play to its end.
    void playOut() { m_voice.reset(); }

private:
    std::weak_ptr<Voice> m_voice;
};

/// A stereo output that mixes sound files on a thread of its own. At most one exists; main thread only.
class AudioDevice {
public:
    static constexpr int kSampleRate = 48'000;
    static constexpr int kChannels = 2;

    enum class Output {
        Speakers, ///< the system's default device
        Loopback, ///< nothing is heard; `render` mixes on demand
    };

    /// Null, with a warning, when there is no such output.
    static std::unique_ptr<AudioDevice> open(Output output);
    ~AudioDevice();

    /// A file is decoded when it is first played, and kept. One that cannot be read is logged, and silent.
    [[nodiscard]] Sound play(const Path& file);

    void setMasterVolume(float volume);

    /// Mixes the next interleaved samples of a loopback device.
    void render(std::span<float> samples);

private:
    struct Context;

    explicit AudioDevice(std::unique_ptr<Context> context);
    unsigned bufferOf(const Path& file);

    std::unique_ptr<Context> m_context;
    StringMap<unsigned> m_buffers;
    /// Oldest first.
    std::vector<std::shared_ptr<Voice>> m_voices;
};

} // namespace morvane
