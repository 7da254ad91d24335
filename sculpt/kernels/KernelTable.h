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

/// The groups of kernels. Each finds the processor's level on its own first call and keeps it.
enum class KernelModule {
    Upres,
    Csg,
    StampSampling,
    PrimitiveStamping,
    Combining,
    InstanceTransform,
    MeshToSdf,
    MeshRangeCulling,
    Count,
};

/// What a module holds until its first call.
inline constexpr int32_t kUndetectedLevel = -1;

/// The `InstructionSetLevel` that a module found, or `kUndetectedLevel`.
int32_t cachedInstructionSetLevel(KernelModule module);

extern const KernelTable kSse4Kernels;
extern const KernelTable kAvxKernels;
extern const KernelTable kAvx2Kernels;

/// Ends the process for `InstructionSet::Unsupported`.
const KernelTable& kernelsFor(InstructionSet instructionSet);

} // namespace morvane
