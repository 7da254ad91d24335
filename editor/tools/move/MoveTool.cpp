#include "editor/tools/move/MoveTool.h"

#include <cmath>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Hash.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

using enum NamedInput;

/// The move tool's brush eases after the pointer.
constexpr int32_t kEasedStroke = 2;
/// Scene units of blend radius per second of a held hardness key.
constexpr float kBlendRate = 0.01f;

/// Turns the pose so that its `axis` lies on the frame's own axis again, on whichever side it points to.
void alignAxis(Pose& pose, Vec3 axis) {
    const Vec3 turned = pose.rotation.rotate(axis);
    const Vec3 target = dot(turned, axis) < 0 ? -axis : axis;
    pose.rotation = normalize(quatFromTo(turned, target) * pose.rotation);
}

/// When the scope is a CSG tree that holds only the grabbed child, and that child has no mirror or radial copies, the
/// tree moves as the child does: its children keep their poses in the space around it, and the tree's own volume has
/// to go along for the child to stay within it.
void moveSoleChildsTree(Editor& editor, XaGroupRef group, const Pose& delta, int32_t copies) {
    NodeGraph& graph = editor.graph();
    const NodeRef tree = editor.scopeNode();
    if (!tree || graph.type(tree) != NodeType::DynamicCsgTree) return;
    const NodeRef child = graph.firstChild(tree);
    if (!child || child != graph.normalLastChild(tree) || !graph.isFocused(child)) return;
    const Repetition repetition = graph.getRepetitions(child);
    if (repetition.mirrorEnable || repetition.radialEnable) return;
    group.checkpoint();
    transformNode(graph, tree,
                  transformInSpace(editor.sceneFromScope(), delta).fractionalPower(graph.copyIdx(tree), copies));
}

/// A primitive that the gizmo's knob scaled alone keeps the scale of its pose and takes the factor into its own sizes,
/// which its panel shows. Its shape stays where the grab put it.
void bakeScaleIntoPrimitive(Editor& editor, XaGroupRef group, float factor) {
    NodeGraph& graph = editor.graph();
    const NodeRef scope = editor.scopeNode();
    const std::optional<NodeRef> sole = scope ? soleFocusedChild(graph, scope) : std::nullopt;
    if (factor == 1 || !std::isfinite(factor) || factor <= 0 || !sole || graph.type(*sole) != NodeType::Primitive)
        return;
    group.checkpoint();
    Pose pose = graph.getLocalPose(*sole);
    pose.scale /= factor;
    graph.setLocalPose(*sole, pose);
    PrimitiveParams record = graph.getPrimitive(*sole);
    scaleShapeParams(record.type, record.params, factor);
    if (!(record == graph.getPrimitive(*sole))) graph.setPrimitive(*sole, record);
}

bool anyFocusedChildInScope(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    return std::ranges::any_of(editor.childrenInScope(ChildFilter::All),
                               [&](NodeRef child) { return graph.isFocused(child); });
}

} // namespace

Pose constrainToSymmetry(const Pose& toolPose, const Pose& scopeFrame, SymmetryLock lock) {
    if (!lock.mirror && !lock.radial) return toolPose;
    Pose local = scopeFrame.inverse() * toolPose;
    if (lock.mirror && lock.radial) {
        local.rotation = Quat();
        local.position.x = local.position.y = 0;
    } else if (lock.mirror) {
        alignAxis(local, {1, 0, 0});
        local.position.x = 0;
    } else {
        alignAxis(local, {0, 0, 1});
        local.position.x = local.position.y = 0;
    }
    return scopeFrame * local;
}

int32_t stepCopyCount(int32_t count, int32_t step) {
    int32_t next = count + step;
    if (next == 0 && count > 0) next = -2;
    if (next == -1 && count < 0) next = 1;
    return next;
}

MoveTool::MoveTool() : m_brush({makeShapeOption(int32_t(PrimClass::Ellipsoid), true)}, 0) {
    m_brush.setPlacement(false, PlacementMode::Gizmo);
    m_brush.setPlacement(true, PlacementMode::Free);
}

int MoveTool::iconId() const {
    return int(SvgIcon::ToolSelect);
}

uint32_t MoveTool::idHash() const {
    return hashId("ToolMove");
}

