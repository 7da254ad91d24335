#include "editor/tools/Coordinator.h"
#include "editor/editing/EditorHooks.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/feedback/DebugSpaces.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/move/MoveTool.h"
#include "editor/tools/surface/CreaseTool.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/surface/SurfaceFamilyTools.h"
#include "editor/tools/volume/CutTools.h"
#include "editor/tools/volume/EraseTool.h"
#include "editor/tools/volume/MorvaneTool.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace zq {
namespace {

using enum NamedInput;

constexpr size_t indexOf(ToolName tool) {
    return static_cast<size_t>(tool);
}

/// What a frame adds to the presence of the current tool, or takes from that of a dormant one.
constexpr float kPresenceStep = 0.1f;

/// A held tool hotkey returns to the tool before it when let go after this long.
constexpr double kHotkeyHoldSeconds = 0.4;

/// The palette's buttons, each with the tools that it switches between.
const std::pair<const char*, std::vector<ToolName>> kToolGroups[] = {
    {"AssemblyToolsGroup", {ToolName::Move}},
    {"SculptingToolsGroup", {ToolName::Morvane}},
    {"RemovingToolsGroup", {ToolName::Erase, ToolName::Split, ToolName::Crop}},
    {"WarpingToolsGroup", {ToolName::InelasticWarp, ToolName::ElasticWarp}},
    {"SmoothingToolsGroup", {ToolName::Smooth}},
    {"SurfaceToolsGroup", {ToolName::Raise, ToolName::Buildup, ToolName::Inflate}},
    {"CreaseToolsGroup", {ToolName::Crease}},
    {"FlattenToolsGroup", {ToolName::Flatten}},
    {"PaintingToolsGroup", {ToolName::Paint}},
};

/// The zone path of the tool settings panel, to which the tool's identity is appended.
constexpr const char* kSettingsZonePath[] = {">", "PaletteRoot", "Palette", "ToolsMenu", "ToolPod", "ToolSettings"};

/// The zones' path hash: each segment's hash folded into the running one.
uint32_t zonePathHash(std::span<const char* const> segments) {
    uint32_t hash = hashId(segments.front());
    for (const char* segment : segments.subspan(1)) {
        const uint32_t h = hashId(segment);
        if (hash == 0 && h == 0) continue;
        hash = hashCombine32(hash, h);
    }
    return hash;
}

/// The tool that the polarity switch turns a tool into, or none.
ToolName polarityPartner(ToolName tool) {
    switch (tool) {
        case ToolName::Morvane: return ToolName::Erase;
        case ToolName::Erase: return ToolName::Morvane;
        case ToolName::ElasticWarp: return ToolName::InelasticWarp;
        case ToolName::InelasticWarp: return ToolName::ElasticWarp;
        default: return kNoTool;
    }
}

} // namespace

Path Coordinator::defaultSessionStatePath() {
    return Path(PathRoot::PreferenceDirectory, "session_state.json");
}

Coordinator::Coordinator(Editor& editor, bool loaded, Path sessionState) : m_sessionStatePath(std::move(sessionState)) {
    _makeTools(editor, !loaded && !feature::startInPrimitives.get());
    ShortcutManager::instance().reloadShortcuts();
    if (loaded) {
        m_toolShared.frameFeedback = editor.updateInstanceCache();
        return;
    }
    if (feature::startInPrimitives.get()) {
        _xaDoNewPrimitiveForMorvaneTool(editor, PrimClass::Cuboid, true);
    } else {
        const MaterialHandle material = editor.graph().materials().firstUsedHandle();
        if (const NodeRef layer = editor.addLayer({}, Pose{}, Editor::kDefaultResolution, false)) {
            editor.graph().setMaterial(layer, material);
            editor.selectNode({}, {layer});
        }
    }
    if (m_requestedTool != kNoTool) _applyToolSwitch(editor, AppMode::Model);
    m_requestedTool = kNoTool;
    editor.undoStack().clear();
}

