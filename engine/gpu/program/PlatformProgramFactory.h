#pragma once

#include "engine/gpu/program/Program.h"
#include "engine/shader/compiler/Spirv.h"

namespace morvane {

class PlatformDeviceVulkan;

/// Makes the shader modules, and the layouts of one descriptor set and the push constants. Null when Vulkan refuses,
/// which is reported.
std::shared_ptr<PlatformProgramVulkan> createPlatformProgram(PlatformDeviceVulkan& device,
                                                             const slpp::StageSpirv& spirv,
                                                             const BindingTables& bindings);

} // namespace morvane
