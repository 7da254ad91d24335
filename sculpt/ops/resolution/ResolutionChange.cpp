#include "sculpt/ops/resolution/ResolutionChange.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/ops/resolution/UpresDebugValues.h"
#include "sculpt/ops/resolution/UpresNeighbourhood.h"
#include "sculpt/ops/resolution/UpresNetwork.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

bool isLearned(UpresMethod method) {
    return method > UpresMethod::Cubic;
}

/// `unpackVoxelColor` as a vector, each channel's linear value looked up from a table that the same function filled:
/// a window unpacks every voxel it reads.
Vec3 linearVoxelColor(uint32_t word) {
    static const auto tables = [] {
        std::array<std::array<float, 256>, 3> made;
        for (uint32_t value = 0; value < 256; ++value)
            for (int channel = 0; channel < 3; ++channel)
                made[size_t(channel)][value] = unpackVoxelColor(value << (8 * channel)).toVec()[channel];
        return made;
    }();
    return Vec3(tables[0][word & 0xff], tables[1][word >> 8 & 0xff], tables[2][word >> 16 & 0xff]);
}

/// The source voxels of a cube `width` wide that starts `margin` voxels before `origin`, which is a block's: what the
/// resampling of the new voxels there reads.
class SampleWindow {
public:
    struct Sample {
        Vec3 color;
        float distance;
    };

    SampleWindow(const BlockMap& blocks, const Vec3i& origin, uint32_t fillColor, int margin, int width)
        : m_margin(margin),
          m_width(width),
          m_samples(size_t(m_width * m_width * m_width)),
          m_distances(m_samples.size()) {
        IsoBlock distances;
        ColorBlock colors;
        const int first = -((margin + kBlockSize - 1) / kBlockSize), last = (width - margin - 1) / kBlockSize;
        for (int bz = first; bz <= last; ++bz)
            for (int by = first; by <= last; ++by)
                for (int bx = first; bx <= last; ++bx) {
                    const Vec3i neighbour = origin + Vec3i(bx, by, bz) * kBlockSize;
                    const SDFBlockReadPtr block =
                        isInDomain(neighbour) ? blocks.find(blockKeyOf(neighbour)) : SDFBlockReadPtr();
                    if (block) {
                        block.copyDistancesTo(distances);
                        block.copyColorsTo(colors, fillColor);
                    }
                    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                        const Vec3i at = Vec3i(bx, by, bz) * kBlockSize + voxelOffset(voxel) + Vec3i(margin);
                        if (at.x < 0 || at.y < 0 || at.z < 0 || at.x >= m_width || at.y >= m_width || at.z >= m_width)
                            continue;
                        Sample& sample = m_samples[index(at)];
                        sample = block ? Sample{linearVoxelColor(colors[voxel]), distances[voxel]}
                                       : Sample{Vec3(), kOutsideDistance};
                        if (block) m_insideColors.insert(sample.distance, colors[voxel]);
                    }
                }
        for (size_t i = 0; i < m_samples.size(); ++i) {
            const float distance = m_samples[i].distance;
            m_distances[i] = distance;
            m_min = std::min(m_min, distance);
            m_max = std::max(m_max, distance);
        }
    }

    /// By source voxel relative to the block's origin.
    const Sample& at(int x, int y, int z) const { return m_samples[index(Vec3i(x, y, z) + Vec3i(m_margin))]; }
    /// The linear colour of a source voxel, which the debug colours of the blend method overwrite.
    Vec3& color(const Vec3i& voxel) { return m_samples[index(voxel + Vec3i(m_margin))].color; }
    float distance(int x, int y, int z) const { return m_distances[index(Vec3i(x, y, z) + Vec3i(m_margin))]; }
    /// The distances from a voxel on along z.
    const float* distancesFrom(int x, int y, int z) const {
        return m_distances.data() + index(Vec3i(x, y, z) + Vec3i(m_margin));
    }

    float min() const { return m_min; }
    float max() const { return m_max; }
    /// The one colour of all inside voxels, 0 when none is inside, or nothing when they differ.
    std::optional<uint32_t> insideColor() const { return m_insideColors.single(); }

private:
    struct InsideColors {
        uint32_t color = 0;
        bool seen = false;
        bool mixed = false;

        void insert(float distance, uint32_t word) {
            if (!std::signbit(distance)) return;
            if (seen && word != color) mixed = true;
            color = word;
            seen = true;
        }
        std::optional<uint32_t> single() const { return mixed ? std::nullopt : std::optional(color); }
    };

    size_t index(const Vec3i& at) const { return size_t((at.x * m_width + at.y) * m_width + at.z); }

    int m_margin;
    int m_width;
    std::vector<Sample> m_samples;
    /// The samples' distances alone, for the tests and cubes that read nothing else.
    std::vector<float> m_distances;
    float m_min = kOutsideDistance;
    float m_max = kInsideDistance;
    InsideColors m_insideColors;
};

/// The one distance of a block and its 26 neighbours when all are present, flat and of one colour throughout, with the
/// colour of their voxels if they are inside and 0 if not: what a window over them reads, found without reading it.
std::optional<std::pair<float, uint32_t>> uniformNeighbourhood(const BlockMap& blocks, const Vec3i& origin,
                                                               uint32_t fillColor) {
    std::optional<std::pair<float, uint32_t>> found;
    for (int bz = -1; bz <= 1; ++bz)
        for (int by = -1; by <= 1; ++by)
            for (int bx = -1; bx <= 1; ++bx) {
                const SDFBlockReadPtr block = blocks.findAt(origin + Vec3i(bx, by, bz) * kBlockSize);
                if (!block || block.distanceData() || block.colorData()) return std::nullopt;
                const float distance = block.range().min;
                const uint32_t color = std::signbit(distance) ? block.color(0, fillColor) : 0;
                if (!found)
                    found.emplace(distance, color);
                else if (std::bit_cast<uint32_t>(found->first) != std::bit_cast<uint32_t>(distance) ||
                         found->second != color)
                    return std::nullopt;
            }
    return found;
}

/// One channel each, as the voxels store them: linear light to the power 1 / 2.2, without alpha.
uint32_t packResampledColor(Vec3 linear) {
    const auto channel = [](float c) {
        return uint32_t(int64_t(std::trunc(255 * std::pow(std::max(c, 0.0f), kVoxelGammaExponent) + 0.5f))) & 0xff;
    };
    return channel(linear.x) | channel(linear.y) << 8 | channel(linear.z) << 16;
}