Coordinator::~Coordinator() = default;

void Coordinator::_makeTools(Editor& editor, bool startWithMorvane) {
    m_tools[indexOf(ToolName::Move)] = std::make_unique<MoveTool>();
    m_tools[indexOf(ToolName::Erase)] = std::make_unique<EraseTool>();
    m_tools[indexOf(ToolName::Split)] = std::make_unique<SplitTool>();
    m_tools[indexOf(ToolName::Crop)] = std::make_unique<CropTool>();
    m_tools[indexOf(ToolName::InelasticWarp)] = std::make_unique<InelasticWarpTool>();
    m_tools[indexOf(ToolName::ElasticWarp)] = std::make_unique<ElasticWarpTool>();
    m_tools[indexOf(ToolName::Morvane)] = std::make_unique<MorvaneTool>();
    m_tools[indexOf(ToolName::Paint)] = std::make_unique<NewPaintTool>();
    m_tools[indexOf(ToolName::Smooth)] = std::make_unique<SmoothTool>();
    m_tools[indexOf(ToolName::Buildup)] = std::make_unique<BuildupTool>();
    m_tools[indexOf(ToolName::Crease)] = std::make_unique<CreaseTool>();
    m_tools[indexOf(ToolName::Inflate)] = std::make_unique<InflateTool>();
    m_tools[indexOf(ToolName::Flatten)] = std::make_unique<FlattenTool>();
    m_tools[indexOf(ToolName::Raise)] = std::make_unique<RaiseTool>();
    _makeToolStates();
    for (size_t tool = 0; tool < kToolNameCount; ++tool)
        m_toolAvailable[tool] = m_tools[tool] != nullptr;
    // A placement that the file does not give is where the tool puts its brush.
    for (size_t index = 0; index < kToolNameCount; ++index) {
        if (!m_tools[index]) continue;
        const BrushState& brush = brushOf(*m_tools[index]);
        const ToolName name = ToolName(index);
        for (const InputType input : {InputType::Mouse, InputType::Pen, InputType::Spatial})
            if (int32_t* entry = placementMode.entry(name, input))
                *entry = int32_t(brush.placementMode(input == InputType::Spatial));
    }
    loadSessionState();

    // A tool that is not built cannot be current: the first that is stands in for it.
    const auto firstBuilt = std::ranges::find_if(m_tools, [](const auto& tool) { return tool != nullptr; });
    m_currentTool = m_previousTool = ToolName(firstBuilt - m_tools.begin());
    setTool(startWithMorvane ? ToolName::Morvane : ToolName::Move);

    for (size_t index = 0; index < kToolNameCount; ++index) {
        Tool* tool = m_tools[index].get();
        if (!tool) continue;
        tool->toolStates = this;
        BrushState& brush = brushOf(*tool);
        const ToolName name = ToolName(index);
        brush.bind(shape.entry(name, InputType::Mouse), brushFormat.entry(name, InputType::Mouse),
                   primitiveParameters.entry(name, InputType::Mouse));
        brush.bindPlacement(placementMode.entry(name, InputType::Mouse), placementMode.entry(name, InputType::Pen),
                            placementMode.entry(name, InputType::Spatial));
    }
    _applyToolSwitch(editor, AppMode::Model);

    for (const auto& [name, tools] : kToolGroups) {
        const int32_t* selected = subTool.entry(tools.front(), InputType::Mouse);
        const bool inRange = selected && *selected >= 0 && size_t(*selected) < kToolNameCount;
        if (!MORVANE_VERIFY(inRange, "out of bounds subToolParam")) selected = nullptr;
        m_toolGroups.push_back({.id = hashId(name), .tools = tools, .selected = selected});
    }
}

void Coordinator::setTool(ToolName tool) {
    if (!MORVANE_VERIFY(indexOf(tool) < kToolNameCount, "ZqW: Attempt to change to null tool.")) return;
    if (!m_toolAvailable[indexOf(tool)]) return;
    m_requestedTool = tool;
}

