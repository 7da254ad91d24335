#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/document/stores/MaterialJson.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/files/DocumentFiles.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/container/ExtractedFiles.h"
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "editor/files/legacy/LegacyScene.h"
#include "editor/files/reader/NodeReader.h"
#include "editor/files/reader/SchemaUpgrades.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/core/memory/ZipCompression.h"
#include "engine/mesh/MeshFile.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/resource/ResMan.h"
#include "sculpt/volume/file/LayerFileReader.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zq {
namespace {

using Json = nlohmann::json;

constexpr const char* kErrorReadingScene = "File.ErrorReadingScene";
constexpr const char* kErrorInScene = "File.ErrorInScene";
constexpr std::string_view kLegacySceneExtension = ".sculpt";

/// The schemas from which a document has models, reference images and a material list.
constexpr int kModelsSchema = 5;
constexpr int kRefArtsSchema = 8;
constexpr int kMaterialsSchema = 10;
/// From this schema on, a document says which reader it needs.
constexpr int kRequiredSchemaSchema = 3;
/// The farthest that a node may stand from its parent, in metres: as far as a camera sees.
constexpr float kFarthestPlacement = CameraConfig::kFar;

LocId refuse(const char* id, std::string_view why) {
    logWarning("Load: {} failed", why);
    return LocId(id);
}

/// The subfile named by `key` of a table entry, which must be a plain name.
std::optional<std::string> subfileOf(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string() || !isSubfileName(found->get<std::string>())) return std::nullopt;
    return found->get<std::string>();
}

/// Copies a subfile to a fresh file in the temporary folder, which then stands for it; `extracted` notes it until the
/// document has opened. `kind` names the subfile in the messages: "usd" or "refart".
ResultOf<Path> extractSubfile(const Path& container, const std::string& name, std::string_view kind,
                              std::vector<Path>& extracted) {
    const auto file = Path::createTempFile("uncompressed_", Path(PathRoot::RawExternal, name).extension());
    if (!file) return Result::internalErrorFmt("Failed to create a temp file name for {} extraction", kind);
    extracted.push_back(*file);
    logInfo("Extracting to tmp {}", *file);
    TRY_ASSIGN(const Bytes bytes, readSubfile(container, name));
    if (!writeNewFile(*file, bytes))
        return Result::internalErrorFmt("Failed to write to temp file for {} extraction", kind);
    keepExtractedFile(*file);
    return *file;
}

/// On the sculpt thread, for a layer whose subfile could not be read from `position` on.
template <typename Source>
Result unreadableLayer(SculptLayer& layer, const std::string& subfile, const Source& document, LoadContext& context,
                       uint32_t position, std::vector<const SculptLayer*>& unreadable) {
    // The files that follow keep their places, but may not use the blocks that this one would have held.
    if (context.layersRead == position) {
        ++context.layersRead;
        context.numberingLost = true;
    }
    logSevere("Cannot read the layer {} of {}", subfile, document);
    layer.markUnreadable();
    unreadable.push_back(&layer);
    return LocId(kErrorReadingScene);
}

/// On the sculpt thread: reads a layer's subfile into the layer, from memory where `held` has its bytes. A layer that
/// cannot be read joins `unreadable`.
Result loadLayerSubfileJob(SculptLayer& layer, const Path& container, const std::string& subfile, LoadContext& context,
                           const HeldSubfiles* held, std::vector<const SculptLayer*>& unreadable) {
    const uint32_t position = context.layersRead;
    if (held) {
        if (const auto bytes = held->bytes.find(subfile); bytes != held->bytes.end()) {
            if (loadSculptLevelSet(layer, bytes->second, context)) return {};
            return unreadableLayer(layer, subfile, "memory", context, position, unreadable);
        }
    }
    const int schema = context.documentSchema;
    const auto bytes =
        readSubfile(container, subfile, [schema](const auto& read) { return largestLayerFileSize(read, schema); });
    if (bytes && loadSculptLevelSet(layer, *bytes, context)) return {};
    if (!bytes && context.progress) context.progress->onLayerRead();
    return unreadableLayer(layer, subfile, container, context, position, unreadable);
}

