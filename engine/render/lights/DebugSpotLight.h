#pragma once

#include "engine/math/Color.h"
#include "engine/math/Pose.h"

namespace morvane {

class SceneGraph;

/// The one spot light that developers tune, which the editor adds to the scene every frame.
struct DebugSpotLightSettings {
    float brightness = 1.7f;
    color3 color = {1.0f, 0.869f, 0.811f};
    /// From the scene's origin, in its units.
    float distance = 5;
    float coneAngle = 1.027f;
    float innerCone = 1;
    float localExtent = 10;
    bool shadows = true;
    /// The shadow map has 2 to this power texels along each side, as far as the device affords.
    int shadowQuality = 13;
    float shadowBias = 0.0000012364f;
};

/// The process's settings, which the developer window edits. Main thread.
DebugSpotLightSettings& debugSpotLightSettings();

/// Appends the light, placed above and in front of the scene, and makes `scenePose` the frame's scene pose, which
/// turns the studio lights and the environment with the scene.
void addDebugSpotLight(SceneGraph& graph, const Pose& scenePose);

} // namespace morvane