morvane::analytics::Event makeToolSelectedEvent(ToolName tool) {
    static constexpr std::array<const char*, kToolNameCount> kNames = {
        "tool-move",  "tool-morvane", "tool-erase",   "tool-elasticwarp", "tool-inelasticwarp",
        "tool-paint", "tool-smooth",  "tool-buildup", "tool-crease",      "tool-inflate",
        "tool-split", "tool-crop",    "tool-flatten", "tool-raise"};
    morvane::analytics::Event event("AUTHORING", "Tools", "select", "tool");
    if (indexOf(tool) < kToolNameCount)
        event.add("x4r.tool_name", std::optional<std::string_view>(kNames[indexOf(tool)]),
                  morvane::analytics::kDimensionsScope);
    return event;
}

void Coordinator::switchTool(Editor& editor, ToolName tool) {
    if (indexOf(tool) >= kToolNameCount || !m_toolAvailable[indexOf(tool)]) return;
    deleteEmptySelectedLayer(editor);
    morvane::analytics::sendAnalyticsEvent(makeToolSelectedEvent(tool));
    setTool(tool);
}

bool Coordinator::_isActiveLayerEmpty(const Editor& editor) const {
    const NodeRef layer = editor.getActiveLayer();
    if (!layer) return false;
    const FormBigDataEntry* form = editor.graph().getForm(layer).get();
    return form && form->isNew;
}

void Coordinator::deleteEmptySelectedLayer(Editor& editor) {
    if (!_isActiveLayerEmpty(editor) || !editor.canOpenXaGroup()) return;
    // A layer that the user has just made must not vanish without a word.
    editor.hooks().showInfoToast("Edit.ToastEmptyLayerRemoved");
    // A layer made and left unused goes with the step that made it, so that no undo or redo brings it back empty.
    if (takeBackNewLayerStep(editor)) return;
    // Otherwise its going is a step of its own: unrecorded, it would be undone by the undo of any later step, and the
    // redo of an earlier one would bring it back.
    editor.deleteSelected(EditorXaGroup::open(editor, "NewLayerCancel"));
}

bool Coordinator::takeBackNewLayerStep(Editor& editor) {
    TransactionStack& history = editor.undoStack();
    const Transaction* newest = history.newestApplied();
    const bool isNewest = m_newLayerStep && newest && newest->id() == *m_newLayerStep &&
                          history.top() == history.size() && editor.getActiveLayer().isSameHandle(m_pendingNewLayer);
    m_newLayerStep.reset();
    if (!isNewest || !history.undo()) return false;
    history.discardUnreachable();
    return true;
}

void Coordinator::_applyToolSwitch(Editor& editor, AppMode mode) {
    if (mode == AppMode::Export && m_currentTool != ToolName::Move) setTool(ToolName::Move);
    if (m_requestedTool == kNoTool) return;
    // Entering a layer returns to the sculpt tool that was chosen last outside one.
    const NodeRef scope = editor.scopeNode();
    const bool inLayer = scope && editor.graph().contains(scope) && editor.graph().type(scope) == NodeType::Layer;
    if (!inLayer && m_requestedTool != ToolName::Move) m_lastSculptTool = m_requestedTool;
    carrySculptGizmoAcrossMove(editor);
    if (Tool* old = tool(m_currentTool)) old->deactivate(m_toolShared, editor);
    m_previousTool = m_currentTool;
    m_currentTool = m_requestedTool;
    if (int32_t* groupTool = subTool.entry(m_currentTool, InputType::Mouse)) *groupTool = int32_t(m_currentTool);
    currentTool().activate(m_toolShared, editor);
    // The next frame's interactions are decided before its tools are prepared: a stroke that they start or end must
    // be judged by the new tool's brush, whose placement says which input applies it.
    takeCurrentToolsBrush();
    m_requestedTool = kNoTool;
}

