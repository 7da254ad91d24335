#include "editor/files/reader/NodeReader.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "exchange/options/ExportOptionsJson.h"
#include "sculpt/volume/BlockKey.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace zq {
namespace {

using Json = nlohmann::json;

/// As many instances as the instance cache can hold.
constexpr uint64_t kMaxInstances = 10'000'000;
constexpr uint32_t kLoadedGeneration = 5;
/// Deeper trees and chains of links are refused: every walk of the scene would need this much stack.
constexpr uint32_t kMaxDepth = 1000;
/// Voxels per unit of a primitive group's layer: from a voxel a thousand units wide to a whole block domain of 2^19
/// voxels a thousandth of a unit wide. Outside, a layer holds nothing that could be drawn or carved.
constexpr float kMinVoxelsPerUnit = 1e-3f;
constexpr float kMaxVoxelsPerUnit = float(morvane::kDomainExtent) * 1e3f;

bool isStoredType(int32_t type) {
    if (type <= int32_t(NodeType::NotANode) || type >= int32_t(kNodeTypeCount)) return false;
    return type <= int32_t(NodeType::ArrayGroup) || type >= int32_t(NodeType::Camera);
}

/// Runs `read` on a key that is present, and turns any failure of it into `message`.
template <class Read>
Result readKey(const Json& node, const char* key, const char* message, Read read) {
    const auto found = node.find(key);
    if (found == node.end()) return {};
    try {
        read(*found);
    } catch (const std::exception&) {
        return Result::internalError(message);
    }
    return {};
}

void readRepetition(const Json& json, Repetition& repetition) {
    if (!json.is_object()) return;
    if (json.contains("mirrorEnable")) repetition.mirrorEnable = readBool(json["mirrorEnable"]);
    if (json.contains("radialEnable")) repetition.radialEnable = readBool(json["radialEnable"]);
    if (json.contains("radialCount")) repetition.radialCount = readInteger<int32_t>(json["radialCount"]);
    if (json.contains("mirrorAxis")) repetition.mirrorAxis = readInteger<int32_t>(json["mirrorAxis"]);
    if (json.contains("radialAxis")) repetition.radialAxis = readInteger<int32_t>(json["radialAxis"]);
    if (!repetition.isValid()) throw BadJsonValue("invalid repetition");
}

/// An index below `count`, or the error `message` with the number the file held. A value that is no number at all is
/// the number reader's type error, which ends the whole load as the reader's own words.
ResultOf<uint32_t> readIndex(const Json& json, size_t count, const char* message) {
    requireNumeric(json);
    try {
        if (const auto index = readInteger<uint32_t>(json); index < count) return index;
    } catch (const BadJsonValue&) {
    }
    return Result::internalErrorFmt("{} {}", message, json.dump());
}

Result readChildren(const Json& children, NodeGraphCheckpoint& snapshot, uint32_t slot) {
    if (children.is_null()) return Result::internalError("null children");
    if (!children.is_array()) return Result::internalError("bad children");
    if (children.empty()) return {};
    const NodeType type = snapshot.items[slot].type;
    if (type != NodeType::Wuji && !IsContainerType(type)) return Result::internalError("non-group has children");

    std::vector<uint32_t> indices;
    for (const Json& child : children) {
        TRY_ASSIGN(const uint32_t index, readIndex(child, snapshot.count(), "bad child index"));
        // The pseudo-root is no one's child, and a node that already has a parent cannot take another.
        if (index == kWujiIdx || index == slot || snapshot.parent[index] != kNoIdx)
            return Result::internalErrorFmt("bad child index {}", index);
        snapshot.parent[index] = slot;
        indices.push_back(index);
    }
    snapshot.firstChild[slot] = indices.front();
    for (size_t j = 0; j < indices.size(); ++j) {
        const uint32_t next = indices[(j + 1) % indices.size()];
        snapshot.nextSibling[indices[j]] = next;
        snapshot.prevSibling[next] = indices[j];
    }
    return {};
}

Result readForm(const Json& node, NodeGraphCheckpoint& snapshot, uint32_t slot, const NodeReferences& references,
                SculptLayerManager& layers) {
    if (const auto form = node.find("form"); form != node.end()) {
        TRY_ASSIGN(const uint32_t index, readIndex(*form, references.forms.size(), "bad form idx"));
        snapshot.form[slot] = references.forms[index];
        return {};
    }
    if (const auto density = node.find("csgDensity"); density != node.end()) {
        if (!density->is_number()) return Result::internalError("bad csgDensity");
        const float voxelsPerUnit = readFloat(*density);
        if (!(voxelsPerUnit >= kMinVoxelsPerUnit && voxelsPerUnit <= kMaxVoxelsPerUnit))
            return Result::internalError("bad csgDensity");
        snapshot.form[slot] = FormBigData::instance().create(layers, voxelsPerUnit, false);
    }
    return {};
}

Result readMaterial(int schema, const Json& node, NodeGraphCheckpoint& snapshot, uint32_t slot) {
    const MaterialList& materials = *snapshot.materials;
    if (const auto material = node.find("material"); schema >= 10 && material != node.end()) {
        // A position past the list is the list's to report, as it reports any it cannot name.
        TRY_ASSIGN(const uint32_t index,
                   readIndex(*material, size_t(std::numeric_limits<uint32_t>::max()) + 1, "bad material"));
        const MaterialHandle handle = materials.getHandle(index);
        if (!handle) return Result::internalErrorFmt("bad material {}", index);
        snapshot.material[slot] = handle;
    } else if (IsFormType(snapshot.items[slot].type)) {
        snapshot.material[slot] = materials.firstUsedHandle();
    }
    return {};
}

/// A level of detail relative to the layer's own, signed; a stored level beyond the buttons' range is brought back to
/// it.
int32_t readExportDetail(const Json& value) {
    return std::clamp(readInteger<int32_t>(value), kLowestExportDetail, kHighestExportDetail);
}

/// Best effort: a damaged record leaves the node without one.
void readAsset(const Json& node, NodeGraphCheckpoint& snapshot, uint32_t slot) {
    const auto asset = node.find("assetData");
    if (asset == node.end()) return;
    try {
        AssetRecord record{.assetDescription = asset->at("assetDescription").get<std::string>()};
        if (asset->contains("isChosen")) record.isChosen = readBool(asset->at("isChosen"));
        if (asset->contains("exportOptions"))
            record.exportOptions.mergeFrom(
                meshio::exportOptionsFromJson(asset->at("exportOptions"), meshio::OptionsSource::Document));
        snapshot.assetRecord[slot] = cow<AssetRecord>::make(std::move(record));
    } catch (const std::exception&) {
    }
}

Result readModel(const Json& node, NodeGraphCheckpoint& snapshot, uint32_t slot, const NodeReferences& references) {
    const auto model = node.find("model");
    if (model == node.end()) return {};
    TRY_ASSIGN(const uint32_t index, readIndex(*model, references.models.size(), "bad model idx"));
    if (references.models[index])
        snapshot.model[slot] = references.models[index];
    else
        snapshot.items[slot].type = NodeType::Group;
    return {};
}

/// How many instances a node stands for, counting what its links show. Recursion is bounded by the node count, since
/// a node under evaluation that is met again is a cycle.
class InstanceCount {
public:
    explicit InstanceCount(const NodeGraphCheckpoint& snapshot)
        : m_s(snapshot), m_counts(snapshot.count(), 0), m_state(snapshot.count(), State::Unvisited) {}

