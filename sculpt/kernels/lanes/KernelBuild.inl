// One instruction set's build of all the kernels. The including file names the set's features in KERNEL_TARGET, the
// width of its vector registers in KERNEL_VECTOR_BITS and its table in KERNEL_TABLE.
//
// The file itself is compiled for the baseline processor. Only the functions below get the wider target, and they are
// all private to it, so the linker can never pick a wide copy of a shared inline function for a narrower processor.

#include "sculpt/kernels/KernelTable.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/VoxelColor.h"

#include <algorithm>
#include <numbers>

#pragma clang attribute push(__attribute__((target(KERNEL_TARGET))), apply_to = function)
#pragma clang fp contract(on)

namespace morvane {
namespace {

/// Eight lanes take two registers of this build.
constexpr bool kHalfWidthRegisters = KERNEL_VECTOR_BITS == 128;

using Real = float __attribute__((ext_vector_type(8)));
using Mask = int32_t __attribute__((ext_vector_type(8)));

inline bool any(Mask mask) {
    using Bits = bool __attribute__((ext_vector_type(8)));
    return __builtin_bit_cast(uint8_t, __builtin_convertvector(mask < 0, Bits)) != 0;
}

// Each file builds on those before it.
// clang-format off
#include "sculpt/kernels/lanes/LaneMath.inl"
#include "sculpt/kernels/lanes/SolvedShapes.inl"
#include "sculpt/kernels/lanes/Shapes.inl"
#include "sculpt/kernels/lanes/EightLanes.inl"
#include "sculpt/kernels/lanes/StampKernels.inl"
#include "sculpt/kernels/lanes/CsgKernels.inl"
#include "sculpt/kernels/lanes/MeshToSdfKernels.inl"
#include "sculpt/kernels/lanes/ArrayKernels.inl"
// clang-format on

} // namespace

constinit const KernelTable KERNEL_TABLE{
    .stampPrimitiveBlock = stampPrimitiveBlock,
    .sampleStampDistanceBlock = sampleStampDistanceBlock,
    .sampleStampColorBlock = sampleStampColorBlock,
    .combineBlock = combineBlock,
    .evalCsgBlock = evalCsgBlock,
    .evalCsgPoints = evalCsgPoints,
    .evalCsgIntervals = evalCsgIntervals,
    .meshToSdfColoredTriangles = meshToSdfColoredTriangles,
    .meshToSdfTexturedTriangles = meshToSdfTexturedTriangles,
    .meshRangeCullBounds = meshRangeCullBounds,
    .instanceKernel = instanceKernel,
    .upresDotProduct = upresDotProduct,
    .upresDotProductPair = upresDotProductPair,
};

} // namespace morvane

#pragma clang attribute pop
