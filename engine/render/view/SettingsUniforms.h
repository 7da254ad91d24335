/*
 * Lays out in C++ the memory that the shaders read as one uniform block, and declares the
 * functions that fill it. The order and size of the members are the interface, so the
 * static_asserts stop the build when a member moves or grows. They cannot see the shader's side: a
 * change here has to be made there too. makeFrameUniforms gives a whole block, while
 * makeEyeUniforms gives a single entry for its array of eyes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/gpu/PixelRect.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"

// The block "Uniform_Settings". data/shaders/render/Settings.inl is its twin, and says what the members mean.

namespace morvane {

struct RenderFrameInfo;
struct ViewCamera;

inline constexpr Mat4 kZeroMatrix = Mat4::diagonal(Vec4());
// These are array lengths inside the block: changing one moves the members behind its array, and
// the shader twin has to follow.
inline constexpr size_t kMaxEyes = 2;
inline constexpr size_t kMaxLights = 8;
inline constexpr size_t kStudioLightCount = 3;

struct ViewEyeUniforms {
    Mat4 projection = kZeroMatrix;
    Mat4 viewProjection = kZeroMatrix;
    Mat4 inverseViewProjection = kZeroMatrix;
    Mat4 pixelToClip = kZeroMatrix;
    Mat4 view = kZeroMatrix;
    Mat4 inverseView = kZeroMatrix;
    Vec3 position;
    Vec3 right;
    Vec3 up;
    Vec3 forward;
    float nearPlane = 0;
    float farPlane = 0;
    Vec2 depthLinearization;
    Vec2 viewportSize;
    Vec2 inverseViewportSize;
    Vec2 viewportOrigin;
    Vec4 lightGridPixelScale;
    Vec4 lightGridSlicing;
    Vec2 depthRange;
    // A whole 32-bit word, where a C++ bool would take one byte and upset the layout.
    uint32_t orthographic = 0;
};
// Six matrices of 64 bytes, four Vec3 of 12 and 84 bytes of smaller members make 516, which leaves
// no room for padding.
static_assert(sizeof(ViewEyeUniforms) == 516);

struct LightUniforms {
    Vec3 position;
    float inverseRange = 0;
    color3 color;
    Vec4 plane;
    Vec3 depthFade;
    Vec4 coneFalloff;
    Vec4 shadowMapSize;
    Mat4 projectorMatrix = kZeroMatrix;
    Mat4 shadowMatrix = kZeroMatrix;
    uint32_t shadowed = 0;
    uint32_t unused = 0;
    float smallestDistanceSquared = 0;
};
static_assert(sizeof(LightUniforms) == 228);

struct StudioLightUniforms {
    Vec3 direction;
    // Already multiplied by the light's brightness, so it may exceed 1.
    color3 color;
    float wrap = 0;
};

struct SettingsUniforms {
    Mat4 environmentRotation;
    std::array<ViewEyeUniforms, kMaxEyes> eyes;
    int32_t eyeCount = 0;
    Vec3 cameraPosition;
    Vec3 cameraRight;
    Vec3 cameraUp;
    Vec3 cameraForward;
    float time = 0;
    float frameTime = 0;

    uint32_t lightMask = 0;
    std::array<LightUniforms, kMaxLights> lights;
    std::array<StudioLightUniforms, kStudioLightCount> studioLights;
    int32_t studioLightCount = 0;
    // -1 stands for no light, and below for no shadow. The initialisers spell out one entry per
    // studio light: if kStudioLightCount grew, the added entries would start at 0, which is a
    // valid index.
    std::array<int32_t, kStudioLightCount> studioLightOfShadow = {-1, -1, -1};
    std::array<int32_t, kStudioLightCount> studioShadowOfLight = {-1, -1, -1};

    color3 iblAmbientTint;
    color3 iblSpecularTint;
    color3 iblDisplayTint;
    float iblDisplayBlurriness = 0;
    // The unused members hold their places in the layout; removing one would move all that
    // follows.
    uint32_t unused0 = 0;
    Vec2 viewSize;
    float emissionIntensity = 0;
    float ambientAmount = 0;

    color3 bgColorLo;
    color3 bgColorHi;
    float bgColorRamp = 0;
    float bgVignetteToe = 0;
    float bgVignetteShoulder = 0;
    float bgVisibility = 0;
    std::array<uint32_t, 8> unused1 = {};

    Mat4 lazyPose;
    Vec4 wallpaperIconRectangle;
    Mat4 resolutionFlashPose;
    float resolutionFlashStrength = 0;
    uint32_t resolutionFlashColor = 0;
    int32_t resolutionFlashKind = 0;
    float selectionFlashStrength = 0;
    uint32_t selectionFlashColor = 0;
    float greyWeight = 0;
    float greyReduceCenter = 0;
    float greyReduceRange = 0;
    std::array<uint32_t, 4> highlightColors = {};
    std::array<uint32_t, 4> unused2 = {};

    int32_t debugVisualization = 0;
    std::array<uint32_t, 2> unused3 = {};
    float wallpaperOpacity = 0;
    uint32_t unused4 = 0;
    float mirageAngle = 0;
    float mirageFrequency = 0;
    float mirageThickness = 0;
    uint32_t hzbCulling = 0;
    uint32_t unused5 = 0;
    uint32_t liveBooleanPreview = 0;
    uint32_t iblEnable = 0;
    uint32_t irradianceIsLatLong = 0;
    uint32_t specularIsLatLong = 0;
    uint32_t smoothShading = 0;
    std::array<uint32_t, 2> unused6 = {};

    Vec3 sunDirection;
    color3 sunDiffuse;
    color3 sunSpecular;
    float sunWrap = 0;
    float mirageOffset = 0;
};
// Checkpoints along the block, which narrow down where a member has moved. For example, lights
// starts at 1160, and 8 lights of 228 bytes put studioLights at 2984.
static_assert(offsetof(SettingsUniforms, lights) == 1160 && offsetof(SettingsUniforms, studioLights) == 2984 &&
              offsetof(SettingsUniforms, lazyPose) == 3228 && offsetof(SettingsUniforms, greyWeight) == 3392 &&
              offsetof(SettingsUniforms, iblEnable) == 3480 && sizeof(SettingsUniforms) == 3548);

/// All that the frame alone decides: no eyes, view size, lazy pose, wallpaper icon or dynamic lights.
SettingsUniforms makeFrameUniforms(const RenderFrameInfo& frame);

/// How many of the frame's studio lights cast shadows: each has a map in the block's order.
int32_t studioShadowCount(const RenderFrameInfo& frame);

/// Leaves the light grid's members zero.
ViewEyeUniforms makeEyeUniforms(const ViewCamera& camera, const PixelRect& viewport);

} // namespace morvane
