#pragma once

#include <vector>

#include "engine/core/NamedEnum.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"

namespace morvane {

/// How a light weakens with distance.
MORVANE_NAMED_ENUM(LightFalloff, int32_t, Deprecated, InvSquare);

/// What every dynamic light has. Its lengths are in its own units, which the pose's scale takes to the world's.
struct LightSource {
    Pose pose;
    bool enabled = true;
    color3 color = {1, 1, 1};
    float intensity = 1;
};

struct LightShadow {
    bool enabled = false;
    /// Texels along the longer side, as far as the device can afford them.
    int resolution = 1024;
    /// In the shadow map's depth.
    float bias = 0;
    float nearDistance = 0.01f;
};

struct PointLightRecord {
    LightSource source;
    float range = 1;
};

/// Parallel light within a box that reaches from the light's XY plane along its +Z axis.
struct AreaLightRecord {
    LightSource source;
    Vec3 size = {1, 1, 1};
    /// The light rises over the first share of its depth, and falls over the last share of the rest.
    float fadeIn = 0;
    float fadeOut = 0;
    LightShadow shadow;
    /// The part of the cross-section that the shadow map covers, as shares of the width and the height.
    Rect2f shadowRectangle = {{0, 0}, {1, 1}};
};

/// Shines along its +Z axis.
struct SpotLightRecord {
    LightSource source;
    float range = 1;
    /// From the axis to the rim, in radians.
    float halfAngle = 0.5f;
    /// The share of the angle that has the full light.
    float innerFraction = 1;
    LightShadow shadow;
};

/// The dynamic lights of one frame, which come on top of the studio lights.
struct SceneLights {
    std::vector<PointLightRecord> points;
    std::vector<AreaLightRecord> areas;
    std::vector<SpotLightRecord> spots;
};

} // namespace morvane
