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
    samples.resize(file.read(samples.data(), std::ssize(samples)));

    ALuint buffer = AL_NONE;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, file.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(std::span(samples).size_bytes()), file.samplerate());
    return buffer;
}

} // namespace

/// One playing of a buffer, from the centre.
class Voice {
public:
    explicit Voice(ALuint buffer) {
        alGenSources(1, &m_source);
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcePlay(m_source);
    }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice() { alDeleteSources(1, &m_source); }

    bool isPlaying() const {
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }
    void set(ALenum parameter, float value) { alSourcef(m_source, parameter, value); }
    void stop() { alSourceStop(m_source); }

private:
    ALuint m_source = AL_NONE;
};

Sound& Sound::operator=(Sound&& other) noexcept {
    const Sound replaced{std::exchange(m_voice, std::move(other.m_voice))};
    return *this;
}

Sound::~Sound() {
    if (const auto voice = m_voice.lock()) voice->stop();
}

bool Sound::isPlaying() const {
    const auto voice = m_voice.lock();
    return voice && voice->isPlaying();
}

void Sound::setVolume(float volume) {
    if (const auto voice = m_voice.lock()) voice->set(AL_GAIN, std::max(0.f, volume));
}

void Sound::setPitch(float pitch) {
    if (const auto voice = m_voice.lock(); voice && pitch > 0) voice->set(AL_PITCH, pitch);
}

struct AudioDevice::Context {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;

    ~Context() {
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }
};

std::unique_ptr<AudioDevice> AudioDevice::open(Output output) {
    // Only a loopback device heeds the format.
    constexpr ALCint kAttributes[] = {
        ALC_FREQUENCY, kSampleRate, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    auto al = std::make_unique<Context>();
    al->device = output == Output::Loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
    if (al->device) al->context = alcCreateContext(al->device, kAttributes);
    if (!al->context || !alcMakeContextCurrent(al->context)) {
        logWarning("audio: engine init failed ({})", alcGetError(al->device));
        return nullptr;
    }
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(al)));
}

AudioDevice::AudioDevice(std::unique_ptr<Context> context) : m_context(std::move(context)) {}

AudioDevice::~AudioDevice() {
    m_voices.clear();
    for (const auto& [name, buffer] : m_buffers)
        alDeleteBuffers(1, &buffer);
}

unsigned AudioDevice::bufferOf(const Path& file) {
    const auto [entry, isNew] = m_buffers.try_emplace(file.toString());
    if (isNew) entry->second = decodeIntoBuffer(entry->first);
    return entry->second;
}

Sound AudioDevice::play(const Path& file) {
    const ALuint buffer = bufferOf(file);
    if (buffer == AL_NONE) return {};

    std::erase_if(m_voices, [](const auto& voice) { return !voice->isPlaying(); });
    if (m_voices.size() == kMaxVoices) m_voices.erase(m_voices.begin());
    return Sound{m_voices.emplace_back(std::make_shared<Voice>(buffer))};
}

void AudioDevice::setMasterVolume(float volume) {
    alListenerf(AL_GAIN, std::max(0.f, volume));
}

void AudioDevice::render(std::span<float> samples) {
    alcRenderSamplesSOFT(m_context->device, samples.data(), static_cast<ALCsizei>(samples.size() / kChannels));
}

} // namespace morvane
