#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "editor/document/forms/SculptCommand.h"
#include "engine/core/async/Future.h"

namespace zq {

class CheckpointRecorder;
class NodeGraph;

struct NodeRefHash {
    size_t operator()(NodeRef node) const;
};
/// From a node that the recorded run made to the one that playback made in its place.
using NodeSubstitutions = std::unordered_map<NodeRef, NodeRef, NodeRefHash>;

/// The node that a recorded reference names in the live graph: the substitute of a node that playback copied, else
/// the recorded slot, with the generation that the slot has now. Null for a slot that the graph does not use.
NodeRef substituteNodeRef(const NodeGraph& graph, const NodeSubstitutions& substitutions, NodeRef recorded);

/// Issues the commands again in their order, each edit into `group`, and gives, once the last has run on the sculpt
/// thread, the ticks of `Clock` that each command took there; 0 for a copy and for a command that is refused because
/// its node is not in the graph or has no form. `before` and `after`, when given, run around each command.
Future<std::vector<uint64_t>> playRecording(NodeGraph& graph, std::span<const SculptCommand> commands,
                                            CheckpointRecorder* group, const std::function<void()>& before = {},
                                            const std::function<void()>& after = {});

/// Logs "Op {}" with each command's time in milliseconds, in order.
void logSculptPlaybackTimes(std::span<const uint64_t> ticks);

} // namespace zq