/// `packResampledColor` that remembers its last colour: neighbouring voxels of a region painted alike resample to the
/// same colour, whose three powers are then taken once. One per thread.
class ResampledColorPacker {
public:
    uint32_t operator()(Vec3 linear) {
        if (!m_held || linear.x != m_last.x || linear.y != m_last.y || linear.z != m_last.z) {
            m_last = linear;
            m_packed = packResampledColor(linear);
            m_held = true;
        }
        return m_packed;
    }

private:
    Vec3 m_last;
    uint32_t m_packed = 0;
    bool m_held = false;
};

/// The weights of the samples that a doubled voxel reads along one axis, and the first of them relative to the block.
struct AxisWeights {
    static constexpr int kMaxCount = 4;

    int first;
    int count;
    float weights[kMaxCount];
};

/// `Cubic` is the uniform cubic B-spline over the samples, which smooths them: a curved surface moves inward.
enum class Interpolation { Linear, Cubic };

/// For a new voxel at `t` (0 or one half) past source voxel `source`.
AxisWeights axisWeights(Interpolation interpolation, int source, float t) {
    if (interpolation == Interpolation::Linear) return {source, 2, {1 - t, t}};
    const float u = 1 - t;
    return {
        source - 1, 4, {u * u * u / 6, 2.0f / 3 - (2 - t) * t * t / 2, 2.0f / 3 - (1 + t) * u * u / 2, t * t * t / 6}};
}

/// A weighted sum of distances, and of the linear colours of the inside samples with their weight.
struct Interpolated {
    float distance = 0;
    float insideWeight = 0;
    Vec3 insideColor;
};

Interpolated interpolateAt(const SampleWindow& window, const AxisWeights& wx, const AxisWeights& wy,
                           const AxisWeights& wz) {
    Interpolated result;
    for (int i = 0; i < wx.count; ++i)
        for (int j = 0; j < wy.count; ++j)
            for (int k = 0; k < wz.count; ++k) {
                const float weight = wx.weights[i] * wy.weights[j] * wz.weights[k];
                const SampleWindow::Sample& sample = window.at(wx.first + i, wy.first + j, wz.first + k);
                result.distance += weight * sample.distance;
                if (sample.distance <= 0) {
                    result.insideWeight += weight;
                    result.insideColor += sample.color * weight;
                }
            }
    return result;
}

/// How far the learned doubling methods read beyond a block, and the width of the cube that their network reads.
struct LearnedWindow {
    int margin;
    int cube;
};

std::optional<LearnedWindow> learnedWindow(UpresMethod method) {
    switch (method) {
        case UpresMethod::TinyMLP:
        case UpresMethod::BetterMLP: return LearnedWindow{1, 4};
        case UpresMethod::BiggerBetterMLP: return LearnedWindow{2, 6};
        case UpresMethod::BiggerBetterBlendMLP: return LearnedWindow{5, 6};
        default: return std::nullopt;
    }
}

/// Values near zero keep their sign away from it, as the networks were trained.
float networkInput(float distance) {
    constexpr float kNudge = 0.005f;
    if (distance >= 0 && distance < kNudge) return kNudge;
    if (distance < 0 && distance > -kNudge) return -kNudge;
    return distance;
}

/// Whether the cube of `width` distances (x outer, z inner) is planar near the surface: along each axis, every pair of
/// neighbours that straddles or lies near the surface steps by about the same amount as the pair at voxel (1, 1, 1)
/// that leads away from the surface.
bool isCentreReferencedPlanar(std::span<const float> cube, int width) {
    constexpr double kNearSurface = 1.1;
    constexpr float kTolerance = 0.02f;
    // Index steps along x, y and z.
    const int steps[3] = {width * width, width, 1};
    const int centre = steps[0] + steps[1] + steps[2];
    const float* values = cube.data();
    for (int axis = 0; axis < 3; ++axis) {
        const int along = steps[axis];
        const float previous = values[centre - along], middle = values[centre], next = values[centre + along];
        const float reference = std::abs(next) > std::abs(previous) ? middle - previous : next - middle;
        // The pairs along the axis are the voxels whose coordinate on it is not the last, each with the voxel one
        // step on: runs of voxels that lie one after the other, tested without a branch.
        const int run = along * (width - 1), period = along * width;
        int bent = 0;
        for (int start = 0; start < width * width * width; start += period)
            for (int i = start; i < start + run; ++i) {
                const float first = values[i], second = values[i + along];
                const bool near = std::abs(double(first) + double(second)) < kNearSurface;
                const bool off = std::abs((second - first) - reference) > kTolerance;
                bent |= int(near) & int(off);
            }
        if (bent) return false;
    }
    return true;
}

/// The thresholds of the blend method, which the developer window tunes: how much the surface's slope may vary along
/// a flat stretch, and how far apart neighbouring gradients of a smooth one may turn. Read once for a whole upscale.
struct BlendThresholds {
    float flatGradient = 0.01f;
    float smoothCosine = 0.7f;

    static BlendThresholds current() {
        return {upresDebugValues.flatSurfaceGradientThreshold.load(std::memory_order_relaxed),
                upresDebugValues.smoothSurfaceCosineThreshold.load(std::memory_order_relaxed)};
    }
};

/// Whether a 4x4x4 neighbourhood (x outer, z inner) is flat near its centre: every pair of neighbours close to the
/// centre that straddles or lies near the surface steps by about the same amount as the first such pair, give or take
/// `tolerance`.
bool isFlatNearCentre(std::span<const float> cube, float tolerance) {
    constexpr int kWidth = 4;
    constexpr float kNearSurface = 1.1f;
    constexpr int kNearCentre = 5;
    const auto at = [&](const Vec3i& v) { return cube[size_t((v.x * kWidth + v.y) * kWidth + v.z)]; };
    // Offsets from the centre in half voxels across the axis, and in voxels along it.
    const auto across = [](int p) { return std::abs(2 * p - (kWidth - 1)); };
    for (int axis = 0; axis < 3; ++axis) {
        const Vec3i step(axis == 0, axis == 1, axis == 2);
        std::optional<float> reference;
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kWidth; ++y)
                for (int z = 0; z < kWidth; ++z) {
                    const Vec3i v(x, y, z), next = v + step;
                    if (next.x >= kWidth || next.y >= kWidth || next.z >= kWidth) continue;
                    const int p[3] = {x, y, z};
                    int offset = std::abs(p[axis] - 1);
                    for (int other = 0; other < 3; ++other)
                        if (other != axis) offset += across(p[other]);
                    if (offset >= kNearCentre) continue;
                    const float first = at(v), second = at(next);
                    if (std::abs(first + second) >= kNearSurface) continue;
                    if (!reference)
                        reference = second - first;
                    else if (std::abs((second - first) - *reference) > tolerance)
                        return false;
                }
    }
    return true;
}

