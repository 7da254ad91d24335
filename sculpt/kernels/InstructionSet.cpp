/*
 * Sorts the running processor into a class by its CPUID feature words and the register state that
 * the operating system saves, and maps that class to a build of the kernels. Only
 * `readCpuFeatures` queries the hardware; the classification works purely on the `CpuFeatures` it
 * fills, so the same words give the same level. A word that could not be read stays 0 and fails
 * each test made on it. Nothing is cached here.
 */
#include "sculpt/kernels/InstructionSet.h"

#include <cpuid.h>

namespace morvane {
namespace {

constexpr uint64_t kAvxState = 0x06;
/// The SSE and AVX state, the opmask and both halves of the ZMM registers.
constexpr uint64_t kAvx512State = 0xE6;

constexpr uint32_t kAvx512Core = bit_AVX512DQ | bit_AVX512CD | bit_AVX512BW | bit_AVX512VL;
constexpr uint32_t kAvx512PfEr = bit_AVX512PF | bit_AVX512ER | bit_AVX512CD;
constexpr uint32_t kFullLeaf7Ecx =
    bit_AVX512VBMI2 | bit_GFNI | bit_VAES | bit_VPCLMULQDQ | bit_AVX512VNNI | bit_AVX512BITALG | bit_AVX512VPOPCNTDQ;
constexpr uint32_t kFullLeaf7Edx = bit_AMXBF16 | bit_AVX512FP16 | bit_AMXTILE | bit_AMXINT8;
constexpr uint32_t kFullLeaf7Sub1Eax = bit_AVXVNNI | bit_AVX512BF16;

// True only when every bit of the mask is set: with XCR0 at 0x07, `kAvxState` passes, but
// `kAvx512State` fails because 0x07 & 0xE6 is 0x06.
bool hasAll(uint64_t word, uint64_t bits) {
    return (word & bits) == bits;
}

/// The wide builds fuse multiply-adds, so every class that runs them needs FMA as well.
bool hasAvx512(const CpuFeatures& features) {
    return hasAll(features.leaf1Ecx, bit_OSXSAVE | bit_FMA) && hasAll(features.leaf7Ebx, bit_AVX2 | bit_AVX512F) &&
           hasAll(features.xcr0, kAvx512State);
}

} // namespace

CpuFeatures readCpuFeatures() {
    CpuFeatures features;
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &features.leaf1Ecx, &edx);
    // A processor without leaf 7 would answer with its highest leaf's words instead: its extended features stay 0.
    if (__get_cpuid_count(7, 0, &features.leaf7Eax, &features.leaf7Ebx, &features.leaf7Ecx, &features.leaf7Edx) &&
        features.leaf7Eax >= 1)
        __cpuid_count(7, 1, features.leaf7Sub1Eax, ebx, ecx, edx);
    // XGETBV faults unless the operating system has enabled it.
    if (hasAll(features.leaf1Ecx, bit_OSXSAVE)) {
        // With ECX 0 this reads XCR0, whose high half arrives in EDX and low half in EAX.
        asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        features.xcr0 = uint64_t(edx) << 32 | eax;
    }
    return features;
}

AnnouncedVectorExtensions announcedVectorExtensions(const CpuFeatures& features) {
    return {.avx = hasAll(features.leaf1Ecx, bit_OSXSAVE | bit_AVX), .avx2 = hasAll(features.leaf7Ebx, bit_AVX2)};
}

// Tests run from the widest class down, and the first match wins. A processor with AVX-512 whose
// operating system saves only the AVX state falls through to the AVX tests instead of being
// rejected.
InstructionSetLevel instructionSetLevel(const CpuFeatures& features) {
    if (hasAvx512(features)) {
        if (hasAll(features.leaf7Ebx, kAvx512Core)) {
            const bool full = hasAll(features.leaf7Ecx, kFullLeaf7Ecx) && hasAll(features.leaf7Edx, kFullLeaf7Edx) &&
                              hasAll(features.leaf7Sub1Eax, kFullLeaf7Sub1Eax);
            return full ? InstructionSetLevel::Avx512Full : InstructionSetLevel::Avx512;
        }
        if (hasAll(features.leaf7Ebx, kAvx512PfEr)) return InstructionSetLevel::Avx512PfEr;
    }
    if (hasAll(features.leaf1Ecx, bit_OSXSAVE | bit_AVX) && hasAll(features.xcr0, kAvxState)) {
        // AVX2 without FMA, F16C or RDRAND counts as plain `Avx`.
        const bool avx2 =
            hasAll(features.leaf7Ebx, bit_AVX2) && hasAll(features.leaf1Ecx, bit_FMA | bit_F16C | bit_RDRND);
        return avx2 ? InstructionSetLevel::Avx2 : InstructionSetLevel::Avx;
    }
    if (hasAll(features.leaf1Ecx, bit_SSE4_2)) return InstructionSetLevel::Sse42;
    return hasAll(features.leaf1Ecx, bit_SSE4_1) ? InstructionSetLevel::Sse41 : InstructionSetLevel::Sse2;
}

// The comparison relies on the order of the enumerators: the three AVX-512 classes also run the
// `Avx2` build. `Sse41` and `Sse2` have none.
InstructionSet instructionSetFor(InstructionSetLevel level) {
    if (level >= InstructionSetLevel::Avx2) return InstructionSet::Avx2;
    if (level == InstructionSetLevel::Avx) return InstructionSet::Avx;
    if (level == InstructionSetLevel::Sse42) return InstructionSet::Sse4;
    return InstructionSet::Unsupported;
}

InstructionSetLevel detectInstructionSetLevel() {
    return instructionSetLevel(readCpuFeatures());
}

} // namespace morvane
