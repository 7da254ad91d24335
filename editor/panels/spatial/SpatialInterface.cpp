#include <algorithm>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/GuiActions.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiHeaderBar.h"
#include "editor/panels/GuiToolGroups.h"
#include "editor/panels/GuiToolOptions.h"
#include "editor/panels/spatial/PaletteMenus.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Timers.h"
#include "engine/math/Color.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace zq {

using namespace zgui;

namespace {

/// Each surface of the headset is laid out around its own point of the surface coordinates, this far from the
/// last, so that none comes near the window's or another's.
constexpr float kSpaceSpacing = 100000;
/// A tip nearer than this to a surface's face touches it, in metres.
constexpr float kTouchMetres = 0.15f;
/// The side panels stand this far below the side offset, and this far beyond it from the hand: the middle of their
/// edge on the hand's side is there.
constexpr Vec2 kSidePanelOffset{-64, -472};
/// The camera preview on the primary hand is tilted 45 degrees towards the user.
const Quat kPreviewTilt{std::cos(kPi / 8), std::sin(kPi / 8), 0, 0};
/// The panels of the palette stand on this shade of the theme rather than the toolkit's default.
constexpr ColorToken kToolPanelColor = ColorToken::background_layer_2;
/// The panels of the palette's pages have rounder corners than the toolkit's.
constexpr float kPalettePanelRounding = 20;
/// The reference-image page stands out from the palette's other panels.
constexpr ColorToken kRefArtPageColor = ColorToken::gray_25;
/// The older palette's file strip starts this high on the side offset and rises from there, clear of the page.
constexpr float kLegacyFileStripHeight = 20;
/// The older palette's header rows end a little clear of the panel's edge, after the expand or collapse button.
constexpr float kPaletteHeaderEndSpace = 4;

/// +1, or -1 for the left-handed, whose palette is the mirror image of the right-handed's.
float paletteHand() {
    return settings::isLeftHanded3d.get() ? -1.0f : 1.0f;
}

/// A detached panel of the palette whose point at `alignment` stands at `point` of the palette's units. The alignment
/// runs from -1 to +1 across the panel on the surface's own axes, y up: (1, -1) is its lower right corner, (1, 0) the
/// middle of its right edge.
Anchor palettePlacement(const SpatialPlacement& space, Vec2 point, Vec2 alignment) {
    // The anchor says which way the panel extends from its base, on the layout's axes, whose y runs down the panel.
    return Anchor{.point = space.origin + point, .ownFraction = {-alignment.x, alignment.y}};
}

/// The palette's pages hang from their upper corner on the hand's side at the side offset.
Anchor palettePage(const SpatialPlacement& space) {
    const Vec3 offset = _paletteSideOffset();
    return palettePlacement(space, {offset.x, offset.y}, {paletteHand(), 1});
}

} // namespace

SpatialPlacement GuiCore::nextSpace(SpaceKind kind, const Pose& placement) {
    ++m_spacesOpened;
    SpatialPlacement space{.kind = kind, .origin = {kSpaceSpacing * float(m_spacesOpened), 0}, .placement = placement};
    // The surface stands where it stood in the last frame, which the ray met.
    if (kind == SpaceKind::World && m_pointerLeader && m_pointerLeader->first == space.origin)
        space.leader = m_pointerLeader->second;
    return space;
}

Pose GuiCore::rugFromSpaceKind(SpaceKind kind) const {
    return m_spaceFrames[std::min(size_t(kind), m_spaceFrames.size() - 1)];
}

