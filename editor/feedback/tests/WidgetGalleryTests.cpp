#include <array>
#include <string>

#include "editor/feedback/LogicalScreenRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/RenderTarget.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/Portals.h"
#include "ui/render/ZoneRenderer.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace morvane {
namespace {

using namespace zgui;
using Bytes = std::array<uint8_t, 4>;

constexpr uint32_t kWidth = 800, kHeight = 700;

/// Every widget of the toolkit in one window, in the state that shows the most of it.
struct Gallery {
    bool on = true, off = false, mixed = true, enabled = true;
    float size = 0.35f, angle = 120;
    int32_t steps = 7, shape = 1;
    hsvcolor color{0.58f, 0.55f, 0.8f};
    std::string name = "Clay bust";
    std::array<LocString, 3> shapes{"@Sphere", "@Cube", "@Cylinder"};

    void add() {
        const auto backdrop =
            gui().add(Panel{.color = ColorToken::background_pasteboard,
                            .rounding = 0,
                            .zone = {.width = kWidth, .height = kHeight, .padding = Insets::all(12)}});
        const auto columns = gui().add(Row{.spacing = 12, .alignV = Align::Start});
        {
            const auto panel = gui().add(Panel{.spacing = 10, .zone = {.width = 380, .padding = Insets::all(16)}});
            gui().add(Title{.label = "@Widgets"});
            gui().add(Heading{.label = "@Buttons"});
            {
                const auto row = gui().add(Row{.spacing = 6});
                gui().add(Button{.label = "@Primary"});
                gui().add(Button{.label = "@Accent", .variant = Button::Variant::Accent});
                gui().add(Button{.label = "@Delete", .variant = Button::Variant::Negative});
                gui().add(Button{.label = "@Outline", .style = Button::Style::Outline});
            }
            {
                const auto row = gui().add(Row{.spacing = 6});
                gui().add(ActionButton{.icon = SvgIcon::Paintbrush, .label = "@Paint"});
                gui().add(ActionButton{.icon = SvgIcon::ShapeCube, .label = "@Selected", .selected = true});
                gui().add(ActionButton{.icon = SvgIcon::Settings, .quiet = true});
                gui().add(ActionButton{.label = "@Disabled", .zone = {.enabled = false}});
            }
            {
                const auto tabs = gui().add(TabGroup{});
                gui().add(Tab{.label = "@Sculpt", .selected = true});
                gui().add(Tab{.label = "@Paint"});
                gui().add(Tab{.label = "@Scene"});
            }
            gui().add(Body{.label = "@Body text sits on the panel."});
            gui().add(Detail{.label = "@Detail text is quieter."});
            gui().add(Divider{});
            {
                const auto row = gui().add(Row{.spacing = 12});
                gui().add(Checkbox{.label = "@On", .value = &on});
                gui().add(Checkbox{.label = "@Off", .value = &off});
                gui().add(Checkbox{.label = "@Mixed", .value = &mixed, .indeterminate = true});
                gui().add(Switch{.label = "@Switch", .value = &enabled});
            }
            gui().add(Slider{.label = "@Size", .value = &size});
            gui().add(Slider{.label = "@Angle", .value = &angle, .min = 0, .max = 360});
            gui().add(NumericInput{.label = "@Steps", .value = &steps, .min = 0, .max = 20});
            gui().add(Picker{.label = "@Shape", .value = &shape, .labels = shapes});
            gui().add(TextInput{.bind = &name, .placeholder = "@Name", .editRequest = true});
            gui().add(TextInput{.bind = nullptr, .placeholder = "@Placeholder"});
        }
        {
            const auto panel = gui().add(Panel{.spacing = 10, .zone = {.width = 360, .padding = Insets::all(16)}});
            gui().add(Heading{.label = "@Status"});
            {
                const auto row = gui().add(Row{.spacing = 10});
                gui().add(Status{.label = "@Info"});
                gui().add(Status{.label = "@Good", .variant = Status::Variant::Positive});
                gui().add(Status{.label = "@Notice", .variant = Status::Variant::Notice});
                gui().add(Status{.label = "@Failed", .variant = Status::Variant::Negative});
            }
            gui().add(Progress{.title = "@Remeshing", .detail = "@Half way", .fraction = 0.5f});
            gui().add(Heading{.label = "@Options"});
            gui().add(Option{.icon = SvgIcon::Folder, .label = "@Open", .detail = "@Ctrl+O"});
            gui().add(Option{.label = "@Chosen", .selected = true});
            gui().add(Option{.label = "@Not chosen", .selected = false});
            gui().add(Heading{.label = "@Colour"});
            {
                const auto row = gui().add(Row{.spacing = 8});
                gui().add(ColorAreaAtom{.color = &color, .zone = {.width = 120, .height = 120}});
                const auto bars = gui().add(Col{.spacing = 8});
                gui().add(ColorBarAtom{.color = &color, .zone = {.width = 160, .height = 16}});
                gui().add(ColorBarAtom{.color = &color,
                                       .component = ColorBarAtom::Component::Saturation,
                                       .zone = {.width = 160, .height = 16}});
                gui().add(ColorBarAtom{.color = &color,
                                       .component = ColorBarAtom::Component::Value,
                                       .zone = {.width = 160, .height = 16}});
                gui().add(ColorSwatch{.color = 0xFF3080E0, .zone = {.width = 40, .height = 24}});
            }
            {
                const auto row = gui().add(Row{.spacing = 6});
                for (const SvgIcon icon : {SvgIcon::Plus, SvgIcon::Minus, SvgIcon::Search, SvgIcon::LockOn,
                                           SvgIcon::Delete, SvgIcon::Home, SvgIcon::Undo})
                    gui().add(Icon{.icon = icon, .zone = {.id = ZoneId(uint32_t(icon)) + 7000}});
            }
        }
    }
};

class WidgetGallery : public test::DrawTest {
protected:
    WidgetGallery() {
        screen._onAddedToScene();
        picker.settings = {.handleRadius = 5, .handleWidth = 2, .cornerRadius = 3};
    }

