#pragma once

#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/details/DeepDepthBuffer.h"

namespace morvane {
class CollectionProgressTracker;
}

namespace morvane::CompactLevelSetDetails {

/// The inside along the rays of one pass, as runs of voxels along each ray.
struct AxisSpans {
    int width = 0;
    int height = 0;
    /// One list for each pixel, u + width v.
    std::vector<CompactLevelSet::Column> spans;
    /// The rays whose start the sign source could not tell: bytes, as rows are walked in parallel.
    std::vector<uint8_t> undecided;

    void init(int w, int h);
    bool hasUndecided() const;
};

/// The pixels where a vertex lies exactly on the near face (depth 0) or the far face of the box: where a region's mesh
/// was cut open.
struct SnappedPixels {
    std::vector<uint8_t> nearSnapped;
    std::vector<uint8_t> farSnapped;
};

template <int A>
SnappedPixels markSnappedPixels(const std::vector<MeshPosColor*>& meshes, const Vec3i& size);

/// Walks each pixel's sorted crossings into runs of inside voxels. Without a sign source a ray starts outside unless
/// its first crossing leaves; with one, it starts as the layer is where it enters the box, from the far end where the
/// near one was cut open.
template <int A>
AxisSpans fragmentsToSpans(std::span<const FragmentList> pixels, const Vec3i& dims, const SignSource* signSource,
                           const SnappedPixels* snapped);

/// Appends the voxels whose centres lie from a to b, clamped to the depth of the box, with colours blended between
/// `ca` at a and `cb` at b. Nothing when no centre lies between.
void appendClippedSpan(float a, float b, uint32_t ca, uint32_t cb, float depth, CompactLevelSet::Column& spans);

/// The inside along the rays of pass A from the meshes. `size` is the level set's. `debug`, when given, receives the
/// pass's sampled ray ends and crossings, and its runs.
template <int A>
AxisSpans buildAxisSpans(const std::vector<MeshPosColor*>& meshes, const SignSource* signSource, const Vec3i& size,
                         const MeshToSdfDebug* debug = nullptr);

/// The runs along x of the inside that pass A (0 or 2) found, coloured from the level set's blocks.
template <int A>
std::vector<CompactLevelSet::Column> unswizzleSpans(const CompactLevelSet& levelSet, const SignSource* signSource,
                                                    AxisSpans passSpans);

} // namespace morvane::CompactLevelSetDetails
