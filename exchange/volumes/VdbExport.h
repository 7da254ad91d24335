#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "exchange/payload/Payload.h"
#include "exchange/volumes/SculptStateGrid.h"

#include "engine/core/Result.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/math/Pose.h"

#include <memory>

namespace zq::volumeio {

/// Writes each placement of a volume leaf as a half-float level set in voxel units, named after the leaf as a valid
/// identifier unique in the file, with its colours beside it as "<name>_color" unless the colour format is None. The
/// grids' transforms carry the placement, the up axis and the unit of the options, and the file's metadata names the
/// exporter and carries the options' metadata. The path must end in exactly ".vdb" in an existing folder on disk, else
/// "Error.Export". The file is written beside the target and takes its place only when complete. Consumes the payload.
morvane::Result writeVdb(std::unique_ptr<meshio::Payload> payload, const meshio::ExportOptions& options,
                         const std::shared_ptr<meshio::ExportProgressTracker>& tracker);

/// The grids of one placement of a layer: its level set named `name`, and its colours unless the colour format is
/// None, both under the transform of `pose` in the file's axes and unit. Each block counts once in `counted`, and
/// `progress` follows `counted` out of `total`. No grids, with a warning, when the placement is too small for the
/// volume library in the chosen unit.
SculptStateGrids makeVdbGrids(const morvane::SculptState& state, const std::string& name, morvane::Pose pose,
                              const meshio::ExportOptions& options, morvane::SimpleProgressTracker& progress,
                              uint64_t& counted, uint64_t total);

} // namespace zq::volumeio
