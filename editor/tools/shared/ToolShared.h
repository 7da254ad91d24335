#pragma once

#include <optional>

#include "editor/document/graph/NodeRef.h"
#include "editor/editing/status/EditorFeedback.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/input/PressDetector.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/shared/BrushDynamics.h"
#include "editor/tools/shared/GridSnap.h"
#include "editor/tools/stamps/ParametricStampCache.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeSource.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "engine/core/Clock.h"
#include "engine/math/Color.h"
#include "engine/math/Ray.h"

namespace morvane {
class ColorPickerView;
}

namespace zq {

class Coordinator;
class Editor;
class FormAPI;
class Tool;
struct ToolFrame;

/// Which of the pointer's visuals the headset shows for the current tool.
enum class PointerRayKind : int32_t {
    None,
    /// A dot at the tip.
    Tip,
    /// The pick ray of the gizmo's handles.
    PickRay,
    /// An aiming line onto the surface or the guide.
    Aim,
    /// A ring above the tip.
    Ring,
    /// The ray that picks what to scope into or sample.
    HandleRay,
};

/// Where the stroke is projected: onto the surface under the pointer, a plane or a line.
struct PlacementGuide {
    enum class Kind : int32_t { Surface, Plane, Line };

    bool enabled = false;
    bool enabledAlt = false;
    bool alignToSurface = false;
    Kind kind = Kind::Surface;
    Vec3 anchor;
    Quat anchorRotation;
    Vec3 normal{0, 0, 1};
    Pose viewPose;
};

/// What a projection onto the guide found.
struct GuideHit {
    bool hit = false;
    std::optional<Vec3> point;
    std::optional<Vec3> normal;
};

/// One brush shape in a layer instance's voxel space, for a walker's callback.
struct LayerBrush {
    PosedSdFunction function;
    const FormAPI& form;
    NodeRef layer;
    /// The layer's symmetry, for the walker that leaves the copies to the sculpt thread.
    Repetition symmetry;
    /// Takes the scene into the voxels of the layer's instance that the brush reaches; with the walker that expands
    /// the copies, into those of the original.
    Pose voxelFromScene;
};

/// What a brush walk does while the sculpt thread still works: nothing, as a stroke's frames do, or queue its work
/// behind the thread's, for the end that an ended stroke still owes.
enum class WhenSculptThreadBusy : int32_t { Skip, Queue };

/// A stroke that applies in every frame, and one that applies once, in the frame that the press is complete.
inline constexpr int32_t kStrokeContinuous = 0, kStrokeSingle = 1;
/// A stroke whose brush eases after the pointer by the press and the time.
inline constexpr int32_t kStrokeEased = 2;

/// How a projection guide is taken when a stroke starts.
enum class GuideKind : int32_t {
    None,
    /// The plane through the first hit that faces the viewer.
    ViewPlane,
    /// The surface's tangent plane at the first hit.
    SurfacePlane,
    /// The line along the surface's normal at the first hit.
    Normal,
};

/// How a tool's brush preview looks.
struct CursorPreviewStyle {
    enum class Kind : int32_t { Material, Shell, ColoredShell, RawShell };

    Kind kind = Kind::Shell;
    /// sRGB with alpha: the fill, and the outline.
    color4 color1, color2;
    /// Packed outline colours of the tool's state.
    uint32_t extraA = 0, extraB = 0;
};

/// Where the depth-sample interaction last found a surface under the pointer, which a camera takes as its focus. Kept
/// for the process; main thread.
struct DepthSample {
    /// From the eye that looked, in scene units.
    float distance = 0;
    Vec3 point;
};
DepthSample& lastDepthSample();

/// The state that all tools share and that outlives a tool switch: the pointer, the brush dynamics, the cursor and
/// gizmo poses, the brush colour and the shared brush. The coordinator owns it and calls it at fixed points of its
/// frame; tools set its per-frame requests in their prepare step. Main thread only.
class ToolShared {
public:
    /// A pointer that the tools follow: the desktop's or a tracked controller's. The shared state picks one of its
    /// two each frame and reads the ray through this.
    class Applicator {
    public:
        virtual ~Applicator() = default;

        /// Where the ray starts and how it is turned, in the device's space, and the pointing direction in that frame.
        virtual PointerInputState inputState() const = 0;
        /// The pointing ray of `inputState`, carried through `transform` into another space.
        virtual Ray ray(const Pose& transform = {}) const;
        /// That ray with how far around it a pick reaches, and whether a tracked controller gives it.
        virtual PointerRay pointerRay(const Pose& transform) const = 0;

