#include "sculpt/kernels/InstructionSet.h"

#include <cpuid.h>

namespace morvane {
namespace {

constexpr uint64_t kAvxState = 0x06;
constexpr uint64_t kAvx512State = 0xE6;

bool hasAll(uint64_t word, uint64_t bits) {
    return (word & bits) == bits;
}

bool hasAvx512(const CpuFeatures& features) {
    return hasAll(features.xcr0, kAvx512State) && hasAll(features.leaf7Ebx, bit_AVX512F | bit_AVX512CD) &&
           (hasAll(features.leaf7Ebx, bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL) ||
            hasAll(features.leaf7Ebx, bit_AVX512PF | bit_AVX512ER));
}

CpuFeatures readCpuFeatures() {
    CpuFeatures features;
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &features.leaf1Ecx, &edx);
    __get_cpuid_count(7, 0, &eax, &features.leaf7Ebx, &ecx, &edx);
    if (hasAll(features.leaf1Ecx, bit_OSXSAVE)) {
        asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        features.xcr0 = uint64_t(edx) << 32 | eax;
    }
    return features;
}

} // namespace

InstructionSet widestInstructionSet(const CpuFeatures& features) {
    if (!hasAll(features.leaf1Ecx, bit_OSXSAVE | bit_AVX) || !hasAll(features.xcr0, kAvxState))
        return hasAll(features.leaf1Ecx, bit_SSE4_2) ? InstructionSet::Sse4 : InstructionSet::Unsupported;
    const bool avx2 = hasAll(features.leaf7Ebx, bit_AVX2) && hasAll(features.leaf1Ecx, bit_FMA) &&
                      (hasAll(features.leaf1Ecx, bit_F16C | bit_RDRND) || hasAvx512(features));
    return avx2 ? InstructionSet::Avx2 : InstructionSet::Avx;
}

InstructionSet detectInstructionSet() {
    return widestInstructionSet(readCpuFeatures());
}

} // namespace morvane
