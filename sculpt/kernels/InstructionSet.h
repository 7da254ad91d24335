#pragma once

#include <cstdint>

namespace morvane {

/// The builds of the kernels, from the narrowest to the widest. `Avx2` includes fused multiply-add.
enum class InstructionSet { Unsupported, Sse4, Avx, Avx2 };

/// The feature words of CPUID, and the register state that the operating system saves.
struct CpuFeatures {
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint64_t xcr0 = 0;
};

InstructionSet widestInstructionSet(const CpuFeatures& features);

/// Of this processor. No kernel may be called when it is `Unsupported`.
InstructionSet detectInstructionSet();

} // namespace morvane