void GuiCore::takeSpatialInput(ZoneInput& input) {
    InputBinder& binder = inputBinder();
    const InteractionArbiter* arbiter = m_state ? m_state->arbiter : nullptr;
    const bool primaryWasDown = std::exchange(m_spatialButtonsDown[0], binder.isDown(NamedInput::PrimaryActionSpatial));
    const bool secondaryWasDown =
        std::exchange(m_spatialButtonsDown[1], binder.isDown(NamedInput::SecondaryActionSpatial));
    m_pointerLeader.reset();
    // A developer window that has the mouse or the keys takes the controllers' input from the interface as well; the
    // interface has it only while the palette or a dialog shows. A press that it does not take holds no surface.
    const bool paletteOpen = arbiter && arbiter->isRunning(Interaction::Palette);
    if (!m_context || m_context->developerWindowHasInput || !binder.isDown(NamedInput::SpatialInputInUse) ||
        (!paletteOpen && !m_gui.wasShowingDialog())) {
        m_pressedSurface.reset();
        return;
    }

    const NamedInputState& primary = binder.state(NamedInput::PrimaryActionSpatial);
    input.primary = {
        .pressed = primary.down && primary.pressed, .held = primary.down, .released = primaryWasDown && !primary.down};
    // The press that the interface sees is not the tools' as well.
    const bool secondaryDown = binder.isDown(NamedInput::SecondaryActionSpatial);
    input.secondary = {.pressed = binder.wasPressed(NamedInput::SecondaryActionSpatial) && secondaryDown,
                       .held = secondaryDown,
                       .released = secondaryWasDown && !secondaryDown};
    input.wheel = binder.value(NamedInput::ScrollDeltaSpatial);
    input.shiftDown = input.commandDown = false;
    // The controllers have no keys to type with.
    input.keyboard = false;

    // The surfaces stand where this frame's hands have carried them.
    std::vector<SpatialSurface> surfaces = m_surfaces;
    for (SpatialSurface& surface : surfaces)
        surface.rugFromSurface = rugFromSpaceKind(surface.placement.kind) * surface.placement.placement;
    const Pose& aim = m_context->poses.pointer;
    std::optional<SurfacePointer> pointer = spatialPointer(surfaces, aim, aim.position, kTouchMetres);
    // A press held on a surface stays on its plane where the ray leaves it, as a drag past the edge of a slider's
    // panel does.
    const auto pressed = std::ranges::find_if(
        surfaces, [this](const SpatialSurface& surface) { return surface.placement.origin == m_pressedSurface; });
    const size_t pressedIndex = size_t(pressed - surfaces.begin());
    if (input.primary.held && !input.primary.pressed && pressed != surfaces.end() &&
        (!pointer || pointer->surface != pressedIndex))
        if (const std::optional<SurfacePointer> held = pointerOnPlaneOf(surfaces, pressedIndex, aim)) pointer = held;
    if (!input.primary.held)
        m_pressedSurface.reset();
    else if (input.primary.pressed)
        m_pressedSurface = pointer ? std::optional(surfaces[pointer->surface].placement.origin) : std::nullopt;
    if (pointer) {
        input.pointer = pointer->point;
        input.pointerDirection = pointer->direction;
        const SpatialPlacement& met = surfaces[pointer->surface].placement;
        m_pointerLeader.emplace(met.origin, SpatialPlacement::Leader{.start = pointer->start, .end = pointer->end});
    } else {
        input.pointer.reset();
    }
}

void GuiCore::interface3d() {
    const ScopedTimer timer("3D");
    const GuiAccessibleState& state = *m_state;
    InputBinder& binder = inputBinder();
    const bool spatial = binder.isDown(NamedInput::SpatialInputInUse);
    const bool paletteOpen = state.arbiter && state.arbiter->isRunning(Interaction::Palette);
    Editor* editor = state.editor;

    if (spatial) {
        if (paletteOpen) {
            // The palette held open leaves the pointer to the interface, wherever the controllers aim.
            m_paletteSpace = nextSpace(SpaceKind::SupportHand, Pose::fromPosition({0, 0, _paletteSideOffset().z}));
            const auto palette = m_gui.add(RootSpace{.spatial = m_paletteSpace});
            if (editor && std::ranges::any_of(editor->refArt.refArts, &RefArt::selected))
                paletteRefArtPage();
            else
                zqInterface3dSupport();
        } else {
            // The controllers work in the scene; the interface is out of their reach.
            m_outOfReach = true;
            if (editor)
                for (RefArt& image : editor->refArt.refArts)
                    image.selected = false;
        }
    }

    // A move of reference images that the controllers left unfinished, because the headset stopped showing or the
    // mouse took the work, is kept, as one step: the mouse's pointer is no hand to carry them with.
    if (!spatial && editor) m_refArt.finishMove(*editor);
    if (!state.headsetViewLive) return;

    if (state.cameraPreview && state.cameraPreview->active) {
        const auto preview =
            m_gui.add(RootSpace{.spatial = nextSpace(SpaceKind::PrimaryHand, Pose::fromRotation(kPreviewTilt))});
        state.cameraPreview->draw();
    }

    if (editor) {
        // The images stand in the room in interface units; so do the pointer and the scene that carries pinned ones.
        const Pose unitsFromRug = spatialGuiScalePose(spatialGuiScale()).inverse();
        m_refArt.updateVr(unitsFromRug * m_context->poses.pointer, unitsFromRug * m_context->poses.sceneFromRug,
                          *editor, binder, paletteOpen, state.frameSeconds,
                          [this](const Pose& at) { return nextSpace(SpaceKind::World, at); });
    }

    if (spatial) {
        m_dialogAnchor.follow(binder.pose(NamedInput::RugFromHeadset));
        const auto dialogs = m_gui.add(RootSpace{.spatial = nextSpace(SpaceKind::World, m_dialogAnchor.pose())});
        _guiDialogs(state);
    }

    const auto hand = m_gui.add(RootSpace{.spatial = nextSpace(SpaceKind::PrimaryHand, Pose::identity())});
    const Coordinator* coordinator = state.coordinator;
    const auto samplingPanel = [](LocString message, const std::function<void()>& mark) {
        const auto panel = gui().add(Panel{.zone = {.padding = Insets::all(8)}});
        gui().add(Body{.label = std::move(message)});
        mark();
    };
    if (state.arbiter && state.arbiter->isRunning(Interaction::ColorSample)) {
        samplingPanel("Message.ColorPickerActive", [coordinator] {
            const std::optional<color3>& sampled =
                coordinator ? coordinator->toolShared().sampledColor : std::optional<color3>();
            if (sampled) gui().add(ColorSwatch{.color = packColorRGBA8(color4(*sampled, 1)), .selected = true});
        });
    } else if (state.arbiter && state.arbiter->isRunning(Interaction::ResolutionSample)) {
        samplingPanel("Message.ResolutionPickerActive", [coordinator] {
            if (coordinator && coordinator->toolShared().sampledResolution) gui().add(Icon{.icon = SvgIcon::Checkmark});
        });
    }
    const auto notices = m_gui.add(Col{});
    GuiAlerter::instance().draw();
    if (!GuiProgress::instance().draw()) GuiToaster::instance().draw();
}

