#pragma once

// Where the selected or hovered children of the scope lie in the scene. The cache must be up to date.

#include "editor/document/instances/InferredBounds.h"

namespace zq {

struct SelectionPlacement {
    Pose pose;
    LayerSymmetry symmetry;
    /// Around the instances, in the scope's frame; empty without any.
    Aabb3f bounds = Aabb3f::empty();
};

/// The pose and symmetry for a node that is to stand for the selection, such as a group or a merged layer.
SelectionPlacement computeSelectionBounds(const NodeGraph& graph, const InstanceCache& cache,
                                          const ScopePath& scopePath);
/// Around the copy through which each child was selected.
InferredBounds computeInferredBounds(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath,
                                     bool includeSubtract);
/// Around the copy through which each child is hovered.
InferredBounds computeHoverBounds(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath);

} // namespace zq
