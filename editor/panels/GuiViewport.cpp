/*
 * Lays out the main view as a row of three columns: tool or export settings on the left, notices
 * and action buttons in the centre, a support panel on the right. The same row owns the context
 * menu and, for exports, the estimate tooltip. The menu sets a flag whenever it is drawn, and the
 * next frame reads and clears it to decide whether the nodes under the pointer may be gathered
 * afresh. Menu rows select nodes and publish the hovered node's path to the editor.
 */
#include "editor/panels/GuiViewport.h"

#include "editor/camera/CameraHoverPreview.h"
#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiActions.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiHeaderBar.h"
#include "editor/panels/GuiToolGroups.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/panels/export/ExportSettingsView.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/core/Assert.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PanelHeader.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kPanelMargin = 16;
constexpr float kCentrePadding = 8;
constexpr float kMenuWidth = 272;
/// As wide as the export dialog, whose controls it shares.
constexpr float kExportSettingsWidth = 400;
constexpr float kResetTooltipWidth = 200;

/// The column's notices, top to bottom; true when a long operation is shown.
bool addNotices() {
    // The order of the calls is the order on screen. Progress comes last, and its result alone
    // decides what the caller still adds.
    GuiAlerter::instance().draw();
    GuiToaster::instance().draw();
    // Holds the space between the messages above and the progress below.
    gui().add(Icon{.icon = SvgIcon::None});
    return GuiProgress::instance().draw();
}

// The icon follows the current tool while the label stays the same. The tooltip's body captures
// nothing, so it holds no reference to `tool` when it runs.
void addApplyButton(const Tool& tool) {
    const auto body = [] {
        const auto row = gui().add(Row{.spacing = 10, .hugH = true, .hugV = true, .zone = {.padding = Insets::all(6)}});
        gui().add(Body{.label = "ActionsMenu.Booleans.BooleanApply", .zone = {.size = Size::XSmall}});
        gui().add(Body{.label = "Keybinding.Spacebar",
                       .color = StateTokens::all(ColorToken::gray_400),
                       .zone = {.size = Size::XSmall}});
    };
    gui().add(Button{.icon = SvgIcon(tool.iconId()),
                     .label = "ActionsMenu.Booleans.BooleanApply",
                     .signal = SignalPayload{Signal::ToolApply},
                     .variant = Button::Variant::Accent,
                     .zone = {.tooltip = Tooltip{.body = body, .placement = Placement::Above}}});
}

