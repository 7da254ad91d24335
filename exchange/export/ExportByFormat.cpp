/*
 * Takes ownership of a payload, checks it, prepares its meshes and hands it to the writer for the
 * chosen format. The checks for an empty payload, a folder as target and non-finite numbers come
 * first, so a refusal costs no mesh work. Volumes then branch off to their own writer, while mesh
 * formats go on through mirroring, colour removal and mesh processing to the stage writer passed
 * in. Cancellation is polled between the mesh steps and returns an aborted result.
 */
#include "exchange/export/ExportByFormat.h"

#include "exchange/export/ExportMeshProcessor.h"
#include "exchange/meshio/UsdPayloadExport.h"
#include "exchange/volumes/VdbExport.h"

#include "engine/core/Log.h"

#include <cmath>

namespace meshio {
namespace {

using morvane::Result;

bool isFinite(const morvane::Pose& pose) {
    // The fold joins the tests with "and", so a single NaN or infinity among the eight numbers
    // fails the whole pose.
    const auto finite = [](auto... values) { return (std::isfinite(values) && ...); };
    return finite(pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.position.x, pose.position.y,
                  pose.position.z, pose.scale);
}

bool hasFinitePositions(const LeafPayload& leaf) {
    const auto* layer = dynamic_cast<const LayerMeshPayload*>(&leaf);
    // A leaf that is not a layer mesh has no vertex positions to test here, so it passes.
    if (!layer) return true;
    for (const float value : layer->mesh.get_vertex_to_position().get_all())
        if (!std::isfinite(value)) return false;
    return true;
}

/// The first node or placement whose pose or mesh is not finite, by its name.
std::optional<std::string> findNonFinite(const PayloadNode& node) {
    if (!isFinite(node.pose)) return node.name;
    // The order is the node's own pose, its entries, then its children depth first, which decides
    // the name reported when several are bad. An entry without a leaf is judged by its pose alone.
    for (const InstanceEntry& entry : node.entries)
        if (!isFinite(entry.pose) || (entry.leaf && !hasFinitePositions(*entry.leaf))) return entry.name;
    for (const PayloadNode* child : node.children)
        if (auto found = findNonFinite(*child)) return found;
    return std::nullopt;
}

bool hasLayerMeshes(const Payload& payload) {
    return std::ranges::any_of(
        payload.leaves, [](const auto& leaf) { return dynamic_cast<const LayerMeshPayload*>(leaf.get()) != nullptr; });
}

Result applyColorFormat(Payload& payload, ColorFormat format) {
    if (format == ColorFormat::VertexOrMesh) return {};
    if (format != ColorFormat::None) return Result::internalErrorFmt("!Color format {}", int32_t(format));
    // This runs before the mesh processing, so the remeshers do not carry colours that would be
    // dropped afterwards.
    for (const auto& leaf : payload.leaves)
        if (auto* layer = dynamic_cast<LayerMeshPayload*>(leaf.get());
            layer && layer->mesh.has_attribute("displayColor"))
            layer->mesh.delete_attribute("displayColor");
    return {};
}

} // namespace

std::optional<std::string> meshFormatExtension(FileFormat format) {
    switch (format) {
        case FileFormat::fbx:
        case FileFormat::glb:
        case FileFormat::gltf:
        case FileFormat::obj:
        case FileFormat::stl:
        case FileFormat::usd:
        case FileFormat::usda:
        case FileFormat::usdz:
        case FileFormat::usdc: return extensionForFormat(format);
        default: return std::nullopt;
    }
}

Result exportPayloadToFile(std::unique_ptr<Payload> payload, const ExportOptions& options,
                           std::shared_ptr<ExportProgressTracker> tracker, const StageExport& stageExport) {
    // A caller may pass no tracker; a private one lets the later steps use it without null checks.
    if (!tracker) tracker = std::make_shared<ExportProgressTracker>();
    if (!payload || payload->nodes.empty() || payload->leaves.empty())
        return morvane::LocId(payload && payload->modelsLeftOut && options.fileFormat == FileFormat::vdb
                                  ? "Error.NothingToExportModelsAsVdb"
                                  : "Error.NothingToExport");
    if (tracker->isCancelled()) return Result::aborted();
    // A folder cannot be replaced by a file, however much room the disk has.
    if (options.path && options.fileFormat) {
        const bool volumes = options.fileFormat == FileFormat::vdb;
        // A mesh path is tested with its extension added, because that is the path given to the
        // stage writer below; a volume path is tested as it stands.
        const morvane::Path target = volumes ? *options.path : withFormatExtension(*options.path, *options.fileFormat);
        if (target.isDirectory()) return morvane::LocId::format("Error.ExportTargetIsFolder_s", target.toString());
    }
    // This stands before the volume branch so that volume exports are checked too.
    if (const auto name = findNonFinite(payload->root()))
        return morvane::LocId::format("Error.ExportNonFinite_s", *name);

    // Volumes keep their voxels: they are neither mirrored nor meshed.
    if (options.fileFormat == FileFormat::vdb) return zq::volumeio::writeVdb(std::move(payload), options, tracker);

    // Mirroring has to come before the processing, which builds its scene from the payload's poses
    // and meshes.
    if (options.fixNormals == FixNormals::Enabled) {
        morvane::logInfo("Removing negative scales...");
        payload->removeNegativeScales();
    }
    if (tracker->isCancelled()) return Result::aborted();
    TRY(applyColorFormat(*payload, options.colorFormat.value()));
    if (tracker->isCancelled()) return Result::aborted();
    if (hasLayerMeshes(*payload)) TRY(processExportMeshes(*payload, options, tracker));
    if (tracker->isCancelled()) return Result::aborted();

    tracker->beginStage(ExportStage::CreateStage);
    const FileFormat format = options.fileFormat.value();
    const std::optional<std::string> extension = meshFormatExtension(format);
    if (!extension)
        return Result::internalErrorFmt("!Unimplemented export format '{}'", optionText(format, "FileFormat"));
    // The options belong to the caller and are const, so the colour encoding is added to a copy.
    ExportOptions written = options;
    // The scene description does not say how its colours are encoded; the glTF writer, which wants them linear, reads
    // it here, and so do the FBX and OBJ writers, which draw the paint into sRGB textures.
    if (format == FileFormat::glb || format == FileFormat::gltf || format == FileFormat::fbx ||
        format == FileFormat::obj) {
        // Existing layer data is kept and only the colorEncoding entry is set; an encoding that
        // was not chosen is recorded as Linear.
        if (!written.customLayerData) written.customLayerData.emplace();
        (*written.customLayerData)["colorEncoding"] =
            optionText(written.colorEncoding.value_or(ColorEncoding::Linear), "ColorEncoding");
    }
    return stageExport(std::move(*payload), withFormatExtension(options.path.value(), format), "", written, tracker);
}

Result exportPayloadToFile(std::unique_ptr<Payload> payload, const ExportOptions& options,
                           std::shared_ptr<ExportProgressTracker> tracker) {
    return exportPayloadToFile(std::move(payload), options, std::move(tracker), usdStageFromPayload);
}

} // namespace meshio