void Coordinator::updateAvailability(Editor& editor) {
    const EditorFeedback& feedback = editor.feedback();
    const NodeRef scope = editor.scopeNode();
    const NodeType scopeType = scope ? editor.graph().type(scope) : NodeType::Group;
    std::array<bool, kToolNameCount> available{};
    for (size_t tool = 0; tool < kToolNameCount; ++tool)
        available[tool] = m_tools[tool] != nullptr;

    if (scopeType == NodeType::Layer || scopeType == NodeType::Model || scopeType == NodeType::Camera ||
        scopeType == NodeType::Primitive)
        available[indexOf(ToolName::Move)] = false;
    if (feedback.anySelected() && !editor.getActiveLayer()) available[indexOf(ToolName::Morvane)] = false;
    const bool sculpting = !editor.getScopeCsgTree() && !(feedback.anySelected() && feedback.selectedLayerCount < 1);
    if (!sculpting)
        for (size_t tool = 0; tool < kToolNameCount; ++tool)
            if (ToolName(tool) != ToolName::Move) available[tool] = false;
    m_toolAvailable = available;

    // With none available, as with a model alone selected and no move tool, the current tool stays and finds nothing
    // to act on.
    const auto lowest = std::ranges::find(available, true);
    if (!available[indexOf(m_currentTool)] && lowest != available.end()) {
        m_requestedTool = ToolName(lowest - available.begin());
        logInfo("Tool unavailable: switching {} -> {}", int32_t(m_currentTool), int32_t(m_requestedTool));
    }
}

float Coordinator::_feedbackSizeFactor(float sceneScale) const {
    const BrushState* brush = m_toolShared.brushState;
    if (!brush) return 0.5f;
    // Brush sizes of 2^-8 to 2 in the room span the range.
    constexpr float kSmallestOctave = -8, kOctaves = 9;
    const float extent = brush->shapeParams() ? getPrimitiveExtent(brush->primClass(), *brush->shapeParams()) : 0;
    const float octave = std::log2(extent * sceneScale);
    return (octave - kSmallestOctave) / kOctaves * m_toolShared.pressureFactor();
}

void Coordinator::takeInputInUse(const InputBinder& input) {
    m_spatialInput = input.isDown(SpatialInputInUse);
    m_toolShared.setSpatialInput(m_spatialInput);
}

bool Coordinator::isApplyInputMode() const {
    return m_toolShared.isGizmoPlacement();
}

uint64_t Coordinator::settingsZoneId() const {
    return uint64_t{zonePathHash(kSettingsZonePath)} << 32 | currentTool().idHash();
}

int Coordinator::groupsHeldWhileRunning(const InteractionArbiter& arbiter) const {
    int held = 0;
    for (const std::unique_ptr<Tool>& tool : m_tools)
        if (tool) held += tool->groupsHeldWhileRunning(arbiter);
    // The gizmo's drag and the resizing of a primitive are the handles' interaction.
    if (arbiter.isRunning(Interaction::Handles))
        held += (m_toolShared.gizmoUndoGroup ? 1 : 0) + (m_resizeGroup ? 1 : 0);
    return held;
}

