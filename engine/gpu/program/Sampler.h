/*
 * Turns a `SamplerState` into a Vulkan sampler that several binding tables can share.
 */
#pragma once

#include <memory>

#include "engine/shader/RenderStates.h"

namespace morvane {

class PlatformDeviceVulkan;
class PlatformSamplerVulkan;

std::shared_ptr<PlatformSamplerVulkan> createSampler(PlatformDeviceVulkan& device, const SamplerState& state);

} // namespace morvane
