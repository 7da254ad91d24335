// Adding nodes to the scope.

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/Editor.h"
#include "engine/core/PoseValidation.h"

namespace zq {
namespace {

// Takes the pose in scene space and stores it relative to the scope, not to `parent`; the two
// frames have to agree, as they do for a container just made in the scope. With an unrotated,
// unscaled scope at x = 10, a scene pose at x = 12 is stored as x = 2.
NodeRef createFormNode(NodeGraph& graph, const ScopePath& scopePath, NodeType type, NodeRef parent,
                       const Pose& scenePose, FormHandle form) {
    const NodeRef node = graph.createNode(type, parent);
    if (!node) return {};
    graph.setForm(node, std::move(form));
    graph.setLocalPose(node, sanitizePose(relativePose(scopePath.sceneFromScope(graph), scenePose)));
    return node;
}

} // namespace

// Records no checkpoint and does not leave a leaf scope; addLayer does both before it calls this.
NodeRef Editor::addLayerToInnerScope(const Pose& pose, float resolution, bool isNew) {
    if (!MORVANE_VERIFY(!IsLeafType(scopeGetType()),
                        "ZqW: addLayerToInnerScope: called when scope is not an inner node.") ||
        !MORVANE_VERIFY(!isScopeInCsg(), "scope is in csg tree"))
        return {};
    return createFormNode(m_graph, m_scopePath, NodeType::Layer, scopeNode(), pose,
                          FormBigData::instance().create(sculptLayers(), resolution, isNew));
}

// Makes sure that the scope can take children. A platonic leaf is turned into a group in place,
// while for any other leaf the scope moves out of it. A scope that is no leaf, or no longer
// resolves, is left alone without a checkpoint.
void Editor::leaveLeafScope(XaGroupRef group) {
    const NodeRef scope = m_graph.resolve(scopeGet().node);
    if (!scope || !IsLeafType(m_graph.type(scope))) return;
    group.checkpoint();
    if (m_graph.isPlatonic(scope))
        convertLeafToGroup(group, scope);
    else
        scopeOut(group);
}

NodeRef Editor::addLayer(XaGroupRef group, const Pose& pose, float resolution, bool isNew) {
    // Tested before the checkpoint, so a stale scope leaves nothing recorded.
    if (!m_graph.resolve(scopeGet().node)) return {};
    group.checkpoint();
    // Has to come first, as addLayerToInnerScope refuses a leaf scope.
    leaveLeafScope(group);
    return addLayerToInnerScope(pose, resolution, isNew);
}

// The parent is the caller's choice and is what the CSG check looks at; the pose is still
// converted through the current scope.
NodeRef Editor::addCsgTree(XaGroupRef group, NodeRef parent, const Pose& pose, float resolution) {
    if (!MORVANE_VERIFY(!m_graph.isCsgContext(parent), "scope is in csg tree")) return {};
    group.checkpoint();
    return createFormNode(m_graph, m_scopePath, NodeType::DynamicCsgTree, parent, pose,
                          FormBigData::instance().create(sculptLayers(), resolution, true));
}

NodeRef Editor::addCamera(XaGroupRef group, const Pose& pose, const CameraConfig& config) {
    if (!MORVANE_VERIFY(m_graph.contains(scopeGet().node), "scope is null") ||
        !MORVANE_VERIFY(!IsLeafType(scopeGetType()), "scope is leaf") ||
        !MORVANE_VERIFY(!isScopeInCsg(), "scope is in csg tree") ||
        !MORVANE_VERIFY(config.hasProjection(), "invalid camera config"))
        return {};

    group.checkpoint();
    const NodeRef camera = m_graph.createNode(NodeType::Camera, scopeNode());
    m_graph.setLocalPose(camera, sanitizePose(pose));
    m_graph.setCameraConfig(camera, config);
    return lastAddedCamera = camera;
}

NodeRef Editor::addGroup(XaGroupRef group, const Pose& placement, std::span<const SculptVolumeInstances> items,
                         MaterialHandle material, std::vector<Future<bool>>* filled) {
    if (!MORVANE_VERIFY(IsContainerType(scopeGetType()), "ZqW: AddGroup ignored, parent_ref was invalid.") ||
        !MORVANE_VERIFY(!isScopeInCsg(), "scope is in csg tree"))
        return {};

    group.checkpoint();
    clearSelection(group);
    const NodeRef container = m_graph.createNode(NodeType::Group, scopeNode());
    for (const SculptVolumeInstances& item : items) {
        // Each pose gets a layer and a form of its own, even though the forms start from the same
        // state: an item with three poses makes three layers that can be edited apart.
        for (const Pose& pose : item.poses) {
            PendingForm pending = FormBigData::instance().createFromState(sculptLayers(), item.state);
            // The layers exist before their forms are filled. A caller that must wait passes
            // `filled` and gets one future for each layer, in the order of creation.
            if (filled) filled->push_back(std::move(pending.filled));
            const NodeRef layer = createFormNode(m_graph, m_scopePath, NodeType::Layer, container, placement * pose,
                                                 std::move(pending.form));
            m_graph.setMaterial(layer, material);
            if (!item.name.empty()) m_graph.setName(layer, LocId::format("Zq.Name_s", item.name));
        }
    }
    return container;
}

NodeRef Editor::addModels(XaGroupRef group, const Pose& pose, std::vector<ModelAndInstances> models) {
    if (!MORVANE_VERIFY(m_graph.contains(scopeGet().node), "scope is null") ||
        !MORVANE_VERIFY(!IsLeafType(scopeGetType()), "scope is leaf") ||
        !MORVANE_VERIFY(!isScopeInCsg(), "Cannot add NodeType::Model to this scope"))
        return {};

    group.checkpoint();
    // Taken once for all placements; the container made below keeps the pose it was created with,
    // so its children are placed in the scope's frame too.
    const Pose sceneFromLeaf = m_scopePath.sceneFromLeaf(m_graph);
    const auto place = [&](NodeRef node, const std::string& name, const Pose& instance) {
        m_graph.setName(node, LocId::format("Zq.Name_s", name));
        m_graph.setLocalPose(node, sanitizePose(relativePose(sceneFromLeaf, pose * instance)));
    };
    const auto addModel = [&](NodeRef parent, const ModelAndInstances& record) {
        const NodeRef node = m_graph.createNode(NodeType::Model, parent);
        m_graph.setModel(node, record.model);
        return node;
    };

    // One model shown once goes straight into the scope. Everything else is wrapped in a group,
    // even an empty list, which yields an empty group.
    if (models.size() == 1 && models.front().instances.size() == 1) {
        const NodeRef node = addModel(scopeNode(), models.front());
        place(node, models.front().name, models.front().instances.front());
        return node;
    }
    const NodeRef container = m_graph.createNode(NodeType::Group, scopeNode());
    for (const ModelAndInstances& record : models) {
        if (record.instances.size() == 1) {
            place(addModel(container, record), record.name, record.instances.front());
        } else if (record.instances.size() > 1) {
            // Several instances share one model node: it sits in a group under wuji(), and each
            // instance is a link to that group. Three instances make one model and three links.
            // The group is needed because links can only show containers. A record without
            // instances adds nothing.
            const NodeRef shared = m_graph.createNode(NodeType::Group, m_graph.wuji());
            addModel(shared, record);
            for (const Pose& instance : record.instances)
                place(m_graph.createNode(NodeType::Link, container, shared), record.name, instance);
        }
    }
    return container;
}

void Editor::duplicateScopeLayer(XaGroupRef group) {
    if (scopeGetType() != NodeType::Layer) return;
    group.checkpoint();
    // Fetched before the scope can change, since scopeNode() would name another node after
    // scopeOut.
    const NodeRef layer = scopeNode();
    const bool isPlatonic = m_graph.isPlatonic(layer);
    // After the conversion the old node is a group with the layer as its first child, which is why
    // the copy is made from firstChild.
    if (isPlatonic) convertLeafToGroup(group, layer);
    const NodeRef copy = m_graph.duplicate(isPlatonic ? m_graph.firstChild(layer) : layer);
    // The scope path must end at the copy's parent before the push. For a platonic layer it
    // already does, as the scope now stands on the new group; otherwise the original layer has to
    // be left first.
    if (!isPlatonic) scopeOut(group);
    m_scopePath.push({copy});
}

} // namespace zq
