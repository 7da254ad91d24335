#include "sculpt/ops/resolution/ResolutionChange.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

bool isLearned(UpresMethod method) {
    return method > UpresMethod::Cubic;
}

/// The source voxels around one block, from one before its first to one past the next block's first: what the
/// interpolations of its doubled voxels read.
class SampleWindow {
public:
    static constexpr int kWidth = kBlockSize + 3;
    static constexpr int kFirst = -1;

    struct Sample {
        Vec3 color;
        float distance;
    };

    SampleWindow(const BlockMap& blocks, BlockKey key, uint32_t fillColor) {
        const Vec3i origin = blockOrigin(key);
        IsoBlock distances;
        ColorBlock colors;
        for (int bz = -1; bz <= 1; ++bz)
            for (int by = -1; by <= 1; ++by)
                for (int bx = -1; bx <= 1; ++bx) {
                    const Vec3i neighbour = origin + Vec3i(bx, by, bz) * kBlockSize;
                    const SDFBlockReadPtr block =
                        isInDomain(neighbour) ? blocks.find(blockKeyOf(neighbour)) : SDFBlockReadPtr();
                    if (block) {
                        block.copyDistancesTo(distances);
                        block.copyColorsTo(colors, fillColor);
                    }
                    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                        const Vec3i at = Vec3i(bx, by, bz) * kBlockSize + voxelOffset(voxel) - Vec3i(kFirst);
                        if (at.x < 0 || at.y < 0 || at.z < 0 || at.x >= kWidth || at.y >= kWidth || at.z >= kWidth)
                            continue;
                        Sample& sample = (*this)(at.x, at.y, at.z);
                        sample = block ? Sample{unpackVoxelColor(colors[voxel]).toVec(), distances[voxel]}
                                       : Sample{Vec3(), kOutsideDistance};
                        if (block) m_insideColors.insert(sample.distance, colors[voxel]);
                    }
                }
        for (const Sample& sample : m_samples) {
            m_min = std::min(m_min, sample.distance);
            m_max = std::max(m_max, sample.distance);
        }
    }

    /// By window index, from 0 for the voxel before the block's first.
    const Sample& operator()(int x, int y, int z) const { return m_samples[size_t((x * kWidth + y) * kWidth + z)]; }
    Sample& operator()(int x, int y, int z) { return m_samples[size_t((x * kWidth + y) * kWidth + z)]; }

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

    std::array<Sample, size_t(kWidth* kWidth* kWidth)> m_samples;
    float m_min = kOutsideDistance;
    float m_max = kInsideDistance;
    InsideColors m_insideColors;
};

/// One channel each, as the voxels store them: linear light to the power 1 / 2.2, without alpha.
uint32_t packResampledColor(Vec3 linear) {
    const auto channel = [](float c) {
        return uint32_t(int64_t(std::trunc(255 * std::pow(std::max(c, 0.0f), kVoxelGammaExponent) + 0.5f))) & 0xff;
    };
    return channel(linear.x) | channel(linear.y) << 8 | channel(linear.z) << 16;
}

/// The weights of the samples that a doubled voxel reads along one axis, and the window index of the first.
struct AxisWeights {
    int first;
    int count;
    float weights[4];
};

AxisWeights axisWeights(UpresMethod method, int child) {
    const int source = child >> 1;
    const float t = (child & 1) ? 0.5f : 0.0f;
    const int base = source - SampleWindow::kFirst;
    if (method == UpresMethod::Linear) return {base, 2, {1 - t, t, 0, 0}};
    // The uniform cubic B-spline.
    const float u = 1 - t;
    return {
        base - 1, 4, {u * u * u / 6, 2.0f / 3 - (2 - t) * t * t / 2, 2.0f / 3 - (1 + t) * u * u / 2, t * t * t / 6}};
}

/// Writes the eight blocks that one source block becomes at twice the resolution.
class Doubler {
public:
    Doubler(SculptLevelSet& target, const SculptState& source, UpresMethod method, uint32_t fillColor)
        : m_target(target), m_source(source), m_method(method), m_fillColor(fillColor) {
        for (int c = 0; c < 2 * kBlockSize; ++c)
            m_weights[size_t(c)] = axisWeights(method, c);
    }

    void operator()(BlockKey key) {
        const SampleWindow window(m_source.blocks, key, m_fillColor);
        if (window.min() >= kOutsideDistance) return;
        const Vec3i origin = blockOrigin(key) * 2;
        const std::optional<uint32_t> insideColor = window.insideColor();
        if (window.min() == window.max() && insideColor) {
            // Solid interior, most often: flat children of the same value.
            for (int child = 0; child < 8; ++child) {
                SDFBlockData data;
                data.key = blockKeyOf(origin + childOffset(child));
                data.distances.fill(window.min());
                data.colors.fill(*insideColor);
                data.updateRange();
                write(data);
            }
            return;
        }
        for (int child = 0; child < 8; ++child) {
            const Vec3i offset = childOffset(child);
            SDFBlockData data;
            data.key = blockKeyOf(origin + offset);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const Vec3i c = offset + voxelOffset(voxel);
                resample(window, c, data.distances[voxel], data.colors[voxel]);
            }
            data.updateRange();
            if (data.range.isEmpty()) continue;
            write(data);
        }
    }

