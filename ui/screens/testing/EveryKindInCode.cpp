/*
 * Builds one tree of widgets straight through the toolkit, one example or more of the kinds it
 * covers, so that it can be set beside the same tree evaluated from JSON. A single counter runs
 * through the whole function and hands out ids in the order in which the widgets are added, a
 * container before its children. Nesting follows the C++ scopes: the object that `add` returns for
 * a container is held in a local, and the closing brace ends that container. Value widgets are
 * tied to named cells and the colour widgets to a palette slot, so their values live outside the
 * function.
 */
#include "ui/screens/testing/EveryKindInCode.h"

#include <array>
#include <cstddef>

#include "ui/screens/JsonScreen.h"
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

namespace zq::test {
namespace {

using namespace zgui;

// Wraps plain text in the same id that `readLocString` gives a literal text from a screen file, so
// that both ways of writing a label lead to equal strings.
LocString text(std::string_view shown) {
    return LocString::fromFormatted("Xxx.Unlocalized_s", shown);
}

} // namespace

// Returns the address of the same static bytes on every call. No texture is ever constructed
// there, so the pointer may be compared and handed on but must not be read through.
morvane::Texture* textureStandIn() {
    alignas(16) static std::array<std::byte, 64> standIn;
    return reinterpret_cast<morvane::Texture*>(&standIn);
}

void everyKindInCode(ZoneId firstId) {
    // Adding, removing or moving a widget shifts the ids of those after it. The outer column takes
    // `firstId`, the first row `firstId + 1`, and the last table cell `firstId + 145`, which makes
    // 146 widgets.
    ZoneId id = firstId;
    // The column is held until the function returns, so everything below becomes its child.
    const auto column = gui().add(Col{.spacing = 6, .zone = {.id = id++, .width = 880}});
    {
        const auto row = gui().add(Row{.spacing = 4, .hugH = true, .hugV = true, .zone = {.id = id++}});
        gui().add(ActionButton{.icon = SvgIcon::Undo, .zone = {.id = id++}});
        gui().add(Button{.label = text("Button"),
                         .variant = Button::Variant::Secondary,
                         .style = Button::Style::Outline,
                         .zone = {.id = id++}});
        gui().add(CloseButton{.zone = {.id = id++}});
        gui().add(CustomButton{.type = CustomButtonType::Material, .reference = 0, .zone = {.id = id++}});
        gui().add(DetailTab{.label = text("Detail tab"), .selected = true, .zone = {.id = id++}});
    }
    {
        const auto row = gui().add(Row{.spacing = 8, .hugH = true, .hugV = true, .zone = {.id = id++}});
        gui().add(Heading{.label = text("Heading"), .zone = {.id = id++}});
        gui().add(Body{.label = text("Body"), .zone = {.id = id++}});
        gui().add(Detail{.label = text("Detail"), .zone = {.id = id++}});
        gui().add(Status{.label = text("Status"), .variant = Status::Variant::Positive, .zone = {.id = id++}});
        gui().add(Message{.message = {.title = text("Message")}, .kind = Message::Kind::Info, .zone = {.id = id++}});
        gui().add(
            Icon{.icon = SvgIcon::Plus,
                 .color = {ColorToken::gray_800, ColorToken::gray_900, ColorToken::gray_900, ColorToken::gray_400},
                 .zone = {.id = id++}});
    }
    gui().add(Divider{.zone = {.id = id++}});
    gui().add(Spacer{.size = 8, .zone = {.id = id++}});
    {
        const auto tabs = gui().add(TabGroup{.zone = {.id = id++}});
        gui().add(Tab{.icon = SvgIcon::Settings, .selected = true, .zone = {.id = id++}});
        gui().add(Tab{.icon = SvgIcon::Layer, .zone = {.id = id++}});
    }
    {
        const auto panel = gui().add(Panel{.zone = {.id = id++, .padding = Insets::all(8)}});
        gui().add(Option{.label = text("Option"), .selected = true, .zone = {.id = id++}});
        // The cell is found by name and type, or created on the first call, so the ticked state
        // carries over from frame to frame.
        gui().add(Checkbox{.label = text("Checkbox"),
                           .value = NamedCellStore::findOrCreate<bool>("EveryKind.Checkbox"),
                           .zone = {.id = id++}});
        gui().add(Switch{.label = text("EveryKind.Switch"),
                         .value = NamedCellStore::findOrCreate<bool>("EveryKind.Switch"),
                         .zone = {.id = id++}});
        gui().add(Slider{.label = text("EveryKind.Slider"),
                         .value = NamedCellStore::findOrCreate<float>("EveryKind.Slider"),
                         .zone = {.id = id++}});
        gui().add(NumericInput{.label = text("Numeric"),
                               .value = NamedCellStore::findOrCreate<int32_t>("EveryKind.Numeric"),
                               .min = -100,
                               .max = 100,
                               .step = 1,
                               .zone = {.id = id++}});
        // Static, so the list is built on the first call and outlives it. `count` below has to
        // agree with its two entries.
        static const std::vector<LocString> options{text("One"), text("Two")};
        gui().add(Picker{.label = text("EveryKind.Picker"),
                         .value = NamedCellStore::findOrCreate<int32_t>("EveryKind.Picker"),
                         .labels = options,
                         .count = 2,
                         .zone = {.id = id++}});
        gui().add(TextInput{.bind = NamedCellStore::findOrCreate<std::string>("EveryKind.Text"), .zone = {.id = id++}});
        gui().add(Dropdown{.label = text("Dropdown"), .content = [] {}, .zone = {.id = id++}});
    }
    {
        const auto row = gui().add(Row{.hugH = true, .hugV = true, .zone = {.id = id++}});
        gui().add(ColorSwatch{.color = gui().color(ColorToken::blue_700), .zone = {.id = id++}});
        // The area and the three bars receive the address of one palette slot, so a change made
        // through one of them shows in the others.
        hsvcolor* color = &screenServices().palette[1];
        gui().add(ColorAreaAtom{.color = color, .zone = {.id = id++}});
        gui().add(HueBarAtom{.color = color, .zone = {.id = id++}});
        gui().add(SatBarAtom{.color = color, .zone = {.id = id++}});
        gui().add(ValBarAtom{.color = color, .zone = {.id = id++}});
        gui().add(Image{.picture = {.texture = textureStandIn()}, .zone = {.id = id++, .width = 96, .height = 32}});
    }
    {
        const auto table = gui().add(Table{.columns = 10, .zone = {.id = id++}});
        // 110 cells in 10 columns fill 11 full rows, and each cell takes an id of its own.
        for (int cell = 0; cell < 110; ++cell)
            gui().add(Detail{.label = text("cell"), .zone = {.id = id++}});
    }
}

} // namespace zq::test