    protected:
        Applicator() = default;
        Applicator(const Applicator&) = default;
        Applicator& operator=(const Applicator&) = default;
    };

    /// The pointer of the desktop: the camera's pose and the direction of the pointer in the camera's frame.
    class Applicator2D : public Applicator {
    public:
        PointerInputState inputState() const override { return {pointerPose, direction}; }
        /// The ray with no pick radius, for the desktop.
        PointerRay pointerRay(const Pose& transform) const override;

        /// Its scale is +1 or -1.
        Pose pointerPose;
        Vec3 direction{0, 1, 0};
    };

    /// The pointer of a tracked controller: the tool sits at a tip offset from the hand, one for each group of tools
    /// and each kind of controller, which the support hand can drag (grip adjustment).
    class Applicator3D : public Applicator {
    public:
        /// Controllers and styluses.
        static constexpr int32_t kKinds = 2;

        Applicator3D();
        /// The tail's description points into the applicator's own dots.
        Applicator3D(const Applicator3D&) = delete;
        Applicator3D& operator=(const Applicator3D&) = delete;

        /// Steps the hand, grip adjustment and the tail. True when grip adjustment reset the tip and is over.
        bool updateHand(int32_t group, const HandInput& input);

        /// The tip relative to the hand, mirrored for a left-handed user: of the current group, or of `group`.
        Pose toolOffset() const { return toolOffset(toolGroup); }
        Pose toolOffset(int32_t group) const;
        /// Where the ray starts and how it is turned, in the room, and the pointing direction in that frame.
        Pose pointerPose() const { return handPose * toolOffset(); }
        Vec3 direction() const { return stylus ? Vec3{0, 1, 0} : Vec3{-1, 0, 0}; }
        /// Both of those, with the tail, in the room.
        PointerInputState inputState() const override { return {pointerPose(), direction(), &tail}; }
        /// The hand of a primary controller whose grip is at `primaryDevice`.
        Pose handAt(const Pose& primaryDevice) const;
        /// The pointer as a pose that aims along its +y: at the tip of `group` for the hand at `hand`, turned from the
        /// hand onto the ray, rigid and unscaled. What the interface in the room aims and touches with.
        Pose aimPose(const Pose& hand, int32_t group) const;
        /// The ray with the pick radius of the hand's scale in the scene.
        PointerRay pointerRay(const Pose& transform) const override;
        /// Whether the offset of the tool's group is the reset one.
        bool hasResetOffset(ToolName tool) const;
        /// The position that grip adjustment resets a tip to.
        Vec3 resetPosition() const;

        /// Controller kind, then tool group.
        std::array<std::array<Pose, kToolOffsetGroups>, kKinds> toolOffsets;
        Pose handScenePose;
        Pose handPose;
        int32_t toolGroup = 0;
        float pickRadius = 0.035f;
        Pose gripStartPrimary;
        Pose gripStartSupport;
        /// How far grip adjustment moved the tip in the last frame, in the room's units.
        float gripDistance = 0;
        /// The dots of the tail, spaced along its curve.
        std::vector<Vec3> tailPoints;
        ToolTail tail;
        /// Of the dominant hand; set by `updateHand`.
        bool stylus = false;
        bool leftHanded = false;

    private:
        int32_t kind() const { return stylus ? 1 : 0; }
        /// The pointing direction of `pointer` in the room.
        Vec3 along(const Pose& pointer) const;
        void buildTail(const Pose& sceneFromRoom);
    };

    /// What the coordinator hands the update each frame.
    struct FrameInput {
        Editor* editor = nullptr;
        Coordinator* coordinator = nullptr;
        Tool* tool = nullptr;
        const ToolFrame* frame = nullptr;
        bool surfacePlacement = false;
        /// The gizmo's frame: the active layer's, or with `useScopeFrame` that of the scope's parent.
        Pose layerFramePose;
        Pose scopeFramePose;
        bool useScopeFrame = false;
        int32_t owner = 0;
        bool secondaryPlacement = false;
        /// In the scene; its scale is the scene's relative to the viewer.
        Pose viewerPose;
        Pose sceneFromRoom;
        /// The constraints on the stroke pose: a grid in the gizmo's frame, turns of 360 / `rotationSnapSteps`
        /// degrees in it, and a line or a plane through where the stroke started.
        bool gridSnapOn = false;
        bool rotationSnapOn = false;
        int32_t rotationSnapSteps = 8;
        bool lineLockOn = false;
        bool planeLockOn = false;
    };

