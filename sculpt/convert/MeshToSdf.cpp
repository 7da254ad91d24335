/*
 * Turns triangle meshes into a level set in two stages: distances near the triangles, then the
 * inside, found by walking rays through their sorted crossings. Rays run along x first, and their
 * runs serve directly as the level set's columns. If a ray starts exactly on the surrounding
 * layer's surface, that pass is dropped and passes along z and y are tried, whose runs are turned
 * back into x columns. Vertices must be snapped before either stage, and distances must come first
 * because the turned columns read their colours from the blocks.
 */
#include "sculpt/convert/MeshToSdf.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/GpuDistanceStage.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/convert/details/AxisSpans.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {

using namespace CompactLevelSetDetails;

namespace {

// A power of two, so a snapped coordinate is exact in single precision up to 8192, where the 24
// bits of mantissa run out at this step.
constexpr float kConversionGridSteps = 2048;

/// Shares of the whole for the two stages.
constexpr float kDistanceStageWeight = 0.6f;
constexpr float kSignStageWeight = 0.4f;

// Blends the three low bytes one by one and sets the top byte to 0xff whatever the inputs hold
// there. `t` must lie in 0 to 1, or a channel could leave its byte and spill into the next. Adding
// 0.5 rounds to nearest: 0 and 255 at t = 0.5 give 127.5, stored as 128.
uint32_t mixColors(uint32_t low, uint32_t high, float t) {
    uint32_t mixed = 0xff000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const float l = float(low >> shift & 0xff) / 255, h = float(high >> shift & 0xff) / 255;
        mixed |= uint32_t(int((l + (h - l) * t) * 255 + 0.5f)) << shift;
    }
    return mixed;
}

/// What the layer holds at a voxel of the level set's frame.
SculptLevelSet::Voxel sampleSign(const SignSource& source, const Vec3i& voxel) {
    return source.levelSet->getVoxel(voxel + source.offset);
}

/// Where a ray starts its walk, and as what.
struct RayStart {
    // False when the layer's sample is exactly zero, so that neither side can be told; the walk is
    // then skipped.
    bool decided = true;
    bool backward = false;
    bool inside = false;
    uint32_t color = CompactLevelSet::kNoColor;
};

// Without a sign source the first crossing tells: a ray that first leaves a mesh must have begun
// inside it, and one without crossings is outside. With a source, the layer is sampled at the end
// where the walk starts. `snapped` must be given whenever `signSource` is, and the fragments must
// be sorted for `front()` to be the nearest.
template <int A>
RayStart startOfRay(int u, int v, const Vec3i& dims, const FragmentList& fragments, const SignSource* signSource,
                    const SnappedPixels* snapped) {
    RayStart start;
    if (!signSource) {
        start.inside = !fragments.empty() && fragments.front().orientation == 1;
        if (start.inside) start.color = fragments.front().color;
        return start;
    }
    const size_t pixel = size_t(u) + size_t(dims.x) * size_t(v);
    if (meshToSdfProfiling && snapped->nearSnapped[pixel] && snapped->farSnapped[pixel])
        logInfo("both left and right are snapped to the near/far plane");
    // A mesh vertex on the ray's near end makes that a poor place to ask, so the walk begins at
    // the far end if no vertex lies there. With both ends snapped it stays forward.
    start.backward = snapped->nearSnapped[pixel] && !snapped->farSnapped[pixel];
    const SculptLevelSet::Voxel sample = sampleSign(*signSource, voxelOfPixel<A>(u, v, start.backward ? dims.z : 0));
    if (sample.distance == 0) {
        start.decided = false;
        return start;
    }
    start.inside = sample.distance < 0;
    if (start.inside) start.color = sample.color;
    return start;
}

/// Whether a crossing takes a walk in the given direction into the solid.
bool enters(const DeepDepthBufferFragment& fragment, bool backward) {
    // Orientation 0 enters when walking towards greater depth. On a backward walk the same
    // crossing leaves, and orientation 1 enters.
    return fragment.orientation == (backward ? 1 : 0);
}

