#pragma once

#include "editor/editing/clipboard/ClipboardEntry.h"

namespace zq {

class Editor;

struct CsgSubset {
    /// The outermost CSG tree around the scope, cut down to the selection and what leads to it.
    ClipboardEntryRef entry;
    /// Where the copy is pasted from: the tree stays where it is.
    Pose viewPose;
    /// Of that tree in the document.
    ScopePath csgTreePath;
};

/// Changes nothing.
ResultOf<CsgSubset> makeCsgSubset(const Editor& editor);

/// Where `oldPath` leads inside the copy `pasted` of the node that `currentPath` selects, which is one of the nodes on
/// `oldPath`. Both trees must have the same shape along the way; the copies keep the old path's copy numbers.
ResultOf<std::vector<ScopeElement>> pathIntoCopy(const NodeGraph& graph, const std::vector<ScopeElement>& currentPath,
                                                 const std::vector<ScopeElement>& oldPath, NodeRef pasted);

/// Moves the selected members of a CSG tree into a new tree of the same structure beside it, and follows them there. It
/// opens an exclusive group of its own. On failure nothing has changed.
Result splitPrimitiveGroup(Editor& editor);

} // namespace zq