    /// Runs three frames, so that measured texts settle and the field starts editing, and draws the last.
    std::vector<Bytes> render(int theme, const std::string& name) {
        FontTextMeasurer measurer{fonts};
        ZoneGui toolkit{measurer};
        Gallery gallery;
        const DrawList* list = nullptr;
        for (int pass = 0; pass < 3; ++pass) {
            toolkit.newFrame({.theme = theme});
            {
                const auto window =
                    toolkit.add(RootSpace{.zone = {.width = kWidth,
                                                   .height = kHeight,
                                                   .anchor = Anchor{.point = Vec2(kWidth, -float(kHeight)) / 2}}});
                gallery.add();
            }
            list = &toolkit.endFrame();
        }
        ZoneRenderer(draw, portals, shapes, clipping, &picker).draw(*list);
        RenderTarget window(device, kWidth, kHeight, PixelFormat::SRGB8A8);
        {
            auto context = device.beginRenderContext("Black");
            context->beginRenderPass(window, {.clear = ClearFlags::All, .clearColors = {ClearColor(0, 0, 0, 1)}});
            context->endRenderPass();
            device.submit(std::move(context));
        }
        screen.renderLogicalScreenPass(frame, window, {draw, portals, shapes, clipping, &picker});
        test::savePng(*window.colorTexture(), "WidgetGallery." + name);
        std::vector<Bytes> pixels = test::readBack<Bytes>(*window.colorTexture());
        draw.clear();
        portals.clearFrame();
        shapes.clearFrame();
        clipping.clear();
        picker.clearFrame();
        return pixels;
    }

    Portals portals{device};
    PanelShapes shapes{device};
    ColorPickerView picker{device};
    LogicalScreenRenderer screen;
};

TEST_F(WidgetGallery, EveryWidgetDrawsOnItsPanelInBothThemes) {
    for (const auto& [theme, name] : {std::pair{kDarkTheme, "Dark"}, std::pair{kLightTheme, "Light"}}) {
        const std::vector<Bytes> pixels = render(theme, name);
        const ColorTable& table = colorTableForTheme(theme);
        const auto bytesOf = [](uint32_t packed) {
            return Bytes{uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), 255};
        };
        // The window is covered: no black shows through, and the panels wear their theme's colours.
        int black = 0, pasteboard = 0, panel = 0;
        for (const Bytes& pixel : pixels) {
            black += pixel == Bytes{0, 0, 0, 255};
            pasteboard += pixel == bytesOf(table[ColorToken::background_pasteboard]);
            panel += pixel == bytesOf(table[ColorToken::background_layer_1]);
        }
        EXPECT_LT(black, int(pixels.size() / 100)) << name;
        EXPECT_GT(pasteboard, int(pixels.size() / 20)) << name;
        EXPECT_GT(panel, int(pixels.size() / 5)) << name;
    }
}

} // namespace
} // namespace morvane