bool MoveTool::placeGizmoOnSelection(ToolShared& shared, const Editor& editor) const {
    const InferredBounds bounds =
        computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), true);
    if (bounds.box.isEmpty()) return false;
    const Pose pose = withUnitScale(bounds.pose);
    if (!(pose == shared.sceneFromGizmo)) shared.gizmoChanged = true;
    shared.sceneFromGizmo = pose;
    return true;
}

void MoveTool::activate(ToolShared& shared, Editor& editor) {
    placeGizmoOnSelection(shared, editor);
}

void MoveTool::onEvent(PlacementMode mode, ToolShared& shared, Editor& editor) {
    if (mode != PlacementMode::Gizmo || placeGizmoOnSelection(shared, editor)) return;
    const Pose scope = withUnitScale(editor.sceneFromScopeNode());
    if (!(scope == shared.sceneFromGizmo)) shared.gizmoChanged = true;
    shared.sceneFromGizmo = scope;
}

InteractionQuery MoveTool::queryInteraction(ToolShared& shared, InputBinder& input) const {
    // On the gizmo the grab is the drag of a handle; elsewhere it is a press on a child.
    if (shared.isGizmoPlacement()) {
        const GizmoHandles& handles = shared.gizmoHandles;
        const bool dragging = handles.handlesState == InteractionState::Active && handles.active != 0;
        return {.started = dragging && !interactionGroup,
                .allows = {Interaction::Handles, Interaction::Gizmo, Interaction::Scoping},
                .released = !dragging || !input.isDown(PrimaryAction)};
    }
    return {.started = shared.frameFeedback.anyHovered && input.wasPressed(PrimaryAction),
            .allows = {Interaction::Scoping},
            .released = !input.isDown(PrimaryAction)};
}

void MoveTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    shared.strokeMode = kEasedStroke;
    // A grab aims where it carries its nodes; otherwise the controller's pick ray finds what a press would grab.
    const InteractionArbiter& arbiter = input.coreContext.arbiter;
    const int owner = int(toolName());
    shared.toolGroup = kToolOffsetMove;
    if (arbiter.isRunning(Interaction::Tool, owner)) {
        shared.pointerRayKind = PointerRayKind::Aim;
    } else {
        shared.pointerRayKind = PointerRayKind::PickRay;
        shared.publishPointerRay = arbiter.isActive(Interaction::Tool, owner);
    }
    if (!shared.isGizmoPlacement() || shared.frameFeedback.selectedChildCount < 1) return;
    shared.useShapeGizmo = true;
    const Editor& editor = input.editor;
    const InferredBounds bounds =
        computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), true);
    if (!bounds.box.isEmpty()) shared.gizmoBox = bounds.box;
}

MoveTool::Rates MoveTool::readRates(const Tool::UpdateInput& input) const {
    const InputBinder& binder = input.coreContext.input;
    const float dt = binder.frameDeltaSeconds();
    Rates rates{.scale = binder.value(ScaleCursorUp) - binder.value(ScaleCursorDown),
                .hardness = binder.value(HardnessUp) - binder.value(HardnessDown)};
    if (input.coreContext.arbiter.isRunning(Interaction::QuickTweakNode) && dt > 0)
        rates.scale += binder.vector(PointerDelta).y / dt;
    return rates;
}

void MoveTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    const ToolFrame& frame = input.coreContext;
    InputBinder& binder = frame.input;
    const InteractionArbiter& arbiter = frame.arbiter;
    if (editor.isExclusiveGroupOpen()) return;

    // Outside a grab every action is an undo step of its own frame. A grab joins the undo step of its interaction,
    // which for the quick tweak the tool holds itself, from the frame that the tweak starts to the one that the grab
    // ends in.
    if (!interactionGroup && !m_tweakGroup && arbiter.wasStarted(Interaction::QuickTweakNode))
        m_tweakGroup = EditorXaGroup::open(editor, nameKey().text());
    std::optional<EditorXaGroup> immediate;
    if (!interactionGroup && !m_tweakGroup) immediate = EditorXaGroup::open(editor, "ImmediateMoveToolAction");
    const XaGroupRef group = interactionGroup ? XaGroupRef(interactionGroup)
                             : m_tweakGroup   ? XaGroupRef(m_tweakGroup)
                                              : XaGroupRef(immediate);

    const float dt = binder.frameDeltaSeconds();
    const Rates rates = readRates(input);
    applyExponentialDrag(m_scaleFactor, rates.scale, dt);
    m_scaleFactor *= shared.gizmoScaleFactor;
    m_gizmoScale *= shared.gizmoScaleFactor;
    m_blendDelta = dt * rates.hardness * kBlendRate;

    const bool gizmo = shared.isGizmoPlacement();
    const bool spatial = binder.isDown(SpatialInputInUse);
    const int owner = int(toolName());
    const bool grabStarted =
        arbiter.wasStarted(Interaction::Tool, owner) || arbiter.wasStarted(Interaction::QuickTweakNode);
    bool grabbing = arbiter.isRunning(Interaction::Tool, owner) || arbiter.isRunning(Interaction::QuickTweakNode);
    // A Ctrl click of a handle mirrors or turns the gizmo as the handle is let go, after the drag has ended: the grab
    // takes that last motion in, and then ends in this frame, in the undo step of its drag, which holds the gizmo too.
    const bool clickedWithCommand = gizmo && arbiter.wasFinished(Interaction::Tool, owner) &&
                                    arbiter.endedThisFrame(Interaction::Handles) && binder.isDown(CommandModifier);
    if (clickedWithCommand) grabbing = true;

    const EditorFeedback& feedback = shared.frameFeedback;
    const int32_t selectedCount = feedback.selectedChildCount;
    const bool anyHovered = feedback.anyHovered;
    bool hide = false, remove = false;
    if (grabbing) {
        remove = binder.wasPressed(Delete, true);
    } else if (anyHovered || selectedCount > 0) {
        if (!spatial) {
            hide = binder.wasPressed(Hide, true);
            remove = binder.wasPressed(Delete, true);
        } else if (binder.isDown(QuickCopyModifier)) {
            hide = binder.wasPressed(Hide, true);
        } else {
            remove = binder.wasPressed(Delete, true);
        }
    }

    if (grabStarted) {
        m_scaleChosen = std::abs(rates.hardness) <= std::abs(rates.scale);
        m_scaleFactor = m_gizmoScale = 1;
        // The scale that the last grab or the keys left between grabs is no part of this one.
        m_lastToolPose = withUnitScale(m_lastToolPose);
        m_blendDelta = 0;
        m_latch = {};
        m_copyCount = 0;
    } else if (grabbing) {
        if (m_scaleChosen)
            m_blendDelta = 0;
        else
            m_scaleFactor = m_gizmoScale = 1;
    }

    const bool symmetric = preserveSymmetry && !gizmo;
    const SymmetryLock locks{
        .mirror = (symmetric && (feedback.hoveredSymmetryMirror || feedback.selectedSymmetryMirror)) || m_latch.mirror,
        .radial = (symmetric && (feedback.hoveredSymmetryRadial || feedback.selectedSymmetryRadial)) || m_latch.radial};
    Pose toolPose = withUnitScale(shared.sceneFromCursor) * Pose::fromScale(m_scaleFactor);
    toolPose = constrainToSymmetry(toolPose, editor.sceneFromScopeNode(), locks);

    NodeGraph& graph = editor.graph();
    if (selectedCount < 1) {
        if (!anyHovered && !grabbing && (!spatial || binder.isDown(QuickCopyModifier)) &&
            binder.wasPressed(ShowAll, true)) {
            playSoundEvent(SoundEvent::MISC_UNHIDE);
            editor.unhideAll(group);
        }
        if (anyHovered && hide) {
            playSoundEvent(SoundEvent::MISC_HIDE);
            editor.forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
                if (graph.isHovered(child)) graph.setHidden(child, true);
            });
        }
        if (anyHovered && remove) deleteHoveredOrFocused(editor, group, false);
    }

    const NodeRef scope = editor.scopeNode();
    if (!anyFocusedChildInScope(editor)) {
        if (grabStarted) {
            startGrab(input, group, locks);
        } else if (selectedCount > 0 && hide) {
            playSoundEvent(SoundEvent::MISC_HIDE);
            editor.hideSelection(group);
        } else if (selectedCount > 0 && remove) {
            playSoundEvent(SoundEvent::MISC_DELETE);
            editor.deleteSelected(group);
        }
    }
    if (scope && editor.scopeNode() && anyFocusedChildInScope(editor)) {
        if (grabbing) continueGrab(input, group, toolPose, remove);
        if ((!grabbing || clickedWithCommand) && anyFocusedChildInScope(editor)) endGrab(editor, group);
    }
    updateCsgTreeChildren(editor, group);
    m_lastToolPose = toolPose;
    if (m_tweakGroup && !grabbing && !anyFocusedChildInScope(editor)) m_tweakGroup.reset();
    drawScopeAxes(editor, input.visualManager);
}

