// Conversion by vote: rays along all three axes classify every voxel, so that a mesh with a hole is still mostly
// decided by the two axes whose rays miss the hole.

#include "sculpt/convert/voting/VotingConversion.h"

#include <algorithm>
#include <atomic>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/convert/details/AxisSpans.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/kernels/VoxelBlock.h"

namespace morvane {

using namespace CompactLevelSetDetails;

namespace {

constexpr int kPassCount = 3;
/// Under `ConversionErrorPolicy::Fail` the axes may disagree only this near a triangle, in voxels.
constexpr float kSplitVoteTolerance = 0.05f;
/// The distance of a voxel whose cell has no block.
constexpr float kBeyondBand = 2.0f;
/// The colour of a run's end in a cell without a block.
constexpr uint32_t kUncoloredRun = 0xffffffff;

/// The inside along the rays of the three passes; pass A's rays run along axis (A + 2) mod 3.
using PassSpans = std::array<std::vector<CompactLevelSet::Column>, kPassCount>;

template <int A, class Mesh>
std::vector<CompactLevelSet::Column> passSpans(const std::vector<Mesh*>& meshes, const Vec3i& size) {
    const Vec3i dims = passDims<A>(size);
    std::vector<FragmentList> pixels(size_t(dims.x) * size_t(dims.y));
    for (const Mesh* mesh : meshes)
        rasterize<A>(pixels, dims, *mesh);
    sortDeepDepthBuffer(pixels);
    return fragmentsToSpans<A>(pixels, dims, nullptr, nullptr).spans;
}

bool covers(const CompactLevelSet::Column& spans, int depth) {
    return std::ranges::any_of(spans, [&](const CompactLevelSet::Span& span) {
        return span.start <= depth && depth < span.start + span.length;
    });
}

/// Which voxels along x the spans of one pass cover in each of a slice's rows, a bit for each.
class CoverRows {
public:
    CoverRows(size_t rows, int width) : m_words((size_t(width) + 63) / 64), m_bits(rows * m_words) {}

    void clear() { std::ranges::fill(m_bits, 0); }

    /// Marks x in the row for each depth in [0, depths) that the spans cover.
    void cover(const CompactLevelSet::Column& spans, int x, int depths) {
        for (const CompactLevelSet::Span& span : spans)
            for (int depth = std::max(span.start, 0); depth < std::min(span.start + span.length, depths); ++depth)
                m_bits[size_t(depth) * m_words + size_t(x) / 64] |= uint64_t(1) << (x % 64);
    }