    /// What the tracked controllers and the arbiter say of the hands this frame.
    struct SpatialInput {
        InputBinder& input;
        InteractionArbiter& arbiter;
        bool stylus = false;
        bool leftHanded = false;
    };

    ToolShared();
    ToolShared(const ToolShared&) = delete;
    ToolShared& operator=(const ToolShared&) = delete;
    ~ToolShared();

    /// Before the coordinator asks the current tool for its brush: clears the requests of the frame before.
    void beginToolFrame(Editor& editor, const EditorFeedback& feedback, const InteractionArbiter& arbiter);
    /// From the editor's frame, before the coordinator's update. `pointer` is in the world, `direction` in its frame;
    /// the controllers are read while spatial input is in use.
    void updateInputPoses(const SpatialInput& spatial, const Pose& pointer, const Pose& sceneFromWorld, Vec3 direction);
    /// What the input in use gives, as `updateInputPoses` left it: the controller's while spatial input is in use,
    /// else the desktop pointer's while that is, else a pointer at the origin along +y.
    PointerInputState pointerState() const;
    /// Whether the tool's tip stands where grip adjustment resets it; always on the desktop, which has no tip.
    bool isToolOffsetDefault(ToolName tool) const { return !m_spatial || applicator3D.hasResetOffset(tool); }
    /// The pointer that the tools follow: the desktop's while pointer input is in use, else the controller's.
    const Applicator& activeApplicator() const;
    /// The pointer that the interface follows, in the room, for the input in use by `input` now: while the
    /// controllers are in use, the tools' pointer from where the primary controller is, at the tip of the group that
    /// the tools asked for, as a pose that aims along its +y; while the desktop pointer is in use, its pose; else the
    /// identity.
    Pose interfacePointerPose(const InputBinder& input) const;
    bool isSpatialInput() const { return m_spatial; }
    /// Whether the controllers are the input in use, as the binder has just found: what asks before this frame's
    /// update, such as whether a press starts the tool, then asks of the placement for the input that pressed.
    void setSpatialInput(bool spatial) { m_spatial = spatial; }
    /// The flip gesture's arrows and label, while its step ran in this frame.
    void drawFlipGesture(PrimitiveDraw& draw) const;
    /// Shows where the tracked controller's tool is: its tail, its tip or its aim, the support hand's marker and the
    /// busy spinner. `sceneFromRoom` carries the controllers' rays into the scene.
    void drawPointerVisuals(Editor& editor, PrimitiveDraw& draw, const InteractionArbiter& arbiter,
                            const Pose& sceneFromRoom) const;
    void update(const FrameInput& input);

    /// Whether the current tool applies in this frame.
    bool isStrokeTriggered(const InteractionArbiter& arbiter) const;
    /// The stroke's pressure, eased in as it is pressed, between the current tool's least pressure and 1: the pen's or
    /// the mouse button's at the desktop, the trigger's in the headset or, with the advanced controls of controllers
    /// that feel force, the thumb rest's. The trigger itself only starts and ends the stroke. 0 without a tool.
    float pressureFactor() const;
    /// Whether the support controller's tip lies within the grip marker around the tool's tip, where its trigger takes
    /// hold of the tip to move it (grip adjustment), by this frame's controllers. Never without tracked controllers.
    bool supportReachesGrip(const InputBinder& input) const;
    /// The brush colour, packed as 0xFFBBGGRR from sRGB.
    uint32_t packedBrushColor() const;
    /// Gives the colour picker the brush colour as its first palette entry, and the sizes of its rings and corners.
    void publishColor(morvane::ColorPickerView& picker) const;
    color3 brushColorRgb() const;
    /// Makes `rgb`, in sRGB, the brush colour, and remembers it for the next run.
    void setColorRgb(color3 rgb);
    /// The placement mode of the current brush for the input in use, or none without a brush.
    std::optional<PlacementMode> placementMode() const;
    bool isGizmoPlacement() const { return placementMode() == PlacementMode::Gizmo; }
    /// Whether a stroke applies the brush only as it starts, like a stamp at the gizmo.
    bool isSingleDabStroke() const { return strokeMode == kStrokeSingle || isGizmoPlacement(); }
    /// Whether the brush stamps with a stamp that the user picked and that is still being read.
    bool isPickedStampPending() const;
    /// The box, in the gizmo's frame, that its handles stand around: what the tool holds, or else the brush. Left as
    /// it is without either.
    void computeBrushBounds(Aabb3f& box) const;
    /// Moves the gizmo by `delta`, taken after it. The gizmo keeps a unit rotation and a scale of ±1.
    void moveGizmo(const Pose& delta);
    /// Applies this frame's drag of the gizmo's handles, recorded in `gizmoUndoGroup` when it is open: where the gizmo
    /// stands after it. A drag of the knob leaves its factor in `gizmoScaleFactor`.
    Pose updateShapeGizmo(const GizmoFrameInput& input);

