#pragma once

#include <optional>

#include "engine/core/Namespaces.h"
#include "engine/lighting/StudioLightingSettings.h"

namespace morvane {
class SceneGraph;
}

namespace zq {

/// Copies the environment and studio-light settings into the scene's shading, once a frame. With a turn, in window
/// heights, the environment and the lights turn with it about the vertical. Settings that it changes, such as maps that
/// were missing, are written back. Returns what the scene now shows.
StudioLightingSettings updateStudioLighting(SceneGraph& sceneGraph, std::optional<float> navigationTurn);

} // namespace zq
