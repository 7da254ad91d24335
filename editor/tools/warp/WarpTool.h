#pragma once

#include <optional>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/Repetition.h"
#include "editor/tools/Tool.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/warp/PointerSet.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace zq {

class InstanceCache;
class NodeGraph;
class ToolShared;
struct MovePreview;

/// One pass of a warp over the layers, for a brush that moves from `fromPose` to `toPose` in the scene: what it
/// reaches, and what it hands on, the deformation jobs that it queued with their progress and weight, or the preview.
struct WarpApplyContext {
    const ToolShared& shared;
    const InstanceCache& cache;
    /// The undo group that the jobs join.
    XaGroupRef group;
    /// While a layer instance in the scope is selected, the warp reaches only selected instances.
    bool selectionOnly = false;
    Pose fromPose, toPose;
    /// Takes each instance's deformers as its job is queued.
    MoveToolState* state = nullptr;
    WeightedTrackers trackers;
    std::vector<Future<bool>> futures;
    /// The record that the preview pass fills, and whether the pass takes down the layers that it shows.
    MovePreview* preview = nullptr;
    bool insertLayers = false;
};

/// The deformers of one layer instance for a brush that moves from `from` to `to`, both in the scene: one for each
/// symmetric copy of the brush, as the instance at `sceneFromLayer` sees it, at most `MoveToolState::kMaxDeformers`.
std::vector<CoMoveToolStateDeformer> warpDeformers(const BrushState& brush, const Repetition& symmetry,
                                                   const Pose& sceneFromLayer, const Pose& from, const Pose& to);

/// Drags material with the brush: what lies under the brush where the drag began follows it to where the drag is now,
/// and the material around it follows less and less. The elastic warp moves the whole layer as an elastic solid; the
/// rigid warp moves what the brush holds rigidly, weighted by a falloff. By default the whole drag is applied once,
/// when it ends, as one undo step behind a progress entry; without `single` it is applied piece by piece while the
/// sculpt thread is idle. Main thread only.
class WarpTool : public Tool {
public:
    explicit WarpTool(bool elastic, std::vector<BrushShapeEntry> palette);

    bool exclusiveInteraction() const override { return true; }
    void onInteractionBegin(Editor& editor, ToolShared& shared) override;
    void onInteractionEnd(Editor& editor, ToolShared& shared, bool canceled) override;
    void prepare(const ToolPrepareInput& input) override;
    void preUpdate(const Tool::UpdateInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void draw(const Tool::DrawInput& input) override;
    float feedbackIntensity() const override;
    std::optional<BrushState*> brushState() override { return &m_brush; }
    ToolName supportTool() const override { return ToolName::Smooth; }
    /// The single application's edit is made after the interaction, by its completion.
    bool owesEdit() const override { return m_endPending; }

    /// The deformation of the running stroke, as it is handed to the sculpt thread.
    const MoveToolState& state() const { return m_state; }
    const std::vector<Pose>& strokePoses() const { return m_strokePoses; }
    /// Between the first frame of a single-application stroke and the end of its application.
    bool isSingleApplyPending() const { return m_singleApplyPending; }
    /// The layer states that the running stroke's preview shows deformed.
    const PointerSet& previewLayers() const { return m_previewLayers; }

    /// The developer's pictures of the deformation's fields, drawn in every frame in which the tool is current.
    struct FieldViews {
        bool showScrewCurve = false;
        bool showHedgehogs = false;
        bool showDisplacementField = false;
        bool showPathlines = false;
    };
    FieldViews& fieldViews() { return m_fieldViews; }

    /// While the deformers are locked the deformation stays the one that was locked, strokes apply nothing and the
    /// preview and the field views show it. Locking keeps the deformation as it is; unlocking ends its application.
    bool deformersLocked() const { return m_deformersLocked; }
    void setDeformersLocked(bool locked);
    const MoveToolState& lockedState() const { return m_lockedState; }
    /// One file for each kind of warp, among the user's assets.
    Path lockedDeformersFile() const;
    /// Locks the deformers with what the file holds. A file that cannot be read changes nothing; one that the
    /// deformation's reader stops in still locks what was read before it stopped.
    Result loadLockedDeformers();
    /// The locked deformation.
    Result saveLockedDeformers() const;

private:
    /// The context of a pass from the stroke's first pose to its last.
    WarpApplyContext applyContext(const Editor& editor, const ToolShared& shared) const;
    /// Queues a deformation of each instance of the node that the warp reaches, when the node is a layer.
    void _applyToLayer(WarpApplyContext& context, Editor& editor, NodeRef node);
    /// Queues the deformation of every layer that the warp reaches, in the order of the graph.
    void applyToLayers(WarpApplyContext& context, Editor& editor);
    /// Hands the whole stroke to the sculpt thread, and blocks new interactions until it is done.
    void applyStroke(const Tool::UpdateInput& input);
    void fillState(const ToolShared& shared, float outerRadius);
    /// Shows the whole stroke on the surfaces of the layers that it reaches, until its application is done.
    void previewStroke(const Tool::UpdateInput& input);
    /// The preview's deformers of each instance of the node that the warp reaches, when the node is a layer.
    void _previewLayer(WarpApplyContext& context, const NodeGraph& graph, NodeRef node);
    void drawFieldViews() const;

    bool m_elastic;
    BrushState m_brush;
    std::vector<Pose> m_strokePoses;
    /// The brush's scale for the running stroke.
    float m_cursorScale = 1;
    /// How large the scene stands in the room, as of the last update.
    float m_roomScale = 1;
    /// Where the brush was placed in the hand when the running stroke began; none for a stroke begun at the desk.
    std::optional<PlacementMode> m_savedSpatialPlacement;
    MoveToolState m_state;
    bool m_deformersLocked = false;
    MoveToolState m_lockedState;
    FieldViews m_fieldViews;
    bool m_singleApplyPending = false;
    /// The interaction has ended and its single application is still to be queued.
    bool m_endPending = false;
    /// Taken on the stroke's first preview frame: a layer whose state is replaced after it, or that is added after
    /// it, shows no preview, so that an applied warp is not shown deformed once more.
    PointerSet m_previewLayers{kPreviewLayerCapacity};
    static constexpr size_t kPreviewLayerCapacity = 16;
};

class ElasticWarpTool final : public WarpTool {
public:
    ElasticWarpTool();

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Warp.Elastic.Name"; }
    ToolName toolName() const override { return ToolName::ElasticWarp; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolElasticWarp"; }
};

class InelasticWarpTool final : public WarpTool {
public:
    InelasticWarpTool();

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Warp.Inlastic.Name"; }
    ToolName toolName() const override { return ToolName::InelasticWarp; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolInelasticWarp"; }
};

} // namespace zq