    bool covered(size_t row, int x) const { return (m_bits[row * m_words + size_t(x) / 64] >> (x % 64)) & 1; }

private:
    size_t m_words;
    std::vector<uint64_t> m_bits;
};

/// Decides the voxels of columns [first, last), y + size.y z, and stops all columns once a vote splits under
/// `ConversionErrorPolicy::Fail`.
void voteColumns(size_t first, size_t last, const CompactLevelSet& levelSet, std::atomic<bool>& splitVote,
                 const PassSpans& passes, ConversionErrorPolicy policy, std::vector<CompactLevelSet::Column>& columns) {
    const Vec3i size = levelSet.size();
    const auto colorAt = [&](const Vec3i& voxel) {
        const CompactLevelSet::Block* block = levelSet.getBlock(voxel);
        return block ? block->color[voxelIndex(voxel)] : kUncoloredRun;
    };
    const auto distanceAt = [&](const Vec3i& voxel) {
        const CompactLevelSet::Block* block = levelSet.getBlock(voxel);
        return block ? block->distance[voxelIndex(voxel)] : kBeyondBand;
    };
    // The rays of pass 2 run along y, one for each x of a slice of z: laid out as rows along x once for the slice, so
    // that each of the slice's columns reads them in order.
    CoverRows slice(size_t(size.y), size.x);
    int sliceZ = -1;
    for (size_t column = first; column < last; ++column) {
        const int z = int(column / size_t(size.y)), y = int(column % size_t(size.y));
        if (z != sliceZ) {
            slice.clear();
            for (int x = 0; x < size.x; ++x)
                slice.cover(passes[2][size_t(z) + size_t(size.z) * size_t(x)], x, size.y);
            sliceZ = z;
        }
        const CompactLevelSet::Column& alongX = passes[1][size_t(y) + size_t(size.y) * size_t(z)];
        CompactLevelSet::Column& runs = columns[column];
        int open = -1;
        for (int x = 0; x < size.x; ++x) {
            if (splitVote.load(std::memory_order_relaxed)) return;
            const int votes = int(covers(passes[0][size_t(x) + size_t(size.x) * size_t(y)], z)) +
                              int(covers(alongX, x)) + int(slice.covered(size_t(y), x));
            if (policy == ConversionErrorPolicy::Fail && votes != 0 && votes != kPassCount &&
                std::abs(distanceAt({x, y, z})) > kSplitVoteTolerance) {
                splitVote.exchange(true);
                return;
            }
            const bool inside = votes >= 2;
            if (inside && open == -1) open = x;
            if (!inside && open != -1) {
                runs.push_back({open, x - open, colorAt({open, y, z}), colorAt({x - 1, y, z})});
                open = -1;
            }
        }
        if (open != -1) runs.push_back({open, size.x - open, colorAt({open, y, z}), colorAt({size.x - 1, y, z})});
    }
}

} // namespace

namespace CompactLevelSetDetails::CompactLevelSetInternal {

template <class Mesh>
bool convertNonwatertightMeshesToSDF(CompactLevelSet& levelSet, const std::vector<Mesh*>& meshes,
                                     ConversionErrorPolicy policy) {
    const Stopwatch total;
    for (const Mesh* mesh : meshes) {
        if (!isValidConversionInput(*mesh)) {
            logWarning(
                "Mesh to SDF: refused a mesh with vertices that are not finite or lie beyond the domain, or "
                "with indices that name no vertex");
            levelSet.clear();
            return false;
        }
    }
    for (Mesh* mesh : meshes)
        parallelFor(mesh->vertices,
                    [](auto& vertex) { vertex.position = mapComponents(vertex.position, snapToConversionGrid); });

    MeshToSdfProfile profile;
    for (const Mesh* mesh : meshes)
        if (!calcDistanceToTriangles(levelSet, *mesh)) return false;
    profile.genTriDistances = total.milliseconds();

    // The passes rasterise in batches of their own; the loop's caller runs passes and batches alongside the pool, so
    // they finish however few workers it has.
    const Stopwatch spans;
    PassSpans passes;
    const Vec3i size = levelSet.size();
    parallelForRange(kPassCount, kPassCount, [&](size_t pass) {
        passes[pass] = pass == 0   ? passSpans<0>(meshes, size)
                       : pass == 1 ? passSpans<1>(meshes, size)
                                   : passSpans<2>(meshes, size);
    });

    std::atomic<bool> splitVote = false;
    std::vector<CompactLevelSet::Column> columns(size_t(size.y) * size_t(size.z));
    parallelForBatch(columns.size(), defaultBatchCount(), [&](size_t first, size_t last) {
        voteColumns(first, last, levelSet, splitVote, passes, policy, columns);
    });
    if (splitVote) {
        logInfo("MeshToSdf: There was a split vote!");
        levelSet.clear();
        return false;
    }
    levelSet.setColumns(std::move(columns));
    profile.genSpans = spans.milliseconds();
    profile.total = total.milliseconds();
    profile.log();

    if (policy == ConversionErrorPolicy::Fail && !levelSet.verifyDistanceBounds()) {
        logInfo("MeshToSdf: Iso-values are not distance lower bounds.");
        levelSet.clear();
        return false;
    }
    return true;
}

template bool convertNonwatertightMeshesToSDF(CompactLevelSet&, const std::vector<MeshPosColor*>&,
                                              ConversionErrorPolicy);
template bool convertNonwatertightMeshesToSDF(CompactLevelSet&, const std::vector<MeshPosColorUVWithTexture*>&,
                                              ConversionErrorPolicy);

} // namespace CompactLevelSetDetails::CompactLevelSetInternal

} // namespace morvane
