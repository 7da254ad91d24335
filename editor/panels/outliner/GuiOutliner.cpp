/*
 * Draws the document's node tree as a scrolling list of rows and turns what the user does on them
 * into edits, selection and hover. Each frame `gui` settles the hit path, fills a DrawContext that
 * the tree's drawing methods share, and walks the tree depth first through `drawSubtree` and
 * `drawRow`. Rows outside the scrolled window are counted but not drawn, and spacers stand in for
 * their height. Expansion, clicks, drops and hover are collected as requests and applied once the
 * walk is over. Hover goes out through the editor and comes back as the hit path of the next
 * frame.
 */
#include "editor/panels/outliner/GuiOutliner.h"

#include <bit>
#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/outliner/OutlinerFrame.h"
#include "editor/panels/outliner/OutlinerLook.h"
#include "editor/panels/outliner/OutlinerPaths.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;
using enum ColorToken;

namespace {

/// The dominant hand's controller has its stick pressed in: with the controllers, what Shift is with the keys.
bool primaryStickClicked() {
    const morvane::VrHandInput& primary = inputBinder().spatialSnapshot().hands[settings::isLeftHanded3d.get() ? 0 : 1];
    return (primary.buttons & morvane::kVrButtonStick) != 0;
}

/// Shift on the keyboard while no text field has the keys. The interface's own modifier is off while the controllers
/// drive it, so the keyboard is asked as well: a user in the headset may still reach for the keys.
bool keyboardShiftHeld() {
    const bool held = zgui::gui().input().shiftDown || inputBinder().isKeyboardModifierHeld(KeyModifiers::Shift);
    return held && !zgui::gui().wasEditingText();
}

/// The pseudo-root and the scene's root, which every scope path starts with.
constexpr size_t kRootPathLength = 2;
/// Each level of the tree is indented this far, in pixels.
constexpr float kIndentWidth = 20;
constexpr float kIndentGuideSize = 9;
constexpr float kRowStartPadding = 12;
/// The header rows of a deep scope take at most this much height, and count at most this often against the tree's.
constexpr float kMaxHeaderHeight = 320;
constexpr int kMaxHeaderRowsCounted = 10;
/// Below the last row.
constexpr float kTreeEndSpace = 12;
/// The rows drawn beyond the view at each end, in rows.
constexpr float kViewMargin = 0.5f;
constexpr float kDefaultNameWidth = 48;
constexpr float kBadgeEndSpace = 10;
/// Tells a row's content zone, which drags and drops, from the row's own zone.
constexpr ZoneId kRowContentZoneMask = 0x5A5A;

/// The low byte of a drag payload that names a node.
constexpr uint32_t kNodePayloadMark = 1;
constexpr uint32_t kNodePayloadMarkMask = 0xFF;
constexpr int kPayloadSlotShift = 8;
/// Slots from here up do not fit into a payload.
constexpr uint32_t kPayloadSlotLimit = 1u << 24;
// The highest slot, 2^24 - 1, shifted by 8 is 0xFFFFFF00: it fills the upper 24 bits and leaves
// the low byte for the mark.
static_assert(uint64_t(kPayloadSlotLimit - 1) << kPayloadSlotShift <= std::numeric_limits<uint32_t>::max());

// Chains the node onto the hash of the row above, so a node that is shown in two places, once at
// home and once under a link, gets a different hash in each. The 64 mixed bits are folded to 32 by
// XOR so that both halves count.
uint32_t rowHash(NodeRef node, uint32_t parentHash) {
    const uint64_t mixed = murmurFinalize64(uint64_t(node.index) << 32 | node.generation);
    const uint32_t own = uint32_t(mixed) ^ uint32_t(mixed >> 32);
    return hashCombine32(parentHash, own);
}

/// Whether the editor points out this row: the hit path ends at the node, and leads to it through the rows above.
bool pointsAtRow(const GuiOutliner::DrawContext& context, NodeRef node) {
    // The path has to be as long as this row is deep: with one header row and two ancestors it
    // needs 1 + 2 + 1 = 4 elements. That test comes before the loops, which index `hit` without a
    // bound of their own. It also tells apart the places of a node that appears at several depths.
    const OutlinerRowPath& hit = context.hitPath;
    const size_t prefix = context.scopePrefix.size();
    if (hit.empty() || !hit.back().node.isSameHandle(node) || hit.size() != prefix + context.ancestors.size() + 1)
        return false;
    for (size_t index = 0; index < prefix; ++index)
        if (hit[index].node.index != context.scopePrefix[index].node.index) return false;
    for (size_t index = 0; index < context.ancestors.size(); ++index)
        if (hit[prefix + index].node.index != context.ancestors[index].index) return false;
    return true;
}

bool isPointerOver(const ContainerResult& container) {
    return container.zone->match && container.zone->match->pointerInside;
}

/// The header of a panel section or popover: a small heading.
void addTitle(LocString title) {
    zgui::gui().add(Heading{.label = std::move(title), .zone = {.size = Size::XXSmall}});
}

} // namespace