/// What the layer reader needs beside the entry: the sculpt thread, the bytes that a caller holds already, and the
/// list of the layers that could not be read.
struct LayerSources {
    SculptLayerManager& layers;
    std::shared_ptr<const HeldSubfiles> held;
    std::shared_ptr<std::vector<const SculptLayer*>> unreadable;
};

/// A form read from its entry, and the sculpt thread's load of its layer, if it has one.
struct LayerRead {
    FormHandle form;
    std::optional<Future<Result>> load;
};

/// The form of an entry of "forms" exists at once; its layer is filled on the sculpt thread, after this returns.
ResultOf<LayerRead> readLayerSubfile(const Json& entry, const Path& container,
                                     const std::shared_ptr<LoadContext>& context, size_t position,
                                     const LayerSources& sources) {
    const bool isNew = entry.contains("isNew") && entry["isNew"] == true;
    FormHandle form = FormBigData::instance().create(sources.layers, 1, isNew);
    if (!entry.contains("morvane")) {
        logWarning("Layer {} is empty", position);
        return LayerRead{.form = std::move(form)};
    }
    const auto subfile = subfileOf(entry, "morvane");
    if (!subfile) {
        logSevere("Bad json: no subfile {}", position);
        return LocId(kErrorReadingScene);
    }
    std::shared_ptr<SculptLayer> layer = FormBigData::instance().getWritable(form)->layer;
    Future<Result> load = via(sources.layers.executor(), [layer, container, subfile = *subfile, context,
                                                          held = sources.held, unreadable = sources.unreadable] {
        return loadLayerSubfileJob(*layer, container, subfile, *context, held.get(), *unreadable);
    });
    return LayerRead{.form = std::move(form), .load = std::move(load)};
}

/// The model of a stage that the document keeps, with the stage's file as its source, which the next save writes
/// again as it is.
ResultOf<ModelHandle> importSavedModel(const Path& source) {
    meshio::ImportOptions options;
    options.path = source;
    options.keepUsdSnapshot = false;
    TRY_ASSIGN(std::vector<ImportedMeshAndUsdz> meshes, loadImportedMeshes(options));
    if (meshes.empty()) return LocId("Error.NothingToImport");
    ImportedMeshAndUsdz& first = meshes.front();
    return ModelBigData::instance().create(std::move(first.mesh), source, std::move(first.materials));
}

/// The model of an entry of "models": its stage imported again, or the mesh of its binmesh subfile, or none. What
/// the user should hear of goes to `warnings`.
ResultOf<ModelHandle> readModelSubfile(const Json& entry, const Path& container, size_t position,
                                       std::vector<Path>& extracted, std::vector<LocId>& warnings) {
    if (!entry.is_object()) return Result::internalErrorFmt("model[{}] is not an object", position);
    if (entry.contains("usdmodel")) {
        if (!entry["usdmodel"].is_string())
            return Result::internalErrorFmt("model[{}].usdmodel is not a string", position);
        const auto subfile = subfileOf(entry, "usdmodel");
        if (!subfile) return Result::internalErrorFmt("model[{}].usdmodel is not a subfile name", position);
        TRY_ASSIGN(const Path source, extractSubfile(container, *subfile, "usd", extracted));
        ResultOf<ModelHandle> imported = importSavedModel(source);
        if (imported) return imported;
        // A stage that does not import keeps its bytes, to be saved again unchanged, and the user hears of it.
        logWarning("Load: the stage of model {} does not import: {}", position, imported.error().text());
        warnings.push_back(LocId::format("File.ModelNotShown_d", position));
        return ModelBigData::instance().create(nullptr, source);
    }
    if (entry.contains("model")) {
        logWarning("model[{}] does not have a usd associated. It will be in the scene but it won't be exportable.",
                   position);
        if (!entry["model"].is_string()) return Result::internalErrorFmt("model[{}].model is not a string", position);
        const auto subfile = subfileOf(entry, "model");
        if (!subfile) return Result::internalErrorFmt("model[{}].model is not a subfile name", position);
        TRY_ASSIGN(const Bytes bytes, readSubfile(container, *subfile));
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const auto archive = ZipCompression::decompressWithHeader(std::span(data, bytes.size()));
        if (!archive) return Result::internalErrorFmt("model[{}].model data is corrupt/empty", position);
        std::shared_ptr<const Mesh> mesh =
            MeshResourceManager::deserializeMesh(std::as_bytes(std::span(*archive)), kOldestInternalSchema);
        if (!mesh) return Result::internalErrorFmt("model[{}].model data is corrupt", position);
        // The images that an older mesh holds draw at their slots.
        ModelMaterials materials = inlineTextureMaterials(*mesh);
        return ModelBigData::instance().create(
            std::move(mesh), {},
            materials.empty() ? nullptr : std::make_shared<const ModelMaterials>(std::move(materials)));
    }
    logWarning("{}: both usdmodel and model were empty", position);
    return ModelBigData::instance().create();
}