constexpr color4 kDebugOutside{0, 0, 1, 1}, kDebugInside{0, 1, 0, 1}, kDebugOnSurface{1, 0, 0, 1},
    kDebugOnSurfaceNegative{0.25f, 0, 0, 1}, kDebugEntering{0, 1, 0, 1}, kDebugLeaving{0, 0.25f, 0, 1},
    kDebugRun{1, 0, 1, 1}, kDebugUndecided{0, 0, 0, 1};

// `A` is the axis of u, the next one cyclically that of v, and the one after that the depth. For A
// = 1 the ray runs along x, so u = 3, v = 5, depth = 7 becomes the point (7, 3, 5).
template <int A>
Vec3 pointOfPixel(int u, int v, float depth) {
    Vec3 point;
    point[A] = float(u);
    point[(A + 1) % 3] = float(v);
    point[(A + 2) % 3] = depth;
    return point;
}

/// Where each ray asked the layer, coloured by its answer, and each crossing, coloured by its way.
template <int A>
void emitDebugFragments(std::span<const FragmentList> pixels, const Vec3i& dims, const SignSource* signSource,
                        const SnappedPixels* snapped, std::vector<DebugPoint>& points) {
    for (int v = 0; v < dims.y; ++v) {
        for (int u = 0; u < dims.x; ++u) {
            const size_t pixel = size_t(u) + size_t(dims.x) * size_t(v);
            if (signSource) {
                const bool fromFar = snapped->nearSnapped[pixel] != 0;
                const int depth = fromFar ? dims.z : 0;
                const float sampled = sampleSign(*signSource, voxelOfPixel<A>(u, v, depth)).distance;
                const float e = fromFar ? -sampled : sampled;
                const color4 color = e > 0             ? kDebugOutside
                                     : e < 0           ? kDebugInside
                                     : std::signbit(e) ? kDebugOnSurfaceNegative
                                                       : kDebugOnSurface;
                points.push_back({pointOfPixel<A>(u, v, float(depth)), color});
            }
            for (const DeepDepthBufferFragment& fragment : pixels[pixel])
                points.push_back({pointOfPixel<A>(u, v, fragment.depth),
                                  fragment.orientation == 0 ? kDebugEntering : kDebugLeaving});
        }
    }
}

/// A line along each run of a ray, or along the whole of a ray that could not be told.
template <int A>
void emitDebugSpans(const AxisSpans& spans, const Vec3i& dims, std::vector<DebugLine>& lines) {
    for (int v = 0; v < dims.y; ++v) {
        for (int u = 0; u < dims.x; ++u) {
            const size_t pixel = size_t(u) + size_t(dims.x) * size_t(v);
            if (spans.undecided[pixel]) {
                lines.push_back({pointOfPixel<A>(u, v, 0), pointOfPixel<A>(u, v, float(dims.z)), kDebugUndecided});
                continue;
            }
            for (const CompactLevelSet::Span& span : spans.spans[pixel]) {
                // The last voxel is start + length - 1: a run at 3 of length 4 ends at 6. The
                // maximum keeps an empty run at its start.
                const float last = float(span.start + std::max(span.length - 1, 0));
                lines.push_back({pointOfPixel<A>(u, v, float(span.start)), pointOfPixel<A>(u, v, last), kDebugRun});
            }
        }
    }
}

/// Moves what one pass showed to the caller's lists.
void handOver(const MeshToSdfDebug* debug, std::vector<DebugPoint>& points, std::vector<DebugLine>& lines) {
    if (!debug) return;
    if (debug->points) debug->points->insert(debug->points->end(), points.begin(), points.end());
    if (debug->lines) debug->lines->insert(debug->lines->end(), lines.begin(), lines.end());
}

} // namespace

// Scales, rounds to an integer and scales back: 1.0003 becomes 2048.6, then 2049, then
// 1.00048828125. Equal inputs give equal outputs, so corners that coincide before still coincide
// after.
float snapToConversionGrid(float coordinate) {
    return float(double(roundHalfAwayFromZero(double(coordinate) * kConversionGridSteps)) / kConversionGridSteps);
}