/// Whether the cube of `width` distances (x outer, z inner) is planar near the surface: along each axis, every pair of
/// neighbours that straddles or lies near the surface steps by about the same amount as the first such pair.
bool isFirstPairPlanar(std::span<const float> cube, int width) {
    constexpr double kNearSurface = 1.1;
    constexpr float kTolerance = 0.02f;
    const auto at = [&](int x, int y, int z) { return cube[size_t((x * width + y) * width + z)]; };
    for (int axis = 0; axis < 3; ++axis) {
        std::optional<float> reference;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < width; ++y)
                for (int z = 0; z < width; ++z) {
                    const Vec3i next = Vec3i(x, y, z) + Vec3i(axis == 0, axis == 1, axis == 2);
                    if (next.x >= width || next.y >= width || next.z >= width) continue;
                    const float first = at(x, y, z), second = at(next.x, next.y, next.z);
                    if (std::abs(double(first) + double(second)) >= kNearSurface) continue;
                    if (!reference)
                        reference = second - first;
                    else if (std::abs((second - first) - *reference) > kTolerance)
                        return false;
                }
    }
    return true;
}

/// The distances of the cube `width` wide from `first`, x outer and z inner, prepared for the network or not.
void gatherCube(const SampleWindow& window, const Vec3i& first, int width, std::span<float> cube, bool forNetwork) {
    float* into = cube.data();
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < width; ++j) {
            const float* row = window.distancesFrom(first.x + i, first.y + j, first.z);
            if (forNetwork)
                std::transform(row, row + width, into, networkInput);
            else
                std::copy_n(row, width, into);
            into += width;
        }
}

/// Whether the voxels of the cube `width` wide from `first` do not all share a sign.
bool cubeCrossesSurface(const SampleWindow& window, const Vec3i& first, int width) {
    const bool sign = std::signbit(window.distance(first.x, first.y, first.z));
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < width; ++j)
            for (int k = 0; k < width; ++k)
                if (std::signbit(window.distance(first.x + i, first.y + j, first.z + k)) != sign) return true;
    return false;
}

/// Whether the eight corners of the cell at `corner` do not all lie on one side of the surface.
bool cellCrossesSurface(const SampleWindow& window, const Vec3i& corner) {
    int inside = 0;
    for (int c = 0; c < 8; ++c)
        inside += window.distance(corner.x + (c >> 2), corner.y + (c >> 1 & 1), corner.z + (c & 1)) < 0;
    return inside != 0 && inside != 8;
}

/// For each voxel of the block, x outer and z inner, whether the 27 voxels around it do not all share a sign: whether
/// some and whether all of them have the sign bit, gathered one axis at a time.
std::array<bool, kVoxelsPerBlock> crossingVoxels(const SampleWindow& window) {
    constexpr int kReach = kBlockSize + 2;
    struct Signs {
        bool some;
        bool all;
    };
    const auto join = [](Signs a, Signs b, Signs c) {
        return Signs{a.some || b.some || c.some, a.all && b.all && c.all};
    };
    std::array<Signs, kReach * kReach * kReach> signs;
    for (int x = 0; x < kReach; ++x)
        for (int y = 0; y < kReach; ++y)
            for (int z = 0; z < kReach; ++z) {
                const bool negative = std::signbit(window.distance(x - 1, y - 1, z - 1));
                signs[size_t((x * kReach + y) * kReach + z)] = {negative, negative};
            }
    std::array<Signs, kReach * kReach * kBlockSize> alongZ;
    for (int x = 0; x < kReach; ++x)
        for (int y = 0; y < kReach; ++y)
            for (int z = 0; z < kBlockSize; ++z) {
                const Signs* row = &signs[size_t((x * kReach + y) * kReach + z)];
                alongZ[size_t((x * kReach + y) * kBlockSize + z)] = join(row[0], row[1], row[2]);
            }
    std::array<Signs, kReach * kBlockSize * kBlockSize> alongY;
    for (int x = 0; x < kReach; ++x)
        for (int y = 0; y < kBlockSize; ++y)
            for (int z = 0; z < kBlockSize; ++z) {
                const auto at = [&](int j) { return alongZ[size_t((x * kReach + y + j) * kBlockSize + z)]; };
                alongY[size_t((x * kBlockSize + y) * kBlockSize + z)] = join(at(0), at(1), at(2));
            }
    std::array<bool, kVoxelsPerBlock> crossed;
    for (int x = 0; x < kBlockSize; ++x)
        for (int y = 0; y < kBlockSize; ++y)
            for (int z = 0; z < kBlockSize; ++z) {
                const auto at = [&](int i) { return alongY[size_t(((x + i) * kBlockSize + y) * kBlockSize + z)]; };
                const Signs around = join(at(0), at(1), at(2));
                crossed[size_t((x * kBlockSize + y) * kBlockSize + z)] = around.some && !around.all;
            }
    return crossed;
}

/// Calls `visit(voxel, input)` for each source voxel of the block, relative to its origin, whose eight children a
/// doubling network predicts from the cube `width` wide around it: where the surface passes next to the voxel and the
/// field there is not planar.
template <class Visit>
void forEachPredictedVoxel(const SampleWindow& window, int width, Visit&& visit) {
    const int before = width / 2 - 1;
    std::array<float, 6 * 6 * 6> cube;
    const std::span<float> input(cube.data(), size_t(width * width * width));
    const std::array<bool, kVoxelsPerBlock> crossed = crossingVoxels(window);
    for (int x = 0; x < kBlockSize; ++x)
        for (int y = 0; y < kBlockSize; ++y)
            for (int z = 0; z < kBlockSize; ++z) {
                const Vec3i voxel(x, y, z);
                if (!crossed[size_t((x * kBlockSize + y) * kBlockSize + z)]) continue;
                gatherCube(window, voxel - Vec3i(before), width, input, true);
                if (isCentreReferencedPlanar(input, width)) continue;
                visit(voxel, std::span<const float>(input));
            }
}

/// How the blend method classifies the corners of the cells that the surface passes through: a corner of a flat cell
/// is `kFlatCorner`, one of other surface cells only is `kSurfaceCorner`.
constexpr uint8_t kSurfaceCorner = 2, kFlatCorner = 3;

