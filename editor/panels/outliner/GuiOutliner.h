#pragma once

#include <optional>
#include <span>
#include <vector>

#include "editor/document/graph/ScopePath.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/panels/IGuiSupport.h"
#include "editor/panels/outliner/OutlinerExpansion.h"
#include "engine/core/LocId.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

class Editor;

/// A row's place in the tree as the outliner shows it: the scope's header rows, the ancestors and the node, without
/// the pseudo-root, the root and the targets of links. Copies are -1 where they are yet to be taken from the scope.
using OutlinerRowPath = std::vector<ScopeElement>;

/// How a dragged node is to enter the row that it is dropped on.
enum class OutlinerDrop {
    /// Before the other children of the row's node.
    FirstChild,
    /// After them.
    Into,
    /// Next to the row's node, among its siblings.
    After,
};

/// The docked panel that shows the scene as an indented tree of 32-pixel rows, one for each node that is shown: a
/// chevron or the kind's icon, the name, which can be edited in place, repetition and CSG badges, and a visibility
/// button. It follows the editor's scope, and can show only its inside. Rows record what the user asks for while the
/// tree is drawn, and the requests are carried out after it, each as one undo step. Only the rows in view get zones,
/// so the cost of a frame grows with the rows on screen and the expanded nodes, not with the document.
///
/// The interface creates one outliner and keeps it: expansion survives closing the panel and changing documents. Main
/// thread only.
class GuiOutliner final : public IGuiSupport {
public:
    /// Each row is this high, in pixels.
    static constexpr float kRowHeight = 32;
    /// The tree shows at most this many rows at a time.
    static constexpr int kVisibleRows = 22;

    GuiOutliner();
    GuiOutliner(const GuiOutliner&) = delete;
    GuiOutliner& operator=(const GuiOutliner&) = delete;
    /// Commits a selection stroke that is still open.
    ~GuiOutliner() override;

    /// The title, the reveal and settings buttons and, when `closable`, the close button. True when the user closed
    /// the panel.
    bool guiHeader(const GuiAccessibleState& state, LocString title, SvgIcon icon, bool closable, float width) override;
    /// The tree, for one frame.
    void gui(const GuiAccessibleState& state) override;
    /// A frame in which the tree was not drawn hands the editor's hover over all the same, and ends a selection
    /// stroke.
    void onFrameEnd(const GuiAccessibleState& state) override;

    OutlinerExpansion& expansion() { return m_expansion; }
    /// Sets every container and link below the pseudo-root open or closed.
    void setAllExpanded(const NodeGraph& graph, bool expanded);

    /// What the last drawn frame laid out: rows given zones, and rows visited.
    struct RowCounts {
        int drawn = 0, visited = 0;
        /// The window of rows that got zones, the first included and the last not.
        int firstRow = 0, lastRow = 0;
        /// Of the tree, in pixels from its top.
        float scrollOffset = 0;
    };
    /// The rows that get zones when the tree is scrolled by `scrollOffset` pixels: the first, and the one after the
    /// last. Half a row more at each end keeps rows that are partly in view.
    static std::pair<int, int> rowWindowFor(float scrollOffset);
    RowCounts lastRowCounts() const { return m_lastCounts; }

    // The state of one frame's drawing, defined beside the sources.
    struct Requests;
    struct DrawContext;
    struct RowItem;

private:
    /// A Shift-press starts it: the rows that the pointer then passes over with the button held take the state of
    /// the first, in one undo step.
    struct PaintSelection {
        EditorXaGroup group;
        bool state = false;
    };

    void handOverHitPath(Editor& editor);
    void _revealScope(Editor& editor);
    void drawTree(DrawContext& context);
    void drawHeaderRows(DrawContext& context, NodeRef& treeRoot, uint32_t& lastHash, bool& topAccepts);
    /// Whether the node's row is followed by rows of its children.
    bool showsChildren(const NodeGraph& graph, NodeRef node, std::span<const NodeRef> ancestors);
    int countRowsBelow(const NodeGraph& graph, NodeRef node, std::vector<NodeRef>& ancestors);
    void drawSubtree(DrawContext& context, NodeRef node, RowItem item);
    /// Gives the row's identity hash, and whether it takes the dragged node as a new child.
    std::pair<uint32_t, bool> drawRow(DrawContext& context, NodeRef node, const RowItem& item, bool header);
    void drawRowContent(DrawContext& context, NodeRef node, const RowItem& item, bool header, bool accepts,
                        uint32_t hash);
    void drawDropGap(DrawContext& context, NodeRef node, OutlinerDrop kind, int depth, const OutlinerRowPath& path);
    void settingsPopover(const NodeGraph& graph);

    void renameNode(Editor& editor, NodeRef node, std::string_view text);
    void toggleVisibility(Editor& editor, NodeRef node);
    void applyExpandRequest(Editor& editor, const Requests& requests);
    void applyClickRequest(const GuiAccessibleState& state, const Requests& requests);
    void applyDropRequest(Editor& editor, const Requests& requests);
    void updatePaintSelection(Editor& editor, const Requests& requests, bool dragSourceEnabled);
    void setPaintSelection(EditorXaGroup group, bool selected);

    OutlinerRowPath rowPath(const DrawContext& context, NodeRef node) const;

    bool drawnThisFrame = false;
    /// The editor's hover as it stood at the start of the frame.
    std::vector<ScopeElement> savedHitPath;
    OutlinerExpansion m_expansion;
    std::optional<PaintSelection> paintSelection;
    RowCounts m_lastCounts;
};

} // namespace zq
