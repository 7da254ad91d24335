// The coordinator's scene commands: hiding, duplicating, deleting, flipping, grouping, merging layers, boolean roles
// and conversion to layers. Each is one undo step; the long ones keep their group open until their
// sculpt-thread jobs end, and meanwhile block every new interaction.

#include <algorithm>
#include <map>
#include <numbers>
#include <span>
#include <utility>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/BooleanFlag.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/editing/forms/MeshConversion.h"
#include "editor/editing/nodes/RefArtManager.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/core/EnumTable.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"
#include "engine/core/Translations.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/notices/ConfirmDialog.h"

namespace zq {

namespace {

using enum NamedInput;
using Instance = InstanceCache::Instance;

/// How far one resolution step goes: the surface conversion by a root of two, the learned and interpolating methods
/// double, and the halving ones go half as far again.
constexpr double kSurfaceConversionStep = std::numbers::sqrt2;
constexpr double kDoublingMethodStep = 2;
constexpr double kHalvingMethodStep = 1.5;

/// The share of a merge's progress that meshing its result takes, next to 1 for each layer merged in.
constexpr float kMergeMeshingProgressWeight = 0.1f;

/// The outline of the group that grouping the selection would make.
constexpr color4 kGroupPreviewColor{1, 1, 1, 0.5f};

/// A long command that ends within this time plays its sound; a slower one showed its progress instead.
constexpr double kQuickCommandSeconds = 0.2;

double secondsSince(int64_t ticks) {
    return double(Clock::ticks() - ticks) * Clock::kSecondsPerTick;
}

/// Per role: its flag, its signal, its undo groups, its progress title, the sound of a quick finish and its operation.
struct BooleanRole {
    uint8_t flag;
    Signal signal;
    const char* flagGroup;
    const char* cancelGroup;
    const char* applyGroup;
    LocId progressTitle;
    SoundEvent sound;
};

const BooleanRole kBooleanRoles[] = {
    {BooleanFlag::Union, Signal::BooleanUnion, "UnionFlag+", "UnionFlag-", "UnionDo", "Edit.ToastUnionProgress",
     SoundEvent::TOOL_MORVANE_ONESHOT},
    {BooleanFlag::Subtract, Signal::BooleanSubtract, "SubtractFlag+", "SubtractFlag-", "SubtractDo",
     "Edit.ToastSubtractProgress", SoundEvent::TOOL_ERASE_ONESHOT},
    {BooleanFlag::Intersect, Signal::BooleanIntersect, "IntersectFlag+", "IntersectFlag-", "IntersectDo",
     "Edit.ToastIntersectProgress", SoundEvent::TOOL_ERASE_ONESHOT},
    {BooleanFlag::Split, Signal::BooleanSplit, "SplitFlag+", "SplitFlag-", "SplitDo", "Edit.ToastSplitProgress",
     SoundEvent::TOOL_ERASE_ONESHOT},
};

/// Voxels per unit of the scene that the instance shows.
float instanceResolution(const NodeGraph& graph, const Instance& instance) {
    const FormBigDataEntry* form = instance.getFormEntry(graph);
    return form ? form->getVoxelSize() / absScale(instance.pose) : 0;
}

/// Drops the instances without a form, and puts the finest first.
void sortMergeSources(const NodeGraph& graph, std::vector<Instance>& instances) {
    std::erase_if(instances, [&](const Instance& instance) {
        if (instance.getFormEntry(graph)) return false;
        logWarning("Unexpected: merge layer with no FBDE and therefore no SculptState");
        return true;
    });
    std::ranges::sort(instances, std::greater{},
                      [&](const Instance& instance) { return instanceResolution(graph, instance); });
}

/// The resolution that a layer at `pose` needs to keep the finest of the instances' voxels.
float mergeResolution(const NodeGraph& graph, std::span<const Instance> instances, const Pose& pose) {
    float finest = 0;
    for (const Instance& instance : instances)
        finest = std::max(finest, instanceResolution(graph, instance));
    return absScale(pose) * finest;
}

/// Where the layer that merging the selection would make stands, and its voxels per unit; none without layers to
/// merge.
struct MergePreview {
    Pose placement;
    float resolution = 0;
};
std::optional<MergePreview> mergePreview(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    std::vector<Instance> candidates = editor.instanceCache().selectedLayerInstances();
    sortMergeSources(graph, candidates);
    if (candidates.empty()) return std::nullopt;
    const SelectionPlacement placement = computeSelectionBounds(graph, editor.instanceCache(), editor.scopePath());
    const auto hit =
        std::ranges::find_if(candidates, [&](const Instance& instance) { return instance.pose == placement.pose; });
    // The layer at the placement keeps its own voxels; a new one gets the finest of the sources'.
    const float resolution = hit != candidates.end() ? hit->getFormEntry(graph)->getVoxelSize()
                                                     : mergeResolution(graph, candidates, placement.pose);
    return MergePreview{.placement = placement.pose, .resolution = resolution};
}

/// The material that covers the most surface among the instances' layers; the first of a tie.
MaterialHandle dominantMaterial(const NodeGraph& graph, std::span<const Instance> instances) {
    std::vector<std::pair<MaterialHandle, double>> sums;
    for (const Instance& instance : instances) {
        const FormBigDataEntry* form = instance.getFormEntry(graph);
        if (!form || !graph.contains(instance.node)) continue;
        const MaterialHandle material = graph.getMaterial(instance.node);
        const double voxelSize = absScale(graph.getLocalPose(instance.node)) / form->getVoxelSize();
        const cow<SculptState>& state = form->layer ? form->layer->publishedState() : cow<SculptState>();
        const double surface = state ? double(state->statistics.indexCount) : 0;
        auto sum = std::ranges::find(sums, material, &std::pair<MaterialHandle, double>::first);
        if (sum == sums.end()) sum = sums.insert(sums.end(), {material, 0.0});
        sum->second += voxelSize * voxelSize * surface;
    }
    if (sums.empty()) {
        logWarning("Unexpected: no material found");
        return {};
    }
    return std::ranges::max_element(sums, [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

} // namespace

/// The state of a long command's completion poll. Destroying it commits the group if it is still open.
struct LongCommand {
    std::optional<EditorXaGroup> group;
    int64_t startTicks = Clock::ticks();
    std::shared_ptr<ProgressTracker> tracker;
    Promise<Unit> promise;
    std::vector<Future<Result>> jobs;
    SoundEvent quickSound = SoundEvent::TOOL_MORVANE_ONESHOT;
    /// The document before the command, and the undo step that it committed while its jobs still ran (none without
    /// history); only for a command that can be taken back after its step exists.
    EditorCheckpointStateRef before;
    const Transaction* step = nullptr;

    bool jobsDone() const {
        return std::ranges::all_of(jobs, [](const Future<Result>& job) { return job.isReady(); });
    }
    bool cancelled() const { return tracker && tracker->isCancelled(); }
    /// Whether every job succeeded.
    bool finish() {
        if (secondsSince(startTicks) < kQuickCommandSeconds) playToolOneShot(quickSound);
        bool ok = true;
        for (Future<Result>& job : jobs) {
            if (job.hasException()) {
                ok = false;
                continue;
            }
            if (const Result result = job.get(); !result) {
                if (!result.isAborted()) logWarning("{}", result.error());
                ok = false;
            }
        }
        promise.setValue({});
        return ok;
    }
};

/// A conversion of models to layers under way: its undo group, its work and its progress task.
struct ConversionCompletion {
    std::optional<EditorXaGroup> group;
    std::shared_ptr<MeshConversion> conversion;
    Promise<Unit> promise;
};

/// A resolution change under way: its undo group, its progress and the jobs of its layers.
struct ResolutionJobs {
    std::optional<EditorXaGroup> group;
    std::shared_ptr<ComposedProgressTracker> tracker;
    Promise<Unit> promise;
    std::vector<Future<bool>> jobs;
    /// Started, cancelled and finished carry the same correlation id; none for a change that reports nothing.
    std::optional<analytics::Event> event;
};

namespace {

/// A change of resolution as the analytics system sees it: "upres" names its method, "downres" none.
analytics::Event resolutionEvent(bool increase, UpresMethod method) {
    analytics::Event event("AUTHORING", "ChangeResolution", "start", increase ? "upres" : "downres");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()));
    if (increase)
        event.add("x4r.upres_method", std::optional<std::string>(enumName(method)), analytics::kDimensionsScope);
    return event;
}

void sendResolutionOutcome(std::optional<analytics::Event>& event, const char* outcome) {
    if (!event) return;
    event->setClassification(nullptr, nullptr, outcome, nullptr);
    analytics::sendAnalyticsEvent(*event);
}

std::shared_ptr<ComposedProgressTracker> makeCancellableTracker() {
    auto tracker = std::make_shared<ComposedProgressTracker>();
    tracker->setCancellable(Cancellable());
    return tracker;
}

/// Holds the editor until every job of the change has ended; then takes the change back if the user cancelled it,
/// or else says with a toast whether it succeeded.
void awaitResolutionJobs(Editor& editor, const ToolFrame& frame, ResolutionJobs change, LocId successToast) {
    auto pending = std::make_shared<ResolutionJobs>(std::move(change));
    frame.arbiter.blockAllUntil([pending, successToast = std::move(successToast), &editor] {
        return Coordinator::_onChangeResolutionDone(editor, *pending, successToast);
    });
}

/// Asks how to give one world resolution to a node that shows at several scales: leave such nodes alone, or give
/// each the resolution at its largest scale. Cancel drops the sampled resolution. The question stands in the scene's
/// modal layer for as long as it is armed, which is every frame in which the request waits for an answer.
void askForResolutionPolicy(ToolShared& shared) {
    ArbiterBlockAllDialog::instance().arm([&shared] {
        guiConfirmDialog("Edit.SetResolution.ConflictTitle", "Edit.SetResolution.ConflictBody", [&shared] {
            if (zgui::gui().add(zgui::Button(kDialogCancelButton))) shared.sampledResolution.reset();
            const auto choice = [&](LocString label, SetResolutionPolicy policy) {
                zgui::Button button = kDialogContinueButton;
                button.label = std::move(label);
                if (zgui::gui().add(std::move(button))) shared.sampledResolutionStep = int32_t(policy);
            };
            choice("Edit.SetResolution.IgnoreConflicts", SetResolutionPolicy::IgnoreConflicts);
            choice("Edit.SetResolution.MaxPrecision", SetResolutionPolicy::MaxPrecision);
        });
    });
}

} // namespace

Promise<Unit> Coordinator::_addProgressTask(std::shared_ptr<ProgressTracker> tracker, LocId title, double delay) {
    return m_progressTasks.add(std::move(tracker), std::move(title), delay);
}

void Coordinator::_pollProgressTasks(InputBinder& input) {
    m_progressTasks.poll(input);
}

bool Coordinator::_onChangeResolutionDone(Editor& editor, ResolutionJobs& pending, const LocId& successToast) {
    if (!std::ranges::all_of(pending.jobs, [](const Future<bool>& job) { return job.isReady(); })) return false;
    const bool ok =
        std::ranges::all_of(pending.jobs, [](Future<bool>& job) { return !job.hasException() && job.get(); });
    editor.hooks().highlightResolution();
    if (pending.tracker->isCancelled()) {
        pending.group->rollback();
        sendResolutionOutcome(pending.event, "cancel");
    } else if (ok) {
        sendResolutionOutcome(pending.event, "success");
        editor.hooks().showInfoToast(successToast);
    } else {
        sendResolutionOutcome(pending.event, "error");
        editor.hooks().showNegativeToast("Edit.ToastResFail");
    }
    pending.promise.setValue({});
    pending.group.reset();
    return true;
}

namespace {

/// Asks for picture files, and adds them to the document as reference images.
void importRefArtFromDialog(Editor& editor) {
    const std::vector<Path> files = nativeOpenImagesDialog();
    // The notice tells where the pictures went; the import's own toast says how many.
    if (RefArtManager::import(files, editor).added > 0) raise(Signal::OpenImportRefArtNotice, DialogAction::Open);
}

} // namespace

void Coordinator::_handleSceneCommands(Editor& editor, const ToolFrame& frame) {
    const zgui::SignalTable& signals = frame.signals;
    InputBinder& input = frame.input;
    const auto run = [&](Signal signal, const char* name, TransactionFlags flags, auto&& body) {
        if (!signals.isSet(signal) || !editor.canOpenXaGroup()) return;
        std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, name, flags);
        if (group) body(*group);
    };