    /// Nothing for a cycle or a count beyond the bound.
    std::optional<uint64_t> of(uint32_t slot, uint32_t depth = 0) {
        if (m_state[slot] == State::Done) return m_counts[slot];
        if (m_state[slot] == State::Visiting || depth > kMaxDepth) return std::nullopt;
        m_state[slot] = State::Visiting;
        uint64_t count = 1;
        if (const uint32_t target = m_s.linkTarget[slot]; target != kNoIdx) {
            const auto shown = of(target, depth + 1);
            if (!shown) return std::nullopt;
            count += *shown;
        }
        for (uint32_t child = m_s.firstChild[slot], seen = 0; child != kNoIdx && seen < m_s.count(); ++seen) {
            const auto below = of(child, depth + 1);
            if (!below) return std::nullopt;
            count += *below;
            if (count > kMaxInstances) return std::nullopt;
            child = m_s.nextSibling[child] == m_s.firstChild[slot] ? kNoIdx : m_s.nextSibling[child];
        }
        count *= uint64_t(m_s.repetitions[slot].copyCount());
        if (count > kMaxInstances) return std::nullopt;
        m_state[slot] = State::Done;
        return m_counts[slot] = count;
    }

private:
    enum class State : uint8_t { Unvisited, Visiting, Done };