void Coordinator::update(Editor& editor, const ToolFrame& frame) {
    const ScopedTimer timer("Coordinator");
    m_visuals.clear();
    // The tools draw in the scene, which stands in the room where the hands have carried it.
    std::optional<ScopedDrawTransform> inRoom;
    if (g_primitiveDraw) inRoom.emplace(*g_primitiveDraw, frame.roomFromScene);
    m_spatialInput = frame.input.isDown(SpatialInputInUse);
    // The pointer starts where its ray does, which for an orthographic camera is off the camera's centre.
    Pose pointer = frame.camera.pose;
    pointer.position = frame.pointerRay().origin;
    const bool leftHanded = settings::isLeftHanded3d.get();
    const SpatialSnapshot& headset = frame.input.spatialSnapshot();
    const bool stylus = headset.stylusInDominantHand(leftHanded);
    m_toolShared.updateInputPoses(
        {.input = frame.input, .arbiter = frame.arbiter, .stylus = stylus, .leftHanded = leftHanded},
        frame.roomFromScene * pointer, frame.roomFromScene.inverse(), frame.pointerDirection());

    _pollProgressTasks(frame.input);
    // A gizmo drag that is over is one step before anything can undo it.
    if (!frame.arbiter.isRunning(Interaction::Handles)) m_toolShared.gizmoUndoGroup.reset();
    handleUndoRedo(editor, frame);
    drawDebugSpace(DebugSpace::Scope, editor.scopePath().sceneFromLeaf(editor.graph()));
    drawDebugSpace(DebugSpace::Origin, editor.sceneFromScopeNode());
    updateAvailability(editor);
    handleToolSignals(editor, frame);
    // The scene's commands that change what the tools work on come before them, so that a stroke in the same frame
    // meets the new layers, or the command's exclusive group.
    _xaDoMerge(editor, frame);
    doBooleans(editor, frame);
    _xaDoConvertToMorvane(editor, frame);
    handleSelectionCommands(editor, frame);
    _xaDoGrouping(editor, frame);
    m_toolShared.beginToolFrame(editor, editor.feedback(), frame.arbiter);
    prepareCurrentTool(editor, frame);
    pickGizmoHandles(editor, frame);
    // A reset or a new space of the gizmo shows in the brush that the shared state places at it in this frame.
    _handleGizmoCommands(editor, frame);
    updateGizmo(editor, frame);
    updateResizeGizmo(editor, frame);
    {
        const ScopedTimer shared("Tool Shared");
        m_toolShared.update(makeSharedInput(editor, frame));
    }
    handleCameraCommands(editor, frame);
    {
        const ScopedTimer tools("Tools");
        driveTools(editor, frame);
    }
    // A drag in the parent's or the scene's axes leaves the brush turned and the gizmo back on those axes.
    if (m_gizmoSpace != GizmoSpace::Local && frame.arbiter.wasFinished(Interaction::Gizmo)) _alignGizmoToSpace(editor);
    _xaDoChangeResolution(editor, frame);
    _xaDoSetResolution(editor, frame);
    _handleSceneCommands(editor, frame);
    _changeScope(editor, frame);
    // After the tools, so that the first dab into a new layer is seen, and told, before the stroke takes the layer.
    _handleMorvaneToolLayers(editor, frame);
    drawGizmo(editor, frame);
    if (gizmoHitZonesShown()) m_visuals.gizmo = m_toolShared.gizmoHandles.hitZoneVisuals;
    if (frame.mode == AppMode::Export && m_currentTool != ToolName::Move) setTool(ToolName::Move);
    // A stroke ends by the input of the tool that began it, so a tool chosen during one comes once it has ended.
    if (!frame.arbiter.isRunning(Interaction::Tool, int(m_currentTool))) _applyToolSwitch(editor, frame.mode);

    GuiRenderingSystem* gui = GuiRenderingSystem::instance();
    PrimitiveDraw* lines = g_primitiveDraw;
    if (m_spatialInput && lines)
        m_toolShared.drawPointerVisuals(editor, *lines, frame.arbiter, frame.roomFromScene.inverse());
    else if (lines)
        // A flip gesture held as the mouse takes the input goes on until its button is let go, and shows while it does.
        m_toolShared.drawFlipGesture(*lines);
    _updatePreviewRequests(frame);
    updateExportDetailPreview(editor, frame);
    saveSessionState();
    m_visuals.publish(gui ? gui->toolVisual.get() : nullptr, lines, gui ? gui->gizmoRenderer.get() : nullptr,
                      SculptSurfaceRenderer::instance(), frame.roomFromScene);
}

