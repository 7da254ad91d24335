/*
 * Runs two demo panels in Dear ImGui whose controls edit a settings struct in place and whose
 * shapes are drawn from it in the same call. The first sends interface shapes such as boxes,
 * buttons and sliders to the patch renderer at one shared animated pose. The second builds a
 * rounded frame out of straight tubes and arcs, and puts a loaded image in it as a sprite.
 * Controls appear even when the renderer or the line drawer is null; just the drawing that needs
 * it is left out.
 */
#include "editor/host/PatchDemoWindows.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Color.h"
#include "engine/math/Quat.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/TextureResourceTypes.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/PatchShapes.h"

namespace zq {
namespace {

/// The demo's patches stand among the interface's panels.
constexpr RenderPass kDemoPass = RenderPass::Portal;
/// The grey of the switch's knob.
constexpr uint32_t kKnobGrey = packColorRGBA8({191 / 255.f, 191 / 255.f, 191 / 255.f, 1});
/// The least gap between the box's half size and its corner rounding.
constexpr float kRoundingGap = 0.01f;

// The colour pickers edit three channels, so alpha is fixed at opaque.
uint32_t packed(Vec3 colour) {
    return packColorRGBA8({colour.x, colour.y, colour.z, 1});
}

// Returns true in the frames where the user changes the value, which the bevel ratios use to
// adjust it.
bool slider(const char* label, float& value, float low, float high, const char* format = "%.3f") {
    return ImGui::SliderFloat(label, &value, low, high, format);
}

void colourEdit(const char* label, Vec3& colour) {
    // ImGui writes three floats from this address, so x, y and z must lie next to each other in
    // Vec3.
    ImGui::ColorEdit3(label, &colour.x, ImGuiColorEditFlags_NoAlpha);
}

/// The wire outline of a patch's quad, from (-w, -h) to (w, h) in its plane.
void drawQuadOutline(PrimitiveDraw* lines, const Pose& pose, Vec2 size) {
    if (!lines) return;
    // With a half size of 0 in z, the box collapses to a flat rectangle in the patch's plane.
    lines->addWireAabb({0, 0, 0}, {size.x, size.y, 0}, pose.toMatrix(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
}

} // namespace

Pose PatchRendererDemo::animatedPose(float t) {
    // Swings between -pi/8 and pi/8. A quaternion holds half the angle of its turn, so the patch
    // itself turns by up to 45 degrees either way.
    const float angle = std::sin(t) * kPi / 8;
    // The same share for x, y and z, which makes (1, 1, 1) the axis. Dividing by the square root
    // of 3 keeps the quaternion at unit length: cos² + 3 * sin² / 3 = 1.
    const float axis = std::sin(angle) / std::sqrt(3.f);
    // The different divisors give x and y different periods, so the path is no simple ellipse. At
    // t = 0 the patch stands unturned at (1, 0, 0), at half size.
    return {Quat(std::cos(angle), axis, axis, axis), {std::cos(t / 1.7f), std::sin(t / 2.31f), 0}, 0.5f};
}

namespace {

void drawBoxControls(PatchRendererDemo& demo) {
    ImGui::Checkbox("Instantiate rounded box", &demo.instantiateRoundedBox);
    ImGui::Checkbox("Wireframe mode", &demo.wireframe);
    // The box and its rounding limit each other.
    ImGui::SliderFloat2("Quad box", &demo.quadBox.x, kRoundingGap + demo.visualRounding, 2, "%.3f");
    // A box of 0.5 by 0.3 allows a rounding of up to 0.29, and a rounding of 0.1 in turn keeps the
    // box sliders from going below 0.11.
    slider("Visual rounding", demo.visualRounding, 0.001f, std::min(demo.quadBox.x, demo.quadBox.y) - kRoundingGap);
    // Cut to a whole number on each change, so that the slider leaves one of 1, 2, 3 or 4 for
    // bevelMask.
    if (slider("Bevel front ratio", demo.bevelFrontRatio, 1, 4, "%.0f"))
        demo.bevelFrontRatio = std::trunc(demo.bevelFrontRatio);
    if (slider("Bevel back ratio", demo.bevelBackRatio, 1, 4, "%.0f"))
        demo.bevelBackRatio = std::trunc(demo.bevelBackRatio);
    slider("Margin", demo.margin, 0, 3);
    slider("Cut Border", demo.cutBorder, 0, 2);
    colourEdit("Main color", demo.mainColor);
    colourEdit("Alt. color", demo.altColor);
    ImGui::TextUnformatted("Box rounding options");
    constexpr std::pair<const char*, uint32_t> kSides[] = {
        {"Left", kRoundLeft}, {"Right", kRoundRight}, {"Top", kRoundTop}, {"Bottom", kRoundBottom}};
    // Each checkbox sets or clears its own bit of the shared mask and leaves the other sides as
    // they are.
    for (const auto& [label, bit] : kSides)
        ImGui::CheckboxFlags(label, &demo.roundingMask, bit);
    ImGui::Checkbox("Inverted normals box", &demo.invertedNormalsBox);
    colourEdit("Inverted color", demo.invertedColor);
    ImGui::Checkbox("Resume/Pause animation", &demo.animate);
}

} // namespace

void drawPatchRendererDemo(PatchRendererDemo& demo, const Pose& scene, PatchRenderer* patches, PrimitiveDraw* lines) {
    // The controls run first, so that a change made in this frame already shows in the shapes
    // below.
    drawBoxControls(demo);
    // One fixed step per call. While paused, t keeps its value, and the motion resumes from the
    // same place.
    if (demo.animate) demo.t += PatchRendererDemo::kAnimationStep;
    // Written on each call, so that clearing the checkbox also switches the renderer back.
    if (patches) patches->wireframe = demo.wireframe;
    const Pose pose = scene * PatchRendererDemo::animatedPose(demo.t);
    // The shapes share this placement, so several switched on together overlap at one pose.
    const PatchPlacement at{.pass = kDemoPass, .pose = pose};
    const uint32_t main = packed(demo.mainColor), alt = packed(demo.altColor);

    if (patches && demo.instantiateRoundedBox) {
        addRoundedBox(*patches, at, demo.quadBox, demo.visualRounding,
                      PatchRendererDemo::bevelMask(demo.bevelFrontRatio),
                      PatchRendererDemo::bevelMask(demo.bevelBackRatio), demo.margin, demo.cutBorder, demo.roundingMask,
                      main, alt, false);
        // Offered just together with the rounded box, which it encloses. Box and rounding grow by
        // the same factor, so the corners keep their proportion: a half size of 0.5 with rounding
        // 0.1 becomes 0.55 with 0.11.
        if (demo.invertedNormalsBox) {
            constexpr float kInvertedScale = 1.1f;
            const uint32_t inverted = packed(demo.invertedColor);
            addRoundedBox(*patches, at, demo.quadBox * kInvertedScale, demo.visualRounding * kInvertedScale,
                          PatchRendererDemo::bevelMask(demo.bevelFrontRatio),
                          PatchRendererDemo::bevelMask(demo.bevelBackRatio), demo.margin, 0, demo.roundingMask,
                          inverted, inverted, true);
        }
    }
    ImGui::Checkbox("Button", &demo.button);
    if (patches && demo.button) {
        addButton(*patches, at, demo.quadBox, demo.margin, main, alt);
        drawQuadOutline(lines, pose, demo.quadBox);
    }
    ImGui::Checkbox("Panel", &demo.panel);
    if (patches && demo.panel) {
        addPanel(*patches, at, demo.quadBox, demo.visualRounding, main);
        // The panel's back: the same half shell turned about its vertical axis, less rounded, every corner round.
        const PatchPlacement back{.pass = kDemoPass, .pose = pose * Pose{quatFromAxisAngle({0, 1, 0}, kPi), {}, 1}};
        // Built with kRoundAll in place of the mask from the controls, so the side checkboxes
        // don't affect the back.
        addRoundedBoxHalf(*patches, back, demo.quadBox, demo.visualRounding / 2,
                          PatchRendererDemo::bevelMask(demo.bevelFrontRatio), demo.margin, 0, main, main, kRoundAll,
                          false);
        drawQuadOutline(lines, pose, demo.quadBox);
    }
    ImGui::Checkbox("Switch", &demo.toggleSwitch);
    // Shown whether the switch is drawn or not, so its state can be set beforehand; the progress
    // and slider values below work the same way.
    slider("AnimationT", demo.animationT, 0, 1);
    slider("Enabled", demo.enabled, 0, 1);
    if (patches && demo.toggleSwitch) {
        addSwitch(*patches, at, demo.quadBox, main, alt, kKnobGrey, demo.animationT, demo.enabled);
        drawQuadOutline(lines, pose, demo.quadBox);
    }
    ImGui::Checkbox("Show progress", &demo.showProgress);
    slider("Progress", demo.progress, 0, 1);
    if (patches && demo.showProgress) {
        addProgressBar(*patches, at, demo.quadBox, demo.progress, main, alt);
        drawQuadOutline(lines, pose, demo.quadBox);
    }
    ImGui::Checkbox("Show slider", &demo.showSlider);
    slider("Percentage", demo.percentage, 0, 1);
    if (patches && demo.showSlider) {
        addSlider(*patches, at, demo.quadBox, main, alt, main, alt, demo.percentage, 1);
        drawQuadOutline(lines, pose, demo.quadBox);
    }
}

void drawImageFrame(PrimitiveDraw& lines, const Pose& pose, Vec2 halfExtents, float tubeRadius, float rounding,
                    uint32_t color) {
    const color4 colour = unpackColorRGBA8(color);
    const Mat4 frame = pose.toMatrix();
    // The frame is made of four straight sides and four arcs that meet where the rounding begins.
    // For half extents (1, 0.5) and rounding 0.1, the horizontal sides are 1.8 long, the vertical
    // ones 0.8, and the arcs are centred at (±0.9, ±0.4).
    const float inner = rounding;
    // The sides, each a tube along its own y axis turned into place, shortened by the rounding at both ends.
    const struct {
        Vec2 centre;
        // A band runs along y, so the top and bottom sides need a quarter turn about z and the
        // left and right ones none.
        float length, angle;
    } sides[] = {{{0, halfExtents.y}, 2 * (halfExtents.x - inner), kPi / 2},
                 {{0, -halfExtents.y}, 2 * (halfExtents.x - inner), kPi / 2},
                 {{halfExtents.x, 0}, 2 * (halfExtents.y - inner), 0},
                 {{-halfExtents.x, 0}, 2 * (halfExtents.y - inner), 0}};
    // A side that the rounding uses up has a length of 0 or less and is skipped: half extent 0.1
    // with rounding 0.1 leaves nothing straight.
    for (const auto& side : sides)
        if (side.length > 0)
            lines.addBand(side.length, tubeRadius,
                          frame * Mat4::fromTranslation({side.centre, 0}) *
                              Mat4(quatFromAxisAngle({0, 0, 1}, side.angle).toMatrix(), Vec3{}),
                          colour, DebugDrawPass::Opaque);
    // The corners, each a quarter circle about the centre of its rounding.
    for (int corner = 0; corner < 4; ++corner) {
        // Corners run counter-clockwise from (+, +) through (-, +) and (-, -) to (+, -). The start
        // angle below relies on this order: corner 1 sweeps from pi/2 to pi, which is its own
        // quadrant.
        const float sx = corner == 0 || corner == 3 ? 1.f : -1.f, sy = corner < 2 ? 1.f : -1.f;
        const Vec3 centre{sx * (halfExtents.x - inner), sy * (halfExtents.y - inner), 0};
        const float start = static_cast<float>(corner) * kPi / 2;
        lines.addArc(start, start + kPi / 2, rounding, tubeRadius, frame * Mat4::fromTranslation(centre), colour,
                     DebugDrawPass::Opaque);
    }
}

void drawFramedImageDemo(FramedImageDemo& demo, const Pose& scene, PrimitiveDraw* lines) {
    ImGui::Checkbox("Framed Image", &demo.shown);
    ImGui::SliderFloat2("HalfExt", &demo.halfExtents.x, 0, 2, "%.3f");
    slider("Tube Radius", demo.tubeRadius, 0, 0.05f);
    slider("Rounding", demo.rounding, 0, 0.25f);
    colourEdit("Color", demo.color);
    // Hands ImGui the four floats of the tint, alpha included, for editing in place.
    ImGui::ColorEdit4("Tint", demo.tint.data());
    ImGui::SliderFloat2("UV translate", &demo.uvTranslate.x, -1, 1, "%.3f");
    slider("UV rotation", demo.uvRotation, -3.14f, 3.14f);
    slider("UV scale", demo.uvScale, 0.1f, 3);
    // The names are separated by zero characters in one string. The stored index is 0 for Clamp
    // and 1 for Repeat, and the sprite below tests for 1.
    ImGui::Combo("Texture wrap", &demo.wrap, "Clamp\0Repeat\0");
    if (ImGui::Button("Load image...")) {
        // A cancelled dialog gives an empty path and changes nothing.
        ResMan* resources = ResMan::instance();
        if (const Path chosen = nativeOpenFileDialog({"jpg", "png"}); !chosen.empty() && resources)
            demo.image = resources->getRef<Texture>(chosen);
    }
    // Comes after the controls, so that a hidden frame can still be set up and its image loaded.
    if (!demo.shown || !lines) return;
    drawImageFrame(*lines, scene, demo.halfExtents, demo.tubeRadius, demo.rounding, packed(demo.color));
    // The frame is drawn without an image too; just the sprite needs one.
    if (!demo.image.get()) return;
    constexpr float kImageScale = 2;
    // The frame's colour also tints the image, channel by channel: a colour of 0.5 with a tint of
    // 0.8 gives 0.4. Alpha comes from the tint alone.
    lines->addSprite(demo.image, {.wrap = demo.wrap == 1 ? SpriteWrap::Repeat : SpriteWrap::Clamp,
                                  .matrix = (scene * Pose{Quat(), {}, kImageScale}).toMatrix(),
                                  .uvTranslate = demo.uvTranslate,
                                  .uvRotation = demo.uvRotation,
                                  .uvScale = demo.uvScale,
                                  .halfExtents = demo.halfExtents,
                                  .rounding = demo.rounding,
                                  .color = {demo.color.x * demo.tint[0], demo.color.y * demo.tint[1],
                                            demo.color.z * demo.tint[2], demo.tint[3]}});
}

} // namespace zq
