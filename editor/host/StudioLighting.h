#pragma once

#include <optional>

#include "engine/core/Namespaces.h"
#include "engine/lighting/StudioLightingSettings.h"
#include "engine/math/Color.h"

namespace morvane {
class SceneGraph;
}

namespace zq {

/// The environment settings that the scene's background and ambient tint were last made from. The developer window
/// "Gfx" may change those in between, and its values stay until these settings change.
struct StudioLightingSources {
    struct Background {
        float gradient = 0;
        bool themed = false;
        hsvcolor hsv;
        int theme = 0;
        bool imageBackground = false;
        float blurriness = 0;
        bool operator==(const Background&) const = default;
    };
    std::optional<Background> background;
    std::optional<bool> specularOnly;
};

/// Copies the environment and studio-light settings into the scene's shading, once a frame. With a turn, in window
/// heights, the environment and the lights turn with it about the vertical. Settings that it changes, such as maps that
/// were missing, are written back. Returns what the scene now shows.
StudioLightingSettings updateStudioLighting(SceneGraph& sceneGraph, std::optional<float> navigationTurn,
                                            StudioLightingSources& applied);

} // namespace zq
