#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "editor/document/instances/InstanceCache.h"
#include "editor/tools/Tool.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/ToolState.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "editor/tools/gizmo/GizmoState.h"
#include "editor/tools/gizmo/ResizeGizmo.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/analytics/Event.h"
#include "engine/core/Path.h"

namespace zq {

/// The analytics event of a chosen tool, with the tool's name as the analytics system knows it.
morvane::analytics::Event makeToolSelectedEvent(ToolName tool);

class Editor;
struct ClipboardActionState;
struct ClipboardEntry;
struct ConversionCompletion;
struct LongCommand;
struct PendingPaste;
struct ResolutionJobs;

/// Drives the tools of one document. It owns a tool object of each kind that is built, their settings by category,
/// and the state that they share; each frame it runs undo and redo, switches tools, and drives every tool by the state
/// of its Tool interaction. A tool switch is asked for during the frame and made once, at its end.
///
/// The editor's frame makes a new coordinator for every new or opened document, and calls `update` once a frame,
/// after it has updated the editor's instance cache and the interaction arbiter has decided the frame. It holds no
/// reference to the editor between calls. Main thread only.
/// Whether the scope takes primitives as they are: it is a CSG tree or inside one.
bool canScopeTakePrimitive(const Editor& editor);

/// How a set resolution treats a node that shows at several scales: not yet decided, left alone, or at its largest.
MORVANE_NAMED_ENUM(SetResolutionPolicy, int32_t, None, IgnoreConflicts, MaxPrecision);

class Coordinator : public ToolStates {
public:
    /// For a new document (`loaded` false) this adds the first layer and starts with the add-material tool; the
    /// undo history is left empty. For an opened document it starts with the move tool.
    ///
    /// The tool settings are read from `sessionState` and written back to it whenever they change.
    Coordinator(Editor& editor, bool loaded, Path sessionState = defaultSessionStatePath());
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;
    ~Coordinator();

    /// Also polls the long operations' progress.
    void update(Editor& editor, const ToolFrame& frame);

    /// Asks for a tool, as the user does: an unavailable one is ignored. An empty layer that waits for its first
    /// stroke goes with the selection.
    void switchTool(Editor& editor, ToolName tool);
    /// Records a request for an available tool.
    void setTool(ToolName tool);

    ToolName currentToolName() const { return m_currentTool; }
    ToolName previousToolName() const { return m_previousTool; }
    ToolName requestedTool() const { return m_requestedTool; }
    /// Null for a kind that is not built.
    Tool* tool(ToolName name) const { return m_tools[static_cast<size_t>(name)].get(); }
    /// The tool's own brush, or the shared one for a tool that has none of its own or no brush at all.
    BrushState& brushOf(Tool& tool);
    Tool& currentTool() const { return *tool(m_currentTool); }
    bool toolAvailable(ToolName name) const { return m_toolAvailable[static_cast<size_t>(name)]; }
    const std::vector<ToolGroup>& toolGroups() const { return m_toolGroups; }

    ToolShared& toolShared() { return m_toolShared; }
    const ToolShared& toolShared() const { return m_toolShared; }

    /// The snapping and the guides of the stroke, which the headset palette toggles; the line and the plane lock
    /// exclude each other. A document starts with all of them off.
    struct SnapOptions {
        bool gridSnapOn = false;
        bool rotationSnapOn = false;
        /// Steps in a full turn: a step of 360 / `rotationSnapSteps` degrees.
        int32_t rotationSnapSteps = 8;
        bool lineLockOn = false;
        bool planeLockOn = false;
    };
    SnapOptions& snapOptions() { return m_snapOptions; }
    const SnapOptions& snapOptions() const { return m_snapOptions; }
    /// Whether the current tool is applied with `ToolApply` rather than `PrimaryAction`, which the interface, the
    /// handles and the gizmo then keep: its brush sits on the gizmo.
    bool isApplyInputMode() const;
    /// What the tools drew in the last update.
    const VisualManager& visuals() const { return m_visuals; }
    /// The symmetry planes that are shown, and for how many more frames.
    struct SymmetryPreview {
        enum class Source : int32_t { Node, Brush };
        int32_t mirrorHold = 0, radialHold = 0;
        Source source = Source::Brush;
        /// In this frame.
        bool mirrorShown = false, radialShown = false;
    };
    const SymmetryPreview& symmetryPreview() const { return m_symmetryPreview; }