void addResetButton() {
    const auto body = [] {
        const auto column = gui().add(
            Col{.spacing = 12, .hugV = true, .zone = {.width = kResetTooltipWidth, .padding = Insets::all(12)}});
        gui().add(Heading{.label = "Action.GizmoReset.Label", .zone = {.size = Size::XXSmall}});
        gui().add(
            Body{.label = "Action.GizmoReset.Tooltip", .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
        gui().add(Body{.label = "Keybinding.R",
                       .color = StateTokens::all(ColorToken::gray_400),
                       .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
    };
    gui().add(Button{.icon = SvgIcon::ResetRotate,
                     .label = "Dialog.Reset",
                     .signal = SignalPayload{Signal::GizmoReset},
                     .variant = Button::Variant::Secondary,
                     .zone = {.tooltip = Tooltip{.body = body, .placement = Placement::Above}}});
}

/// The node's own icon in the menu: that of a primitive's class, or a group's for anything else.
SvgIcon menuIconOf(const NodeGraph& graph, NodeRef node) {
    // The type and the class are both read from the checked node, not from the one passed in.
    const NodeRef data = graph.checkNormalNode(node);
    if (graph.type(data) != NodeType::Primitive) return SvgIcon::PrimitiveGroup;
    const PrimClass primClass = graph.getPrimitive(data).type;
    // The check stands before the icon lookup: a class number at or above `kPrimClassCount` gives
    // an empty icon and never reaches `primClassIcon`.
    if (!MORVANE_VERIFY(int32_t(primClass) < kPrimClassCount, "Invalid {} {}", "PrimClass", int32_t(primClass)))
        return SvgIcon::None;
    return primClassIcon(primClass);
}

} // namespace

// The full hover list wins over the single hit in scope: with A and B in the list and C as the
// hit, the result is A and B. With neither, it is empty. The caller gets its own copy, which later
// hover changes do not touch.
std::vector<NodeRef> nodesUnderPointer(const Editor& editor) {
    const HoverState& hover = editor.hoverState();
    if (!hover.hoveredNodes.empty()) return hover.hoveredNodes;
    if (hover.inScopeHit.node) return {hover.inScopeHit.node};
    return {};
}

GuiViewport::GuiViewport(std::unique_ptr<IGuiToolOptions> toolOptions) : m_toolOptions(std::move(toolOptions)) {}

// Draws the centre column alone, without the view's row and its menu. Clearing the flag makes the
// next `viewport2d` treat the menu as closed and gather its nodes anew.
void GuiViewport::drawMessages(const GuiAccessibleState& state) {
    contextMenuOpen = false;
    const auto centre = gui().add(
        Col{.alignH = Align::Center, .alignV = Align::Justify, .zone = {.padding = Insets::all(kCentrePadding)}});
    if (state.cameraPreview && state.cameraPreview->active) state.cameraPreview->draw();
    addNotices();
}

// Works from the top down and leaves early: each return drops the buttons that would follow, while
// the preview and notices already drawn remain.
void _guiViewportCenterCol(GuiAccessibleState state) {
    // What a camera that the user moves sees, above the view; while the headset shows the scene, the primary hand
    // holds it instead.
    if (!state.headsetViewLive && state.cameraPreview && state.cameraPreview->active) state.cameraPreview->draw();
    // While a long operation is shown, its progress takes the place of the buttons.
    if (addNotices()) return;
    // Capture frames the still: nothing there applies or resets what the tool holds.
    if (state.mode == AppMode::Capture) return;
    const Coordinator* coordinator = state.coordinator;
    const BrushState* brush = coordinator ? coordinator->toolShared().brushState : nullptr;
    // The placement of the input in use in this frame: the coordinator learns of a change only after the interface
    // has been drawn.
    if (!brush || brush->placementMode(inputBinder().isDown(NamedInput::SpatialInputInUse)) != PlacementMode::Gizmo)
        return;
    // `coordinator` is not null here, since `brush` could only have come from it. The three
    // buttons are decided independently: in Export mode with the Move tool and two selected
    // children, the row shows Reset and the export confirmation but no Apply.
    const auto row = gui().add(Row{.hugH = true, .hugV = true});
    if (coordinator->currentToolName() != ToolName::Move) addApplyButton(coordinator->currentTool());
    if (state.editor && state.editor->feedback().selectedChildCount > 0) addResetButton();
    if (state.mode == AppMode::Export) guiExportConfirmButton(state);
}

void GuiCore::viewport2d() {
    const GuiAccessibleState& state = *m_state;
    // Reads last frame's flag and clears it in one step; `guiContextMenu` sets it again if the
    // menu is drawn in this frame.
    const bool menuWasOpen = std::exchange(m_viewport.contextMenuOpen, false);
    Editor* editor = state.editor;
    // While the menu is open its node list stays frozen, so moving the pointer onto the menu
    // cannot change its entries. If it opens over A, the list stays A even when the pointer then
    // passes over B. The first frame without the menu still sees the old flag, so gathering
    // resumes in the frame after it.
    if (!menuWasOpen) m_viewport.contextMenuNodes = editor ? nodesUnderPointer(*editor) : std::vector<NodeRef>{};

    bool viewHovered = false;
    {
        // In the Export mode the view tells what the export would make of what the pointer is over.
        const bool estimates = state.mode == AppMode::Export && feature::multiAssetEstimate.get() &&
                               settings::exportEstimatorTooltip.get();
        // The popover belongs to the whole row, and its content calls back into this object, which
        // must outlive the drawing. The tooltip exists only when all three conditions above hold.
        const auto root = m_gui.add(Row{.alignH = Align::Divide,
                                        .alignV = Align::Start,
                                        .hittable = true,
                                        .zone = {.popover = Popover{.content = [this] { guiContextMenu(); },
                                                                    .color = ColorToken::background_layer_1,
                                                                    .spacing = 0,
                                                                    .padding = {},
                                                                    .insideOwner = true},
                                                 .tooltip = estimates ? GuiExportTooltip(state) : std::nullopt}});
        // Cleared only while the menu is closed; with it open, the path set by the last hovered
        // menu row stays in place.
        if (!menuWasOpen && editor) editor->menuPath = {};
        // A press that began on the view stays the view's until its release, also where the drag crosses a panel or
        // leaves the window: the stroke or the drag that it started must see its end.
        viewHovered = root.hovered || root.held || root.released;
        guiViewportColumns();
    }
    // Called once the row is closed, and only when the view is neither hovered, held nor just
    // released.
    if (viewHovered) markOutOfReach();
}

// Adds all three columns in every mode, even when a side has no panel, because the row divides its
// width among its children and the centre must remain the second of them.
void GuiCore::guiViewportColumns() {
    const GuiAccessibleState& state = *m_state;
    {
        const auto left = m_gui.add(Col{.hugH = true});
        if (state.mode == AppMode::Model) {
            // `guiToolOptionsColumn` asks the same question again for its own layout. Both answers
            // must agree, or a stretched panel would hold a column that hugs its content, or the
            // reverse.
            const bool stretch = m_viewport.toolOptions().hasNodeProperties(state);
            const auto panel = m_gui.add(Panel{.stretchV = stretch, .zone = {.margin = Insets::all(kPanelMargin)}});
            guiToolOptionsColumn();
        } else if (state.mode == AppMode::Export && hasAssetExportSettings(state)) {
            const auto panel = m_gui.add(Panel{.zone = {.margin = Insets::all(kPanelMargin)}});
            const auto column = m_gui.add(Col{.spacing = 0, .hugV = true, .zone = {.width = kExportSettingsWidth}});
            guiAssetExportSettings(state);
        } else if (state.mode == AppMode::Export && hasLegacyExportSettings(state)) {
            const auto panel = m_gui.add(Panel{.zone = {.margin = Insets::all(kPanelMargin)}});
            const auto column = m_gui.add(Col{.spacing = 0, .hugV = true, .zone = {.width = kExportSettingsWidth}});
            guiExportSettingsLegacy(state);
        }
    }
    {
        const auto centre = m_gui.add(
            Col{.alignH = Align::Center, .alignV = Align::Justify, .zone = {.padding = Insets::all(kCentrePadding)}});
        _guiViewportCenterCol(state);
    }
    {
        const auto right = m_gui.add(Col{.alignH = Align::End, .hugH = true});
        // A panel whose class is not part of this build is never shown.
        SupportMenu& menu = supportMenu(state.mode);
        // The panel is looked up only for a menu other than `None`, and a null result leaves the
        // column empty.
        if (IGuiSupport* support = menu != SupportMenu::None ? supportPanel(menu) : nullptr) {
            const auto panel = m_gui.add(Panel{.zone = {.margin = Insets::all(kPanelMargin)}});
            guiSupportPanel(menu, state, support);
        }
    }
}

void GuiCore::guiToolOptionsColumn() {
    const GuiAccessibleState& state = *m_state;
    if (!state.coordinator) return;
    // Stretched, the column takes the panel's height, and what does not fit it scrolls.
    IGuiToolOptions& options = m_viewport.toolOptions();
    const bool stretch = options.hasNodeProperties(state);
    const auto column = m_gui.add(Col{.spacing = 0, .hugH = true, .hugV = !stretch});
    // Sets the tool groups, a divider and the tool's options side by side, with the same vertical
    // rule as the column around them.
    const auto row = m_gui.add(
        Row{.spacing = 0, .alignV = Align::Start, .hugH = true, .hugV = !stretch, .zone = {.ergonomicOrder = true}});
    guiToolGroups(*state.coordinator, true);
    m_gui.add(Divider{.zone = {.size = Size::Small}});
    options.gui(state);
}

void GuiCore::guiContextMenu() {
    const GuiAccessibleState& state = *m_state;
    // Set before the Export branch returns, so that either form of the menu keeps the node list
    // and the menu path from being reset in the next frame.
    m_viewport.contextMenuOpen = true;
    // The menu's owner is the view's row, which the menu's panel stands in.
    m_gui.engine().closeOnCancel(*m_gui.frame().result.zone->parent);
    if (state.mode == AppMode::Export) {
        guiExportContextMenu(state);
        return;
    }
    guiPanelHeader("ActionsMenu.TopHeader", SvgIcon::Hamburger, false, kMenuWidth);
    if (!m_viewport.contextMenuNodes.empty()) guiShapeAtCursorMenu(state, m_viewport.contextMenuNodes);
    guiActions(state);
}

// Adds one row for each node that still exists. Choosing a row replaces the selection, and
// hovering it only updates `menuPath`. Without an editor nothing is drawn, not even the header.
void guiShapeAtCursorMenu(const GuiAccessibleState& state, const std::vector<NodeRef>& nodes) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    const NodeGraph& graph = editor.graph();
    guiPanelHeader("ActionsMenu.ShapeAtCursor", SvgIcon::PrimitiveGroup, false, kMenuWidth);
    const auto column = gui().add(Col{.spacing = 0, .hugV = true});
    for (const NodeRef node : nodes) {
        // The list dates from before the menu opened, so a node may have left the graph since;
        // asking for its icon or name must wait for this check.
        if (!graph.contains(node)) continue;
        // The id comes from the node's index rather than its place in the list, so skipping a
        // vanished node does not shift the ids of the rows after it.
        const auto row = gui().add(Row{.hugV = true, .zone = {.id = ZoneGui::idOf() + node.index}});
        const bool chosen = gui().add(Option{.icon = menuIconOf(graph, node),
                                             .label = LocString(graph.getDisplayName(node)),
                                             .closePopup = true,
                                             .zone = {.id = ZoneGui::idOf() + node.index}});
        if (chosen)
            if (auto group = EditorXaGroup::open(editor, "Contextual menu selection", TransactionFlag::SelectionOnly)) {
                // Clearing and selecting share one selection-only group, and the clearing comes
                // first so that the chosen node ends up as the whole selection. If no group can be
                // opened, the selection stays as it was.
                editor.clearSelection(*group);
                editor.selectNode(*group, {node});
            }
        // `lastChild` is the option added just above, so nothing may be added to the row between
        // the two.
        if (row.hovered || gui().frame().lastChild.inScope) {
            // Starts from a copy of the editor's scope, which itself stays unchanged. The node is
            // appended unless the path already ends in it, and a link is followed by its target.
            // From scope G, hovering link L to T gives G, L, T; from a scope that ends in L, only
            // T is added.
            ScopePath path = editor.scopePath();
            const ScopeElement element{node};
            if (path.elements.empty() || !(path.elements.back() == element)) path.push(element);
            if (graph.type(node) == NodeType::Link) path.push({graph.linkTarget(node)});
            editor.menuPath = std::move(path);
        }
    }
}

} // namespace zq
