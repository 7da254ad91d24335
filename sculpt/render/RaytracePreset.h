#pragma once

#include <string>

#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace morvane {

struct RenderFrameInfo;
struct SculptRayTraceSettings;

/// The developer tools' preset: "vireo/raytraceSettings.json" among the raw assets.
Path rayTracePresetPath();

/// The preset as one compact line of JSON: {"RayTraceSettings": {...}, "SceneSettings": {...}}, keys in byte order.
std::string rayTracePresetText(const SculptRayTraceSettings& settings, const RenderFrameInfo& frame);

/// Replaces the file in one step; on failure the old one stays. Failures are logged with their reason.
Result saveRayTraceSettings(const SculptRayTraceSettings& settings, const RenderFrameInfo& frame, const Path& path);

/// A file that is not a JSON object changes nothing. Otherwise the values are read in order, the ray-trace settings
/// first, each applied as it is read, up to the first key that the file lacks or holds with another type; the result
/// and the log name it. Values are clamped to the developer panel's ranges.
Result loadRayTraceSettings(SculptRayTraceSettings& settings, RenderFrameInfo& frame, const Path& path);

/// Larger files are refused unread.
inline constexpr uint64_t kMaxRayTracePresetBytes = 64 * 1024;

} // namespace morvane
