#include "editor/panels/GuiCore.h"

#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/GuiAutosave.h"
#include "editor/panels/GuiBottomBar.h"
#include "editor/panels/GuiCrashReport.h"
#include "editor/panels/GuiTopBar.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/PendingPreviewSignal.h"
#include "editor/panels/export/GuiSupportAsset.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/core/Assert.h"
#include "engine/core/Timers.h"
#include "engine/core/Translations.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace zq {

using namespace zgui;

namespace {

ButtonInput buttonOf(const InputBinder& input, NamedInput button) {
    const NamedInputState& state = input.state(button);
    return {.pressed = state.down && state.pressed, .held = state.down, .released = input.wasReleased(button)};
}

/// The start's dialogs in turn: the crash reports that wait, the work of a run that ended without closing its document,
/// and the welcome. Each of the first two goes on to the next when it closes; one with nothing to tell is passed over
/// here, so that the first with something to show opens in the frame that calls this, before the dialogs are added.
void openStartDialog() {
    if (CrashReportDialog::instance().openAtStart() || commandLineNamedDocument()) return;
    if (!AutosaveRestoreDialog::instance().openAtStart()) WelcomeDialog::instance().setOpen(true);
}

/// The screen is as large as the window, or larger where its content needs more room: its bands, and the dialogs that
/// stand over them. A closed dialog takes none.
Vec2 neededSizeOf(const Zone& screen) {
    Vec2 needed = screen.contentSize;
    for (const Zone& child : screen.children())
        if (child.isDetached()) needed = max(needed, child.measuredSize);
    return needed;
}

} // namespace

ZoneInput _makeInputForZq(const InputBinder& input, const InteractionArbiter& arbiter, float scale,
                          bool developerWindowHasInput) {
    using enum NamedInput;
    ZoneInput zone{.language = static_cast<int>(wqt::currentLanguage().language()),
                   .theme = widgetTheme(settings::theme.get()),
                   .multiClickSeconds = static_cast<float>(input.doubleClickSeconds())};
    if (developerWindowHasInput) return zone;
    const bool mouseTaken = arbiter.isRunning(Interaction::Camera) || arbiter.isRunning(Interaction::Handles) ||
                            arbiter.isRunning(Interaction::LightingNavigation);
    zone.cancelPressed = input.state(Cancel).pressed;
    if (mouseTaken) return zone;
    if (input.isDown(PointerInputInUse)) zone.pointer = input.vector(PointerLogical) / scale;
    zone.primary = buttonOf(input, PrimaryActionDesktop);
    zone.primary.doubleClick = zone.primary.pressed && input.isDown(ScopeIn);
    zone.secondary = buttonOf(input, SecondaryActionDesktop);
    // A wheel notch moves as far on the screen at any content scale.
    zone.wheel = input.value(ScrollDeltaDesktop) * input.vector(WindowContentScale).y;
    zone.shiftDown = input.isDown(ShiftModifier);
    zone.commandDown = input.isDown(CommandModifier);
    return zone;
}

float scaleToFit(float wanted, Vec2 pixels, Vec2 needed, float least) {
    float scale = wanted;
    for (int axis = 0; axis < 2; ++axis)
        if (needed[axis] > 0) scale = std::min(scale, pixels[axis] / needed[axis]);
    return std::max(scale, std::min(least, wanted));
}

GuiCore::GuiCore(const TextMeasurer& measurer) : m_gui(measurer) {
    // A tooltip of a command names the keys that run it, as they are bound at the time it shows.
    m_gui.shortcutText = &shortcutDisplayTextFor;
    // The dialogs and the shortcut search outlive the interface that showed them; a new one starts without them.
    dismissDialogs();
    // A constructor that throws leaves the panels made before it to the array, which destroys them.
    for (size_t index = 1; index < kSupportMenuCount; ++index)
        if (const SupportPanelFactory make = supportPanelFactory(static_cast<SupportMenu>(index)))
            m_supportPanels[index] = make();
}

GuiCore::~GuiCore() {
    for (size_t index = kSupportMenuCount; index-- > 0;)
        m_supportPanels[index].reset();
}

SupportMenu& GuiCore::supportMenu(AppMode mode) {
    return m_supportMenu[std::min(static_cast<size_t>(mode), m_supportMenu.size() - 1)];
}

IGuiSupport* GuiCore::supportPanel(SupportMenu menu) const {
    const auto index = static_cast<size_t>(menu);
    return index < kSupportMenuCount ? m_supportPanels[index].get() : nullptr;
}

void GuiCore::setSupportMenu(AppMode mode, SupportMenu menu) {
    if (menu != SupportMenu::None && !isSupportMenuAllowed(menu, mode)) {
        MORVANE_FAIL("Cannot set support menu {} on app mode {}", menu, mode);
        return;
    }
    supportMenu(mode) = menu;
}

namespace {
GuiCore* g_updating = nullptr;
}

GuiCore* GuiCore::updating() {
    return g_updating;
}

