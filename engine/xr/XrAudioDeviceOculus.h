#pragma once

// The call of XR_OCULUS_audio_device_guid, which the installed headers declare only for Windows, where wchar_t holds
// UTF-16. On this platform the runtime writes the name in UTF-16 code units all the same.

#include <openxr/openxr.h>

#include <cstdint>

namespace morvane {

/// The length of the name's buffer, with its ending 0.
inline constexpr uint32_t kXrAudioDeviceNameLength = 128;
using XrGetAudioOutputDeviceGuid = XrResult(XRAPI_PTR*)(XrInstance instance, char16_t buffer[kXrAudioDeviceNameLength]);

} // namespace morvane
