#pragma once

#include <cstdint>

namespace morvane {

/// The builds of the kernels, from the narrowest to the widest. `Avx2` includes fused multiply-add.
enum class InstructionSet { Unsupported, Sse4, Avx, Avx2 };

/// The classes of processor that detection tells apart, from the narrowest.
enum class InstructionSetLevel : int32_t {
    Sse2,
    Sse41,
    Sse42,
    Avx,
    /// With F16C and RDRAND as well.
    Avx2,
    /// The first AVX-512 processors, with prefetch and exponential instructions but without DQ, BW and VL.
    Avx512PfEr,
    /// DQ, CD, BW and VL.
    Avx512,
    /// Everything up to the tile and half-precision extensions.
    Avx512Full,
};

/// The feature words of CPUID, and the register state that the operating system saves.
struct CpuFeatures {
    uint32_t leaf1Ecx = 0;
    /// Leaf 7, sub-leaf 0. Its EAX is the highest sub-leaf.
    uint32_t leaf7Eax = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint32_t leaf7Edx = 0;
    /// Leaf 7, sub-leaf 1; 0 when there is none.
    uint32_t leaf7Sub1Eax = 0;
    uint64_t xcr0 = 0;
};

/// Of this processor, read afresh at each call.
CpuFeatures readCpuFeatures();

InstructionSetLevel instructionSetLevel(const CpuFeatures& features);

/// The vector extensions that the processor announces, by their feature bits alone: AVX with OSXSAVE, and AVX2. Unlike
/// `instructionSetLevel`, this does not ask whether the operating system saves their registers.
struct AnnouncedVectorExtensions {
    bool avx = false;
    bool avx2 = false;
};
AnnouncedVectorExtensions announcedVectorExtensions(const CpuFeatures& features);
/// The build that a class of processor runs.
InstructionSet instructionSetFor(InstructionSetLevel level);

/// Of this processor, read afresh at each call.
InstructionSetLevel detectInstructionSetLevel();
/// No kernel may be called when it is `Unsupported`.
inline InstructionSet detectInstructionSet() {
    return instructionSetFor(detectInstructionSetLevel());
}

} // namespace morvane