/// The blend method's cells of the block that the surface passes through: `network(cell, input)` where it is curved
/// but not smooth near a flat stretch, `curved(cell, nearFlat)` elsewhere on it. Flat stretches and cells off the
/// surface are left to linear interpolation. Before the cells, `corner(voxel, kind)` hears how each corner of a
/// surface cell in the window was classified.
template <class Network, class Curved, class Corner>
void forEachBlendedCell(const SampleWindow& window, const BlendThresholds& thresholds, Network&& network,
                        Curved&& curved, Corner&& corner) {
    constexpr int kMargin = 5;
    constexpr int kWidth = kBlockSize + 2 * kMargin + 1;
    constexpr uint8_t kSurface = kSurfaceCorner, kFlat = kFlatCorner;
    std::array<uint8_t, size_t(kWidth * kWidth * kWidth)> flags{};
    const auto flagAt = [&](int x, int y, int z) -> uint8_t& {
        return flags[size_t(((x + kMargin) * kWidth + y + kMargin) * kWidth + z + kMargin)];
    };
    // Every cell whose 4x4x4 neighbourhood lies in the window.
    const int first = 1 - kMargin, last = kWidth - kMargin - 3;
    std::array<float, 4 * 4 * 4> neighbourhood;
    for (int x = first; x <= last; ++x)
        for (int y = first; y <= last; ++y)
            for (int z = first; z <= last; ++z) {
                if (!cellCrossesSurface(window, {x, y, z})) continue;
                gatherCube(window, Vec3i(x, y, z) - Vec3i(1), 4, neighbourhood, false);
                const uint8_t flag = isFlatNearCentre(neighbourhood, thresholds.flatGradient) ? kFlat : kSurface;
                for (int c = 0; c < 8; ++c)
                    flagAt(x + (c >> 2), y + (c >> 1 & 1), z + (c & 1)) |= flag;
            }
    const auto nearFlat = [&](const Vec3i& cell) {
        constexpr int kReach = 4, kReachSquared = 24;
        for (int i = -kReach; i <= kReach; ++i)
            for (int j = -kReach; j <= kReach; ++j)
                for (int k = -kReach; k <= kReach; ++k)
                    if (i * i + j * j + k * k <= kReachSquared && flagAt(cell.x + i, cell.y + j, cell.z + k) == kFlat)
                        return true;
        return false;
    };
    for (int x = -kMargin; x < kWidth - kMargin; ++x)
        for (int y = -kMargin; y < kWidth - kMargin; ++y)
            for (int z = -kMargin; z < kWidth - kMargin; ++z)
                if (const uint8_t flag = flagAt(x, y, z)) corner(Vec3i(x, y, z), flag);
    std::array<float, 6 * 6 * 6> input;
    for (int x = 0; x < kBlockSize; ++x)
        for (int y = 0; y < kBlockSize; ++y)
            for (int z = 0; z < kBlockSize; ++z) {
                if (flagAt(x, y, z) != kSurface) continue;
                const Vec3i cell(x, y, z);
                gatherCube(window, cell - Vec3i(1), 4, neighbourhood, false);
                const bool flatNearby = nearFlat(cell);
                if (flatNearby && !isSmoothNeighbourhood(neighbourhood, thresholds.smoothCosine)) {
                    gatherCube(window, cell - Vec3i(2), 6, input, true);
                    network(cell, std::span<const float>(input));
                } else {
                    curved(cell, flatNearby);
                }
            }
}

/// The cubes of three new voxels a side, over two old ones, of a group of 2x2x2 blocks at one and a half times the
/// resolution, with their first old voxel relative to the group: `visit(cube, input)` for each that the network
/// predicts, where the surface passes through its neighbourhood and the field there is not planar.
template <class Visit>
void forEachPredictedCube(const SampleWindow& window, Visit&& visit) {
    // Twenty-four new voxels a side, in cubes of three.
    constexpr int kCubes = kBlockSize;
    constexpr int kInput = 5;
    std::array<float, kInput * kInput * kInput> input;
    for (int cx = 0; cx < kCubes; ++cx)
        for (int cy = 0; cy < kCubes; ++cy)
            for (int cz = 0; cz < kCubes; ++cz) {
                const Vec3i cube(cx, cy, cz), first = cube * 2 - Vec3i(1);
                if (!cubeCrossesSurface(window, first, 4)) continue;
                gatherCube(window, first, kInput, input, true);
                if (isFirstPairPlanar(input, kInput)) continue;
                visit(cube, std::span<const float>(input));
            }
}

/// Writes the eight blocks that one source block becomes at twice the resolution.
class Doubler {
public:
    Doubler(SculptLevelSet& target, const SculptState& source, UpresMethod method, const UpresNetwork* network,
            uint32_t fillColor)
        : m_target(target),
          m_source(source),
          m_method(method),
          m_network(network),
          m_learned(learnedWindow(method)),
          m_fillColor(fillColor),
          m_thresholds(BlendThresholds::current()),
          m_debugColor(method == UpresMethod::BiggerBetterBlendMLP &&
                       upresDebugValues.debugColor.load(std::memory_order_relaxed)) {
        const Interpolation colors = method == UpresMethod::Linear ? Interpolation::Linear : Interpolation::Cubic;
        const Interpolation distances = method == UpresMethod::Cubic ? Interpolation::Cubic : Interpolation::Linear;
        for (int c = 0; c < 2 * kBlockSize; ++c) {
            m_colorWeights[size_t(c)] = axisWeights(colors, c >> 1, (c & 1) ? 0.5f : 0.0f);
            m_distanceWeights[size_t(c)] = axisWeights(distances, c >> 1, (c & 1) ? 0.5f : 0.0f);
            m_curveWeights[size_t(c)] = axisWeights(Interpolation::Cubic, c >> 1, (c & 1) ? 0.5f : 0.0f);
        }
    }

    void operator()(BlockKey key) {
        const Vec3i origin = blockOrigin(key) * 2;
        // Solid interior, most often: flat children of the same value. The windows of every method lie within the
        // block's neighbours.
        if (const auto uniform = uniformNeighbourhood(m_source.blocks, blockOrigin(key), m_fillColor)) {
            if (uniform->first < kOutsideDistance) writeFlatChildren(origin, uniform->first, uniform->second);
            return;
        }
        const int margin = m_learned ? m_learned->margin : 1;
        const SampleWindow window(m_source.blocks, blockOrigin(key), m_fillColor, margin, kBlockSize + 2 * margin + 1);
        if (window.min() >= kOutsideDistance) return;
        const std::optional<uint32_t> insideColor = window.insideColor();
        if (window.min() == window.max() && insideColor) {
            writeFlatChildren(origin, window.min(), *insideColor);
            return;
        }
        // The learned methods interpolate the distances of the children that their network does not predict
        // linearly, and all colours cubically; the others treat both alike.
        DoubledDistances distances;
        // With the debug colours, the blend paints the classes of its cells into a copy of the window.
        std::optional<SampleWindow> classes;
        if (m_learned) {
            std::vector<Interpolated> linear;
            interpolateAll<false>(window, m_distanceWeights, linear);
            for (size_t i = 0; i < distances.size(); ++i)
                distances[i] = 2 * linear[i].distance;
            if (m_method == UpresMethod::BiggerBetterBlendMLP) {
                std::vector<Interpolated> curved;
                interpolateAll<false>(window, m_curveWeights, curved);
                if (m_debugColor) classes.emplace(window);
                blend(window, curved, distances, classes ? &*classes : nullptr);
            } else {
                predict(window, distances);
            }
        }
        std::vector<Interpolated> colors;
        interpolateAll<true>(classes ? *classes : window, m_colorWeights, colors);
        ResampledColorPacker pack;
        for (int child = 0; child < 8; ++child) {
            const Vec3i offset = childOffset(child);
            SDFBlockData data;
            data.key = blockKeyOf(origin + offset);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const Vec3i c = offset + voxelOffset(voxel);
                const Interpolated& color = colors[doubledIndex(c.x, c.y, c.z)];
                // Distances are in voxels, which are now half as large.
                const float distance = m_learned ? distances[doubledIndex(c.x, c.y, c.z)] : 2 * color.distance;
                data.distances[voxel] = std::clamp(distance, kInsideDistance, kOutsideDistance);
                if (color.insideWeight > 0)
                    data.colors[voxel] = pack(color.insideColor / color.insideWeight);
                else
                    data.colors[voxel] = m_method == UpresMethod::Linear ? packResampledColor(Vec3(1, 0, 0)) : 0;
            }
            data.updateRange();
            if (data.range.isEmpty()) continue;
            write(data);
        }
    }

