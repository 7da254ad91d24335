#pragma once

#include "editor/editing/clipboard/ClipboardEntry.h"

namespace zq {

class Editor;

struct CsgSubset {
    /// The outermost CSG tree around the scope, cut down to the selection and what leads to it.
    ClipboardEntryRef entry;
    /// Of that tree in the document.
    ScopePath csgTreePath;
};

/// Changes nothing.
ResultOf<CsgSubset> makeCsgSubset(const Editor& editor);

/// Moves the selected members of a CSG tree into a new tree of the same structure beside it, and follows them there. It
/// opens an exclusive group of its own. On failure nothing has changed.
Result splitPrimitiveGroup(Editor& editor);

} // namespace zq