void GuiCore::paletteRefArtPage() {
    Editor* editor = m_state->editor;
    if (!editor || !m_context) return;
    const auto page = m_gui.add(Row{.hugH = true, .hugV = true, .zone = {.anchor = palettePage(m_paletteSpace)}});
    const auto panel = m_gui.add(Panel{.color = kRefArtPageColor, .rounding = kPalettePanelRounding});
    // The pinned images stand in the scene, which the actions see in the images' own space.
    const Pose unitsFromRug = spatialGuiScalePose(spatialGuiScale()).inverse();
    RefArtManager::guiActions(*editor, unitsFromRug * m_context->poses.sceneFromRug);
}

void GuiCore::zqInterface3dSupport() {
    const GuiAccessibleState& state = *m_state;
    const bool legacy = settings::vrLegacyPalette.get();
    const bool spatial = inputBinder().isDown(NamedInput::SpatialInputInUse);
    const bool grid = settings::vrToolsGrid.get();
    const float hand = paletteHand();
    const Vec3 offset = _paletteSideOffset();
    const SpatialPlacement& space = m_paletteSpace;
    int32_t tab = m_paletteTab;
    bool expanded = m_paletteExpanded;

    InputBinder& binder = inputBinder();
    if (legacy && !expanded) {
        if (binder.wasPressed(NamedInput::MenuPageRight, true)) tab = (tab + 1) % 2;
        if (binder.wasPressed(NamedInput::MenuPageLeft, true)) tab = tab - 1 < 0 ? 1 : tab - 1;
    }

    const Coordinator* coordinator = state.coordinator;
    const BrushState* brush = coordinator ? coordinator->toolShared().brushState : nullptr;
    const std::optional<PlacementMode> placement = brush ? std::optional(brush->placementMode(spatial)) : std::nullopt;
    const Anchor sidePanel = palettePlacement(
        space, Vec2(offset.x, offset.y) + Vec2(kSidePanelOffset.x * hand, kSidePanelOffset.y), {hand, 0});
    if (!legacy && placement == PlacementMode::Gizmo) {
        const auto panel = m_gui.add(
            Panel{.color = kToolPanelColor, .rounding = kPalettePanelRounding, .zone = {.anchor = sidePanel}});
        _guiSpatialGizmoOrientation(state);
    } else if (!legacy && placement == PlacementMode::Free && spatial && coordinator &&
               !coordinator->toolShared().isToolOffsetDefault(coordinator->currentToolName())) {
        const auto panel = m_gui.add(
            Panel{.color = kToolPanelColor, .rounding = kPalettePanelRounding, .zone = {.anchor = sidePanel}});
        _guiSpatialResetToolOffset(state);
    }

    if (legacy) {
        const auto files = m_gui.add(
            Panel{.color = ColorToken::background_layer_1,
                  .rounding = kPalettePanelRounding,
                  .zone = {.padding = Insets::all(12),
                           .anchor = palettePlacement(space, {offset.x, kLegacyFileStripHeight}, {hand, -1})}});
        _guiLegacyFileStrip();
    }

    const auto page =
        m_gui.add(Row{.alignV = Align::Start, .hugH = true, .hugV = true, .zone = {.anchor = palettePage(space)}});
    {
        const auto tools = m_gui.add(Col{.hugH = true, .hugV = true});
        {
            const ColorToken color = !legacy && grid ? ColorToken::background_layer_1 : kToolPanelColor;
            const auto panel = m_gui.add(Panel{.color = color, .rounding = kPalettePanelRounding});
            if (coordinator) guiToolGroups(*coordinator, legacy || !grid);
        }
        if (legacy && placement == PlacementMode::Gizmo) {
            const auto panel = m_gui.add(Panel{.color = kToolPanelColor, .rounding = kPalettePanelRounding});
            const auto column = m_gui.add(Col{.zone = {.margin = Insets::all(8)}});
            GuiToolOptions::guiGizmoSpace(state);
        }
        if (!legacy) _guiSpatialHomeActions(!grid, grid);
    }
    {
        const auto middle = m_gui.add(Col{.hugH = true, .hugV = true});
        if (legacy) {
            // Expanded, the tools' tab and its options stay, and the actions open beside them.
            {
                const auto header = m_gui.add(Row{.hugV = true});
                {
                    const auto tabs = m_gui.add(TabGroup{});
                    if (m_gui.add(Tab{.label = "Tool.Panel.Name",
                                      .selected = !expanded && tab == 0,
                                      .zone = {.tooltip = Tooltip{.title = "Action.VRToolTab.Tooltip"}}}))
                        tab = 0;
                    if (!expanded && m_gui.add(Tab{.label = "ActionsMenu.TopHeader",
                                                   .selected = tab == 1,
                                                   .zone = {.tooltip = Tooltip{.title = "Action.VRToolTab.Tooltip"}}}))
                        tab = 1;
                }
                if (!expanded) {
                    if (m_gui.add(
                            ActionButton{.icon = SvgIcon::ChevronDoubleRight,
                                         .zone = {.tooltip = Tooltip{.title = "Action.VRPaletteExpand.Tooltip"}}})) {
                        expanded = true;
                        tab = 0;
                    }
                    m_gui.add(Spacer{.size = kPaletteHeaderEndSpace});
                }
            }
            m_gui.add(Divider{});
        }
        const auto panel = m_gui.add(Panel{.rounding = kPalettePanelRounding});
        if (tab == 1)
            guiActions(state);
        else if (tab == 0)
            m_viewport.toolOptions().gui(state);
    }
    if (legacy && expanded) {
        const auto panel = m_gui.add(Panel{.rounding = kPalettePanelRounding});
        {
            const auto header = m_gui.add(Row{.hugV = true});
            {
                const auto tabs = m_gui.add(TabGroup{});
                m_gui.add(Tab{.label = "ActionsMenu.TopHeader", .selected = true});
            }
            if (m_gui.add(ActionButton{.icon = SvgIcon::ChevronDoubleLeft,
                                       .zone = {.tooltip = Tooltip{.title = "Action.VRPaletteCollapse.Tooltip"}}})) {
                expanded = false;
                tab = 1;
            }
            m_gui.add(Spacer{.size = kPaletteHeaderEndSpace});
        }
        m_gui.add(Divider{});
        guiActions(state);
    }
    if (!legacy) {
        const auto actions = m_gui.add(Col{.hugH = true, .hugV = true});
        _guiSpatialQuickActions(state);
    }
    _guiSpatialSupportColumn();

    if (!legacy) {
        expanded = false;
        tab = 0;
    }
    if (tab != m_paletteTab) playSoundEvent(SoundEvent::PALETTE_MENU_MAIN_PAGE);
    m_paletteTab = tab;
    m_paletteExpanded = expanded;
}

void GuiCore::_guiSpatialSupportColumn() {
    const GuiAccessibleState& state = *m_state;
    const auto row = m_gui.add(Row{.alignV = Align::Start, .hugH = true, .hugV = true});
    SupportMenu& menu = supportMenu(state.mode);
    {
        const auto column = m_gui.add(Col{.hugH = true, .hugV = true});
        {
            const auto panel = m_gui.add(Panel{.zone = {.padding = Insets::all(8)}});
            guiSupportMenuSwitcher(menu, state.mode, false);
        }
        if (settings::vrLegacyPalette.get()) _guiLegacyConstraintToggles(state);
    }
    if (menu == SupportMenu::None) return;
    const auto panel = m_gui.add(Panel{});
    guiSupportPanel(menu, state, supportPanel(menu));
}

} // namespace zq
