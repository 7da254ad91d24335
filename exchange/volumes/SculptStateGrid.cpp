#include "exchange/volumes/SculptStateGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "sculpt/volume/SculptState.h"

static_assert(openvdb::FloatTree::LeafNodeType::DIM == morvane::kBlockSize, "a block is a leaf");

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
    static const std::array<float, 256> kLinear = [] {
        std::array<float, 256> values{};
        for (uint32_t byte = 0; byte < values.size(); ++byte)
            values[byte] = linearFromGammaByte(byte);
        return values;
    }();
    return {kLinear[packed & 0xff], kLinear[packed >> 8 & 0xff], kLinear[packed >> 16 & 0xff]};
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
        const openvdb::Coord corner(origin.x, origin.y, origin.z);
        // Our blocks are OpenVDB's leaves: each is written whole, by offset, with no look-up per voxel.
        auto& leaf = *accessor.touchLeaf(corner);
        auto* colorLeaf = colorAccessor ? colorAccessor->touchLeaf(corner) : nullptr;
        for (int i = 0; i < morvane::kVoxelsPerBlock; ++i) {
            const openvdb::Index offset = vdbLeafOffset(i);
            leaf.setValueOn(offset, distances[size_t(i)]);
            if (colorLeaf) colorLeaf->setValueOn(offset, linearColor(blockColors[size_t(i)]));
        }
    });
    openvdb::tools::signedFloodFillWithValues(grid->tree(), kOutside, -kOutside);
    return {.levelSet = grid, .colors = colors};
}

} // namespace zq::volumeio
