/*
 * Composes interface elements (boxes, panels, buttons, switches, progress bars and sliders) out of
 * patches from the library. The functions work out a matrix for each patch in the element's own
 * space, put the element's pose in front of it and pass it to `PatchRenderer::addInstance`;
 * nothing is drawn here and no state is kept between calls. Rounded boxes and buttons consist of
 * two halves, so their half builder runs once with the element's pose and once with `backOf` that
 * pose. Switches and sliders reuse `addButton` for their knobs, and sliders add two rods through
 * `addRod`. Sizes are half extents around the element's origin.
 */
#include "ui/render/PatchShapes.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Scalar.h"
#include "ui/render/PatchRenderer.h"

namespace morvane {
namespace {

constexpr Vec3 kFacing{0, 0, 1};
// For a `Square` the four cuts are in the order top, right, bottom, left, each a share of the
// patch.
constexpr std::array<float, 4> kNoCut{};

Mat4 translation(float x, float y, float z) {
    return Mat4::fromTranslation({x, y, z});
}

Mat4 scale(float x, float y, float z) {
    return Mat4::fromScale({x, y, z});
}

// Carries +x to +y for a quarter turn. In `turnZ(a) * translation(...)` the translation is applied
// first, so it is given in the axes of the turned side.
Mat4 turnZ(float radians) {
    return Mat4(quatFromAxisAngle({0, 0, 1}, radians).toMatrix(), Vec3());
}

/// Carries +z to +x for a quarter turn.
Mat4 turnY(float radians) {
    return Mat4(quatFromAxisAngle({0, 1, 0}, radians).toMatrix(), Vec3());
}

/// Half a turn about y: the back of an element.
Pose backOf(const Pose& pose) {
    // The turn multiplies from the right, so it happens in the element's own space: x and z change
    // sign and y stays.
    return pose * Pose::fromRotation(quatFromAxisAngle({0, 1, 0}, kPi));
}

// The corner matrix scales x and y by the radius and z by the rim depth, so it cannot set the
// rim's width relative to the radius. That proportion has to come from the patch, hence one patch
// for each ratio. Whatever is not 1, 2, 4 or 8 gets the patch for 16.
uint32_t filletFor(uint32_t ratio) {
    switch (ratio) {
        case 1: return uint32_t(Patch::CornerFillet1);
        case 2: return uint32_t(Patch::CornerFillet2);
        case 4: return uint32_t(Patch::CornerFillet4);
        case 8: return uint32_t(Patch::CornerFillet8);
        default: return uint32_t(Patch::CornerFillet16);
    }
}

/// Appends one instance placed by the element's pose.
struct Appender {
    // Callers fill the fields by position, so their order matters. The first two are references:
    // the placement has to outlive the appender, as the local copy in `addPanel` does.
    PatchRenderer& patches;
    const PatchPlacement& at;
    Mat4 frame = at.pose.toMatrix();
    uint32_t colorA = 0, colorB = 0;
    bool inverted = false;

