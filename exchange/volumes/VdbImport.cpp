#include "exchange/volumes/VdbImport.h"

#include "exchange/volumes/LocalVdbFile.h"
#include "exchange/volumes/SculptStateGrid.h"

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <openvdb/openvdb.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <set>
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

/// The pose of `matrix` as a layer holds it: one scale, the smallest of its axes', and square axes.
Pose poseOfMatrix(const openvdb::math::Mat4d& matrix) {
    morvane::Mat4 engineMatrix;
    // Row vectors with the translation in the last row lie in memory as column vectors with it in the last column.
    for (int i = 0; i < 16; ++i)
        engineMatrix.data()[i] = float(matrix.asPointer()[i]);
    return morvane::poseFromTransform(engineMatrix);
}

/// The grid's transform as a layer holds it, in the file's space. A transform that is not linear, such as a
/// perspective one, is taken as it stands at the middle of the grid's active voxels, `activeVoxels`: there the layer
/// has the grid's voxel size and axes, and the middle lies where the file puts it.
Pose filePlacement(const openvdb::math::Transform& transform, const openvdb::CoordBBox& activeVoxels) {
    const openvdb::math::MapBase& map = *transform.baseMap();
    if (map.isLinear()) return poseOfMatrix(map.getAffineMap()->getConstMat4());
    const openvdb::Vec3d middle = activeVoxels.empty() ? openvdb::Vec3d(0) : activeVoxels.getCenter();
    openvdb::math::Mat4d local = openvdb::math::Mat4d::identity();
    for (int axis = 0; axis < 3; ++axis) {
        openvdb::Vec3d unit(0);
        unit[axis] = 1;
        const openvdb::Vec3d image = map.applyJacobian(unit, middle);
        local.setRow(axis, openvdb::Vec4d(image.x(), image.y(), image.z(), 0));
    }
    Pose pose = poseOfMatrix(local);
    const openvdb::Vec3d world = map.applyMap(middle);
    pose.position = morvane::Vec3(float(world.x()), float(world.y()), float(world.z())) -
                    pose.transformVector(morvane::Vec3(float(middle.x()), float(middle.y()), float(middle.z())));
    return pose;
}

/// Changes below a thousandth of a length, or axes within a hundredth of a degree of square, are not worth a word.
constexpr double kNoticedChange = 1e-3;
constexpr double kNoticedShear = 1e-2;

/// The largest share of its distance from the grid's origin by which the placement moves a point of the file: the
/// largest singular value of the map from where the file puts a point to where the layer does, less the identity.
double largestMove(const openvdb::math::Mat3d& file, const openvdb::math::Mat3d& placed) {
    // Rows are the images of the index axes, so a point q of the file lands at q · file⁻¹ · placed.
    const openvdb::math::Mat3d change = file.inverse() * placed - openvdb::math::Mat3d::identity();
    openvdb::math::Mat3d axes;
    openvdb::Vec3d squares;
    if (!openvdb::math::diagonalizeSymmetricMatrix(change * change.transpose(), axes, squares))
        return std::numeric_limits<double>::infinity();
    return std::sqrt(std::max({squares[0], squares[1], squares[2], 0.0}));
}

/// What the user is told when `placement` changes the grid's shape or size, which a layer, holding one scale and
/// square axes, cannot always follow: sheared axes are squared, and uneven voxels shrink to their shortest side.
std::optional<LocId> placementNotice(const openvdb::math::Transform& transform, const Pose& placement,
                                     const std::string& fileName, const std::string& gridName, double metres) {
    const openvdb::math::Mat3d file = transform.baseMap()->getAffineMap()->getConstMat4().getMat3();
    openvdb::math::Mat3d placed;
    for (int i = 0; i < 3; ++i) {
        morvane::Vec3 unit;
        unit[i] = 1;
        const morvane::Vec3 axis = placement.transformVector(unit);
        placed.setRow(i, openvdb::Vec3d(axis.x, axis.y, axis.z));
    }
    const double move = largestMove(file, placed);
    if (!(move >= kNoticedChange)) return std::nullopt;
    const auto percent = fmt::format("{:.1f}", 100 * move);
    double squarest = 90;
    for (int i = 0; i < 3; ++i) {
        const openvdb::Vec3d a = file.row(i), b = file.row((i + 1) % 3);
        const double degrees =
            std::acos(std::clamp(a.dot(b) / (a.length() * b.length()), -1.0, 1.0)) * 180 / std::numbers::pi;
        if (std::abs(degrees - 90) > std::abs(squarest - 90)) squarest = degrees;
    }
    if (std::abs(squarest - 90) >= kNoticedShear)
        return LocId::format("File.VolumeUnsheared_ssss", fileName, gridName, fmt::format("{:.2f}", squarest), percent);
    const auto side = [&](int axis) { return fmt::format("{:.4g}", file.row(axis).length() * metres); };
    return LocId::format("File.VolumeVoxelsMadeCubes_sssss", fileName, gridName,
                         fmt::format("{} × {} × {}", side(0), side(1), side(2)),
                         fmt::format("{:.4g}", std::abs(placement.scale) * metres), percent);
}