    const bool inUse = input.isDown(PointerInputInUse) || frame.arbiter.isRunning(Interaction::Palette);
    // The signals were raised in the previous frame, and the stamp's and the bucket's inputs are pressed by theirs: a
    // palette button clicked as the palette was let go still acts.
    const bool paletteClicked =
        std::exchange(m_paletteOpenLastFrame, frame.arbiter.isRunning(Interaction::Palette) ||
                                                  frame.arbiter.endedThisFrame(Interaction::Palette));
    if (inUse || paletteClicked) {
        run(Signal::Hide, "Hide", {}, [&](EditorXaGroup& group) {
            playSoundEvent(SoundEvent::MISC_HIDE);
            editor.hideSelection(group);
        });
        run(Signal::ShowAll, "ShowAll", {}, [&](EditorXaGroup& group) {
            playSoundEvent(SoundEvent::MISC_UNHIDE);
            editor.unhideAll(group);
        });
        const NodeRef scope = editor.scopeNode();
        if (scope && editor.graph().type(scope) == NodeType::Layer) {
            run(Signal::Duplicate, "Duplicate Scope Layer", {}, [&](EditorXaGroup& group) {
                playSoundEvent(SoundEvent::MISC_COPY);
                editor.duplicateScopeLayer(group);
            });
        } else {
            run(Signal::Duplicate, "Duplicate Selected", {}, [&](EditorXaGroup& group) {
                // The copies land exactly on the nodes that they copy.
                const std::shared_ptr<const ClipboardEntry> entry =
                    editor.feedback().anySelected() ? editor.makeClipboardEntry() : nullptr;
                if (!entry) {
                    playSoundEvent(SoundEvent::MISC_ERROR);
                    return;
                }
                playSoundEvent(SoundEvent::MISC_COPY);
                editor.pasteClipboard(group, *entry);
                editor.hooks().showInfoToast("Message.SelectionDuplicated");
            });
        }
        // During a grab of the move tool, Delete is the grab's own: it takes away the copies laid out so far and leaves
        // the grabbed nodes where they started, or deletes the grabbed nodes when there are none. The selection's
        // delete would take the originals with the copies, or other nodes than the grabbed ones.
        const int move = int(ToolName::Move);
        const bool grabbing = m_currentTool == ToolName::Move && (frame.arbiter.isRunning(Interaction::Tool, move) ||
                                                                  frame.arbiter.isRunning(Interaction::QuickTweakNode));
        if (!grabbing)
            run(Signal::Delete, "Delete", {}, [&](EditorXaGroup& group) {
                playSoundEvent(SoundEvent::MISC_DELETE);
                editor.deleteSelected(group);
            });
        if (input.wasPressed(MakeStamp, true)) _xaDoMakeLayerStamp(editor);
        // A press while any group is open is used up all the same.
        if (input.wasPressed(PaintBucketLayers, true) && editor.canOpenXaGroup(true)) {
            if (std::optional<EditorXaGroup> group =
                    EditorXaGroup::open(editor, "PaintBucket", TransactionFlag::Exclusive)) {
                group->checkpoint();
                editor.paintBucketSelection(*group, m_toolShared.packedBrushColor());
            }
        }
    }