// Slot 3 gives 3 << 8 | 1 = 769. Slot 0 gives 1, so a real node never yields 0, which is what a
// null node or too high a slot returns and which stands for no drag. Only the slot is carried, not
// the generation.
int outlinerNodePayload(NodeRef node) {
    if (!MORVANE_VERIFY(node, "Null nir")) return 0;
    if (!MORVANE_VERIFY(node.index < kPayloadSlotLimit, "nir too big")) return 0;
    // The toolkit's drag groups are ints: the bits are kept as they are.
    return std::bit_cast<int>(node.index << kPayloadSlotShift | kNodePayloadMark);
}

NodeRef outlinerPayloadNode(const NodeGraph& graph, int payload) {
    // A slot from 2^23 up makes the int negative, so the shift back is done on the unsigned bits.
    const auto bits = std::bit_cast<uint32_t>(payload);
    if ((bits & kNodePayloadMarkMask) != kNodePayloadMark) return {};
    return graph.nodeAt(bits >> kPayloadSlotShift);
}

// The first row to draw and the one after the last. Scrolled by 10.25 rows, the first is
// floor(9.75) = 9 and the end is ceil(10.75 + kVisibleRows). At the top, floor(-0.5) = -1 is
// raised to 0.
std::pair<int, int> GuiOutliner::rowWindowFor(float scrollOffset) {
    const float offsetInRows = scrollOffset / kRowHeight;
    return {std::max(0, int(std::floor(offsetInRows - kViewMargin))),
            std::max(0, int(std::ceil(offsetInRows + kViewMargin + float(kVisibleRows))))};
}

namespace {

const SupportPanelRegistration registration{
    SupportMenu::Outliner, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiOutliner>(); }};

} // namespace

GuiOutliner::GuiOutliner() = default;

GuiOutliner::~GuiOutliner() = default;

