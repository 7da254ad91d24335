/*
 * Stores a level set sparsely in two parts: columns of spans along x that mark runs of inside
 * voxels with their colours, and blocks of distances, found through an index with one entry per
 * cell. Spans carry the sign and blocks the magnitude, and extractBlock joins them into signed
 * distances. isRegionEmpty and isRegionFull let a caller settle uniform cells without extracting
 * them. The free functions prepare meshes for conversion: they compute bounds aligned to blocks,
 * shift vertices by an offset and check the input.
 */
#include "sculpt/convert/CompactLevelSet.h"

#include "sculpt/convert/textured/TexturedSculptMesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/volume/BlockKey.h"
#include "sculpt/volume/SDFBlock.h"

namespace morvane {
namespace {

/// What the cell index, the columns and one pass's depth buffer may take together before the blocks.
constexpr uint64_t kMaxFixedBytes = uint64_t{1} << 30;
constexpr uint64_t kBytesPerColumn = sizeof(CompactLevelSet::Column);

/// The blend of two colours at t, opaque.
uint32_t mixSpanColor(uint32_t start, uint32_t end, float t) {
    // The loop fills the three low bytes and leaves the top one as kOpaqueBlack has it. Adding 0.5
    // before the cut to int rounds to nearest: from 0 to 255 at t = 0.5 gives 127.5 + 0.5 = 128.
    uint32_t mixed = kOpaqueBlack;
    for (int shift = 0; shift < 24; shift += 8) {
        const float s = float(start >> shift & 0xff) / 255, e = float(end >> shift & 0xff) / 255;
        mixed |= uint32_t(int((s + (e - s) * t) * 255 + 0.5f)) << shift;
    }
    return mixed;
}

/// Sets the inside voxels of one row of a cell, from the spans of its column.
void fillRowFromSpans(CompactLevelSet::Block& scratch, const CompactLevelSet::Column& column, int cellX, int row) {
    for (const CompactLevelSet::Span& span : column) {
        const int end = span.start + span.length;
        // A span that ends exactly at cellX passes this test, but then lo equals hi and the loop
        // does nothing.
        if (end < cellX || span.start >= cellX + kBlockSize) continue;
        const int lo = std::clamp(span.start, cellX, cellX + kBlockSize);
        const int hi = std::clamp(end, cellX, cellX + kBlockSize);
        // Dividing by length - 1 gives the last voxel exactly the end colour: a span of 5 from x =
        // 6 has t = 0.5 at x = 8 and t = 1 at x = 10. A span of one voxel would divide by 0, hence
        // the lower limit of 1. As t counts from the span's start and not the cell's, colours run
        // on across cells.
        const float denominator = float(std::max(span.length - 1, 1));
        for (int x = lo; x < hi; ++x) {
            const float t = std::clamp(float(x - span.start) / denominator, 0.0f, 1.0f);
            const int index = (x - cellX) + kBlockSize * row;
            scratch.distance[index] = -CompactLevelSet::kNoDistance;
            scratch.color[index] = mixSpanColor(span.colorStart, span.colorEnd, t);
        }
    }
}

} // namespace

CompactLevelSet::CompactLevelSet(Vec3i size) : m_size(size) {
    MORVANE_ASSERT(size.x % kBlockSize == 0 && size.y % kBlockSize == 0 && size.z % kBlockSize == 0);
    // Needed beside the check above, because a negative multiple of the block size also leaves
    // remainder 0. A size of zero is allowed and gives no cells.
    MORVANE_ASSERT(allLessEqual(Vec3i(0), size));
    const Vec3i cells = size / kBlockSize;
    m_blockIndex.assign(size_t(cells.x) * size_t(cells.y) * size_t(cells.z), kNoBlock);
}

bool CompactLevelSet::fits(Vec3i size) {
    // Negative sizes have to be refused before the casts below, which would turn them into huge
    // unsigned numbers.
    for (int axis = 0; axis < 3; ++axis)
        if (size[axis] < 0 || size[axis] > 2 * kDomainExtent || size[axis] % kBlockSize != 0) return false;
    const uint64_t x = uint64_t(size.x), y = uint64_t(size.y), z = uint64_t(size.z);
    const uint64_t cells = (x / kBlockSize) * (y / kBlockSize) * (z / kBlockSize);
    const uint64_t largestPlane = std::max({x * y, y * z, z * x});
    // One column for each (y, z), plus a depth buffer as large as the largest of the three planes,
    // charged at the size of a column per entry. For 1024 x 1024 x 512 that is 524288 + 1048576 =
    // 1572864 entries beside the cell index.
    return cells * sizeof(uint32_t) + (y * z + largestPlane) * kBytesPerColumn <= kMaxFixedBytes;
}

std::unique_ptr<CompactLevelSet> CompactLevelSet::make(Vec3i size) {
    return fits(size) ? std::make_unique<CompactLevelSet>(size) : nullptr;
}

int64_t CompactLevelSet::cellIndexOf(const Vec3i& voxel) const {
    // Any voxel of a cell gives the cell's index, x running fastest. With 4 x 3 x 2 cells, cell
    // (1, 2, 1) is (1 * 3 + 2) * 4 + 1 = 21. The voxel must lie within the level set, as nothing
    // here checks it. placedBlockKeys inverts this order.
    const Vec3i cells = cellCounts(), cell = voxel / kBlockSize;
    return (int64_t(cell.z) * cells.y + cell.y) * cells.x + cell.x;
}

// Replaces all columns at once. Each column must list its spans by ascending start, which
// isRegionFull relies on.
void CompactLevelSet::setColumns(std::vector<Column> columns) {
    MORVANE_ASSERT(columns.size() == size_t(m_size.y) * size_t(m_size.z));
    m_columns = std::move(columns);
}

const CompactLevelSet::Block* CompactLevelSet::getBlock(const Vec3i& voxel) const {
    const uint32_t index = m_blockIndex[size_t(cellIndexOf(voxel))];
    return index == kNoBlock ? nullptr : &m_blocks[index];
}

CompactLevelSet::Block* CompactLevelSet::getBlock(const Vec3i& voxel) {
    // The cast is legal because this overload is only reached through an object that is not const.
    return const_cast<Block*>(std::as_const(*this).getBlock(voxel));
}

void CompactLevelSet::Block::clear() {
    distance.fill(kNoDistance);
    color.fill(kNoColor);
}

CompactLevelSet::Block& CompactLevelSet::getOrCreateBlock(int64_t cellIndex) {
    uint32_t& index = m_blockIndex[size_t(cellIndex)];
    if (index == kNoBlock) {
        // The index is taken before the block is appended, so it names the new one. Both steps
        // change shared state without a lock, so calls must not overlap.
        index = uint32_t(m_blocks.size());
        m_blocks.emplace_back().clear();
    }
    return m_blocks[index];
}

size_t CompactLevelSet::appendBlocks(std::span<const int64_t> cellIndices) {
    const size_t first = m_blocks.size();
    size_t count = first;
    for (const int64_t cell : cellIndices) {
        uint32_t& index = m_blockIndex[size_t(cell)];
        // Numbers the new blocks first, so that one resize makes room for them all. With 5 blocks
        // present and the new cells 7, 9, 7, cell 7 gets 5 and cell 9 gets 6; the repeated 7
        // already has its number, the count ends at 7 and 5 is returned. Unlike getOrCreateBlock,
        // this does not call clear() on the new blocks.
        if (index == kNoBlock) index = uint32_t(count++);
    }
    m_blocks.resize(count);
    return first;
}

bool CompactLevelSet::isRegionEmpty(const Vec3i& cell) const {
    // A cell with a block counts as not empty whatever the block holds.
    if (m_blockIndex[size_t(cellIndexOf(cell))] != kNoBlock) return false;
    if (m_columns.empty()) return true;
    for (int z = cell.z; z < cell.z + kBlockSize; ++z) {
        for (int y = cell.y; y < cell.y + kBlockSize; ++y) {
            for (const Span& span : column(y, z))
                if (cell.x < span.start + span.length && span.start < cell.x + kBlockSize) return false;
        }
    }
    return true;
}

bool CompactLevelSet::isRegionFull(const Vec3i& cell) const {
    // A block may hold part of the surface, so such a cell is never reported as full, even when
    // spans cover it.
    if (m_blockIndex[size_t(cellIndexOf(cell))] != kNoBlock || m_columns.empty()) return false;
    for (int z = cell.z; z < cell.z + kBlockSize; ++z) {
        for (int y = cell.y; y < cell.y + kBlockSize; ++y) {
            // Runs may touch or overlap, so the row is followed from span to span.
            int covered = cell.x;
            for (const Span& span : column(y, z)) {
                // With spans sorted by start, a gap here cannot be closed by a later one. From 0,
                // the spans [0, 3) and [2, 6) bring covered to 6; a next span starting at 7 leaves
                // voxel 6 open, and the row is not full.
                if (span.start > covered) break;
                covered = std::max(covered, span.start + span.length);
            }
            if (covered < cell.x + kBlockSize) return false;
        }
    }
    return true;
}

void CompactLevelSet::extractBlock(Block& out, const Vec3i& cell) const {
    out.distance.fill(kNoDistance);
    out.color.fill(kNoColor);
    // The spans must come first: they make their voxels negative, and the loop over the block
    // reads that sign back.
    if (!m_columns.empty()) {
        for (int k = 0; k < kBlockSize; ++k)
            for (int j = 0; j < kBlockSize; ++j)
                fillRowFromSpans(out, column(cell.y + j, cell.z + k), cell.x, j + kBlockSize * k);
    }
    const Block* block = getBlock(cell);
    if (!block) return;
    for (int i = 0; i < kVoxelsPerBlock; ++i) {
        const float distance = block->distance[i];
        // The block's value is a magnitude: 0.4 becomes -0.4 inside a span and stays 0.4
        // elsewhere. At kNarrowBand or beyond, the colour from the span stays.
        out.distance[i] = out.distance[i] >= 0 ? distance : -distance;
        if (distance < kNarrowBand) out.color[i] = block->color[i];
    }
}

std::vector<BlockKey> CompactLevelSet::placedBlockKeys(
    const Vec3i& origin, const std::function<bool(const Vec3i& cell, BlockKey key)>& isWanted) const {
    const Vec3i cells = cellCounts();
    const size_t count = size_t(cells.x) * size_t(cells.y) * size_t(cells.z);
    std::mutex lock;
    std::vector<BlockKey> keys;
    // Batches run at the same time, so isWanted must be callable from several threads. Each batch
    // gathers its own keys and takes the lock once; the order of the result depends on which batch
    // ends first.
    parallelForBatch(count, [&](size_t begin, size_t end) {
        std::vector<BlockKey> found;
        for (size_t index = begin; index < end; ++index) {
            // The inverse of cellIndexOf: with 4 x 3 x 2 cells, 21 gives x = 21 % 4 = 1, y = 5 % 3
            // = 2 and z = 21 / 12 = 1, then scaled to voxels.
            const Vec3i cell = Vec3i(int(index % size_t(cells.x)), int(index / size_t(cells.x) % size_t(cells.y)),
                                     int(index / (size_t(cells.x) * size_t(cells.y)))) *
                               kBlockSize;
            if (!isInDomain(origin + cell)) continue;
            const BlockKey key = blockKeyOf(origin + cell);
            if (isWanted(cell, key)) found.push_back(key);
        }
        const std::lock_guard guard(lock);
        keys.insert(keys.end(), found.begin(), found.end());
    });
    return keys;
}

// Counts the elements in use, not spare capacity.
int64_t CompactLevelSet::memoryUsage() const {
    int64_t spans = 0;
    for (const Column& column : m_columns)
        spans += int64_t(column.size());
    return int64_t(m_blockIndex.size()) * int64_t(sizeof(uint32_t)) +
           int64_t(m_blocks.size()) * int64_t(sizeof(Block)) + spans * int64_t(sizeof(Span));
}

bool CompactLevelSet::verifyDistanceBounds() const {
    // A true distance changes by at most 1 between voxels one apart; the extra tenth leaves room
    // for inexact values.
    constexpr float kLargestStep = 1.1f;
    const auto band = [](float distance) { return std::clamp(distance, kInsideDistance, kOutsideDistance); };
    Block cell;
    for (int z = 0; z < m_size.z; z += kBlockSize) {
        for (int y = 0; y < m_size.y; y += kBlockSize) {
            for (int x = 0; x < m_size.x; x += kBlockSize) {
                if (isRegionEmpty({x, y, z})) continue;
                extractBlock(cell, {x, y, z});
                // Stopping one short keeps index + step within the cell. Steps from one cell into
                // the next are therefore not compared.
                for (int k = 0; k < kBlockSize - 1; ++k) {
                    for (int j = 0; j < kBlockSize - 1; ++j) {
                        for (int i = 0; i < kBlockSize - 1; ++i) {
                            const int index = voxelIndex({i, j, k});
                            const float here = band(cell.distance[index]);
                            for (const int step : {1, kBlockSize, kBlockSize * kBlockSize})
                                if (std::abs(band(cell.distance[index + step]) - here) > kLargestStep) return false;
                        }
                    }
                }
            }
        }
    }
    return true;
}

// The size stays but the index goes, so the functions that look up a cell must not be called
// afterwards.
void CompactLevelSet::clear() {
    m_columns = {};
    m_blocks = {};
    m_blockIndex = {};
}

template <class Mesh>
VoxelBox computeMeshVoxelBounds(const std::vector<const Mesh*>& meshes) {
    constexpr float kMargin = 2;
    Aabb3f bounds;
    for (const Mesh* mesh : meshes)
        for (const auto& vertex : mesh->vertices)
            if (isFinite(vertex.position)) bounds.extend(vertex.position);
    if (bounds.isEmpty()) return {};
    // Beyond the domain nothing converts; the clamp keeps the conversion to int defined.
    constexpr float kReach = 2 * kDomainExtent;
    bounds = {clamp(bounds.min, Vec3(-kReach), Vec3(kReach)), clamp(bounds.max, Vec3(-kReach), Vec3(kReach))};
    // The mask needs a power of two and rounds down for negative numbers too: with blocks of 8, -3
    // becomes -8, where a division would give 0.
    const auto alignDown = [](float value) { return int(std::floor(value)) & ~(kBlockSize - 1); };
    // Subtracting 1 first keeps a value that is already aligned: with blocks of 8, 16 stays 16 and
    // 17 becomes 24.
    const auto alignUp = [](float value) { return ((int(std::ceil(value)) - 1) & ~(kBlockSize - 1)) + kBlockSize; };
    // The margin has to be added before aligning, or the box would no longer end on block borders.
    bounds = bounds.expanded(kMargin);
    return {{alignDown(bounds.min.x), alignDown(bounds.min.y), alignDown(bounds.min.z)},
            {alignUp(bounds.max.x), alignUp(bounds.max.y), alignUp(bounds.max.z)}};
}

// The template is defined in a source file, so another mesh type needs its own line here to link.
template VoxelBox computeMeshVoxelBounds(const std::vector<const MeshPosColor*>& meshes);
template VoxelBox computeMeshVoxelBounds(const std::vector<const MeshPosColorUVWithTexture*>& meshes);

namespace {

template <class Mesh>
void translateMeshList(const std::vector<Mesh*>& meshes, const Vec3i& offset) {
    // The offset is subtracted: a vertex at x = -3 with offset -8 moves to 5. A mesh listed twice
    // would be moved twice.
    const Vec3 shift(offset);
    for (Mesh* mesh : meshes)
        for (auto& vertex : mesh->vertices)
            vertex.position = vertex.position - shift;
}

template <class Mesh>
bool isValidMesh(const Mesh& mesh) {
    if (mesh.indices.size() % 3 != 0) return false;
    const Aabb3f domain(Vec3(kVoxelDomain.min), Vec3(kVoxelDomain.max));
    // Batches may set this at the same time, hence the atomic; they only ever store true, so their
    // order does not matter.
    std::atomic<bool> invalid = false;
    parallelForBatch(
        mesh.vertices.size(),
        [&](size_t begin, size_t end) {
            for (size_t index = begin; index < end; ++index)
                if (!domain.contains(mesh.vertices[index].position)) invalid = true;
        },
        &invalid);
    // An index equal to the vertex count is already out of range. A mesh with neither vertices nor
    // indices passes both loops and is valid.
    parallelForBatch(
        mesh.indices.size(),
        [&](size_t begin, size_t end) {
            for (size_t index = begin; index < end; ++index)
                if (mesh.indices[index] >= mesh.vertices.size()) invalid = true;
        },
        &invalid);
    return !invalid;
}

} // namespace

void translateMeshes(const std::vector<MeshPosColor*>& meshes, const Vec3i& offset) {
    translateMeshList(meshes, offset);
}

void translateMeshes(const std::vector<MeshPosColorUVWithTexture*>& meshes, const Vec3i& offset) {
    translateMeshList(meshes, offset);
}

bool isValidConversionInput(const MeshPosColor& mesh) {
    return isValidMesh(mesh);
}

bool isValidConversionInput(const MeshPosColorUVWithTexture& mesh) {
    return isValidMesh(mesh);
}

} // namespace morvane
