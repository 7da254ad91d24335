#pragma once

// The one way to include OpenXR: with the Vulkan binding, on the device's own Vulkan declarations.

#include "engine/gpu/vulkan/VulkanLoader.h"

#define XR_USE_GRAPHICS_API_VULKAN
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