/// The reference image of an entry of "refarts", whose picture becomes a file of its own.
ResultOf<RefArt> readRefartSubfile(const Json& entry, const Path& container, int32_t position,
                                   std::vector<Path>& extracted) {
    if (!entry.is_object()) return Result::internalErrorFmt("refarts[{}] is not an object", position);
    if (!entry.contains("file")) return Result::internalErrorFmt("refarts[{}] file not found", position);
    if (!entry["file"].is_string()) return Result::internalErrorFmt("refarts[{}].file is not a string", position);
    const auto subfile = subfileOf(entry, "file");
    if (!subfile) return Result::internalErrorFmt("refarts[{}].file is not a subfile name", position);
    logInfo("ext {}", Path(PathRoot::RawExternal, *subfile).extension());
    TRY_ASSIGN(const Path file, extractSubfile(container, *subfile, "refart", extracted));
    RefArt image{.id = position, .file = file};
    // The resource manager loads the picture in the background; without one, as in tests, there is none.
    if (ResMan* resources = ResMan::instance()) image.texture = resources->getRef<Texture>(file);
    const auto read = [&entry](const char* key, auto& field, auto reader) -> Result {
        const auto found = entry.find(key);
        if (found == entry.end()) return {};
        try {
            field = reader(*found);
        } catch (const std::exception&) {
            return Result::internalErrorFmt("bad {}", key);
        }
        return {};
    };
    TRY(read("parentFromLocal", image.parentFromLocal, readPose));
    TRY(read("size", image.size, readFloat));
    TRY(read("pinToScene", image.pinToScene, readBool));
    TRY(read("angleSnap", image.angleSnap, readBool));
    TRY(read("lock", image.lock, readBool));
    TRY(read("group", image.group, readInteger<int32_t>));
    return image;
}

class DocumentLoad {
public:
    DocumentLoad(const Path& path, const DocumentServices& services, std::shared_ptr<const HeldSubfiles> held = nullptr)
        : m_path(path), m_services(services), m_held(std::move(held)) {}
    /// A document that does not open leaves none of its files behind.
    ~DocumentLoad() {
        for (const Path& file : m_extracted)
            dropExtractedFile(file);
    }
    DocumentLoad(const DocumentLoad&) = delete;
    DocumentLoad& operator=(const DocumentLoad&) = delete;

