#pragma once

// What the editor's property operations do to one node. The editor runs them over the children of its scope, or over
// the whole graph for the focused nodes.

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/undo/EditorXaGroup.h"

namespace zq {

/// The colour and the step that the paint bucket fills layers with.
struct PaintBucketFill {
    /// sRGB, as RGBA8. The layers take it opaque.
    uint32_t color = 0;
    XaGroupRef group;
};

/// Fills the layer that `node` is, or that it shows through links, and those of the groups it holds, with one colour.
/// Other kinds of node are left as they are.
void paintBucketNode(const PaintBucketFill& fill, NodeGraph& graph, NodeRef node);
/// Every layer below `node`, and `node` itself, takes the whole symmetry; links are not followed. The locks follow the
/// mirror and radial switches.
void setLayerSymmetryOfSubtree(const LayerSymmetry& symmetry, NodeGraph& graph, NodeRef node);
/// A focused node takes the whole repetition. Others keep theirs.
void setRepetitionOfFocused(const Repetition& repetition, NodeGraph& graph, NodeRef node);

} // namespace zq