    /// `pose` carried onto the placement guide along the line of sight from the pointer, as the stroke pose is; none
    /// when the guide is on and that line meets nothing.
    std::optional<Pose> projectFromPointer(const Pose& pose, GuideHit* hit = nullptr) const;

    /// The shape at `pose`, sweeping from `sweptFrom`, as the current brush would stamp it. Empty without a brush.
    PosedSdFunction makeBrushFunction(const Pose& pose, const Pose& sweptFrom) const;

    /// Hands the callback the brush in each visible layer instance of the scope, or only in the selected ones if any
    /// are selected, and updates the surfaces that received work. False, with nothing done, when the scope is gone or
    /// the sculpt thread is busy, unless `whenBusy` queues the work behind the thread's. This one hands over one shape
    /// with the layer's symmetry.
    bool applyBrushToLayersSymmetric(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& sweptFrom,
                                     const std::function<void(const LayerBrush&)>& apply,
                                     WhenSculptThreadBusy whenBusy = WhenSculptThreadBusy::Skip);
    /// The same, with a shape for each symmetric copy.
    bool applyBrushToLayersExpanded(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& sweptFrom,
                                    const std::function<void(const LayerBrush&)>& apply,
                                    WhenSculptThreadBusy whenBusy = WhenSculptThreadBusy::Skip);

    /// Hands the callback the brush once for each layer below the scope, through one of its instances: the selected one
    /// while any layer is selected, else the one nearest to `pose`; the cut shows in every instance, as they share
    /// the layer's form. Links below the scope are not followed. False, with nothing done, when the scope is gone or
    /// the sculpt thread is busy.
    bool applyBrushToLayersOnce(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& previous,
                                const std::function<void(const LayerBrush&)>& apply);

    /// Fills `visuals` with the brush's preview at `pose`, repeated for the active layer's symmetry.
    void drawCursorPreview(Editor& editor, VisualManager& visuals, const Pose& pose, const Pose& sweptFrom,
                           const CursorPreviewStyle& style) const;

    // Per-frame requests of the current tool, cleared by `beginToolFrame`.

    /// `kStrokeContinuous`, `kStrokeSingle`, or a higher mode that eases the brush after the pointer.
    int32_t strokeMode = kStrokeContinuous;
    GuideKind guideKind = GuideKind::None;
    bool useShapeGizmo = false;
    /// In the headset, the controller's ray of `pointerRayKind` picks what is hovered in the next frame.
    bool publishPointerRay = false;
    /// The flip gesture may mirror the brush in the headset.
    bool flipEnabled = false;
    /// The box that the gizmo's handles stand around, in its frame, when it is not the brush's.
    std::optional<Aabb3f> gizmoBox;
    /// What the gizmo's scale knob asked for in this frame: the brush's size update applies it, and a tool that scales
    /// what it holds, or its stroke, takes it while the brush stands still.
    float gizmoScaleFactor = 1;
    bool snapshotLayersAtStroke = false;
    /// The brush's size and hardness follow their inputs only while the tool's stroke is not running.
    bool brushInputNeedsIdleTool = false;
    /// The stroke does not apply in this frame, or its pose is held.
    bool strokeStopped = false;
    bool strokeFrozen = false;

    /// The press of the primary action, from 0 to 1; 0 under gizmo placement.
    float primaryAmount = 0;
    float previousPrimaryAmount = 0;
    /// Eased towards the `StrokeParamA` input.
    float strokeParamA = 1;
    /// Clicks of the primary input, stepped once an update with its raw value.
    PressDetector pressDetector;

