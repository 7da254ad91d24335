#pragma once

#include "exchange/options/ImportOptions.h"

#include "engine/core/Result.h"
#include "engine/math/Pose.h"
#include "sculpt/volume/SculptState.h"

#include <memory>
#include <vector>

namespace morvane {
class SculptLayerManager;
}

namespace zq::volumeio {

/// One imported volume and the places of its copies, in scene space.
struct SculptStateAndInstances {
    morvane::SculptStateRef state;
    std::vector<morvane::Pose> instances;
    /// The grid's name, which its layers take.
    std::string name;
};

/// The most solid blocks that the inside tiles of one file may fill: 2^24 blocks of 8³ voxels.
inline constexpr uint64_t kMaxImportedInsideBlocks = uint64_t(1) << 24;

/// Each float level set of a volume file as a new volume of voxel size 1, placed by its transform and the options' up
/// axis and unit, in the file's order; colours come from a grid of three floats named after it with "_color" and the
/// same transform, else the options' fallback colour. Other grids are skipped with a warning. A file that cannot be
/// read gives "Error.Import"; one whose voxels leave the volume's domain or whose inside passes
/// `kMaxImportedInsideBlocks` says so, as does one without a level set that a layer can be made from, with the reason
/// of each grid. `notices`, when given, receives what the user should know of an import that succeeds: the grids left
/// out and why, colours that could not be used, and volumes whose shape or size a layer cannot hold as the file says,
/// with how much they changed. A grid comes from the file a leaf at a time, each leaving memory once its block is
/// written, so that the import holds little more than the volumes it makes. The tracker, which may be null, follows
/// the leaves written and is tested for cancellation before each grid and every few hundred leaves.
/// On the sculpt thread, or any thread while it is idle.
morvane::ResultOf<std::vector<SculptStateAndInstances>> importVdb(
    const meshio::ImportMorvaneOptions& options, const std::shared_ptr<meshio::ImportProgressTracker>& tracker,
    morvane::SculptLayerManager& layers, std::vector<morvane::LocId>* notices = nullptr);

} // namespace zq::volumeio
