#pragma once

#include <array>
#include <cstdint>

#include "engine/lighting/StudioLightingSettings.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/RenderPass.h"
#include "engine/resource/ResRef.h"

namespace morvane {

class Texture;

enum class SceneDebugModeVisualize : int32_t {
    None,
    AO,
    Normals,
    Tangents,
    Roughness,
    Cavity,
    LightCount,
    HelperInvocations,
    ColorCodeTriangles,
    ColorCodeTransvoxelBlocks,
    ColorCodeLod,
    ShowDeformerMasks,
    ShowOverdraw,
    Color,
};

/// How the sculpt layers are drawn: rasterised, or ray-traced where the view allows it.
enum class RenderMode : int32_t { Forward, Trace };

enum class HzbVisualizationMode : int32_t { PictureInPicture, Fullscreen };

/// Which of a view's internal targets is drawn over it, as the developer panel's "View RT" lists them: the
/// render-target debugger draws the rasterised view's targets, and a ray-traced view shows its traced instances, depth
/// and objects.
enum class RenderTargetDebugMode : int32_t { PortalIds, Depth, ObjectIds, MaskObjectIds, Off };

/// A colour that washes over surfaces for a moment.
struct SurfaceFlash {
    /// From 0, for none, to 1.
    float strength = 0;
    /// Packed sRGB.
    uint32_t color = 0xFFEB8025;
};

/// The parameters of one frame. The scene graph keeps the live record, which the editor changes; every frame is
/// rendered from a copy that the application completes. Colours are linear unless they say otherwise.
struct RenderFrameInfo {
    ViewCamera camera;
    PassMask passMask = kAllPasses;
    /// Pixels per interface unit.
    Vec2 contentScale = {1, 1};
    /// Seconds since the start, and the length of this frame.
    double time = 0;
    double frameTime = 0;

    /// A copy of `settings.studiolighting`.
    StudioLightingSettings studioLighting;
    /// Cube maps, or latitude-longitude images.
    ResRef<Texture> irradianceEnvironment;
    ResRef<Texture> specularEnvironment;
    /// The lights follow the camera instead of the scene.
    bool cameraSpaceLights = true;
    /// Its rotation turns the studio lights and the environment. `addDebugSpotLight` sets it.
    Pose scenePose;
    bool noDynamicLights = true;
    /// The sun: a light from `globalLightDirection`, among the dynamic lights, whose colours, times its brightness,
    /// light the scene while the dynamic lights are on. The two colours also weigh the environment's diffuse and
    /// specular light, so black takes that share of the picture away.
    color3 globalLightDiffuseColor = {1, 1, 1};
    color3 globalLightSpecularColor = {1, 1, 1};
    /// Towards the light; need not be of unit length. Zero puts out the sun.
    Vec3 globalLightDirection = {0, 0, 1};
    float globalLightBrightness = 5;
    /// Carries the sun past the terminator, from 0 to 1.
    float wrapLighting = 0;

    /// sRGB. It shows where nothing draws a sky.
    color4 clearColor = {0.25f, 0.25f, 0.25f, 1};
    color3 bgColorLo = color3::fromBytes(3, 6, 9);
    color3 bgColorHi = color3::fromBytes(57, 76, 97);
    float bgColorRamp = 1;
    /// The background's brightness at the middle of the view's edges and in its corners.
    float bgVignetteToe = 0.1f;
    float bgVignetteShoulder = 0.219f;
    /// At 0 the background is the environment image instead of the gradient.
    float bgVisibility = 1;
    color3 iblDisplayTint = {1, 1, 1};
    float iblDisplayBlurriness = 0;

    /// What is out of scope loses this share of its colour to greys within `greyReduceRange` of `greyReduceCenter`.
    float greyWeight = 0.8f;
    float greyReduceCenter = 0.06f;
    float greyReduceRange = 0.04f;
    /// The stripes on linked objects: radians, stripes per view height, and the share of a period that is filled.
    float mirageAngle = -0.785398f;
    float mirageFrequency = 150;
    float mirageThickness = 0.5f;
    float mirageLazyRadius = 0.05f;
    /// Periods per second that the stripes move across.
    float mirageAnimationSpeed = 0;
    /// The theme's highlight colour in its four states, as packed sRGB.
    std::array<uint32_t, 4> highlightColors = {};
    /// Shows the unit cells of `resolutionFlashPose`, which takes world space to theirs, on what is in scope.
    SurfaceFlash resolutionFlash;
    Pose resolutionFlashPose;
    int32_t resolutionFlashKind = 0;
    SurfaceFlash selectionFlash = {.color = 0};
    /// The code point of an icon that papers linked objects, or 0.
    int32_t wallpaperIcon = 0;
    float wallpaperOpacity = 0;

    bool ambientOcclusion = false;
    /// In the document's units, of which each measures `documentScale` in the world.
    float ambientOcclusionRadius = 0.45f;
    float documentScale = 1;

    bool toneMapEnabled = true;
    bool bloomEnabled = false;
    color3 bloomThreshold = {5, 5, 5};
    float bloomStrength = 1;
    color3 bloomTint = {1, 1, 1};
    float sceneStrength = 1;
    color3 sceneTint = {1, 1, 1};

    bool noSculpt = false;
    /// Trace asks for ray tracing; a view traces once the layers' ray-tracing data has been built.
    RenderMode renderMode = RenderMode::Forward;
    /// Set for the frame of a ray-traced still.
    bool snapshot = false;
    bool smoothShading = true;
    bool liveBooleanPreview = false;
    /// Sculpt layers ignore their opacity.
    bool forceOpaque = false;
    int32_t falloffCurveIndex = 0;
    bool hzbCulling = true;
    /// Square pixels. The application sets it from `lodFactor`, which runs from 0 for the finest to 1.
    float lodTargetScreenArea = 0;
    float lodFactor = 0;
    bool overrideLod = false;
    int32_t overrideLodLevel = 0;

    /// Tool visuals, gizmos, the grid and outlines draw nothing.
    bool hideEditorOverlays = false;
    /// The frame is for an off-screen copy.
    bool offscreen = false;

    /// Culling and levels of detail follow `camera` instead of the view's eyes.
    bool freezeCulling = false;
    SceneDebugModeVisualize debugVisualization = SceneDebugModeVisualize::None;
    bool debugDrawingFlicker = false;
    bool showLightBounds = false;
    bool showLightGrid = false;
    bool showCullingBounds = false;
    bool showDepthPyramid = false;
    int32_t hzbMipLevel = 0;
    HzbVisualizationMode hzbVisualizationMode = HzbVisualizationMode::PictureInPicture;
    RenderTargetDebugMode renderTargetDebugMode = RenderTargetDebugMode::Off;
};

} // namespace morvane
