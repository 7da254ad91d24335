/*
 * Turns the state of a frame into the uniform block that the shaders read. makeFrameUniforms
 * starts from a default block and hands it to one writer after another, each filling its own
 * members from the frame; a member that no writer touches keeps its default. makeEyeUniforms does
 * the same for one camera and its viewport, and returns a struct of its own. studioShadowCount has
 * to agree with the numbering in writeStudioLights, so both take the lights from studioLightsOf.
 */
#include "engine/render/view/SettingsUniforms.h"

#include <algorithm>
#include <cmath>

#include "engine/render/RenderFrameInfo.h"
#include "engine/render/lights/EnvironmentMaps.h"

namespace morvane {
namespace {

struct StudioLight {
    bool enabled;
    Vec2 azimuthElevation;
    hsvcolor color;
    float brightness;
    float wrap;
    bool shadows;
};

// The order here decides the numbers of the lights and of their shadows, since writeStudioLights
// counts from the front.
std::array<StudioLight, kStudioLightCount> studioLightsOf(const StudioLightingSettings& s) {
    return {{
        {s.keyLightEnable, s.keyLightAzimElevDeg, s.keyLightHsv, s.keyLightBrightness, s.keyLightWrap,
         s.keyLightShadows},
        {s.filLightEnable, s.filLightAzimElevDeg, s.filLightHsv, s.filLightBrightness, s.filLightWrap,
         s.filLightShadows},
        {s.rimLightEnable, s.rimLightAzimElevDeg, s.rimLightHsv, s.rimLightBrightness, s.rimLightWrap,
         s.rimLightShadows},
    }};
}

Quat yawPitchRotation(float yaw, float pitch) {
    return quatFromEuler(yaw, pitch, 0);
}

// Packs the enabled lights to the front and numbers those with shadows separately, with a table
// for each direction. With the first light off, the second on without shadows and the third on
// with them, the second gets index 0 and the third index 1; studioLightOfShadow[0] is then 1 and
// studioShadowOfLight[1] is 0. The block must be fresh: the count has to start at 0, and entries
// not written here must already be -1.
void writeStudioLights(const RenderFrameInfo& frame, SettingsUniforms& block) {
    int32_t shadowCount = 0;
    for (const StudioLight& light : studioLightsOf(frame.studioLighting)) {
        if (!light.enabled) continue;
        // The scene's rotation stands on the left, so the lights turn along with the scene. The
        // elevation is negated to become a pitch.
        const Quat rotation = frame.scenePose.rotation * yawPitchRotation(toRadians(light.azimuthElevation.x),
                                                                          -toRadians(light.azimuthElevation.y));
        const int32_t index = block.studioLightCount++;
        block.studioLights[index] = {-rotation.yAxis(), hsvToRgb(light.color) * light.brightness, light.wrap};
        if (!light.shadows) continue;
        block.studioLightOfShadow[shadowCount] = index;
        block.studioShadowOfLight[index] = shadowCount++;
    }
}

void writeEnvironment(const RenderFrameInfo& frame, SettingsUniforms& block) {
    const StudioLightingSettings& lighting = frame.studioLighting;
    const Quat spin = yawPitchRotation(toRadians(lighting.iblSpinDeg), 0);
    // Built from a rotation alone, so the matrix carries nothing of the scene's position.
    block.environmentRotation = Pose::fromRotation(frame.scenePose.rotation * spin).toMatrix();
    // The global light's colours weigh the environment's diffuse and specular light as well as the sun's.
    block.iblAmbientTint = lighting.iblAmbientTint * lighting.iblBrightness * frame.globalLightDiffuseColor;
    block.iblSpecularTint = lighting.iblSpecularTint * lighting.iblBrightness * frame.globalLightSpecularColor;
    // Unlike the two tints above, this one takes no colour from the global light.
    block.iblDisplayTint = frame.iblDisplayTint * lighting.iblBrightness;
    block.iblDisplayBlurriness = frame.iblDisplayBlurriness;
    block.iblEnable = lighting.iblEnable;
    block.irradianceIsLatLong = isLatLongMap(frame.irradianceEnvironment);
    block.specularIsLatLong = isLatLongMap(frame.specularEnvironment);
    block.emissionIntensity = lighting.emissionIntensity;
    block.ambientAmount = lighting.ambientAmount;

    block.bgColorLo = frame.bgColorLo;
    block.bgColorHi = frame.bgColorHi;
    block.bgColorRamp = frame.bgColorRamp;
    block.bgVignetteToe = frame.bgVignetteToe;
    block.bgVignetteShoulder = frame.bgVignetteShoulder;
    // Without a specular environment the frame's own visibility is passed over in favour of 1.
    block.bgVisibility = frame.specularEnvironment.get() ? frame.bgVisibility : 1;
}

void writeSun(const RenderFrameInfo& frame, SettingsUniforms& block) {
    // The qualified name is needed: the variable being declared already hides the function of the
    // same name.
    const float length = morvane::length(frame.globalLightDirection);
    // The negated comparison also turns away a NaN length, so the division below sees only
    // positive ones. The sun's members then keep their defaults.
    if (frame.noDynamicLights || !(length > 0)) return;
    block.sunDirection = frame.globalLightDirection / length;
    block.sunDiffuse = frame.globalLightDiffuseColor * frame.globalLightBrightness;
    block.sunSpecular = frame.globalLightSpecularColor * frame.globalLightBrightness;
    block.sunWrap = frame.wrapLighting;
}

// Of the mirage's time times speed only the fraction is kept: 3600.25 at speed 1 gives 0.25. fmod
// keeps the sign, so a negative speed gives offsets between -1 and 0.
void writeHighlights(const RenderFrameInfo& frame, SettingsUniforms& block) {
    block.resolutionFlashPose = frame.resolutionFlashPose.toMatrix();
    block.resolutionFlashStrength = frame.resolutionFlash.strength;
    block.resolutionFlashColor = frame.resolutionFlash.color;
    block.resolutionFlashKind = frame.resolutionFlashKind;
    block.selectionFlashStrength = frame.selectionFlash.strength;
    block.selectionFlashColor = frame.selectionFlash.color;
    block.greyWeight = frame.greyWeight;
    block.greyReduceCenter = frame.greyReduceCenter;
    block.greyReduceRange = frame.greyReduceRange;
    block.highlightColors = frame.highlightColors;
    block.wallpaperOpacity = frame.wallpaperOpacity;
    block.mirageAngle = frame.mirageAngle;
    block.mirageFrequency = frame.mirageFrequency;
    block.mirageThickness = frame.mirageThickness;
    // Kept within one period, where a float still resolves the fraction after hours.
    block.mirageOffset = static_cast<float>(std::fmod(frame.time * frame.mirageAnimationSpeed, 1.0));
}

Vec2 depthLinearization(const ViewCamera& camera) {
    const float near = camera.nearPlane;
    const float far = camera.farPlane;
    if (camera.orthographic) return {(near - far) / 2, (far + near) / 2};
    // Depth 1 is the near plane and depth 0 infinitely far, so the far plane does not enter. With
    // the near plane at 0.5 the pair is (2, 0): depth 0.5 gives 0.5 * 2 + 0 = 1, the reciprocal of
    // the distance.
    if (camera.reversedDepth) return {1 / near, 0};
    // Again depth * x + y is the reciprocal of the distance: 1 / near at depth 0 and 1 / far at
    // depth 1. Planes at 1 and 100 give the pair (-0.99, 1), and so 0.01 at depth 1.
    return {(near - far) / (near * far), 1 / near};
}

} // namespace

// Must keep the same test as writeStudioLights, or the count no longer matches the shadow numbers
// in the block.
int32_t studioShadowCount(const RenderFrameInfo& frame) {
    return static_cast<int32_t>(std::ranges::count_if(
        studioLightsOf(frame.studioLighting), [](const StudioLight& light) { return light.enabled && light.shadows; }));
}

SettingsUniforms makeFrameUniforms(const RenderFrameInfo& frame) {
    SettingsUniforms block;
    const Pose& camera = frame.camera.eyePose;
    block.cameraPosition = camera.position;
    // In the camera's own axes x points right, y forward and z up.
    block.cameraRight = camera.xAxis();
    block.cameraUp = camera.zAxis();
    block.cameraForward = camera.yAxis();
    // As a float this gets coarser the larger it grows; writeHighlights works from the frame's
    // time and not from this value.
    block.time = static_cast<float>(frame.time);
    block.frameTime = static_cast<float>(frame.frameTime);
    block.debugVisualization = static_cast<int32_t>(frame.debugVisualization);
    block.hzbCulling = frame.hzbCulling;
    block.liveBooleanPreview = frame.liveBooleanPreview;
    block.smoothShading = frame.smoothShading;
    writeStudioLights(frame, block);
    writeEnvironment(frame, block);
    writeSun(frame, block);
    writeHighlights(frame, block);
    return block;
}

// The viewport must not be empty, as its size is a divisor. pixelToClip flips y, because pixel
// rows count downwards: in a viewport of 200 by 100, pixel (0, 0) goes to (-1, 1) and (200, 100)
// to (1, -1). These pixels count from the viewport's own corner, whose place in the target is
// viewportOrigin.
ViewEyeUniforms makeEyeUniforms(const ViewCamera& camera, const PixelRect& viewport) {
    const Vec2 size(Vec2u(viewport.width(), viewport.height()));
    return {
        .projection = camera.projection,
        .viewProjection = camera.viewProjection,
        .inverseViewProjection = camera.inverseViewProjection(),
        .pixelToClip = Mat4::fromTranslation({-1, 1, -1}) * Mat4::fromScale({2 / size.x, -2 / size.y, -2}),
        .view = camera.viewPose.toMatrix(),
        .inverseView = camera.inverseViewPose.toMatrix(),
        .position = camera.eyePose.position,
        .right = camera.eyePose.xAxis(),
        .up = camera.eyePose.zAxis(),
        .forward = camera.eyePose.yAxis(),
        .nearPlane = camera.nearPlane,
        .farPlane = camera.farPlane,
        .depthLinearization = depthLinearization(camera),
        .viewportSize = size,
        .inverseViewportSize = Vec2(1.0f) / size,
        .viewportOrigin = Vec2(Vec2i(viewport.x0, viewport.y0)),
        .depthRange = camera.depthRange,
        .orthographic = camera.orthographic,
    };
}

} // namespace morvane
