#include "exchange/volumes/VdbImport.h"

#include "exchange/volumes/LocalVdbFile.h"
#include "exchange/volumes/SculptStateGrid.h"

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <openvdb/openvdb.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace zq::volumeio {
namespace {

using morvane::LocId;
using morvane::Pose;
using morvane::Result;
using morvane::Vec3i;

/// Distances a little beyond the band are kept as they are, so that what we wrote reads back bit for bit.
constexpr float kBandTolerance = morvane::kNarrowBand + 1e-4f;
constexpr int kBlockSize = morvane::kBlockSize;
constexpr uint32_t kOpaque = 0xff000000;
constexpr std::string_view kColorSuffix = "_color";
/// OpenVDB's leaves are the size of our blocks and lie on the same lattice.
static_assert(openvdb::FloatTree::LeafNodeType::DIM == morvane::kBlockSize);

/// A refusal of the whole file, which the user sees as "Error.Import".
/// A readable file that asks more than a sculpt layer holds: the message tells the user why.
struct RefusedFile {
    LocId message;
};

uint32_t packColor(float red, float green, float blue) {
    return gammaByteFromLinear(red) | gammaByteFromLinear(green) << 8 | gammaByteFromLinear(blue) << 16 | kOpaque;
}

/// Red in the low byte, alpha opaque; each channel as a plain 8-bit fraction.
uint32_t packFallbackColor(const meshio::FallbackColor& color) {
    const auto channel = [](float value) { return uint32_t(value * 255.0f + 0.5f) & 0xff; };
    return channel(color[0]) | channel(color[1]) << 8 | channel(color[2]) << 16 | kOpaque;
}

bool inDomain(const openvdb::CoordBBox& box) {
    return morvane::isInDomain(Vec3i(box.min().x(), box.min().y(), box.min().z())) &&
           morvane::isInDomain(Vec3i(box.max().x(), box.max().y(), box.max().z()));
}

/// The scene pose of the grid's index space, or nothing when its transform has no usable scale.
std::optional<Pose> placementPose(const openvdb::math::Transform& transform,
                                  const meshio::ImportMorvaneOptions& options) {
    const openvdb::math::Mat4d matrix = transform.baseMap()->getAffineMap()->getConstMat4();
    morvane::Mat4 engineMatrix;
    // Row vectors with the translation in the last row lie in memory as column vectors with it in the last column.
    for (int i = 0; i < 16; ++i)
        engineMatrix.data()[i] = float(matrix.asPointer()[i]);
    Pose pose = morvane::poseFromTransform(engineMatrix);
    using enum meshio::AxisConvention;
    if (options.axisConvention == Auto || options.axisConvention == ForceYUp_XRight_mZForward) {
        constexpr float kHalf = std::numbers::sqrt2_v<float> / 2;
        pose = Pose::fromRotation(morvane::Quat(kHalf, kHalf, 0, 0)) * pose;
    }
    const auto metres = float(meshio::metersPerUnit(options.unit, 1.0));
    pose.position *= metres;
    pose.scale *= metres;
    if (!pose.isFinite() || pose.scale == 0 || !std::isnormal(pose.scale)) return std::nullopt;
    return pose;
}

using ColorLeaf = openvdb::Vec3STree::LeafNodeType;
static_assert(ColorLeaf::DIM == openvdb::FloatTree::LeafNodeType::DIM);
/// How many leaves are written between two reports of progress and looks at the cancellation: a round, read and
/// written on all cores.
constexpr size_t kLeavesPerAdvance = 1024;

/// Neighbouring voxels mostly share their colour, so the last one is kept.
class ColorPacker {
public:
    uint32_t packed(const openvdb::Vec3s& color) {
        if (color != m_lastColor || !m_hasLastColor) {
            m_lastColor = color;
            m_lastPacked = packColor(color.x(), color.y(), color.z());
            m_hasLastColor = true;
        }
        return m_lastPacked;
    }

private:
    openvdb::Vec3s m_lastColor;
    uint32_t m_lastPacked = 0;
    bool m_hasLastColor = false;
};

/// Writes the grid's values into an empty level set: leaves become blocks, inside tiles solid blocks.
class LevelSetFill {
public:
    LevelSetFill(morvane::SculptLevelSet& levelSet, float distanceScale, openvdb::Vec3SGrid* colors,
                 uint32_t fallbackColor, uint64_t& insideBlocks)
        : m_levelSet(levelSet),
          m_scale(distanceScale),
          m_colors(colors),
          m_fallback(fallbackColor),
          m_insideBlocks(insideBlocks) {}

    /// Takes the grid's leaves, whose values come from the file as they are read, a round at a time on all cores: each
    /// goes once its block is written, as does its colour leaf, so that the import holds little more than the layer it
    /// makes. `advance` receives the share of the leaves written so far; when it answers false, the fill stops and
    /// gives false.
    bool fill(openvdb::FloatGrid& grid, const std::function<bool(float)>& advance) {
        fillInsideTiles(grid.tree());
        std::vector<Leaf*> stolen;
        std::vector<std::unique_ptr<Leaf>> leaves;
        stolen.reserve(grid.tree().leafCount());
        leaves.reserve(stolen.capacity());
        grid.tree().stealNodes(stolen);
        for (Leaf* leaf : stolen)
            leaves.emplace_back(leaf);
        for (size_t first = 0; first < leaves.size(); first += kLeavesPerAdvance) {
            if (!advance(float(first) / float(leaves.size()))) return false;
            fillRound(std::span(leaves).subspan(first, std::min(kLeavesPerAdvance, leaves.size() - first)));
        }
        return true;
    }

private:
    using Leaf = openvdb::FloatTree::LeafNodeType;

    /// The blocks of a round of leaves: read and converted in parallel, then given records at once, filled in parallel
    /// and set in the level set at once.
    void fillRound(std::span<std::unique_ptr<Leaf>> leaves) {
        struct Converted {
            morvane::BlockKey key = 0;
            bool holdsAny = false;
            std::unique_ptr<ColorLeaf> colors;
        };
        std::vector<Converted> converted(leaves.size());
        for (size_t i = 0; i < leaves.size(); ++i) {
            const openvdb::Coord origin = leaves[i]->origin();
            if (!inDomain(leaves[i]->getNodeBoundingBox()))
                throw RefusedFile{LocId::format("Error.ImportVolumeBeyondDomain_d", morvane::kDomainExtent)};
            converted[i].key = morvane::blockKeyOf({origin.x(), origin.y(), origin.z()});
            // Both trees lie on the same lattice, so no other leaf of the level set needs this one.
            converted[i].colors = takeColorLeaf(origin);
        }
        m_distances.resize(leaves.size());
        morvane::parallelForRange(leaves.size(), [&](size_t i) {
            // Reads the leaf's values from the file.
            const float* values = leaves[i]->buffer().data();
            morvane::IsoBlock& distances = m_distances[i];
            bool holdsAny = false;
            for (int voxel = 0; voxel < morvane::kVoxelsPerBlock; ++voxel) {
                distances[size_t(voxel)] = voxelDistance(values[vdbLeafOffset(voxel)]);
                holdsAny |= distances[size_t(voxel)] < morvane::kOutsideDistance;
            }
            converted[i].holdsAny = holdsAny;
            leaves[i].reset();
        });

        // A leaf wholly outside adds nothing to what a missing block reads.
        std::vector<size_t> kept;
        for (size_t i = 0; i < converted.size(); ++i) {
            if (converted[i].holdsAny)
                kept.push_back(i);
            else
                converted[i].colors.reset();
        }
        const std::vector<morvane::RecordStorage> storage(kept.size(), {.hasDistances = true, .hasColors = true});
        morvane::SculptAllocator& pools = m_levelSet.pools();
        std::vector<morvane::SharedRecord> records = pools.createRecords(storage);
        morvane::parallelForRange(kept.size(), [&](size_t k) {
            Converted& leaf = converted[kept[k]];
            morvane::SDFBlock& record = pools.records()[records[k].index()];
            const morvane::IsoBlock& distances = m_distances[kept[k]];
            pools.isoBlocks()[record.isoBlock] = distances;
            morvane::ColorBlock& blockColors = pools.colorBlocks()[record.colorBlock];
            if (leaf.colors) {
                ColorPacker packer;
                const openvdb::Vec3s* colors = leaf.colors->buffer().data();
                for (int voxel = 0; voxel < morvane::kVoxelsPerBlock; ++voxel)
                    blockColors[size_t(voxel)] = packer.packed(colors[vdbLeafOffset(voxel)]);
                leaf.colors.reset();
            } else {
                const morvane::BlockKey key = leaf.key;
                const morvane::Vec3i origin = morvane::blockOrigin(key);
                blockColors.fill(m_colors
                                     ? ColorPacker().packed(m_colors->tree().getValue({origin.x, origin.y, origin.z}))
                                     : m_fallback);
            }
            record.range = morvane::DistanceRange::of(distances);
            // A block wholly outside needs no colours, a flat one no distances.
            if (record.range.isFlat() || record.range.isOutside()) pools.releaseUnusedStorage(records[k].index());
        });
        std::vector<morvane::BlockKey> keys(kept.size());
        std::vector<morvane::PoolIndex> indices(kept.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            keys[k] = converted[kept[k]].key;
            indices[k] = records[k].index();
        }
        m_levelSet.setBlocks(keys, indices);
    }

    /// NaN reads as outside.
    float voxelDistance(float stored) const {
        const float distance = stored * m_scale;
        if (std::isnan(distance)) return morvane::kOutsideDistance;
        if (distance < -kBandTolerance || distance > kBandTolerance)
            return std::clamp(distance, morvane::kInsideDistance, morvane::kOutsideDistance);
        return distance;
    }

    void fillInsideTiles(const openvdb::FloatTree& tree) {
        auto tile = tree.cbeginValueAll();
        tile.setMaxDepth(openvdb::FloatTree::DEPTH - 2);
        // Many blocks share one solid record; a bounded list of them at a time keeps the memory to that of the layer.
        constexpr size_t kKeysPerFill = size_t(1) << 16;
        std::vector<morvane::BlockKey> keys;
        keys.reserve(kKeysPerFill);
        for (; tile; ++tile) {
            const float distance = *tile * m_scale;
            if (!(distance < 0)) continue;
            const openvdb::CoordBBox box = tile.getBoundingBox();
            if (!inDomain(box))
                throw RefusedFile{LocId::format("Error.ImportVolumeBeyondDomain_d", morvane::kDomainExtent)};
            const int side = box.dim().x();
            const uint64_t blocks = uint64_t(side / kBlockSize) * (side / kBlockSize) * (side / kBlockSize);
            m_insideBlocks += blocks;
            if (m_insideBlocks > kMaxImportedInsideBlocks)
                throw RefusedFile{LocId::format("Error.ImportVolumeTooLarge_d", kMaxImportedInsideBlocks)};
            if (side > kBlockSize) morvane::logWarning("Volume of tile is not 8x8x8: {}", uint64_t(side) * side * side);
            for (int x = box.min().x(); x <= box.max().x(); x += kBlockSize)
                for (int y = box.min().y(); y <= box.max().y(); y += kBlockSize)
                    for (int z = box.min().z(); z <= box.max().z(); z += kBlockSize) {
                        keys.push_back(morvane::blockKeyOf({x, y, z}));
                        if (keys.size() == kKeysPerFill) {
                            m_levelSet.fillBlocksInside(keys);
                            keys.clear();
                        }
                    }
        }
        m_levelSet.fillBlocksInside(keys);
    }

    /// The colour grid's leaf at the level set's leaf `origin`, taken out of its tree: both lie on the same lattice,
    /// so no other leaf of the level set needs it.
    std::unique_ptr<ColorLeaf> takeColorLeaf(const openvdb::Coord& origin) {
        if (!m_colors || !m_colors->tree().probeConstLeaf(origin)) return nullptr;
        return std::unique_ptr<ColorLeaf>(
            m_colors->tree().root().stealNode<ColorLeaf>(origin, m_colors->tree().background(), false));
    }

    morvane::SculptLevelSet& m_levelSet;
    float m_scale;
    openvdb::Vec3SGrid* m_colors;
    uint32_t m_fallback;
    uint64_t& m_insideBlocks;
    /// The distances of a round's leaves, kept from one round to the next.
    std::vector<morvane::IsoBlock> m_distances;
};

class VdbImport {
    /// A grid that is skipped, or the volume of one that is imported.
    using Skipped = std::optional<SculptStateAndInstances>;

public:
    VdbImport(const meshio::ImportMorvaneOptions& options,
              const std::shared_ptr<meshio::ImportProgressTracker>& tracker, morvane::SculptLayerManager& layers)
        : m_options(options),
          m_tracker(tracker),
          m_layers(layers),
          m_fallback(packFallbackColor(options.fallbackColor)) {}

    morvane::ResultOf<std::vector<SculptStateAndInstances>> run(const std::string& fileName) {
        openvdb::io::File file(fileName);
        // Delayed loading reads each leaf's values when they are asked for, so that a grid passes through memory a leaf
        // at a time. The library maps the file: a copy that nobody can cut short, which it need not copy again.
        file.setCopyMaxBytes(0);
        file.open(true);
        const openvdb::GridPtrVecPtr grids = file.readAllGridMetadata();
        auto progress = std::make_shared<morvane::SimpleProgressTracker>();
        if (m_tracker) m_tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::CopyMorvane), progress);

        std::vector<SculptStateAndInstances> imported;
        std::map<std::string, int> occurrences;
        for (size_t i = 0; i < grids->size(); ++i) {
            if (m_tracker && m_tracker->isCancelled()) return Result::aborted();
            progress->setValue(float(i) / float(grids->size()));
            const openvdb::GridBase& metadata = *(*grids)[i];
            // Grids of one name are told apart by their number among those of that name.
            const int occurrence = occurrences[metadata.getName()]++;
            const std::string stored =
                occurrence == 0 ? metadata.getName() : fmt::format("{}[{}]", metadata.getName(), occurrence);
            const auto advance = [&](float share) {
                progress->setValue((float(i) + share) / float(grids->size()));
                return !(m_tracker && m_tracker->isCancelled());
            };
            TRY_ASSIGN(std::optional<SculptStateAndInstances> volume, importGrid(file, metadata, stored, advance));
            if (volume) imported.push_back(std::move(*volume));
        }
        file.close();
        if (imported.empty())
            return Result::internalErrorFmt("No valid level set found in OpenVDB file {}", m_options.path);
        return imported;
    }

private:
    /// Nothing for a grid that is skipped; "Error.Aborted" when `advance` stops the fill.
    morvane::ResultOf<std::optional<SculptStateAndInstances>> importGrid(openvdb::io::File& file,
                                                                         const openvdb::GridBase& metadata,
                                                                         const std::string& stored,
                                                                         const std::function<bool(float)>& advance) {
        const bool isLevelSet = metadata.getGridClass() == openvdb::GRID_LEVEL_SET;
        morvane::logInfo("OpenVDB Grid Name: {}", metadata.getName());
        morvane::logInfo("OpenVDB Grid Value Type: {}", metadata.valueType());
        morvane::logInfo("OpenVDB Grid Type: {}", metadata.type());
        morvane::logInfo("OpenVDB Grid is a level set: {}", isLevelSet);
        if (!isLevelSet || metadata.valueType() != "float") {
            morvane::logWarning("    skipping grid: only FloatGrid level sets for now.");
            return Skipped();
        }
        const openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(file.readGrid(stored));
        if (!grid) {
            morvane::logWarning("    skipping grid: only FloatGrid level sets for now.");
            return Skipped();
        }
        const std::optional<Pose> pose = placementPose(grid->transform(), m_options);
        if (!pose) {
            morvane::logWarning("    skipping grid: its transform has no usable scale.");
            return Skipped();
        }
        const openvdb::Vec3SGrid::Ptr colors =
            readColorGrid(file, metadata.getName() + std::string(kColorSuffix), grid->transform());
        const float distanceScale =
            grid->isInWorldSpace() ? float(1.0 / std::cbrt(std::abs(grid->transform().voxelVolume()))) : 1.0f;
        if (!std::isfinite(distanceScale)) {
            morvane::logWarning("    skipping grid: its transform has no usable scale.");
            return Skipped();
        }

        const std::shared_ptr<morvane::SculptLayer> layer = m_layers.makeSculptLayer(1.0f);
        if (!LevelSetFill(layer->levelSet(), distanceScale, colors.get(), m_fallback, m_insideBlocks)
                 .fill(*grid, advance))
            return Result::aborted();
        if (layer->levelSet().blocks().empty()) {
            morvane::logWarning("    skipping grid: it holds no surface.");
            return Skipped();
        }
        return Skipped(SculptStateAndInstances{.state = layer->levelSet().state(), .instances = {*pose}});
    }

    static openvdb::Vec3SGrid::Ptr readColorGrid(openvdb::io::File& file, const std::string& name,
                                                 const openvdb::math::Transform& transform) {
        if (!file.hasGrid(name)) return nullptr;
        morvane::logInfo("    found color grid: {}", name);
        const openvdb::GridBase::Ptr metadata = file.readGridMetadata(name);
        const bool typeMatches = metadata->valueType() == "vec3s";
        if (!typeMatches) morvane::logWarning("    skipping color grid: only Vec3SGrid for now.");
        if (metadata->transform() != transform) {
            morvane::logWarning("    skipping color grid: transform does not match level set.");
            return nullptr;
        }
        return typeMatches ? openvdb::gridPtrCast<openvdb::Vec3SGrid>(file.readGrid(name)) : nullptr;
    }

    const meshio::ImportMorvaneOptions& m_options;
    const std::shared_ptr<meshio::ImportProgressTracker>& m_tracker;
    morvane::SculptLayerManager& m_layers;
    uint32_t m_fallback;
    uint64_t m_insideBlocks = 0;
};

} // namespace

morvane::ResultOf<std::vector<SculptStateAndInstances>> importVdb(
    const meshio::ImportMorvaneOptions& options, const std::shared_ptr<meshio::ImportProgressTracker>& tracker,
    morvane::SculptLayerManager& layers) {
    TRY_ASSIGN(const LocalVdbFile local, LocalVdbFile::open(options.path));
    try {
        openvdb::initialize();
        return VdbImport(options, tracker, layers).run(local.fileName());
    } catch (const RefusedFile& refused) {
        morvane::logSevere("Failed to load openvdb file. {}", refused.message.text());
        return refused.message;
    } catch (const std::exception& error) {
        // Damaged files make OpenVDB throw its own exceptions and the standard library's.
        morvane::logSevere("Failed to load openvdb file. {}", error.what());
    }
    return LocId("Error.Import");
}

} // namespace zq::volumeio
