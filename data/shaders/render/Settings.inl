#pragma once

// What every view tells its shaders. engine/render/view/SettingsUniforms.h is the twin.
// World space has Z up. View space looks down -z. Colours are linear unless they are packed.

%extension_vk GL_EXT_scalar_block_layout : require
%extension_vk GL_ARB_shader_viewport_layer_array : enable

#include "render/Color.inl"

struct ViewEye {
    mat4 projection;
    mat4 viewProjection;
    mat4 inverseViewProjection;
    mat4 pixelToClip;
    mat4 view;
    mat4 inverseView;
    vec3 position;
    vec3 right;
    vec3 up;
    vec3 forward;
    float nearPlane;
    float farPlane;
    vec2 depthLinearization; // x * depth + y is the distance, or in perspective its reciprocal.
    vec2 viewportSize;
    vec2 inverseViewportSize;
    vec2 viewportOrigin;
    vec4 lightGridPixelScale; // xy: from pixels to the light grid's texture coordinates.
    vec4 lightGridSlicing;    // z * log2(x * distance + y) is the third coordinate.
    vec2 depthRange;
    uint orthographic;
};

struct Light {
    vec3 position;
    float inverseRange; // 0 for an area light.
    vec3 color;
    vec4 plane;         // xyz: the axis, or 0 for a point light.
    vec3 depthFade;     // An area light rises as x * depth and falls as y + z * depth.
    vec4 coneFalloff;   // A spot light is 1 + y * cosine - x.
    vec4 shadowMapSize; // In texels, and the reciprocals.
    mat4 projectorMatrix;
    mat4 shadowMatrix;
    uint shadowed;
    uint unused;
    float smallestDistanceSquared;
};

struct StudioLight {
    vec3 direction; // Towards the light.
    vec3 color;     // Black beyond the count.
    float wrap;
};

%uniform settings("Uniform_Settings", scalar) {
    mat4 environmentRotation;
    ViewEye eyes[2];
    int eyeCount;
    vec3 cameraPosition;
    vec3 cameraRight;
    vec3 cameraUp;
    vec3 cameraForward;
    float time;
    float frameTime;

    uint lightMask;
    Light lights[8];
    StudioLight studioLights[3];
    int studioLightCount;
    int studioLightOfShadow[3];
    int studioShadowOfLight[3];

    vec3 iblAmbientTint;
    vec3 iblSpecularTint;
    vec3 iblDisplayTint;
    float iblDisplayBlurriness;
    uint unused0;
    vec2 viewSize;
    float emissionIntensity;
    float ambientAmount;

    vec3 bgColorLo;
    vec3 bgColorHi;
    float bgColorRamp;
    float bgVignetteToe;
    float bgVignetteShoulder;
    float bgVisibility;
    uint unused1[8];

    mat4 lazyPose;
    vec4 wallpaperIconRectangle;
    mat4 resolutionFlashPose;
    float resolutionFlashStrength;
    uint resolutionFlashColor;
    int resolutionFlashKind;
    float selectionFlashStrength;
    uint selectionFlashColor;
    float greyWeight;
    float greyReduceCenter;
    float greyReduceRange;
    uint highlightColors[4];
    uint unused2[4];

    int debugVisualization;
    uint unused3[2];
    float wallpaperOpacity;
    uint unused4;
    float mirageAngle;
    float mirageFrequency;
    float mirageThickness;
    uint hzbCulling;
    uint unused5;
    uint liveBooleanPreview;
    uint iblEnable;
    uint irradianceIsLatLong;
    uint specularIsLatLong;
    uint smoothShading;
    uint unused6[2];

    vec3 sunDirection; // Towards the sun, which lights only with the dynamic lights; black when it is out.
    vec3 sunDiffuse;
    vec3 sunSpecular;
    float sunWrap;
    float mirageOffset; // Periods that the stripes have moved.
}

// The eye being drawn. The desktop has one; a headset view draws both eyes in each pass, an instance for each, and
// every instance goes to its eye's viewport. A compute step that works on a view's pixels chooses the eye of each with
// `selectEyeOfPixel`.
int g_eyeOfPixel = 0;
#slpp_if SLPP_SHADER_STAGE_VERTEX
#slpp_define EYE_INDEX (settings.eyeCount > 1 ? (gl_InstanceIndex & 1) : 0)
// The stage's main writes it to gl_ViewportIndex once the program's own main has run.
#slpp_define STAGE_VIEWPORT_INDEX EYE_INDEX
#slpp_elif SLPP_SHADER_STAGE_FRAGMENT
#slpp_define EYE_INDEX gl_ViewportIndex
#slpp_else
#slpp_define EYE_INDEX g_eyeOfPixel
#slpp_endif
#define EYE settings.eyes[EYE_INDEX]

// `pixel` is in the view's pixels: the second eye's viewport begins to the right of the first's.
void selectEyeOfPixel(vec2 pixel) {
    g_eyeOfPixel = settings.eyeCount > 1 && pixel.x >= settings.eyes[1].viewportOrigin.x ? 1 : 0;
}

vec4 clipFromWorld(vec3 position) {
    return EYE.viewProjection * vec4(position, 1.0);
}

vec3 directionToEye(vec3 position) {
    return EYE.orthographic != 0u ? -EYE.forward : normalize(EYE.position - position);
}

// How far in front of the eye a value of the depth buffer lies. The background of a perspective view is very far.
float distanceFromDepth(float depth) {
    if (EYE.orthographic != 0u) return (EYE.projection[3][2] - depth) / EYE.projection[2][2];
    return 1.0 / max(EYE.depthLinearization.x * depth + EYE.depthLinearization.y, 1e-9);
}

// From -1 to 1 across the viewport, with y down. `pixel` is gl_FragCoord.xy.
vec2 deviceFromPixel(vec2 pixel) {
    return (pixel - EYE.viewportOrigin) * EYE.inverseViewportSize * 2.0 - 1.0;
}

vec3 worldFromPixel(vec2 pixel, float depth) {
    vec4 position = EYE.inverseViewProjection * vec4(deviceFromPixel(pixel), depth, 1.0);
    return position.xyz / position.w;
}

// The length in the world that one pixel covers at a position.
float pixelSizeAt(vec3 position) {
    return 2.0 * clipFromWorld(position).w * EYE.inverseViewportSize.y / abs(EYE.projection[1][1]);
}
