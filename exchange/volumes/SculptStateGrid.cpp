#include "exchange/volumes/SculptStateGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <mutex>

#include "sculpt/volume/SculptState.h"

namespace zq::volumeio {
namespace {

/// What a layer's level set reads beyond its band, in voxels.
constexpr float kOutside = morvane::kNarrowBand;

void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

} // namespace

std::shared_ptr<openvdb::GridBase> sculptStateToVdbGrid(const morvane::SculptState& state) {
    initializeOnce();
    const openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(kOutside);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    grid->setIsInWorldSpace(false);
    grid->setSaveFloatAsHalf(true);
    auto accessor = grid->getAccessor();
    morvane::IsoBlock distances;
    state.blocks.forEachBlock([&](morvane::BlockKey key, const morvane::SDFBlockReadPtr& block) {
        // A flat block lies wholly inside or outside, and the flood fill gives it its sign.
        if (block.range().min == block.range().max) return;
        block.copyDistancesTo(distances);
        const morvane::Vec3i origin = morvane::blockOrigin(key);
        for (int i = 0; i < morvane::kVoxelsPerBlock; ++i)
            accessor.setValueOn(openvdb::Coord(origin.x + (i & 7), origin.y + ((i >> 3) & 7), origin.z + (i >> 6)),
                                distances[size_t(i)]);
    });
    openvdb::tools::signedFloodFillWithValues(grid->tree(), kOutside, -kOutside);
    return grid;
}

} // namespace zq::volumeio
