#pragma once

#include "engine/math/Color.h"
#include "sculpt/kernels/CsgProgram.h"
#include "sculpt/kernels/VoxelBlock.h"

#include <array>
#include <span>

/// The data-parallel inner loops of sculpting. Each runs the widest build that the processor supports. They allocate
/// nothing, take no lock and keep no state, so any number of threads may call them on their own outputs.
/// `origin` is always the block's first voxel.
namespace morvane {

struct DenseGrid;

/// The shape's distance at every voxel, divided by `scale`; not clamped.
void simdStampPrimitiveBlock(IsoBlock& distances, Vec3i origin, const SdShape& shape, const Mat4& shapeFromVoxel,
                             float scale);

/// `DenseGrid::sampleTrilinear` at every voxel, divided by `scale`.
void simdSampleStampDistanceBlock(IsoBlock& distances, Vec3i origin, const DenseGrid& grid, const Mat4& gridFromVoxel,
                                  float scale);

/// The opaque colour of the cell that holds each voxel, multiplied in linear light by `tint`.
void simdSampleStampColorBlock(ColorBlock& colors, Vec3i origin, const StampDenseGrid& stamp, const Mat4& gridFromVoxel,
                               color3 tint);

enum class BooleanOperator : int32_t { Union, Intersect, Subtract };

/// One block of a brush.
struct ShapeBlock {
    const IsoBlock& distances;
    uint32_t color = 0;
    const ColorBlock* voxelColors = nullptr; ///< When set, these replace `color`.
};

struct CombinedBlock {
    DistanceRange range;
    bool changed = false;
};

/// Merges a shape into a block and clamps the result to the narrow band. Where a distance changes, `colors` (which may
/// be null) receives the shape's colour.
CombinedBlock simdCombineBlock(IsoBlock& distances, ColorBlock* colors, const ShapeBlock& shape, BooleanOperator op);

/// Evaluates a program at `resolution` voxels to its unit. Distances are in voxels and clamped to the narrow band;
/// colours are encoded as voxels store them, with alpha 0.
DistanceRange simdEvalCsgBlock(IsoBlock& distances, ColorBlock& colors, Vec3i origin, float resolution,
                               const CsgProgram& program, std::span<CsgStackEntry> stack);

/// Samples the plane across `axis` through the middle of `box`, from face to face and row by row. The columns run along
/// the next axis and the rows along the one after it. Distances are in the program's units.
void simdEvalCsgPoints(std::span<float> samples, Vec2i gridSize, int axis, const Aabb3f& box, const CsgProgram& program,
                       std::span<CsgStackEntry> stack);

/// Bounds a primitive's distance everywhere within `margin` of the eight points.
DistanceRange simdEvalCsgIntervals(const CsgPrimitive& primitive, const std::array<Vec3, 8>& points, float margin);

struct ColoredVertex {
    Vec3 position;
    uint32_t color = 0; ///< RGBA8.

    bool operator==(const ColoredVertex&) const = default;
};

struct TexturedVertex {
    Vec3 position;
    uint32_t color = 0;
    Vec2 uv;
};

/// Some triangles of a mesh whose positions are in voxels.
template <class Vertex>
struct TriangleList {
    std::span<const uint32_t> triangleOffsets; ///< Where each triangle starts in `indices`.
    std::span<const uint32_t> indices;
    std::span<const Vertex> vertices;
};

struct TexturedVoxel {
    float distance = std::numeric_limits<float>::max();
    color3 color; ///< Half a byte's step above the blend, ready to be truncated.
    Vec2 uv;
};
using TexturedBlock = std::array<TexturedVoxel, kVoxelsPerBlock>;

/// Where a triangle lies within the narrow band of a voxel and nearer than the stored magnitude, stores its distance
/// with the stored sign, and the attributes of its nearest point (colours with alpha 0). One without area is ignored.
/// Of triangles at the same distance the one met first keeps the voxel: the triangles of each group of eight in the
/// list walk their ranges of voxels side by side, z outermost, so the earlier group comes first, then the triangle
/// that reaches the voxel in fewer steps from the start of its range, then the earlier in the group.
void simdMeshToSdfColoredTriangles(const TriangleList<ColoredVertex>& triangles, Vec3i origin, IsoBlock& distances,
                                   ColorBlock& colors);
void simdMeshToSdfTexturedTriangles(const TriangleList<TexturedVertex>& triangles, Vec3i origin, TexturedBlock& voxels);

/// Which way the triangles of one index range of a block face. The renderer's shaders read it.
struct MeshRangeCullData {
    /// The box round the unit normals, as snorm16. The maximum is below the minimum when no triangle has an area.
    std::array<int16_t, 3> normalMax{};
    std::array<int16_t, 3> normalMin{};
    uint32_t reserved = 0;
    /// How far each corner of the block's cube (x in bit 0) lies behind all the triangles' planes.
    std::array<float, 8> cornerMinDistance{};

    bool operator==(const MeshRangeCullData&) const = default;
};
static_assert(sizeof(MeshRangeCullData) == 48 && sizeof(ColoredVertex) == 16 && sizeof(TexturedVertex) == 24);

/// Positions are in cells, from 0 to 8 across the block; `scale` is a cell's size.
MeshRangeCullData simdMeshRangeCullBounds(float scale, std::span<const ColoredVertex> vertices,
                                          std::span<const uint16_t> indices);

/// Point i of `outPoints` becomes point i of `inPoints` moved by `matrix` (whose bottom row is not read), with `tag`
/// copied bit for bit into its colour word. The two may be one array; no other overlap is allowed. Nothing is written
/// when `count` is 0 or less.
void simdInstanceKernel(ColoredVertex* outPoints, const ColoredVertex* inPoints, uint32_t tag, const Mat4& matrix,
                        int32_t count);

/// For spans of one length.
float simdUpresDotProduct(std::span<const float> a, std::span<const float> b);
/// `simdUpresDotProduct` of one row with two spans of its length at once, each sum bit for bit the same as alone: the
/// row is read once for both.
std::array<float, 2> simdUpresDotProductPair(std::span<const float> row, std::span<const float> first,
                                             std::span<const float> second);

} // namespace morvane