/// What the user is told of a grid whose voxels grow with their depth, as a camera's view holds them: a layer has one
/// voxel size, so it takes the size and place of the voxels in the middle of the grid and loses the taper.
std::optional<LocId> frustumNotice(const openvdb::math::Transform& transform, const Pose& placement,
                                   const std::string& fileName, const std::string& gridName, double metres) {
    const auto frustum = transform.constMap<openvdb::math::NonlinearFrustumMap>();
    if (!frustum) return std::nullopt;
    const openvdb::BBoxd& box = frustum->getBBox();
    const openvdb::Vec3d centre = box.getCenter();
    const auto widthAt = [&](double depth) {
        return fmt::format("{:.4g}", transform.voxelSize(openvdb::Vec3d(centre.x(), centre.y(), depth)).x() * metres);
    };
    return LocId::format("File.VolumeUntapered_sssss", fileName, gridName, widthAt(box.min().z()),
                         widthAt(box.max().z()), fmt::format("{:.4g}", std::abs(placement.scale) * metres));
}

/// The scene pose of the grid's index space, or nothing when its transform has no usable scale.
std::optional<Pose> placementPose(Pose pose, const meshio::ImportMorvaneOptions& options) {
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

    /// Before each round of leaves, which the tree gives in its order, `beforeRound` receives the leaves written so
    /// far, those that will be once the round is, and all of them; an error from it stops the fill and is given back.
    using BeforeRound = std::function<Result(size_t written, size_t throughRound, size_t leaves)>;

    /// Takes the grid's leaves, whose values come from the file as they are read, a round at a time on all cores: each
    /// goes once its block is written, as does its colour leaf, so that the import holds little more than the layer it
    /// makes.
    Result fill(openvdb::FloatGrid& grid, const BeforeRound& beforeRound) {
        fillInsideTiles(grid.tree());
        std::vector<Leaf*> stolen;
        std::vector<std::unique_ptr<Leaf>> leaves;
        stolen.reserve(grid.tree().leafCount());
        leaves.reserve(stolen.capacity());
        grid.tree().stealNodes(stolen);
        for (Leaf* leaf : stolen)
            leaves.emplace_back(leaf);
        for (size_t first = 0; first < leaves.size(); first += kLeavesPerAdvance) {
            const size_t count = std::min(kLeavesPerAdvance, leaves.size() - first);
            TRY(beforeRound(first, first + count, leaves.size()));
            fillRound(std::span(leaves).subspan(first, count));
        }
        return {};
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

/// What a grid's values are, in the user's words.
LocId valueKind(const std::string& valueType) {
    if (valueType == "float") return "Import.VolumeValuesFloat";
    if (valueType == "double") return "Import.VolumeValuesDouble";
    if (valueType == "half") return "Import.VolumeValuesHalf";
    if (valueType.starts_with("int") || valueType.starts_with("uint")) return "Import.VolumeValuesWhole";
    if (valueType.starts_with("vec")) return "Import.VolumeValuesVector";
    if (valueType == "bool" || valueType == "mask") return "Import.VolumeValuesOnOff";
    if (valueType.starts_with("ptdataidx")) return "Import.VolumeValuesPoints";
    return LocId::format("Import.VolumeValuesNamed_s", valueType);
}

/// Why a grid of the file is not a level set that a layer can be made from; nothing when it is one.
std::optional<LocId> notALevelSet(const openvdb::GridBase& metadata) {
    const std::string& name = metadata.getName();
    const std::string type = metadata.valueType();
    const bool isLevelSet = metadata.getGridClass() == openvdb::GRID_LEVEL_SET;
    if (isLevelSet && type == "float") return std::nullopt;
    if (type.starts_with("ptdataidx")) return LocId::format("Import.VolumeGridPoints_s", name);
    if (isLevelSet) return LocId::format("Import.VolumeLevelSetOfOtherValues_ss", name, valueKind(type).text());
    if (type != "float") return LocId::format("Import.VolumeGridOfOtherValues_ss", name, valueKind(type).text());
    if (metadata.getGridClass() == openvdb::GRID_FOG_VOLUME) return LocId::format("Import.VolumeGridFog_s", name);
    return LocId::format("Import.VolumeGridNotLevelSet_s", name);
}

class VdbImport {
    /// The volume of a grid that is imported, or why the grid was left out.
    struct GridOutcome {
        std::optional<SculptStateAndInstances> volume;
        LocId leftOut;
    };

public:
    VdbImport(const meshio::ImportMorvaneOptions& options,
              const std::shared_ptr<meshio::ImportProgressTracker>& tracker, morvane::SculptLayerManager& layers)
        : m_options(options),
          m_tracker(tracker),
          m_layers(layers),
          m_fallback(packFallbackColor(options.fallbackColor)),
          m_fileName(options.path.filename()) {}

    /// Reads each part of `local` once the checker has read it.
    morvane::ResultOf<std::vector<SculptStateAndInstances>> run(LocalVdbFile& local, std::vector<LocId>& notices) {
        TRY(local.check().gridsRead());
        openvdb::io::File file(local.fileName());
        // Delayed loading reads each leaf's values when they are asked for, so that a grid passes through memory a leaf
        // at a time. The library maps the file: a copy that nobody can cut short, which it need not copy again.
        file.setCopyMaxBytes(0);
        file.open(true);
        const openvdb::GridPtrVecPtr grids = file.readAllGridMetadata();
        auto progress = std::make_shared<morvane::SimpleProgressTracker>();
        if (m_tracker) m_tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::CopyMorvane), progress);

        std::vector<SculptStateAndInstances> imported;
        std::vector<std::pair<std::string, LocId>> leftOut;
        std::map<std::string, int> occurrences;
        for (size_t i = 0; i < grids->size(); ++i) {
            if (m_tracker && m_tracker->isCancelled()) return Result::aborted();
            progress->setValue(float(i) / float(grids->size()));
            const openvdb::GridBase& metadata = *(*grids)[i];
            // Grids of one name are told apart by their number among those of that name.
            const int occurrence = occurrences[metadata.getName()]++;
            const std::string stored =
                occurrence == 0 ? metadata.getName() : fmt::format("{}[{}]", metadata.getName(), occurrence);
            const auto beforeRound = [&](size_t written, size_t throughRound, size_t leaves) -> Result {
                progress->setValue((float(i) + float(written) / float(leaves)) / float(grids->size()));
                if (m_tracker && m_tracker->isCancelled()) return Result::aborted();
                return local.check().leavesRead(i, throughRound);
            };
            TRY_ASSIGN(GridOutcome outcome, importGrid(file, metadata, stored, beforeRound));
            if (outcome.volume) {
                imported.push_back(std::move(*outcome.volume));
            } else {
                leftOut.emplace_back(metadata.getName(), std::move(outcome.leftOut));
            }
        }
        file.close();

        // A colour grid that went with its level set is no grid of its own.
        LocId reasons;
        for (const auto& [name, reason] : leftOut) {
            if (m_colorGrids.contains(name)) continue;
            if (reasons.empty()) {
                reasons = reason;
            } else {
                reasons.concat(reason, "; ");
            }
        }
        if (imported.empty()) {
            morvane::logSevere("No valid level set found in OpenVDB file {}", m_options.path);
            if (reasons.empty()) return LocId::format("Error.ImportNoGrid_s", m_fileName);
            return LocId::format("Error.ImportNoLevelSet_ss", m_fileName, reasons.text());
        }
        notices.insert(notices.end(), m_notices.begin(), m_notices.end());
        if (!reasons.empty())
            notices.push_back(LocId::format("File.VolumeGridsLeftOut_ss", m_fileName, reasons.text()));
        return imported;
    }

private:
    /// The error of `beforeRound` when it stops the fill.
    morvane::ResultOf<GridOutcome> importGrid(openvdb::io::File& file, const openvdb::GridBase& metadata,
                                              const std::string& stored, const LevelSetFill::BeforeRound& beforeRound) {
        const bool isLevelSet = metadata.getGridClass() == openvdb::GRID_LEVEL_SET;
        const std::string& name = metadata.getName();
        morvane::logInfo("OpenVDB Grid Name: {}", name);
        morvane::logInfo("OpenVDB Grid Value Type: {}", metadata.valueType());
        morvane::logInfo("OpenVDB Grid Type: {}", metadata.type());
        morvane::logInfo("OpenVDB Grid is a level set: {}", isLevelSet);
        if (const std::optional<LocId> reason = notALevelSet(metadata)) {
            morvane::logWarning("    skipping grid: only FloatGrid level sets for now.");
            return GridOutcome{.volume = std::nullopt, .leftOut = *reason};
        }
        const openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(file.readGrid(stored));
        if (!grid) {
            morvane::logWarning("    skipping grid: only FloatGrid level sets for now.");
            return GridOutcome{.volume = std::nullopt,
                               .leftOut = LocId::format("Import.VolumeGridNotStandard_s", name)};
        }
        const Pose placement = filePlacement(grid->transform(), grid->evalActiveVoxelBoundingBox());
        const std::optional<Pose> pose = placementPose(placement, m_options);
        const float distanceScale =
            grid->isInWorldSpace() ? float(1.0 / std::cbrt(std::abs(grid->transform().voxelVolume()))) : 1.0f;
        if (!pose || !std::isfinite(distanceScale)) {
            morvane::logWarning("    skipping grid: its transform has no usable scale.");
            return GridOutcome{.volume = std::nullopt, .leftOut = LocId::format("Import.VolumeGridNoScale_s", name)};
        }
        const openvdb::Vec3SGrid::Ptr colors = readColorGrid(file, name, grid->transform());

        const std::shared_ptr<morvane::SculptLayer> layer = m_layers.makeSculptLayer(1.0f);
        TRY(LevelSetFill(layer->levelSet(), distanceScale, colors.get(), m_fallback, m_insideBlocks)
                .fill(*grid, beforeRound));
        if (layer->levelSet().blocks().empty()) {
            morvane::logWarning("    skipping grid: it holds no surface.");
            return GridOutcome{.volume = std::nullopt, .leftOut = LocId::format("Import.VolumeGridEmpty_s", name)};
        }
        const double metres = meshio::metersPerUnit(m_options.unit, 1.0);
        if (std::optional<LocId> notice = grid->transform().isLinear()
                                              ? placementNotice(grid->transform(), placement, m_fileName, name, metres)
                                              : frustumNotice(grid->transform(), placement, m_fileName, name, metres)) {
            morvane::logWarning("    grid placed otherwise than its transform says: {}", notice->text());
            m_notices.push_back(std::move(*notice));
        }
        return GridOutcome{
            .volume = SculptStateAndInstances{.state = layer->levelSet().state(), .instances = {*pose}, .name = name},
            .leftOut = {}};
    }

    /// The colours of the level set `levelSet`, when the file holds them as a layer can take them. Colours that it
    /// cannot take are named in the notices.
    openvdb::Vec3SGrid::Ptr readColorGrid(openvdb::io::File& file, const std::string& levelSet,
                                          const openvdb::math::Transform& transform) {
        const std::string name = levelSet + std::string(kColorSuffix);
        if (!file.hasGrid(name)) return nullptr;
        m_colorGrids.insert(name);
        morvane::logInfo("    found color grid: {}", name);
        const openvdb::GridBase::Ptr metadata = file.readGridMetadata(name);
        const bool typeMatches = metadata->valueType() == "vec3s";
        if (!typeMatches) {
            morvane::logWarning("    skipping color grid: only Vec3SGrid for now.");
            m_notices.push_back(LocId::format("File.VolumeColorsOfOtherValues_ssss", m_fileName, name, levelSet,
                                              valueKind(metadata->valueType()).text()));
        }
        if (metadata->transform() != transform) {
            morvane::logWarning("    skipping color grid: transform does not match level set.");
            if (typeMatches)
                m_notices.push_back(LocId::format("File.VolumeColorsElsewhere_sss", m_fileName, name, levelSet));
            return nullptr;
        }
        return typeMatches ? openvdb::gridPtrCast<openvdb::Vec3SGrid>(file.readGrid(name)) : nullptr;
    }

    const meshio::ImportMorvaneOptions& m_options;
    const std::shared_ptr<meshio::ImportProgressTracker>& m_tracker;
    morvane::SculptLayerManager& m_layers;
    uint32_t m_fallback;
    std::string m_fileName;
    uint64_t m_insideBlocks = 0;
    /// The grids that were read, or looked at, as the colours of a level set.
    std::set<std::string> m_colorGrids;
    /// What the import changed, for the user.
    std::vector<LocId> m_notices;
};

} // namespace

