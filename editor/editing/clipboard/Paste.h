#pragma once

#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/editing/undo/EditorXaGroup.h"

namespace zq {

class IMaterialStrategy;

struct PasteOptions {
    /// Without one, every missing material is created.
    IMaterialStrategy* strategy = nullptr;
    /// Pasted links get targets of their own. Otherwise they share those that still exist.
    bool copyLinkTargets = false;
    /// Targets, named by the entry's snapshot, that pasted links share even with `copyLinkTargets`, while they exist.
    std::vector<NodeRef> sharedLinkTargets;
    /// Asks for `PasteResult::refreshedEntry`, which gets `viewPose`.
    bool refresh = false;
    Pose viewPose;
};

struct PasteResult {
    /// The new children of the scope.
    std::vector<ClipboardNode> nodes;
    /// If the paste made materials or link targets, an entry whose next paste shares them.
    ClipboardEntryRef refreshedEntry;
};

/// Recreates the nodes in the scope, after the last selected child and where they were in the scene.
PasteResult pasteClipboardEntry(XaGroupRef group, Editor& editor, const ClipboardEntry& entry,
                                const PasteOptions& options = {});

} // namespace zq