    void operator()(Patch patch, const Mat4& local, Vec3 shading = kFacing,
                    const std::array<float, 4>& cut = kNoCut) const {
        add(uint32_t(patch), local, shading, cut);
    }
    // Takes a plain id, for fillets that `filletFor` picks at run time. `local` places the patch
    // within the element and `frame` then places the element.
    void add(uint32_t patch, const Mat4& local, Vec3 shading, const std::array<float, 4>& cut) const {
        patches.addInstance(at.pass, patch, at.portal, shading, cut, colorA, colorB, frame * local, inverted,
                            at.clipIndex);
    }
};

// The back half is turned about y, so its +x points to the element's left. Exchanging the two bits
// keeps a rounding on the same physical side; the top and bottom bits pass through.
uint32_t swapLeftRight(uint32_t corners) {
    return (corners & ~uint32_t(kRoundLeft | kRoundRight)) | ((corners & kRoundLeft) ? kRoundRight : 0) |
           ((corners & kRoundRight) ? kRoundLeft : 0);
}

} // namespace

// Without a rounding the box is a single flat square in the element's plane, with no back half,
// and `corners` and the ratios have no effect.
void addRoundedBox(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float rounding, uint32_t frontRatio,
                   uint32_t backRatio, float margin, float cutBorder, uint32_t corners, uint32_t colorA,
                   uint32_t colorB, bool inverted) {
    if (rounding == 0) {
        // One share serves all four sides, and the longer side decides it: a border of 0.1 on a
        // size of 2 by 1 gives min(0.05, 0.1) = 0.05. A margin above 2 sets a lower limit, so 2.25
        // cuts at least 0.25.
        float cut = std::min(cutBorder / size.x, cutBorder / size.y);
        if (margin > 2) cut = std::max(cut, margin - 2);
        const Appender append{patches, at, at.pose.toMatrix(), colorA, colorB, inverted};
        append(Patch::Square, translation(-size.x, -size.y, 0) * scale(2 * size.x, 2 * size.y, 1), kFacing,
               {cut, cut, cut, cut});
        return;
    }
    // Chosen so that the radius plus the rim, radius / ratio, equals `rounding` whatever the
    // ratio. With a rounding of 10, ratio 4 gives 8 + 2 and ratio 1 gives 5 + 5, so front and back
    // share one outline even when their ratios differ. A ratio has to be at least 1, because the
    // half divides by it.
    const auto radiusFor = [&](uint32_t ratio) { return rounding * float(ratio) / float(ratio + 1); };
    addRoundedBoxHalf(patches, at, size, radiusFor(frontRatio), frontRatio, margin, cutBorder, colorA, colorB, corners,
                      inverted);
    PatchPlacement back = at;
    back.pose = backOf(at.pose);
    addRoundedBoxHalf(patches, back, size, radiusFor(backRatio), backRatio, margin, cutBorder, colorA, colorB,
                      swapLeftRight(corners), inverted);
}

// Builds one side of the box: a central face raised by the rim depth, a flat strip and an edge
// fillet along each rounded side, and a fill and a fillet in each rounded corner.
void addRoundedBoxHalf(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float radius, uint32_t ratio,
                       float margin, float cutBorder, uint32_t colorA, uint32_t colorB, uint32_t corners,
                       bool inverted) {
    const Appender append{patches, at, at.pose.toMatrix(), colorA, colorB, inverted};
    // `d` is both the width and the depth of the rim. For a size of 50 by 20 with r = 8 and ratio
    // 4, d is 2 and the inset 10; with all sides rounded the central face spans -40 to 40 by -10
    // to 10 at z = 2. The right strip then covers 40 to 48, leaving the last 2 to the fillet.
    const float r = radius, d = r / float(ratio), inset = r + d, m = margin;
    const uint32_t fillet = filletFor(ratio);
    const bool left = corners & kRoundLeft, right = corners & kRoundRight;
    const bool top = corners & kRoundTop, bottom = corners & kRoundBottom;
    // A side without a rounding has no inset, so the face and the strips next to it run right to
    // the edge there.
    const float x0 = -(size.x - (left ? inset : 0)), x1 = size.x - (right ? inset : 0);
    const float y0 = -(size.y - (bottom ? inset : 0)), y1 = size.y - (top ? inset : 0);
    const float width = x1 - x0, height = y1 - y0;

    // The cut border of each side without a rounding, as a share of the face across it.
    const auto share = [&](bool rounded, float across) {
        // A rounded side has no cut of its own, yet a margin above 2 still cuts it by at least `m
        // - 2`.
        const float value = rounded ? 0 : cutBorder / across;
        return m > 2 ? std::max(value, m - 2) : value;
    };
    const float cutTop = share(top, height), cutRight = share(right, width);
    const float cutBottom = share(bottom, height), cutLeft = share(left, width);

    append(Patch::Square, translation(x0, y0, d) * scale(width, height, 1), kFacing,
           {cutTop, cutRight, cutBottom, cutLeft});
    const std::array<float, 4> acrossX{0, cutRight, 0, cutLeft}, acrossY{cutTop, 0, cutBottom, 0};
    const Vec3 rim{0, 1, 1 - m};
    if (top) {
        append(Patch::Square, translation(x0, y1, d) * scale(width, r, 1), {0, 1, 2 - m}, acrossX);
        // The fillet is laid out along its own y and then turned to its side. Entry 1 of its cuts
        // belongs to the end where y starts and entry 3 to the end where it stops. The top one
        // starts at the right and the bottom one at the left, so their cuts are exchanged; left
        // and right differ in the same way.
        append(Patch::EdgeFillet, turnZ(kPi / 2) * translation(std::abs(y1) + r - d, -x1, d) * scale(d, width, d), rim,
               acrossX);
    }
    if (bottom) {
        append(Patch::Square, translation(x0, y0 - r, d) * scale(width, r, 1), {0, -1, 1 - m}, acrossX);
        append(Patch::EdgeFillet, turnZ(3 * kPi / 2) * translation(std::abs(y0) + r - d, x0, d) * scale(d, width, d),
               rim, {0, cutLeft, 0, cutRight});
    }
    if (left) {
        append(Patch::Square, translation(x0 - r, y0, d) * scale(r, height, 1), {-1, 0, 1 - m}, acrossY);
        append(Patch::EdgeFillet, turnZ(kPi) * translation(std::abs(x0) + r - d, -y1, d) * scale(d, height, d), rim,
               {0, cutTop, 0, cutBottom});
    }
    if (right) {
        append(Patch::Square, translation(x1, y0, d) * scale(r, height, 1), {1, 0, 2 - m}, acrossY);
        append(Patch::EdgeFillet, translation(std::abs(x1) + r - d, y0, d) * scale(d, height, d), rim,
               {0, cutBottom, 0, cutTop});
    }

    struct Corner {
        bool rounded;
        Vec2 point;
        float angle;
    };
    // A corner is round only if both sides that meet there are. The angle turns the corner
    // patches, which lie towards +x and +y, into their quadrant: 0 is top right, a quarter turn
    // top left.
    const Corner cornerList[] = {{left && top, {x0, y1}, kPi / 2},
                                 {left && bottom, {x0, y0}, kPi},
                                 {right && top, {x1, y1}, 0},
                                 {right && bottom, {x1, y0}, 3 * kPi / 2}};
    for (const Corner& corner : cornerList) {
        if (!corner.rounded) continue;
        const Mat4 local = translation(corner.point.x, corner.point.y, d) * turnZ(corner.angle) * scale(r, r, d);
        append(Patch::CornerFill, local, {1, 0, 2 - m});
        append.add(fillet, local, {1, 0, 1 - m}, kNoCut);
    }
}

// A flat, single-sided panel in one colour: an inner rectangle, four strips and four corner fills,
// all at z = 0.
void addPanel(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float cornerRadius, uint32_t color) {
    PatchPlacement flat = at;
    // The panel goes in under portal 0 whatever the placement names; pass, pose and clip index are
    // kept.
    flat.portal = 0;
    const Appender append{patches, flat, at.pose.toMatrix(), color, color, false};
    const float a = cornerRadius;
    const Vec2 inner = size - Vec2(a);
    // The translation is applied first and centres the unit square, so the scale then grows it
    // evenly to both sides.
    append(Patch::Square, scale(2 * inner.x, 2 * inner.y, 1) * translation(-0.5f, -0.5f, 0));
    // A strip along each side and the corner after it, a quarter turn apart.
    for (int side = 0; side < 4; ++side) {
        const float angle = float(side) * kPi / 2;
        // On odd sides the turned x axis lies along the element's y, so the extents change places.
        // For a size of 30 by 10 and a radius of 2, `inner` is 28 by 8; side 1 reaches (8, 28),
        // which puts its strip at y from 8 to 10 and its corner at (-28, 8).
        const Vec2 reach = side % 2 == 0 ? inner : Vec2(inner.y, inner.x);
        append(Patch::Square, turnZ(angle) * translation(reach.x, -reach.y, 0) * scale(a, 2 * reach.y, 1));
        append(Patch::CornerFill, turnZ(angle) * translation(reach.x, reach.y, 0) * scale(a, a, 1));
    }
}

void addButton(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float margin, uint32_t colorA,
               uint32_t colorB) {
    // The round ends and the face's height add up to the half height.
    const float endRadius = size.y / 1.25f, faceHeight = endRadius / 4;
    // The straight part is what the round ends leave over. A size of 40 by 10 gives endRadius 8,
    // faceHeight 2 and halfLength 30, which add up to 40 again. A square size leaves no straight
    // part, which makes a round knob; the outer maximum keeps the length from going negative.
    const float halfLength = std::max(0.0f, std::max(size.x, size.y) - endRadius - faceHeight);
    addButtonHalf(patches, at, halfLength, endRadius, faceHeight, margin, colorA, colorB);
    PatchPlacement back = at;
    back.pose = backOf(at.pose);
    addButtonHalf(patches, back, halfLength, endRadius, faceHeight, margin, colorA, colorB);
}

// The fillets are scaled by `endRadius` along all three axes, so their depth follows that radius
// and not `faceHeight`. The two values therefore have to keep a fixed proportion, which
// `addButton` sets at 4 to 1.
void addButtonHalf(PatchRenderer& patches, const PatchPlacement& at, float halfLength, float endRadius,
                   float faceHeight, float margin, uint32_t colorA, uint32_t colorB) {
    const Appender append{patches, at, at.pose.toMatrix(), colorA, colorB, false};
    const float m = halfLength, g = endRadius, q = faceHeight, rim = margin;
    // The face is split along y = 0 into an upper and a lower square with different shading
    // vectors. Both are left out when they would have no area.
    if (std::min(2 * m, g) != 0) {
        append(Patch::Square, translation(-m, 0, q) * scale(2 * m, g, 1), {0, 1, 2 - rim});
        append(Patch::Square, translation(-m, -g, q) * scale(2 * m, g, 1), {0, 1, rim - 1});
    }
    struct Quarter {
        float x, angle;
    };
    for (const Quarter quarter : {Quarter{m, 0}, {-m, kPi / 2}, {-m, kPi}, {m, 3 * kPi / 2}}) {
        const Mat4 local = translation(quarter.x, 0, q) * turnZ(quarter.angle) * scale(g, g, g);
        append(Patch::CircularCornerFill, local, {1, 0, 2 - rim});
        append(Patch::ShallowCornerFillet, local, {1, 0, 1 - rim});
    }
    // A round knob has no straight edges, and a fillet of length 0 would be degenerate.
    if (m != 0) {
        for (const float angle : {kPi / 2, 3 * kPi / 2})
            append(Patch::ShallowEdgeFillet, turnZ(angle) * translation(0, -m, q) * scale(g, 2 * m, g),
                   {0, 1, 1 - rim});
    }
}

void addSwitch(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, uint32_t colorA, uint32_t colorB,
               uint32_t knobColor, float animation, float state) {
    const float w = size.x, h = size.y;
    // The knob grows as it moves. For a size of 20 by 10, state 0 puts a knob of 6 at x = -10 and
    // state 1 a knob of 8 at x = 10.
    const float knobSize = (h - 4) + 2 * state;
    PatchPlacement knob = at;
    knob.pose = at.pose * Pose{Quat(), {(h - w) + 2 * (w - h) * state, 0, 0}, 1};
    addButton(patches, knob, {knobSize, knobSize}, 0, knobColor, knobColor);
    // The track is mirrored through the element's origin.
    PatchPlacement track = at;
    // A scale of -1 flips all three axes. The button's outline is symmetric about its origin, so
    // it stays in place while its shading runs the other way.
    track.pose = at.pose * Pose::fromScale(-1);
    addButton(patches, track, size, 1 - animation, colorA, colorB);
}

void addProgressBar(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, float progress, uint32_t colorA,
                    uint32_t colorB) {
    // `size.x` includes the round caps; `body` is the half length of the cylinder between them.
    const float h = size.y, body = size.x - h;
    const Mat4 frame = at.pose.toMatrix();
    const auto add = [&](Patch patch, const Mat4& local, uint32_t color, bool inverted) {
        patches.addInstance(at.pass, uint32_t(patch), at.portal, kFacing, kNoCut, color, color, frame * local, inverted,
                            at.clipIndex);
    };
    // The negative z scale points this cap away from the right one, but it also mirrors the patch.
    // That is why its `inverted` flag is the opposite of the right cap's and the body's in either
    // colour.
    const Mat4 leftCap = translation(-body, 0, 0) * turnY(kPi / 2) * scale(h, h, -h);
    const Mat4 rightCap = translation(body, 0, 0) * turnY(kPi / 2) * scale(h, h, h);
    const Mat4 wholeBody = turnY(kPi / 2) * scale(h, h, body);
    // An unfinished bar gets a full shell in colour B, with the fill in colour A inside the same
    // surfaces. On the surfaces they share, the two colours carry opposite `inverted` flags.
    if (progress != 1) {
        add(Patch::Hemisphere, leftCap, colorB, false);
        add(Patch::Hemisphere, rightCap, colorB, true);
        add(Patch::Cylinder, wholeBody, colorB, true);
        if (progress != 0) {
            // Progress is measured along the body without the caps and is expected to lie from 0
            // to 1. With a body of 40 and progress 0.25, `end` is -20: the cylinder is centred on
            // -30 with half length 10, covering -40 to -20, and the disc closes it at -20.
            const float end = (2 * progress - 1) * body;
            add(Patch::Hemisphere, leftCap, colorA, true);
            add(Patch::Cylinder, translation((end - body) / 2, 0, 0) * turnY(kPi / 2) * scale(h, h, (end + body) / 2),
                colorA, false);
            add(Patch::Disc, translation(end, 0, 0) * turnY(kPi / 2) * scale(h, h, 1), colorA, false);
        }
    } else {
        add(Patch::Hemisphere, leftCap, colorA, true);
        add(Patch::Hemisphere, rightCap, colorA, false);
        add(Patch::Cylinder, wholeBody, colorA, false);
    }
}

void addSlider(PatchRenderer& patches, const PatchPlacement& at, Vec2 size, uint32_t colorA, uint32_t colorB,
               uint32_t colorC, uint32_t colorD, float value, float knobShrink) {
    // The inset equals the rod's radius, so a rod's round cap ends exactly at the slider's edge.
    constexpr float kRodRadius = 2, kRodInset = 2;
    const float w = size.x, h = size.y;
    // The knob's centre runs from -(w - h) at value 0 to w - h at 1. The rods stop at the knob's
    // rim on either side, and either one can come out with no length or a negative one, which
    // `addRod` handles.
    const float x = (h - w) + 2 * (w - h) * value, knob = sliderKnobSize(h, knobShrink);
    PatchPlacement knobAt = at;
    knobAt.pose = at.pose * Pose{Quat(), {x, 0, 0}, 1};
    addButton(patches, knobAt, {knob, knob}, 1, colorA, colorB);
    const Mat4 frame = at.pose.toMatrix();
    addRod(patches, at.pass, frame, at.portal, at.clipIndex, colorC, kRodInset - w, x - knob, kRodRadius, 0);
    addRod(patches, at.pass, frame, at.portal, at.clipIndex, colorD, x + knob, w - kRodInset, kRodRadius, 1);
}

// A rod along x, capped at `from` when `farEnd` is 0 and at `to` otherwise, with a flat disc at
// the other end.
void addRod(PatchRenderer& patches, RenderPass pass, const Mat4& matrix, uint32_t portal, uint32_t clipIndex,
            uint32_t color, float from, float to, float radius, int farEnd) {
    const auto add = [&](Patch patch, const Mat4& local, bool inverted) {
        patches.addInstance(pass, uint32_t(patch), portal, kFacing, kNoCut, color, color, matrix * local, inverted,
                            clipIndex);
    };
    const float length = to - from;
    const bool hasBody = length > 0;
    if (hasBody)
        add(Patch::Cylinder, translation((from + to) / 2, 0, 0) * turnY(kPi / 2) * scale(radius, radius, length / 2),
            false);
    // Once the knob reaches the rod's end, the cap shrinks by the overlap and then vanishes. With
    // radius 2 and length -1 the cap has radius 1; at length -2 nothing is added.
    const float cap = hasBody ? radius : std::max(0.0f, length + radius);
    if (cap <= 0) return;
    // Moves a shrunken cap outwards so that its tip stays where the full cap had it. For `farEnd`
    // 0, radius 2 and length -1, the centre is at from - 1 and the tip at from - 2.
    const float offset = std::abs(cap - radius), angle = farEnd == 0 ? kPi / 2 : -kPi / 2;
    const float capX = farEnd == 0 ? from - offset : to + offset;
    add(Patch::Hemisphere, translation(capX, 0, 0) * turnY(angle) * scale(cap, cap, -cap), true);
    // The disc faces the knob.
    const float discX = hasBody ? (farEnd == 0 ? to : from) : capX, discRadius = hasBody ? radius : cap;
    add(Patch::Disc, translation(discX, 0, 0) * turnY(angle) * scale(discRadius, discRadius, 1), false);
}

} // namespace morvane
