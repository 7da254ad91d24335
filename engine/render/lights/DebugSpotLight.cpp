#include "engine/render/lights/DebugSpotLight.h"

#include <algorithm>
#include <numbers>

#include "engine/render/SceneGraph.h"

namespace morvane {
namespace {

/// Where the light stands for a distance of 1, and how it is turned and scaled to look at the scene.
constexpr Quat kPlacementRotation = {-0.781951f, 0.226437f, 0.29882f, -0.497981f};
constexpr Vec3 kPlacementDirection = {3.111162f, -2.266731f, 2.063995f};
constexpr float kPlacementScale = 18.53694f;
constexpr float kNearDistance = 0.001f;
constexpr int kLowestShadowQuality = 10;
constexpr int kHighestShadowQuality = 15;

} // namespace

DebugSpotLightSettings& debugSpotLightSettings() {
    static DebugSpotLightSettings settings;
    return settings;
}

void addDebugSpotLight(SceneGraph& graph, const Pose& scenePose) {
    const DebugSpotLightSettings& settings = debugSpotLightSettings();
    const Pose placement{kPlacementRotation, kPlacementDirection * settings.distance, kPlacementScale};
    // The placement turns its +Y axis towards the scene, and a spot light shines along +Z.
    const Pose upright{quatFromAxisAngle(Vec3::unitX(), -std::numbers::pi_v<float> / 2), {}, 1};
    const Pose pose = scenePose * placement * upright;

    graph.renderSettings().scenePose = scenePose;
    const int quality = std::clamp(settings.shadowQuality, kLowestShadowQuality, kHighestShadowQuality);
    graph.lights().spots.push_back({
        .source = {.pose = pose,
                   .enabled = true,
                   .color = settings.color,
                   .intensity = pose.scale * pose.scale * settings.brightness},
        .range = settings.localExtent,
        .halfAngle = settings.coneAngle,
        .innerFraction = settings.innerCone,
        .shadow = {.enabled = settings.shadows,
                   .resolution = 1 << quality,
                   .bias = settings.shadowBias,
                   .nearDistance = kNearDistance},
    });
}

} // namespace morvane
