// New layers and primitives for the add-material tool, made like the last active layer, and the message that a new
// layer has its first material.

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Log.h"
#include "engine/core/PoseValidation.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

void sendCreated(const char* what) {
    morvane::analytics::sendAnalyticsEvent(morvane::analytics::Event("AUTHORING", "Create", "success", what));
}

} // namespace

namespace {

/// A new ovoid's tip is half as wide as its base.
constexpr float kNewOvoidTaper = 0.5f;

} // namespace

bool canScopeTakePrimitive(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    const NodeRef scope = graph.resolve(editor.scopeGet().node);
    if (!scope) return false;
    const NodeType type = graph.type(scope);
    if (type == NodeType::Primitive || type == NodeType::DynamicCsgTree) return true;
    return type == NodeType::Group && graph.getCsgParams(scope).op != CsgOperation::Invalid;
}

void Coordinator::_rememberActiveLayer(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    m_layerTemplate.sceneFromLayer = editor.sceneFromScopeNode();
    const NodeRef layer = editor.getActiveLayer(&m_layerTemplate.sceneFromLayer);
    if (!layer) return;
    m_layerTemplate.symmetries = graph.getSymmetries(layer);
    m_layerTemplate.repetitions = graph.getRepetitions(layer);
    m_layerTemplate.locks = graph.getLocks(layer);
    if (const FormBigDataEntry* form = graph.getForm(layer).get())
        m_layerTemplate.resolution = form->getVoxelSize() / absScale(m_layerTemplate.sceneFromLayer);
}

void Coordinator::_xaDoNewLayerForMorvaneTool(Editor& editor, BrushOnNewLayer brush) {
    // While another step is open, such as a merge that is still running, the layer waits for a later frame.
    if (_isActiveLayerEmpty(editor) || canScopeTakePrimitive(editor) || !editor.canOpenXaGroup()) return;
    NodeGraph& graph = editor.graph();
    if (!graph.contains(editor.scopeGetInstanceNode().node)) {
        logSevere("Creating layer in invalid scope");
        return;
    }
    Pose pose;
    if (!editor.getActiveLayer(&pose)) {
        pose = editor.sceneFromScopeNode();
        if (brush == BrushOnNewLayer::ToLastLayer) {
            setSceneFromGizmo(m_layerTemplate.sceneFromLayer);
            _setGizmoFromCursor(Pose{});
        }
    }
    m_layerTemplate.sceneFromLayer = pose;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "NewLayerForMorvaneTool");
    if (!group) return;
    const MaterialHandle material = editor.defaultMaterial();
    deselectUnfocused(graph, *group);
    const NodeRef layer = editor.addLayer(*group, pose, m_layerTemplate.resolution, true);
    m_pendingNewLayer = layer;
    if (layer) {
        graph.setMaterial(layer, material);
        editor.selectNode(*group, {layer});
        graph.setSymmetries(layer, m_layerTemplate.symmetries);
        graph.setRepetitions(layer, m_layerTemplate.repetitions);
        graph.setLocks(layer, m_layerTemplate.locks);
    }
    m_requestedTool = ToolName::Morvane;
    sendCreated("morvane");
    group.reset();
    const TransactionStack& history = editor.undoStack();
    m_newLayerStep.reset();
    if (layer && !history.isGroupOpen() && history.newestApplied()) m_newLayerStep = history.newestApplied()->id();
}

void Coordinator::_xaDoNewPrimitiveForMorvaneTool(Editor& editor, PrimClass primClass, bool quiet) {
    NodeGraph& graph = editor.graph();
    NodeRef parent = graph.resolve(editor.scopeGet().node);
    if (!parent) return;
    Pose pose;
    if (!editor.getActiveLayer(&pose)) pose = editor.sceneFromScopeNode();
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "NewPrimForMorvaneTool");
    if (!group) return;
    // A new document starts with its primitive without a word or a sound.
    std::optional<ScopedSoundSuppression> silence;
    if (quiet) silence.emplace();
    const MaterialHandle material = editor.defaultMaterial();
    deselectUnfocused(graph, *group);
    // Within a CSG tree a primitive may be the scope; a layer, a model or a camera holds no children.
    if (graph.type(parent) != NodeType::Primitive) {
        editor.leaveLeafScope(*group);
        parent = graph.resolve(editor.scopeGet().node);
    }
    const bool direct = canScopeTakePrimitive(editor);
    NodeRef tree;
    if (!direct) {
        // Primitives live in a CSG tree: a new one holds this one.
        if (!quiet) sendCreated("csg-tree");
        tree = editor.addCsgTree(*group, parent, pose, m_layerTemplate.resolution);
        if (!tree) return;
        graph.setMaterial(tree, material);
        parent = tree;
    }
    group->checkpoint();
    const NodeRef primitive = graph.createNode(NodeType::Primitive, parent);
    graph.setCsgParams(primitive, {.op = CsgOperation::Union});
    ShapeParams params;
    if (primClass == PrimClass::Ovoid) params.taper = kNewOvoidTaper;
    graph.setPrimitive(primitive, {.type = primClass, .params = params});
    graph.setPrimitiveColor(primitive, packBrushColor(settings::lastPickedSrgb.get()));
    // Local poses are taken in the space of the scope, which only links change; the primitive starts where the
    // active layer or the scope node stands.
    graph.setLocalPose(primitive, sanitizePose(relativePose(editor.sceneFromScope(), pose)));
    graph.setSymmetries(primitive, m_layerTemplate.symmetries);
    graph.setRepetitions(primitive, m_layerTemplate.repetitions);
    graph.setLocks(primitive, m_layerTemplate.locks);
    if (!direct) {
        editor.scopeIn(*group, {tree});
        if (!quiet) editor.hooks().showInfoToast("Message.AutoPrimitiveContainer");
    }
    editor.selectNode(*group, {primitive});
    if (toolAvailable(ToolName::Move)) m_requestedTool = ToolName::Move;
    if (!quiet) sendCreated("primitive");
}

