#include "engine/audio/SoundEvent.h"

#include "engine/core/Log.h"
#include "engine/core/Path.h"

namespace morvane {
namespace {

AudioDevice* g_device = nullptr;
int g_suppressions = 0;
SoundEventObserver g_observer = nullptr;

} // namespace

Path soundEventFile(SoundEvent event) {
    std::string name = enumName(event);
    name[name.find('_')] = '/';
    return Path{PathRoot::RawAssetsDirectory, fmt::format("big/audio/wav/{}.wav", name)};
}

Sound startSoundEvent(SoundEvent event) {
    if (g_observer && g_suppressions == 0) g_observer(event);
    return g_device && g_suppressions == 0 ? g_device->play(soundEventFile(event)) : Sound{};
}

void playSoundEvent(SoundEvent event) {
    startSoundEvent(event).playOut();
}

void setSoundEventObserver(SoundEventObserver observer) {
    g_observer = observer;
}

ScopedSoundSuppression::ScopedSoundSuppression() {
    ++g_suppressions;
}

ScopedSoundSuppression::~ScopedSoundSuppression() {
    --g_suppressions;
}

AudioSession::AudioSession(AudioDevice::Output output) : m_device(AudioDevice::open(output)) {
    g_device = m_device.get();
    if (m_device)
        logInfo("audio: audio session started (48kHz, stereo)");
    else
        logWarning("audio: failed to start audio session");
}

AudioSession::~AudioSession() {
    g_device = nullptr;
}

} // namespace morvane
