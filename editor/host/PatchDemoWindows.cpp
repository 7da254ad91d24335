#include "editor/host/PatchDemoWindows.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Color.h"
#include "engine/math/Quat.h"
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

uint32_t packed(Vec3 colour) {
    return packColorRGBA8({colour.x, colour.y, colour.z, 1});
}

bool slider(const char* label, float& value, float low, float high, const char* format = "%.3f") {
    return ImGui::SliderFloat(label, &value, low, high, format);
}

void colourEdit(const char* label, Vec3& colour) {
    ImGui::ColorEdit3(label, &colour.x, ImGuiColorEditFlags_NoAlpha);
}

/// The wire outline of a patch's quad, from (-w, -h) to (w, h) in its plane.
void drawQuadOutline(PrimitiveDraw* lines, const Pose& pose, Vec2 size) {
    if (!lines) return;
    lines->addWireAabb({0, 0, 0}, {size.x, size.y, 0}, pose.toMatrix(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
}

} // namespace

Pose PatchRendererDemo::animatedPose(float t) {
    const float angle = std::sin(t) * kPi / 8;
    const float axis = std::sin(angle) / std::sqrt(3.f);
    return {Quat(std::cos(angle), axis, axis, axis), {std::cos(t / 1.7f), std::sin(t / 2.31f), 0}, 0.5f};
}

void PatchRendererDemo::drawBoxControls() {
    ImGui::Checkbox("Instantiate rounded box", &instantiateRoundedBox);
    ImGui::Checkbox("Wireframe mode", &wireframe);
    // The box and its rounding limit each other.
    ImGui::SliderFloat2("Quad box", &quadBox.x, kRoundingGap + visualRounding, 2, "%.3f");
    slider("Visual rounding", visualRounding, 0.001f, std::min(quadBox.x, quadBox.y) - kRoundingGap);
    if (slider("Bevel front ratio", bevelFrontRatio, 1, 4, "%.0f")) bevelFrontRatio = std::trunc(bevelFrontRatio);
    if (slider("Bevel back ratio", bevelBackRatio, 1, 4, "%.0f")) bevelBackRatio = std::trunc(bevelBackRatio);
    slider("Margin", margin, 0, 3);
    slider("Cut Border", cutBorder, 0, 2);
    colourEdit("Main color", mainColor);
    colourEdit("Alt. color", altColor);
    ImGui::TextUnformatted("Box rounding options");
    constexpr std::pair<const char*, uint32_t> kSides[] = {
        {"Left", kRoundLeft}, {"Right", kRoundRight}, {"Top", kRoundTop}, {"Bottom", kRoundBottom}};
    for (const auto& [label, bit] : kSides)
        ImGui::CheckboxFlags(label, &roundingMask, bit);
    ImGui::Checkbox("Inverted normals box", &invertedNormalsBox);
    colourEdit("Inverted color", invertedColor);
    ImGui::Checkbox("Resume/Pause animation", &animate);
}

void PatchRendererDemo::draw(const Pose& scene, PatchRenderer* patches, PrimitiveDraw* lines) {
    drawBoxControls();
    if (animate) t += kAnimationStep;
    if (patches) patches->wireframe = wireframe;
    const Pose pose = scene * animatedPose(t);
    const PatchPlacement at{.pass = kDemoPass, .pose = pose};
    const uint32_t main = packed(mainColor), alt = packed(altColor);

    if (patches && instantiateRoundedBox) {
        addRoundedBox(*patches, at, quadBox, visualRounding, bevelMask(bevelFrontRatio), bevelMask(bevelBackRatio),
                      margin, cutBorder, roundingMask, main, alt, false);
        if (invertedNormalsBox) {
            constexpr float kInvertedScale = 1.1f;
            const uint32_t inverted = packed(invertedColor);
            addRoundedBox(*patches, at, quadBox * kInvertedScale, visualRounding * kInvertedScale,
                          bevelMask(bevelFrontRatio), bevelMask(bevelBackRatio), margin, 0, roundingMask, inverted,
                          inverted, true);
        }
    }
    ImGui::Checkbox("Button", &button);
    if (patches && button) {
        addButton(*patches, at, quadBox, margin, main, alt);
        drawQuadOutline(lines, pose, quadBox);
    }
    ImGui::Checkbox("Panel", &panel);
    if (patches && panel) {
        addPanel(*patches, at, quadBox, visualRounding, main);
        // The panel's back: the same half shell turned about its vertical axis, less rounded, every corner round.
        const PatchPlacement back{.pass = kDemoPass, .pose = pose * Pose{quatFromAxisAngle({0, 1, 0}, kPi), {}, 1}};
        addRoundedBoxHalf(*patches, back, quadBox, visualRounding / 2, bevelMask(bevelFrontRatio), margin, 0, main,
                          main, kRoundAll, false);
        drawQuadOutline(lines, pose, quadBox);
    }
    ImGui::Checkbox("Switch", &toggleSwitch);
    slider("AnimationT", animationT, 0, 1);
    slider("Enabled", enabled, 0, 1);
    if (patches && toggleSwitch) {
        addSwitch(*patches, at, quadBox, main, alt, kKnobGrey, animationT, enabled);
        drawQuadOutline(lines, pose, quadBox);
    }
    ImGui::Checkbox("Show progress", &showProgress);
    slider("Progress", progress, 0, 1);
    if (patches && showProgress) {
        addProgressBar(*patches, at, quadBox, progress, main, alt);
        drawQuadOutline(lines, pose, quadBox);
    }
    ImGui::Checkbox("Show slider", &showSlider);
    slider("Percentage", percentage, 0, 1);
    if (patches && showSlider) {
        addSlider(*patches, at, quadBox, main, alt, main, alt, percentage, 1);
        drawQuadOutline(lines, pose, quadBox);
    }
}

void drawImageFrame(PrimitiveDraw& lines, const Pose& pose, Vec2 halfExtents, float tubeRadius, float rounding,
                    uint32_t color) {
    const color4 colour = unpackColorRGBA8(color);
    const Mat4 frame = pose.toMatrix();
    const float inner = rounding;
    // The sides, each a tube along its own y axis turned into place, shortened by the rounding at both ends.
    const struct {
        Vec2 centre;
        float length, angle;
    } sides[] = {{{0, halfExtents.y}, 2 * (halfExtents.x - inner), kPi / 2},
                 {{0, -halfExtents.y}, 2 * (halfExtents.x - inner), kPi / 2},
                 {{halfExtents.x, 0}, 2 * (halfExtents.y - inner), 0},
                 {{-halfExtents.x, 0}, 2 * (halfExtents.y - inner), 0}};
    for (const auto& side : sides)
        if (side.length > 0)
            lines.addBand(side.length, tubeRadius,
                          frame * Mat4::fromTranslation({side.centre, 0}) *
                              Mat4(quatFromAxisAngle({0, 0, 1}, side.angle).toMatrix(), Vec3{}),
                          colour, DebugDrawPass::Opaque);
    // The corners, each a quarter circle about the centre of its rounding.
    for (int corner = 0; corner < 4; ++corner) {
        const float sx = corner == 0 || corner == 3 ? 1.f : -1.f, sy = corner < 2 ? 1.f : -1.f;
        const Vec3 centre{sx * (halfExtents.x - inner), sy * (halfExtents.y - inner), 0};
        const float start = static_cast<float>(corner) * kPi / 2;
        lines.addArc(start, start + kPi / 2, rounding, tubeRadius, frame * Mat4::fromTranslation(centre), colour,
                     DebugDrawPass::Opaque);
    }
}

void FramedImageDemo::draw(const Pose& scene, PrimitiveDraw* lines) {
    ImGui::Checkbox("Framed Image", &shown);
    ImGui::SliderFloat2("HalfExt", &halfExtents.x, 0, 2, "%.3f");
    slider("Tube Radius", tubeRadius, 0, 0.05f);
    slider("Rounding", rounding, 0, 0.25f);
    colourEdit("Color", color);
    ImGui::ColorEdit4("Tint", tint.data());
    ImGui::SliderFloat2("UV translate", &uvTranslate.x, -1, 1, "%.3f");
    slider("UV rotation", uvRotation, -3.14f, 3.14f);
    slider("UV scale", uvScale, 0.1f, 3);
    ImGui::Combo("Texture wrap", &wrap, "Clamp\0Repeat\0");
    if (ImGui::Button("Load image...")) {
        // A cancelled dialog gives an empty path and changes nothing.
        if (const Path chosen = nativeOpenFileDialog({"jpg", "png"}); !chosen.empty()) image = ResRef<Texture>(chosen);
    }
    if (!shown || !lines) return;
    drawImageFrame(*lines, scene, halfExtents, tubeRadius, rounding, packed(color));
    if (!image.get()) return;
    constexpr float kImageScale = 2;
    lines->addSprite(image, {.wrap = wrap == 1 ? SpriteWrap::Repeat : SpriteWrap::Clamp,
                             .matrix = (scene * Pose{Quat(), {}, kImageScale}).toMatrix(),
                             .uvTranslate = uvTranslate,
                             .uvRotation = uvRotation,
                             .uvScale = uvScale,
                             .halfExtents = halfExtents,
                             .rounding = rounding,
                             .color = {color.x * tint[0], color.y * tint[1], color.z * tint[2], tint[3]}});
}

} // namespace zq
