/*
 * Converts an old save file into a current document by way of a temporary document folder. The
 * flat entity list is linked into a tree, the part below the root entity is reduced to groups and
 * layers with poses relative to the scene, and that is written as scene and metadata JSON for the
 * ordinary loader. Layer bytes are not copied: tree, layer index and converted nodes all point
 * into one shared `PelagoSaveData`, which `HeldSubfiles` keeps alive for the loader's jobs.
 */
#include "editor/files/legacy/LegacyScene.h"

#include "editor/files/container/DocumentContainer.h"
#include "editor/files/format/DocumentFormat.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/MathJson.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/ValueCodec.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <nlohmann/json.hpp>

#include <set>

namespace zq {
namespace {

using Json = nlohmann::json;

// The entity must exist under exactly this name; only what hangs below it is converted.
constexpr std::string_view kRootEntityName = "SculptParent";
constexpr std::string_view kPoseAttribute = "Pose";
/// The schema whose layout the converted folder has; the loader upgrades it from there.
constexpr int kConvertedSchema = 3;
constexpr int kConvertedInternalSchema = 1020;
/// Deeper scenes are refused rather than risk the stack of the conversion and of the loader.
constexpr int kMaxNesting = 1000;
constexpr std::string_view kConversionFolderPrefix = "tmp_convert_sculpt";

// Written to scene.json as they stand, so the values must agree with what the loader expects for
// the schema below.
enum class NodeTypeNumber : int { PseudoRoot = 1, Layer = 2, Group = 4 };

/// The temporary document folder, removed once the document has been read from it.
class ConversionFolder {
public:
    explicit ConversionFolder(Path path) : m_path(std::move(path)) {}
    // Runs on every way out of the conversion, early error returns included, so no failed attempt
    // leaves its folder behind.
    ~ConversionFolder() {
        if (m_path) m_path->deleteDirectory();
    }
    // A copy would delete the folder while the other object still uses it.
    ConversionFolder(const ConversionFolder&) = delete;
    ConversionFolder& operator=(const ConversionFolder&) = delete;

