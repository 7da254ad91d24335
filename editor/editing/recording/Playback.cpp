/*
 * Replays recorded sculpt commands on a live graph and measures the time they take on the sculpt
 * thread. For each command the recorded node is translated to a live one, and the edit is then
 * issued through that node's `FormAPI`. Copies are made on the graph directly and leave a
 * substitution, which later commands on the copied node depend on, so the commands must keep their
 * order. Edits are queued, and the returned future delivers the times after the last queued job.
 */
#include "editor/editing/recording/Playback.h"

#include <memory>

#include "editor/document/forms/CheckpointRecorder.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/recording/RecordingFile.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"

namespace zq {
namespace {

/// What playback paints with where an edit opens a solid block: magenta, so that it shows.
constexpr uint32_t kPlaybackColor = 0xFF00FF;

// Shared by the commands of one playback. The ticks have shared ownership because the queued jobs
// write to them after `playRecording` has returned and this struct is gone.
struct Run {
    NodeGraph& graph;
    NodeSubstitutions substitutions;
    CheckpointRecorder* group;
    std::shared_ptr<std::vector<uint64_t>> ticks;
};

// The dab is placed by the path's current pose; the previous pose and the spacing are not read.
BrushDab dabOf(const BooleanCommand& command) {
    return {.shape = SdFunction(command.prim),
            .pose = command.path.currSpaceFromOrigin,
            .symmetry = command.sym,
            .color = command.col};
}

// `std::visit` chooses among these overloads by the command's type, so a new alternative of
// `SculptCommand` needs one as well.
void issue(const FormAPI& form, const UnionCmd& command) {
    form.addMorvane(dabOf(command));
}
void issue(const FormAPI& form, const SubtractCmd& command) {
    form.erase(dabOf(command));
}
void issue(const FormAPI& form, const IntersectCmd& command) {
    form.intersect(dabOf(command));
}
void issue(const FormAPI& form, const UpdateSurfaceCmd&) {
    form.updateSurface();
}
void issue(const FormAPI& form, const UpdateSurfaceDerivedDataCmd&) {
    form.updateSurface();
}
void issue(const FormAPI& form, const PaintCmd& command) {
    form.paint(SdFunction(command.prim.sdfunction), command.prim.spaceFromOrigin,
               {.color = command.colSrgb, .hardness = command.hardness, .rate = command.rate});
}
void issue(const FormAPI& form, const SmoothCmd& command) {
    form.smooth({.centre = command.position,
                 .radius = command.radius,
                 .speedScalar = command.speedScalar,
                 .direction = command.direction,
                 .applyType = command.applyType},
                command.strength);
}
void issue(const FormAPI& form, const WarpCmd& command) {
    form.applyWarpMove(command.state, command.sceneFromInstance);
}
void issue(const FormAPI& form, const CsgTreeCmd& command) {
    form.updateCsg(command.csgtree);
}
void issue(const FormAPI& form, const SurfaceDeformationCmd& command) {
    logInfo("_executeCommandImpl() SurfaceDeformationCmd");
    form.deformSurface(command.desc, command.sceneFromInstance);
}
// Does nothing, as `_executeCommandImpl` has dealt with copies before the visit, but the visit
// does not compile without it.
void issue(const FormAPI&, const CopyCmd&) {}

void copy(Run& run, const CopyCmd& command) {
    const NodeRef source = substituteNodeRef(run.graph, run.substitutions, command.sourceNi);
    if (!source) {
        logWarning("Playback: the copied node {{{},{}}} is not in the scene", command.sourceNi.index,
                   command.sourceNi.generation);
        return;
    }
    if (run.group) run.group->checkpoint();
    const NodeRef made = run.graph.duplicate(source, command.copyId);
    // Filed under the reference that the copy had in the recording, since later commands use that
    // one. If the same reference comes up again, the first substitute stays.
    run.substitutions.try_emplace(command.originalCopyId, made);
    logInfo("Original copy on {{{},{}}} resulted in {{{}, {}}}", command.sourceNi.index, command.sourceNi.generation,
            command.originalCopyId.index, command.originalCopyId.generation);
    logInfo("Playback produced {{{},{}}}", made.index, made.generation);
}

// Tells by the presence of a member `id` whether a command edits a node; an alternative without
// one gives a null reference.
NodeRef editedNode(const SculptCommand& command) {
    return std::visit(
        [](const auto& alternative) {
            if constexpr (requires { alternative.id; })
                return alternative.id;
            else
                return NodeRef();
        },
        command);
}

/// The future of the command's last job; none for a command that queued no job.
std::optional<Future<Unit>> _executeCommandImpl(Run& run, const SculptCommand& command, uint64_t& ticks) {
    // Set before the early returns, so a copy or a refused command reports 0.
    ticks = 0;
    if (const auto* copied = std::get_if<CopyCmd>(&command)) {
        copy(run, *copied);
        return std::nullopt;
    }

    const NodeRef recorded = editedNode(command);
    const NodeRef node = substituteNodeRef(run.graph, run.substitutions, recorded);
    // The null test must come first, since the column is indexed by the node's slot.
    if (!node || !run.graph.columns().form[node.index]) {
        logWarning("Playback: {} on node {{{},{}}}, which the scene does not have or which has no form, is left out",
                   commandKindName(command), recorded.index, recorded.generation);
        return std::nullopt;
    }
    const FormAPI form = run.graph.getFormAPI(node, run.group, kPlaybackColor);
    // The two calls on the same counter enclose the command's jobs. The first future is dropped;
    // the second belongs to the last job queued and stands for the whole command.
    static_cast<void>(form.timeSculptThread(ticks));
    std::visit([&](const auto& alternative) { issue(form, alternative); }, command);
    return form.timeSculptThread(ticks);
}

} // namespace

size_t NodeRefHash::operator()(NodeRef node) const {
    // Index and generation both count, so a slot that was reused gets an entry of its own.
    const uint32_t parts[] = {node.index, node.generation};
    return murmurHash3_x86_32(parts, sizeof(parts));
}

// The recorded generation matters for the lookup but not for the result. Without a substitute,
// {12,3} gives {12,5} if slot 12 is now at generation 5.
NodeRef substituteNodeRef(const NodeGraph& graph, const NodeSubstitutions& substitutions, NodeRef recorded) {
    uint32_t slot = recorded.index;
    if (const auto found = substitutions.find(recorded); found != substitutions.end()) {
        logInfo("NodeIdx {{{},{}}} substituted by {{{},{}}}", recorded.index, recorded.generation, found->second.index,
                found->second.generation);
        slot = found->second.index;
    } else {
        logInfo("NodeIdx {{{},{}}} unsubstituted", recorded.index, recorded.generation);
    }
    return graph.nodeAt(slot);
}

Future<std::vector<uint64_t>> playRecording(NodeGraph& graph, std::span<const SculptCommand> commands,
                                            CheckpointRecorder* group, const std::function<void()>& before,
                                            const std::function<void()>& after) {
    // The list gets its full length up front, because the queued jobs hold references to its
    // elements and growth would move them.
    Run run{.graph = graph, .group = group, .ticks = std::make_shared<std::vector<uint64_t>>(commands.size(), 0)};
    // The sculpt thread runs jobs in their order, so the last one's end is the end of all: until then they write
    // into the list.
    Future<Unit> last = makeFuture(Unit());
    for (size_t index = 0; index < commands.size(); ++index) {
        // `before` and `after` run on the calling thread around the issuing of a command, whose
        // jobs may still be waiting when `after` is called.
        if (before) before();
        // A command that queued nothing leaves the earlier future in place. If none queued a job,
        // the ready future from above yields a list of zeros.
        if (std::optional<Future<Unit>> queued = _executeCommandImpl(run, commands[index], (*run.ticks)[index]))
            last = *std::move(queued);
        if (after) after();
    }
    // The callback has its own share of the list, which keeps it alive until it is copied out
    // here.
    return last.thenValue([ticks = run.ticks] { return *ticks; });
}

void logSculptPlaybackTimes(std::span<const uint64_t> ticks) {
    // Multiplied as a double, since a float would round a large count before the conversion. A
    // command of 0.0025 seconds is logged as 2.5.
    for (const uint64_t count : ticks)
        logInfo("Op {}", static_cast<float>(static_cast<double>(count) * Clock::kSecondsPerTick) * 1000.0f);
}

} // namespace zq