    const NodeGraphCheckpoint& m_s;
    std::vector<uint64_t> m_counts;
    std::vector<State> m_state;
};

} // namespace

Result _nodeFromJson(int schema, const Json& node, NodeGraphCheckpoint& snapshot, uint32_t slot,
                     const NodeReferences& references, SculptLayerManager& layers) {
    if (!node.is_object()) return Result::internalError("not object");
    snapshot.items[slot].genId = slot <= kRootIdx ? 1 : kLoadedGeneration;

    int32_t type = 0;
    TRY(readKey(node, "type", "bad uid/type", [&](const Json& value) { type = readKindCode<int32_t>(value); }));
    if (!node.contains("type") || !isStoredType(type)) return Result::internalError("bad uid/type");
    snapshot.items[slot].type = NodeType(type);

    if (const auto children = node.find("children"); children != node.end())
        TRY(readChildren(*children, snapshot, slot));
    if (snapshot.items[slot].type == NodeType::Wuji && snapshot.firstChild[slot] != kNoIdx)
        snapshot.prevSibling[slot] = snapshot.nextSibling[slot] = slot;

    if (const auto link = node.find("link"); link != node.end()) {
        TRY_ASSIGN(const uint32_t target, readIndex(*link, snapshot.count(), "bad link"));
        snapshot.linkTarget[slot] = target;
        ++snapshot.linkCount[target];
    }
    TRY(readKey(node, "hidden", "bad hidden", [&](const Json& value) { snapshot.hidden[slot] = readBool(value); }));
    TRY(readKey(node, "csg", "bad csg", [&](const Json& value) { from_json(value, snapshot.csgParams[slot]); }));
    TRY(readKey(node, "sceneFromNode", "bad sceneFromNode",
                [&](const Json& value) { snapshot.sceneFromNode[slot] = readPose(value); }));
    TRY(readKey(node, "nodeFromControl", "bad nodeFromControl",
                [&](const Json& value) { snapshot.nodeFromControl[slot] = readPose(value); }));
    TRY(readKey(node, "symmetries", "bad symmetries",
                [&](const Json& value) { readRepetition(value, snapshot.symmetries[slot]); }));
    TRY(readKey(node, "repetitions", "bad repetitions",
                [&](const Json& value) { readRepetition(value, snapshot.repetitions[slot]); }));
    TRY(readKey(node, "locks", "bad locks", [&](const Json& value) {
        if (!value.is_object()) return;
        if (value.contains("mirror")) snapshot.locks[slot].mirror = readBool(value["mirror"]);
        if (value.contains("radial")) snapshot.locks[slot].radial = readBool(value["radial"]);
    }));
    TRY(readForm(node, snapshot, slot, references, layers));
    // A blend range below a metre has a negative exponent, which the writer stores as it is; an unsigned value is taken
    // as the same 32 bits.
    TRY(readKey(node, "expMaxBlendRadius", "bad max blending radius", [&](const Json& value) {
        snapshot.expMaxBlendRadius[slot] =
            value.is_number_unsigned() ? int32_t(readInteger<uint32_t>(value)) : readInteger<int32_t>(value);
    }));
    TRY(readMaterial(schema, node, snapshot, slot));
    readAsset(node, snapshot, slot);
    TRY(readModel(node, snapshot, slot, references));
    TRY(readKey(node, "primitive", "bad primitive",
                [&](const Json& value) { from_json(value, snapshot.primitive[slot]); }));
    TRY(readKey(node, "prim_srgb", "bad primitive color",
                [&](const Json& value) { snapshot.primitiveColor[slot] = readInteger<uint32_t>(value); }));
    TRY(readKey(node, "camera", "bad camera node",
                [&](const Json& value) { from_json(value, snapshot.camera[slot]); }));
    if (const auto name = node.find("name"); name != node.end() && name->is_string())
        snapshot.name[slot] = LocId::format("Zq.Name_s", name->get<std::string>());
    TRY(readKey(node, "exportDetail", "bad exportDetail", [&](const Json& value) {
        snapshot.exportDetail[slot] = {.topoDetail = readExportDetail(value.at("topoDetail")),
                                       .uvDetail = readExportDetail(value.at("uvDetail"))};
    }));
    return {};
}