    const Path& path() const { return *m_path; }

private:
    std::optional<Path> m_path;
};

// State shared by all calls of one descent. Make a new one for each conversion: entities left in
// `visited` from an earlier run would be skipped.
struct Descent {
    const LegacyLayerIndex& layers;
    std::set<const LegacyEntityNode*> visited;
    bool tooDeep = false;
};

std::shared_ptr<ZqNode> convertNode(Descent& descent, const Pose& parentPose, const LegacyEntityNode& entity,
                                    int depth) {
    // Entities are told apart by address, not by name. In a loop where A holds B and B holds A,
    // the second arrival at A returns null and B merely loses that child.
    if (!descent.visited.insert(&entity).second) return nullptr;
    // The start has depth 0, so depth 1000 is still converted and 1001 is not. The flag is needed
    // because null alone also means a branch without a layer.
    if (depth > kMaxNesting) {
        descent.tooDeep = true;
        return nullptr;
    }
    auto node = std::make_shared<ZqNode>();
    // Each pose is taken all the way to scene space. With no rotation and scale 1, a parent at (1,
    // 0, 0) and a child at (0, 2, 0) put the child at (1, 2, 0).
    node->sceneFromNode = parentPose * entity.relativePose;
    if (const auto layer = descent.layers.find(entity.entity->entityName); layer != descent.layers.end())
        node->layer = layer->second;
    for (const LegacyEntityNode* child : entity.children)
        if (auto converted = convertNode(descent, node->sceneFromNode, *child, depth + 1))
            node->children.push_back(std::move(converted));
    // Decided after the children, so a chain of entities that leads to no layer disappears from
    // its end upwards.
    if (!node->layer && node->children.empty()) return nullptr;
    // A node ends up with a layer or with children, not both, as `sceneJson` gives it one type.
    // The layer moves to a new first child with the same pose, which leaves it in place because
    // poses are relative to the scene and not to the parent. An entity with a layer and two
    // converted children thus becomes a group of three.
    if (node->layer && !node->children.empty()) {
        auto own = std::make_shared<ZqNode>(ZqNode{.sceneFromNode = node->sceneFromNode, .layer = node->layer});
        node->layer = nullptr;
        node->children.insert(node->children.begin(), std::move(own));
    }
    return node;
}

// Parents come before their children, so the root is first and gets uid 1. The depth limit of the
// conversion also bounds this recursion.
void listPreOrder(const ZqNode& node, std::vector<const ZqNode*>& order) {
    order.push_back(&node);
    for (const auto& child : node.children)
        listPreOrder(*child, order);
}

/// "scene.json" of the converted folder; the layer files that it names are not written but added to `held`, from
/// which the loader reads them.
Json sceneJson(const ZqNode& root, HeldSubfiles& held) {
    std::vector<const ZqNode*> order;
    listPreOrder(root, order);
    // All uids are given out before any node is written, since a node names children that come
    // later in the order. They start at 1 because 0 belongs to the pseudo root, whose child list
    // names 1.
    std::map<const ZqNode*, int> uids;
    for (const ZqNode* node : order)
        uids.emplace(node, int(uids.size()) + 1);

    Json nodes = Json::array({{{"children", {1}}, {"type", int(NodeTypeNumber::PseudoRoot)}, {"uid", 0}}});
    Json forms = Json::array();
    for (const ZqNode* node : order) {
        Json object = {{"uid", uids.at(node)},
                       {"type", int(node->layer ? NodeTypeNumber::Layer : NodeTypeNumber::Group)},
                       {"sceneFromNode", node->sceneFromNode}};
        if (!node->children.empty()) {
            Json children = Json::array();
            for (const auto& child : node->children)
                children.push_back(uids.at(child.get()));
            object["children"] = std::move(children);
        }
        if (node->layer) {
            // Taken before the push below, so it is the index of the entry about to be added: the
            // first layer gets form 0 and file "0.morvane". A layer that two nodes hold is listed
            // twice, under two names.
            const size_t form = forms.size();
            const std::string file = fmt::format("{}.morvane", form);
            // Only a view of the bytes; the save data behind `held.owner` has to stay alive as
            // long as they are read.
            held.bytes.emplace(file, std::as_bytes(std::span(node->layer->layerData)));
            object["form"] = form;
            forms.push_back({{"morvane", file}});
        }
        nodes.push_back(std::move(object));
    }
    return Json{{"forms", std::move(forms)}, {"nodes", std::move(nodes)}, {"root", 1}};
}

} // namespace

// Takes two passes, because an entity may stand before its parent in the file and the ids must all
// be known before linking. The nodes point into `data`, which must outlive the tree.
LegacyEntityTree buildLegacyEntityTree(const PelagoSaveData& data) {
    LegacyEntityTree tree;
    // Sized once, up front: both maps and the parent and child links hold addresses of the
    // elements, which growth would invalidate.
    tree.nodes.resize(data.entityDatas.size());
    std::map<int64_t, LegacyEntityNode*> byId;
    for (size_t i = 0; i < data.entityDatas.size(); ++i) {
        LegacyEntityNode& node = tree.nodes[i];
        node.entity = &data.entityDatas[i];
        tree.byName.try_emplace(node.entity->entityName, &node);
        byId.try_emplace(node.entity->id, &node);
    }
    for (LegacyEntityNode& node : tree.nodes) {
        if (const auto parent = byId.find(node.entity->parentId); parent != byId.end()) {
            node.parent = parent->second;
            parent->second->children.push_back(&node);
        }
        const auto own = node.entity->savedAttributes.find("");
        if (own == node.entity->savedAttributes.end()) continue;
        for (const ObjectAttributeValue& attribute : own->second) {
            if (attribute.name != kPoseAttribute) continue;
            // The attribute is a small archive of its own without a header, so version and context
            // come from the file. The context is null for files before 1005.
            BinaryArchiveReader reader(std::as_bytes(std::span(attribute.bytes)), data.header.version, data.context);
            // What was read before the bytes ran out stays.
            if (!reader.read(node.relativePose)) MORVANE_FAIL("archive.load(me->relativePose)");
            // Only the first "Pose" counts, even when it could not be read in full.
            break;
        }
    }
    return tree;
}

ResultOf<Path> createConversionFolder(const Path& parent, const std::function<std::string()>& nameSuffix) {
    // As many names as a temporary folder of the engine's own tries.
    constexpr int kNameAttempts = 20;
    std::optional<Path> name;
    // The check for existence only picks a likely name. One that is taken between here and the
    // creation below ends in "temp b" and is not tried again.
    for (int attempt = 0; attempt < kNameAttempts && !name; ++attempt)
        if (Path candidate = parent / fmt::format("{}{}", kConversionFolderPrefix, nameSuffix()); !candidate.exists())
            name = std::move(candidate);
    if (!name) return Result::internalError("temp a");
    // Made by this call alone: a folder of that name that appeared meanwhile is another's.
    if (!parent.createDirectory() || !name->createSingleDirectory()) return Result::internalError("temp b");
    return *name;
}

std::shared_ptr<ZqNode> convertLegacyNode(const Pose& parentPose, const LegacyEntityNode& entity,
                                          const LegacyLayerIndex& layers) {
    // The depth flag stays in this local; a caller that must tell a scene nested too deep from one
    // without layers runs `convertNode` itself, as `convertLegacySculptFile` does.
    Descent descent{.layers = layers};
    return convertNode(descent, parentPose, entity, 0);
}

ResultOf<LoadedDocument> convertLegacySculptFile(const Path& path, const DocumentServices& services,
                                                 std::shared_ptr<SimpleProgressTracker> progress) {
    TRY_ASSIGN(PelagoSaveData read, readLegacySaveFile(path));
    // The layers' bytes are read in place, on the sculpt thread, after this returns.
    const auto data = std::make_shared<const PelagoSaveData>(std::move(read));
    // Built only after the record has moved to its final place in `data`, since the tree and the
    // index below keep pointers into it.
    LegacyEntityTree tree = buildLegacyEntityTree(*data);
    const auto root = tree.byName.find(kRootEntityName);
    if (root == tree.byName.end()) return Result::internalError("SculptParent");
    LegacyLayerIndex layers;
    for (const SculptSaveData::SavedLayer& layer : data->sculpt.layers)
        layers.try_emplace(layer.manipEntityName, &layer);

    // The root entity's own pose is not the scene's.
    root->second->relativePose = Pose::identity();
    Descent descent{.layers = layers};
    const std::shared_ptr<ZqNode> scene = convertNode(descent, Pose::identity(), *root->second, 0);
    // The flag counts even when a scene came back: its deep branches were cut off, and an
    // incomplete scene is refused rather than opened.
    if (descent.tooDeep || !scene) {
        logWarning("Load: {} holds {}", path, descent.tooDeep ? "entities nested too deep" : "no layer");
        return LocId("File.ErrorInScene");
    }

    TRY_ASSIGN(Path created, createConversionFolder(Path(PathRoot::TempDirectory)));
    // Declared before anything is written, so a failed write below also removes the folder.
    ConversionFolder folder(std::move(created));
    auto held = std::make_shared<HeldSubfiles>(HeldSubfiles{.owner = data});
    // `sceneJson` fills `held` while it builds the JSON, so this must come before `held` is handed
    // to the loader.
    TRY(writeJsonFile(folder.path() / kSceneSubfile, sceneJson(*scene, *held)));
    TRY(writeJsonFile(folder.path() / kMetadataSubfile, Json{{"internal_schema", kConvertedInternalSchema},
                                                             {"required_schema", kConvertedSchema},
                                                             {"schema", kConvertedSchema}}));

    // The folder is read whole before this returns: the layer jobs read only the held bytes.
    return loadSceneDocument(folder.path(), services, std::move(progress), std::move(held));
}

} // namespace zq
