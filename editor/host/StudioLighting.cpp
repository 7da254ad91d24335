#include "editor/host/StudioLighting.h"

#include <cmath>

#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/EnvironmentMaps.h"

namespace zq {
namespace {

/// The value of the background when no colour of the user's is chosen.
constexpr float kDarkBackground = 0.07f;
constexpr float kLightBackground = 1.0f;
/// Degrees of turn for a drag across the window's height.
constexpr float kDegreesPerHeight = 300;
/// How much of its brightness the background loses at the middle of the view's edges and in its corners, at the
/// gradient's full strength: no gradient leaves it one flat colour.
constexpr float kEdgeDarkening = 0.594f, kCornerDarkening = 0.781f;

/// Into [-180, 180).
float wrapDegrees(float degrees) {
    constexpr float kHalfTurn = 180, kTurn = 2 * kHalfTurn;
    const float turns = (degrees + kHalfTurn) / kTurn;
    return (turns - std::floor(turns)) * kTurn - kHalfTurn;
}

} // namespace

StudioLightingSettings updateStudioLighting(SceneGraph& sceneGraph, std::optional<float> navigationTurn,
                                            StudioLightingSources& applied) {
    RenderFrameInfo& frame = sceneGraph.renderSettings();
    const StudioLightingSources::Background source{settings::envGradient.get(),
                                                   settings::envTheme.get(),
                                                   settings::envHsv.get(),
                                                   settings::theme.get(),
                                                   settings::envUseIblForBackground.get(),
                                                   settings::envBlurriness.get()};
    if (source != applied.background) {
        applied.background = source;
        const hsvcolor base = source.themed
                                  ? source.hsv
                                  : hsvcolor{0, 0, source.theme == kDarkTheme ? kDarkBackground : kLightBackground};
        const float fade = 1 - source.gradient * source.gradient;
        const hsvcolor toward{base.hue, base.saturation * fade, base.value * fade};
        frame.bgColorHi = srgbToLinear(hsvToRgb(base));
        frame.bgColorLo = srgbToLinear(hsvToRgb(toward));
        frame.bgVignetteToe = 1 - kEdgeDarkening * source.gradient;
        frame.bgVignetteShoulder = 1 - kCornerDarkening * source.gradient;
        frame.bgVisibility = source.imageBackground ? 0.f : 1.f;
        frame.iblDisplayBlurriness = source.blurriness;
    }

    StudioLightingSettings lighting = settings::studioLighting.get();
    if (!lighting.irradianceCubemap.isValid() || !lighting.specularCubemap.isValid()) {
        lighting.irradianceCubemap = defaultIrradianceMap();
        lighting.specularCubemap = defaultSpecularMap();
    }
    if (navigationTurn) {
        const float turn = kDegreesPerHeight * *navigationTurn;
        lighting.iblSpinDeg = wrapDegrees(lighting.iblSpinDeg + turn);
        for (Vec2* light :
             {&lighting.keyLightAzimElevDeg, &lighting.filLightAzimElevDeg, &lighting.rimLightAzimElevDeg})
            light->x = wrapDegrees(light->x + turn);
    }
    // The ambient tint follows "specular only" when that changes, and otherwise keeps what the developer set.
    if (applied.specularOnly != lighting.iblSpecularOnly) {
        applied.specularOnly = lighting.iblSpecularOnly;
        lighting.iblAmbientTint = lighting.iblSpecularOnly ? color3{0, 0, 1} : color3{1, 1, 1};
    }
    if (!(lighting == settings::studioLighting.get())) settings::studioLighting.set(lighting);

    frame.studioLighting = lighting;
    frame.cameraSpaceLights = !lighting.sceneSpaceLights;
    requestEnvironmentMaps(frame);
    return lighting;
}

} // namespace zq