    /// The zone of the current tool's settings panel: the panel's path hash high, the tool's identity low.
    uint64_t settingsZoneId() const;
    /// From about 0 for a brush 1/256 across in the room to 1 for one of 2, scaled by the stroke's pressure: what
    /// stroke sounds and haptics scale their intensity with. `sceneScale` is the scene's scale in the room.
    float _feedbackSizeFactor(float sceneScale) const;

    /// Gives a stroke of the add-material tool that starts with no active layer a layer of its own, under the brush and
    /// in the stroke's undo step, so that the layer and its first material undo together. Null where none can be made,
    /// as inside a CSG tree or while another operation holds the undo stack.
    NodeRef newLayerUnderBrush(Editor& editor);

    /// Registers a long operation with the progress display; see `ProgressTasks::add`.
    Promise<Unit> _addProgressTask(std::shared_ptr<ProgressTracker> tracker, LocId title, double delaySeconds);
    const std::vector<ProgressTask>& progressTasks() const { return m_progressTasks.tasks(); }
    /// Once a frame: drops the tasks that are over, shows the others that are due and passes on their cancelling.
    void _pollProgressTasks(InputBinder& input);
    /// The end of a resolution change or a resolution set: false while a layer's job still runs; then keeps the change
    /// or takes it back, and says how it went.
    static bool _onChangeResolutionDone(Editor& editor, ResolutionJobs& pending, const LocId& successToast);
    /// How many of the editor's open groups the tools and the gizmo hold in interactions that run, as a stroke or a
    /// drag that the user still holds: each closes when the hand lets go, and at the latest when the coordinator goes.
    int groupsHeldWhileRunning(const InteractionArbiter& arbiter) const;
    void destroyProgressTasks() { m_progressTasks.clear(); }

    /// The gizmo's placement for an undo checkpoint, and its return on undo and redo.
    std::shared_ptr<const GizmoState> _computeToolTransforms(const Editor& editor) const;
    void _restoreGizmoState(const Editor& editor, const GizmoState& state);
    GizmoSpace gizmoSpace() const { return m_gizmoSpace; }

    /// "session_state.json" in the preference folder.
    static Path defaultSessionStatePath();
    /// Writes the settings file if a setting or the tool has changed since the last write. Once a frame.
    void saveSessionState();

