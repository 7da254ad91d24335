#include "editor/files/writer/DocumentWriter.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/document/stores/MaterialJson.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/files/DocumentFiles.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/container/ExtractedFiles.h"
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/mesh/MeshFile.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/reflect/YAMLArchiveWriter.h"
#include "exchange/options/ExportOptionsJson.h"
#include "sculpt/volume/file/LayerFileWriter.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace zq {
namespace {

using Json = nlohmann::json;

/// Numbers the forms or the models of a document densely, in the order of the nodes that first hold them.
class StoreNumbering {
public:
    /// The entry's number, given it on first sight.
    uint32_t add(uint32_t entry) {
        const auto [found, isNew] = m_numbers.try_emplace(entry, uint32_t(m_numbers.size()));
        return found->second;
    }
    uint32_t at(uint32_t entry) const { return m_numbers.at(entry); }
    uint32_t size() const { return uint32_t(m_numbers.size()); }

private:
    std::unordered_map<uint32_t, uint32_t> m_numbers;
};

bool holdsNumberedForm(const NodeGraphCheckpoint& scene, uint32_t slot) {
    return scene.form[slot] && scene.items[slot].type != NodeType::DynamicCsgTree;
}

Json repetitionToJson(const Repetition& repetition) {
    return {{"mirrorEnable", repetition.mirrorEnable},
            {"radialEnable", repetition.radialEnable},
            {"radialCount", repetition.radialCount},
            {"mirrorAxis", repetition.mirrorAxis},
            {"radialAxis", repetition.radialAxis}};
}

/// The node's children in sibling order. A ring that does not close is cut where it leaves the snapshot or repeats.
std::vector<uint32_t> childrenOf(const NodeGraphCheckpoint& scene, uint32_t slot) {
    std::vector<uint32_t> children;
    const uint32_t first = scene.firstChild[slot];
    for (uint32_t child = first; child < scene.count() && children.size() < scene.count();) {
        children.push_back(child);
        child = scene.nextSibling[child];
        if (child == first) break;
    }
    return children;
}

ResultOf<Json> nodeToJson(const NodeGraphCheckpoint& scene, uint32_t slot, const StoreNumbering& forms,
                          const StoreNumbering& models) {
    if (scene.items[slot].isFree()) return Result::internalError("!sparse unsupported");
    const NodeType type = scene.items[slot].type;
    Json node = {{"uid", slot}, {"type", int32_t(type)}};

    if (scene.firstChild[slot] != kNoIdx) {
        if (slot != kWujiIdx && !IsContainerType(type)) logSevere("Non-IsContainerType {} has children", type);
        node["children"] = childrenOf(scene, slot);
    }
    if (scene.prevVariant[slot] != kNoIdx || scene.nextVariant[slot] != kNoIdx)
        return Result::internalError("Variants are still in development, and cannot yet be saved to disk");
    if (scene.linkTarget[slot] != kNoIdx) node["link"] = scene.linkTarget[slot];
    if (scene.hidden[slot]) node["hidden"] = true;
    if (scene.csgParams[slot].isInCsg()) node["csg"] = scene.csgParams[slot];
    if (scene.sceneFromNode[slot] != Pose()) node["sceneFromNode"] = finitePoseJson(scene.sceneFromNode[slot]);
    if (scene.nodeFromControl[slot] != Pose()) {
        if (type != NodeType::ArrayGroup) logWarning("Non-ArrayRepeater has control pose");
        node["nodeFromControl"] = finitePoseJson(scene.nodeFromControl[slot]);
    }
    if (scene.symmetries[slot] != Repetition()) node["symmetries"] = repetitionToJson(scene.symmetries[slot]);
    if (scene.repetitions[slot] != Repetition()) node["repetitions"] = repetitionToJson(scene.repetitions[slot]);
    if (const SymmetryLocks& locks = scene.locks[slot]; locks != SymmetryLocks())
        node["locks"] = {{"mirror", locks.mirror}, {"radial", locks.radial}};

    if (const FormHandle& form = scene.form[slot]) {
        if (type == NodeType::DynamicCsgTree)
            node["csgDensity"] = double(finiteForFile(form->getVoxelSize()));
        else
            node["form"] = forms.at(form.index());
    }
    if (scene.expMaxBlendRadius[slot] != 0) node["expMaxBlendRadius"] = scene.expMaxBlendRadius[slot];
    if (const MaterialHandle material = scene.material[slot]) node["material"] = material.index();
    if (const AssetRecordRef& asset = scene.assetRecord[slot];
        asset && (type == NodeType::Group || type == NodeType::DynamicCsgTree)) {
        Json options;
        meshio::exportOptionsToJson(asset->exportOptions, options);
        node["assetData"] = {
            {"assetDescription", asset->assetDescription}, {"exportOptions", options}, {"isChosen", asset->isChosen}};
    }
    if (const ModelHandle& model = scene.model[slot]) node["model"] = models.at(model.index());

    const PrimitiveParams& primitive = scene.primitive[slot];
    if (primitive.type != kNoPrimClass || primitive.params != ShapeParams()) node["primitive"] = primitive;
    if (scene.primitiveColor[slot] != 0) node["prim_srgb"] = scene.primitiveColor[slot];
    if (scene.camera[slot].hasProjection()) node["camera"] = scene.camera[slot];
    if (!scene.name[slot].empty()) node["name"] = std::string(scene.name[slot].text());
    if (IsFormType(type))
        node["exportDetail"] = {{"topoDetail", scene.exportDetail[slot].topoDetail},
                                {"uvDetail", scene.exportDetail[slot].uvDetail}};
    return node;
}

/// The current state of every layer, in order. Runs on the sculpt thread, so all states are of one moment.
std::vector<cow<SculptState>> captureLayerStates(const std::vector<std::shared_ptr<SculptLayer>>& layers) {
    std::vector<cow<SculptState>> states;
    for (const auto& layer : layers)
        states.push_back(layer->levelSet().state());
    return states;
}

/// Writes one layer's state into its subfile through the layer file writer, whose jobs run on `jobs`. A subfile that
/// cannot be opened gives a future that has failed already.
Future<bool> writeLayerSubfile(Executor& jobs, const SculptState& state, const Path& subfile, SaveContext& context,
                               BlockSharing sharing) {
    std::unique_ptr<File> file = subfile.open(OpenMode::Write);
    if (!file) return makeFuture(false);
    return saveSculptLevelSet(jobs, std::move(file), state, context, sharing);
}

/// A job on `jobs` that copies a file of the user's into the document; a copy that fails is logged.
Future<bool> copySubfile(Executor& jobs, const Path& source, const Path& target) {
    return via(jobs, [source, target] {
        if (copySourceFile(source, target)) return true;
        logSevere("Cannot copy {} to {}", source, target);
        return false;
    });
}

/// A model's entry of "models" and the jobs that write its subfiles; a job with nothing to write has succeeded
/// already.
struct ModelSubfiles {
    Json entry = Json::object();
    Future<bool> binmesh = makeFuture(true);
    Future<bool> usd = makeFuture(true);
};

/// The stage that a model was imported from is copied as it is; a model without one keeps its mesh alone.
ModelSubfiles writeModelSubfiles(Executor& jobs, const ModelBigDataEntry& model, uint32_t number, const Path& folder) {
    ModelSubfiles written;
    if (model.usdzPath.isValid()) {
        const std::string name = usdModelSubfileName(number);
        written.entry["usdmodel"] = name;
        written.usd = copySubfile(jobs, model.usdzPath, folder / name);
        return written;
    }
    logWarning(
        "No Stage description found on a static mesh. If basic binmesh was saved, the meshwill load next time "
        "but it won't be exportable. You may re-import the mesh to make it exportable.");
    if (!model.mesh) {
        logWarning("Saving MBDE with null model");
        return written;
    }
    const std::string name = meshModelSubfileName(number);
    written.entry["model"] = name;
    written.binmesh = via(jobs, [mesh = model.mesh, target = folder / name] {
        const std::vector<uint8_t> bytes = encodeMeshFile(mesh->data());
        return writeNewFile(target, std::as_bytes(std::span(bytes))).ok();
    });
    return written;
}

/// A reference image's entry of "refarts" and the job that copies its picture.
struct RefartSubfile {
    Json entry = Json::object();
    Future<bool> copied = makeFuture(true);
};

/// An image without a file of its own has nothing to save, and gets an empty entry.
RefartSubfile writeRefartSubfile(Executor& jobs, const RefArt& image, const Path& folder) {
    RefartSubfile written;
    if (image.live || !image.file.isValid()) return written;
    const std::string name = refArtSubfileName(image.id, image.file.extension());
    written.entry = {{"file", name},
                     {"parentFromLocal", finitePoseJson(image.parentFromLocal)},
                     {"size", double(finiteForFile(image.size))},
                     {"pinToScene", image.pinToScene},
                     {"angleSnap", image.angleSnap},
                     {"lock", image.lock},
                     {"group", image.group}};
    written.copied = copySubfile(jobs, image.file, folder / name);
    return written;
}

/// One subfile that a job is writing.
struct PendingSubfileWrite {
    /// What the subfile holds: "layer", "model", "usdmodel" or "refart".
    std::string_view kind;
    /// The model's number or the image's place in the list; layers go by their subfile alone.
    int64_t index = -1;
    std::string subfile;
    Future<bool> written;
    /// What to tell the user if it fails: by default, that the subfile could not be written.
    std::optional<LocId> failure;
};

class FolderWriter {
public:
    FolderWriter(const NodeGraphCheckpoint& scene, const Path& folder, const DocumentServices& services)
        : m_scene(scene), m_folder(folder), m_services(services) {}

