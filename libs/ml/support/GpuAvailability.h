#pragma once

namespace nerisupport {

/// Whether ML inference may run on a GPU device: false when `ORVEL_X4R_ML_ENGINE_FORCE_USING_CPU` is exactly "1",
/// otherwise whether the Vulkan loader offers instance version 1.2 or later (what the GPU path's timeline semaphores
/// need). Asked afresh on every call; a negative answer other than the forced one is explained on the standard output.
bool is_gpu_inference_available();
/// Whether tensors may be kept on a GPU device; the same rule and answer.
bool is_gpu_io_available();

} // namespace nerisupport
