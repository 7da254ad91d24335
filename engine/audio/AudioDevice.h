#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/StringMap.h"
#include "engine/math/Vec.h"

namespace morvane {

class Path;
class Voice;

/// Where a sound is heard from, in the listener's space, in metres. The nearest sound is as loud as one at
/// `kNearestDistance`, and the gain falls as the inverse of the distance out to `kFarthestDistance`.
struct SoundPosition {
    static constexpr float kNearestDistance = 0.1f, kFarthestDistance = 100;

    Vec3 position;
    /// The way the sound faces.
    Vec3 direction{0, 1, 0};
};

/// What the device was told of a sound's place, as it reads it back.
struct SoundSpatialState {
    /// Placed in the listener's space; otherwise the sound plays at the listener, at full volume.
    bool spatial = false;
    bool inverseDistance = false;
    SoundPosition at;
    float nearestDistance = 0, farthestDistance = 0;
};

/// What the device knows of a sound before its first sample.
struct SoundStart {
    bool loop = false;
    /// Placed in the listener's space from the start; otherwise it plays at the listener, at full volume.
    std::optional<SoundPosition> at;
};

/// Controls a playing sound and stops it when dropped. Once the sound or its device has ended, it does nothing.
class SoundHandle {
public:
    SoundHandle() = default;
    explicit SoundHandle(std::weak_ptr<Voice> voice) : m_voice(std::move(voice)) {}
    SoundHandle(SoundHandle&&) noexcept = default;
    SoundHandle& operator=(SoundHandle&& other) noexcept;
    ~SoundHandle();

    /// Still held: the device plays it, or will, until it ends or is stopped.
    bool exists() const { return !m_voice.expired(); }
    bool isPlaying() const;
    void setVolume(float volume);
    /// A factor on the speed of playing. One that is not positive is ignored.
    void setPitch(float pitch);
    void setLooping(bool looping);
    /// From now on the sound is placed in the listener's space, with the gain falling with distance.
    void place(const SoundPosition& at);
    /// Null once the sound has ended.
    std::optional<SoundSpatialState> spatialState() const;

    /// Gives up control and lets the sound play to its end.
    void playOut() { m_voice.reset(); }

private:
    std::weak_ptr<Voice> m_voice;
};

/// Where the one who hears stands and looks, in metres.
struct SoundListener {
    Vec3 position;
    Vec3 forward{0, 1, 0};
    Vec3 up{0, 0, 1};
};

/// A stereo output that mixes sound files on a thread of its own. At most one exists; main thread only.
class AudioDevice {
public:
    static constexpr int kSampleRate = 48'000;
    static constexpr int kChannels = 2;

    enum class Output {
        Speakers, ///< the system's default device
        Loopback, ///< nothing is heard; `render` mixes on demand
        Named,    ///< the playback device of the name given
    };

    /// Null, with a warning, when there is no such output.
    static std::unique_ptr<AudioDevice> open(Output output, const std::string& name = {});
    /// The names of the playback devices, in the system's order; null when the system cannot list them.
    static std::optional<std::vector<std::string>> playbackDevices();
    ~AudioDevice();

    /// The system's name of the device; empty for a loopback device.
    const std::string& name() const { return m_name; }

    /// A file is decoded when it is first played, and kept. One that cannot be read is logged, and silent. A sound
    /// that the device cannot start gives no sound, and `startError` says why.
    [[nodiscard]] SoundHandle play(const Path& file, const SoundStart& start = {});
    /// The device's error code when the last `play` read its file but could not start the sound; 0 otherwise.
    int startError() const { return m_startError; }

    void setMasterVolume(float volume);
    void setListener(const SoundListener& listener);
    SoundListener listener() const;

    /// Mixes the next interleaved samples of a loopback device.
    void render(std::span<float> samples);

private:
    struct Context;

    AudioDevice(std::unique_ptr<Context> context, std::string name);
    unsigned bufferOf(const Path& file);

    std::unique_ptr<Context> m_context;
    std::string m_name;
    StringMap<unsigned> m_buffers;
    /// Oldest first.
    std::vector<std::shared_ptr<Voice>> m_voices;
    int m_startError = 0;
};

} // namespace morvane