    ResultOf<LoadedDocument> run(std::shared_ptr<SimpleProgressTracker> progress) {
        TRY(readMetadata());
        TRY_ASSIGN(Json scene, readJsonSubfile(m_path, kSceneSubfile));
        if (!scene.is_object()) return refuse(kErrorReadingScene, "scene.is_object()");
        TRY(upgradeScene(scene, m_schema));

        const auto nodes = scene.find("nodes");
        if (nodes == scene.end() || !nodes->is_array()) return refuse(kErrorReadingScene, "nodes.is_array()");
        if (nodes->size() <= kRootIdx) return refuse(kErrorInScene, "two nodes");
        m_snapshot = std::make_unique<NodeGraphCheckpoint>();
        m_snapshot->resize(uint32_t(nodes->size()));
        m_snapshot->root = kRootIdx;
        if (const auto root = scene.find("root"); root != scene.end() && *root != kRootIdx)
            return refuse(kErrorInScene, "root == 1");

        TRY(readForms(scene, std::move(progress)));
        if (m_schema >= kModelsSchema) TRY(readModels(scene));
        if (m_schema >= kRefArtsSchema) TRY(readRefArts(scene));
        TRY(readMaterials());
        m_snapshot->freshGenerations = false;

        repairNames(*nodes);
        for (uint32_t slot = 0; slot < m_snapshot->count(); ++slot) {
            if (Result read =
                    _nodeFromJson(m_schema, (*nodes)[slot], *m_snapshot, slot, m_references, m_services.layers);
                !read) {
                logWarning("Load: _nodeFromJson {} failed: {}", slot, read.error().text());
                return LocId(kErrorReadingScene);
            }
        }
        if (Result structure = checkLoadedStructure(*m_snapshot); !structure)
            return refuse(kErrorInScene, structure.error().text());
        numberNodes();
        clearPlatonicRepetitions();
        bringPlacementsWithinReach();
        if (Result checked = m_snapshot->check(); !checked) return refuse(kErrorInScene, checked.error().text());

        m_extracted.clear();
        return LoadedDocument{.snapshot = std::move(m_snapshot),
                              .layers = combinedLayerOutcome(),
                              .unreadableLayers = m_unreadableLayers,
                              .warnings = std::move(m_warnings),
                              .incomplete = m_incomplete};
    }

private:
    Result readMetadata() {
        TRY_ASSIGN(const Json metadata, readJsonSubfile(m_path, kMetadataSubfile));
        if (!metadata.is_object()) return refuse(kErrorReadingScene, "metadata.is_object()");
        m_schema = metadata.contains("schema") ? readInteger<int>(metadata["schema"]) : 0;
        if (m_schema <= 0) return refuse(kErrorReadingScene, "schema > 0");
        if (m_schema >= kRequiredSchemaSchema) {
            const int required =
                metadata.contains("required_schema") ? readInteger<int>(metadata["required_schema"]) : 0;
            if (required <= 0) return refuse(kErrorReadingScene, "requiredSchema > 0");
            if (required > kDocumentSchema) {
                logWarning("Current schema {} < required {}", kDocumentSchema, required);
                return LocId("File.SceneSchemaTooHigh");
            }
        }
        m_internalSchema = metadata.contains("internal_schema") ? readInteger<int>(metadata["internal_schema"])
                                                                : kOldestInternalSchema;
        return {};
    }

    /// Forms exist at once; the sculpt thread fills their layers in the order of the files, after this returns.
    Result readForms(const Json& scene, std::shared_ptr<SimpleProgressTracker> progress) {
        const auto forms = scene.find("forms");
        if (forms == scene.end() || !forms->is_array()) return refuse(kErrorReadingScene, "forms.is_array()");
        auto tracker = std::make_shared<LayerLoadProgressTracker>(forms->size());
        if (progress) progress->setChild(tracker);
        const auto context = LoadContext::create(m_services.layers, m_internalSchema, tracker);
        const LayerSources sources{.layers = m_services.layers, .held = m_held, .unreadable = m_unreadableLayers};

        for (const Json& entry : *forms) {
            const size_t position = m_references.forms.size();
            if (!entry.is_object()) return refuse(kErrorReadingScene, "form is object");
            ResultOf<LayerRead> read = readLayerSubfile(entry, m_path, context, position, sources);
            if (!read) {
                logWarning("Load: Layer {} failed", position);
                return read.error();
            }
            if (read->load) m_layerLoads.push_back(std::move(*read->load));
            m_references.forms.push_back(std::move(read->form));
        }
        return {};
    }

    Future<Result> combinedLayerOutcome() {
        if (m_layerLoads.empty()) return makeFuture(Result());
        return collectAll(std::move(m_layerLoads)).thenValue([](std::vector<Try<Result>> outcomes) {
            for (Try<Result>& outcome : outcomes) {
                if (outcome.hasException()) return Result(Result::aborted());
                if (!outcome.value()) return outcome.value();
            }
            return Result();
        });
    }

    /// A model that cannot be read leaves an empty handle, and its nodes become groups; the rest of the document
    /// loads.
    Result readModels(const Json& scene) {
        const auto models = scene.find("models");
        if (models == scene.end() || !models->is_array()) return refuse(kErrorReadingScene, "models.is_array()");
        for (const Json& entry : *models) {
            auto model = readModelSubfile(entry, m_path, m_references.models.size(), m_extracted, m_warnings);
            if (!model) {
                // Reported as an assertion: the writer never leaves a model unreadable, so the file was damaged.
                MORVANE_FAIL("Load: Model {} failed: {}", m_references.models.size(), model.error().text());
                m_warnings.push_back(LocId::format("File.ModelUnreadable_d", m_references.models.size()));
                m_incomplete = true;
                m_references.models.emplace_back();
            } else {
                m_references.models.push_back(std::move(*model));
            }
        }
        return {};
    }