    Result write(const AutosaveMetadata* origin) {
        numberStores();
        Json scene = {{"root", m_scene.root}, {"nodes", Json::array()}};
        for (uint32_t slot = 0; slot < m_scene.count(); ++slot) {
            TRY_ASSIGN(Json node, nodeToJson(m_scene, slot, m_forms, m_models));
            scene["nodes"].push_back(std::move(node));
        }
        scene["forms"] = startLayers();
        scene["models"] = startModels();
        scene["refarts"] = startRefArts();
        // Whatever fails from here on, the jobs must end before their data and the folder may go.
        Result written = writeMaterials();
        if (written && origin) written = writeOrigin(*origin);
        const Result jobs = finishJobs();
        TRY(written);
        TRY(jobs);

        const Json metadata = {{"schema", kDocumentSchema},
                               {"required_schema", m_scene.requiredSchema()},
                               {"internal_schema", kInternalSchema}};
        TRY(writeJsonFile(m_folder / kMetadataSubfile, metadata));
        return writeJsonFile(m_folder / kSceneSubfile, scene);
    }

private:
    void numberStores() {
        for (uint32_t slot = 0; slot < m_scene.count(); ++slot) {
            if (holdsNumberedForm(m_scene, slot)) m_forms.add(m_scene.form[slot].index());
            if (m_scene.model[slot]) m_models.add(m_scene.model[slot].index());
        }
    }

