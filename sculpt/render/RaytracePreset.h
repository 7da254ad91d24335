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

/// Checks the whole file before it applies anything: a file that is not such a preset, lacks a key or holds a value of
/// another type changes nothing and says which, in the result and in the log. Values are clamped to the developer
/// panel's ranges.
Result loadRayTraceSettings(SculptRayTraceSettings& settings, RenderFrameInfo& frame, const Path& path);

/// Larger files are refused unread.
inline constexpr uint64_t kMaxRayTracePresetBytes = 64 * 1024;

} // namespace morvane
