#pragma once

#include <array>

#include "engine/core/Namespaces.h"
#include "engine/math/Vec.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// A palette of six hues in two rings and five states, from CIECAM02 lightness and chroma, tuned in the windows
/// "ColorPicker" and "Preview" and shown in the scene. Main thread.
class ColorPickerTest {
public:
    static constexpr int kHueCount = 6;
    static constexpr int kStateCount = 5;

    struct Hue {
        float valueFactor = 1, saturationFactor = 1;
        /// From 0 to 1, a whole turn.
        float hue = 0;
    };
    struct State {
        float saturation = 1, value = 1;
    };
    enum class Ring { Outer, Inner };

    bool validOnly = true;
    float surround = 0;
    float background = 0.3f;
    bool linkSurroundToBackground = true;
    float outerSaturation = 0.5f, outerValue = 0.5f, innerSaturation = 0.5f, innerValue = 0.5f;
    std::array<State, kStateCount> states{};
    std::array<Hue, kHueCount> hues{};
    int previewState = 0;
};

/// The palette colour in sRGB, brought into gamut; it may still exceed 1 when too bright.
Vec3 colorPickerSample(const ColorPickerTest& test, int hue, ColorPickerTest::Ring ring, int state);
/// Draws both windows, and the preview into the frame that the caller has pushed.
void drawColorPickerTest(ColorPickerTest& test, PrimitiveDraw* primitives);

} // namespace zq