namespace CompactLevelSetDetails {

void AxisSpans::init(int w, int h) {
    width = w, height = h;
    spans.assign(size_t(w) * size_t(h), {});
    undecided.assign(size_t(w) * size_t(h), 0);
}

bool AxisSpans::hasUndecided() const {
    return std::ranges::any_of(undecided, [](uint8_t bit) { return bit != 0; });
}

// Marks the pixels whose ray meets a mesh vertex exactly on the near or the far plane. The exact
// comparisons rely on `meshToSdf` having snapped the coordinates to a grid that contains the
// integers.
template <int A>
SnappedPixels markSnappedPixels(const std::vector<MeshPosColor*>& meshes, const Vec3i& size) {
    const Vec3i dims = passDims<A>(size);
    SnappedPixels snapped{std::vector<uint8_t>(size_t(dims.x) * size_t(dims.y)),
                          std::vector<uint8_t>(size_t(dims.x) * size_t(dims.y))};
    for (const MeshPosColor* mesh : meshes) {
        for (const ColoredVertex& vertex : mesh->vertices) {
            const float u = vertex.position[A], v = vertex.position[(A + 1) % 3], w = vertex.position[(A + 2) % 3];
            const bool onNear = w == 0, onFar = !onNear && w == float(dims.z);
            if (!onNear && !onFar) continue;
            // Rays run through integer u and v only, so a vertex at u = 3.5 touches none.
            if (u != std::floor(u) || v != std::floor(v)) continue;
            if (u < 0 || u >= float(dims.x) || v < 0 || v >= float(dims.y)) continue;
            const size_t pixel = size_t(u) + size_t(dims.x) * size_t(v);
            (onNear ? snapped.nearSnapped : snapped.farSnapped)[pixel] = 1;
        }
    }
    return snapped;
}

// Turns the stretch between two crossings, given in either order, into the run of integer voxels
// within it, both ends included. From 2.3 to 5.7 the first is 3, the last 5 and the length 3,
// while 2.3 to 2.7 holds no voxel and adds nothing. The colours follow their ends when the two are
// swapped.
void appendClippedSpan(float a, float b, uint32_t ca, uint32_t cb, float depth, CompactLevelSet::Column& spans) {
    a = std::clamp(a, 0.0f, depth), b = std::clamp(b, 0.0f, depth);
    const float lo = std::min(a, b), hi = std::max(a, b);
    const uint32_t colorLo = a <= b ? ca : cb, colorHi = a <= b ? cb : ca;
    const int first = int(std::ceil(lo)), last = int(std::floor(hi));
    if (last < first) return;
    // A span of no length takes the far colour throughout.
    const auto at = [&](int voxel) {
        // Between 2.3 and 5.7, voxel 3 gets t = 0.7 / 3.4, about 0.21. When both ends fall on the
        // same integer this is 0 / 0, hence the test for NaN.
        const float t = (float(voxel) - lo) / (hi - lo);
        return mixColors(colorLo, colorHi, std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f));
    };
    spans.push_back({first, last - first + 1, at(first), at(last)});
}