    Json startLayers() {
        Json forms = Json::array();
        std::vector<std::shared_ptr<SculptLayer>> layers;
        std::vector<std::string> names;
        for (uint32_t slot = 0; slot < m_scene.count(); ++slot) {
            if (!holdsNumberedForm(m_scene, slot)) continue;
            const uint32_t number = m_forms.at(m_scene.form[slot].index());
            if (number < forms.size()) continue;
            const FormBigDataEntry& form = *m_scene.form[slot].get();
            Json entry = Json::object();
            if (form.isNew) entry["isNew"] = true;
            if (form.layer) {
                names.push_back(layerSubfileName(number));
                entry["morvane"] = names.back();
                layers.push_back(form.layer);
            }
            forms.push_back(std::move(entry));
        }
        if (layers.empty()) return forms;

        // One moment of the sculpt data: the states of all layers, taken together on the sculpt thread.
        auto capture = via(m_services.layers.executor(), [layers] { return captureLayerStates(layers); });
        waitForJob(capture, m_services.layers);
        auto captured = capture.getTry();
        if (captured.hasException()) {
            noteFailedJob(captured.exception());
            return forms;
        }
        m_states = std::move(captured).value();
        const BlockSharing sharing = isMainThread() ? BlockSharing::ByContent : BlockSharing::ByRecord;
        for (size_t index = 0; index < m_states.size(); ++index)
            m_pending.push_back({"layer", -1, names[index],
                                 writeLayerSubfile(m_services.jobs, *m_states[index], m_folder / names[index],
                                                   m_saveContext, sharing)});
        return forms;
    }

