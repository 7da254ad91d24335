/*
 * Decodes sound files into OpenAL buffers and plays them through sources that the device owns.
 * `open` builds the context, `play` finds or decodes the buffer and starts a `Voice`, and the
 * caller gets a handle that holds the voice only weakly. A handle therefore cannot keep a sound
 * alive: once the device drops the voice, by sweep, by eviction or at its own end, calls through
 * the handle do nothing. AL calls act on the current context, so sources and buffers must go
 * before the context does.
 */
#include "engine/audio/AudioDevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <sndfile.hh>

#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Path.h"

namespace morvane {
namespace {

/// Beyond this many sounds at once, the oldest gives way.
constexpr size_t kMaxVoices = 64;

ALuint decodeIntoBuffer(const std::string& fileName) {
    SndfileHandle file{fileName};
    if (file.error() || file.channels() > AudioDevice::kChannels) {
        logWarning("audio: failed to load sound '{}' ({})", fileName, file.strError());
        return AL_NONE;
    }
    std::vector<short> samples(file.frames() * file.channels());
    // `read` returns the number of samples it delivered, so a file shorter than its header claims
    // leaves no silent tail. One second of 48 kHz stereo is 48,000 frames, 96,000 samples and
    // 192,000 bytes.
    samples.resize(file.read(samples.data(), std::ssize(samples)));

    ALuint buffer = AL_NONE;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, file.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(std::span(samples).size_bytes()), file.samplerate());
    return buffer;
}

} // namespace

/// One playing of a buffer: at the listener until it is placed.
class Voice {
public:
    Voice(ALuint buffer, const SoundStart& start) {
        // Clears an error left by an earlier call, so that the check below judges only
        // `alGenSources`.
        alGetError();
        alGenSources(1, &m_source);
        // A device that has no source left to give starts nothing.
        if ((m_error = alGetError()) != AL_NO_ERROR) {
            m_source = AL_NONE;
            return;
        }
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(buffer));
        // Relative to the listener, with OpenAL's default position of zero, means exactly at the
        // listener.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(m_source, AL_DISTANCE_MODEL, AL_NONE);
        setLooping(start.loop);
        if (start.at) place(*start.at);
        // The mixer runs on its own thread and may take the first samples at once: all of the above comes first.
        alSourcePlay(m_source);
        m_error = alGetError();
    }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice() {
        if (m_source != AL_NONE) alDeleteSources(1, &m_source);
    }

    /// The device's error when the sound could not start; AL_NO_ERROR once it has.
    ALenum error() const { return m_error; }

    bool isPlaying() const {
        // Stays stopped if the query fails, so a voice without a source counts as not playing.
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }
    void set(ALenum parameter, float value) { alSourcef(m_source, parameter, value); }
    void setLooping(bool looping) { alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE); }
    void stop() { alSourceStop(m_source); }

    void place(const SoundPosition& at) {
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcei(m_source, AL_DISTANCE_MODEL, AL_INVERSE_DISTANCE_CLAMPED);
        alSourcef(m_source, AL_REFERENCE_DISTANCE, SoundPosition::kNearestDistance);
        alSourcef(m_source, AL_MAX_DISTANCE, SoundPosition::kFarthestDistance);
        alSource3f(m_source, AL_POSITION, at.position.x, at.position.y, at.position.z);
        alSource3f(m_source, AL_DIRECTION, at.direction.x, at.direction.y, at.direction.z);
    }

    SoundSpatialState spatialState() const {
        ALint relative = AL_TRUE, model = AL_NONE;
        alGetSourcei(m_source, AL_SOURCE_RELATIVE, &relative);
        alGetSourcei(m_source, AL_DISTANCE_MODEL, &model);
        SoundSpatialState state{.spatial = relative == AL_FALSE,
                                .inverseDistance = model == AL_INVERSE_DISTANCE_CLAMPED};
        alGetSource3f(m_source, AL_POSITION, &state.at.position.x, &state.at.position.y, &state.at.position.z);
        alGetSource3f(m_source, AL_DIRECTION, &state.at.direction.x, &state.at.direction.y, &state.at.direction.z);
        alGetSourcef(m_source, AL_REFERENCE_DISTANCE, &state.nearestDistance);
        alGetSourcef(m_source, AL_MAX_DISTANCE, &state.farthestDistance);
        return state;
    }

private:
    ALuint m_source = AL_NONE;
    ALenum m_error = AL_NO_ERROR;
};

SoundHandle& SoundHandle::operator=(SoundHandle&& other) noexcept {
    // The old voice moves into `replaced`, whose destructor stops it on return; a plain move of
    // the weak pointer would leave it playing with nobody to control it.
    const SoundHandle replaced{std::exchange(m_voice, std::move(other.m_voice))};
    return *this;
}

SoundHandle::~SoundHandle() {
    // Stopping leaves the voice in the device's list until a later `play` sweeps it out. A handle
    // that was moved from or played out locks nothing and stops nothing.
    if (const auto voice = m_voice.lock()) voice->stop();
}

bool SoundHandle::isPlaying() const {
    const auto voice = m_voice.lock();
    return voice && voice->isPlaying();
}

void SoundHandle::setVolume(float volume) {
    if (const auto voice = m_voice.lock()) voice->set(AL_GAIN, std::max(0.f, volume));
}

void SoundHandle::setPitch(float pitch) {
    if (const auto voice = m_voice.lock(); voice && pitch > 0) voice->set(AL_PITCH, pitch);
}