void Coordinator::handleUndoRedo(Editor& editor, const ToolFrame& frame) {
    editor.undoRedoThisFrame = false;
    if (!frame.arbiter.isActive(Interaction::UndoRedo)) return;
    bool ran = false;
    // The controller names the input only while there is a step for it to take.
    const auto step = [&](NamedInput input, bool can, SoundEvent sound, bool (Editor::*run)()) {
        if (!frame.input.wasPressed(input, can)) return;
        playSoundEvent(can ? sound : SoundEvent::MISC_BLOCKED);
        if (can) ran |= (editor.*run)();
    };
    step(Undo, editor.undoStack().canUndo(), SoundEvent::MISC_UNDO, &Editor::undo);
    step(Redo, editor.undoStack().canRedo(), SoundEvent::MISC_REDO, &Editor::redo);
    if (!ran) return;
    editor.undoRedoThisFrame = true;
    if (m_currentTool == ToolName::Morvane && !editor.getActiveLayer()) setTool(ToolName::Move);
}

void Coordinator::handleToolSignals(Editor& editor, const ToolFrame& frame) {
    const zgui::SignalTable& signals = frame.signals;
    const InteractionArbiter& arbiter = frame.arbiter;
    if (const std::optional<int32_t> tool = signals.payload(Signal::ChangeTool)) switchTool(editor, ToolName(*tool));
    const std::optional<int32_t> hotkeyTool = signals.payload(Signal::ChangeToolViaHotkey);
    const bool hotkeyPressed = hotkeyTool && !arbiter.isRunning(Interaction::Gizmo);
    if (hotkeyPressed) {
        switchTool(editor, ToolName(*hotkeyTool));
        m_hotkeyPressTick = m_hotkeyHeldTicks = Clock::ticks();
        m_hotkeyReturnTool = m_currentTool;
    }
    // A tap may bring its press and its release in one frame.
    if (signals.isSet(Signal::ChangeToolBack)) {
        // The key was down from its press to the last frame that found it so; the frame that brings the release may
        // come long after the release on a slow machine, and a tap must not count as a hold for it.
        const double held = double(m_hotkeyHeldTicks - m_hotkeyPressTick) * Clock::kSecondsPerTick;
        if (m_hotkeyPressTick != 0 && held > kHotkeyHoldSeconds) setTool(m_hotkeyReturnTool);
        m_hotkeyPressTick = 0;
    } else if (!hotkeyPressed && m_hotkeyPressTick != 0) {
        m_hotkeyHeldTicks = Clock::ticks();
    }

    if (arbiter.wasStarted(Interaction::SupportTool)) {
        m_supportReturnTool = m_currentTool;
        switchTool(editor, currentTool().supportTool());
    }
    if (arbiter.endedThisFrame(Interaction::SupportTool)) switchTool(editor, m_supportReturnTool);

    const ToolName partner = polarityPartner(m_currentTool);
    if (partner != kNoTool && arbiter.isActive(Interaction::ToolChangeShortcut) && !arbiter.isBlockingAll()) {
        if (frame.input.wasPressed(SwitchToolPolarity, true) || signals.isSet(Signal::SwitchToolPolarity))
            switchTool(editor, partner);
    }
}

void Coordinator::handleSelectionCommands(Editor& editor, const ToolFrame& frame) {
    const zgui::SignalTable& signals = frame.signals;
    const bool any = signals.isSet(Signal::SelectAll) || signals.isSet(Signal::DeselectAll) ||
                     signals.isSet(Signal::InvertSelection);
    if (!any || !editor.canOpenXaGroup()) return;
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, "SelectionActions", TransactionFlag::SelectionOnly);
    if (signals.isSet(Signal::SelectAll)) editor.selectAllInScope(group);
    if (signals.isSet(Signal::DeselectAll)) editor.clearSelection(group);
    if (signals.isSet(Signal::InvertSelection)) editor.invertSelectionInScope(group);
}