// Walks each pixel's ray through its crossings and counts how many solids it is in. Counting,
// rather than toggling, joins overlapping meshes: entering at 1.5 and 3.5 and leaving at 5.5 and
// 8.5 gives the counts 1, 2, 1, 0 and the runs 2 to 3, 4 to 5 and 6 to 8, without a gap. Splitting
// at the crossings lets the colours blend from one to the next.
template <int A>
AxisSpans fragmentsToSpans(std::span<const FragmentList> pixels, const Vec3i& dims, const SignSource* signSource,
                           const SnappedPixels* snapped) {
    AxisSpans result;
    result.init(dims.x, dims.y);
    const float depth = float(dims.z);
    parallelForRange(size_t(dims.y), [&](size_t row) {
        const int v = int(row);
        for (int u = 0; u < dims.x; ++u) {
            const size_t pixel = size_t(u) + size_t(dims.x) * size_t(v);
            const FragmentList& fragments = pixels[pixel];
            const RayStart start = startOfRay<A>(u, v, dims, fragments, signSource, snapped);
            if (!start.decided) {
                result.undecided[pixel] = 1;
                continue;
            }
            CompactLevelSet::Column& spans = result.spans[pixel];
            int inside = start.inside ? 1 : 0;
            float previous = start.backward ? depth : 0;
            uint32_t color = start.color;
            const auto visit = [&](const DeepDepthBufferFragment& fragment) {
                // The stretch behind the crossing belongs to the count before it, so the run is
                // added first and the count changed after.
                if (inside > 0) appendClippedSpan(previous, fragment.depth, color, fragment.color, depth, spans);
                previous = fragment.depth, color = fragment.color;
                inside += enters(fragment, start.backward) ? 1 : -1;
            };
            if (start.backward)
                std::for_each(fragments.rbegin(), fragments.rend(), visit);
            else
                std::ranges::for_each(fragments, visit);
            // A ray still inside after its last crossing is filled to the end of the walk in the
            // last colour met. One that started inside and has no crossings is filled whole.
            if (inside > 0) appendClippedSpan(previous, start.backward ? 0 : depth, color, color, depth, spans);
            // A backward walk meets the runs from the far end first.
            if (start.backward) std::ranges::reverse(spans);
        }
    });
    return result;
}

template <int A>
AxisSpans buildAxisSpans(const std::vector<MeshPosColor*>& meshes, const SignSource* signSource, const Vec3i& size,
                         const MeshToSdfDebug* debug) {
    const Vec3i dims = passDims<A>(size);
    std::vector<FragmentList> pixels(size_t(dims.x) * size_t(dims.y));
    for (const MeshPosColor* mesh : meshes)
        rasterize<A>(pixels, dims, *mesh);
    // Must come after the last mesh is rasterized and before the walk, which takes the fragments
    // as ordered by depth.
    sortDeepDepthBuffer(pixels);
    const SnappedPixels snapped = signSource ? markSnappedPixels<A>(meshes, size) : SnappedPixels{};
    const SnappedPixels* snappedOrNone = signSource ? &snapped : nullptr;
    AxisSpans spans = fragmentsToSpans<A>(pixels, dims, signSource, snappedOrNone);
    if (debug && debug->points) emitDebugFragments<A>(pixels, dims, signSource, snappedOrNone, *debug->points);
    if (debug && debug->lines) emitDebugSpans<A>(spans, dims, *debug->lines);
    return spans;
}

// Turns the runs of a pass along z or y into columns along x, by testing for each voxel of an x
// row whether a run at its pixel covers it. Inside from x = 4 to 9 gives a span with start 4 and
// length 6. The level set is only read, so both passes may do this at once.
template <int A>
std::vector<CompactLevelSet::Column> unswizzleSpans(const CompactLevelSet& levelSet, const SignSource* signSource,
                                                    AxisSpans passSpans) {
    static_assert(A == 0 || A == 2);
    const Vec3i size = levelSet.size();
    std::vector<CompactLevelSet::Column> columns(size_t(size.y) * size_t(size.z));
    const auto colorAt = [&](int x, int y, int z) {
        const CompactLevelSet::Block* block = levelSet.getBlock({x, y, z});
        return block ? block->color[voxelIndex({x, y, z})] : 0xffffffff;
    };
    parallelForRange(size_t(size.z), [&](size_t zIndex) {
        const int z = int(zIndex);
        for (int y = 0; y < size.y; ++y) {
            CompactLevelSet::Column& column = columns[size_t(y) + size_t(size.y) * size_t(z)];
            int open = -1;
            // If the layer is inside at the row's first voxel, the run counts as open before the
            // pass is asked about voxel 0.
            if (signSource && sampleSign(*signSource, {0, y, z}).distance < 0) open = 0;
            for (int x = 0; x < size.x; ++x) {
                // Pass 0 has pixels (x, y) and depth z; pass 2 pixels (z, x) and depth y.
                const size_t pixel =
                    A == 0 ? size_t(x) + size_t(size.x) * size_t(y) : size_t(z) + size_t(size.z) * size_t(x);
                const int depth = A == 0 ? z : y;
                const bool inside = std::ranges::any_of(passSpans.spans[pixel], [&](const CompactLevelSet::Span& span) {
                    return span.start <= depth && depth < span.start + span.length;
                });
                if (inside && open == -1) open = x;
                if (!inside && open != -1) {
                    // When the layer opened the run at 0 but the pass does not cover voxel 0, it
                    // closes at once with length 0. Then x - 1 would be -1, hence the maximum.
                    column.push_back({open, x - open, colorAt(open, y, z), colorAt(std::max(x - 1, 0), y, z)});
                    open = -1;
                }
            }
            if (open != -1 && size.x - open > 0)
                column.push_back({open, size.x - open, colorAt(open, y, z), colorAt(size.x - 1, y, z)});
        }
    });
    return columns;
}