NodeRef Coordinator::newLayerUnderBrush(Editor& editor) {
    if (editor.getActiveLayer()) return {};
    _xaDoNewLayerForMorvaneTool(editor, BrushOnNewLayer::Stays);
    // The layer stands where it would have followed the brush to, and takes the dab at its own origin.
    followCursorWithEmptyLayer(editor);
    return editor.getActiveLayer();
}

void Coordinator::_handleMorvaneToolLayers(Editor& editor, const ToolFrame& frame) {
    NodeGraph& graph = editor.graph();
    if (m_pendingNewLayer) {
        const FormBigDataEntry* form =
            graph.contains(m_pendingNewLayer) ? graph.getForm(m_pendingNewLayer).get() : nullptr;
        if (!form) {
            m_pendingNewLayer = {};
        } else if (!form->isNew) {
            editor.hooks().showInfoToast("Edit.ToastNewLayerOk");
            m_pendingNewLayer = {};
        }
    }
    // A choice from the palette closes it.
    const auto closePalette = [&] {
        if (frame.arbiter.isRunning(Interaction::Palette)) frame.arbiter.deactivate(Interaction::Palette);
    };
    if (frame.signals.isSet(Signal::NewLayer)) {
        _rememberActiveLayer(editor);
        _xaDoNewLayerForMorvaneTool(editor);
        closePalette();
    }
    if (const std::optional<int32_t> primClass = frame.signals.payload(Signal::NewPrimitive)) {
        if (*primClass >= 0 && *primClass < int32_t(kNoPrimClass))
            _xaDoNewPrimitiveForMorvaneTool(editor, PrimClass(*primClass), false);
        closePalette();
    }

    const bool holdsTool = frame.arbiter.isActive(Interaction::Tool, int(ToolName::Morvane));
    if (!holdsTool || m_requestedTool != kNoTool) {
        // An empty layer is there to be sculpted: whoever selects one gets the add-material tool.
        if (_isActiveLayerEmpty(editor) && m_currentTool != ToolName::Morvane && m_requestedTool != ToolName::Morvane &&
            toolAvailable(ToolName::Morvane))
            m_requestedTool = ToolName::Morvane;
        return;
    }
    // Without an active layer the tool's stroke makes its own as it starts (`newLayerUnderBrush`), not while the
    // pointer merely rests in the view: a layer made there would be an undo step that undoing it only makes again, so
    // that a deleted layer could never be brought back.
    if (!_isActiveLayerEmpty(editor)) return;
    // A dab that waits for the sculpt thread lands where the layer stands now.
    if (currentTool().owesEdit()) return;
    if (m_toolShared.isStrokeTriggered(frame.arbiter)) {
        // The first material lands here: the layer stays where it is, and the next new one starts from it.
        _rememberActiveLayer(editor);
        m_pendingNewLayer = {};
        return;
    }
    followCursorWithEmptyLayer(editor);
}

void Coordinator::followCursorWithEmptyLayer(Editor& editor) {
    const NodeRef layer = editor.getActiveLayer();
    if (!layer) return;
    NodeGraph& graph = editor.graph();
    const Pose cursor = withUnitScale(m_toolShared.sceneFromCursor);
    // The cursor in the frame of the template. A symmetric layer keeps its planes and axis where the template has
    // them, and only slides along them.
    Pose offset = m_layerTemplate.sceneFromLayer.inverse() * cursor;
    const Repetition symmetry = graph.getSymmetries(layer);
    if (symmetry.mirrorEnable || symmetry.radialEnable) {
        offset.rotation = Quat();
        offset.scale = 1;
        if (symmetry.mirrorEnable) offset.position[symmetry.effectiveMirrorAxis()] = 0;
        if (symmetry.radialEnable)
            for (int axis = 0; axis < 3; ++axis)
                if (axis != symmetry.radialAxis) offset.position[axis] = 0;
    }
    const Pose placed = withUnitScale(m_layerTemplate.sceneFromLayer * offset);
    const Pose local = sanitizePose(relativePose(editor.sceneFromScope(), placed));
    if (!(graph.getLocalPose(layer) == local)) graph.setLocalPose(layer, local);
}

} // namespace zq
