#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sculpt/kernels/VoxelBlock.h"
#include "sculpt/mesher/MeshPosColor.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

class ComposedProgressTracker;
struct MeshPosColorUVWithTexture;
struct MeshToSdfDebug;
struct SignSource;

/// A box of voxels from `min` up to just before `max`. Both are multiples of 8.
struct VoxelBox {
    Vec3i min;
    Vec3i max;

    Vec3i size() const { return max - min; }
    bool operator==(const VoxelBox&) const = default;
};

/// The signed-distance volume that a conversion from meshes makes on its way into a layer. Its inside is kept as runs
/// of voxels along x, one list for each (y, z) column, and its distances only in the 8³ cells near the surface: storage
/// follows the surface, not the box. Voxel (x, y, z) is at the point (x, y, z) of its own frame.
///
/// The converting thread builds it; once filled, any number of threads may read it. Its creator owns it and drops it
/// after use.
class CompactLevelSet {
public:
    /// A run of inside voxels from `start` up to just before `start + length`. The colours are those of its first and
    /// last voxel; the ones between are blended.
    struct Span {
        int32_t start = 0;
        int32_t length = 0;
        uint32_t colorStart = 0;
        uint32_t colorEnd = 0;
    };
    static_assert(sizeof(Span) == 16);

    /// One cell near the surface: the unsigned distance from each voxel to the nearest triangle, and that point's
    /// colour. Voxels beyond the band keep `kNoDistance` and `kNoColor`.
    struct Block {
        /// Leaves the voxels as they come, for whoever fills them next.
        Block() {}

        IsoBlock distance;
        ColorBlock color;

        /// As a new block starts: nothing computed.
        void clear();
    };
    static_assert(sizeof(Block) == 4096);

    using Column = std::vector<Span>;

    static constexpr float kNoDistance = std::numeric_limits<float>::max();
    /// White without alpha: a voxel that no surface has coloured.
    static constexpr uint32_t kNoColor = 0x00ffffff;
    static constexpr uint32_t kNoBlock = ~uint32_t{0};

    /// `size` is a multiple of 8 on each axis, possibly 0. See `fits` for what may be asked.
    explicit CompactLevelSet(Vec3i size);
    CompactLevelSet(CompactLevelSet&&) = default;
    CompactLevelSet& operator=(CompactLevelSet&&) = default;

    /// Whether a box of `size` keeps its fixed storage, the cell index and the columns, within what a conversion may
    /// take. A size beyond it is refused rather than allocated.
    static bool fits(Vec3i size);
    /// A level set of `size`, or null when it does not fit.
    static std::unique_ptr<CompactLevelSet> make(Vec3i size);

    Vec3i size() const { return m_size; }
    Vec3i cellCounts() const { return m_size / kBlockSize; }
    /// The cell of a voxel, which must lie within the box.
    int64_t cellIndexOf(const Vec3i& voxel) const;

    /// The columns, y + z * size.y, once a conversion has installed them.
    const std::vector<Column>& columns() const { return m_columns; }
    void setColumns(std::vector<Column> columns);
    const Column& column(int y, int z) const { return m_columns[size_t(y) + size_t(m_size.y) * size_t(z)]; }

    const std::vector<Block>& blocks() const { return m_blocks; }
    std::vector<Block>& blocks() { return m_blocks; }
    /// The block of the cell that holds a voxel, or null.
    const Block* getBlock(const Vec3i& voxel) const;
    Block* getBlock(const Vec3i& voxel);
    /// Adds the cell's block if it has none. It may move all blocks; single-threaded.
    Block& getOrCreateBlock(int64_t cellIndex);
    /// Adds blocks, all at once, for those of the cells that have none, and leaves them for the caller to `clear`,
    /// which workers may do side by side. Gives the position of the first. It may move all blocks; single-threaded.
    size_t appendBlocks(std::span<const int64_t> cellIndices);
    uint32_t blockIndexOf(int64_t cellIndex) const { return m_blockIndex[size_t(cellIndex)]; }

    /// Whether the cell whose first voxel is `cell` is wholly outside: no block, and no span reaching into it.
    bool isRegionEmpty(const Vec3i& cell) const;
    /// Whether the cell whose first voxel is `cell` is wholly inside, beyond the band: no block, and every row covered.
    bool isRegionFull(const Vec3i& cell) const;
    /// The signed distances and colours of a cell. Voxels far inside read -`kNoDistance` with the colour of their
    /// span, far outside `kNoDistance` and `kNoColor`; near the surface, the block's distance with the spans' sign.
    void extractBlock(Block& out, const Vec3i& cell) const;

    /// The keys of the blocks that the cells cover once its first voxel is placed at `origin`, for the cells within the
    /// voxel domain that `isWanted` accepts, in any order. `isWanted` gets the cell's first voxel in the set's own
    /// frame and the block's key, on several threads at once.
    std::vector<BlockKey> placedBlockKeys(const Vec3i& origin,
                                          const std::function<bool(const Vec3i& cell, BlockKey key)>& isWanted) const;

    /// 4 bytes for each cell, 4096 for each block and 16 for each span.
    int64_t memoryUsage() const;
    /// Whether neighbouring voxels within each cell differ by at most a little more than a voxel, once clamped to the
    /// band: the spans and the blocks agree on where the surface is.
    bool verifyDistanceBounds() const;

    /// Fills a new level set from meshes in its frame, which must be closed unless `signSource` tells what lies beyond
    /// the box. Their vertices come back snapped to 1/2048 of a voxel, as they were converted. False, with nothing
    /// installed, for meshes that are not valid conversion input, for a cancellation, or where no axis decides every
    /// ray; the level set is then dropped.
    /// `debug`, when given, receives what the pass whose rays were kept saw.
    bool convertMeshes(const std::vector<MeshPosColor*>& meshes, const SignSource* signSource = nullptr,
                       ComposedProgressTracker* progress = nullptr, const MeshToSdfDebug* debug = nullptr);

    /// Drops everything. A cleared level set is not read again.
    void clear();

private:
    Vec3i m_size;
    std::vector<Column> m_columns;
    std::vector<Block> m_blocks;
    std::vector<uint32_t> m_blockIndex;
};

/// The box that the meshes' finite vertices need, with a margin of two voxels, aligned to cells, and clamped to twice
/// the domain. The empty box at the origin when there is no vertex.
template <class Mesh>
VoxelBox computeMeshVoxelBounds(const std::vector<const Mesh*>& meshes);

/// Moves every vertex by -offset.
void translateMeshes(const std::vector<MeshPosColor*>& meshes, const Vec3i& offset);
void translateMeshes(const std::vector<MeshPosColorUVWithTexture*>& meshes, const Vec3i& offset);

/// Whether every vertex is finite, lies within the volume domain, and every index names a vertex of a whole triangle.
bool isValidConversionInput(const MeshPosColor& mesh);
bool isValidConversionInput(const MeshPosColorUVWithTexture& mesh);

} // namespace morvane
