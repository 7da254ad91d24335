/*
 * Works out in the background how many polygons the export of each chosen asset would give per
 * scene instance, and draws the counts in the Export mode's menu and tooltip. Drawing drives the
 * work: the row function asks for a generation, and that call publishes the one that has ended and
 * starts another when the document's state hash has changed. A start selects the assets in turn
 * inside an exclusive group, reads the instance cache for each, hands the payload work to the pool
 * and rolls the group back. Jobs and main thread share the map in progress and an atomic count of
 * running jobs.
 */
#include "editor/panels/export/ExportEstimateRows.h"

#include <atomic>
#include <memory>

#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/export/ExportPayloadBuilder.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/export/ExportDetailRows.h"
#include "editor/panels/export/ExportQueue.h"
#include "engine/core/Assert.h"
#include "engine/core/LocalizedNumbers.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "exchange/payload/Payload.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PanelHeader.h"
#include "ui/widgets/basic/Text.h"

namespace zq {
namespace {

using namespace zgui;

constexpr float kMenuWidth = 272;

struct EstimateGeneration {
    AssetEstimates published;
    /// Filled by the running generation; each job writes only its own entry.
    std::shared_ptr<AssetEstimates> inProgress;
    // Jobs hold this counter too, so it lives as long as they do. Zero means that nothing writes
    // to `inProgress` any more.
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
    // True from the start of a generation until it is published. With `running` at zero it tells
    // that a result is waiting.
    bool started = false;
    // Without this, a first document hash of 0 would equal the initial `revision` and no
    // generation would start.
    bool everStarted = false;
    int64_t revision = 0;
};

EstimateGeneration& generation() {
    static EstimateGeneration state;
    return state;
}

/// Starts the estimate of the asset whose node is selected alone: counts now, and the share of its target for each
/// instance on the pool.
void startExportEstimate(Editor& editor, AssetEstimate& estimate, const meshio::ExportOptions& options,
                         const std::shared_ptr<std::atomic<int>>& running,
                         const std::shared_ptr<AssetEstimates>& holder) {
    // Counted before any work begins and taken back on each way out: the two early returns, the
    // failed payload and the finished walk.
    ++*running;
    const InstanceCache& cache = editor.instanceCache();
    estimate.topology = options.topology.value_or(meshio::ExportTopology::Triangles);
    // Quads take the quad target; triangles and raw mesh both take the triangle target. An unset
    // target reads as 0.
    estimate.target = estimate.topology == meshio::ExportTopology::Quads ? options.targetQuadCount.value_or(0)
                                                                         : options.targetTris.value_or(0);
    // One zero for each instance of the cache as it stands with this asset selected. A failed job
    // leaves them all zero, and the rows then pass over the asset.
    estimate.perEntry.assign(size_t(cache.count()), 0);
    estimate.counts = exporter::countExportPolygons(cache, options);
    if (options.fileFormat == meshio::FileFormat::vdb) {
        estimate.state = AssetEstimate::State::VolumeFormat;
        --*running;
        return;
    }
    // A raw mesh is still counted with global adaptivity on; the other topologies only get a text
    // that says why there is no count.
    if (options.globalAdaptivity.value_or(false) && estimate.topology != meshio::ExportTopology::RawMesh) {
        estimate.state = AssetEstimate::State::GlobalAdaptivity;
        --*running;
        return;
    }
    estimate.state = AssetEstimate::State::Computed;
    // The walk up from each instance: its parent, and the node it shows, read now while the document holds still.
    std::vector<int32_t> parents(size_t(cache.count()));
    std::vector<NodeRef> nodes(size_t(cache.count()));
    std::vector<uint8_t> selected(size_t(cache.count()));
    for (int32_t i = 0; i < cache.count(); ++i) {
        parents[size_t(i)] = cache.parentInstance[i];
        nodes[size_t(i)] = cache.node[i];
        selected[size_t(i)] = cache.ownerSelected[i];
    }
    // The first selected instance whose parent is not: the walks end there.
    int32_t top = -1;
    if (options.content == meshio::Content::Selection)
        for (int32_t i = 0; i < cache.count() && top < 0; ++i)
            if (selected[size_t(i)] && (parents[size_t(i)] < 0 || !selected[size_t(parents[size_t(i)])])) top = i;

    // Only the payload is built as for a volume file. The estimate in the job still gets the
    // asset's own options.
    meshio::ExportOptions asVolumes = options;
    asVolumes.fileFormat = meshio::FileFormat::vdb;
    std::shared_ptr<ProgressTracker> tracker;
    // A plain pointer holds here because std::map does not move its entries when others are added,
    // and the captured `holder` keeps the map alive until the job ends.
    AssetEstimate* target = &estimate;
    exporter::buildExportPayload(editor.graph(), cache, asVolumes, tracker)
        .via(asyncExecutor())
        .thenTry([target, holder, options, running, parents = std::move(parents), nodes = std::move(nodes),
                  top](Try<exporter::PayloadResult>&& built) {
            if (built.hasException() || !built.value().ok()) {
                logWarning("  {} - Error", target->name);
                --*running;
                return;
            }
            std::vector<uint32_t> own(parents.size(), 0);
            exporter::estimatePayloadPolyCount(**built.value(), options, own);
            // Each instance counts once in every ancestor, also when a group shows a node twice.
            std::vector<std::vector<NodeRef>> received(parents.size());
            // Say instances 3 and 4 both show node N below group 1, whose parent is 0, and each
            // has 100 polygons. The walk from 3 adds 100 to 3, 1 and 0. The walk from 4 adds 100
            // to 4, finds N already received at 1 and stops, because everything above 1 has
            // counted N as well. So 1 and 0 stay at 100.
            for (size_t i = 0; i < own.size(); ++i) {
                if (own[i] == 0) continue;
                for (int32_t at = int32_t(i); at >= 0; at = parents[size_t(at)]) {
                    std::vector<NodeRef>& seen = received[size_t(at)];
                    if (std::ranges::find(seen, nodes[i]) != seen.end()) break;
                    seen.push_back(nodes[i]);
                    target->perEntry[size_t(at)] += own[i];
                    // `top` itself still gets its share. When `top` is -1 the walk runs on to the
                    // root.
                    if (at == top) break;
                }
            }
            // Comes after the last write, since the main thread moves the map out as soon as it
            // reads zero.
            --*running;
        });
}

/// The instance that the menu or tooltip is about: from the first marked one, up while the parent is marked too.
int32_t targetInstance(const InstanceCache& cache, bool hoverToo) {
    // With `hoverToo`, selected and hit instances count alike on the way up. If 4 is hit, its
    // parent 2 is selected and 2's parent 0 is neither, the result is 2.
    const auto marked = [&](int32_t i) {
        return cache.selected[i] || (hoverToo && cache.hovered[i] == HoverMode::Hit);
    };
    int32_t found = -1;
    // A hit under the pointer wins over the selection, which is searched only if nothing was hit.
    // Without either the result is -1.
    if (hoverToo)
        for (int32_t i = 0; i < cache.count() && found < 0; ++i)
            if (cache.hovered[i] == HoverMode::Hit) found = i;
    for (int32_t i = 0; i < cache.count() && found < 0; ++i)
        if (cache.selected[i]) found = i;
    while (found >= 0 && cache.parentInstance[found] >= 0 && marked(cache.parentInstance[found]))
        found = cache.parentInstance[found];
    return found;
}

LocString displayNameOf(const NodeGraph& graph, NodeRef node) {
    const LocId name = graph.getDisplayName(node);
    return LocString::format("Zq.Name_s", name.text());
}

} // namespace

// Each call moves the cycle on by what is possible now: wait for jobs, publish what they left, or
// start anew. Nothing here waits, so a generation is published only when some later call comes.
bool generateExportEstimates(const GuiAccessibleState& state) {
    EstimateGeneration& gen = generation();
    if (*gen.running > 0) return true;
    // The whole map is replaced, so assets that are no longer chosen vanish with it. A generation
    // that found no chosen asset publishes an empty map.
    if (gen.started) {
        gen.published = std::move(*gen.inProgress);
        gen.inProgress.reset();
        gen.started = false;
    }
    Editor* editor = state.editor;
    // False lets the caller draw the last published estimates while the editor is busy, even if
    // they belong to an earlier state of the document.
    if (!editor || !editor->hasDocument() || !editor->canOpenXaGroup(true) || ExportQueue::instance().isBusy() ||
        !editor->sculptLayers().checkQueuesEmpty())
        return false;
    // A step that only picks another selection leaves every estimate as it was.
    const int64_t revision = editor->undoStack().getDocumentStateHash();
    if (gen.everStarted && revision == gen.revision) return false;
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(*editor, "Will be canceled: generate estimate", TransactionFlag::Exclusive);
    // The revision is not recorded yet, so the next call tries again.
    if (!group) return false;
    gen.started = gen.everStarted = true;
    // Taken before the selections below, so it describes the state to which the rollback returns.
    gen.revision = revision;
    gen.inProgress = std::make_shared<AssetEstimates>();
    // A copy, because selecting the assets changes the editor's scope path.
    const std::vector<ScopeElement> scope = editor->scopePath().elements;
    bool any = false;
    for (const assets::AssetEntry& entry : assets::listAssets(editor->graph()).entries) {
        if (!entry.record || !entry.record->isChosen) continue;
        any = true;
        // The generation in the key keeps a node apart from an earlier one that used the same
        // slot.
        AssetEstimate& estimate = (*gen.inProgress)[{entry.node.index, entry.node.generation}];
        estimate.node = entry.node;
        estimate.name = entry.name;
        // Copied, so that forcing the content to the selection leaves the asset's own record
        // alone.
        meshio::ExportOptions options = entry.record->exportOptions;
        options.content = meshio::Content::Selection;
        // The order matters: the estimate reads the selection from the instance cache, which must
        // be rebuilt after each pick.
        selectNodeInScope(*editor, *group, entry.node);
        editor->updateInstanceCache();
        startExportEstimate(*editor, estimate, options, gen.running, gen.inProgress);
    }
    if (any) editor->setScopePathFlagged(*group, scope);
    group->rollback();
    // The cache still shows the last asset's selection until it is rebuilt from the rolled-back
    // document.
    editor->updateInstanceCache();
    // True even if every asset ended at once, as volume formats do: their result is published by
    // the next call.
    return true;
}

const AssetEstimates& publishedExportEstimates() {
    return generation().published;
}

// Clears only what is published. A generation still running is left to end and be published, and
// the recorded revision stays.
void discardExportEstimates() {
    generation().published.clear();
}

LocString exportEstimateText(const AssetEstimate& estimate, int32_t entry) {
    switch (estimate.state) {
        case AssetEstimate::State::VolumeFormat: return "Export.Estimate.NAVolume";
        case AssetEstimate::State::GlobalAdaptivity: return "Export.Estimate.NAGlobalAdaptivity";
        case AssetEstimate::State::Computed: break;
        default: MORVANE_FAIL("Unknown state"); return {};
    }
    const char* word = nullptr;
    switch (estimate.topology) {
        case meshio::ExportTopology::Triangles: word = "Export.Estimate.Triangles"; break;
        case meshio::ExportTopology::Quads: word = "Export.Estimate.Quads"; break;
        case meshio::ExportTopology::RawMesh: word = "Export.Estimate.RawMesh"; break;
        default: MORVANE_FAIL("Unknown topology"); return {};
    }
    // An index outside the counts, such as -1, reads as 0 polygons.
    const uint32_t count =
        entry >= 0 && size_t(entry) < estimate.perEntry.size() ? estimate.perEntry[size_t(entry)] : 0;
    return LocString::format("Zq.Localized_s", std::string(formatApproximateCount(count).text()) + " " +
                                                   std::string(LocString(word).text()));
}

void guiExportEstimateRows(const GuiAccessibleState& state, int32_t entry) {
    // This call is what keeps the estimates up to date; while a generation runs, no rows are
    // drawn.
    if (entry < 0 || !state.editor || generateExportEstimates(state)) return;
    const InstanceCache& cache = state.editor->instanceCache();
    // The tooltip's body runs later than the search that gave it `entry`, so the cache may have
    // shrunk since.
    if (entry >= cache.count()) return;
    bool first = true;
    for (const auto& [key, estimate] : publishedExportEstimates()) {
        // An asset without a count still gets a row with the reason. A computed count of zero gets
        // none.
        const bool counted = estimate.state != AssetEstimate::State::Computed ||
                             (size_t(entry) < estimate.perEntry.size() && estimate.perEntry[size_t(entry)] != 0);
        if (!counted) continue;
        bool under = false;
        // The asset must be shown by `entry` itself or by one of its ancestors, so a row with a
        // reason does not appear at instances outside that asset.
        for (int32_t at = entry; at >= 0 && !under; at = cache.parentInstance[at])
            under = cache.node[at] == estimate.node;
        if (!under) continue;
        // The heading waits for the first asset that passes, so a list without rows has no heading
        // either.
        if (first) {
            const auto header = gui().add(Row{.alignH = Align::Justify, .hugV = true});
            gui().add(Body{.label = "Export.Estimate.Polycount"});
            gui().add(Body{.label = "Export.Estimate.NameAndTargetPolyCount"});
            first = false;
        }
        const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
        gui().add(Body{.label = exportEstimateText(estimate, entry), .zone = {.size = Size::Small}});
        gui().add(Spacer{.size = 12});
        gui().add(Body{.label = LocString::format("Export.Estimate.NameAndTargetPolyCount_ss", estimate.name,
                                                  formatApproximateCount(estimate.target).text()),
                       .zone = {.size = Size::Small}});
    }
}

void guiExportContextMenu(const GuiAccessibleState& state) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    const InstanceCache& cache = editor.instanceCache();
    // Only the selection counts here, not the hover. With nothing selected this is -1: the title
    // becomes dashes and the estimate rows draw nothing.
    const int32_t target = targetInstance(cache, false);
    guiPanelHeader(
        target >= 0 ? displayNameOf(editor.graph(), cache.node[target]) : LocString::format("Zq.Name_s", "---"),
        SvgIcon::Hamburger, false, kMenuWidth);
    const auto outer = gui().add(Col{.spacing = 8, .hugV = true});
    const auto inner = gui().add(Col{.hugV = true, .zone = {.margin = Insets::all(12)}});
    gui().add(Divider{});
    if (feature::multiAssetEstimate.get()) {
        guiExportEstimateRows(state, target);
        gui().add(Divider{});
    }
    guiExportDetailRow(state, ExportDetailKind::Topology, false);
    guiExportDetailRow(state, ExportDetailKind::Uv, false);
    gui().add(Divider{});
    const ActionAvailability available = getActionAvailability(editor, false);
    guiResolution(state,
                  {.compactTooltip = true, .enabled = available.showResolution, .stretchy = true, .quiet = false});
}

std::optional<Tooltip> GuiExportTooltip(const GuiAccessibleState& state) {
    if (!state.editor || state.editor->isExclusiveGroupOpen()) return std::nullopt;
    const InstanceCache& cache = state.editor->instanceCache();
    const int32_t target = targetInstance(cache, true);
    if (target < 0) return std::nullopt;
    const NodeRef node = cache.node[target];
    return Tooltip{.body =
                       [state, node, target] {
                           // The body captures copies and is drawn later, when the node may have
                           // been deleted, so it is looked up again.
                           if (!state.editor || !state.editor->graph().contains(node)) return;
                           gui().add(Body{.label = displayNameOf(state.editor->graph(), node)});
                           guiExportEstimateRows(state, target);
                       },
                   .placement = Placement::AtPointer};
}

} // namespace zq
