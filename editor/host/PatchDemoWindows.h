#pragma once

#include <array>
#include <cstdint>

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"
#include "engine/math/Vec.h"
#include "engine/resource/ResRef.h"

namespace morvane {
class PatchRenderer;
class PrimitiveDraw;
class Texture;
} // namespace morvane

namespace zq {

/// "Patch renderer UI": the interface's rounded box, button, panel, switch, progress bar and slider patches, each on
/// request, slowly swinging before the scene, for tuning their shapes and colours by eye. Main thread.
class PatchRendererDemo {
public:
    /// The swing of the patches at the animation angle `t`: up to an eighth of a turn about the (1, 1, 1) diagonal,
    /// along a slow path in the xy plane, at half size.
    static Pose animatedPose(float t);
    /// 1 << the ratio, the bevel mask that the patch takes.
    static uint32_t bevelMask(float ratio) { return 1u << static_cast<uint32_t>(ratio); }

    bool instantiateRoundedBox = false;
    bool wireframe = false;
    Vec2 quadBox{1.0f, 0.5f};
    float visualRounding = 0.25f;
    float bevelFrontRatio = 3, bevelBackRatio = 2;
    float margin = 0.5f;
    float cutBorder = 0.05f;
    Vec3 mainColor{0, 1, 0}, altColor{1, 0, 0};
    uint32_t roundingMask = 15;
    bool invertedNormalsBox = false;
    Vec3 invertedColor{0.5f, 0.5f, 0.5f};
    bool animate = false;
    bool button = false, panel = false, toggleSwitch = false;
    float animationT = 0.5f, enabled = 0;
    bool showProgress = false;
    float progress = 0.5f;
    bool showSlider = false;
    float percentage = 0.5f;
    /// Advances by `kAnimationStep` for each frame drawn while `animate` is on.
    float t = 0;
    static constexpr float kAnimationStep = 0.005f;
};

/// The content of "Patch renderer UI": draws the controls into the current Dear ImGui window and the chosen patches
/// at `scene`.
void drawPatchRendererDemo(PatchRendererDemo& demo, const Pose& scene, PatchRenderer* patches, PrimitiveDraw* lines);

/// "Framed image": a rounded tube frame with an image from disk inside it, with the image's UV transform and
/// addressing. Main thread; the image loads in the resource manager.
class FramedImageDemo {
public:
    bool shown = false;
    Vec2 halfExtents{1, 1};
    float tubeRadius = 0.05f;
    float rounding = 0.1f;
    Vec3 color{1, 1, 1};
    std::array<float, 4> tint{1, 1, 1, 1};
    Vec2 uvTranslate{};
    float uvRotation = 0;
    float uvScale = 1;
    /// 0 clamps, 1 repeats.
    int wrap = 0;
    ResRef<Texture> image;
};

/// The content of "Framed image": the controls, and the frame with its image at `scene` while it is shown.
void drawFramedImageDemo(FramedImageDemo& demo, const Pose& scene, PrimitiveDraw* lines);

/// Four straight tubes of radius `tubeRadius` along the sides of the rectangle of `halfExtents` in the xy plane of
/// `pose`, shortened by `rounding` at both ends, and four quarter circles of radius `rounding` joining them.
void drawImageFrame(PrimitiveDraw& lines, const Pose& pose, Vec2 halfExtents, float tubeRadius, float rounding,
                    uint32_t color);

} // namespace zq
