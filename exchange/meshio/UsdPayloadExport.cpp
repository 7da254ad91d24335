#include "exchange/meshio/UsdPayloadExport.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Log.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/UsdImport.h"
#include "exchange/meshio/UsdStageBuilder.h"
#include "exchange/meshio/UsdStageExport.h"

namespace meshio {

namespace {

/// What one export keeps while it walks the payload.
struct ExportState {
    UsdStageBuilder& builder;
    const ExportOptions& options;
    const morvane::Path& output;
    /// The prototype written for each leaf that has one; only valid prims.
    std::map<const LeafPayload*, usd::Prim> payloadToPrimMap;
    /// The leaves placed more than once, which the instancing modes write once as prototypes.
    std::unordered_set<const LeafPayload*> shared;
    /// Prototypes and placed meshes written: an instancing export that writes none has nothing to show.
    int written = 0;
    /// Whether a leaf with faces went into the stage, so that the file must show a mesh.
    bool holdsFaces = false;
    std::vector<ExportedMaterial> materials;
    std::set<std::string> processedTextures;
    morvane::Cancellable cancellable;
    /// Where the export's files, the models' textures among them, wait until the export has passed.
    StagedFiles& staged;

    bool instancing() const {
        return options.instancingMode.value_or(InstancingMode::InstanceCopiesAndLinks) != InstancingMode::NoInstancing;
    }
    const ExportedMaterial* materialOf(const LayerMeshPayload& layer) const {
        return layer.materialIndex < materials.size() ? &materials[layer.materialIndex] : nullptr;
    }
    std::optional<std::array<float, 3>> overrideColorOf(const LayerMeshPayload& layer) const {
        const ExportedMaterial* material = materialOf(layer);
        if (!material || !material->hasOverrideColor) return std::nullopt;
        return material->overrideColor;
    }
};

/// The model's stage, ready to be referenced once its package textures are copied beside the output; null when the
/// model cannot be exported.
std::shared_ptr<usd::Stage> readyToReference(ExportState& state, const StaticMeshPayload& model,
                                             std::shared_ptr<usd::Stage> stage) {
    if (!copyEmbeddedTextures(stage, model.path, state.output, state.processedTextures, state.staged.context()))
        return nullptr;
    if (countMeshesWithFaces(*stage) > 0) state.holdsFaces = true;
    return stage;
}

/// A model's stage as its file holds it, ready to be referenced; null when the model cannot be exported.
std::shared_ptr<usd::Stage> openModel(ExportState& state, const StaticMeshPayload& model) {
    auto stage = usd::Stage::open(model.path.toString());
    if (!stage) {
        morvane::logSevere("Cannot open the model {}: {}", model.path.toString(), stage.error());
        return nullptr;
    }
    return readyToReference(state, model, *stage);
}

/// A model's stage for a copy of its own, in the form that an import brings it to, ready to be referenced; null when
/// the model cannot be exported.
std::shared_ptr<usd::Stage> openCanonicalModel(ExportState& state, const StaticMeshPayload& model) {
    auto opened = openUsdStage(model.path);
    if (!opened) {
        morvane::logSevere("TODO: ignoring loadStage error {}", opened.error().text());
        return nullptr;
    }
    ImportOptions options;
    options.path = model.path;
    const std::string file = (*opened)->rootLayer()->identifier();
    std::shared_ptr<usd::Stage> stage = canonizeUsdStage(*opened, options);
    if (!stage) return nullptr;
    // The canonical copy stands for the model's file, which the export then references: a layer of its own name
    // would take the name of every other layer made in memory, the export's own among them.
    stage->rootLayer()->setIdentifier(file);
    // Its asset paths were held within the model's reach when it was made; the textures that it is pointed at next
    // lie beside the export.
    stage->rootLayer()->setAssetBound({});
    return readyToReference(state, model, std::move(stage));
}

usd::Prim exportPrototype(ExportState& state, const LeafPayload& leaf) {
    if (const auto* layer = dynamic_cast<const LayerMeshPayload*>(&leaf)) {
        if (layer->mesh.get_num_facets() > 0) state.holdsFaces = true;
        return state.builder.createMesh(layer->mesh, layer->name, usd::Prim(), PrimRole::Prototype,
                                        state.overrideColorOf(*layer));
    }
    if (const auto* model = dynamic_cast<const StaticMeshPayload*>(&leaf))
        if (auto stage = openModel(state, *model))
            return state.builder.exportScene(*stage, model->name, usd::Prim(), PrimRole::Prototype);
    return {};
}

/// The leaf written in place under `parent`, with its material bound. Copies are named after the leaf; the one
/// placement of a leaf in an instancing export is named after the placement, as its instance would be.
usd::Prim exportCopy(ExportState& state, const InstanceEntry& entry, const usd::Prim& parent) {
    const LeafPayload& leaf = *entry.leaf;
    const std::string_view placementName = state.instancing() ? std::string_view(entry.name) : std::string_view();
    usd::Prim copy;
    if (const auto* layer = dynamic_cast<const LayerMeshPayload*>(&leaf)) {
        if (layer->mesh.get_num_facets() > 0) state.holdsFaces = true;
        copy = state.builder.createMesh(layer->mesh, layer->name, parent, PrimRole::Placed,
                                        state.overrideColorOf(*layer), placementName);
        if (const ExportedMaterial* material = state.materialOf(*layer)) bindMaterial(material->material, copy);
    } else if (const auto* model = dynamic_cast<const StaticMeshPayload*>(&leaf)) {
        if (auto stage = state.instancing() ? openModel(state, *model) : openCanonicalModel(state, *model))
            copy = state.builder.exportScene(*stage, model->name, parent, PrimRole::Placed, placementName);
    }
    return copy;
}

/// The leaves that more than one placement of the tree uses.
std::unordered_set<const LeafPayload*> sharedLeaves(const Payload& payload) {
    std::unordered_set<const InstanceEntry*> entries;
    collectInstanceEntries(payload.root(), entries);
    std::unordered_map<const LeafPayload*, int> uses;
    for (const InstanceEntry* entry : entries)
        if (entry->leaf) ++uses[entry->leaf];
    std::unordered_set<const LeafPayload*> shared;
    for (const auto& [leaf, count] : uses)
        if (count > 1) shared.insert(leaf);
    return shared;
}

morvane::Result exportPayloadNode(ExportState& state, const PayloadNode& node, const morvane::Pose& parentPose,
                                  const usd::Prim& parent) {
    const usd::Prim prim =
        parent.valid() ? state.builder.createGroup(node.name, morvane::relativePose(parentPose, node.pose), parent)
                       : state.builder.stage->defaultPrim();
    for (const InstanceEntry& entry : node.entries) {
        if (state.cancellable.isCancelled()) return morvane::Result::aborted();
        if (!entry.leaf) continue;
        const morvane::Pose placement = morvane::relativePose(node.pose, entry.pose);
        const LeafPayload& leaf = *entry.leaf;
        // A leaf placed once stands in place in every mode: readers without instancing then find it where it is.
        if (!state.instancing() || !state.shared.contains(&leaf)) {
            morvane::logInfo("Adding uniquefied instance: {}", leaf.name);
            const usd::Prim copy = exportCopy(state, entry, prim);
            if (copy.valid()) {
                setXformFromPose(placement, copy);
                ++state.written;
            }
            continue;
        }
        auto prototype = state.payloadToPrimMap.find(&leaf);
        if (prototype == state.payloadToPrimMap.end() || !prototype->second.valid()) {
            morvane::logWarning("Cannot instance a mesh that was not created: {}", leaf.name);
            continue;
        }
        usd::Prim instance = state.builder.addMeshInstance(prototype->second, placement, entry.name, prim);
        if (const auto* layer = dynamic_cast<const LayerMeshPayload*>(&leaf))
            if (const ExportedMaterial* material = state.materialOf(*layer)) bindMaterial(material->material, instance);
    }
    for (const PayloadNode* child : node.children) {
        if (state.cancellable.isCancelled()) return morvane::Result::aborted();
        TRY(exportPayloadNode(state, *child, node.pose, prim));
    }
    return {};
}

/// Whether the format is one of the USD formats, which the program reads itself: their written file is read back for
/// the check, while the other formats are checked on the stage that their writer takes.
bool readsWrittenFile(const ExportOptions& options) {
    switch (options.fileFormat.value_or(FileFormat::usd)) {
        case FileFormat::usd:
        case FileFormat::usda:
        case FileFormat::usdc:
        case FileFormat::usdz: return true;
        default: return false;
    }
}

/// The export's failure when a scene with faces shows none in what is written.
morvane::Result noMeshWritten(const morvane::Path& output) {
    morvane::logSevere("{} holds no mesh with faces, although the scene has some", output.toString());
    return morvane::LocId::format("Error.ExportNoMeshWritten_s", output.filename());
}

} // namespace

morvane::Result usdStageFromPayload(Payload&& payload, const morvane::Path& output, std::string rootName,
                                    const ExportOptions& options, std::shared_ptr<ExportProgressTracker> tracker) {
    // The payload is the export's own; the caller releases it when this returns.
    const Payload& owned = payload;
    if (!tracker) tracker = std::make_shared<ExportProgressTracker>(options);
    morvane::logDebug("payloadToPrimMap initialized");
    if (rootName.empty()) rootName = output.stem();
    UsdStageBuilder builder(rootName, options);
    // Every file waits beside its target until the export passes, so that a failed one leaves the earlier ones whole.
    StagedFiles staged;
    ExportState state{.builder = builder,
                      .options = options,
                      .output = output,
                      .cancellable = tracker->getCancellable(),
                      .staged = staged};
    if (state.cancellable.isCancelled()) return morvane::Result::aborted();

    morvane::logInfo("Exporting materials...");
    for (const ExportMaterial& material : owned.materials) {
        state.materials.push_back(builder.exportMaterial(material, usd::Prim()));
        if (state.cancellable.isCancelled()) return morvane::Result::aborted();
    }

    if (state.instancing()) {
        morvane::logInfo("Exporting meshes...");
        state.shared = sharedLeaves(owned);
        for (const auto& leaf : owned.leaves) {
            if (state.cancellable.isCancelled()) return morvane::Result::aborted();
            if (!state.shared.contains(leaf.get())) continue;
            usd::Prim prototype = exportPrototype(state, *leaf);
            if (prototype.valid()) {
                state.payloadToPrimMap[leaf.get()] = prototype;
                ++state.written;
            } else {
                morvane::logWarning("Could not export {}", leaf->name);
            }
        }
    }

    morvane::logDebug("Exporting instances...");
    TRY(exportPayloadNode(state, owned.root(), morvane::Pose::identity(), usd::Prim()));
    if (state.instancing() && state.written == 0) return morvane::LocId("Error.ExportNoMesh");
    tracker->beginStage(ExportProgressTracker::Stage::SaveToFileFormat);
    // The stage that a writer of another format takes is checked before it writes: a writer that refuses a stage with
    // no faces would otherwise report its own failure in place of the cause.
    const bool readBack = readsWrittenFile(options);
    if (state.holdsFaces && !readBack && countMeshesWithFaces(*builder.stage) == 0) return noMeshWritten(output);
    TRY(exportStageToFile(builder.stage, output, staged));
    if (state.holdsFaces && readBack) {
        const std::shared_ptr<usd::Stage> written = staged.openWritten(output);
        if (!written || countMeshesWithFaces(*written) == 0) return noMeshWritten(output);
    }
    return staged.commit();
}

} // namespace meshio