void GuiCore::update(const GuiFrameContext& context, const GuiAccessibleState& state) {
    g_updating = this;
    m_context = &context;
    m_state = &state;
    m_scale = context.scale;
    m_outOfReach.reset();

    m_spacesOpened = 0;
    const GuiUpdateContext& poses = context.poses;
    m_spaceFrames = {Pose::identity(), spatialGuiScalePose(spatialGuiScale()),
                     poses.paletteAnchor * spatialGuiScalePose(spatialGuiScale()),
                     poses.primaryDevice * spatialGuiScalePose(spatialGuiScale())};

    ZoneInput input = context.input;
    // Zones in ergonomic order start on the side of the hand that works the controllers; the mouse keeps the
    // window's order.
    input.leftHanded = inputBinder().isDown(NamedInput::SpatialInputInUse) && settings::isLeftHanded3d.get();
    // Typing belongs to a text field only while one is edited; otherwise the keys were shortcuts and tools'.
    if (!m_gui.wasEditingText()) input.typed.clear();
    takeSpatialInput(input);
    {
        const ScopedTimer timer("Gui Update");
        m_gui.newFrame(std::move(input));
        if (std::exchange(m_lastMode, state.mode) != state.mode && state.mode == AppMode::Export &&
            feature::multiAsset.get())
            // What changed in the other modes shows in the assets' thumbnails from the first frame of the export.
            requestAssetListRebuild();
        accumulateModeUsage(state);

        GuiToaster::instance().expire();
        GuiProgress::instance().expire();
        GuiAlerter::instance().expire();
        m_scrollsTallPanels = true;
        interface2d();
        m_scrollsTallPanels = false;
        interface3d();
        m_scrollsTallPanels = true;
    }
    for (const std::unique_ptr<IGuiSupport>& panel : m_supportPanels)
        if (panel) panel->onFrameEnd(state);
    m_viewport.toolOptions().onClose();

    // The pointer is the interface's unless the view's band or the controllers in the scene claimed it.
    m_outOfReach = m_outOfReach.value_or(false);
    // What the interface and the shortcuts raised is what the rest of the frame obeys.
    g_signals.publish();
    m_context = nullptr;
    m_state = nullptr;
    g_updating = nullptr;
}

const DrawList& GuiCore::endFrame() {
    const ScopedTimer timer("Gui EndFrame");
    const DrawList& list = [this]() -> const DrawList& {
        const ScopedTimer layout("endFrame");
        return m_gui.endFrame();
    }();
    if (const zgui::Zone* screen = std::exchange(m_screen, nullptr))
        m_neededSize = max(m_neededSize, neededSizeOf(*screen));
    m_surfaces.clear();
    for (const SpatialPlacement& space : list.spaces)
        m_surfaces.push_back({.placement = space,
                              .rugFromSurface = rugFromSpaceKind(space.kind) * space.placement,
                              .bounds = Rect2f::empty()});
    for (const DrawItem& item : list.items)
        if (item.space) m_surfaces[size_t(*item.space)].bounds.extend(item.borderBox);
    if (m_scale == 1) return *(m_lastFrame = &list);
    m_scaledList = list;
    scaleDrawList(m_scaledList, m_scale);
    return *(m_lastFrame = &m_scaledList);
}

void GuiCore::accumulateModeUsage(const GuiAccessibleState& state) {
    std::optional<PlacementMode> placement;
    if (const Coordinator* coordinator = state.coordinator)
        if (const BrushState* brush = coordinator->toolShared().brushState)
            placement = brush->placementMode(inputBinder().isDown(NamedInput::SpatialInputInUse));
    m_modeUsage.add(state.frameStartSeconds, state.mode, placement, state.headsetViewLive);
}

namespace {

/// `part` in shares of `whole`'s width and height from its minimum corner; all of it while the layout is still to
/// come.
Rect2f shareOf(const Rect2f& part, const Rect2f& whole) {
    const Vec2 size = whole.size();
    if (part.isEmpty() || !(size.x > 0 && size.y > 0)) return {{0, 0}, {1, 1}};
    return {(part.min - whole.min) / size, (part.max - whole.min) / size};
}

} // namespace

void GuiCore::interface2d() {
    const ScopedTimer desktop("2D");
    const Vec2 size = m_context->windowSize / m_context->scale;
    const auto window = m_gui.add(
        RootSpace{.zone = {.width = size.x, .height = size.y, .anchor = Anchor{.point = Vec2(size.x, -size.y) / 2}}});
    m_screen = window.zone;
    desktopInterface();
}

void GuiCore::desktopInterface() {
    if (std::exchange(m_crashReportRequestPending, false)) openStartDialog();
    // In the headset the dialogs float before the user instead.
    if (!m_state->headsetViewLive || !inputBinder().isDown(NamedInput::SpatialInputInUse)) _guiDialogs(*m_state);

    const auto bands = m_gui.add(Col{.spacing = 0});
    // The window is the desk's while the mouse works; while the headset has the user's focus it keeps only its menus.
    const bool pointer = m_context->pointerInUse;
    const bool desk = pointer && !m_state->headsetFocused;
    if (pointer) GuiTopBar(*m_state);
    if (desk) guiHeaderBar();
    // The view's band, which takes the height that the bars leave.
    {
        const auto view = m_gui.add(Col{});
        // The zones of the last frame, which its layout placed.
        if (view.zone->match && bands.zone->match) m_openView = shareOf(view.zone->match->box, bands.zone->match->box);
        if (desk)
            viewport2d();
        else if (!m_state->headsetViewLive)
            m_viewport.drawMessages(*m_state);
    }
    if (desk && m_state->mode != AppMode::Capture) GuiBottomBar(*m_state);
    // One export-detail preview for the whole interface, whichever controls asked for it.
    pendingPreviewSignal().raiseAndClear();
}

} // namespace zq