    /// Takes the input in use from the binder's update of this frame, before the interactions are weighed: a press
    /// that brings the controllers back from the mouse starts the tool as the headset's placement has it.
    void takeInputInUse(const InputBinder& input);
    /// The input variant in use for the per-input tables.
    InputType inputType() const { return m_spatialInput ? InputType::Spatial : InputType::Mouse; }

private:
    void _makeTools(Editor& editor, bool startWithMorvane);
    void _applyToolSwitch(Editor& editor, AppMode mode);
    void updateAvailability(Editor& editor);
    void handleUndoRedo(Editor& editor, const ToolFrame& frame);
    void handleToolSignals(Editor& editor, const ToolFrame& frame);
    void handleSelectionCommands(Editor& editor, const ToolFrame& frame);
    void handleCameraCommands(Editor& editor, const ToolFrame& frame);
    void prepareCurrentTool(Editor& editor, const ToolFrame& frame);
    /// The shared state takes the current tool's brush, or the shared one, unless the tool has no brush at all.
    void takeCurrentToolsBrush();
    ToolShared::FrameInput makeSharedInput(Editor& editor, const ToolFrame& frame);
    void driveTools(Editor& editor, const ToolFrame& frame);
    /// Before the stroke that `pressed` begins: makes what the strokes of any tool that ended while the sculpt thread
    /// was busy still owe, and closes their undo steps. False while one of them cannot be made yet.
    bool endOwedStrokes(Editor& editor, const ToolFrame& frame, const Tool& pressed);
    Tool::UpdateInput updateInput(Editor& editor, const ToolFrame& frame, InteractionState state);
    /// Selects or deselects every child that the pointer passes over while the select input is held, as one undo step.
    void _handleSelectionPaint(Editor& editor, const ToolFrame& frame);
    /// The stroke's "Selection" group, opened when it is first needed; null when it cannot be.
    EditorXaGroup* _selectionGroup(Editor& editor);
    // The gizmo's placement.
    /// Writes where the cursor sits relative to the gizmo into the current tool's entry, when the tool keeps one.
    void _setGizmoFromCursor(const Pose& pose);
    /// The layer or scope node that the gizmo works in, null for the move tool.
    NodeRef gizmoReferenceSpace(const Editor& editor, Pose& sceneFromSpace) const;
    /// The active layer, else the innermost scope node: where the sculpt tools' gizmo is kept.
    static NodeRef sculptGizmoSpace(const Editor& editor, Pose& sceneFromSpace);
    /// Keeps the sculpt tools' gizmo relative to its space while the move tool has it, and puts it back after.
    void carrySculptGizmoAcrossMove(const Editor& editor);
    Pose _gizmoSpaceFrame(const Editor& editor, GizmoSpace space) const;
    /// For the move tool around the selected children, or the hovered ones without the gizmo; else around the brush at
    /// the cursor.
    bool _defaultGizmoPlacement(const Editor& editor, GizmoSpace space, Pose* pose, Aabb3f* box) const;
    void setSceneFromGizmo(const Pose& pose);
    void _resetGizmoPlacement(const Editor& editor);
    void _alignGizmoToSpace(const Editor& editor);
    /// Turns the gizmo onto the space's axes, or when it is on them moves it onto the space's origin: the change.
    Pose _stepGizmoTowardSpace(const Editor& editor);
    void _handleGizmoCommands(Editor& editor, const ToolFrame& frame);
    /// Picks among the handles of the frame before, opening the undo step of a drag that starts.
    void pickGizmoHandles(Editor& editor, const ToolFrame& frame);
    /// Applies the handles' drags to the gizmo and the brush, one undo step a drag.
    void updateGizmo(const Editor& editor, const ToolFrame& frame);
    void drawGizmo(const Editor& editor, const ToolFrame& frame);
    /// Resizes the sole selected primitive by the handles on its faces, one undo step a drag; with a sculpt tool, the
    /// brush on the gizmo, in the gizmo's step.
    void updateResizeGizmo(Editor& editor, const ToolFrame& frame);
    void resizeBrushOnGizmo(const ToolFrame& frame);
    /// Whether the current tool holds its brush on the gizmo in this frame, and the gizmo shows and takes drags: not
    /// while an export holds the document, which they would change beside it. The brush stays where the gizmo left it.
    bool showsShapeGizmo(const Editor& editor) const;
    /// What picks the handles: the controller's ray while the user works in the headset, the pointer's at the desk.
    HandleRay handleRay(const ToolFrame& frame) const;
    GizmoFrameInput gizmoFrameInput(const ToolFrame& frame, PrimitiveDraw* lines);

    // The settings file.
    void loadSessionState();
    nlohmann::json _writeToolStates() const;
    void _readToolStates(const nlohmann::json& document);
    /// Whether any saved table differs from its last check.
    bool _toolStatesChanged();