    if (signals.isSet(Signal::ImportRefArt) && editor.canOpenXaGroup()) importRefArtFromDialog(editor);
    if (signals.isSet(Signal::ImportStamps) && editor.canOpenXaGroup())
        m_toolShared.stampCache.importStampsFromDialog();

    run(Signal::Flip, "Flip", {}, [&](EditorXaGroup& group) {
        group.checkpoint();
        // Every selected node, not only the scope's children: the nodes that a group holds keep poses of their own.
        focusFromSelection(editor.graph());
        editor.bakeFocusedCopies(group);
        // A mirror across the scope node's YZ plane, carried into the scene.
        const Pose scope = editor.sceneFromScopeNode();
        const Pose mirror{Quat(0, 1, 0, 0), Vec3(), -1};
        editor.transformFocused(group, scope * mirror * scope.inverse());
        editor.clearFocusAndCopyIndex();
        editor.updateInstanceCache();
        _resetGizmoPlacement(editor);
    });

    handleClipboardCommands(editor, frame);

    if (const std::optional<int32_t> command = signals.payload(Signal::ReorderSelected); command) {
        if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Reorder Selected"))
            if (!editor.reorder(*group, ReorderCommand(*command))) playSoundEvent(SoundEvent::MISC_BLOCKED);
    }
}

void Coordinator::_xaDoGrouping(Editor& editor, const ToolFrame& frame) {
    const zgui::SignalTable& signals = frame.signals;
    const bool any = signals.isSet(Signal::Group) || signals.isSet(Signal::Ungroup) ||
                     signals.isSet(Signal::MakeLink) || signals.isSet(Signal::Unlink) ||
                     signals.isSet(Signal::PreviewGroup);
    if (!any || isStepHeldOpen(editor)) return;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Grouping");
    if (!group) return;
    const EditorFeedback& feedback = editor.feedback();
    const bool grouping = signals.isSet(Signal::Group) && feedback.selectedInstanceCount > 0;
    if (signals.isSet(Signal::PreviewGroup) || grouping) {
        const SelectionPlacement placement =
            computeSelectionBounds(editor.graph(), editor.instanceCache(), editor.scopePath());
        // The frame that the new group would get, around what it would hold. The bounds lie in the scope node's
        // frame, which takes a group's own pose where its children's poses leave it out.
        if (signals.isSet(Signal::PreviewGroup) && !placement.bounds.isEmpty())
            m_visuals.wireBoxes.push_back({.frame = editor.sceneFromScopeNode().toMatrix(),
                                           .box = placement.bounds,
                                           .color = kGroupPreviewColor});
        if (grouping) {
            playSoundEvent(SoundEvent::MISC_GROUP_ADD_TO);
            editor.groupSelection(*group, placement.pose);
        }
    }
    if (signals.isSet(Signal::Ungroup) && feedback.selectedGroupCount > 0) {
        playSoundEvent(SoundEvent::MISC_GROUP_REMOVE_FROM);
        editor.ungroupSelection(*group);
    }
    // A CSG tree with its primitives counts among the children that a link can stand for.
    const bool linkable = feedback.selectedChildCount > 0 || feedback.selectedMultiItemCount > 0;
    if (signals.isSet(Signal::MakeLink) && linkable && feedback.selectedLinkCount == 0) {
        for (const NodeRef child : editor.childrenInScope(ChildFilter::Selected))
            editor.focusChild(child);
        editor.bakeFocusedCopies(*group);
        editor.makeLinks(*group);
        editor.clearFocusAndCopyIndex();
    }
    if (signals.isSet(Signal::Unlink) && feedback.selectedLinkCount > 0) editor.unlinkSelection(*group);
}

Coordinator::MergePreparation Coordinator::_prepareMerge(Editor& editor, EditorXaGroup& group, const Pose& mergePose,
                                                         std::vector<InstanceCache::Instance> candidates) {
    NodeGraph& graph = editor.graph();
    sortMergeSources(graph, candidates);
    if (candidates.empty()) {
        logWarning("Unexpected: nothing to merge");
        return {};
    }
    const MaterialHandle material = dominantMaterial(graph, candidates);
    const auto hit =
        std::ranges::find_if(candidates, [&](const Instance& instance) { return instance.pose == mergePose; });
    MergePreparation prepared{.ok = true};
    if (hit == candidates.end()) {
        logInfo("merging into new layer");
        prepared.target = editor.addLayer(group, mergePose, mergeResolution(graph, candidates, mergePose), true);
    } else {
        logInfo("merging into existing layer");
        prepared.target = editor.addLayer(group, hit->pose, Editor::kDefaultResolution, true);
        // The new node starts with exactly the data of the one at the placement.
        if (prepared.target) graph.setForm(prepared.target, graph.getForm(hit->node));
        candidates.erase(hit);
    }
    if (prepared.target) graph.setMaterial(prepared.target, material);
    prepared.sources = std::move(candidates);
    return prepared;
}

void Coordinator::_xaDoMerge(Editor& editor, const ToolFrame& frame) {
    if (frame.signals.isSet(Signal::PreviewMerge))
        if (const std::optional<MergePreview> preview = mergePreview(editor)) {
            m_visuals.mergePlacement = preview->placement;
            m_visuals.mergedVoxels = preview->placement * Pose::fromScale(1 / preview->resolution);
        }
    // The merge needs the scene to itself: while another step is open, such as a stroke, it does not start.
    if (!frame.signals.isSet(Signal::Merge) || !editor.canOpenXaGroup(true)) return;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Merge", TransactionFlag::Exclusive);
    if (!group) return;
    NodeGraph& graph = editor.graph();
    const SelectionPlacement placement = computeSelectionBounds(graph, editor.instanceCache(), editor.scopePath());
    const MergePreparation prepared =
        _prepareMerge(editor, *group, placement.pose, editor.instanceCache().selectedLayerInstances());
    if (!prepared.ok) return;
    const NodeRef target = prepared.target;
    const std::vector<Instance>& sources = prepared.sources;
    if (!target) {
        logWarning("Merge found no scope to put its layer in");
        group->rollback();
        return;
    }

    auto command = std::make_shared<LongCommand>();
    auto tracker = makeCancellableTracker();
    tracker->setChildCount(sources.size() + 1);
    command->tracker = tracker;
    const FormAPI view = editor.getFormAPI(*group, target, m_toolShared.packedBrushColor());
    for (const Instance& source : sources)
        command->jobs.push_back(
            view.combineUnion(*source.getFormEntry(graph), source.pose, placement.pose, tracker->createSimpleChild(1)));
    const auto meshing = tracker->createSimpleChild(kMergeMeshingProgressWeight);
    command->jobs.push_back(view.updateSurface(meshing).thenValue([](Unit) { return Result(); }));
    command->promise = _addProgressTask(tracker, "Edit.ToastMergeProgress", kShowProgressAtOnce);
    editor.deleteSelected(*group);
    graph.setSymmetries(target, placement.symmetry);
    command->group = std::move(group);
    frame.arbiter.blockAllUntil([command, &editor] {
        if (!command->jobsDone()) return false;
        const bool cancelled = command->cancelled();
        // A source that could not be united would be lost with the selection: the merge is taken back whole, as a
        // cancelled one is. The jobs leave their layers as they were; the rest of the merge goes with the group.
        const bool ok = command->finish();
        if (cancelled || !ok) command->group->rollback();
        if (!cancelled && !ok) editor.hooks().showNegativeToast("Edit.ToastBooleanFail");
        command->group.reset();
        return true;
    });
}

namespace {

/// Takes back the boolean steps of one press from the newest down to the `failed` one: every later step was combined
/// on top of its result. None of them is left to redo.
void rollBackBooleans(Editor& editor, std::span<const std::shared_ptr<LongCommand>> commands, size_t failed) {
    TransactionStack& stack = editor.undoStack();
    for (size_t i = commands.size(); i-- > failed;)
        if (commands[i]->step && stack.newestApplied() == commands[i]->step) stack.undo();
    stack.discardUnreachable();
    // Also where the stack keeps no history and so holds no step to undo.
    editor.restoreCheckpoint(*commands[failed]->before);
}

} // namespace

void Coordinator::_xaDoUnion(Editor& editor, const ToolFrame& frame, BooleanCommands& applied) {
    doBooleanRole(editor, frame, BooleanFlag::Union, applied);
}

void Coordinator::_xaDoSubtract(Editor& editor, const ToolFrame& frame, BooleanCommands& applied) {
    doBooleanRole(editor, frame, BooleanFlag::Subtract, applied);
}

void Coordinator::_xaDoIntersect(Editor& editor, const ToolFrame& frame, BooleanCommands& applied) {
    doBooleanRole(editor, frame, BooleanFlag::Intersect, applied);
}

void Coordinator::_xaDoSplit(Editor& editor, const ToolFrame& frame, BooleanCommands& applied) {
    doBooleanRole(editor, frame, BooleanFlag::Split, applied);
}

void Coordinator::doBooleanRole(Editor& editor, const ToolFrame& frame, uint8_t flag, BooleanCommands& applied) {
    const BooleanRole& role = kBooleanRoles[flag - 1];
    NodeGraph& graph = editor.graph();
    const zgui::SignalTable& signals = frame.signals;
    // A long operation that keeps its step open until it ends, as a scene import does until its paste, would take the
    // boolean into that step, and the boolean taken back on failure or cancel would take the paste with it.
    const bool joinsRunningStep = frame.arbiter.isBlockingAll() && editor.undoStack().isGroupOpen();
    if (signals.isSet(role.signal) && !editor.isExclusiveGroupOpen()) {
        // With nothing selected the group finds nothing to mark, and records nothing, as a cancel that finds no
        // role does.
        if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, role.flagGroup)) {
            bool any = false;
            graph.forEachNode([&](NodeRef node) { any |= graph.isSelected(node); });
            if (any) group->checkpoint();
            graph.forEachNode([&](NodeRef node) {
                if (graph.isSelected(node)) graph.setBoolean(node, role.flag);
            });
            graph.clearSelected();
        }
    }
    if (signals.isSet(Signal::BooleanCancel) && !editor.isExclusiveGroupOpen()) {
        // Every role goes, not only this one's; the later cancel groups find nothing and record nothing.
        if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, role.cancelGroup)) {
            bool any = false;
            graph.forEachNode([&](NodeRef node) { any |= graph.getBoolean(node) != 0; });
            if (any) group->checkpoint();
            const ScopedTimer timer("Clear Boolean");
            graph.forEachNode([&](NodeRef node) {
                if (graph.getBoolean(node) != 0) graph.setBoolean(node, 0);
            });
        }
    }
    if (editor.feedback().booleanInstances > 0 && signals.isSet(Signal::BooleanApply) &&
        !editor.isExclusiveGroupOpen() && !joinsRunningStep)
        if (std::shared_ptr<LongCommand> command = applyBoolean(editor, role.flag))
            applied.push_back(std::move(command));
}

