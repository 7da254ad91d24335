/*
 * Draws the content of a colour popover from an area and three bars that edit one `hsvcolor` in
 * place, and merges their flags into a single result for the caller. The overload that takes a
 * colour packs both swatches and leaves the drawing to the other. The slots in which the
 * application's pickers keep their colours between frames live here too.
 */
#include "editor/panels/materials/HsvColorPicker.h"

#include <array>

#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kSpacing = 8, kBarSpacing = 4, kSwatchSpacing = 12;
constexpr float kPaddingH = 12, kPaddingV = 4;

// Merged with OR, so an idle bar does not wipe out what an earlier one reported.
void gather(HsvPickerFlags& flags, const ZoneFlags& atom) {
    flags.changed |= atom.triggered;
    flags.held |= atom.held;
    flags.released |= atom.released;
}

} // namespace

// The enumerator's number is the index. PrimitiveColor = 8 gives nine slots, of which 0 and 7
// belong to no picker; a picker numbered above 8 needs a larger array.
hsvcolor& appColorPicker(AppColorPicker picker) {
    static std::array<hsvcolor, size_t(AppColorPicker::PrimitiveColor) + 1> slots{};
    return slots[size_t(picker)];
}

uint32_t swatchColor(color3 srgb) {
    return packColorRGBA8(color4(saturate(srgb), 1));
}

// Both swatches are packed before the area and bars run, so an edit shows in the second swatch one
// frame later.
HsvPickerFlags guiHsvColorPicker(hsvcolor& color, hsvcolor before) {
    return guiHsvColorPicker(color, swatchColor(hsvToRgb(before)), swatchColor(hsvToRgb(color)));
}

HsvPickerFlags guiHsvColorPicker(hsvcolor& color, uint32_t firstSwatch, uint32_t secondSwatch) {
    HsvPickerFlags flags;
    const auto outer =
        gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::symmetric(kPaddingH, kPaddingV)}});
    {
        const auto top = gui().add(Col{.spacing = kSwatchSpacing});
        {
            const auto swatches = gui().add(Row{.spacing = kSpacing});
            gui().add(ColorSwatch{.color = firstSwatch, .stretchy = true, .zone = {.size = Size::XSmall}});
            gui().add(ColorSwatch{.color = secondSwatch, .stretchy = true, .zone = {.size = Size::XSmall}});
        }
        gather(flags, gui().add(ColorAreaAtom{.color = &color}));
    }
    {
        const auto bars = gui().add(Col{.spacing = kSpacing});
        {
            const auto column = gui().add(Col{.spacing = kBarSpacing});
            gui().add(Body{.label = "Setting.Light.Hue", .zone = {.size = Size::XSmall}});
            gather(flags, gui().add(HueBarAtom{.color = &color}));
        }
        {
            const auto column = gui().add(Col{.spacing = kBarSpacing});
            gui().add(Body{.label = "Setting.Light.Saturation", .zone = {.size = Size::XSmall}});
            gather(flags, gui().add(SatBarAtom{.color = &color}));
        }
        {
            const auto column = gui().add(Col{.spacing = kBarSpacing});
            gui().add(Body{.label = "Setting.Light.Brightness", .zone = {.size = Size::XSmall}});
            gather(flags, gui().add(ValBarAtom{.color = &color}));
        }
    }
    gui().add(Spacer{});
    return flags;
}

} // namespace zq