    // Scene commands, each one undo step.
    void _handleSceneCommands(Editor& editor, const ToolFrame& frame);
    /// Copy, cut or paste, the first of them that was asked for.
    void handleClipboardCommands(Editor& editor, const ToolFrame& frame);
    void paste(Editor& editor, const ToolFrame& frame, const ClipboardActionState& clipboard);
    /// The CSG tree that clipboard content of a tree came from, as the clipboard's snapshot knows it; without one, not
    /// valid and a plain tree's values.
    struct ClipboardCsgRootInfo {
        bool valid = false;
        /// Voxels per unit length of the tree's form.
        float resolution = 0;
        Pose pose;
        MaterialHandle material;
    };
    static ClipboardCsgRootInfo _clipboardCsgRootInfo(const ClipboardEntry& entry);
    /// Pastes once every clashing material has an answer; until then asks. True when done.
    bool _pollPendingPaste(Editor& editor, PendingPaste& pending);
    /// Lets go of the paste's material questions and closes its group, committing what it pasted. The waiting paste
    /// calls it as it is dropped.
    static void _releasePendingPaste(PendingPaste& pending);
    friend struct PendingPaste;
    /// The viewer's pose in the space of the scope, which copies keep and pastes restore.
    Pose _clipboardAnchor(const Editor& editor, const ToolFrame& frame) const;
    void _xaDoGrouping(Editor& editor, const ToolFrame& frame);
    void _xaDoMerge(Editor& editor, const ToolFrame& frame);
    /// What a merge works with: the layer that takes the result, and the layers to unite into it, finest first. Not
    /// ok without a layer to merge; the target is null where the scope takes no layer.
    struct MergePreparation {
        bool ok = false;
        NodeRef target;
        std::vector<InstanceCache::Instance> sources;
    };
    /// The target is a new layer at `mergePose`, with the finest resolution of the candidates, or, when a candidate
    /// stands there, a new layer that takes over that one's form; either has the candidates' dominant material.
    static MergePreparation _prepareMerge(Editor& editor, EditorXaGroup& group, const Pose& mergePose,
                                          std::vector<InstanceCache::Instance> candidates);
    /// The boolean commands in their order, and one wait for all that a press applies.
    void doBooleans(Editor& editor, const ToolFrame& frame);
    using BooleanCommands = std::vector<std::shared_ptr<LongCommand>>;
    /// Each marks the selection with its role, takes every role away on cancel, or applies its role, adding what it
    /// starts to `applied`.
    void _xaDoUnion(Editor& editor, const ToolFrame& frame, BooleanCommands& applied);
    void _xaDoSubtract(Editor& editor, const ToolFrame& frame, BooleanCommands& applied);
    void _xaDoIntersect(Editor& editor, const ToolFrame& frame, BooleanCommands& applied);
    void _xaDoSplit(Editor& editor, const ToolFrame& frame, BooleanCommands& applied);
    void doBooleanRole(Editor& editor, const ToolFrame& frame, uint8_t flag, BooleanCommands& applied);
    /// Starts combining the role's operands and commits its undo step; none when there is nothing to combine.
    std::shared_ptr<LongCommand> applyBoolean(Editor& editor, uint8_t flag);
    void _xaDoConvertToMorvane(Editor& editor, const ToolFrame& frame);
    /// The end of a conversion of models to layers: false while it runs; then keeps it or takes the whole command
    /// back, and says how it went.
    static bool _onConvertToMorvaneDone(Editor& editor, ConversionCompletion& completion);
    /// Has the stamp cache make a stamp of the one selected layer or model.
    void _xaDoMakeLayerStamp(Editor& editor);
    void _xaDoChangeResolution(Editor& editor, const ToolFrame& frame);
    /// Gives the selected layers the world resolution that was sampled.
    /// The selected instances in scope that are shown and have a form, layers and CSG trees, in the cache's order.
    static std::vector<InstanceCache::Instance> _collectResolutionTargets(const Editor& editor);
    /// Each node's largest scale among the instances, and the nodes that show at more than one scale.
    struct ScaleConflicts {
        std::vector<std::pair<NodeRef, float>> largest;
        std::vector<NodeRef> conflicts;
    };
    static ScaleConflicts _scaleConflicts(std::span<const InstanceCache::Instance> targets);
    /// Whether a node of the resolution targets shows at several scales, so that one resolution cannot hold in all.
    static bool _hasScaleConflict(const Editor& editor);
    /// Keeps the targets that `policy` lets a set resolution take: with IgnoreConflicts none of a node in conflict,
    /// with MaxPrecision only each node's instances at its largest scale.
    static void _setResolutionFiltered(std::vector<InstanceCache::Instance>& targets, SetResolutionPolicy policy);
    void _xaDoSetResolution(Editor& editor, const ToolFrame& frame);
    /// Enters what a click picks, leaves the scope or the active layer, and steps out by signal.
    void _changeScope(Editor& editor, const ToolFrame& frame);
    /// A layer's row selects the layer for sculpting; a model's, camera's or primitive's enters the scope that holds
    /// it; any other row's enters the node itself.
    void scopeIntoOutlinerRow(Editor& editor, EditorXaGroup& group);
    /// Enters what the pointer picks, or with `popMode` makes it the selection of the scope that holds it.
    void _applyScopeTarget(Editor& editor, bool popMode, EditorXaGroup& scopeGroup, EditorXaGroup& selectionGroup,
                           bool returnToSculptTool);
    /// Pops the scopes that no longer exist.
    void repairScopePath(Editor& editor);
    void _onScopeEntered(Editor& editor, bool fromNonLayer);
    void _onScopeLeft(const Editor& editor);
    /// An empty active layer that is left is no longer the add-material tool's: it gives the next one its place.
    void forgetEmptyActiveLayer(const Editor& editor);

    /// Keeps the glyph of the symmetry or repetition whose button the pointer rests on for a few frames.
    void _updatePreviewRequests(const ToolFrame& frame);
    /// While an export-detail row asks for it, outlines the layers that the tools act on in the colour of their level.
    void updateExportDetailPreview(const Editor& editor, const ToolFrame& frame);

