#include "exchange/volumes/SculptStateGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "sculpt/volume/SculptState.h"

namespace zq::volumeio {
namespace {

/// What a layer's level set reads beyond its band, in voxels.
constexpr float kOutside = morvane::kNarrowBand;
constexpr float kGamma = 2.2f;

void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

openvdb::Vec3s linearColor(uint32_t packed) {
    return {linearFromGammaByte(packed & 0xff), linearFromGammaByte(packed >> 8 & 0xff),
            linearFromGammaByte(packed >> 16 & 0xff)};
}

} // namespace

float linearFromGammaByte(uint32_t byte) {
    return std::pow(float(byte & 0xff) / 255.0f, kGamma);
}

uint32_t gammaByteFromLinear(float value) {
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return uint32_t(255.0f * std::pow(clamped, 1.0f / kGamma) + 0.5f) & 0xff;
}

std::shared_ptr<openvdb::GridBase> sculptStateToVdbGrid(const morvane::SculptState& state) {
    return sculptStateToVdbGrids(state, false).levelSet;
}

SculptStateGrids sculptStateToVdbGrids(const morvane::SculptState& state, bool withColors,
                                       const std::function<void()>& onBlock) {
    initializeOnce();
    const openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(kOutside);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    grid->setIsInWorldSpace(false);
    grid->setSaveFloatAsHalf(true);
    openvdb::Vec3SGrid::Ptr colors;
    if (withColors) {
        colors = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
        colors->setIsInWorldSpace(false);
        colors->setSaveFloatAsHalf(true);
    }
    auto accessor = grid->getAccessor();
    std::optional<openvdb::Vec3SGrid::Accessor> colorAccessor;
    if (colors) colorAccessor.emplace(colors->getAccessor());
    morvane::IsoBlock distances;
    morvane::ColorBlock blockColors;
    state.blocks.forEachBlock([&](morvane::BlockKey key, const morvane::SDFBlockReadPtr& block) {
        if (onBlock) onBlock();
        // A flat block lies wholly inside or outside, and the flood fill gives it its sign.
        if (block.range().min == block.range().max) return;
        block.copyDistancesTo(distances);
        if (colorAccessor) block.copyColorsTo(blockColors, 0);
        const morvane::Vec3i origin = morvane::blockOrigin(key);
        for (int i = 0; i < morvane::kVoxelsPerBlock; ++i) {
            const openvdb::Coord voxel(origin.x + (i & 7), origin.y + ((i >> 3) & 7), origin.z + (i >> 6));
            accessor.setValueOn(voxel, distances[size_t(i)]);
            if (colorAccessor) colorAccessor->setValueOn(voxel, linearColor(blockColors[size_t(i)]));
        }
    });
    openvdb::tools::signedFloodFillWithValues(grid->tree(), kOutside, -kOutside);
    return {.levelSet = grid, .colors = colors};
}

} // namespace zq::volumeio
