#include "exchange/volumes/SculptStateGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "exchange/volumes/ParallelWrittenGrid.h"
#include "sculpt/volume/SculptState.h"

#include "engine/core/async/ParallelFor.h"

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
    using FloatLeaf = openvdb::FloatTree::LeafNodeType;
    using ColorLeaf = openvdb::Vec3STree::LeafNodeType;
    const auto grid = ParallelWrittenGrid<openvdb::FloatTree>::create(kOutside);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    grid->setIsInWorldSpace(false);
    grid->setSaveFloatAsHalf(true);
    std::shared_ptr<ParallelWrittenGrid<openvdb::Vec3STree>> colors;
    if (withColors) {
        colors = ParallelWrittenGrid<openvdb::Vec3STree>::create(openvdb::Vec3s(0.0f));
        colors->setIsInWorldSpace(false);
        colors->setSaveFloatAsHalf(true);
    }

    struct Chunk {
        morvane::ChunkKey key;
        const morvane::BlockChunk* blocks;
        std::vector<std::unique_ptr<FloatLeaf>> leaves;
        std::vector<std::unique_ptr<ColorLeaf>> colorLeaves;
    };
    std::vector<Chunk> chunks;
    state.blocks.forEachChunk([&](morvane::ChunkKey key, const morvane::BlockChunk& blocks) {
        chunks.push_back({.key = key, .blocks = &blocks, .leaves = {}, .colorLeaves = {}});
    });
    // Our blocks are OpenVDB's leaves: each is made whole on its own, by offset, with no look-up per voxel, and the
    // trees take them in the order of the blocks.
    morvane::parallelFor(chunks, [&](Chunk& chunk) {
        morvane::IsoBlock distances;
        morvane::ColorBlock blockColors;
        for (int index = 0; index < morvane::kBlocksPerChunk; ++index) {
            const morvane::SDFBlockReadPtr block = chunk.blocks->block(index);
            // A flat block lies wholly inside or outside, and the flood fill gives it its sign.
            if (!block || block.range().min == block.range().max) continue;
            block.copyDistancesTo(distances);
            const morvane::Vec3i origin = morvane::blockOrigin(morvane::blockKeyInChunk(chunk.key, index));
            const openvdb::Coord corner(origin.x, origin.y, origin.z);
            auto& leaf = *chunk.leaves.emplace_back(std::make_unique<FloatLeaf>(corner, kOutside));
            for (int i = 0; i < morvane::kVoxelsPerBlock; ++i)
                leaf.setValueOn(vdbLeafOffset(i), distances[size_t(i)]);
            if (!colors) continue;
            block.copyColorsTo(blockColors, 0);
            auto& colorLeaf =
                *chunk.colorLeaves.emplace_back(std::make_unique<ColorLeaf>(corner, colors->background()));
            for (int i = 0; i < morvane::kVoxelsPerBlock; ++i)
                colorLeaf.setValueOn(vdbLeafOffset(i), linearColor(blockColors[size_t(i)]));
        }
    });
    for (Chunk& chunk : chunks) {
        if (onBlock)
            for (int block = 0; block < chunk.blocks->blockCount(); ++block)
                onBlock();
        for (std::unique_ptr<FloatLeaf>& leaf : chunk.leaves)
            grid->tree().addLeaf(leaf.release());
        for (std::unique_ptr<ColorLeaf>& leaf : chunk.colorLeaves)
            colors->tree().addLeaf(leaf.release());
    }
    openvdb::tools::signedFloodFillWithValues(grid->tree(), kOutside, -kOutside);
    return {.levelSet = grid, .colors = colors};
}

} // namespace zq::volumeio
