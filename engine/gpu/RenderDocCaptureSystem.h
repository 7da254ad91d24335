#pragma once

#include "engine/entity/System.h"

namespace morvane::renderdoc {

/// Stands for frame capture in the composition. A graphics debugger attaches as a Vulkan layer, so it has no work.
class RenderDocCaptureSystem : public System<RenderDocCaptureSystem> {};

} // namespace morvane::renderdoc
