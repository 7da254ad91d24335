/*
 * Turns a sculpt state into a float level-set tree and, on request, a colour tree, and finds where
 * such a tree and a state read differently. Blocks of varying distances become leaves in parallel,
 * one thread hands them to the trees, a flood fill signs the space between, and tiles then replace
 * the values that differ from the state. The same comparison serves twice: the conversion runs it
 * without the surface blocks to learn which tiles to set, and gridDisagreements runs it with them
 * on a finished grid. Parallel work is split by chunk or by tree node, each part filling its own
 * list, and the lists are joined in order afterwards.
 */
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
// A plain power curve, without the linear foot of sRGB; both directions must use the same exponent
// for bytes to survive the round trip.
constexpr float kGamma = 2.2f;

void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

using FloatTree = openvdb::FloatTree;
/// The sides of the grid's tiles by level, from a block up to a tile of the root.
constexpr int kLeafSide = FloatTree::LeafNodeType::DIM;
// The side of a node is the side of the tile that can stand in its place: 8 · 16 = 128 voxels
// here, and 128 · 32 = 4096 for the root's tiles below.
constexpr int kLowerTileSide = FloatTree::RootNodeType::ChildNodeType::ChildNodeType::DIM;
constexpr int kRootTileSide = FloatTree::RootNodeType::ChildNodeType::DIM;

// Levels as addTile counts them, where 0 is a single voxel. A side other than the three above
// would pass for a root tile.
openvdb::Index tileLevel(int side) {
    return side == kLeafSide ? 1 : side == kLowerTileSide ? 2 : 3;
}

openvdb::Coord coord(const morvane::Vec3i& voxel) {
    return {voxel.x, voxel.y, voxel.z};
}

/// The cubes within the cube at `origin` where the state has no block, as large as the grid's tiles allow.
void collectMissing(const morvane::BlockMap& blocks, const morvane::Vec3i& origin, int side,
                    std::vector<GridDisagreement>& missing) {
    if (side == kLeafSide) {
        if (!blocks.findAt(origin))
            missing.push_back({.origin = origin, .side = side, .held = kOutside, .stored = false});
        return;
    }
    // Counting the blocks first lets a full or an empty cube end the descent at once. A cube of
    // 128 has room for 16³ = 4096 blocks; with one of them present, the descent reports the other
    // 4095 one by one.
    const size_t held = blocks.keysInBox(morvane::voxelCube(origin, side)).size();
    const auto perSide = size_t(side / kLeafSide);
    if (held == perSide * perSide * perSide) return;
    if (held == 0) {
        missing.push_back({.origin = origin, .side = side, .held = kOutside, .stored = false});
        return;
    }
    // Follows the tree's own steps, 4096 to 128 to 8, so that each reported cube fits exactly one
    // tile and addTile can set it whole.
    const int childSide = side == kRootTileSide ? kLowerTileSide : kLeafSide;
    for (int x = 0; x < side; x += childSide)
        for (int y = 0; y < side; y += childSide)
            for (int z = 0; z < side; z += childSide)
                collectMissing(blocks, origin + morvane::Vec3i(x, y, z), childSide, missing);
}

