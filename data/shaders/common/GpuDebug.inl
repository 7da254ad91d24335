#pragma once

// Debugging aids that cost nothing while their settings are off.

// GPU_ASSERT(condition, code), with graphics.gpuAssertEnabled: counts the failures and keeps the codes of the first
// sixteen in RenderDevice::gpuAssertBuffer(), which every context binds.
#ifdef ENABLE_GPU_ASSERT
%buffer gpuAssert("GpuDebugAssert", std430) {
    uint failureCount;
    uint codes[16];
}

void reportGpuAssert(uint code) {
    uint index = atomicAdd(gpuAssert.failureCount, 1u);
    if (index < uint(gpuAssert.codes.length())) gpuAssert.codes[index] = code;
}

#define GPU_ASSERT(condition, code) do { if (!(condition)) reportGpuAssert(uint(code)); } while (false)
#else
#define GPU_ASSERT(condition, code)
#endif

// GPU_PRINTF(("x = %f", x)), with graphics.shaderDebugPrintfEnabled and a driver that allows it: writes a line to the log.
#ifdef ENABLE_SHADER_DEBUG_PRINTF
%extension_vk GL_EXT_debug_printf : enable
#define GPU_PRINTF(arguments) debugPrintfEXT arguments
#else
#define GPU_PRINTF(arguments)
#endif