void Coordinator::handleCameraCommands(Editor& editor, const ToolFrame& frame) {
    const CameraConfig projection{
        .camType = frame.camera.orthographic ? CameraType::Orthographic : CameraType::Perspective,
        .fov = frame.camera.fovDegrees,
        .aspect = frame.aspect};
    const auto add = [&](Signal signal, const char* name, const Pose& pose) {
        if (!frame.signals.isSet(signal) || !editor.canOpenXaGroup()) return;
        editor.addCamera(EditorXaGroup::open(editor, name), relativePose(editor.sceneFromScope(), pose), projection);
    };
    // The pointer that pressed the button is not in the scene, and the brush stands in the shapes being made, where
    // a camera would see only their inside: a new camera looks at the scene as the view does.
    add(Signal::AddCameraNode, "Add Camera", frame.camera.pose);
    // A copy is of the desktop's camera, also while the headset shows the scene.
    add(Signal::CopyActiveCamera, "Copy Camera", frame.desktopCameraPose());
}

BrushState& Coordinator::brushOf(Tool& tool) {
    const std::optional<BrushState*> own = tool.brushState();
    return own && *own ? **own : m_toolShared.sharedBrushState;
}

void Coordinator::takeCurrentToolsBrush() {
    const std::optional<BrushState*> brush = currentTool().brushState();
    if (brush) m_toolShared.brushState = *brush ? *brush : &m_toolShared.sharedBrushState;
}

void Coordinator::prepareCurrentTool(Editor& editor, const ToolFrame& frame) {
    Tool& current = currentTool();
    takeCurrentToolsBrush();

    const InteractionArbiter& arbiter = frame.arbiter;
    const int owner = int(m_currentTool);
    m_toolShared.toolGroup = getToolGroup(m_currentTool);
    m_toolShared.pointerRayKind = PointerRayKind::Tip;
    if (arbiter.isAwakeFor(Interaction::Tool, owner)) {
        current.presence = std::min(1.f, current.presence + kPresenceStep);
        current.prepare({.editor = editor,
                         .toolShared = m_toolShared,
                         .coreContext = frame,
                         .justStarted = arbiter.wasStarted(Interaction::Tool, owner)});
        if (m_toolShared.isGizmoPlacement()) {
            m_toolShared.pointerRayKind = PointerRayKind::PickRay;
            m_toolShared.toolGroup = kToolOffsetMove;
        }
    }
    // What runs beside the tool takes the controller's pointer for itself.
    if (arbiter.isRunning(Interaction::Scoping) || arbiter.endedThisFrame(Interaction::Scoping)) {
        m_toolShared.pointerRayKind = PointerRayKind::HandleRay;
        m_toolShared.toolGroup = kToolOffsetMove;
        m_toolShared.publishPointerRay = true;
    }
    if (arbiter.isRunning(Interaction::Palette) || arbiter.isRunning(Interaction::ColorPicker)) {
        m_toolShared.pointerRayKind = PointerRayKind::Tip;
        m_toolShared.toolGroup = kToolOffsetPalette;
    }
    if (arbiter.isRunning(Interaction::ColorSample) || arbiter.isRunning(Interaction::DepthSample) ||
        arbiter.isRunning(Interaction::ResolutionSample)) {
        m_toolShared.pointerRayKind = PointerRayKind::HandleRay;
        m_toolShared.publishPointerRay = true;
    }
}

ToolShared::FrameInput Coordinator::makeSharedInput(Editor& editor, const ToolFrame& frame) {
    ToolShared::FrameInput input{.editor = &editor, .coordinator = this, .tool = &currentTool(), .frame = &frame};
    input.surfacePlacement = m_toolShared.placementMode() == PlacementMode::Surface;
    Pose sceneFromLayer;
    const NodeRef layer = editor.getActiveLayer(&sceneFromLayer);
    input.layerFramePose = layer && m_currentTool != ToolName::Move ? sceneFromLayer : editor.sceneFromScopeNode();
    const std::vector<ScopeElement>& path = editor.scopePath().elements;
    input.scopeFramePose =
        path.size() > 1 ? computeSceneFromScopePath(editor.graph(), std::span(path).first(path.size() - 1)) : Pose{};
    input.useScopeFrame = _isActiveLayerEmpty(editor);
    input.owner = int32_t(m_currentTool);
    input.viewerPose = frame.viewerPose();
    input.sceneFromRoom = frame.roomFromScene.inverse();
    // The snap options are the palette's, which only the headset shows: the desktop's strokes go unconstrained.
    if (!frame.input.isDown(SpatialInputInUse)) return input;
    input.gridSnapOn = m_snapOptions.gridSnapOn;
    input.rotationSnapOn = m_snapOptions.rotationSnapOn;
    input.rotationSnapSteps = m_snapOptions.rotationSnapSteps;
    input.lineLockOn = m_snapOptions.lineLockOn;
    input.planeLockOn = m_snapOptions.planeLockOn;
    return input;
}

