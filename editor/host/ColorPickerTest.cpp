/*
 * Turns a table of hue, ring and state factors into sRGB colours and shows them as swatches beside
 * their sliders and as shapes in the scene. Both displays take a colour from colorPickerSample and
 * pass it through shown, so they blacken the same colours, while a direct caller of the sample
 * gets the colour itself. The settings live in the ColorPickerTest passed in: the windows write to
 * it and the colours are worked out anew in each call. The scene is drawn after both windows, so
 * it already has the values moved in the same call.
 */
#include "editor/host/ColorPickerTest.h"

#include <fmt/format.h>
#include <imgui.h>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Cam02.h"
#include "engine/math/ColorSpaces.h"

namespace zq {
namespace {

/// CIECAM02 lightness of the palette's full value, and chroma of its full saturation.
constexpr double kFullLightness = 98.3;
constexpr double kFullChroma = 100;
/// A channel outside this range is out of gamut.
constexpr float kLeastChannel = 0.0001f;

bool slider(const char* label, float& value) {
    return ImGui::SliderFloat(label, &value, 0, 1, "%.3f");
}

} // namespace

// Both indices go straight into the arrays: hue must lie in 0 to 5 and state in 0 to 4.
Vec3 colorPickerSample(const ColorPickerTest& test, int hue, ColorPickerTest::Ring ring, int state) {
    const ColorPickerTest::Hue& entry = test.hues[static_cast<size_t>(hue)];
    const ColorPickerTest::State& shade = test.states[static_cast<size_t>(state)];
    const bool inner = ring == ColorPickerTest::Ring::Inner;
    // The factors multiply, so a 0 in one of them brings the whole product to 0. With the default
    // factors J is 0.5 * 1 * 1 * 98.3 = 49.15 and C is 0.5 * 1 * 1 * 100 = 50; a hue of 0.25 gives
    // h = 90 degrees.
    const Cam02Appearance appearance{
        .J = (inner ? test.innerValue : test.outerValue) * shade.value * entry.valueFactor * kFullLightness,
        .C = (inner ? test.innerSaturation : test.outerSaturation) * shade.saturation * entry.saturationFactor *
             kFullChroma,
        .h = entry.hue * 360.0};
    const Vec3d xyz = cam02ToXyzWithSurround(appearance, test.surround);
    return xyzToSrgbClipped(Vec3(xyz / 100.0));
}

namespace {

/// Black for a colour out of gamut while `validOnly`.
Vec3 shown(const ColorPickerTest& test, Vec3 colour) {
    if (!test.validOnly) return colour;
    // One failing channel blackens the whole colour. Exactly 1 passes but exactly 0 does not, so
    // (1, 0, 0) is shown black.
    for (int c = 0; c < 3; ++c)
        if (colour[c] < kLeastChannel || colour[c] > 1) return {};
    return colour;
}

void drawPreview(const ColorPickerTest& test, PrimitiveDraw& draw) {
    const Mat4 identity = Mat4::identity();
    draw.addAabb({0, 0.3f, 0}, {1, 0.01f, 1}, {test.background, test.background, test.background, 1});
    for (int hue = 0; hue < ColorPickerTest::kHueCount; ++hue) {
        const float z = 0.1f * static_cast<float>(hue);
        for (const ColorPickerTest::Ring ring : {ColorPickerTest::Ring::Outer, ColorPickerTest::Ring::Inner}) {
            const Vec3 colour = shown(test, colorPickerSample(test, hue, ring, test.previewState));
            const color4 paint{colour.x, colour.y, colour.z, 1};
            const bool inner = ring == ColorPickerTest::Ring::Inner;
            // The inner ring's shapes sit a hundredth lower and half the size.
            const float y = inner ? -0.01f : 0;
            const float size = inner ? 0.005f : 0.01f;
            draw.addCapsule({-0.1f, y, z}, {0.1f, y, z}, size, size, identity, paint, DebugDrawPass::Opaque);
            draw.addSphere({0.14f, y, z}, size, identity, paint, DebugDrawPass::Opaque);
            draw.addAabb({-0.14f, y, z}, {size, size, size}, paint);
        }
    }
}

} // namespace

void drawColorPickerTest(ColorPickerTest& test, PrimitiveDraw* primitives) {
    if (ImGui::Begin("ColorPicker")) {
        ImGui::TextUnformatted("Global");
        ImGui::Checkbox("valid only", &test.validOnly);
        slider("surround", test.surround);
        slider("background", test.background);
        ImGui::Checkbox("link surround to background", &test.linkSurroundToBackground);
        // The copy runs after both sliders, so while linked a move of the surround slider is
        // overwritten at once. Unlinking leaves the surround at the last background.
        if (test.linkSurroundToBackground) test.surround = test.background;
        slider("outer sat", test.outerSaturation);
        slider("outer val", test.outerValue);
        slider("inner sat", test.innerSaturation);
        slider("inner val", test.innerValue);
        ImGui::Separator();
        for (int state = 0; state < ColorPickerTest::kStateCount; ++state) {
            // The labels "sat" and "val" repeat for each state; the pushed id keeps ImGui from
            // taking them for the same slider.
            ImGui::PushID(state);
            ImGui::Text("State %d", state);
            slider("sat", test.states[static_cast<size_t>(state)].saturation);
            slider("val", test.states[static_cast<size_t>(state)].value);
            ImGui::PopID();
        }
        ImGui::Separator();
        ImGui::TextUnformatted("Hues");
        for (int hue = 0; hue < ColorPickerTest::kHueCount; ++hue) {
            ImGui::PushID(hue);
            ImGui::SliderFloat(fmt::format("hue {}", hue).c_str(), &test.hues[static_cast<size_t>(hue)].hue, 0, 1,
                               "%.3f");
            for (const ColorPickerTest::Ring ring : {ColorPickerTest::Ring::Outer, ColorPickerTest::Ring::Inner}) {
                // Hue, ring and state ids together tell the 60 swatches apart, which all share one
                // label.
                ImGui::PushID(static_cast<int>(ring));
                for (int state = 0; state < ColorPickerTest::kStateCount; ++state) {
                    const Vec3 colour = shown(test, colorPickerSample(test, hue, ring, state));
                    ImGui::PushID(state);
                    // State 0 starts a new line, so each ring is a row of five.
                    if (state > 0) ImGui::SameLine();
                    ImGui::ColorButton("##swatch", ImVec4(colour.x, colour.y, colour.z, 1));
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
            ImGui::PopID();
        }
    }
    // ImGui needs this call even when Begin returned false for a collapsed window.
    ImGui::End();
    // Beside the first window, which opens where the developer windows open first.
    ImGui::SetNextWindowPos(ImVec2(720, 60), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Preview")) {
        float state = static_cast<float>(test.previewState);
        // ImGui rounds a dragged value to the shown format, here to whole numbers, so the cast
        // below does not cut 2.7 down to 2.
        if (ImGui::SliderFloat("state", &state, 0, ColorPickerTest::kStateCount - 1, "%.0f"))
            test.previewState = static_cast<int>(state);
    }
    ImGui::End();
    if (primitives) drawPreview(test, *primitives);
}

} // namespace zq
