#pragma once

#include "sculpt/kernels/InstructionSet.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane {

/// One instruction set's build of every kernel.
struct KernelTable {
    decltype(&simdStampPrimitiveBlock) stampPrimitiveBlock;
    decltype(&simdSampleStampDistanceBlock) sampleStampDistanceBlock;
    decltype(&simdSampleStampColorBlock) sampleStampColorBlock;
    decltype(&simdCombineBlock) combineBlock;
    decltype(&simdEvalCsgBlock) evalCsgBlock;
    decltype(&simdEvalCsgPoints) evalCsgPoints;
    decltype(&simdEvalCsgIntervals) evalCsgIntervals;
    decltype(&simdMeshToSdfColoredTriangles) meshToSdfColoredTriangles;
    decltype(&simdMeshToSdfTexturedTriangles) meshToSdfTexturedTriangles;
    decltype(&simdMeshRangeCullBounds) meshRangeCullBounds;
    decltype(&simdInstanceKernel) instanceKernel;
    decltype(&simdUpresDotProduct) upresDotProduct;
    decltype(&simdUpresDotProductPair) upresDotProductPair;
};

extern const KernelTable kSse4Kernels;
extern const KernelTable kAvxKernels;
extern const KernelTable kAvx2Kernels;

/// Ends the process for `InstructionSet::Unsupported`.
const KernelTable& kernelsFor(InstructionSet instructionSet);

} // namespace morvane
