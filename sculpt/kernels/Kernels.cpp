/*
 * Routes each public kernel to the build that suits the processor. An entry point names its
 * `KernelModule`, `kernels` looks up or detects that module's level, `kernelsFor` turns it into a
 * table, and the call goes through the table's function pointer with its arguments unchanged. The
 * only state is one cached level per module, so the kernels of a module share a single detection,
 * while different modules detect separately.
 */
#include "sculpt/kernels/Kernels.h"

#include "engine/core/Assert.h"
#include "sculpt/kernels/KernelTable.h"

#include <atomic>

namespace morvane {
namespace {

struct CachedLevel {
    std::atomic<int32_t> level = kUndetectedLevel;
};

// `constinit` guarantees that the slots hold `kUndetectedLevel` before any dynamic initializer
// runs, so a kernel called during static initialization still detects properly. Zeroed slots would
// not do, as 0 is the valid level `Sse2`.
constinit CachedLevel g_cachedLevels[size_t(KernelModule::Count)];

/// Threads that race on a module's first calls all store the same level.
template <KernelModule Module>
const KernelTable& kernels() {
    std::atomic<int32_t>& cached = g_cachedLevels[size_t(Module)].level;
    // Relaxed order is enough because the level is a self-contained number: no other data is
    // published through it.
    int32_t level = cached.load(std::memory_order_relaxed);
    if (level == kUndetectedLevel) [[unlikely]] {
        level = int32_t(detectInstructionSetLevel());
        cached.store(level, std::memory_order_relaxed);
    }
    // The cache keeps the processor's class, not the build, so `Avx512` remains visible in it
    // although the call runs `kAvx2Kernels`. An unsupported level is cached too, before
    // `kernelsFor` ends the process.
    return kernelsFor(instructionSetFor(InstructionSetLevel(level)));
}

} // namespace

// Only reads the slot and never triggers detection. `module` must be a real group: `Count` would
// index past the end of the array.
int32_t cachedInstructionSetLevel(KernelModule module) {
    return g_cachedLevels[size_t(module)].level.load(std::memory_order_relaxed);
}

const KernelTable& kernelsFor(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::Avx2: return kAvx2Kernels;
        case InstructionSet::Avx: return kAvxKernels;
        case InstructionSet::Sse4: return kSse4Kernels;
        case InstructionSet::Unsupported: break;
    }
    // Reached for `Sse2` and `Sse41` processors. There is no table to return after this line, so
    // the macro must not come back.
    MORVANE_FATAL("Sculpting needs a processor with SSE4.2");
}

void simdStampPrimitiveBlock(IsoBlock& distances, Vec3i origin, const SdShape& shape, const Mat4& shapeFromVoxel,
                             float scale) {
    kernels<KernelModule::PrimitiveStamping>().stampPrimitiveBlock(distances, origin, shape, shapeFromVoxel, scale);
}

void simdSampleStampDistanceBlock(IsoBlock& distances, Vec3i origin, const DenseGrid& grid, const Mat4& gridFromVoxel,
                                  float scale) {
    kernels<KernelModule::StampSampling>().sampleStampDistanceBlock(distances, origin, grid, gridFromVoxel, scale);
}

void simdSampleStampColorBlock(ColorBlock& colors, Vec3i origin, const StampDenseGrid& stamp, const Mat4& gridFromVoxel,
                               color3 tint) {
    kernels<KernelModule::StampSampling>().sampleStampColorBlock(colors, origin, stamp, gridFromVoxel, tint);
}

CombinedBlock simdCombineBlock(IsoBlock& distances, ColorBlock* colors, const ShapeBlock& shape, BooleanOperator op) {
    return kernels<KernelModule::Combining>().combineBlock(distances, colors, shape, op);
}

// This and the two other program evaluators below share the `Csg` slot, so whichever runs first
// settles the level for all three.
DistanceRange simdEvalCsgBlock(IsoBlock& distances, ColorBlock& colors, Vec3i origin, float resolution,
                               const CsgProgram& program, std::span<CsgStackEntry> stack) {
    return kernels<KernelModule::Csg>().evalCsgBlock(distances, colors, origin, resolution, program, stack);
}

void simdEvalCsgPoints(std::span<float> samples, Vec2i gridSize, int axis, const Aabb3f& box, const CsgProgram& program,
                       std::span<CsgStackEntry> stack) {
    kernels<KernelModule::Csg>().evalCsgPoints(samples, gridSize, axis, box, program, stack);
}

DistanceRange simdEvalCsgIntervals(const CsgPrimitive& primitive, const std::array<Vec3, 8>& points, float margin) {
    return kernels<KernelModule::Csg>().evalCsgIntervals(primitive, points, margin);
}

void simdMeshToSdfColoredTriangles(const TriangleList<ColoredVertex>& triangles, Vec3i origin, IsoBlock& distances,
                                   ColorBlock& colors) {
    kernels<KernelModule::MeshToSdf>().meshToSdfColoredTriangles(triangles, origin, distances, colors);
}

void simdMeshToSdfTexturedTriangles(const TriangleList<TexturedVertex>& triangles, Vec3i origin,
                                    TexturedBlock& voxels) {
    kernels<KernelModule::MeshToSdf>().meshToSdfTexturedTriangles(triangles, origin, voxels);
}

MeshRangeCullData simdMeshRangeCullBounds(float scale, std::span<const ColoredVertex> vertices,
                                          std::span<const uint16_t> indices) {
    return kernels<KernelModule::MeshRangeCulling>().meshRangeCullBounds(scale, vertices, indices);
}

void simdInstanceKernel(ColoredVertex* outPoints, const ColoredVertex* inPoints, uint32_t tag, const Mat4& matrix,
                        int32_t count) {
    kernels<KernelModule::InstanceTransform>().instanceKernel(outPoints, inPoints, tag, matrix, count);
}

// Shares the `Upres` slot with the pair version, so both run the same build. Their bitwise
// agreement depends on that: a build with fused multiply-add rounds once where a separate multiply
// and add round twice, so sums from different builds could differ in the last bits.
float simdUpresDotProduct(std::span<const float> a, std::span<const float> b) {
    return kernels<KernelModule::Upres>().upresDotProduct(a, b);
}

std::array<float, 2> simdUpresDotProductPair(std::span<const float> row, std::span<const float> first,
                                             std::span<const float> second) {
    return kernels<KernelModule::Upres>().upresDotProductPair(row, first, second);
}

} // namespace morvane