private:
    static constexpr int kDoubled = 2 * kBlockSize;
    using DoubledDistances = std::array<float, size_t(kDoubled* kDoubled* kDoubled)>;
    /// By new voxel along an axis: the one at c reads from old voxel c / 2 on with the weights of its parity.
    using Weights = std::array<AxisWeights, 2 * kBlockSize>;

    static Vec3i childOffset(int child) { return Vec3i(child & 1, child >> 1 & 1, child >> 2 & 1) * kBlockSize; }
    static size_t doubledIndex(int x, int y, int z) { return size_t((x * kDoubled + y) * kDoubled + z); }

    /// `interpolateAt` at every new voxel of the block, x outer and z inner, one axis at a time: the same weighted sums
    /// of the distances and of the inside samples' colours, each new voxel costing a few samples instead of 64.
    /// Without `kColors` only the distances are summed; the colour fields stay 0.
    template <bool kColors>
    static void interpolateAll(const SampleWindow& window, const Weights& weights, std::vector<Interpolated>& result) {
        int low = weights.front().first, high = low;
        for (const AxisWeights& w : weights) {
            low = std::min(low, w.first);
            high = std::max(high, w.first + w.count - 1);
        }
        const int n = high - low + 1;
        // One plane per summed quantity: the distance, and for colours the inside weight and the three channels of
        // the inside colour. The passes along y and x add whole rows of a plane at a time.
        constexpr int kPlanes = kColors ? 5 : 1;
        const size_t sampleCount = size_t(n * n * n), zCount = size_t(n * n * kDoubled),
                     yCount = size_t(n * kDoubled * kDoubled), doubledCount = size_t(kDoubled * kDoubled * kDoubled);
        std::vector<float> samples(kPlanes * sampleCount);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                for (int z = 0; z < n; ++z) {
                    const SampleWindow::Sample& sample = window.at(low + x, low + y, low + z);
                    const size_t at = size_t((x * n + y) * n + z);
                    samples[at] = sample.distance;
                    if constexpr (kColors) {
                        // Each source sample as a sum of weight 1.
                        const bool inside = sample.distance <= 0;
                        samples[sampleCount + at] = inside ? 1.0f : 0.0f;
                        for (int channel = 0; channel < 3; ++channel)
                            samples[(2 + size_t(channel)) * sampleCount + at] = inside ? sample.color[channel] : 0.0f;
                    }
                }
        std::vector<float> alongZ(kPlanes * zCount, 0.0f), alongY(kPlanes * yCount, 0.0f),
            doubled(kPlanes * doubledCount, 0.0f);
        // Along z the new voxels at even and at odd offsets each read their samples with one set of weights, from
        // the old voxel below them on: each set is added for a row of old voxels at once.
        const AxisWeights &even = weights[0], &odd = weights[1];
        for (int plane = 0; plane < kPlanes; ++plane) {
            const float* from = samples.data() + size_t(plane) * sampleCount;
            float* into = alongZ.data() + size_t(plane) * zCount;
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y) {
                    const float* row = from + size_t((x * n + y) * n);
                    std::array<float, kBlockSize> sums[2] = {};
                    for (int k = 0; k < even.count; ++k)
                        addScaled(sums[0].data(), row + even.first + k - low, even.weights[k], kBlockSize);
                    for (int k = 0; k < odd.count; ++k)
                        addScaled(sums[1].data(), row + odd.first + k - low, odd.weights[k], kBlockSize);
                    float* out = into + size_t((x * n + y) * kDoubled);
                    for (int j = 0; j < kBlockSize; ++j) {
                        out[2 * j] = sums[0][size_t(j)];
                        out[2 * j + 1] = sums[1][size_t(j)];
                    }
                }
        }
        for (int plane = 0; plane < kPlanes; ++plane)
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < kDoubled; ++c) {
                    const AxisWeights& w = weights[size_t(c)];
                    float* into = alongY.data() + size_t(plane) * yCount + size_t((x * kDoubled + c) * kDoubled);
                    for (int j = 0; j < w.count; ++j)
                        addScaled(
                            into,
                            alongZ.data() + size_t(plane) * zCount + size_t((x * n + w.first + j - low) * kDoubled),
                            w.weights[j], kDoubled);
                }
        constexpr int kSlice = kDoubled * kDoubled;
        for (int plane = 0; plane < kPlanes; ++plane)
            for (int c = 0; c < kDoubled; ++c) {
                const AxisWeights& w = weights[size_t(c)];
                float* into = doubled.data() + size_t(plane) * doubledCount + size_t(c * kSlice);
                for (int i = 0; i < w.count; ++i)
                    addScaled(into, alongY.data() + size_t(plane) * yCount + size_t((w.first + i - low) * kSlice),
                              w.weights[i], kSlice);
            }
        result.assign(doubledCount, Interpolated());
        for (size_t i = 0; i < doubledCount; ++i) {
            result[i].distance = doubled[i];
            if constexpr (kColors) {
                result[i].insideWeight = doubled[doubledCount + i];
                result[i].insideColor =
                    Vec3(doubled[2 * doubledCount + i], doubled[3 * doubledCount + i], doubled[4 * doubledCount + i]);
            }
        }
    }

    /// `into[i] += weight * from[i]` for `count` values of two arrays apart.
    static void addScaled(float* __restrict into, const float* __restrict from, float weight, int count) {
        for (int i = 0; i < count; ++i)
            into[i] += weight * from[i];
    }

    /// Replaces the interpolated children of the source voxels where the surface passes and the field is not planar
    /// with the network's prediction.
    void predict(const SampleWindow& window, DoubledDistances& distances) const {
        // Windows go to the network in batches, which read each weight row once for all of them.
        constexpr int kChildren = 8;
        std::vector<float> batch, scratch;
        std::vector<Vec3i> voxels;
        std::array<float, size_t(kChildren * UpresNetwork::kBatch)> children;
        const auto flush = [&] {
            const std::span<float> results(children.data(), voxels.size() * kChildren);
            m_network->evaluateBatch(batch, results, scratch);
            for (size_t w = 0; w < voxels.size(); ++w)
                setChildren(distances, voxels[w],
                            std::span<const float, kChildren>(results.subspan(w * kChildren, kChildren)));
            batch.clear();
            voxels.clear();
        };
        forEachPredictedVoxel(window, m_learned->cube, [&](const Vec3i& voxel, std::span<const float> input) {
            batch.insert(batch.end(), input.begin(), input.end());
            voxels.push_back(voxel);
            if (int(voxels.size()) == UpresNetwork::kBatch) flush();
        });
        if (!voxels.empty()) flush();
    }

    /// Where the surface is curved but not smooth near a flat stretch of it, the network; elsewhere on the surface,
    /// the cubic B-spline over the old samples (`curved`), as the cubic method resamples; on flat stretches and away
    /// from the surface, linear interpolation. With `classes`, its colours show how each sample was classified: the
    /// corners of flat cells yellow and those of other surface cells green (both keeping their blue), the corner of a
    /// smooth cell near a flat stretch cyan and that of a cell that the network doubles red.
    void blend(const SampleWindow& window, const std::vector<Interpolated>& curved, DoubledDistances& distances,
               SampleWindow* classes) const {
        std::array<float, 8> children;
        forEachBlendedCell(
            window, m_thresholds,
            [&](const Vec3i& cell, std::span<const float> input) {
                m_network->evaluate(input, children);
                setChildren(distances, cell, children);
                if (classes) classes->color(cell) = Vec3(1, 0, 0);
            },
            [&](const Vec3i& cell, bool nearFlat) {
                for (int c = 0; c < 8; ++c)
                    children[size_t(c)] =
                        2 * curved[doubledIndex(2 * cell.x + (c >> 2), 2 * cell.y + (c >> 1 & 1), 2 * cell.z + (c & 1))]
                                .distance;
                setChildren(distances, cell, children);
                if (classes && nearFlat) classes->color(cell) = Vec3(0, 1, 1);
            },
            [&](const Vec3i& corner, uint8_t kind) {
                if (!classes) return;
                Vec3& color = classes->color(corner);
                color = Vec3(kind == kFlatCorner ? 1.0f : 0.0f, 1, color.z);
            });
    }

    /// The distances of the eight children of a source voxel, x outer and z inner.
    static void setChildren(DoubledDistances& distances, const Vec3i& voxel, std::span<const float, 8> children) {
        for (int c = 0; c < 8; ++c)
            distances[doubledIndex(2 * voxel.x + (c >> 2), 2 * voxel.y + (c >> 1 & 1), 2 * voxel.z + (c & 1))] =
                children[size_t(c)];
    }

    void writeFlatChildren(const Vec3i& origin, float distance, uint32_t color) {
        for (int child = 0; child < 8; ++child) {
            SDFBlockData data;
            data.key = blockKeyOf(origin + childOffset(child));
            data.distances.fill(distance);
            data.colors.fill(color);
            data.updateRange();
            write(data);
        }
    }

    void write(const SDFBlockData& data) {
        const std::scoped_lock lock(m_writing);
        m_target.setBlockContents(data);
    }

    SculptLevelSet& m_target;
    const SculptState& m_source;
    UpresMethod m_method;
    const UpresNetwork* m_network;
    std::optional<LearnedWindow> m_learned;
    uint32_t m_fillColor;
    Weights m_colorWeights;
    Weights m_distanceWeights;
    /// The blend's, on curved stretches of the surface: the cubic B-spline.
    Weights m_curveWeights;
    BlendThresholds m_thresholds;
    bool m_debugColor;
    std::mutex m_writing;
};