// Returns true in the frame in which the close button is pressed. A header that is not closable
// has no buttons at all, neither auto-reveal nor settings, and always returns false.
bool GuiOutliner::guiHeader(const GuiAccessibleState& state, LocString title, SvgIcon icon, bool closable,
                            float width) {
    // A container stays open as long as its result lives, so the braces below decide which widgets
    // lie inside which row.
    const auto column = zgui::gui().add(Col{.spacing = 0, .zone = {.width = width}});
    bool closed = false;
    {
        const auto row =
            zgui::gui().add(Row{.spacing = 0, .alignH = Align::Justify, .zone = {.padding = Insets::all(8)}});
        {
            const auto label = zgui::gui().add(Row{.spacing = 10, .zone = {.padding = Insets::symmetric(4, 0)}});
            zgui::gui().add(Icon{.icon = icon, .color = kStrongContent, .zone = {.size = Size::Small}});
            addTitle(std::move(title));
        }
        if (closable) {
            const auto buttons = zgui::gui().add(Row{.spacing = 4, .alignH = Align::End, .hugH = true});
            if (zgui::gui().add(ActionButton{
                    .icon = SvgIcon::CameraFocus,
                    .selected = settings::autoRevealScope.get(),
                    .quiet = true,
                    .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Setting.AutoRevealScope.Tooltip"}}}))
                settings::autoRevealScope.set(!settings::autoRevealScope.get());
            const NodeGraph* graph = state.editor ? &state.editor->graph() : nullptr;
            zgui::gui().add(
                ActionButton{.icon = SvgIcon::Settings,
                             .quiet = true,
                             .zone = {.size = Size::Small,
                                      .popover = Popover{.content = [this, graph] { settingsPopover(*graph); },
                                                         .placement = Placement::BelowStart,
                                                         .open = opensOn(TriggerEvent::OnPrimaryPress)},
                                      .tooltip = Tooltip{.title = "Label.OutlinerSettings"}}});
            closed = zgui::gui().add(CloseButton{});
        }
    }
    zgui::gui().add(Divider{});
    return closed;
}

void GuiOutliner::settingsPopover(const NodeGraph& graph) {
    {
        const auto title = zgui::gui().add(Row{.alignH = Align::Justify});
        addTitle("Label.OutlinerSettings");
        zgui::gui().add(CloseButton{.closePopup = true, .zone = {.size = Size::XSmall}});
    }
    zgui::gui().add(Divider{});
    const auto options = zgui::gui().add(Col{.spacing = 2, .zone = {.width = 188}});
    if (zgui::gui().add(
            Option{.label = "Action.ExpandAll", .zone = {.tooltip = Tooltip{.title = "Action.ExpandAll.Tooltip"}}}))
        setAllExpanded(graph, true);
    if (zgui::gui().add(
            Option{.label = "Action.CollapseAll", .zone = {.tooltip = Tooltip{.title = "Action.CollapseAll.Tooltip"}}}))
        setAllExpanded(graph, false);
    const Tooltip limitTip{.title = "Setting.LimitToScope.Tooltip"};
    const auto row = zgui::gui().add(Row{.alignH = Align::Justify});
    // Both widgets are added before either result is looked at, so a press on one does not keep
    // the other from being drawn.
    const bool optionPressed = zgui::gui().add(Option{.label = "Setting.LimitToScope", .zone = {.tooltip = limitTip}});
    bool limit = settings::limitToScope.get();
    const bool boxChanged =
        zgui::gui().add(Checkbox{.value = &limit, .zone = {.size = Size::Small, .tooltip = limitTip}});
    // The checkbox has already written `limit` through its pointer; a press on the label has not,
    // so the flip is made here.
    if (optionPressed) limit = !limit;
    if (optionPressed || boxChanged) settings::limitToScope.set(limit);
}

// Walks with a stack of its own rather than by recursion. Only children whose type has a chevron
// are set and descended into; the root is the starting point and is not set itself. Links are not
// resolved to their targets here, unlike in `showsChildren` and `countRowsBelow`.
void GuiOutliner::setAllExpanded(const NodeGraph& graph, bool expanded) {
    std::vector<NodeRef> open{graph.wuji()};
    while (!open.empty()) {
        const NodeRef node = open.back();
        open.pop_back();
        for (const NodeRef child : graph.children(node)) {
            if (!hasChevron(graph.type(child))) continue;
            m_expansion.setExpanded(child, expanded);
            open.push_back(child);
        }
    }
}

void GuiOutliner::gui(const GuiAccessibleState& state) {
    const ScopedTimer timer("zq::GuiOutliner::gui");
    // Set before the early return, so a panel that is open without a document still counts as
    // drawn in `onFrameEnd`.
    drawnThisFrame = true;
    if (!state.editor || !state.editor->hasDocument()) return;
    Editor& editor = *state.editor;
    NodeGraph& graph = editor.graph();

    // Must come before the context is built, which takes its hit path from `savedHitPath`.
    handOverHitPath(editor);
    // With the tree limited to the scope, the nodes above it are header rows, which need no
    // expansion.
    if (settings::autoRevealScope.get() && !settings::limitToScope.get()) _revealScope(editor);

    // Shift on the keys or the stick on the controller: a press toggles the row and paints those it passes, and no row
    // is dragged meanwhile.
    const bool shiftHeld = keyboardShiftHeld() || primaryStickClicked();
    DrawContext context{.state = state,
                        .editor = editor,
                        .graph = graph,
                        .scope = editor.scopePath().elements,
                        .hitPath = rowPathOf(graph, savedHitPath),
                        .impactedPlatonic = editor.instanceCache().hoveredPlatonic,
                        .shiftHeld = shiftHeld,
                        .dragSourceEnabled = !shiftHeld};
    // A drag that carries something other than a node leaves `dragNode` null, and then no row or
    // gap accepts it.
    if (const int payload = zgui::gui().engine().dragGroup(); NodeRef dragged = outlinerPayloadNode(graph, payload)) {
        context.dragNode = dragged;
        context.dragPayload = payload;
    }

    drawTree(context);
    m_lastCounts = {.drawn = context.drawnRows,
                    .visited = context.rowCounter,
                    .firstRow = context.firstRow,
                    .lastRow = context.lastRow,
                    .scrollOffset = context.scrollOffset};

    // Applied only now because the walk relies on a tree that holds still: the height of the
    // column, the row window and the spacers all come from one count, and a node opened or moved
    // halfway would no longer match it. Renaming and visibility do not change the number of rows
    // and are handled in the row itself.
    applyExpandRequest(editor, context.requests);
    applyClickRequest(state, context.requests);
    applyDropRequest(editor, context.requests);
    updatePaintSelection(editor, context.requests, context.dragSourceEnabled);
    // Rows know their place as a row path, so it is turned into a full scope path first. Without a
    // hovered row `outlinerPath` stays empty, and the next frame falls back to the hit in the
    // view.
    if (!context.requests.hover.empty()) {
        std::vector<ScopeElement> hovered = fullPathOf(graph, context.requests.hover);
        takeCopiesFromScope(hovered, context.scope);
        editor.outlinerPath = {.elements = std::move(hovered)};
    }
}

void GuiOutliner::handOverHitPath(Editor& editor) {
    // The outliner's own hover of the last frame, or else what the pointer hits in the view.
    const ScopePath& pointedOut =
        editor.outlinerPath.elements.empty() ? editor.hoverState().hitPath : editor.outlinerPath;
    // A path that no longer validates against the graph, for instance after a node on it was
    // deleted, counts as no hit.
    if (!pointedOut.elements.empty() && editor.graph().validatePath(pointedOut))
        savedHitPath = pointedOut.elements;
    else
        savedHitPath.clear();
    // Cleared only after the copy, since `pointedOut` may refer to this very path. Hover therefore
    // lasts one frame unless a row reports it again.
    editor.outlinerPath = {};
}

// Expands the nodes on the scope path from the root down, the scope's own node included. As `gui`
// calls it in every frame while the setting is on, a node on that path that the user collapses is
// open again in the next frame. At the first node that the graph no longer holds it stops, and
// those above it stay expanded.
void GuiOutliner::_revealScope(Editor& editor) {
    for (const ScopeElement& element : editor.scopePath().elements) {
        if (!editor.graph().contains(element.node)) {
            logWarning("_revealScope: path had invalid refs");
            return;
        }
        m_expansion.setExpanded(element.node, true);
    }
}

// When the panel was not drawn, the hit path is still handed over, so that an old outliner hover
// does not linger in the editor. A paint selection under way is dropped, because there are no rows
// left to paint.
void GuiOutliner::onFrameEnd(const GuiAccessibleState& state) {
    if (!drawnThisFrame) {
        if (state.editor && state.editor->hasDocument()) handOverHitPath(*state.editor);
        paintSelection.reset();
    }
    drawnThisFrame = false;
}

// Draws the header rows first, if there are any, then the scrolling column with the rows below
// `treeRoot`. The total height has to be known before the column is opened, so the rows are
// counted in a walk of their own ahead of the one that draws them.
void GuiOutliner::drawTree(DrawContext& context) {
    if (context.scope.size() < kRootPathLength) return;

    NodeRef treeRoot = context.scope[1].node;
    // The parent hash of the rows at the top.
    uint32_t lastHash = kGoldenRatio32;
    bool topAccepts = false;
    drawHeaderRows(context, treeRoot, lastHash, topAccepts);
    const int headerRows = int(context.scopePrefix.size());
    // With header rows, `topAccepts` comes from the innermost of them. Without any, no row stands
    // for the root, so the question is put to the graph here.
    if (headerRows == 0) {
        topAccepts = context.dragNode && context.graph.contains(treeRoot) &&
                     context.graph.checkReparent(context.dragNode, treeRoot).ok();
    }

    // Header rows take their room from the tree: 4 of them leave kVisibleRows - 4 rows, while 14
    // count as 10, so a deep scope cannot squeeze the tree any further.
    const float maxHeight = float(kVisibleRows - std::min(headerRows, kMaxHeaderRowsCounted)) * kRowHeight;
    // A scrolling column is only as high as it is told.
    std::vector<NodeRef> ancestors;
    const int rows = context.graph.contains(treeRoot) ? countRowsBelow(context.graph, treeRoot, ancestors) : 0;
    const float height = std::min(float(rows) * kRowHeight + kTreeEndSpace, maxHeight);
    const auto column = zgui::gui().add(
        Col{.spacing = 0, .zone = {.height = height, .maxDims = {kInfinity, maxHeight}, .overflow = Overflow::Scroll}});
    context.scrollOffset = column.scrollOffset.y;
    // The offset is known only once the column is open, and the window must be set before the
    // first row, which is compared with it.
    std::tie(context.firstRow, context.lastRow) = rowWindowFor(context.scrollOffset);

    if (context.graph.contains(treeRoot)) {
        if (topAccepts) drawDropGap(context, treeRoot, OutlinerDrop::FirstChild, 0, context.scopePrefix);
        // Where the root of the drawn tree lies on the scope path. Below header rows it is the
        // last element, so nothing remains and the root is the scope; otherwise it is element 1,
        // and the rest of the path leads on to the scope.
        const size_t rootPosition = headerRows > 0 ? context.scope.size() - 1 : 1;
        const std::span<const ScopeElement> below = context.scope.subspan(rootPosition + 1);
        const bool rootIsScope = rootPosition + 1 == context.scope.size();
        for (const NodeRef child : context.graph.children(treeRoot)) {
            const bool onScopePath = !below.empty() && below.front().node.isSameHandle(child);
            drawSubtree(context, child,
                        {.scopeRemainder = onScopePath ? below : std::span<const ScopeElement>{},
                         .parentHash = lastHash,
                         .atScopeLevel = rootIsScope,
                         .inScope = rootIsScope,
                         .onHitPath = pointsAtRow(context, child),
                         .dropGapsAfter = topAccepts});
        }
    }
    // The rows skipped after the last drawn one. Of 100 rows with the window 10 to 40, a spacer of
    // 10 rows goes above row 10 and one of 60 goes here, so the scroll range stays that of the
    // full tree.
    if (context.skippedRows > 0) {
        zgui::gui().add(Spacer{.size = float(context.skippedRows) * kRowHeight});
        context.skippedRows = 0;
    }
    zgui::gui().add(Spacer{.size = kTreeEndSpace});
}

// Draws the way to the scope as fixed rows above the tree, and hands back the new root, the hash
// to chain from and whether the innermost row takes the drag. For a scope path of pseudo-root,
// root, group A, link L and its target T, the rows are A and L, `scopePrefix` holds these two and
// `treeRoot` is T.
void GuiOutliner::drawHeaderRows(DrawContext& context, NodeRef& treeRoot, uint32_t& lastHash, bool& topAccepts) {
    if (!settings::limitToScope.get() || context.scope.size() <= kRootPathLength) {
        if (settings::limitToScope.get()) treeRoot = context.scope.back().node;
        return;
    }
    treeRoot = context.scope.back().node;
    {
        const auto headers = zgui::gui().add(Col{.spacing = 0, .zone = {.maxDims = {kInfinity, kMaxHeaderHeight}}});
        for (size_t index = kRootPathLength; index < context.scope.size(); ++index) {
            const ScopeElement element = context.scope[index];
            const auto [hash, accepts] = drawRow(
                context, element.node,
                {.scopeRemainder = context.scope.subspan(index), .parentHash = lastHash, .onHitPath = false}, true);
            context.scopePrefix.push_back(element);
            // Chained as in the full tree, so a row has the same hash whether its ancestors are
            // header rows or tree rows.
            lastHash = hash;
            topAccepts = accepts;
            // A link and the target that it leads into make one row.
            if (context.graph.type(element.node) == NodeType::Link) ++index;
        }
    }
    zgui::gui().add(Divider{});
}

// Decides for both the counting and the drawing whether a node's children appear, so that the two
// walks agree on the number of rows.
bool GuiOutliner::showsChildren(const NodeGraph& graph, NodeRef node, std::span<const NodeRef> ancestors) {
    if (!hasChevron(graph.type(node)) || !m_expansion.isExpanded(node)) return false;
    const NodeRef shown = graph.checkNormalNode(node);
    // A damaged document could hold a link that shows one of its own ancestors.
    const bool cycles = graph.type(node) == NodeType::Link && std::ranges::any_of(ancestors, [&](NodeRef up) {
                            return graph.checkNormalNode(up).isSameHandle(shown);
                        });
    return graph.contains(shown) && !cycles;
}

// Counts the rows that `drawSubtree` would produce below a node, without the node's own.
// `ancestors` has to hold the same nodes as the context's list does while drawing, or the check
// for cycles would come out differently; it is restored before returning.
int GuiOutliner::countRowsBelow(const NodeGraph& graph, NodeRef node, std::vector<NodeRef>& ancestors) {
    int rows = 0;
    for (const NodeRef child : graph.children(graph.checkNormalNode(node))) {
        ++rows;
        if (!showsChildren(graph, child, ancestors)) continue;
        ancestors.push_back(child);
        rows += countRowsBelow(graph, child, ancestors);
        ancestors.pop_back();
    }
    return rows;
}

// Draws one row, then the gap before its first child, its visible children, and last the gap after
// the whole subtree. That last gap therefore lies below the children of an open node, and a drop
// there still lands behind the node itself.
void GuiOutliner::drawSubtree(DrawContext& context, NodeRef node, RowItem item) {
    NodeGraph& graph = context.graph;
    const auto [hash, accepts] = drawRow(context, node, item, false);

    const NodeRef shown = graph.checkNormalNode(node);
    if (showsChildren(graph, node, context.ancestors)) {
        const bool selectedInScope = item.inScope && graph.isSelected(node);
        if (accepts && !selectedInScope)
            drawDropGap(context, node, OutlinerDrop::FirstChild, int(context.ancestors.size()) + 1,
                        rowPath(context, node));

        // Takes this node off the scope path: from link L, target T and group B a link leaves B,
        // because L and T are one row. The `min` covers a path that ends at the link. When nothing
        // is left, this node is the scope and its children are at scope level.
        std::span<const ScopeElement> remainder = item.scopeRemainder;
        bool childrenAtScope = false;
        if (!remainder.empty()) {
            remainder =
                remainder.subspan(std::min<size_t>(graph.type(node) == NodeType::Link ? 2 : 1, remainder.size()));
            childrenAtScope = remainder.empty();
        }
        for (const NodeRef child : graph.children(shown)) {
            // Pushed before `pointsAtRow`, which reads the ancestors to find the child's place.
            context.ancestors.push_back(node);
            const bool childOnScopePath = !remainder.empty() && remainder.front().node.isSameHandle(child);
            // Inherited downwards: everything below the row that is pointed at counts as on the
            // hit path as well.
            const bool childOnHitPath = item.onHitPath || pointsAtRow(context, child);
            drawSubtree(context, child,
                        {.scopeRemainder = childOnScopePath ? remainder : std::span<const ScopeElement>{},
                         .parentHash = hash,
                         .atScopeLevel = childrenAtScope,
                         .inScope = childrenAtScope || item.inScope,
                         .onHitPath = childOnHitPath,
                         .dropGapsAfter = accepts});
            context.ancestors.pop_back();
        }
    }

    // By now the children have been popped, so the last ancestor is the parent. A row in a
    // selected parent inside the scope gets no gap after it; directly at scope level the parent is
    // the scope itself, and its selection does not matter.
    if (item.dropGapsAfter) {
        const bool parentSelected = !context.ancestors.empty() && graph.isSelected(context.ancestors.back());
        if (!(item.inScope && !item.atScopeLevel && parentSelected))
            drawDropGap(context, node, OutlinerDrop::After, int(context.ancestors.size()), rowPath(context, node));
    }
}

// Gives the row's hash and whether it takes the running drag. Both are returned for a row outside
// the window too, because its children may lie inside and need them.
std::pair<uint32_t, bool> GuiOutliner::drawRow(DrawContext& context, NodeRef node, const RowItem& item, bool header) {
    NodeGraph& graph = context.graph;
    const uint32_t hash = rowHash(node, item.parentHash);
    const NodeRef shown = graph.checkNormalNode(node);
    // Testing `dragNode` first saves the graph queries while nothing is dragged. A link is judged
    // by its target, which would receive the children. The dragged node itself and selected rows
    // in the scope take nothing.
    const bool accepts = context.dragNode && graph.contains(shown) && IsContainerType(graph.type(shown)) &&
                         !node.isSameHandle(context.dragNode) && !(item.inScope && graph.isSelected(node)) &&
                         graph.checkReparent(context.dragNode, shown).ok();

    // Header rows stand outside the scrolling column, so they neither take a number nor obey the
    // window.
    if (!header) {
        const int number = context.rowCounter++;
        if (number < context.firstRow || number >= context.lastRow) {
            ++context.skippedRows;
            return {hash, accepts};
        }
        // All rows skipped so far become one spacer, right before the first row that is drawn.
        if (context.skippedRows > 0) {
            zgui::gui().add(Spacer{.size = float(context.skippedRows) * kRowHeight});
            context.skippedRows = 0;
        }
    }
    drawRowContent(context, node, item, header, accepts, hash);
    if (!header) ++context.drawnRows;
    return {hash, accepts};
}

// Builds the row from left to right: indent guides, chevron or kind icon, name, badges. Name,
// operation and colour come from `shown`, the target of a link, while hidden state, selection and
// repetitions come from the node itself.
void GuiOutliner::drawRowContent(DrawContext& context, NodeRef node, const RowItem& item, bool header, bool accepts,
                                 uint32_t hash) {
    NodeGraph& graph = context.graph;
    const NodeRef shown = graph.checkNormalNode(node);
    const NodeType type = graph.type(node);
    const NodeType shownType = graph.type(shown);
    const bool isLink = type == NodeType::Link;
    // Asks for the node alone, so a node that appears under two links is lit in both rows.
    // `item.onHitPath` tells which of them was pointed at.
    const bool isHit = !context.hitPath.empty() && context.hitPath.back().node.isSameHandle(node);
    const bool selectedInScope = item.inScope && graph.isSelected(node);
    const RowTone tone{.selection = !selectedInScope    ? RowSelection::None
                                    : item.atScopeLevel ? RowSelection::AtScope
                                                        : RowSelection::BelowScope,
                       .hit = isHit};
    const bool onScopePath = !item.scopeRemainder.empty();
    const bool hidden = graph.isHidden(node);
    // The row that is pointed at is shown at full strength even if it is hidden or outside the
    // scope.
    const bool dimmed = (hidden || !item.inScope) && !isHit;
    const auto dim = [&](ColorToken token) { return dimmed ? dimmedColor(token) : token; };
    const CsgOperation op = graph.getCsgParams(shown).op;
    const bool linksImpacted = isLink && context.impactedPlatonic && shown.isSameHandle(context.impactedPlatonic);

    // The hash in the upper half separates the places of one node, and the slot in the lower half
    // separates nodes whose hashes collide.
    const ZoneId rowId = ZoneId(hash) << 32 | node.index;
    const auto outer = zgui::gui().add(
        Row{.spacing = 0,
            .color = rowBackground(tone),
            .zone = {.id = rowId, .height = kRowHeight, .padding = Insets::sides(kRowStartPadding, 0, 0, 0)}});
    // One guide for each ancestor, and a click on it collapses that ancestor. The margins of (20 -
    // 9) / 2 = 5.5 pixels on both sides leave 9 for the guide in an indent of 20, the same step
    // that `drawDropGap` uses.
    for (const NodeRef ancestor : context.ancestors) {
        if (zgui::gui().add(Divider{
                .orientation = Orient::Vertical,
                .clickable = true,
                .zone = {.id = ancestor.index, .margin = Insets::symmetric((kIndentWidth - kIndentGuideSize) / 2, 0)}}))
            context.requests.expand = {ancestor, false};
    }

    // With the tree limited to the scope, only the scope's direct children can be dragged.
    // `dragSourceEnabled` is off while Shift or the stick is held, since a press then paints the
    // selection.
    const bool offersDrag =
        !header && !(settings::limitToScope.get() && !item.atScopeLevel) && context.dragSourceEnabled;
    const int payload = offersDrag ? outlinerNodePayload(node) : 0;
    // An accepting row takes the payload of the running drag as its drop group, so that the two
    // match; 0 keeps the row out of it.
    const auto content = zgui::gui().add(Row{
        .spacing = 4,
        .hittable = true,
        .zone = {
            .id = rowId ^ kRowContentZoneMask, .dragGroup = payload, .dropGroup = accepts ? context.dragPayload : 0}});

    const ColorToken iconColor = dim(csgOperationColor(op, tone));
    // A link's own kind: a link row shows its target's name, colour and badge, but its own icon.
    const std::optional<SvgIcon> kindIcon = nodeKindIcon(type, graph.getPrimitive(shown).type);
    const auto addKindIcon = [&](ColorToken color) {
        if (kindIcon)
            zgui::gui().add(Icon{.icon = *kindIcon, .color = StateTokens::all(color), .zone = {.size = Size::Small}});
        else
            zgui::gui().add(Body{.label = LocId::format("Error.Internal_s", enumName(type))});
    };
    if (header) {
        addKindIcon(csgOperationColor(op, {.hit = isHit}));
    } else if (hasChevron(type)) {
        const bool expanded = m_expansion.isExpanded(node);
        if (zgui::gui().add(ActionButton{.icon = expanded ? SvgIcon::ChevronDown : SvgIcon::ChevronRight,
                                         .quiet = true,
                                         .transparent = true,
                                         .customSizing = true,
                                         .zone = {.size = Size::Small, .margin = Insets::symmetric(2, 0)}}))
            context.requests.expand = {node, !expanded};
    } else {
        addKindIcon(iconColor);
    }
    if (shownType == NodeType::DynamicCsgTree && !header)
        zgui::gui().add(Icon{.icon = SvgIcon::PrimitiveGroup, .color = kStrongContent, .zone = {.size = Size::Small}});

    // The first case that applies wins: the way to the scope, the way to the hit or hover, a link
    // to the primitive pointed at in the view, and otherwise the colour of the operation. The
    // graph's hover counts only while there is no hit path. The first two are not dimmed.
    ColorToken nameColor;
    if (onScopePath)
        nameColor = isHit ? blue_1200 : blue_1100;
    else if (item.onHitPath || (context.hitPath.empty() && item.inScope && graph.isHovered(node)))
        nameColor = gray_900;
    else if (linksImpacted)
        nameColor = dim(isHit ? green_1100 : green_1000);
    else
        nameColor = iconColor;

    const LocId& ownName = graph.getName(shown);
    const TextInputResult name =
        zgui::gui().add(TextInput{.text = ownName.empty() ? graph.getDisplayName(shown) : ownName,
                                  .style = TextInput::Style::Plain,
                                  .editAction = TextInput::EditAction::DoublePress,
                                  .color = StateTokens::all(nameColor),
                                  .stretchy = true,
                                  .quiet = true,
                                  .zone = {.width = kDefaultNameWidth, .dragGroup = payload}});
    // Goes to `shown`, so a rename on a link's row changes the name of its target, which is the
    // one the row displays.
    if (name.closed) renameNode(context.editor, shown, name.text);

    // While the name is being edited the badges are left out, and the field gets their room.
    if (!name.editing) {
        if (isLink)
            zgui::gui().add(Icon{.icon = SvgIcon::LinkGeneric,
                                 .color = StateTokens::all(dim(isHit ? green_1100 : green_1000)),
                                 .zone = {.size = Size::XSmall}});
        const ColorToken glyph = dim(rowGlyphColor(tone));
        zgui::gui().add(Icon{.icon = repetitionBadge(graph.getRepetitions(node)),
                             .color = StateTokens::all(glyph),
                             .zone = {.size = Size::XSmall}});
        zgui::gui().add(Icon{.icon = csgOperationBadge(op, shownType == NodeType::Primitive),
                             .color = StateTokens::all(iconColor),
                             .zone = {.size = Size::XSmall}});
        // The button appears only on the row that is pointed at. A visible node on the way to the
        // scope has none, so the scope cannot be hidden from its own row here, but a hidden one
        // can be shown again.
        if (isHit && !(onScopePath && !hidden)) {
            if (zgui::gui().add(ActionButton{.icon = hidden ? SvgIcon::VisibleOff : SvgIcon::VisibleOn,
                                             .quiet = true,
                                             .zone = {.size = Size::XSmall}}))
                toggleVisibility(context.editor, node);
        } else {
            // The blank icon keeps the place of the eye, so the badges do not shift when the
            // button appears.
            zgui::gui().add(Icon{.icon = hidden ? SvgIcon::VisibleOff : SvgIcon::Blank,
                                 .color = StateTokens::all(glyph),
                                 .zone = {.size = Size::XSmall}});
        }
        zgui::gui().add(Spacer{.size = kBadgeEndSpace});
    }

    if (content.dropped && context.dragNode)
        context.requests.drop = Requests::Drop{context.dragNode, rowPath(context, node), OutlinerDrop::Into};
    // During a drag only rows that would take the node report hover.
    if ((isPointerOver(content) || isPointerOver(outer)) && (!context.dragNode || accepts))
        context.requests.hover = rowPath(context, node);
    // A double click beside the name, which a double click renames, enters the row's scope.
    if (content.pressed && content.zone && content.zone->state.clickCount == 2 && !name.editing && !name.opened &&
        !name.pressed)
        raise(Signal::OutlinerScopeIn);
    // A press on the name reaches the row through the text field, so both sources count, each with
    // its modifiers. The click is only recorded; `applyClickRequest` and `updatePaintSelection`
    // act on it after the walk.
    if (content.pressed || name.pressed) {
        context.requests.click = Requests::Click{.path = rowPath(context, node),
                                                 .shift = name.pressedWithShift || context.shiftHeld,
                                                 .command = name.pressedWithCommand || zgui::gui().input().commandDown};
    }
}

// Adds a drop zone of no height between two rows, indented to the depth at which the node would
// land. `path` names the row that the drop refers to, and `kind` says whether it goes in as first
// child or after it.
void GuiOutliner::drawDropGap(DrawContext& context, NodeRef node, OutlinerDrop kind, int depth,
                              const OutlinerRowPath& path) {
    // Gaps go only next to rows that are drawn, so that the rows that are not keep their places.
    if (context.skippedRows > 0 || context.rowCounter < context.firstRow) return;
    if (kind == OutlinerDrop::FirstChild) {
        const NodeType type = context.graph.type(node);
        if (!MORVANE_VERIFY(IsContainerType(type) || type == NodeType::Link || type == NodeType::Wuji,
                            "{} is not openable", type))
            return;
    }
    // The kind takes the low two bits, which keeps the two gaps of one node apart. Its values must
    // stay below 4, or they would run into the slot.
    const ZoneParams gap{.id = ZoneId(node.index) << 2 | ZoneId(kind), .dropGroup = context.dragPayload};
    // Declared outside the `if` so that the containers stay open around the gap. They are
    // destroyed in reverse order, so the column closes before the row that holds it.
    std::optional<ContainerResult> indent, column;
    if (depth > 0) {
        indent.emplace(zgui::gui().add(Row{.spacing = 0}));
        zgui::gui().add(Spacer{.size = float(depth) * kIndentWidth});
        column.emplace(zgui::gui().add(Col{.spacing = 0}));
    }
    if (zgui::gui().add(Spacer{.size = 0, .zone = gap}).dropped && context.dragNode)
        context.requests.drop = Requests::Drop{context.dragNode, path, kind};
}

// The row's place from the header rows down: their elements, the open ancestors, then the node. A
// link adds one element and its target none, in line with the rows on screen; `fullPathOf` makes a
// scope path of it where one is needed.
OutlinerRowPath GuiOutliner::rowPath(const DrawContext& context, NodeRef node) const {
    OutlinerRowPath path = context.scopePrefix;
    for (const NodeRef ancestor : context.ancestors)
        path.push_back({ancestor, -1});
    path.push_back({node, -1});
    return path;
}

} // namespace zq