void Coordinator::doBooleans(Editor& editor, const ToolFrame& frame) {
    BooleanCommands applied;
    _xaDoUnion(editor, frame, applied);
    _xaDoSubtract(editor, frame, applied);
    _xaDoIntersect(editor, frame, applied);
    _xaDoSplit(editor, frame, applied);
    if (applied.empty()) return;
    // One wait for all roles of the press. A failed or cancelled role takes itself and every later one back whole;
    // until then nothing else can change the scene.
    frame.arbiter.blockAllUntil([applied = std::move(applied), &editor] {
        if (!std::ranges::all_of(applied, [](const auto& command) { return command->jobsDone(); })) return false;
        std::optional<size_t> failed;
        bool cancelled = false;
        for (size_t i = 0; i < applied.size(); ++i) {
            const bool ok = applied[i]->finish();
            if (failed || (ok && !applied[i]->cancelled())) continue;
            failed = i;
            cancelled = applied[i]->cancelled();
        }
        if (!failed) return true;
        rollBackBooleans(editor, applied, *failed);
        if (cancelled)
            editor.hooks().showInfoToast("Edit.ToastBooleanCanceled");
        else
            editor.hooks().showNegativeToast("Edit.ToastBooleanFail");
        return true;
    });
}

std::shared_ptr<LongCommand> Coordinator::applyBoolean(Editor& editor, uint8_t flag) {
    const BooleanRole& role = kBooleanRoles[flag - 1];
    EditorCheckpointStateRef before = editor.captureCheckpoint();
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, role.applyGroup);
    if (!group) return nullptr;
    NodeGraph& graph = editor.graph();
    const InstanceCache& cache = editor.instanceCache();
    const std::vector<Instance> operands = cache.layerInstances(flag);
    if (operands.empty()) return nullptr;
    std::vector<Instance> targets = cache.selectedLayerInstances();
    if (targets.empty() && flag == BooleanFlag::Union) {
        const Instance& first = operands.front();
        const NodeRef layer = editor.addLayer(*group, first.pose, first.getFormEntry(graph)->getVoxelSize(), true);
        if (!layer) return nullptr;
        graph.setMaterial(layer, dominantMaterial(graph, operands));
        graph.setSelected(layer, true, 0);
        targets.push_back({layer, first.pose, graph.getForm(layer).get()});
    } else if (targets.empty()) {
        targets = cache.layerInstances(0);
    }
    if (targets.empty()) return nullptr;

    const uint32_t color = m_toolShared.packedBrushColor();
    auto command = std::make_shared<LongCommand>();
    auto tracker = makeCancellableTracker();
    command->tracker = tracker;
    command->before = std::move(before);
    command->quickSound = role.sound;
    using Combine =
        Future<Result> (FormAPI::*)(const FormBigDataEntry&, const Pose&, const Pose&, const FormAPI::Progress&) const;
    const auto combineAll = [&](const FormAPI& view, const Pose& targetPose, Combine combine) {
        for (const Instance& operand : operands)
            if (const FormBigDataEntry* form = operand.getFormEntry(graph))
                command->jobs.push_back(
                    (view.*combine)(*form, operand.pose, targetPose, tracker->createSimpleChild(1)));
    };
    /// Inside one operand, or inside the union of several.
    const auto intersectAll = [&](const FormAPI& view, const Pose& targetPose) {
        if (operands.size() == 1) return combineAll(view, targetPose, &FormAPI::combineIntersect);
        std::vector<std::pair<const FormBigDataEntry*, Pose>> items;
        for (const Instance& operand : operands)
            if (const FormBigDataEntry* form = operand.getFormEntry(graph)) items.emplace_back(form, operand.pose);
        command->jobs.push_back(view.intersectWithUnion(std::move(items), targetPose, tracker->createSimpleChild(1)));
    };
    const auto surfaced = [](Future<Unit> job) { return job.thenValue([](Unit) { return Result(); }); };
    for (const Instance& target : targets) {
        if (!graph.contains(target.node)) continue;
        const FormAPI view = editor.getFormAPI(*group, target.node, color);
        std::optional<FormAPI> copyView;
        switch (flag) {
            case BooleanFlag::Union: combineAll(view, target.pose, &FormAPI::combineUnion); break;
            case BooleanFlag::Subtract: combineAll(view, target.pose, &FormAPI::combineSubtract); break;
            case BooleanFlag::Intersect: intersectAll(view, target.pose); break;
            default:
                // The copy keeps the part outside the operands, the target the part inside them.
                copyView = editor.getFormAPI(*group, graph.duplicate(target.node, 0), color);
                combineAll(*copyView, target.pose, &FormAPI::combineSubtract);
                intersectAll(view, target.pose);
        }
        command->jobs.push_back(surfaced(view.updateSurface()));
        if (copyView) command->jobs.push_back(surfaced(copyView->updateSurface()));
    }
    // The entry counts the jobs as they end, the meshing of each target among them, so that it is not full while a
    // surface is still being made; its cancel reaches the jobs through their own trackers.
    CollectedJobs collected = collectWithProgress(std::exchange(command->jobs, {}));
    collected.progress->setCancellable(tracker->getCancellable());
    command->jobs.push_back(std::move(collected.all));
    command->promise = _addProgressTask(collected.progress, role.progressTitle, kShowProgressAtOnce);
    // The undo step exists from now on, while the jobs still run.
    const Transaction* newest = editor.undoStack().newestApplied();
    group->commit();
    if (editor.undoStack().newestApplied() != newest) command->step = editor.undoStack().newestApplied();
    return command;
}