// These templates are defined in a source file, so other sources can link only against the axes
// instantiated here.
template SnappedPixels markSnappedPixels<0>(const std::vector<MeshPosColor*>&, const Vec3i&);
template SnappedPixels markSnappedPixels<1>(const std::vector<MeshPosColor*>&, const Vec3i&);
template SnappedPixels markSnappedPixels<2>(const std::vector<MeshPosColor*>&, const Vec3i&);
template AxisSpans fragmentsToSpans<0>(std::span<const FragmentList>, const Vec3i&, const SignSource*,
                                       const SnappedPixels*);
template AxisSpans fragmentsToSpans<1>(std::span<const FragmentList>, const Vec3i&, const SignSource*,
                                       const SnappedPixels*);
template AxisSpans fragmentsToSpans<2>(std::span<const FragmentList>, const Vec3i&, const SignSource*,
                                       const SnappedPixels*);
template AxisSpans buildAxisSpans<0>(const std::vector<MeshPosColor*>&, const SignSource*, const Vec3i&,
                                     const MeshToSdfDebug*);
template AxisSpans buildAxisSpans<1>(const std::vector<MeshPosColor*>&, const SignSource*, const Vec3i&,
                                     const MeshToSdfDebug*);
template AxisSpans buildAxisSpans<2>(const std::vector<MeshPosColor*>&, const SignSource*, const Vec3i&,
                                     const MeshToSdfDebug*);
template std::vector<CompactLevelSet::Column> unswizzleSpans<0>(const CompactLevelSet&, const SignSource*, AxisSpans);
template std::vector<CompactLevelSet::Column> unswizzleSpans<2>(const CompactLevelSet&, const SignSource*, AxisSpans);

} // namespace CompactLevelSetDetails