    /// The brush of the current tool, or `sharedBrushState`; null for a tool without a brush.
    BrushState* brushState = nullptr;
    BrushState sharedBrushState;
    Tool* currentTool = nullptr;
    int32_t owner = 0;
    EditorFeedback frameFeedback;

    Applicator2D applicator2D;
    Applicator3D applicator3D;
    /// The tip-offset group that the current tool asked for, and which of the pointer's visuals it shows.
    int32_t toolGroup = kToolOffsetSurface;
    PointerRayKind pointerRayKind = PointerRayKind::Tip;
    /// The support controller with its fixed offset, and with the tip's offset, in the room; the latter also in the
    /// scene.
    Pose supportHandPose;
    Pose supportPointerPose;
    Pose supportPointerScenePose;
    /// `pointerScenePose` at the end of the update before.
    Pose previousPointerScenePose;
    /// The stroke pose after its first projection, in this update.
    std::optional<Pose> rawStrokePose;
    /// The brush went onto the surface in the last update.
    bool surfacePlacementInput = false;
    /// How long a blocking task has held the tools, in seconds.
    float blockedTime = 0;
    /// How far this frame's stroke stands from the controller's tip: 0 at the tip, 1 from 0.4 hand scales away, and
    /// always 1 on the desktop. The smooth brush grows with it.
    float proximityFade = 1;
    StrokeSmoother strokeSmoother;
    LazyFollower lazyFollower;
    SteadyFollower steadyFollower;
    /// Where the snapped stroke and the cursor are drawn: they glide from one cell of the grid to the next.
    PoseFollower snappedFollower;
    PoseFollower cursorFollower;
    PlacementGuide placementGuide;

    /// The flip gesture: while FlipGesture is held, the support hand moved along one of its own axes mirrors the brush
    /// across the plane across that axis when it is let go.
    struct FlipGestureState {
        /// The support frame, 5 cm up the support controller in the scene, when the gesture began.
        Pose start;
        bool active = false;
        /// Of the last step: the support frame turned as it is now but where it began, the brush's frame, the axis
        /// the hand moved furthest along (-1 for none) and how far the other axes have faded, from 0 to 1.
        Pose handFrame;
        Pose cursorFrame;
        int32_t axis = -1;
        float fade = 0;
        /// The step ran this frame with the gesture under way, its release included, so that its arrows and label
        /// show; a gesture whose step is not run, as while the tool is away, shows nothing.
        bool shown = false;
    };
    FlipGestureState flipState;
    /// The mirror that the flip gesture added to the brush: a turn and the sign of a scale. Reset when a stroke starts
    /// in the headset.
    Pose flipOffset;

    /// Where the grid snap last put the stroke, in the gizmo's frame, and its step.
    GridSnap gridSnap;

    /// In the scene, with unit scale.
    Pose pointerScenePose;
    /// After snapping and constraints.
    Pose snappedStrokePose;
    /// The brush, in the scene.
    Pose sceneFromCursor;
    Pose sceneFromGizmo;
    /// Set by each write that changes `sceneFromGizmo`; cleared by `beginToolFrame`.
    bool gizmoChanged = false;
    /// The gizmo's handles and their picking.
    GizmoHandles gizmoHandles;
    TransformGizmo gizmoHandleStates;
    /// Whether the gizmo's tuning file has yet to be read: it is, in the first frame that shows the gizmo.
    bool gizmoParamsPending = true;
    /// The undo step of a sculpt tool's drag of the gizmo, open while the drag is held.
    std::optional<EditorXaGroup> gizmoUndoGroup;

    /// The brush alphas of the surface tools.
    AlphaTexturesManager alphaTextures;
    /// The stamp folders that the stamp browser shows.
    VolumeShapeTreeCache shapeTreeCache;
    /// The stamp that a brush whose source is a stamp stamps with; it also makes stamps from layers.
    StampCache stampCache;
    /// The plug-in that a brush whose source is a parametric stamp evaluates.
    ParametricStampCache parametricStampCache;
    /// The browser's and the tools' one view of the three; it selects and deletes stamps.
    VolumeShapeSource shapeSource;

