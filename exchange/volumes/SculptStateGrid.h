#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/math/Vec.h"

#include <openvdb/version.h>

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
}
} // namespace openvdb

namespace morvane {
class SculptState;
}

namespace zq::volumeio {

/// The state's distances as a float level-set grid in voxel coordinates, background 2 voxels outside, saved as half
/// floats. The blocks that hold the surface are written as leaves and the flood fill signs the rest; where its signs
/// are not what the state holds, as for solid blocks that no surface block closes off, tiles hold the state's values.
std::shared_ptr<openvdb::GridBase> sculptStateToVdbGrid(const morvane::SculptState& state);

/// A level set and the grid of its colours, both unnamed and without a transform.
struct SculptStateGrids {
    std::shared_ptr<openvdb::GridBase> levelSet;
    /// Linear red, green and blue in 0 to 1, as three floats; null when colours were not asked for.
    std::shared_ptr<openvdb::GridBase> colors;
};

/// `sculptStateToVdbGrid`, and with `withColors` the colours of the written voxels in a grid of three floats, saved as
/// half floats, background black. `onBlock` is called once for each block of the state, flat ones too.
SculptStateGrids sculptStateToVdbGrids(const morvane::SculptState& state, bool withColors,
                                       const std::function<void()>& onBlock = {});

/// A cube of voxels where a level-set grid reads otherwise than the state it was made from: a block, or blocks that the
/// state lacks within a tile of the grid that reads inside.
struct GridDisagreement {
    morvane::Vec3i origin;
    /// 8 for one block, or the side of a tile of the grid: 128 or 4096.
    int side = 0;
    /// What the state reads over the whole cube; `std::nullopt` for a block whose distances vary.
    std::optional<float> held;
    /// Whether the state holds blocks there, rather than reading as outside for want of them.
    bool stored = false;
};

/// The places where the grid reads otherwise than the state: each block of the state, its distances exactly, and the
/// tiles that read inside over blocks that the state lacks. Empty when the grid holds what the state holds.
std::vector<GridDisagreement> gridDisagreements(const openvdb::GridBase& levelSet, const morvane::SculptState& state);

/// The offset in an OpenVDB leaf, whose z runs fastest, of the voxel at `index` in our blocks, whose x runs fastest.
/// Both are 8³ voxels on the same lattice.
inline uint32_t vdbLeafOffset(int index) {
    const int x = index & 7, y = index >> 3 & 7, z = index >> 6;
    return uint32_t(x << 6 | y << 3 | z);
}

/// The linear value in 0 to 1 of an 8-bit channel that is stored with a gamma of 2.2.
float linearFromGammaByte(uint32_t byte);
/// The 8-bit channel, with a gamma of 2.2, of a linear value; values outside 0 to 1, and NaN, are clamped first.
uint32_t gammaByteFromLinear(float value);

} // namespace zq::volumeio