// Returns true only once columns have been set. A false return may come after the vertices were
// snapped and distances written, so the arguments need not be as they were.
bool meshToSdf(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes, const SignSource* signSource,
               ComposedProgressTracker* progress, const MeshToSdfDebug* debug) {
    const Stopwatch total;
    MeshToSdfProfile profile;
    // The meshes are all checked before the first is changed, so a refusal leaves them as they
    // were.
    for (const MeshPosColor* mesh : meshes) {
        if (!isValidConversionInput(*mesh)) {
            logWarning(
                "Mesh to SDF: refused a mesh with vertices that are not finite or lie beyond the domain, or "
                "with indices that name no vertex");
            return false;
        }
    }
    // The distances, the rays and the marks for snapped pixels must see the same positions, so
    // this comes before them.
    for (MeshPosColor* mesh : meshes) {
        parallelFor(mesh->vertices, [](ColoredVertex& vertex) {
            vertex.position = mapComponents(vertex.position, snapToConversionGrid);
        });
    }

    if (progress) progress->setChildCount(2);
    const std::shared_ptr<CollectionProgressTracker> distanceProgress =
        makeChildProgress(progress, kDistanceStageWeight);
    const std::shared_ptr<CollectionProgressTracker> signProgress = makeChildProgress(progress, kSignStageWeight);
    const std::atomic<bool>& cancelled = *cancelFlagOf(progress);

    const Stopwatch distances;
    // The GPU stage is tried only while the level set has no blocks. When it is switched off or
    // returns false, the CPU path handles the meshes one by one.
    if (useGpuMeshToSdf && levelSet.blocks().empty() && runGpuDistanceStage(levelSet, meshes)) {
        if (distanceProgress) {
            distanceProgress->setTotal(1);
            distanceProgress->complete();
        }
    } else {
        for (const MeshPosColor* mesh : meshes)
            if (!calcDistanceToTriangles(levelSet, *mesh, distanceProgress.get()) || cancelled) return false;
    }
    if (cancelled) return false;
    profile.genTriDistances = distances.milliseconds();

    // Each pass shows its work in lists of its own; only the kept pass's reach the caller.
    struct PassDebug {
        std::vector<DebugPoint> points;
        std::vector<DebugLine> lines;
        MeshToSdfDebug lists;
    };
    // The passes along z and y run at once, so they cannot share the caller's lists. Index 0 is
    // the pass along z, 1 along y and 2 along x, which is not the order of the template arguments
    // 0, 2 and 1.
    PassDebug passDebug[3];
    for (PassDebug& pass : passDebug)
        pass.lists = {debug && debug->points ? &pass.points : nullptr, debug && debug->lines ? &pass.lines : nullptr};
    const auto listsOf = [&](int pass) { return debug && debug->wanted() ? &passDebug[pass].lists : nullptr; };

    const auto finish = [&](int pass) {
        handOver(debug, passDebug[pass].points, passDebug[pass].lines);
        profile.total = total.milliseconds();
        profile.log();
        return true;
    };

    const Stopwatch spansAlongX;
    AxisSpans alongX = buildAxisSpans<1>(meshes, signSource, levelSet.size(), listsOf(2));
    if (signProgress) signProgress->complete();
    profile.genSpans = spansAlongX.milliseconds();
    if (cancelled) return false;
    const Stopwatch choice;
    if (!alongX.hasUndecided()) {
        levelSet.setColumns(std::move(alongX.spans));
        profile.unswizzleSpans = choice.milliseconds();
        return finish(2);
    }

    // Some x ray starts exactly on the layer's surface. Rays along z and along y start elsewhere.
    bool decided[2] = {};
    std::vector<CompactLevelSet::Column> columns[2];
    // Each pass writes its own slot of `decided` and `columns`, so the two need no lock. An
    // undecided pass is not turned into columns.
    parallelForRange(2, 2, [&](size_t pass) {
        AxisSpans spans = pass == 0 ? buildAxisSpans<0>(meshes, signSource, levelSet.size(), listsOf(0))
                                    : buildAxisSpans<2>(meshes, signSource, levelSet.size(), listsOf(1));
        decided[pass] = !spans.hasUndecided();
        if (decided[pass])
            columns[pass] = pass == 0 ? unswizzleSpans<0>(levelSet, signSource, std::move(spans))
                                      : unswizzleSpans<2>(levelSet, signSource, std::move(spans));
    });
    // This time covers the rasterizing of both extra passes too, not just the turning of their
    // runs.
    profile.unswizzleSpans = choice.milliseconds();
    // The pass along z wins whenever it is decided, so the result does not depend on which one
    // ends first.
    for (int pass = 0; pass < 2; ++pass) {
        if (decided[pass]) {
            levelSet.setColumns(std::move(columns[pass]));
            return finish(pass);
        }
    }
    logSevere(
        "Mesh to SDF: none of the axis can provide unambiguous point membership classification.The operation "
        "will be ignored - this may be upsetting to the user, but will preventlevel-set corruption.");
    return false;
}

bool CompactLevelSet::convertMeshes(const std::vector<MeshPosColor*>& meshes, const SignSource* signSource,
                                    ComposedProgressTracker* progress, const MeshToSdfDebug* debug) {
    return meshToSdf(*this, meshes, signSource, progress, debug);
}

} // namespace morvane
