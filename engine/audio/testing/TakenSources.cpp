#include "engine/audio/testing/TakenSources.h"

#include <AL/al.h>

namespace morvane::test {

TakenSources::TakenSources() {
    // Far more than any device gives out; the device refuses the first one beyond its limit.
    constexpr std::size_t kMostSources = 1 << 16;
    alGetError();
    while (m_sources.size() < kMostSources) {
        ALuint source = AL_NONE;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR || source == AL_NONE) break;
        m_sources.push_back(source);
    }
}

TakenSources::~TakenSources() {
    if (!m_sources.empty()) alDeleteSources(static_cast<ALsizei>(m_sources.size()), m_sources.data());
}

} // namespace morvane::test
