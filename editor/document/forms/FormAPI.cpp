/*
 * Edits the voxels of one node's form by queueing jobs on its sculpt layer. On the calling thread
 * an edit checks the view, may tell the command listener, takes the form for writing and captures
 * by value what the job needs; the job then changes the `SculptLevelSet`. Most edits pass through
 * `submit`, which cuts the form's tie to its CSG tree, while `updateCsg` takes the form itself to
 * keep that tie. Edits made by dabs stay unmeshed until a later job refreshes the surface.
 */
#include "editor/document/forms/FormAPI.h"

#include "editor/document/forms/LayerJobs.h"
#include "editor/document/forms/SculptCommand.h"
#include "editor/document/graph/NodeGraph.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/csg/CsgUpdateHistory.h"
#include "sculpt/ops/warp/Warp.h"

namespace zq {
namespace {

// There is a tracker even without a parent, so jobs can use theirs without a null check.
std::shared_ptr<ComposedProgressTracker> makeJobTracker(const FormAPI::Progress& parent) {
    auto tracker = std::make_shared<ComposedProgressTracker>();
    if (parent) parent->setChild(tracker);
    return tracker;
}

/// Takes the form for writing and queues the job. On an invalid view the future holds a default value at once.
template <class Job>
auto submit(const FormAPI& form, Job job) -> decltype(submitToLayer({}, std::move(job))) {
    if (const FormBigDataEntry* entry = form.writableEntry()) return submitToLayer(entry->layer, std::move(job));
    using Outcome = std::invoke_result_t<Job&, SculptLevelSet&>;
    // A job without a result yields `Unit`, and one that returns a bool yields false.
    return makeFuture(std::conditional_t<std::is_void_v<Outcome>, Unit, Outcome>());
}

Result evaluateCsg(SculptLevelSet& levelSet, CsgTreeDiff& diff, const CsgTree& tree, CsgColorPolicy policy,
                   ComposedProgressTracker& progress) {
    const auto evaluation = progress.createChild(0.5f);
    const auto meshing = progress.createChild(0.5f);
    // If meshing throws, the level set is put back, and the diff must still describe it.
    CsgTreeDiff next = diff;
    ApplyCsgDebugData statistics;
    // Only the copy `next` is handed over, so after a failure `diff` still describes the last tree
    // that was evaluated and the next update compares against that one.
    if (const Result applied = applyCsgTree(levelSet, next, tree, evaluation.get(), policy, &statistics); !applied) {
        logWarning("{}", applied.error());
        return applied;
    }
    levelSet.refreshSurface(meshing.get());
    diff = std::move(next);
    csgUpdateHistory().append(statistics);
    return {};
}

/// The pose that takes a layer's voxels at `layerPose` into the scene.
Pose sceneFromVoxels(const Pose& layerPose, const SculptLevelSet& levelSet) {
    // At a resolution of 50, voxel 100 lies 2 units from the layer's origin. Callers do this
    // inside the job, because the resolution belongs to the state that the level set has by then.
    return layerPose * Pose::fromScale(1 / levelSet.state()->resolution);
}

/// How far the smoothing kernel reaches, in voxels: one voxel for a small brush, up to five for one of a radius of
/// `kWidestAt` voxels at full strength.
float smoothingKernelRadius(float radius, float strength) {
    constexpr float kNarrowestAt = 0.375f, kWidestAt = 31;
    constexpr float kWideningStart = 0.25f;
    constexpr float kWidening = 4;
    // Up to a radius of about 8 voxels, a quarter of the range, the kernel stays at 1 whatever the
    // strength. A radius of 15.6875 gives a size of 0.5 and a widening of 1/3, so a strength of
    // 0.5 makes the kernel about 1.67.
    const float size = std::clamp((radius - kNarrowestAt) / (kWidestAt - kNarrowestAt), 0.0f, 1.0f);
    const float widening = std::clamp((size - kWideningStart) / (1 - kWideningStart), 0.0f, 1.0f);
    return widening * strength * kWidening + 1;
}

// There is no lock, so the listener must be set on the thread that makes the edits; `tell` is
// called there and not from the jobs.
std::function<void(const SculptCommand&)>& commandListener() {
    static std::function<void(const SculptCommand&)> listener;
    return listener;
}

// `paintBucket`, the combinations and `setState` do not come through here, so a listener sees only
// part of the edits.
void tell(SculptCommand command) {
    if (const auto& listener = commandListener()) listener(command);
}

template <class Command>
Command booleanCommand(NodeRef node, const BrushDab& dab) {
    Command command;
    command.id = node;
    command.prim = dab.shape;
    // The command describes a stroke from one pose to another; a single dab does not travel, so
    // both ends are the same.
    command.path = {.prevSpaceFromOrigin = dab.pose, .currSpaceFromOrigin = dab.pose};
    command.sym = dab.symmetry;
    command.col = dab.color;
    return command;
}

// Only the two stamp kinds refer to data outside the shape itself. A parametric stamp needs both
// its object and a formula in it.
bool hasItsData(const SdFunction& shape) {
    if (shape.func == SdFuncType::Stamp) return shape.stampGrid != nullptr;
    return shape.func != SdFuncType::ParametricStamp || (shape.parametricStamp && shape.parametricStamp->formula);
}

} // namespace

void setSculptCommandListener(std::function<void(const SculptCommand&)> listener) {
    // An empty function ends the listening, as `tell` tests for one.
    commandListener() = std::move(listener);
}

// The graph and the group are kept as plain pointers and must outlive the view, though not the
// jobs it queues.
FormAPI::FormAPI(NodeGraph& graph, NodeRef node, CheckpointRecorder* group, uint32_t color)
    : m_graph(&graph), m_node(node), m_group(group), m_color(color | kOpaqueBlack) {}

bool FormAPI::hasForm() const {
    // The node may have been removed since the view was made, so `contains` has to come before the
    // column is indexed.
    return m_graph && m_graph->contains(m_node) && m_graph->columns().form[m_node.index];
}

bool FormAPI::isValid() const {
    if (hasForm()) return true;
    logSevere("Invalid FormAPI");
    return false;
}

FormBigDataEntry* FormAPI::takeForWriting() const {
    if (!isValid()) return nullptr;
    // The held pick state is lifted out before the checkpoint and put on the writable entry
    // afterwards. It thus follows the form being edited, and an entry that a snapshot shares does
    // not keep it.
    cow<SculptState> pickState = std::move(m_graph->getForm(m_node)->pickState);
    // The checkpoint has to come before the form is taken: a snapshot made here shares the form,
    // and that sharing is what makes `getWritableForm` copy it. In the other order the snapshot
    // could already hold the edit.
    if (m_group) m_group->checkpoint();
    FormBigDataEntry* entry = m_graph->getWritableForm({&m_node, 1});
    entry->pickState = std::move(pickState);
    return entry;
}

FormBigDataEntry* FormAPI::writableEntry() const {
    FormBigDataEntry* entry = takeForWriting();
    if (!entry) return nullptr;
    // After a free edit the voxels no longer match the tree. If these stayed, `updateCsg` could
    // take an equal tree for already applied, or evaluate a difference against voxels that have
    // since changed.
    entry->sourceFunction.reset();
    entry->csgTreeDiff.reset();
    return entry;
}

void FormAPI::holdPickState() const {
    if (!isValid()) return;
    // The entry is reached without a checkpoint or a copy, since holding a state for picking is
    // not an edit of the document.
    FormBigDataEntry* entry = m_graph->getForm(m_node).get();
    entry->pickState = entry->layer->publishedState();
}

void FormAPI::releasePickState() const {
    if (isValid()) m_graph->getForm(m_node)->pickState.reset();
}

void FormAPI::applyDab(const BrushDab& dab, BooleanOperator op, const char* operationName) const {
    if (!isValid()) return;
    if (!hasItsData(dab.shape)) {
        logSevere("invalid {}", operationName);
        return;
    }
    if (op == BooleanOperator::Union) tell(booleanCommand<UnionCmd>(m_node, dab));
    if (op == BooleanOperator::Subtract) tell(booleanCommand<SubtractCmd>(m_node, dab));
    if (op == BooleanOperator::Intersect) tell(booleanCommand<IntersectCmd>(m_node, dab));
    submit(*this, [dab, op](SculptLevelSet& levelSet) {
        // Solid blocks that a union opens take the dab's own colour; the other edits that set a
        // fill use `m_color`.
        if (op == BooleanOperator::Union) levelSet.setFillColor(packColorRGBA8(color4(dab.color)));
        const OpStats statistics =
            applySdFunction(levelSet, dab.shape, dab.pose, dab.symmetry, {.color = dab.color}, op);
        // The developer windows follow what erasing and intersecting cost; adding material would crowd them out.
        if (op != BooleanOperator::Union) OpStatsHistory::instance().append(statistics);
    });
}

void FormAPI::addMorvane(const BrushDab& dab) const {
    // The form is taken here for its flag and once more by `submit`, so one dab calls the group's
    // checkpoint twice, and a recorder has to cope with that.
    FormBigDataEntry* entry = writableEntry();
    if (!entry) return;
    entry->isNew = false;
    applyDab(dab, BooleanOperator::Union, "addMorvane");
}

void FormAPI::erase(const BrushDab& dab) const {
    applyDab(dab, BooleanOperator::Subtract, "erase");
}

void FormAPI::intersect(const BrushDab& dab) const {
    applyDab(dab, BooleanOperator::Intersect, "intersect");
}

void FormAPI::paint(const SdFunction& shape, const Pose& pose, const Paint& paint) const {
    if (!isValid()) return;
    tell(PaintCmd{.id = m_node,
                  .prim = {.sdfunction = shape, .spaceFromOrigin = pose},
                  .colSrgb = paint.color,
                  .rate = paint.rate,
                  .hardness = paint.hardness});
    // Copying `m_color` into `fill` keeps `this` out of the capture, as the view may be gone when
    // the job runs.
    submit(*this, [=, fill = m_color](SculptLevelSet& levelSet) {
        levelSet.setFillColor(fill);
        applyPaint(levelSet, shape, pose, paint);
    });
}

void FormAPI::paintBucket(uint32_t color) const {
    submit(*this, [color, fill = m_color](SculptLevelSet& levelSet) {
        levelSet.setFillColor(fill);
        applyPaintBucket(levelSet, color);
    });
}

void FormAPI::smooth(const SmoothUtils::Dab& dab, float strength) const {
    if (!isValid()) return;
    tell(SmoothCmd{.id = m_node,
                   .position = dab.centre,
                   .radius = dab.radius,
                   .strength = strength,
                   .speedScalar = dab.speedScalar,
                   .direction = dab.direction,
                   .applyType = dab.applyType});
    SmoothUtils::Dab widened = dab;
    // This replaces any kernel radius the caller has set in the dab.
    widened.kernelRadius = smoothingKernelRadius(dab.radius, strength);
    submit(*this, [widened, fill = m_color](SculptLevelSet& levelSet) {
        levelSet.setFillColor(fill);
        SmoothUtils::apply(levelSet, widened);
    });
}

Future<Result> FormAPI::combine(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                CombineOperator op, const Progress& progress) const {
    // `submitPair` is called directly, without the fallback in `submit`, so an invalid view needs
    // its own answer before the form is touched.
    if (!isValid()) return makeFuture(Result(Result::internalError("Invalid FormAPI")));
    const bool bothNew = other.isNew && m_graph->getForm(m_node)->isNew;
    FormBigDataEntry* entry = writableEntry();
    // A union of two new forms is still new, and one with any other form is not. Subtracting and
    // intersecting leave the flag alone.
    if (op == CombineOperator::Union) entry->isNew = bothNew;
    return entry->layer->manager().submitPair(
        entry->layer, other.layer,
        [=, tracker = makeJobTracker(progress), fill = m_color](SculptLevelSet& target, SculptLevelSet& source) {
            target.setFillColor(fill);
            source.setFillColor(fill);
            const Pose pose = relativePose(sceneFromVoxels(targetPose, target), sceneFromVoxels(sourcePose, source));
            return combineLevelSet(target, source, pose, op, tracker.get());
        });
}

Future<Result> FormAPI::combineUnion(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                     const Progress& progress) const {
    return combine(other, sourcePose, targetPose, CombineOperator::Union, progress);
}

Future<Result> FormAPI::combineSubtract(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                        const Progress& progress) const {
    return combine(other, sourcePose, targetPose, CombineOperator::Subtract, progress);
}

Future<Result> FormAPI::combineIntersect(const FormBigDataEntry& other, const Pose& sourcePose, const Pose& targetPose,
                                         const Progress& progress) const {
    return combine(other, sourcePose, targetPose, CombineOperator::Intersect, progress);
}

Future<Result> FormAPI::intersectWithUnion(std::vector<std::pair<const FormBigDataEntry*, Pose>> items,
                                           const Pose& targetPose, const Progress& progress) const {
    std::vector<std::pair<std::shared_ptr<SculptLayer>, Pose>> sources;
    // The job holds the layers by shared ownership, so the item pointers need to be valid only
    // during this call.
    for (const auto& [item, pose] : items)
        sources.emplace_back(item->layer, pose);
    FormBigDataEntry* entry = writableEntry();
    if (!entry) return makeFuture(Result(Result::internalError("Invalid FormAPI")));
    // The scratch layer has the voxel size of this form, so the union is built directly in the
    // target's voxels.
    const std::shared_ptr<SculptLayer> united = entry->layer->manager().makeSculptLayer(entry->getVoxelSize());
    return submitToLayer(
        entry->layer,
        [=, sources = std::move(sources), tracker = makeJobTracker(progress),
         fill = m_color](SculptLevelSet& target) -> Result {
            SculptLevelSet& unionSet = united->levelSet();
            // One child for each source, one for meshing the union and one for the final
            // intersection: three items make five.
            tracker->setChildCount(sources.size() + 2);
            const Pose targetFromScene = sceneFromVoxels(targetPose, target).inverse();
            unionSet.setFillColor(fill);
            for (const auto& [layer, pose] : sources) {
                SculptLevelSet& source = layer->levelSet();
                source.setFillColor(fill);
                // With both layers at the same pose, a source resolution of 100 and a target
                // resolution of 50, source voxel 200 goes to 2 in the scene and to voxel 100 in
                // the target.
                const Result united = combineLevelSet(unionSet, source, targetFromScene * sceneFromVoxels(pose, source),
                                                      CombineOperator::Union, tracker->createChild(1).get());
                // The target has not been touched yet, so a source that fails or is cancelled
                // leaves it as it was.
                if (!united) return united;
            }
            unionSet.refreshSurface(tracker->createChild(1).get());
            target.setFillColor(fill);
            // The identity pose is right because the union already lies in the target's voxels.
            return combineLevelSet(target, unionSet, {}, CombineOperator::Intersect, tracker->createChild(1).get());
        });
}

Future<bool> FormAPI::applyWarpMove(const MoveToolState& state, const Pose& layerPose, const Progress& progress) const {
    // `hasForm` stays silent here, since `submit` reports an invalid view itself; `isValid` would
    // log it twice.
    if (hasForm()) tell(WarpCmd{.id = m_node, .state = state, .sceneFromInstance = layerPose});
    return submit(*this, [state, layerPose, tracker = makeJobTracker(progress),
                          fill = m_color](SculptLevelSet& levelSet) {
        constexpr float kMovingWeight = 3, kMeshingWeight = 1;
        tracker->setChildCount(2);
        // With weights of 3 and 1, moving accounts for three quarters of the progress and meshing
        // for the last one.
        const auto moving = tracker->createChild(kMovingWeight);
        const auto meshing = tracker->createChild(kMeshingWeight);
        levelSet.setFillColor(fill);
        if (const Result moved = warp::applyMove(state, sceneFromVoxels(layerPose, levelSet), levelSet, moving.get());
            !moved) {
            logWarning("{}", moved.error());
            return false;
        }
        levelSet.refreshSurface(meshing.get());
        return true;
    });
}

Future<Result> FormAPI::deformSurface(SurfaceDeformation::Desc desc, const Pose& layerPose) const {
    if (hasForm()) tell(SurfaceDeformationCmd{.id = m_node, .desc = desc, .sceneFromInstance = layerPose});
    // The listener has received its copy by now, so `desc` can be moved into the job and from
    // there into the stroke, which is why the lambda is mutable and can run only once.
    return submit(*this, [desc = std::move(desc), layerPose, fill = m_color](SculptLevelSet& levelSet) mutable {
        levelSet.setFillColor(fill);
        return SurfaceDeformation::applyStroke(std::move(desc), sceneFromVoxels(layerPose, levelSet).inverse(),
                                               levelSet);
    });
}

CsgUpdateResult FormAPI::updateCsg(CsgTree tree, const Progress& progress) const {
    if (!isValid()) return std::nullopt;
    const FormBigDataEntry* current = m_graph->getForm(m_node).get();
    const CsgColorPolicy policy = csgColorMapping();
    // The colour policy is compared as well, so changing only that evaluates an equal tree again.
    if (current->sourceFunction && *current->sourceFunction == tree && current->csgColorPolicy == policy)
        return std::nullopt;

    tell(CsgTreeCmd{.id = m_node, .csgtree = tree});
    // `writableEntry` would drop the diff here, and with it the record of what was evaluated last.
    FormBigDataEntry* entry = takeForWriting();
    entry->isNew = false;
    // The tree is recorded when its job is queued, not when it finishes, so a second call with an
    // equal tree submits nothing even while the first is pending.
    entry->sourceFunction = std::make_shared<const CsgTree>(std::move(tree));
    entry->csgColorPolicy = policy;
    // Successive jobs share this object and update it on the sculpt thread, so the main thread
    // only passes the pointer on. After a free edit has dropped it, evaluation starts over from an
    // empty diff.
    if (!entry->csgTreeDiff) entry->csgTreeDiff = std::make_shared<CsgTreeDiff>();
    return submitToLayer(entry->layer, [source = entry->sourceFunction, diff = entry->csgTreeDiff, policy,
                                        tracker = makeJobTracker(progress)](SculptLevelSet& levelSet) {
        return evaluateCsg(levelSet, *diff, *source, policy, *tracker);
    });
}

Future<Unit> FormAPI::updateSurface(const Progress& progress) const {
    if (hasForm()) tell(UpdateSurfaceCmd{.id = m_node});
    // Meshing goes through `submit` like an edit, so it too calls the checkpoint and drops the CSG
    // tree. `updateCsg` needs no call to this, as its own job refreshes the surface.
    return submit(*this, [tracker = makeJobTracker(progress)](SculptLevelSet& levelSet) {
        levelSet.refreshSurface(tracker.get());
    });
}

Future<Unit> FormAPI::timeSculptThread(uint64_t& ticks) const {
    // An invalid view leaves `ticks` unchanged. Otherwise, starting from 0, a first job at clock
    // 5000 stores 5000 and a second at 5600 stores 600, the time between the two.
    if (!hasForm()) return makeFuture(Unit());
    // It reads the clock and leaves the layer alone, so it needs none of the rollback that an edit of the layer
    // keeps, whose copy of the blocks still to mesh grows with every edit before the surface is made.
    return via(m_graph->getForm(m_node)->layer->manager().executor(),
               [&ticks] { ticks = static_cast<uint64_t>(Clock::ticks()) - ticks; });
}

Future<bool> FormAPI::updateSurfaceOnly() const {
    return submit(*this, [](SculptLevelSet& levelSet) { return levelSet.updateSurface(); });
}

Future<Unit> FormAPI::setState(cow<SculptState> state) const {
    // The state is moved from the caller into the job and on into the level set, so handing it
    // over makes no copy on the way.
    return submit(
        *this, [state = std::move(state)](SculptLevelSet& levelSet) mutable { levelSet.setState(std::move(state)); });
}

} // namespace zq