Tool::UpdateInput Coordinator::updateInput(Editor& editor, const ToolFrame& frame, InteractionState state) {
    return {.editor = editor,
            .toolShared = m_toolShared,
            .coreContext = frame,
            .visualManager = m_visuals,
            .interactionState = state,
            .coordinator = this,
            .movePreview = frame.movePreview};
}

bool Coordinator::endOwedStrokes(Editor& editor, const ToolFrame& frame, const Tool& pressed) {
    // An end that the sculpt thread kept waiting is made now, so that the new stroke neither takes it over nor opens
    // its undo group inside that stroke's, which would make the two one step.
    bool ended = true;
    for (size_t index = 0; index < kToolNameCount; ++index) {
        Tool* tool = m_tools[index].get();
        if (!tool || !tool->owesEdit()) continue;
        const InteractionState state =
            tool == &pressed ? InteractionState::Ready : frame.arbiter.stateOf(Interaction::Tool, int(index));
        tool->endOwedStroke(updateInput(editor, frame, state));
        if (tool->owesEdit())
            ended = false;
        else
            tool->interactionGroup.reset();
    }
    return ended;
}

void Coordinator::driveTools(Editor& editor, const ToolFrame& frame) {
    InteractionArbiter& arbiter = frame.arbiter;
    for (size_t index = 0; index < kToolNameCount; ++index) {
        Tool* tool = m_tools[index].get();
        if (!tool) continue;
        const int owner = int(index);
        const bool started = arbiter.wasStarted(Interaction::Tool, owner);
        const bool canceled = arbiter.wasCanceled(Interaction::Tool, owner);
        bool finished = arbiter.wasFinished(Interaction::Tool, owner);
        if (!MORVANE_VERIFY(!(finished && canceled), "finished and canceled in same frame")) finished = false;

        if (!started && (finished || canceled)) tool->onInteractionEnd(editor, m_toolShared, !finished);
        // A press that comes while the end of a stroke before cannot be made yet starts nothing.
        if (started && !finished && !canceled &&
            (!endOwedStrokes(editor, frame, *tool) || !tool->beginInteraction(editor, m_toolShared)))
            arbiter.deactivate(Interaction::Tool);

        const InteractionState state = arbiter.stateOf(Interaction::Tool, owner);
        if (state == InteractionState::Dormant) tool->presence = std::max(0.f, tool->presence - kPresenceStep);
        // The move tool paints the selection while it may act; its group is committed once it may not.
        if (ToolName(index) == ToolName::Move) {
            if (m_currentTool == ToolName::Move &&
                (state == InteractionState::Ready || state == InteractionState::Active))
                _handleSelectionPaint(editor, frame);
            else
                m_selectionGroup.reset();
        }
        const Tool::UpdateInput input = updateInput(editor, frame, state);
        tool->preUpdate(input);
        if (state == InteractionState::Ready || state == InteractionState::Active) tool->update(input);
        if (state != InteractionState::Active && tool->interactionGroup && !tool->owesEdit())
            tool->interactionGroup.reset();
        if (state != InteractionState::Dormant)
            tool->draw({.editor = editor,
                        .toolShared = m_toolShared,
                        .coreContext = frame,
                        .visualManager = m_visuals,
                        .interactionState = state});
    }
}

} // namespace zq