    Result readRefArts(const Json& scene) {
        const auto images = scene.find("refarts");
        if (images == scene.end() || !images->is_array()) return refuse(kErrorReadingScene, "refarts.is_array()");
        for (const Json& entry : *images) {
            auto image = readRefartSubfile(entry, m_path, int32_t(m_snapshot->refArts.size()), m_extracted);
            if (!image) {
                logWarning("Load: Refart {} failed: {}", m_snapshot->refArts.size(), image.error().text());
                return LocId(kErrorReadingScene);
            }
            m_snapshot->refArts.push_back(std::move(*image));
        }
        return {};
    }

    /// A document without materials, or with only free ones, gets the default material.
    Result readMaterials() {
        TRY_ASSIGN(const std::vector<std::string> subfiles, listSubfiles(m_path));
        if (m_schema >= kMaterialsSchema && std::ranges::binary_search(subfiles, kMaterialsSubfile)) {
            TRY_ASSIGN(const Json materials, readJsonSubfile(m_path, kMaterialsSubfile));
            TRY(checkMaterialNumbers(materials));
            TRY_ASSIGN(MaterialList list, materialListFromJson(materials));
            const MaterialRepairs repairs = repairReadMaterials(list);
            tellRepaired("File.MaterialsOutOfRange_s", repairs.outOfRange);
            tellRepaired("File.MaterialsRenumbered_s", repairs.renumbered);
            if (!list.allFree()) m_snapshot->materials = cow<MaterialList>::make(std::move(list));
        }
        if (!m_snapshot->materials) m_snapshot->materials = cow<MaterialList>::make();
        return {};
    }

    /// The numbers that the material reader converts, in range, so that no conversion of it is undefined. A list that
    /// is not an array, and a value that is missing or not a number, are the reader's to refuse.
    static Result checkMaterialNumbers(const Json& materials) {
        if (!materials.is_array()) return {};
        const auto number = [](const Json& entry, const char* key) -> const Json* {
            const auto found = entry.find(key);
            return found != entry.end() && found->is_number() ? &*found : nullptr;
        };
        try {
            for (const Json& entry : materials) {
                if (!entry.is_object() || entry.contains("free")) continue;
                if (const Json* id = number(entry, "id")) readInteger<uint32_t>(*id);
                if (const Json* role = number(entry, "vertexColorRole");
                    role && readInteger<int32_t>(*role) > int32_t(VertexColorRole::Emissive))
                    throw BadJsonValue("unknown vertex colour role");
                for (const char* key : {"ior", "metallic", "roughness"})
                    if (const Json* value = number(entry, key); value && !std::isfinite(readFloat(*value)))
                        throw BadJsonValue(key);
                for (const char* key : {"diffuseColor", "emissiveColor"}) {
                    const auto color = entry.find(key);
                    if (color == entry.end() || !color->is_array()) continue;
                    for (const Json& channel : *color)
                        if (channel.is_number() && !std::isfinite(readFloat(channel))) throw BadJsonValue(key);
                }
            }
        } catch (const std::exception& error) {
            return refuse(kErrorReadingScene, error.what());
        }
        return {};
    }

    /// What the user is told of values that the file held and the program changed, naming what holds them.
    void tellRepaired(const char* id, const std::vector<std::string>& names) {
        if (names.empty()) return;
        const LocId told = LocId::format(id, joinStrings(names, ", "));
        logWarning("Load: {}", told);
        m_warnings.push_back(told);
    }

    /// A NUL cannot stand in a text of the program, which would end the name there: it becomes a blank.
    void repairNames(Json& nodes) {
        std::vector<std::string> repaired;
        for (Json& node : nodes) {
            if (!node.is_object()) continue;
            const auto name = node.find("name");
            if (name == node.end() || !name->is_string()) continue;
            std::string text = name->get<std::string>();
            if (text.find('\0') == std::string::npos) continue;
            std::ranges::replace(text, '\0', ' ');
            *name = text;
            repaired.push_back(std::move(text));
        }
        tellRepaired("File.NamesRepaired_s", repaired);
    }

