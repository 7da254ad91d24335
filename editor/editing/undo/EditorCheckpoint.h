#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/graph/ScopePath.h"

namespace zq {

struct GizmoState;

/// All that undo puts back.
struct EditorCheckpoint {
    std::vector<ScopeElement> scopePath;
    NodeGraphCheckpointRef ngcp;
    /// Null in an editor without tools.
    std::shared_ptr<const GizmoState> gizmo;
};

using EditorCheckpointStateRef = std::shared_ptr<const EditorCheckpoint>;

} // namespace zq
