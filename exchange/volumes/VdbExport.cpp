#include "exchange/volumes/VdbExport.h"

#include "exchange/options/UniqueNames.h"
#include "exchange/volumes/SculptStateGrid.h"
#include "exchange/volumes/VdbMetadata.h"
#include "libs/usd/ScenePath.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/progress/ProgressTracker.h"

#include <openvdb/io/Archive.h>
#include <openvdb/openvdb.h>

#include <fstream>
#include <numbers>
#include <optional>
#include <unordered_set>

namespace zq::volumeio {
namespace {

using morvane::LocId;
using morvane::Pose;
using morvane::Result;

constexpr std::string_view kVdbExtension = ".vdb";
constexpr std::string_view kColorSuffix = "_color";

bool isWritableTarget(const morvane::Path& path) {
    const morvane::Path folder = path.parent();
    return path.extension() == kVdbExtension && path.isValid() && folder.root() != morvane::PathRoot::InMemory &&
           folder.isDirectory();
}

/// A valid identifier that neither a grid nor a colour grid of this file has taken, with its colour grid's name
/// reserved too: a layer "A" beside one named "A_color" must not give two grids of one name.
std::string uniqueGridName(const std::string& name, std::unordered_set<std::string>& used) {
    const std::string valid = usd::makeValidIdentifier(name);
    for (;;) {
        std::string candidate = meshio::uniquifyName(valid, used);
        if (used.insert(candidate + std::string(kColorSuffix)).second) return candidate;
    }
}

/// From the layer's voxels to the file's space.
Pose filePose(Pose pose, float resolution, const meshio::ExportOptions& options) {
    using enum meshio::AxisConvention;
    const meshio::AxisConvention axis = options.axisConvention.value_or(Auto);
    if (axis == Auto || axis == ForceYUp_XRight_mZForward) {
        constexpr float kHalf = std::numbers::sqrt2_v<float> / 2;
        pose = Pose::fromRotation(morvane::Quat(kHalf, -kHalf, 0, 0)) * pose;
    }
    pose.scale /= resolution;
    const auto unitsPerMetre = float(1.0 / meshio::metersPerUnit(options.unit.value_or(meshio::Unit::Auto), 1.0));
    pose.position *= unitsPerMetre;
    pose.scale *= unitsPerMetre;
    return pose;
}

/// Null when the pose is too small for the volume library to invert.
openvdb::math::Transform::Ptr linearTransform(const Pose& pose) {
    const morvane::Mat4 matrix = pose.toMatrix();
    openvdb::math::Mat4d widened;
    // Column vectors with the translation in the last column lie in memory as OpenVDB's row vectors.
    for (int i = 0; i < 16; ++i)
        widened.asPointer()[i] = double(matrix.data()[i]);
    try {
        return openvdb::math::Transform::createLinearTransform(widened);
    } catch (const openvdb::ArithmeticError&) {
        return nullptr;
    }
}

struct VolumeEntry {
    const LayerMorvanePayload* volume;
    Pose pose;
};

void collectVolumes(const meshio::PayloadNode& node, std::vector<VolumeEntry>& volumes) {
    for (const meshio::InstanceEntry& entry : node.entries)
        if (const auto* volume = dynamic_cast<const LayerMorvanePayload*>(entry.leaf); volume && volume->state)
            volumes.push_back({volume, entry.pose});
    for (const meshio::PayloadNode* child : node.children)
        collectVolumes(*child, volumes);
}

/// Writes a file as the library's own file writer does, into a stream that the caller checks: that writer neither
/// checks its writes nor says when the disk is full, and leaves a file cut short.
class CheckedVdbWriter : public openvdb::io::Archive {
public:
    void writeTo(std::ostream& out, const openvdb::GridPtrVec& grids, const openvdb::MetaMap& metadata) const {
        Archive::write(out, grids, /*seekable=*/true, metadata);
    }
};

Result writeGrids(const morvane::Path& target, const openvdb::GridPtrVec& grids, const openvdb::MetaMap& metadata) {
    morvane::PendingFile pending(target);
    std::ofstream out(pending.path().toString(), std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    if (out) CheckedVdbWriter().writeTo(out, grids, metadata);
    out.flush();
    const bool written = out.good();
    out.close();
    if (!written || out.fail()) {
        morvane::logSevere("Failed to write openvdb file {}: the file could not be written whole", target);
        return LocId("Error.Export");
    }
    return pending.commit();
}

} // namespace

SculptStateGrids makeVdbGrids(const morvane::SculptState& state, const std::string& name, Pose pose,
                              const meshio::ExportOptions& options, morvane::SimpleProgressTracker& progress,
                              uint64_t& counted, uint64_t total) {
    const openvdb::math::Transform::Ptr transform = linearTransform(filePose(pose, state.resolution, options));
    if (!transform) {
        morvane::logWarning(
            "This object: '{}' is too small for OpenVDB and will be skipped. Consider changing to a smaller world "
            "unit.",
            name);
        return {};
    }
    const bool withColors = options.colorFormat.value_or(meshio::ColorFormat::None) != meshio::ColorFormat::None;
    SculptStateGrids made = sculptStateToVdbGrids(state, withColors, [&] {
        ++counted;
        progress.setValue(total ? float(counted) / float(total) : 1.0f);
    });
    made.levelSet->setName(name);
    made.levelSet->setTransform(transform);
    if (made.colors) {
        made.colors->setName(name + std::string(kColorSuffix));
        made.colors->setTransform(transform);
    }
    return made;
}

Result writeVdb(std::unique_ptr<meshio::Payload> payload, const meshio::ExportOptions& options,
                const std::shared_ptr<meshio::ExportProgressTracker>& tracker) {
    const morvane::Path target = options.path.value_or(morvane::Path());
    auto progress = std::make_shared<morvane::SimpleProgressTracker>();
    if (tracker) tracker->beginStage(meshio::ExportStage::CreateStage, progress);
    if (!isWritableTarget(target)) {
        MORVANE_FAIL("Unable to write a VDB into this path: {}", target);
        return LocId("Error.Export");
    }
    openvdb::initialize();

    std::vector<VolumeEntry> volumes;
    if (payload) collectVolumes(payload->root(), volumes);
    uint64_t total = 0, counted = 0;
    for (const VolumeEntry& entry : volumes)
        total += entry.volume->state->blocks.blockCount();

    std::unordered_set<std::string> used;
    openvdb::GridPtrVec grids;
    std::optional<std::string> tooSmall;
    for (const VolumeEntry& entry : volumes) {
        const std::string name = uniqueGridName(entry.volume->name, used);
        const morvane::SculptState& state = *entry.volume->state;
        SculptStateGrids made = makeVdbGrids(state, name, entry.pose, options, *progress, counted, total);
        if (made.levelSet) {
            // What goes into the file is what the layer holds, or nothing.
            if (const std::vector<GridDisagreement> differing = gridDisagreements(*made.levelSet, state);
                !differing.empty()) {
                const morvane::Vec3i& first = differing.front().origin;
                morvane::logSevere(
                    "The grid of '{}' reads otherwise than its layer at {} places, the first at voxel ({}, "
                    "{}, {})",
                    name, differing.size(), first.x, first.y, first.z);
                return LocId::format("Error.ExportVolumeDiffers_s", entry.volume->name);
            }
            grids.push_back(made.levelSet);
            if (made.colors) grids.push_back(made.colors);
        } else if (!tooSmall) {
            tooSmall = entry.volume->name;
        }
        // A layer left out is a layer done: a cancel is heard after it as after any other.
        if (tracker && tracker->isCancelled()) return Result::aborted();
    }

    // A file of no layer is no export of the scene.
    if (grids.empty() && tooSmall) return LocId::format("Error.ExportVolumeTooSmall_s", *tooSmall);
    if (tracker) tracker->beginStage(meshio::ExportStage::SaveToFileFormat);
    try {
        return writeGrids(target, grids, *makeVdbMetadata(options));
    } catch (const std::exception& error) {
        morvane::logSevere("Failed to write openvdb file {}: {}", target, error.what());
        return LocId("Error.Export");
    }
}

} // namespace zq::volumeio