namespace {

/// Primitives, and groups of them, are combined only inside a primitive group; nothing else may be.
bool isInRightCsgContext(const NodeGraphCheckpoint& s, uint32_t slot) {
    const uint32_t parent = s.parent[slot];
    if (parent == kNoIdx) return true;
    const uint32_t shown = s.items[slot].type == NodeType::Link ? s.linkTarget[slot] : slot;
    const NodeType type = s.items[shown].type;
    const bool combines = s.csgParams[shown].isInCsg();
    const bool isPlatonic = parent == kWujiIdx && slot != kRootIdx;
    const bool inContext =
        s.items[parent].type == NodeType::DynamicCsgTree || s.csgParams[parent].isInCsg() || (isPlatonic && combines);
    if (inContext) return combines && (type == NodeType::Group || type == NodeType::Primitive);
    return !combines && type != NodeType::Primitive;
}

/// What each node may be and carry where it stands.
Result checkNodePlaces(const NodeGraphCheckpoint& s) {
    if (s.items[kWujiIdx].type != NodeType::Wuji || s.parent[kRootIdx] != kWujiIdx)
        return Result::internalError("no document root");
    for (uint32_t slot = 0; slot < s.count(); ++slot) {
        const NodeType type = s.items[slot].type;
        if (slot != kWujiIdx && type == NodeType::Wuji) return Result::internalErrorFmt("second pseudo-root {}", slot);
        if (s.parent[slot] == kWujiIdx && !IsContainerType(type))
            return Result::internalErrorFmt("shared node {} is no group", slot);
        if (bool(s.material[slot]) != IsFormType(type)) return Result::internalErrorFmt("material on node {}", slot);
        const uint32_t target = s.linkTarget[slot];
        if ((type == NodeType::Link) != (target != kNoIdx))
            return Result::internalErrorFmt("node {} links wrongly", slot);
        if (target != kNoIdx && (target == kRootIdx || s.parent[target] != kWujiIdx))
            return Result::internalErrorFmt("node {} links to {}, which is not shared", slot, target);
    }
    for (uint32_t slot = 0; slot < s.count(); ++slot)
        if (!isInRightCsgContext(s, slot)) return Result::internalErrorFmt("node {} is out of its CSG context", slot);
    return {};
}

} // namespace

Result checkLoadedStructure(const NodeGraphCheckpoint& snapshot) {
    if (snapshot.count() <= kRootIdx) return Result::internalError("no root");
    for (uint32_t slot = 0; slot < snapshot.count(); ++slot) {
        const bool isChild = snapshot.parent[slot] != kNoIdx;
        if (slot != kWujiIdx && !isChild) return Result::internalErrorFmt("node {} has no parent", slot);
    }
    // A cycle of parents is not reachable from the pseudo-root.
    std::vector<uint32_t> reached{kWujiIdx};
    for (size_t next = 0; next < reached.size() && reached.size() <= snapshot.count(); ++next)
        for (uint32_t first = snapshot.firstChild[reached[next]], child = first; child != kNoIdx;) {
            reached.push_back(child);
            child = snapshot.nextSibling[child] == first ? kNoIdx : snapshot.nextSibling[child];
        }
    if (reached.size() != snapshot.count()) return Result::internalError("nodes outside the tree");
    if (!InstanceCount(snapshot).of(kWujiIdx)) return Result::internalError("links repeat without end");
    return checkNodePlaces(snapshot);
}

} // namespace zq