void Coordinator::_xaDoConvertToMorvane(Editor& editor, const ToolFrame& frame) {
    if (!frame.signals.isSet(Signal::ConvertToMorvane)) return;
    const bool trees = editor.isScopeInCsg() || editor.feedback().selectedMultiItemCount > 0;
    const bool models = editor.instanceCache().selectedModelCount > 0;
    // Models convert in the background, and meanwhile nothing else may change the scene: they need it to themselves.
    if ((!trees && !models) || !editor.canOpenXaGroup(models)) return;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(
        editor, "ConversionToMorvane", models ? TransactionFlags(TransactionFlag::Exclusive) : TransactionFlags());
    if (!group) return;
    if (trees) {
        editor.convertCsgTreesToLayers(*group);
        analytics::sendAnalyticsEvent(analytics::Event("AUTHORING", "Conversion", "success", "csg-tree-to-morvane"));
    }
    if (!models) return;

    auto tracker = makeCancellableTracker();
    tracker->setMessage("Edit.MeshToSdfProgress");
    std::shared_ptr<MeshConversion> conversion = editor.convertMeshToSculpt(*group, tracker);
    if (!conversion) return;
    auto completion = std::make_shared<ConversionCompletion>(ConversionCompletion{
        std::move(group), std::move(conversion), _addProgressTask(tracker, LocId(), kShowProgressAtOnce)});
    frame.arbiter.blockAllUntil([completion, &editor] { return _onConvertToMorvaneDone(editor, *completion); });
}

