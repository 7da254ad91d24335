#pragma once

#include "editor/document/forms/CheckpointRecorder.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeRef.h"
#include "engine/core/Result.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/ops/brush/Painting.h"
#include "sculpt/ops/combine/Combining.h"
#include "sculpt/ops/deform/LevelSetSmoothing.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane {
class SimpleProgressTracker;
} // namespace morvane

namespace zq {

class NodeGraph;

/// Engaged when an update was submitted.
using CsgUpdateResult = std::optional<Future<Result>>;

/// One application of a brush, in the layer's voxel space.
struct BrushDab {
    SdFunction shape;
    Pose pose;
    BrushSymmetry symmetry;
    /// In sRGB.
    color3 color{1, 1, 1};
};

/// The editing view of one node's form, from `NodeGraph::getFormAPI`. An operation takes the form for writing on the
/// main thread and queues a job for the sculpt thread; dropping its future neither waits for the job nor cancels it.
/// On an invalid view it only logs.
class FormAPI {
public:
    /// May be null. It is given the job's own tracker as its child.
    using Progress = std::shared_ptr<SimpleProgressTracker>;

    FormAPI() = default;
    FormAPI(NodeGraph& graph, NodeRef node, CheckpointRecorder* group, uint32_t color);

    bool isValid() const;
    /// Records the group's checkpoint and copies a shared form. The form no longer stands for a CSG tree.
    FormBigDataEntry* writableEntry() const;

    /// Until it is released, rays hit the form as it is now.
    void holdPickState() const;
    void releasePickState() const;

    // These five change voxels only. `updateSurface` shows the result of any number of them.

    void addMorvane(const BrushDab& dab) const;
    void erase(const BrushDab& dab) const;
    void intersect(const BrushDab& dab) const;
    /// `pose` places the shape in the layer's voxel space.
    void paint(const SdFunction& shape, const Pose& pose, const Paint& paint) const;
    /// `color` is sRGB, as RGBA8.
    void paintBucket(uint32_t color) const;

    /// Smooths the distances around `dab.centre`, in the layer's voxels. The kernel widens with the radius, and
    /// `strength` from 0 to 1 widens it further.
    void smooth(const SmoothUtils::Dab& dab, float strength) const;

    // The combinations carry `other` from `sourcePose` into this form at `targetPose`, both scene poses of the layers.
    // They fail, leaving this form as it was, when the combination cannot be made or is cancelled.

    Future<Result> combineUnion(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                const Progress& progress = {}) const;
    Future<Result> combineSubtract(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                   const Progress& progress = {}) const;
    Future<Result> combineIntersect(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                    const Progress& progress = {}) const;
    /// Keeps only what lies inside the union of `items`, each a form at its scene pose.
    Future<Result> intersectWithUnion(std::vector<std::pair<const FormBigDataEntry*, Pose>> items,
                                      const Pose& targetPose, const Progress& progress = {}) const;

    /// Runs a warp on the form at `layerPose`, the deformers being in the scene, and publishes the result. The future
    /// tells whether it succeeded; a warp that fails leaves the form as it was.
    Future<bool> applyWarpMove(const MoveToolState& state, const Pose& layerPose, const Progress& progress = {}) const;
    /// Applies one surface dab whose poses and lengths are in the scene, the form being at `layerPose`. Only voxels
    /// change: `updateSurface` shows it.
    Future<Result> deformSurface(SurfaceDeformation::Desc desc, const Pose& layerPose) const;

    /// Makes the form the tree's solid, evaluating only what differs from the last tree, and publishes it. Nothing is
    /// submitted when the two are equal. A tree that cannot be evaluated is logged and leaves the voxels as they are.
    CsgUpdateResult updateCsg(CsgTree tree, const Progress& progress = {}) const;

    /// Meshes what has changed and publishes the result.
    Future<Unit> updateSurface(const Progress& progress = {}) const;
    /// Queues a job behind the form's edits that replaces `ticks` by the sculpt thread's clock less `ticks`, in the
    /// ticks of `Clock`: two stamps around some edits leave the time that those took. `ticks` must outlive the job.
    /// The form is not taken for writing.
    Future<Unit> timeSculptThread(uint64_t& ticks) const;
    /// Whether anything had changed. Nothing is published.
    Future<bool> updateSurfaceOnly() const;
    /// Installs a state without publishing it.
    Future<Unit> setState(cow<SculptState> state) const;

private:
    /// `isValid` without the report.
    bool hasForm() const;
    /// `writableEntry`, except that the form keeps its CSG tree.
    FormBigDataEntry* takeForWriting() const;
    void applyDab(const BrushDab& dab, BooleanOperator op, const char* operationName) const;
    Future<Result> combine(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                           CombineOperator op, const Progress& progress) const;

    NodeGraph* m_graph = nullptr;
    NodeRef m_node;
    CheckpointRecorder* m_group = nullptr;
    /// What a solid block turns out to be coloured when an edit opens it.
    uint32_t m_color = 0xFFFF00FF;
};

} // namespace zq