    hsvcolor colorHsv;
    /// The world resolution that the resolution picker took from a layer, for the selected layers to take; and how to
    /// treat a node that shows at several scales (`SetResolutionPolicy`).
    std::optional<double> sampledResolution;
    int32_t sampledResolutionStep = 0;
    /// Above 0, the camera window's series of stills all round frames everything shown rather than the selection.
    int32_t frameAll = 0;
    /// The colour under the pointer while sampling, in sRGB; cleared every update.
    std::optional<color3> sampledColor;
    /// The resolution picker runs and the pointer rests on a surface, whose cells then show; set by every update.
    bool resolutionUnderPointer = false;

    /// Layers whose stroke-start state rays hit for the running stroke.
    std::vector<NodeRef> touchedLayers;

private:
    /// Hands the editor the controller's ray that picks the next frame's hover, when `publishPointerRay` asks for it:
    /// the pick ray as far as the tip reaches, or the handle ray whole.
    void publishPointer(const FrameInput& input) const;
    /// The support controller's pointer from its grip.
    Pose supportTipOffset() const;
    /// The stamp caches' frame, and a stamp just made becoming the brush's.
    void updateStampSources();
    Pose computeStrokePose(const FrameInput& input, GuideHit& hit);
    /// The stroke pose on the grid, at the turns and on the line or plane that the constraints ask for.
    Pose applySnapping(const FrameInput& input, const Pose& stroke);
    Pose projectPlacement(const Pose& source, const Ray& ray, GuideHit* hit) const;
    void captureGuide(const FrameInput& input, const Pose& stroke, const GuideHit& hit);
    /// The line that a stroke along the surface's normal keeps to, while it does.
    void drawLineGuide() const;
    void decideCursor(const FrameInput& input, const Pose& stroke, const GuideHit& hit);
    /// Places the cursor at `cursor`, the stroke with the tool's offset, mirrored as the flip gesture leaves it, and
    /// runs the gesture where the tool enables it.
    void composeCursor(const FrameInput& input, const Pose& cursor);
    /// One frame of the flip gesture, with the brush's turn `relative` from the view and its frame `cursor`; it starts
    /// only where the press is the gesture's and not the palette's (`pressIsFlips`).
    void runFlipGesture(const FrameInput& input, const Pose& relative, const Pose& cursor, bool pressIsFlips);
    /// `hit` is what this frame's stroke pose met on the guide or the surface.
    void updateBrush(const FrameInput& input, const GuideHit& hit);
    void snapshotLayersAtStrokeStart(const FrameInput& input);
    /// Reads the colour under the pointer while a sampling interaction runs, and takes it when colour sampling ends.
    void sampleSurface(const FrameInput& input);

    Editor* m_editor = nullptr;
    /// Spatial input was in use at the last `updateInputPoses`.
    bool m_spatial = false;
    /// And pointer input.
    bool m_pointerInUse = false;
    FrameClock m_frameClock;
    /// Seconds since the update before.
    float m_dt = 0;
    float m_lastPrimaryAmount = 0;
    bool m_releaseLatched = false;
    /// A placement asked for while a stroke runs. It comes once the stroke has ended, since a stroke ends by the input
    /// of the placement that began it, and after a tool switch that waits with it.
    std::optional<PlacementMode> m_heldPlacement;
};

/// The radius of the grip marker around the tool's tip, in the hand's units.
inline constexpr float kGripReach = 0.03f;

/// The editor core's decisions on grip adjustment in one frame, taken after those on the tool: while the support
/// controller's tip reaches the grip marker, a press of its trigger starts grip adjustment beside the tool, which ends
/// when the trigger is let go. True while grip adjustment may start or runs, so that the press starts nothing else.
bool arbitrateGripAdjust(InteractionArbiter& arbiter, InputBinder& input, const ToolShared& shared);

/// The same place and turn at size one, mirrored as before.
Pose withUnitScale(Pose pose);

/// Dashes `dash` long with gaps as long, from `from` towards `to`, their colours running from one end's to the other's;
/// the last may run past `to`. Nothing for a line of no length.
void drawDashedLine(PrimitiveDraw& draw, Vec3 from, Vec3 to, float dash, color4 fromColor, color4 toColor);

/// A rotation whose z axis is `normal`, turned about it to face the frame's z axis, or its x axis when the two nearly
/// align.
Pose orientToSurface(Vec3 normal, const Pose& frame);

/// The hue, saturation and value of an sRGB colour.
hsvcolor hsvFromRgb(color3 rgb);
/// Each channel as round(255 c), red in the lowest byte, alpha 255.
uint32_t packBrushColor(color3 rgb);

} // namespace zq