/// Writes the 3x3x3 blocks that one 2x2x2 group of source blocks becomes at one and a half times the resolution.
/// Every three new voxels span two old ones.
class Grower {
public:
    static constexpr int kGroupBlocks = 2;
    static constexpr int kGroupVoxels = kGroupBlocks * kBlockSize;
    static constexpr int kTargetBlocks = 3;
    static constexpr int kTarget = kTargetBlocks * kBlockSize;

    Grower(SculptLevelSet& target, const SculptState& source, const UpresNetwork& network, uint32_t fillColor)
        : m_target(target), m_source(source), m_network(network), m_fillColor(fillColor) {
        for (int t = 0; t < kTarget; ++t) {
            const int source2 = 2 * t;
            m_distanceWeights[size_t(t)] = axisWeights(Interpolation::Linear, source2 / 3, float(source2 % 3) / 3);
            m_colorWeights[size_t(t)] = axisWeights(Interpolation::Cubic, source2 / 3, float(source2 % 3) / 3);
        }
    }

    /// `group` is the key of the group's first block, with even coordinates.
    void operator()(BlockKey group) {
        const Vec3i origin = blockOrigin(group);
        const SampleWindow window(m_source.blocks, origin, m_fillColor, 1, kGroupVoxels + 4);
        if (window.min() >= kOutsideDistance) return;
        std::vector<float> distances(size_t(kTarget * kTarget * kTarget));
        for (int x = 0; x < kTarget; ++x)
            for (int y = 0; y < kTarget; ++y)
                for (int z = 0; z < kTarget; ++z)
                    distances[targetIndex(x, y, z)] =
                        1.5f * interpolateAt(window, m_distanceWeights[size_t(x)], m_distanceWeights[size_t(y)],
                                             m_distanceWeights[size_t(z)])
                                   .distance;
        predict(window, distances);
        const Vec3i targetOrigin = origin * 3 / 2;
        for (int block = 0; block < kTargetBlocks * kTargetBlocks * kTargetBlocks; ++block) {
            const Vec3i offset = Vec3i(block % kTargetBlocks, block / kTargetBlocks % kTargetBlocks,
                                       block / (kTargetBlocks * kTargetBlocks)) *
                                 kBlockSize;
            SDFBlockData data;
            data.key = blockKeyOf(targetOrigin + offset);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const Vec3i t = offset + voxelOffset(voxel);
                data.distances[voxel] =
                    std::clamp(distances[targetIndex(t.x, t.y, t.z)], kInsideDistance, kOutsideDistance);
                const Interpolated color = interpolateAt(window, m_colorWeights[size_t(t.x)],
                                                         m_colorWeights[size_t(t.y)], m_colorWeights[size_t(t.z)]);
                data.colors[voxel] =
                    color.insideWeight > 0 ? packResampledColor(color.insideColor / color.insideWeight) : 0;
            }
            data.updateRange();
            if (data.range.isEmpty()) continue;
            const std::scoped_lock lock(m_writing);
            m_target.setBlockContents(data);
        }
    }