    Json startModels() {
        Json models = Json::array();
        for (uint32_t slot = 0; slot < m_scene.count(); ++slot) {
            const ModelHandle& handle = m_scene.model[slot];
            if (!handle || m_models.at(handle.index()) < models.size()) continue;
            const uint32_t number = m_models.at(handle.index());
            const ModelBigDataEntry& model = *handle.get();
            ModelSubfiles written = writeModelSubfiles(m_services.jobs, model, number, m_folder);
            if (written.entry.contains("usdmodel"))
                track("usdmodel", number, written.entry["usdmodel"], std::move(written.usd), model.usdzPath);
            if (written.entry.contains("model"))
                m_pending.push_back({"model", number, written.entry["model"], std::move(written.binmesh)});
            models.push_back(std::move(written.entry));
        }
        return models;
    }

    /// Images without a file of their own have nothing to save, and leave no entry.
    Json startRefArts() {
        Json images = Json::array();
        for (size_t position = 0; position < m_scene.refArts.size(); ++position) {
            const RefArt& image = m_scene.refArts[position];
            RefartSubfile written = writeRefartSubfile(m_services.jobs, image, m_folder);
            if (written.entry.empty()) continue;
            track("refart", int64_t(position), written.entry["file"], std::move(written.copied), image.file);
            images.push_back(std::move(written.entry));
        }
        return images;
    }

    /// A copy whose source cannot be read fails the save under the source's own name, so that the user knows which
    /// one it is.
    void track(std::string_view kind, int64_t index, const std::string& subfile, Future<bool> copied,
               const Path& source) {
        m_pending.push_back(
            {kind, index, subfile, std::move(copied),
             source.exists() ? std::nullopt : std::optional(LocId::format("File.SourceMissing_s", source.toString()))});
    }

    /// A list whose slots are all free is written too: readers require the file.
    Result writeMaterials() {
        return writeJsonFile(m_folder / kMaterialsSubfile, materialListToJson(*m_scene.materials));
    }

    /// A metadata file that cannot be created is the writer's own failure, not the user's: the folder was made a moment
    /// ago for this save.
    Result writeOrigin(const AutosaveMetadata& origin) {
        const Path file = m_folder / kAutosaveSubfile;
        const std::unique_ptr<File> output = file.open(OpenMode::Write);
        if (!output) return Result::internalErrorFmt("Cannot write {}", file.toString());
        YAMLArchiveWriter writer(YamlMode::TopLevelObject);
        writer.write(origin);
        const std::string text = writer.finish();
        return writeAndClose(*output, file, std::as_bytes(std::span(text)));
    }

    void noteFailedJob(const std::exception_ptr& exception) {
        if (m_jobError) return;
        if (isBrokenPromise(exception)) {
            m_jobError = Result::aborted();
            return;
        }
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& error) {
            m_jobError = Result::internalErrorFmt("Save: {}", error.what());
        } catch (...) {
            m_jobError = Result::internalError("Save: unknown exception");
        }
    }

    /// Waits for every job, in the order they were started, and names the first subfile that failed.
    Result finishJobs() {
        std::optional<LocId> failed;
        for (PendingSubfileWrite& pending : m_pending) {
            waitForJob(pending.written, m_services.layers);
            auto outcome = pending.written.getTry();
            if (outcome.hasException()) {
                noteFailedJob(outcome.exception());
            } else if (!outcome.value()) {
                logSevere("Error saving {} {} {}", pending.kind, pending.index,
                          pending.kind == "layer" ? pending.subfile : std::string());
                if (!failed)
                    failed = pending.failure.value_or(
                        LocId::format("Error.CannotWrite_s", (m_folder / pending.subfile).toString()));
            }
        }
        if (m_jobError) return *m_jobError;
        if (failed) return *failed;
        return {};
    }

    const NodeGraphCheckpoint& m_scene;
    Path m_folder;
    const DocumentServices& m_services;
    StoreNumbering m_forms;
    StoreNumbering m_models;
    std::vector<cow<SculptState>> m_states;
    SaveContext m_saveContext;
    std::vector<PendingSubfileWrite> m_pending;
    /// A job that never ran, because its executor shut down, cancels the save; one that threw fails it.
    std::optional<LocId> m_jobError;
};

} // namespace

Result writeDocumentFolder(const NodeGraphCheckpoint& scene, const Path& folder, const DocumentServices& services,
                           const AutosaveMetadata* origin) {
    if (scene.freeHead != kNoIdx) return Result::internalError("!sparse unsupported");
    return FolderWriter(scene, folder, services).write(origin);
}

} // namespace zq
