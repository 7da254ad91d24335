/*
 * Reads a stereo sound file, at the file's own sample rate, into samples held in memory.
 */
#include "engine/audio/testing/Recording.h"

#include <sndfile.hh>

namespace morvane::test {

std::optional<Recording> Recording::read(const std::filesystem::path& file) {
    SndfileHandle sound{file.string()};
    if (sound.error() || sound.channels() != AudioDevice::kChannels) return std::nullopt;
    std::vector<float> mixed(static_cast<size_t>(sound.frames() * sound.channels()));
    // The count returned is of samples, not frames, and may fall short of what was asked.
    mixed.resize(static_cast<size_t>(sound.read(mixed.data(), std::ssize(mixed))));
    return Recording(sound.samplerate(), std::move(mixed));
}

} // namespace morvane::test
