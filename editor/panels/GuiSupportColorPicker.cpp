#include "editor/editing/Editor.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/IGuiSupport.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/value/Pickers.h"

// The docked panel of the brush colour, which every colouring tool paints with.

namespace zq {
namespace {

using namespace zgui;

constexpr float kInset = 16, kSpacing = 16;

/// The colour's area of saturation and value, its hue, a swatch, and the buttons that sample a colour from the scene
/// and fill the layers with this one. The colour is remembered for the next run as it changes.
void guiBrushColorPicker(hsvcolor& hsv, const Editor& editor) {
    const auto column = gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::all(kInset)}});
    gui().add(ColorAreaAtom{.color = &hsv});
    gui().add(HueBarAtom{.color = &hsv});
    {
        const auto row = gui().add(Row{});
        gui().add(ColorSwatch{
            .color = packColorRGBA8(color4(hsvToRgb(hsv), 1)), .selected = true, .zone = {.size = Size::Small}});
        const bool sampling = g_arbiter && g_arbiter->isRunning(Interaction::ColorSample);
        gui().add(ActionButton{.icon = SvgIcon::Sample,
                               .signal = SignalPayload{Signal::ColorSample},
                               .zone = {.enabled = !sampling, .size = Size::Small}});
        // The layers to fill: those selected, or the one whose inside is open.
        const bool hasLayers = editor.feedback().selectedLayerCount > 0 ||
                               (editor.scopeNode() && editor.scopeGetType() == NodeType::Layer);
        gui().add(ActionButton{.icon = SvgIcon::ColorFill,
                               .signal = SignalPayload{Signal::ColorBucket},
                               .zone = {.enabled = hasLayers, .size = Size::Small}});
    }
    if (const color3 rgb = hsvToRgb(hsv); rgb != settings::lastPickedSrgb.get()) settings::lastPickedSrgb.set(rgb);
}

class GuiSupportColorPicker final : public IGuiSupport {
public:
    void gui(const GuiAccessibleState& state) override {
        if (state.coordinator && state.editor)
            guiBrushColorPicker(state.coordinator->toolShared().colorHsv, *state.editor);
    }
};

const SupportPanelRegistration registration{SupportMenu::ColorPicker, []() -> std::unique_ptr<IGuiSupport> {
                                                return std::make_unique<GuiSupportColorPicker>();
                                            }};

} // namespace
} // namespace zq