bool Coordinator::_onConvertToMorvaneDone(Editor& editor, ConversionCompletion& completion) {
    if (!completion.conversion->done()) return false;
    completion.promise.setValue({});
    const bool cancelled = completion.conversion->progress->isCancelled();
    // A failed or cancelled conversion takes the trees' conversion of the same command back with it.
    if (editor.finishMeshConversion(*completion.group, *completion.conversion)) {
        analytics::sendAnalyticsEvent(analytics::Event("AUTHORING", "Conversion", "success", "static-mesh-to-morvane"));
        editor.hooks().showInfoToast("Edit.MeshToSdfDone");
    } else {
        completion.group->rollback();
        if (cancelled) {
            analytics::sendAnalyticsEvent(
                analytics::Event("AUTHORING", "Conversion", "cancel", "static-mesh-to-morvane"));
            editor.hooks().showNeutralToast("Edit.MeshToSdfCanceled");
        } else {
            analytics::sendAnalyticsEvent(
                analytics::Event("AUTHORING", "Conversion", "error", "static-mesh-to-morvane"));
            editor.hooks().showNegativeToast("Edit.MeshToSdfFail");
        }
    }
    completion.group.reset();
    return true;
}

void Coordinator::_xaDoMakeLayerStamp(Editor& editor) {
    // A press while an earlier stamp is still being made queues one more behind it.
    if (editor.isExclusiveGroupOpen()) return;
    // The group records nothing and so never becomes an undo step; it only keeps other commands out meanwhile.
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "MakeLayerStamp");
    if (!group) return;
    const NodeRef selected = editor.getSoleSelectedChild();
    if (!selected) return;
    const NodeGraph& graph = editor.graph();
    const NodeRef node = graph.checkNormalNode(selected);
    const NodeType type = graph.contains(node) ? graph.type(node) : NodeType::Group;
    if (type == NodeType::Layer) {
        if (const FormHandle& form = graph.getForm(node); form && form->layer)
            m_toolShared.stampCache.stampFromLayer(form->layer->publishedState());
    } else if (type == NodeType::Model) {
        if (const ModelHandle& model = graph.getModel(node); model)
            m_toolShared.stampCache.stampFromMesh(model->mesh, model->materials);
    } else {
        MORVANE_FAIL("Attempt to make a stamp from something other than a Layer or Model.");
    }
    group->commit();
}

