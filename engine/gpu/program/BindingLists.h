#pragma once

#include <string_view>
#include <vector>

#include "engine/gpu/program/Program.h"
#include "engine/shader/compiler/CompiledProgram.h"

namespace morvane {

class BindingSlotRegistry;
class PlatformDeviceVulkan;

// The binding lists of one program, from what its stages use, each connected to its slot and sorted by binding. Two
// entries that are alike on one binding are reported as a warning naming `program`, and both stay in the list.

std::vector<SamplerBinding> collectSamplerBindings(std::string_view program, const slpp::ProgramReflection& reflection,
                                                   BindingSlotRegistry& slots, PlatformDeviceVulkan& device);
std::vector<ImageBinding> collectImageBindings(std::string_view program, const slpp::ProgramReflection& reflection,
                                               BindingSlotRegistry& slots);
std::vector<BufferBinding> collectUniformBufferBindings(std::string_view program,
                                                        const slpp::ProgramReflection& reflection,
                                                        BindingSlotRegistry& slots);
std::vector<BufferBinding> collectStorageBufferBindings(std::string_view program,
                                                        const slpp::ProgramReflection& reflection,
                                                        BindingSlotRegistry& slots);
std::vector<BufferBinding> collectAccelStructBindings(std::string_view program,
                                                      const slpp::ProgramReflection& reflection,
                                                      BindingSlotRegistry& slots);

} // namespace morvane
