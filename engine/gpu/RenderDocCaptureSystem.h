#pragma once

#include "engine/entity/System.h"

namespace morvane::renderdoc {

/// Stands for frame capture in the composition. A graphics debugger attaches as a Vulkan layer, so it has no work.
class RenderDocCaptureSystem : public System<RenderDocCaptureSystem> {
public:
    /// The class is known by its own name, without the namespace.
    static constexpr std::string_view kRecordName = "RenderDocCaptureSystem";
};

} // namespace morvane::renderdoc