void Coordinator::_xaDoChangeResolution(Editor& editor, const ToolFrame& frame) {
    const std::optional<StepDirection> payload = frame.signals.payload<StepDirection>(Signal::ResolutionChange);
    // Like the merge, the change needs the scene to itself.
    if (!payload || !editor.canOpenXaGroup(true)) return;
    // A decrease always converts the surface.
    const UpresMethod chosen = getUpresMethod();
    UpresMethod method = chosen;
    double factor = 1;
    if (*payload == StepDirection::Increase) {
        if (chosen == UpresMethod::Legacy)
            factor = kSurfaceConversionStep;
        else if (chosen == UpresMethod::HalfTinyMLP || chosen == UpresMethod::HalfBetterMLP)
            factor = kHalvingMethodStep;
        else
            factor = kDoublingMethodStep;
    } else if (*payload == StepDirection::Decrease) {
        factor = 1 / kSurfaceConversionStep;
        method = UpresMethod::Legacy;
    }
    const bool increase = factor > 1;

    std::optional<EditorXaGroup> group = EditorXaGroup::open(
        editor, "Resolution",
        TransactionFlags(TransactionFlag::ContainsLayerResolutionChange) | TransactionFlag::Exclusive);
    if (!group) return;
    NodeGraph& graph = editor.graph();
    const InstanceCache& cache = editor.instanceCache();
    std::vector<Instance> targets;
    const NodeRef scope = editor.scopeNode();
    const NodeType scopeType = scope ? graph.type(scope) : NodeType::Group;
    if (scopeType == NodeType::Layer || scopeType == NodeType::DynamicCsgTree) {
        targets.push_back({scope, editor.sceneFromScopeNode(), graph.getForm(scope).get()});
    } else if (const NodeRef tree = editor.isScopeInCsg() ? editor.getScopeCsgTree() : NodeRef()) {
        targets.push_back({tree, Pose{}, graph.getForm(tree).get()});
    } else {
        targets = cache.selectedLayerInstances();
        for (int32_t instance = 0; instance < cache.count(); ++instance)
            if (cache.selected[instance] && cache.inScope[instance] && !cache.hidden[instance] &&
                cache.formEntry[instance] && !cache.isLeaf(instance))
                targets.push_back({cache.node[instance], cache.pose[instance], cache.formEntry[instance]});
    }
    std::erase_if(targets, [](const Instance& target) { return !target.form; });
    if (targets.empty()) return;

    group->checkpoint();
    ResolutionJobs change{.group = std::move(group), .tracker = makeCancellableTracker()};
    change.event = resolutionEvent(increase, method);
    analytics::sendAnalyticsEvent(*change.event);
    change.promise =
        _addProgressTask(change.tracker, increase ? "Edit.ToastIncRes" : "Edit.ToastDecRes", kShowProgressAtOnce);
    change.jobs = editor.changeResolution(*change.group, targets, method, factor, change.tracker);
    awaitResolutionJobs(editor, frame, std::move(change), increase ? "Edit.ToastIncResOk" : "Edit.ToastDecResOk");
}