    // New layers and primitives for the add-material tool.
    void _handleMorvaneToolLayers(Editor& editor, const ToolFrame& frame);
    /// The active layer's place and settings, for the next new layer.
    void _rememberActiveLayer(const Editor& editor);
    /// Where the brush goes when a layer is made while none is active.
    enum class BrushOnNewLayer {
        /// To the place of the last active layer, where the new one starts.
        ToLastLayer,
        /// Nowhere: a stroke is under way where the user put it.
        Stays,
    };
    void _xaDoNewLayerForMorvaneTool(Editor& editor, BrushOnNewLayer brush = BrushOnNewLayer::ToLastLayer);
    /// `quiet` makes it without sounds or messages, as a new document's first primitive.
    void _xaDoNewPrimitiveForMorvaneTool(Editor& editor, PrimClass primClass, bool quiet);
    /// Until its first material the empty active layer stands under the cursor, outside any undo step.
    void followCursorWithEmptyLayer(Editor& editor);
    /// An empty layer that the add-material tool made and selected goes when the user moves on.
    void deleteEmptySelectedLayer(Editor& editor);
    /// Undoes and forgets the step that made the pending new layer, if it is still the newest. False otherwise.
    bool takeBackNewLayerStep(Editor& editor);
    bool _isActiveLayerEmpty(const Editor& editor) const;
    /// Whether a step other than a selection stroke's is held open, by a drag, a command still running or anything
    /// else. A double-click enters a group while the stroke that its press began is still open.
    bool isStepHeldOpen(const Editor& editor) const;

    ToolShared m_toolShared;
    /// Where a selection stroke of the move tool stands.
    enum class SelectionPaint : int32_t { Idle, Pressed, Selecting, Deselecting };
    SelectionPaint m_selectionPaintState = SelectionPaint::Idle;
    std::optional<EditorXaGroup> m_selectionGroup;
    ResizeGizmo m_resizeGizmo;
    /// Open while a face of the primitive is dragged.
    std::optional<EditorXaGroup> m_resizeGroup;
    /// The selected child that the stroke's press landed on, if any.
    NodeRef m_pressedOnSelected;
    ToolName m_previousTool = ToolName::Move;
    ToolName m_currentTool = ToolName::Move;
    ToolName m_requestedTool = kNoTool;
    ToolName m_hotkeyReturnTool = kNoTool;
    ToolName m_supportReturnTool = kNoTool;
    std::array<std::unique_ptr<Tool>, kToolNameCount> m_tools;
    std::array<bool, kToolNameCount> m_toolAvailable{};
    std::vector<ToolGroup> m_toolGroups;
    SnapOptions m_snapOptions;
    /// `Clock` ticks of the last tool hotkey; 0 for none.
    int64_t m_hotkeyPressTick = 0;
    /// `Clock` ticks of the last frame that found that hotkey still down.
    int64_t m_hotkeyHeldTicks = 0;
    bool m_spatialInput = false;
    /// Whether the palette was open in the previous frame, whose clicks raised the signals that this frame handles.
    bool m_paletteOpenLastFrame = false;
    VisualManager m_visuals;
    ProgressTasks m_progressTasks;
    GizmoSpace m_gizmoSpace = GizmoSpace::Local;
    Path m_sessionStatePath;
    ToolName m_lastSavedTool = kNoTool;
    /// What the next new layer takes from the last active one.
    struct LayerTemplate {
        Pose sceneFromLayer;
        Repetition symmetries;
        Repetition repetitions;
        SymmetryLocks locks{};
        /// Voxels per unit of the scene.
        float resolution = 512;
    } m_layerTemplate;
    /// The layer that the add-material tool made and that has no material yet.
    NodeRef m_pendingNewLayer;
    /// The undo step of its own that made the pending new layer.
    std::optional<int64_t> m_newLayerStep;
    SymmetryPreview m_symmetryPreview;
    /// Which export detail the layers show, 0 topology or 1 UV, and until when in `Clock` seconds.
    struct ExportDetailPreview {
        int32_t kind = 0;
        double until = 0;
    } m_exportDetailPreview;
    /// The sculpt tool that entering a layer returns to.
    ToolName m_lastSculptTool = ToolName::Morvane;
    /// Where the gizmo of the sculpt tools stood, for the return from the move tool.
    struct SculptGizmoMemory {
        NodeRef space;
        Pose sceneFromSpace, spaceFromGizmo, gizmoFromCursor;
    } m_sculptGizmo;
};

} // namespace zq