morvane::ResultOf<std::vector<SculptStateAndInstances>> importVdb(
    const meshio::ImportMorvaneOptions& options, const std::shared_ptr<meshio::ImportProgressTracker>& tracker,
    morvane::SculptLayerManager& layers, std::vector<morvane::LocId>* notices) {
    TRY_ASSIGN(LocalVdbFile local, LocalVdbFile::open(options.path));
    std::vector<LocId> told;
    auto imported = [&]() -> morvane::ResultOf<std::vector<SculptStateAndInstances>> {
        try {
            openvdb::initialize();
            return VdbImport(options, tracker, layers).run(local, told);
        } catch (const RefusedFile& refused) {
            morvane::logSevere("Failed to load openvdb file. {}", refused.message.text());
            return refused.message;
        } catch (const std::exception& error) {
            // Damaged files make OpenVDB throw its own exceptions and the standard library's.
            morvane::logSevere("Failed to load openvdb file. {}", error.what());
        }
        return LocId("Error.Import");
    }();
    if (imported.isAborted()) return imported;
    // A file that the checker refuses is refused whole, for that reason, whatever was made of what it read before.
    TRY(local.check().fileRead());
    if (imported && notices) notices->insert(notices->end(), told.begin(), told.end());
    return imported;
}

} // namespace zq::volumeio