private:
    static size_t targetIndex(int x, int y, int z) { return size_t((x * kTarget + y) * kTarget + z); }

    /// Each cube of three new voxels a side, over two old ones, is the network's where the surface passes through its
    /// neighbourhood and the field there is not planar.
    void predict(const SampleWindow& window, std::vector<float>& distances) const {
        std::array<float, 27> outputs;
        forEachPredictedCube(window, [&](const Vec3i& cube, std::span<const float> input) {
            m_network.evaluate(input, outputs);
            size_t n = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k)
                        distances[targetIndex(3 * cube.x + i, 3 * cube.y + j, 3 * cube.z + k)] = outputs[n++];
        });
    }

    SculptLevelSet& m_target;
    const SculptState& m_source;
    const UpresNetwork& m_network;
    uint32_t m_fillColor;
    std::array<AxisWeights, kTarget> m_distanceWeights;
    std::array<AxisWeights, kTarget> m_colorWeights;
    std::mutex m_writing;
};

bool isOneAndAHalf(UpresMethod method) {
    return method == UpresMethod::HalfTinyMLP || method == UpresMethod::HalfBetterMLP;
}

/// The model that each learned method runs, by method.
std::optional<int> networkModel(UpresMethod method) {
    if (!isLearned(method) || uint32_t(method) > uint32_t(UpresMethod::HalfBetterMLP)) return std::nullopt;
    return int(method) - int(UpresMethod::TinyMLP);
}

/// The source's blocks, or for the one-and-a-half methods the groups of 2x2x2 blocks, each of which becomes 3x3x3.
std::vector<BlockKey> resampledKeys(const SculptState& source, UpresMethod method) {
    std::vector<BlockKey> keys;
    source.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) { keys.push_back(key); });
    if (isOneAndAHalf(method)) {
        for (BlockKey& key : keys)
            key = blockKeyOf(blockOrigin(key) & ~(Grower::kGroupVoxels - 1));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    return keys;
}

/// The most blocks that one top-level node of `blocks` holds.
size_t largestNodeBlockCount(const BlockMap& blocks) {
    std::unordered_map<NodeKey, size_t> counts;
    size_t largest = 0;
    blocks.forEachChunk([&](ChunkKey key, const BlockChunk& chunk) {
        largest = std::max(largest, counts[topLevelKeyOfChunk(key)] += size_t(chunk.blockCount()));
    });
    return largest;
}

} // namespace

bool isSmoothNeighbourhood(std::span<const float> cube, float leastCosine) {
    constexpr int kWidth = 4;
    constexpr float kNear = 1.1f;
    const auto at = [&](const Vec3i& v) { return cube[size_t((v.x * kWidth + v.y) * kWidth + v.z)]; };
    std::array<std::optional<Vec3>, kWidth * kWidth * kWidth> gradients;
    const auto index = [](const Vec3i& v) { return size_t((v.x * kWidth + v.y) * kWidth + v.z); };
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kWidth; ++y)
            for (int z = 0; z < kWidth; ++z) {
                const Vec3i v(x, y, z);
                // The voxel itself may lie farther off than its neighbours.
                const float value = at(v);
                float g[3];
                bool near = true;
                for (int axis = 0; axis < 3 && near; ++axis) {
                    const Vec3i step(axis == 0, axis == 1, axis == 2);
                    const int p = v[axis];
                    const bool hasLower = p > 0, hasUpper = p + 1 < kWidth;
                    const bool upper = !hasLower || (hasUpper && std::abs(at(v + step)) < std::abs(at(v - step)));
                    const float neighbour = upper ? at(v + step) : at(v - step);
                    near = std::abs(neighbour) <= kNear;
                    g[axis] = upper ? neighbour - value : value - neighbour;
                }
                if (near) gradients[index(v)] = Vec3(g[0], g[1], g[2]);
            }
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kWidth; ++y)
            for (int z = 0; z < kWidth; ++z) {
                const Vec3i v(x, y, z);
                if (!gradients[index(v)]) continue;
                for (int axis = 0; axis < 3; ++axis) {
                    const Vec3i next = v + Vec3i(axis == 0, axis == 1, axis == 2);
                    if (next[axis] >= kWidth || !gradients[index(next)]) continue;
                    const Vec3 a = *gradients[index(v)], b = *gradients[index(next)];
                    const float cosine = dot(a, b) / std::sqrt(std::max(0.01f, lengthSquared(a) * lengthSquared(b)));
                    if (cosine < leastCosine) return false;
                }
            }
    return true;
}

UpresMethod getUpresMethod() {
    const UpresMethod stored = settings::upresMethod.get();
    if (uint32_t(stored) > uint32_t(UpresMethod::HalfBetterMLP)) {
        MORVANE_FAIL("Impossible {}", int(stored));
        return settings::upresMethod.defaultValue();
    }
    if (!isLearned(stored)) return stored;
    if (!feature::smartUpres.get()) return settings::upresMethod.defaultValue();
    if (isUpresMethodAvailable(stored)) return stored;
    // The method's network is missing or broken: the nearest that needs none. Said once for each method, since the
    // picker of the method asks in every frame that shows it.
    static std::atomic<uint32_t> reported{0};
    const uint32_t bit = 1u << uint32_t(stored);
    if (!(reported.fetch_or(bit) & bit))
        logWarning("The resampling method {} has no usable network; cubic resampling is used", int(stored));
    return UpresMethod::Cubic;
}

void setUpresMethod(UpresMethod method) {
    if (uint32_t(method) > uint32_t(UpresMethod::HalfBetterMLP)) {
        MORVANE_FAIL("Bad value {}", int(method));
        return;
    }
    if (isLearned(method) && !feature::smartUpres.get())
        logWarning("Writing disallowed method {} to props", int(method));
    if (method != settings::upresMethod.get()) settings::upresMethod.set(method);
}