void MoveTool::preUpdate(const Tool::UpdateInput& input) {
    // The tool is updated only while the pointer may act on the scene: a quick tweak that is let go over a panel ends
    // its grab and its undo step here, in the frame that it ends in, where they would otherwise hold until the pointer
    // came back.
    const bool updated =
        input.interactionState == InteractionState::Ready || input.interactionState == InteractionState::Active;
    if (!m_tweakGroup || updated || input.coreContext.arbiter.isRunning(Interaction::QuickTweakNode)) return;
    Editor& editor = input.editor;
    if (editor.scopeNode() && anyFocusedChildInScope(editor)) endGrab(editor, m_tweakGroup);
    m_tweakGroup.reset();
}

void MoveTool::drawScopeAxes(const Editor& editor, VisualManager& visuals) const {
    if (devTweaks().showGroupOrigin) visuals.axes.push_back(editor.sceneFromScopeNode());
    const NodeRef scope = editor.scopeNode();
    if (devTweaks().showLayerOrigin && scope && editor.graph().type(scope) == NodeType::Layer)
        visuals.originCrosses.push_back(editor.sceneFromScopeNode());
}

int MoveTool::groupsHeldWhileRunning(const InteractionArbiter& arbiter) const {
    const bool tweaking = m_tweakGroup && arbiter.isRunning(Interaction::QuickTweakNode);
    return Tool::groupsHeldWhileRunning(arbiter) + (tweaking ? 1 : 0);
}

void MoveTool::deactivate(ToolShared& shared, Editor& editor) {
    m_tweakGroup.reset();
}

void MoveTool::startGrab(const Tool::UpdateInput& input, XaGroupRef group, SymmetryLock locks) {
    Editor& editor = input.editor;
    NodeGraph& graph = editor.graph();
    m_grabDelta = Pose{};
    m_grabMoved = false;
    if (input.toolShared.isGizmoPlacement()) {
        focusFromSelection(graph);
    } else {
        focusFromHover(graph);
        graph.clearHovered();
    }
    editor.bakeFocusedCopies(group);
    m_previewFilter.reset();
    if (input.coreContext.input.isDown(QuickCopyModifier)) {
        m_copyCount = 1;
        makeCopies(editor, group);
    }
    m_latch = locks;
}

void MoveTool::continueGrab(const Tool::UpdateInput& input, XaGroupRef group, const Pose& toolPose,
                            bool deletePressed) {
    Editor& editor = input.editor;
    NodeGraph& graph = editor.graph();
    InputBinder& binder = input.coreContext.input;
    const bool spatial = binder.isDown(SpatialInputInUse);

    m_grabMoved |= !(toolPose == m_lastToolPose);
    m_grabDelta = toolPose * m_lastToolPose.inverse() * m_grabDelta;

    if (m_copyCount != 0) {
        const int32_t more = binder.wasPressed(MoreCopies, true), fewer = binder.wasPressed(FewerCopies, true);
        int32_t step = spatial ? more - fewer : fewer - more;
        if (spatial && !settings::isLeftHanded3d.get()) step = -step;
        if (step != 0) {
            m_copyCount = stepCopyCount(m_copyCount, step);
            group.checkpoint();
            deleteCopies(graph, group);
            makeCopies(editor, group);
        }
    }

    if (deletePressed) {
        if (input.toolShared.frameFeedback.anyCopyIndex) editor.dropDragCopies(group);
        deleteHoveredOrFocused(editor, group, true);
        editor.liveMove = {};
        return;
    }

    if (binder.wasPressed(QuickCopyModifier, true)) {
        editor.transformFocused(group, m_grabDelta, m_copyCount);
        // The copies laid out so far stay where they are: the next layout starts from here.
        graph.forEachNode([&](NodeRef node) {
            if (graph.copyIdx(node) == kNoCopy) return;
            graph.setFocused(node, false);
            graph.setCopyIdx(node, kNoCopy);
        });
        if (m_copyCount == 0) m_copyCount = 1;
        makeCopies(editor, group);
        m_grabDelta = Pose{};
    }
    previewMovedCamera(input);
    editor.liveMove = {.transform = m_grabDelta, .copies = m_copyCount};
}