void SoundHandle::setLooping(bool looping) {
    if (const auto voice = m_voice.lock()) voice->setLooping(looping);
}

void SoundHandle::place(const SoundPosition& at) {
    if (const auto voice = m_voice.lock()) voice->place(at);
}

std::optional<SoundSpatialState> SoundHandle::spatialState() const {
    const auto voice = m_voice.lock();
    return voice ? std::optional(voice->spatialState()) : std::nullopt;
}

struct AudioDevice::Context {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;

    // Also cleans up after an `open` that failed half way, hence the null checks. The order is
    // fixed: the context must not be current when it is destroyed, and a device cannot close while
    // it still has one.
    ~Context() {
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }
};

std::unique_ptr<AudioDevice> AudioDevice::open(Output output, const std::string& name) {
    // Only a loopback device heeds the format.
    constexpr ALCint kAttributes[] = {
        ALC_FREQUENCY, kSampleRate, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    auto al = std::make_unique<Context>();
    switch (output) {
        case Output::Speakers: al->device = alcOpenDevice(nullptr); break;
        case Output::Loopback: al->device = alcLoopbackOpenDeviceSOFT(nullptr); break;
        case Output::Named: al->device = alcOpenDevice(name.c_str()); break;
    }
    if (al->device) al->context = alcCreateContext(al->device, kAttributes);
    if (!al->context || !alcMakeContextCurrent(al->context)) {
        logWarning("audio: engine init failed ({})", alcGetError(al->device));
        return nullptr;
    }
    // Sounds that are not placed play at the listener, untouched by distance; placed ones choose their own model.
    alEnable(AL_SOURCE_DISTANCE_MODEL);
    const ALCchar* opened = output == Output::Loopback ? nullptr : alcGetString(al->device, ALC_ALL_DEVICES_SPECIFIER);
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(al), opened ? opened : ""));
}

std::optional<std::vector<std::string>> AudioDevice::playbackDevices() {
    if (!alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")) return std::nullopt;
    // A list of names, each ended by a NUL, and the list by a second one.
    std::vector<std::string> names;
    // For "A\0BC\0\0" the pointer moves on by 2, then by 3, and lands on the final NUL, which ends
    // the loop. A null or empty list gives no names.
    for (const ALCchar* name = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER); name && *name;
         name += names.back().size() + 1)
        names.emplace_back(name);
    return names;
}

AudioDevice::AudioDevice(std::unique_ptr<Context> context, std::string name)
    : m_context(std::move(context)), m_name(std::move(name)) {}

AudioDevice::~AudioDevice() {
    // Sources go first, since OpenAL refuses to delete a buffer that a source still uses. The
    // context is a member and so outlives this body.
    m_voices.clear();
    for (const auto& [name, buffer] : m_buffers)
        alDeleteBuffers(1, &buffer);
}

unsigned AudioDevice::bufferOf(const Path& file) {
    const auto [entry, isNew] = m_buffers.try_emplace(file.toString());
    // A failed decode is stored too, as AL_NONE, so this device warns about the file once and does
    // not read it again.
    if (isNew) entry->second = decodeIntoBuffer(entry->first);
    return entry->second;
}

SoundHandle AudioDevice::play(const Path& file, const SoundStart& start) {
    m_startError = 0;
    const ALuint buffer = bufferOf(file);
    if (buffer == AL_NONE) return {};

    // Finished voices leave the list only here, so `exists` on a handle can stay true after
    // `isPlaying` has turned false, until a later call gets this far. Sweeping first means that a
    // playing sound gives way only when all 64 are still playing; then the front one, the oldest,
    // is destroyed and the new one makes 64 again.
    std::erase_if(m_voices, [](const auto& voice) { return !voice->isPlaying(); });
    if (m_voices.size() == kMaxVoices) m_voices.erase(m_voices.begin());
    auto voice = std::make_shared<Voice>(buffer, start);
    m_startError = voice->error();
    // The failed voice never entered the list, so it ends on return; its error has already been
    // copied out for `startError`.
    if (m_startError != AL_NO_ERROR) return {};
    return SoundHandle{m_voices.emplace_back(std::move(voice))};
}

void AudioDevice::setMasterVolume(float volume) {
    alListenerf(AL_GAIN, std::max(0.f, volume));
}

void AudioDevice::setListener(const SoundListener& listener) {
    // OpenAL takes the orientation as six floats, forward first and then up; `listener` unpacks
    // them in the same order.
    const ALfloat orientation[] = {listener.forward.x, listener.forward.y, listener.forward.z,
                                   listener.up.x,      listener.up.y,      listener.up.z};
    alListener3f(AL_POSITION, listener.position.x, listener.position.y, listener.position.z);
    alListenerfv(AL_ORIENTATION, orientation);
}

SoundListener AudioDevice::listener() const {
    SoundListener listener;
    ALfloat orientation[6] = {};
    alGetListener3f(AL_POSITION, &listener.position.x, &listener.position.y, &listener.position.z);
    alGetListenerfv(AL_ORIENTATION, orientation);
    listener.forward = {orientation[0], orientation[1], orientation[2]};
    listener.up = {orientation[3], orientation[4], orientation[5]};
    return listener;
}

void AudioDevice::render(std::span<float> samples) {
    // The call counts frames, not floats: a span of 960 floats is 480 stereo frames, 10 ms at 48
    // kHz.
    alcRenderSamplesSOFT(m_context->device, samples.data(), static_cast<ALCsizei>(samples.size() / kChannels));
}

} // namespace morvane
