#include "editor/panels/GuiCore.h"

#include "editor/input/InputBinder.h"
#include "editor/panels/GuiTopBar.h"
#include "editor/settings/InterfaceSettings.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {

using namespace zgui;

namespace {

ButtonInput buttonOf(const InputBinder& input, NamedInput button) {
    const NamedInputState& state = input.state(button);
    return {.pressed = state.down && state.pressed, .held = state.down, .released = input.wasReleased(button)};
}

} // namespace

ZoneInput zoneInputFrom(const InputBinder& input) {
    using enum NamedInput;
    ZoneInput zone{.theme = settings::theme.get()};
    if (input.isDown(PointerInputInUse)) zone.pointer = input.vector(PointerLogical);
    zone.primary = buttonOf(input, PrimaryActionDesktop);
    zone.secondary = buttonOf(input, SecondaryActionDesktop);
    zone.wheel = input.value(ScrollDeltaDesktop);
    zone.cancelPressed = input.state(Cancel).pressed;
    zone.shiftDown = input.isDown(ShiftModifier);
    zone.commandDown = input.isDown(CommandModifier);
    return zone;
}

GuiCore::GuiCore(const TextMeasurer& measurer) : m_gui(measurer) {}

void GuiCore::update(const GuiFrameContext& context, const GuiAccessibleState& state) {
    m_gui.newFrame(context.input);
    {
        const Vec2 size = context.windowSize;
        const auto window = m_gui.add(RootSpace{
            .zone = {.width = size.x, .height = size.y, .anchor = Anchor{.point = Vec2(size.x, -size.y) / 2}}});
        desktopInterface(state);
    }
    // What the interface and the shortcuts raised is what the rest of the frame obeys.
    g_signals.publish();
}

const DrawList& GuiCore::endFrame() {
    return m_gui.endFrame();
}

void GuiCore::desktopInterface(const GuiAccessibleState& state) {
    const auto bands = m_gui.add(Col{.spacing = 0});
    guiTopBar(state);
}

} // namespace zq
