/*
 * Runs each kernel test once per build: the suite macro instantiates the fixture with the runnable
 * sets, and the fixture looks up the matching table.
 */
#pragma once

#include <vector>

#include "engine/math/testing/MathAssertions.h"
#include "engine/math/testing/RandomGeometry.h"
#include "sculpt/kernels/KernelTable.h"

namespace morvane {

/// Runs a test on every build of the kernels that this processor can execute.
class KernelTest : public ::testing::TestWithParam<InstructionSet> {
protected:
    const KernelTable& kernels = kernelsFor(GetParam());
    RandomGeometry random;
};

inline std::vector<InstructionSet> runnableInstructionSets() {
    std::vector<InstructionSet> sets{InstructionSet::Sse4, InstructionSet::Avx, InstructionSet::Avx2};
    // Relies on the enumerators rising with their requirements; an Unsupported processor leaves
    // the list empty.
    std::erase_if(sets, [](InstructionSet set) { return set > detectInstructionSet(); });
    return sets;
}

inline std::string instructionSetName(const ::testing::TestParamInfo<InstructionSet>& info) {
    // Indexed by the enumerator's value, so the names must keep the enum's order.
    return std::array{"Unsupported", "Sse4", "Avx", "Avx2"}[size_t(info.param)];
}

#define KERNEL_TEST_SUITE(Suite) \
    using Suite = KernelTest;    \
    INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::ValuesIn(runnableInstructionSets()), instructionSetName)

} // namespace morvane
