#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace morvane {

struct RaytraceSnapshotSettings;

/// The images of a still, in writing order.
enum class SnapshotImage { Render, Normal, Albedo, Depth, Hdr };

struct SnapshotFile {
    SnapshotImage image;
    Path path;
};

/// The files that a still's switches ask for, with their paths: the colour image at the base path, the others with
/// their suffixes beside it or in the sub-folder.
std::vector<SnapshotFile> snapshotFiles(const RaytraceSnapshotSettings& settings);

/// The depth plane as 16-bit samples from near (0) to far (65535) over the depths that are not 0, the background 65535;
/// inverted, the other way round.
std::vector<uint16_t> depthSamples(std::span<const float> depths, bool invert);

/// Writes the images that the switches ask for from a read-back of seven planes, each file whole or not at all. Stops
/// at the first file that cannot be written, and names it. Any thread.
Result writeSnapshotImages(std::span<const uint32_t> planes, const RaytraceSnapshotSettings& settings);

} // namespace morvane
