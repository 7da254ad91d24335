#pragma once

// The solid shapes of the interface, built from the patch library: each call appends the instances of one element to
// the patch renderer's list of its pass and portal for this frame. Sizes are half extents in the element's frame,
// whose front faces +z. Main thread.

#include "engine/math/Pose.h"
#include "engine/render/RenderPass.h"

namespace morvane {

class PatchRenderer;

/// Of `addRoundedBox` and `addRoundedBoxHalf`: which sides have rounded corners.
enum RoundedSides : uint32_t {
    kRoundLeft = 1,
    kRoundRight = 2,
    kRoundTop = 4,
    kRoundBottom = 8,
    kRoundAll = 15,
};

/// Where the patches are drawn, and what cuts them off.
struct PatchPlacement {
    RenderPass pass = RenderPass::Overlay;
    Pose pose;
    uint32_t portal = 0;
    uint32_t clipIndex = 0xFFFF;
};

/// A slab of two bevelled half shells, front and back; the bevel ratios divide `rounding` between the flat band and the
/// bevel of each side. A rounding of 0 gives one flat square.
void addRoundedBox(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float rounding, uint32_t frontRatio,
                   uint32_t backRatio, float margin, float cutBorder, uint32_t corners, uint32_t colorA,
                   uint32_t colorB, bool inverted);
void addRoundedBoxHalf(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float radius, uint32_t ratio,
                       float margin, float cutBorder, uint32_t colorA, uint32_t colorB, uint32_t corners,
                       bool inverted);
/// A flat plate in the element's plane, of half extents `size` with quarter-disc corners of `cornerRadius`, in one
/// colour. It stands behind every portal, so the placement's portal is not used.
void addPanel(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float cornerRadius, uint32_t color);
/// A pill of half extents (max(w, h), h), with round ends.
void addButton(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float margin, uint32_t colorA,
               uint32_t colorB);
void addButtonHalf(PatchRenderer& patches, const PatchPlacement& at, float halfLength, float endRadius,
                   float faceHeight, float margin, uint32_t colorA, uint32_t colorB);
/// A pill track with a round knob that slides from the left end (`state` 0) to the right end (1).
void addSwitch(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, uint32_t colorA, uint32_t colorB,
               uint32_t knobColor, float animation, float state);
/// A capsule, filled in `colorA` from its left end up to `progress`, and in `colorB` beyond.
void addProgressBar(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float progress, uint32_t colorA,
                    uint32_t colorB);
/// A slider's knob shrink while it is held; at rest it is 0 and the knob is as high as the slider.
constexpr float kHeldSliderKnobShrink = 1;
/// The half size of a slider's knob of half height `halfHeight` with knob shrink `shrink`.
[[nodiscard]] constexpr float sliderKnobSize(float halfHeight, float shrink) {
    return halfHeight - 1.5f * shrink;
}
/// The knob shrink of a slider drawn held or at rest.
[[nodiscard]] constexpr float sliderKnobShrink(bool held) {
    return held ? kHeldSliderKnobShrink : 0;
}

/// A round knob at `value` between two rods: `colorC` left of it, `colorD` right of it.
void addSlider(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, uint32_t colorA, uint32_t colorB,
               uint32_t colorC, uint32_t colorD, float value, float knobShrink);
/// A rod along x from `from` to `to`, with a round cap at its far end: `from` when `farEnd` is 0, `to` when it is 1.
void addRod(PatchRenderer& patches, RenderPass pass, const Mat4& matrix, uint32_t portal, uint32_t clipIndex,
            uint32_t color, float from, float to, float radius, int farEnd);

} // namespace morvane