std::vector<InstanceCache::Instance> Coordinator::_collectResolutionTargets(const Editor& editor) {
    const InstanceCache& cache = editor.instanceCache();
    std::vector<Instance> targets;
    for (int32_t instance = 0; instance < cache.count(); ++instance)
        if (cache.selected[instance] && cache.inScope[instance] && !cache.hidden[instance] && cache.formEntry[instance])
            targets.push_back({cache.node[instance], cache.pose[instance], cache.formEntry[instance]});
    return targets;
}

Coordinator::ScaleConflicts Coordinator::_scaleConflicts(std::span<const InstanceCache::Instance> targets) {
    ScaleConflicts table;
    for (const Instance& target : targets) {
        const float scale = absScale(target.pose);
        auto seen = std::ranges::find_if(table.largest, [&](const auto& entry) { return entry.first == target.node; });
        if (seen == table.largest.end()) {
            table.largest.emplace_back(target.node, scale);
        } else if (seen->second != scale) {
            if (std::ranges::find(table.conflicts, target.node) == table.conflicts.end())
                table.conflicts.push_back(target.node);
            seen->second = std::max(seen->second, scale);
        }
    }
    return table;
}

bool Coordinator::_hasScaleConflict(const Editor& editor) {
    return !_scaleConflicts(_collectResolutionTargets(editor)).conflicts.empty();
}

void Coordinator::_setResolutionFiltered(std::vector<InstanceCache::Instance>& targets, SetResolutionPolicy policy) {
    const ScaleConflicts table = _scaleConflicts(targets);
    const auto inConflict = [&](const Instance& target) {
        return std::ranges::find(table.conflicts, target.node) != table.conflicts.end();
    };
    switch (policy) {
        case SetResolutionPolicy::None:
            if (!MORVANE_VERIFY(table.conflicts.empty(),
                                "There must be a policy other than 'None' if there are conflicts"))
                targets.clear();
            break;
        case SetResolutionPolicy::IgnoreConflicts: std::erase_if(targets, inConflict); break;
        case SetResolutionPolicy::MaxPrecision:
            std::erase_if(targets, [&](const Instance& target) {
                const auto seen =
                    std::ranges::find_if(table.largest, [&](const auto& entry) { return entry.first == target.node; });
                return absScale(target.pose) != seen->second;
            });
            break;
    }
}

void Coordinator::_xaDoSetResolution(Editor& editor, const ToolFrame& frame) {
    std::optional<double>& requested = m_toolShared.sampledResolution;
    // The change needs the scene to itself: the request waits while any step is open, such as a selection stroke that
    // is selecting what the change is to take.
    if (!requested || !editor.canOpenXaGroup(true)) return;
    const auto policy = SetResolutionPolicy(m_toolShared.sampledResolutionStep);
    // With a conflict the request waits for the user to say how to treat it.
    if (policy == SetResolutionPolicy::None && _hasScaleConflict(editor)) {
        askForResolutionPolicy(m_toolShared);
        return;
    }
    std::vector<Instance> targets = _collectResolutionTargets(editor);
    _setResolutionFiltered(targets, policy);
    // With nothing selected the request waits for a selection.
    if (targets.empty()) return;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(
        editor, "SetResolution",
        TransactionFlags(TransactionFlag::ContainsLayerResolutionChange) | TransactionFlag::Exclusive);
    if (!group) return;

    group->checkpoint();
    ResolutionJobs change{.group = std::move(group), .tracker = makeCancellableTracker()};
    change.promise = _addProgressTask(change.tracker, "Edit.SetResolution.ProgressLabel", kShowProgressAtOnce);
    change.jobs = editor.setResolution(*change.group, targets, *requested, change.tracker);
    requested.reset();
    m_toolShared.sampledResolutionStep = int32_t(SetResolutionPolicy::None);
    awaitResolutionJobs(editor, frame, std::move(change), "Edit.SetResolution.Success");
}

} // namespace zq
