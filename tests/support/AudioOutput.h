#pragma once

#include <filesystem>

namespace morvane::test {

/// The audio library's only playback device in tests, default or named. It needs no sound card: it writes what it is
/// given to `audioOutputFile()`, which holds the whole of it once the device has closed.
inline constexpr const char* kAudioOutputDevice = "Wave File Writer";

/// Sets the audio library up to play to the file, in a folder of `TMPDIR`. Before the library's first use.
void sendAudioOutputToFile();
/// Made again each time the device opens.
const std::filesystem::path& audioOutputFile();

} // namespace morvane::test
