#include "editor/panels/GuiCore.h"

#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/GuiBottomBar.h"
#include "editor/panels/GuiCrashReport.h"
#include "editor/panels/GuiTopBar.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Assert.h"
#include "engine/core/Translations.h"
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

} // namespace

ZoneInput zoneInputFrom(const InputBinder& input, const InteractionArbiter& arbiter, float scale) {
    using enum NamedInput;
    ZoneInput zone{.language = static_cast<int>(wqt::currentLanguage().language()), .theme = settings::theme.get()};
    const bool mouseTaken = arbiter.isRunning(Interaction::Camera) || arbiter.isRunning(Interaction::Handles) ||
                            arbiter.isRunning(Interaction::LightingNavigation);
    zone.cancelPressed = input.state(Cancel).pressed;
    if (mouseTaken) return zone;
    if (input.isDown(PointerInputInUse)) zone.pointer = input.vector(PointerLogical) / scale;
    zone.primary = buttonOf(input, PrimaryActionDesktop);
    zone.secondary = buttonOf(input, SecondaryActionDesktop);
    zone.wheel = input.value(ScrollDeltaDesktop);
    zone.shiftDown = input.isDown(ShiftModifier);
    zone.commandDown = input.isDown(CommandModifier);
    return zone;
}

GuiCore::GuiCore(const TextMeasurer& measurer) : m_gui(measurer) {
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

void GuiCore::update(const GuiFrameContext& context, const GuiAccessibleState& state) {
    m_context = &context;
    m_state = &state;
    m_scale = context.scale;
    m_outOfReach.reset();
    m_tookCancel = false;

    ZoneInput input = context.input;
    // Typing belongs to a text field only while one is edited; otherwise the keys were shortcuts and tools'.
    if (!m_gui.wasEditingText()) input.typed.clear();
    m_gui.newFrame(std::move(input));

    GuiToaster::instance().expire();
    GuiProgress::instance().expire();
    GuiAlerter::instance().expire();
    {
        const Vec2 size = context.windowSize / context.scale;
        const auto window = m_gui.add(RootSpace{
            .zone = {.width = size.x, .height = size.y, .anchor = Anchor{.point = Vec2(size.x, -size.y) / 2}}});
        desktopInterface();
    }
    for (const std::unique_ptr<IGuiSupport>& panel : m_supportPanels)
        if (panel) panel->onFrameEnd(state);
    m_viewport.toolOptions().onClose();

    // Without a band that claimed the pointer for the view, the view is wherever no widget lies under it.
    if (!m_outOfReach) m_outOfReach = !m_gui.isPointerOnWidget();
    // What the interface and the shortcuts raised is what the rest of the frame obeys.
    g_signals.publish();
    m_context = nullptr;
    m_state = nullptr;
}

const DrawList& GuiCore::endFrame() {
    const DrawList& list = m_gui.endFrame();
    if (m_scale == 1) return list;
    m_scaledList = list;
    scaleDrawList(m_scaledList, m_scale);
    return m_scaledList;
}

void GuiCore::desktopInterface() {
    if (std::exchange(m_startChainPending, false)) CrashReportDialog::instance().openAtStart();
    guiDialogs(*m_state);

    const auto bands = m_gui.add(Col{.spacing = 0});
    guiTopBar(*m_state);
    guiHeaderBar();
    // The view's band, which takes the height that the bars leave.
    {
        const auto view = m_gui.add(Col{});
        m_viewport.draw(*this);
    }
    if (m_state->mode != AppMode::Capture) guiBottomBar(*m_state);
}

} // namespace zq