/// The disagreements of the grid with the state; the values of its surface blocks only with `surfaces`.
std::vector<GridDisagreement> disagreements(const FloatTree& tree, const morvane::SculptState& state, bool surfaces) {
    using Lower = FloatTree::RootNodeType::ChildNodeType::ChildNodeType;
    using Upper = FloatTree::RootNodeType::ChildNodeType;
    // Points into the state's block map, which must stay unchanged while the chunks are in use.
    struct Chunk {
        morvane::ChunkKey key;
        const morvane::BlockChunk* blocks;
        std::vector<GridDisagreement> found;
    };
    std::vector<Chunk> chunks;
    state.blocks.forEachChunk([&](morvane::ChunkKey key, const morvane::BlockChunk& blocks) {
        chunks.push_back({.key = key, .blocks = &blocks, .found = {}});
    });
    morvane::parallelFor(chunks, [&](Chunk& chunk) {
        // The accessor caches the nodes it last visited, so each task needs one of its own.
        openvdb::tree::ValueAccessor<const FloatTree> values(tree);
        morvane::IsoBlock distances;
        for (int index = 0; index < morvane::kBlocksPerChunk; ++index) {
            const morvane::SDFBlockReadPtr block = chunk.blocks->block(index);
            if (!block) continue;
            const morvane::Vec3i origin = morvane::blockOrigin(morvane::blockKeyInChunk(chunk.key, index));
            const bool flat = block.range().min == block.range().max;
            // Skipping these blocks also means that each entry found without `surfaces` has a
            // value in `held`, which the conversion dereferences without a test.
            if (!flat && !surfaces) continue;
            const FloatTree::LeafNodeType* leaf = values.probeConstLeaf(coord(origin));
            bool agrees;
            if (!leaf) {
                // A tile reads one value over the block.
                agrees = flat && values.getValue(coord(origin)) == block.range().min;
            } else {
                if (flat) {
                    distances.fill(block.range().min);
                } else {
                    block.copyDistancesTo(distances);
                }
                const float* stored = leaf->buffer().data();
                agrees = true;
                // Exact equality, with no tolerance, and a NaN on either side counts as a
                // disagreement. The offsets must be translated: index 1, one step in x, is offset
                // 64 in the leaf.
                for (int i = 0; agrees && i < morvane::kVoxelsPerBlock; ++i)
                    agrees = stored[vdbLeafOffset(i)] == distances[size_t(i)];
            }
            if (!agrees)
                chunk.found.push_back({.origin = origin,
                                       .side = kLeafSide,
                                       .held = flat ? std::optional(block.range().min) : std::nullopt,
                                       .stored = true});
        }
    });
    std::vector<GridDisagreement> found;
    for (Chunk& chunk : chunks)
        found.insert(found.end(), chunk.found.begin(), chunk.found.end());

    // A block that the state lacks reads as outside: the tiles that read inside, node by node.
    std::vector<const Lower*> lower;
    std::vector<const Upper*> upper;
    tree.getNodes(lower);
    tree.getNodes(upper);
    const auto insideTiles = [&](const auto& nodes, int side) {
        std::vector<std::vector<GridDisagreement>> missing(nodes.size());
        morvane::parallelForRange(nodes.size(), [&](size_t n) {
            const auto& node = *nodes[n];
            for (openvdb::Index i = 0; i < node.NUM_VALUES; ++i) {
                // A slot of the table holds either a child or a value, so the mask must be tested
                // before the value is read. Children are covered by their own level.
                if (!node.isChildMaskOff(i) || !(node.getTable()[i].getValue() < 0)) continue;
                const openvdb::Coord at = node.offsetToGlobalCoord(i);
                collectMissing(state.blocks, {at.x(), at.y(), at.z()}, side, missing[n]);
            }
        });
        for (const std::vector<GridDisagreement>& some : missing)
            found.insert(found.end(), some.begin(), some.end());
    };
    insideTiles(lower, kLeafSide);
    insideTiles(upper, kLowerTileSide);
    // Inactive tiles are visited too, since the flood fill sets signs without making anything
    // active.
    for (auto tile = tree.root().cbeginValueAll(); tile; ++tile)
        if (*tile < 0)
            collectMissing(state.blocks, {tile.getCoord().x(), tile.getCoord().y(), tile.getCoord().z()}, kRootTileSide,
                           found);
    return found;
}

// Red is in the low byte and alpha is dropped. The table replaces three powers per voxel, and its
// static initialization is safe when several workers arrive first together.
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

// Only the low 8 bits count. Byte 255 gives 1, and 128 gives about 0.22.
float linearFromGammaByte(uint32_t byte) {
    return std::pow(float(byte & 0xff) / 255.0f, kGamma);
}

// NaN needs its own test because std::clamp passes it through, and converting it to an integer is
// undefined. Adding a half rounds to the nearest byte: 0.5 gives 186.08, then 186.58, cut to 186.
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
    // OpenVDB takes a grid without this mark to hold world-space distances, and importVdb would
    // then rescale them by the voxel size.
    grid->setIsInWorldSpace(false);
    // Values in memory stay full floats, and those are what gridDisagreements compares; the
    // narrowing happens when the leaves are encoded.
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
        // Owned here until a tree takes them, so an exception in between frees them.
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
            // All 512 voxels are made active, which matters later: the flood fill rewrites
            // inactive values only, so the copied distances keep both size and sign.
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
        // Called on the caller's thread, after the parallel work, so the callback may change plain
        // counters as makeVdbGrids does. It runs once per block rather than per leaf, to match a
        // total taken from blockCount.
        if (onBlock)
            for (int block = 0; block < chunk.blocks->blockCount(); ++block)
                onBlock();
        // Adding a leaf changes the tree's nodes and is not thread-safe, hence the serial loop.
        // The tree owns the leaf from here on.
        for (std::unique_ptr<FloatLeaf>& leaf : chunk.leaves)
            grid->tree().addLeaf(leaf.release());
        for (std::unique_ptr<ColorLeaf>& leaf : chunk.colorLeaves)
            colors->tree().addLeaf(leaf.release());
    }
    // Must come after the last leaf, from which it infers the signs, and before the tiles below,
    // which it would overwrite. Those tiles are active where the state stores a block and inactive
    // where it has none.
    openvdb::tools::signedFloodFillWithValues(grid->tree(), kOutside, -kOutside);
    // The fill guesses a sign from the surface blocks around; where the state has no surface block to go by, as
    // around solid blocks whose faces are the surface, it holds the state's own values. The surface blocks are the
    // leaves just made.
    for (const GridDisagreement& place : disagreements(grid->tree(), state, false))
        grid->tree().addTile(tileLevel(place.side), coord(place.origin), *place.held, place.stored);
    return {.levelSet = grid, .colors = colors};
}

// The cast is unchecked: the grid must be a float grid, as `levelSet` from sculptStateToVdbGrids
// is, and never the colour grid.
std::vector<GridDisagreement> gridDisagreements(const openvdb::GridBase& levelSet, const morvane::SculptState& state) {
    return disagreements(static_cast<const openvdb::FloatGrid&>(levelSet).tree(), state, true);
}

} // namespace zq::volumeio