    /// Beyond the camera's reach from its parent, a node cannot be seen, and the view's numbers lose their precision
    /// long before: it is brought back along its direction, so that opening the scene frames it.
    void bringPlacementsWithinReach() {
        NodeGraphCheckpoint& s = *m_snapshot;
        size_t moved = 0;
        for (uint32_t slot = 0; slot < s.count(); ++slot) {
            Vec3& position = s.sceneFromNode[slot].position;
            const float distance = length(position);
            if (!(distance > kFarthestPlacement)) continue;
            logWarning("Load: node {} lies {} m from its parent, brought to {} m", slot, distance, kFarthestPlacement);
            position = position * (kFarthestPlacement / distance);
            ++moved;
        }
        if (moved != 0) {
            const LocId told = LocId::format("File.PlacementsRepaired_ds", moved, kFarthestPlacement);
            logWarning("Load: {}", told);
            m_warnings.push_back(told);
        }
    }

    /// The nodes of each type are numbered 1, 2, 3 in slot order, for their default names.
    void numberNodes() {
        NodeGraphCheckpoint& s = *m_snapshot;
        s.typeCounters = initialTypeCounters();
        for (uint32_t slot = 0; slot < s.count(); ++slot)
            s.number[slot] = s.typeCounters[size_t(s.items[slot].type)]++;
    }

    /// The shared nodes show no copies of themselves: only their links do.
    void clearPlatonicRepetitions() {
        NodeGraphCheckpoint& s = *m_snapshot;
        for (const uint32_t slot : s.children(kWujiIdx)) {
            if (!s.repetitions[slot].mirrorEnable && !s.repetitions[slot].radialEnable) continue;
            logWarning("Clearing repetitions for platonic {} on load", slot);
            s.repetitions[slot] = {};
        }
    }

    Path m_path;
    const DocumentServices& m_services;
    std::shared_ptr<const HeldSubfiles> m_held;
    int m_schema = 0;
    int m_internalSchema = kOldestInternalSchema;
    std::unique_ptr<NodeGraphCheckpoint> m_snapshot;
    NodeReferences m_references;
    std::vector<Future<Result>> m_layerLoads;
    /// The sculpt thread's layer jobs add to it one at a time, in their order.
    std::shared_ptr<std::vector<const SculptLayer*>> m_unreadableLayers =
        std::make_shared<std::vector<const SculptLayer*>>();
    std::vector<LocId> m_warnings;
    bool m_incomplete = false;
    /// Until the document has opened.
    std::vector<Path> m_extracted;
};

} // namespace

ResultOf<LoadedDocument> loadDocumentFile(const Path& path, const DocumentServices& services,
                                          std::shared_ptr<SimpleProgressTracker> progress) {
    try {
        // Only the older program's own extension, as it wrote it.
        if (path.extension() == kLegacySceneExtension)
            return convertLegacySculptFile(path, services, std::move(progress));
        return loadSceneDocument(path, services, std::move(progress));
    } catch (const std::exception& error) {
        return Result::internalErrorFmt("Json exc: {}", error.what());
    }
}

ResultOf<LoadedDocument> loadSceneDocument(const Path& path, const DocumentServices& services,
                                           std::shared_ptr<SimpleProgressTracker> progress,
                                           std::shared_ptr<const HeldSubfiles> held) {
    return DocumentLoad(path, services, std::move(held)).run(std::move(progress));
}

std::optional<AutosaveMetadata> readAutosaveMetadata(const Path& container) {
    const auto bytes = readSubfile(container, kAutosaveSubfile);
    if (!bytes) {
        logWarning("Could not get autosave metadata: {}", bytes.error().text());
        return std::nullopt;
    }
    AutosaveMetadata metadata;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    YAMLArchiveReader reader(text, YamlMode::TopLevelObject);
    if (!reader.read(metadata)) MORVANE_FAIL("Failed to load AutosaveMetadata");
    return metadata;
}

} // namespace zq
