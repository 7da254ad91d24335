#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zq {

/// What the user did with a colour picker in this frame, gathered over its area and bars.
struct HsvPickerFlags {
    /// The colour was written.
    bool changed = false;
    /// An area or a bar is being dragged.
    bool held = false;
    /// A drag ended.
    bool released = false;
};

/// The content of a colour popover: two swatches of the packed sRGB colours given, the area of saturation and value,
/// and the bars of hue, saturation and brightness, each under its name. Edits `color` in place.
HsvPickerFlags guiHsvColorPicker(hsvcolor& color, uint32_t firstSwatch, uint32_t secondSwatch);
/// With swatches of the colour before the edit and of the colour now.
HsvPickerFlags guiHsvColorPicker(hsvcolor& color, hsvcolor before);

/// The colour pickers of the application. Each keeps the hue, saturation and value that it edits in one shared slot, so
/// that a picker shows its colour the same wherever it is drawn.
enum class AppColorPicker : uint8_t {
    KeyLight = 1,
    FillLight = 2,
    RimLight = 3,
    Background = 4,
    MaterialDiffuse = 5,
    MaterialEmissive = 6,
    PrimitiveColor = 8,
};
/// The slot of a picker, for the life of the program.
hsvcolor& appColorPicker(AppColorPicker picker);

/// A packed sRGB colour of a swatch, opaque.
uint32_t swatchColor(color3 srgb);

} // namespace zq