// The picture is taken in the scene as the views show it: in the headset, where the hands have carried it.
void MoveTool::previewMovedCamera(const Tool::UpdateInput& input) {
    const Editor& editor = input.editor;
    const NodeGraph& graph = editor.graph();
    const NodeRef scope = editor.scopeNode();
    const std::optional<NodeRef> sole = scope ? soleFocusedChild(graph, scope) : std::nullopt;
    if (!sole) {
        m_previewFilter.reset();
        return;
    }
    const NodeRef focused = *sole;
    CameraHoverPreview* preview = input.coreContext.cameraPreview;
    if (!preview || !feature::cameraHoverPreview.get() || graph.type(focused) != NodeType::Camera) return;
    const CameraConfig config = graph.getCameraConfig(focused);
    Pose grabbed =
        input.coreContext.roomFromScene * m_grabDelta * editor.sceneFromScope() * graph.getLocalPose(focused);
    // A hand is never quite still: while the headset has the user, the picture follows it steadied. A paused headset
    // leaves the work to the desk.
    const SpatialSnapshot& headset = input.coreContext.input.spatialSnapshot();
    if (headset.session && headset.focused && !headset.paused)
        grabbed = m_previewFilter.filter(grabbed, input.coreContext.input.frameDeltaSeconds());
    preview->render(cameraNodeView(config, grabbed), config.aspect, focused);
    preview->active = true;
}

void MoveTool::endGrab(Editor& editor, XaGroupRef group) {
    editor.liveMove = {};
    // Without motion or copies the focused children stay as they are, and a grab that changed nothing else has only
    // selected.
    if (m_grabMoved || m_copyCount != 0) {
        moveSoleChildsTree(editor, group, m_grabDelta, m_copyCount);
        editor.transformFocused(group, m_grabDelta, m_copyCount);
        if (m_copyCount == 0) bakeScaleIntoPrimitive(editor, group, m_gizmoScale);
    } else if (EditorXaGroup* open = group.get()) {
        open->markSelectionOnlyIfUnchanged();
    }
    if (std::abs(m_copyCount) > 1) selectFocused(editor.graph(), group);
    editor.clearFocusAndCopyIndex();
    m_latch = {};
    m_grabDelta = Pose{};
    m_grabMoved = false;
    m_gizmoScale = 1;
}

void MoveTool::makeCopies(Editor& editor, XaGroupRef group) const {
    playSoundEvent(SoundEvent::MISC_COPY);
    if (m_copyCount == 0) return;
    group.checkpoint();
    for (int32_t copy = 0; copy < std::abs(m_copyCount); ++copy)
        duplicateFocused(editor.graph(), copy);
}

void MoveTool::deleteHoveredOrFocused(Editor& editor, XaGroupRef group, bool focused) const {
    playSoundEvent(SoundEvent::MISC_DELETE);
    NodeGraph& graph = editor.graph();
    const NodeRef scope = editor.scopeNode();
    const bool leaveScope = scope && (focused ? graph.isFocused(scope) : graph.isHovered(scope));
    if (focused)
        deleteFocused(graph, group);
    else
        deleteHovered(graph, group);
    if (leaveScope) editor.doScopeOut();
}

void MoveTool::updateCsgTreeChildren(Editor& editor, XaGroupRef group) const {
    const NodeRef tree = editor.getScopeCsgTree();
    if (!tree) return;
    NodeGraph& graph = editor.graph();
    // The tree is evaluated again with its grabbed children where the live move shows them, so that it changes shape
    // while they are carried and not only once they are let go.
    const bool reshapesWhileMoved = feature::fixZQ2443.get() && !(editor.liveMove.transform == Pose{});
    const float limit = std::ldexp(1.0f, graph.getExpMaxBlendRadius(tree));
    for (const NodeRef child : graph.children(tree)) {
        if (!graph.isFocused(child)) continue;
        if (reshapesWhileMoved) graph.markDirty(child, NodeDirty::Csg);
        CsgParams params = graph.getCsgParams(child);
        if (m_blendDelta == 0 || params.op == CsgOperation::Mixed) continue;
        params.blendingRadius = std::clamp(params.blendingRadius + m_blendDelta, 0.0f, limit);
        group.checkpoint();
        graph.setCsgParams(child, params);
    }
}

} // namespace zq
