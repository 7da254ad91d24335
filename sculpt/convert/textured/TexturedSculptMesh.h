#pragma once

#include <span>
#include <vector>

#include "engine/math/Pose.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane {

class CpuTexture;
struct MeshData;

/// A triangle mesh whose surface colour is its vertex colour times a texture. Positions are in the voxel frame of the
/// target, triangles counter-clockwise seen from outside.
struct MeshPosColorUVWithTexture {
    std::vector<TexturedVertex> vertices;
    std::vector<uint32_t> indices;
    /// Owned by the model's material, which outlives every conversion of the mesh. Null for vertex colours alone.
    const CpuTexture* texture = nullptr;

    size_t triangleCount() const { return indices.size() / 3; }

    /// The colour of the point of triangle (i0, i1, i2) whose corners have the weights given: the blend of their
    /// colours times the texture at the blend of their texture coordinates, opaque.
    uint32_t interpolateColor(uint32_t i0, uint32_t i1, uint32_t i2, const Vec3& weights) const;
};

/// The textures of a model's material slots, by slot; a slot without one, or beyond the span, gives none.
using MaterialTextures = std::span<const CpuTexture* const>;

/// One textured mesh for each submesh of a consistent model, in submesh order, placed by `pose`. Each holds only the
/// vertices from its lowest to its highest referenced one, with its indices rebased to start at 0, and the first set
/// of texture coordinates as they are stored, with faces oriented by `orientMeshesOutward`.
std::vector<MeshPosColorUVWithTexture> buildTexturedSculptMeshes(const MeshData& model, MaterialTextures textures,
                                                                 const Pose& pose);
MeshPosColorUVWithTexture buildTexturedSculptMesh(const MeshData& model, size_t submesh, MaterialTextures textures,
                                                  const Pose& pose);

/// How `orientMeshesOutward` turned the faces.
struct MeshOrientation {
    /// Faces turned to run the way of their neighbours.
    size_t facesTurnedToAgree = 0;
    /// Whether every face was turned, as the model was closed and wound inside out.
    bool turnedOutward = false;
};

/// Winds the faces of each piece of the meshes (the faces joined across edges that two of them share, wherever the
/// meshes split them) one way: the way most of the piece's area runs, or outward where it runs evenly both ways. Then
/// turns every face outward when the meshes together are closed and enclose a negative volume, as a model whose faces
/// all point inward does; the inner faces of a hollow model keep pointing inward.
MeshOrientation orientMeshesOutward(std::vector<MeshPosColorUVWithTexture>& meshes);

/// The value of an IEEE 754 binary16 code, subnormals, infinities and NaNs included.
float halfToFloat(uint16_t code);

/// The texture's colour at texture coordinates, with v running up the image from its bottom row; opaque white without
/// one. Coordinates beyond 0..1 repeat the image.
Vec4 sampleTexture(const CpuTexture* texture, Vec2 uv);

/// The vertex colours' blend times the texture at the blended texture coordinates, as an opaque RGBA8 word.
uint32_t texturedColor(const CpuTexture* texture, Vec3 vertexBlend, Vec2 uv);

} // namespace morvane
