#pragma once

#include <array>

#include "editor/document/records/CameraConfig.h"
#include "ui/units/FormatFloat.h"

// Controls that edit a camera: its projection, its lens and the aspect of its picture. They change values that the
// caller owns and say whether anything changed; the caller decides where the result goes. Main thread.
namespace zq {

/// A picture's width to its height, as the aspect control offers them.
struct AspectPreset {
    float width, height;
};
inline constexpr std::array<AspectPreset, 11> kAspectPresets{
    {{1, 1}, {5, 4}, {11, 8.5f}, {4, 3}, {7, 5}, {3, 2}, {16, 10}, {16, 9}, {2, 1}, {21, 9}, {32, 9}}};

/// Shows a vertical field of view in degrees with the focal length that gives it on a full-frame sensor, as in
/// "45° / 43 mm", and reads either: a length is a focal length, a bare number an angle.
class _FormatFovDegrees final : public zgui::FormatFloat, public zgui::ParseFloat {
public:
    /// Of a full-frame sensor, in millimetres.
    static constexpr float kSensorWidth = 36, kSensorHeight = 24;

    /// The shown angle is the stored one times this; 0 for a camera without an aspect.
    float scale = 1;
    /// Otherwise focal lengths are taken across the sensor's height.
    bool scaled = true;

    LocString format(float degrees) const override;
    zgui::Dimension dimension() const override { return zgui::Dimension::Angle; }
    /// NaN for text in another unit, or that is no number.
    float parse(std::string_view text) const override;
};

/// The switch between perspective and orthographic, with the orthographic near plane in a popover. True when the
/// switch flipped `perspective`.
bool orthoPersp(bool& perspective);

/// Projection, field of view and, with `captureControls`, depth of field and its blur. True when anything changed.
bool guiCameraLens(CameraConfig& config, bool captureControls);

/// The aspect presets for a picture of `width` by `height`, the button that turns it, and the aspect that the chosen
/// preset gives in the picture's orientation. `preset` is -1 until one is chosen, and the caller keeps it. Choosing a
/// preset keeps the height and sets the width; a size of 0 shows an alert and gives 1. `userChose`, when given, tells
/// whether the user chose a preset or turned the picture in this frame. The preset is only found from the size while it
/// is -1: a chosen one holds when the size is changed elsewhere, as by the range that clamps a typed side, so that the
/// next side typed keeps the aspect that the user chose.
float guiAspectRatio(bool enabled, uint32_t& width, uint32_t& height, int& preset, bool* userChose = nullptr);

} // namespace zq