bool isUpresMethodAvailable(UpresMethod method) {
    if (!isLearned(method))
        return method == UpresMethod::Legacy || method == UpresMethod::Linear || method == UpresMethod::Cubic;
    // Each needs its network's files.
    return (learnedWindow(method) || isOneAndAHalf(method)) && installedUpresNetwork(*networkModel(method));
}

Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method,
                 ComposedProgressTracker* progress) {
    if (method == UpresMethod::Legacy) return Result::internalError("Resampling needs an interpolation method");
    if (!isUpresMethodAvailable(method))
        return Result::internalErrorFmt("The resampling method {} is not available", int(method));
    const std::optional<int> model = networkModel(method);
    return upscale2x(levelSet, std::move(source), method, model ? installedUpresNetwork(*model) : nullptr, progress);
}

Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method, const UpresNetwork* network,
                 ComposedProgressTracker* progress) {
    const bool learned = learnedWindow(method) || isOneAndAHalf(method);
    if (!learned && method != UpresMethod::Linear && method != UpresMethod::Cubic)
        return Result::internalErrorFmt("The resampling method {} is not available", int(method));
    if (learned) {
        const UpresNetworkShape& shape = upresNetworkShapes()[size_t(*networkModel(method))];
        if (!network || network->inputCount() != shape.inputs || network->outputCount() != shape.outputs)
            return Result::internalErrorFmt("The resampling method {} has no network of its shape", int(method));
    }
    const Stopwatch watch;
    const bool grow = isOneAndAHalf(method);
    const std::vector<BlockKey> keys = resampledKeys(*source, method);
    // The new blocks must all lie in the domain.
    for (const BlockKey key : keys) {
        const Vec3i origin = blockOrigin(key);
        const Vec3i first = grow ? origin * 3 / 2 : origin * 2;
        const Vec3i last = first + Vec3i(grow ? Grower::kTarget - 1 : 2 * kBlockSize - 1);
        if (!isInDomain(first) || !isInDomain(last))
            return Result::internalError("The layer would reach beyond the volume at the new resolution");
    }

    std::shared_ptr<CollectionProgressTracker> counter = makeChildProgress(progress, 1);
    if (!counter) counter = std::make_shared<CollectionProgressTracker>();
    counter->setTotal(std::max<size_t>(keys.size(), 1));
    if (keys.empty()) counter->complete();

    SculptLevelSet::Rollback rollback(levelSet);
    levelSet.setState(source->makeEmpty(source->resolution * (grow ? 1.5f : 2.0f)));
    const std::atomic<bool>* cancelled = cancelFlagOf(progress);
    if (grow) {
        Grower grower(levelSet, *source, *network, levelSet.fillColor());
        parallelForRange(
            keys.size(),
            [&](size_t index) {
                grower(keys[index]);
                counter->advance();
            },
            cancelled);
    } else {
        Doubler doubler(levelSet, *source, method, network, levelSet.fillColor());
        parallelForRange(
            keys.size(),
            [&](size_t index) {
                doubler(keys[index]);
                counter->advance();
            },
            cancelled);
    }
    if (cancelled && cancelled->load()) return Result::aborted();
    levelSet.markAllBlocksDirty();
    rollback.commit();
    logInfo("upscale: {:4.1f} ms topBlocks: {} keys: {}  keyBatch: {}", watch.milliseconds(),
            source->blocks.nodes().size(), source->blocks.blockCount(),
            grow ? keys.size() : largestNodeBlockCount(source->blocks));
    return {};
}

void forEachUpresNetworkInput(const SculptState& source, UpresMethod method, const UpresNetworkVisitor& visit) {
    if (isOneAndAHalf(method)) {
        for (const BlockKey group : resampledKeys(source, method)) {
            const Vec3i origin = blockOrigin(group);
            const SampleWindow window(source.blocks, origin, 0, 1, Grower::kGroupVoxels + 4);
            if (window.min() >= kOutsideDistance) continue;
            forEachPredictedCube(window, [&](const Vec3i& cube, std::span<const float> input) {
                visit(origin * 3 / 2 + cube * 3, input);
            });
        }
        return;
    }
    const std::optional<LearnedWindow> learned = learnedWindow(method);
    if (!learned) return;
    const BlendThresholds thresholds = BlendThresholds::current();
    for (const BlockKey key : resampledKeys(source, method)) {
        const Vec3i origin = blockOrigin(key);
        const SampleWindow window(source.blocks, origin, 0, learned->margin, kBlockSize + 2 * learned->margin + 1);
        if (window.min() >= kOutsideDistance) continue;
        const auto atVoxel = [&](const Vec3i& voxel, std::span<const float> input) {
            visit((origin + voxel) * 2, input);
        };
        if (method == UpresMethod::BiggerBetterBlendMLP)
            forEachBlendedCell(window, thresholds, atVoxel, [](const Vec3i&, bool) {}, [](const Vec3i&, uint8_t) {});
        else
            forEachPredictedVoxel(window, learned->cube, atVoxel);
    }
}

Result changeResolutionLevelSet(SculptLevelSet& levelSet, cow<SculptState> source, float resolution,
                                ComposedProgressTracker* progress) {
    const Stopwatch watch;
    if (!(resolution > 0) || !std::isfinite(resolution))
        return Result::internalErrorFmt("A resolution of {} voxels to the unit cannot be", resolution);
    const std::shared_ptr<ComposedProgressTracker> converting = progress ? progress->createChild(0.5f) : nullptr;
    const std::shared_ptr<CollectionProgressTracker> applying = makeChildProgress(progress, 0.5f);

    const float factor = resolution / levelSet.resolution();
    const Aabb3f bounds = source->bounds;
    if (!bounds.isEmpty() && (minComponent(bounds.min) * factor < float(kVoxelDomain.min.x) ||
                              maxComponent(bounds.max) * factor >= float(kVoxelDomain.max.x + 1)))
        return Result::internalError("The layer would reach beyond the volume at that resolution");

    MeshPosColor mesh = extractSurfaceMesh(*source);
    for (ColoredVertex& vertex : mesh.vertices)
        vertex.position *= factor;
    if (!isValidConversionInput(mesh)) return Result::internalError("bounds check produced false-negative");

    const std::vector<const MeshPosColor*> meshes{&mesh};
    const VoxelBox box = computeMeshVoxelBounds(meshes);
    std::unique_ptr<CompactLevelSet> compact = CompactLevelSet::make(box.size());
    if (!compact) return Result::internalError("The layer is too large to convert at that resolution");
    std::vector<MeshPosColor*> converted;
    if (!mesh.indices.empty()) converted.push_back(&mesh);
    translateMeshes(converted, box.min);
    if (!compact->convertMeshes(converted, nullptr, converting.get()))
        return converting && converting->isCancelled() ? Result(Result::aborted())
                                                       : Result::internalError("The layer's surface did not convert");

    SculptLevelSet::Rollback rollback(levelSet);
    levelSet.setState(source->makeEmpty(resolution));
    if (!apply(levelSet, *compact, box.min, ApplyMode::Replace, applying.get())) return Result::aborted();
    levelSet.markAllBlocksDirty();
    rollback.commit();
    logInfo("changeResolutionLevelSet: {:4.1f} ms", watch.milliseconds());
    return {};
}

} // namespace morvane
