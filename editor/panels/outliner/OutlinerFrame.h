#pragma once

// What one frame of the outliner keeps while it draws the tree. Only its own sources include this.

#include <span>

#include "editor/panels/outliner/GuiOutliner.h"

namespace zq {

/// What the rows ask for in a frame, carried out once the tree is drawn. A later row overwrites an earlier one.
struct GuiOutliner::Requests {
    struct Expand {
        NodeRef node;
        bool expanded = false;
    };
    struct Click {
        OutlinerRowPath path;
        bool shift = false, command = false;
    };
    struct Drop {
        NodeRef dragged;
        OutlinerRowPath target;
        OutlinerDrop kind = OutlinerDrop::Into;
    };

    std::optional<Expand> expand;
    std::optional<Click> click;
    std::optional<Drop> drop;
    /// The row under the pointer.
    OutlinerRowPath hover;
};

struct GuiOutliner::DrawContext {
    const GuiAccessibleState& state;
    Editor& editor;
    NodeGraph& graph;
    /// The editor's, from the pseudo-root.
    std::span<const ScopeElement> scope;
    /// The row path of what the editor pointed out when the frame began.
    OutlinerRowPath hitPath;
    /// Links to it are shown in green.
    NodeRef impactedPlatonic;
    /// A press on a row toggles it and paints the rows it then passes over.
    bool shiftHeld = false;
    /// Rows can be dragged; not while Shift paints a selection.
    bool dragSourceEnabled = true;
    /// Null while nothing is dragged.
    NodeRef dragNode;
    int dragPayload = 0;

    /// The header rows drawn so far.
    OutlinerRowPath scopePrefix;
    /// From the tree's root, which is left out, down to the parent of the row being drawn.
    std::vector<NodeRef> ancestors;
    /// Rows with other numbers get no zones.
    int firstRow = 0, lastRow = std::numeric_limits<int>::max();
    int rowCounter = 0, drawnRows = 0, skippedRows = 0;
    /// Of the tree, in pixels.
    float scrollOffset = 0;
    Requests requests;
};

/// What a row inherits from its parent row.
struct GuiOutliner::RowItem {
    /// The part of the scope path that starts at this row's node; empty off the path.
    std::span<const ScopeElement> scopeRemainder;
    uint32_t parentHash = 0;
    /// The parent is the scope.
    bool atScopeLevel = false;
    /// At the scope's level or below it.
    bool inScope = false;
    /// The node that the editor points out, or one below it.
    bool onHitPath = false;
    /// The parent takes the dragged node, so a gap to drop it in follows this row.
    bool dropGapsAfter = false;
};

/// A node's drag payload: its slot with the mark of a node in the low byte. 0, with a report, for a slot that does not
/// fit.
int outlinerNodePayload(NodeRef node);
/// The live node that a payload names, or null for a payload of another kind.
NodeRef outlinerPayloadNode(const NodeGraph& graph, int payload);

} // namespace zq