private:
    static Vec3i childOffset(int child) { return Vec3i(child & 1, child >> 1 & 1, child >> 2 & 1) * kBlockSize; }

    void resample(const SampleWindow& window, const Vec3i& child, float& distance, uint32_t& color) const {
        const AxisWeights &wx = m_weights[size_t(child.x)], &wy = m_weights[size_t(child.y)],
                          &wz = m_weights[size_t(child.z)];
        float sum = 0, insideWeight = 0;
        Vec3 insideColor;
        for (int i = 0; i < wx.count; ++i)
            for (int j = 0; j < wy.count; ++j)
                for (int k = 0; k < wz.count; ++k) {
                    const float weight = wx.weights[i] * wy.weights[j] * wz.weights[k];
                    const SampleWindow::Sample& sample = window(wx.first + i, wy.first + j, wz.first + k);
                    sum += weight * sample.distance;
                    if (sample.distance <= 0) {
                        insideWeight += weight;
                        insideColor += sample.color * weight;
                    }
                }
        // Distances are in voxels, which are now half as large.
        distance = std::clamp(2 * sum, kInsideDistance, kOutsideDistance);
        if (insideWeight > 0)
            color = packResampledColor(insideColor / insideWeight);
        else
            color = m_method == UpresMethod::Linear ? packResampledColor(Vec3(1, 0, 0)) : 0;
    }

    void write(const SDFBlockData& data) {
        const std::scoped_lock lock(m_writing);
        m_target.setBlockContents(data);
    }

    SculptLevelSet& m_target;
    const SculptState& m_source;
    UpresMethod m_method;
    uint32_t m_fillColor;
    std::array<AxisWeights, 2 * kBlockSize> m_weights;
    std::mutex m_writing;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

UpresMethod getUpresMethod() {
    const UpresMethod stored = settings::upresMethod.get();
    if (uint32_t(stored) > uint32_t(UpresMethod::HalfBetterMLP)) {
        MORVANE_FAIL("Impossible {}", int(stored));
        return settings::upresMethod.defaultValue();
    }
    if (feature::smartUpres.get() || !isLearned(stored)) return stored;
    return settings::upresMethod.defaultValue();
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
    // The learned methods need networks that this build does not carry.
    return method == UpresMethod::Legacy || method == UpresMethod::Linear || method == UpresMethod::Cubic;
}

Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method,
                 ComposedProgressTracker* progress) {
    if (method == UpresMethod::Legacy) return Result::internalError("Resampling needs an interpolation method");
    if (!isUpresMethodAvailable(method))
        return Result::internalErrorFmt("The resampling method {} is not available", int(method));
    const auto start = std::chrono::steady_clock::now();
    std::vector<BlockKey> keys;
    source->blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) { keys.push_back(key); });

    // Doubling must keep every block in the domain.
    for (const BlockKey key : keys) {
        const Vec3i origin = blockOrigin(key);
        if (!isInDomain(origin * 2) || !isInDomain(origin * 2 + Vec3i(2 * kBlockSize - 1)))
            return Result::internalError("The layer would reach beyond the volume at twice its resolution");
    }

    std::shared_ptr<CollectionProgressTracker> counter = makeChildProgress(progress, 1);
    if (!counter) counter = std::make_shared<CollectionProgressTracker>();
    counter->setTotal(std::max<size_t>(keys.size(), 1));
    if (keys.empty()) counter->complete();

    SculptLevelSet::Rollback rollback(levelSet);
    levelSet.setState(source->makeEmpty(source->resolution * 2));
    Doubler doubler(levelSet, *source, method, levelSet.fillColor());
    const std::atomic<bool>* cancelled = cancelFlagOf(progress);
    parallelForRange(
        keys.size(),
        [&](size_t index) {
            doubler(keys[index]);
            counter->advance();
        },
        cancelled);
    if (cancelled && cancelled->load()) return Result::aborted();
    levelSet.markAllBlocksDirty();
    rollback.commit();
    logInfo("upscale: {:4.1f} ms blocks: {}", millisecondsSince(start), keys.size());
    return {};
}

Result changeResolutionLevelSet(SculptLevelSet& levelSet, cow<SculptState> source, float resolution,
                                ComposedProgressTracker* progress) {
    const auto start = std::chrono::steady_clock::now();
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
    logInfo("changeResolutionLevelSet: {:4.1f} ms", millisecondsSince(start));
    return {};
}

} // namespace morvane
