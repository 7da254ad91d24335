/*
 * Each step rewrites the "nodes" array of the scene in place, and the next step works on what the
 * last one left. A node is known by its position: "children" and "link" hold indices, so the steps
 * append nodes or replace one where it stands, and no position is removed or shifted. The children
 * of node 0 are the shared nodes that links show. Helpers report a bad layout by throwing, and the
 * function-level catch of the step turns that into its error.
 */
#include "editor/files/reader/SchemaUpgrades.h"

#include "editor/document/graph/NodeType.h"
#include "editor/document/records/CsgParams.h"
#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "engine/core/Log.h"
#include "engine/math/PoseLog.h"

#include <nlohmann/json.hpp>

namespace zq {
namespace {

using Json = nlohmann::json;

/// More copies than a document may ask an array for: the upgrade would make a node for each.
constexpr int64_t kMaxArrayCopies = 100'000;
/// Each copy holds all that the array's first link holds. That many links of a kilobyte each is far more text than
/// any array made, and keeps a few kilobytes of file from becoming gigabytes of copies.
constexpr uint64_t kMostArrayCopyText = uint64_t(kMaxArrayCopies) << 10;

int typeOf(const Json& node) {
    return node.contains("type") ? readInteger<int32_t>(node.at("type")) : 0;
}

bool isType(const Json& node, NodeType type) {
    return typeOf(node) == int32_t(type);
}

Json& nodes(Json& scene) {
    return scene.at("nodes");
}

/// Appends a node, whose "uid" becomes its position.
uint32_t appendNode(Json& scene, Json node) {
    // The push may reallocate the array, so a reference to any node taken before this call must
    // not be used after it. Callers look nodes up again by index.
    const auto uid = uint32_t(nodes(scene).size());
    node["uid"] = uid;
    nodes(scene).push_back(std::move(node));
    return uid;
}

Pose poseOr(const Json& node, const char* key) {
    return node.contains(key) ? readPose(node.at(key)) : Pose();
}

Json& node(Json& scene, const Json& index) {
    // An index past the end throws from at() and fails the step, where operator[] would quietly
    // grow the array with nulls.
    return nodes(scene).at(readInteger<uint32_t>(index));
}

/// An array of several children first gathers them in a group of their own.
void wrapArrayChildren(Json& scene, size_t array) {
    if (nodes(scene)[array].at("children").size() < 2) return;
    Json wrapper = {{"type", int32_t(NodeType::Group)}, {"children", nodes(scene)[array]["children"]}};
    if (nodes(scene)[array].contains("sceneFromNode")) wrapper["sceneFromNode"] = nodes(scene)[array]["sceneFromNode"];
    const uint32_t uid = appendNode(scene, std::move(wrapper));
    nodes(scene)[array]["children"] = Json::array({uid});
}

/// The array's one child becomes shared, and the array shows it through a link.
void linkArrayChild(Json& scene, size_t array) {
    const Json child = nodes(scene)[array]["children"][0];
    if (isType(node(scene, child), NodeType::Link)) return;
    const uint32_t link = appendNode(scene, {{"type", int32_t(NodeType::Link)}, {"link", child}});
    // With 12 nodes, an array whose child is 9 ends up with [12]: node 12 links to 9, and 9 joins
    // the children of node 0.
    nodes(scene)[array]["children"][0] = link;
    nodes(scene).at(0)["children"].push_back(child);
}

/// A pose as its rigid motion's logarithm and its scale's, along which a fraction of it is taken.
struct PoseLogarithm {
    RigidLog motion;
    float scale = 0;
};

PoseLogarithm poseLog(const Pose& pose) {
    // The scale is split off so that it can be taken geometrically: half of a scale of 4 is
    // exp(0.5 * ln 4) = 2. The logarithm needs a positive scale, which upgradeArray checks first.
    return {.motion = rigidLog(Pose(pose.rotation, pose.position, 1)), .scale = std::log(pose.scale)};
}

void upgradeArray(Json& scene, size_t array) {
    const int64_t count =
        nodes(scene)[array].contains("repeatCount") ? readInteger<int64_t>(nodes(scene)[array]["repeatCount"]) : 1;
    if (count > kMaxArrayCopies) throw BadJsonValue("Unsupported: array count");
    const Pose sceneFromArray = poseOr(nodes(scene)[array], "sceneFromNode");
    const Pose step = poseOr(nodes(scene)[array], "nodeFromControl");
    if (!nodes(scene)[array].contains("children") || nodes(scene)[array]["children"].empty()) return;

    wrapArrayChildren(scene, array);
    linkArrayChild(scene, array);
    // A count of 1, 0 or less leaves the one link. Returning here also keeps count - 1 above zero
    // for the unsigned product and the division below.
    if (count < 2) return;
    const Json first = node(scene, nodes(scene)[array]["children"][0]);
    if (uint64_t(count - 1) * first.dump().size() > kMostArrayCopyText) throw BadJsonValue("Unsupported: array count");
    const Pose firstPose = poseOr(first, "sceneFromNode");
    // Only the copies follow the step, so only they need a scale that it can be taken along.
    if (!(step.scale > 0) || !std::isfinite(step.scale)) throw BadJsonValue("array step without scale");
    const PoseLogarithm stepLog = poseLog(step);
    for (int64_t copy = 1; copy < count; ++copy) {
        // The step spans the whole array, not the gap between neighbours: a count of 4 puts copies
        // at 1/3, 2/3 and 3/3 of it, while the first link stays at 0 with its own pose.
        const float fraction = float(copy) / float(count - 1);
        Pose along = rigidExp(scaleRigidMotionLog(stepLog.motion, fraction));
        along.scale = std::exp(stepLog.scale * fraction);
        Json link = first;
        // The step is given in the array's frame, so sceneFromArray and its inverse carry it into
        // the frame of the first link's pose before it is applied. With an identity array pose
        // this is along * firstPose.
        link["sceneFromNode"] = finitePoseJson(sceneFromArray * along * sceneFromArray.inverse() * firstPose);
        const uint32_t uid = appendNode(scene, std::move(link));
        nodes(scene)[array]["children"].push_back(uid);
    }
}

/// Replaces `repetitions` of every child of a former repeater.
void setChildRepetitions(Json& scene, size_t group, const Json& repetitions) {
    if (!nodes(scene)[group].contains("children")) return;
    const Json children = nodes(scene)[group]["children"];
    for (const Json& child : children)
        node(scene, child)["repetitions"] = repetitions;
}

/// What leaves an upgrade for a layout that is not what the schema had: the JSON library's error, or a reader's.
LocId layoutError(const std::exception& error) {
    return Result::internalErrorFmt("Json exc: {}", error.what());
}

} // namespace

ResultOf<int> upgradeRepeaters(Json& scene) try {
    int changed = 0;
    // The size is read anew on each turn, so nodes that upgradeArray appends are visited too. They
    // are groups and links, which pass through unchanged.
    for (size_t index = 0; index < nodes(scene).size(); ++index) {
        // upgradeArray may reallocate the list and leave this reference dangling, so the type is
        // set before that call and the reference is not used after it.
        Json& current = nodes(scene)[index];
        const int type = typeOf(current);
        if (type == int32_t(NodeType::RadialGroup)) {
            current["type"] = int32_t(NodeType::Group);
            const Json count = current.contains("repeatCount") ? current["repeatCount"] : Json(5);
            setChildRepetitions(scene, index, {{"radialEnable", true}, {"radialCount", count}});
        } else if (type == int32_t(NodeType::MirrorGroup)) {
            current["type"] = int32_t(NodeType::Group);
            if (current.contains("repeatCount") && readInteger<int64_t>(current["repeatCount"]) != 2)
                return Result::internalError("Unsupported: Upgrading mirror count != 2");
            setChildRepetitions(scene, index, {{"mirrorEnable", true}});
        } else if (type == int32_t(NodeType::ArrayGroup)) {
            current["type"] = int32_t(NodeType::Group);
            upgradeArray(scene, index);
        } else {
            continue;
        }
        ++changed;
    }
    return changed;
} catch (const std::exception& error) {
    return layoutError(error);
}

ResultOf<int> upgradeNonGroupPlatonics(Json& scene) try {
    int changed = 0;
    const Json platonics = nodes(scene).at(0).value("children", Json::array());
    for (const Json& index : platonics) {
        Json& platonic = node(scene, index);
        const int type = typeOf(platonic);
        if (type == int32_t(NodeType::Group)) continue;
        if (type == int32_t(NodeType::DynamicCsgTree)) {
            // Where execution goes on past this report, the tree stays as it is for
            // upgradeCsgTreeTargets, which also runs for such a schema and gives it its group.
            MORVANE_FAIL("Unexpected: upgrading a modern file that contains {}", type);
            continue;
        }
        // With 8 nodes, a shared primitive at 3 moves to 8 with all its fields, and a group with
        // children [8] takes position 3, so links to 3 still hold.
        Json copy = platonic;
        const uint32_t uid = appendNode(scene, std::move(copy));
        node(scene, index) = {{"uid", index}, {"type", int32_t(NodeType::Group)}, {"children", {uid}}};
        ++changed;
    }
    return changed;
} catch (const std::exception& error) {
    return layoutError(error);
}

ResultOf<int> upgradeCsgTreeTargets(Json& scene) try {
    int changed = 0;
    const Json platonics = nodes(scene).at(0).value("children", Json::array());
    for (const Json& index : platonics) {
        // A shared node without a type is not one that this schema wrote.
        if (readInteger<int32_t>(node(scene, index).at("type")) != int32_t(NodeType::DynamicCsgTree)) continue;
        Json tree = node(scene, index);
        // The moved tree has its pose written out even when that is the identity. The new group
        // gets none, so the placement comes from the tree alone.
        if (!tree.contains("sceneFromNode")) tree["sceneFromNode"] = finitePoseJson(Pose());
        Json group = {{"uid", index}, {"type", int32_t(NodeType::Group)}};
        if (tree.contains("name")) group["name"] = tree["name"];
        tree.erase("name");
        group["children"] = {appendNode(scene, std::move(tree))};
        node(scene, index) = std::move(group);
        ++changed;
    }
    return changed;
} catch (const std::exception& error) {
    return layoutError(error);
}

ResultOf<int> upgradeCsgParameters(Json& scene) try {
    int changed = 0;
    for (Json& current : nodes(scene)) {
        if (!current.is_object() || !current.contains("csg")) continue;
        const bool hasRadius = current.contains("csgRadius") && !(readNumber(current["csgRadius"]) == 0);
        if (current["csg"].is_number() || hasRadius) {
            // A "csg" of 1 with a radius of 0.5 becomes settings with operation 1 and a blending
            // radius of 0.5; the other settings keep the defaults of CsgParams.
            CsgParams params{.op = CsgOperation(readInteger<uint8_t>(current["csg"]))};
            if (hasRadius) params.blendingRadius = readFloat(current["csgRadius"]);
            current["csg"] = params;
        }
        ++changed;
    }
    return changed;
} catch (const std::exception& error) {
    return layoutError(error);
}

ResultOf<int> upgradeBlendLabels(Json& scene) try {
    int changed = 0;
    for (Json& current : nodes(scene)) {
        if (!current.is_object() || !current.contains("csg")) continue;
        CsgParams params;
        from_json(current["csg"], params);
        const bool splits = params.op == CsgOperation::InsetCut || params.op == CsgOperation::Groove;
        if (!splits || params.innerBlendingRadius == params.outerBlendingRadius) continue;
        // Swapping twice undoes itself: 0.1 and 0.3 become 0.3 and 0.1, and a second run would
        // turn them back. The step must therefore run once, and only below its schema.
        std::swap(params.innerBlendingRadius, params.outerBlendingRadius);
        current["csg"] = params;
        ++changed;
    }
    return changed;
} catch (const std::exception& error) {
    return layoutError(error);
}

Result upgradeScene(Json& scene, int schema) {
    // The order matters: a shared node that upgradeRepeaters makes of an array's child is wrapped
    // by the next step if it is no group. Schema 6 skips the first step and runs the other four;
    // schema 18 runs the last alone.
    const struct {
        bool applies;
        ResultOf<int> (*upgrade)(Json&);
        const char* message;
    } steps[] = {
        {schema < 6, upgradeRepeaters, "{} repeaters upgraded"},
        {schema <= 6, upgradeNonGroupPlatonics, "{} non-group platonics upgraded"},
        {schema < 15, upgradeCsgTreeTargets, "{} csg tree targets upgraded"},
        {schema < 18, upgradeCsgParameters, "{} csg parameters upgraded"},
        {schema < 20, upgradeBlendLabels, "{} blend labels on groove and inset upgraded"},
    };
    for (const auto& [applies, upgrade, message] : steps) {
        if (!applies) continue;
        TRY_ASSIGN(const int changed, upgrade(scene));
        if (changed > 0) logInfo(fmt::runtime(message), changed);
    }
    return {};
}

} // namespace zq
