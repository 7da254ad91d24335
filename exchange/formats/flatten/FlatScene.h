#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/Types.h"

namespace usd {
class Stage;
}

namespace formats {

/// A mesh of the composed stage, once however many times it is placed. Faces are polygons of three or more
/// corners; the corner attributes are given per face corner, in the order of `faceIndices`, or are empty.
struct FlatMesh {
    /// The Mesh prim's display name, or its name, cleaned for text formats.
    std::string name;
    /// The Mesh prim, or the prototype's prim that every instance shares.
    std::string primPath;
    std::vector<usd::Vec3f> points;
    std::vector<std::int32_t> faceCounts;
    std::vector<std::int32_t> faceIndices;
    std::vector<usd::Vec3f> cornerNormals;
    /// As the stage holds them: in its colour encoding.
    std::vector<usd::Vec3f> cornerColors;
    /// With v up, as USD holds them.
    std::vector<usd::Vec2f> cornerUvs;
    /// Into `FlatScene::materials`; none when no preview surface is bound.
    std::optional<std::size_t> material;
};

/// A preview-surface material.
struct FlatMaterial {
    std::string name;
    /// In the stage's colour encoding.
    usd::Vec3f diffuse{{0.8f, 0.8f, 0.8f}};
    usd::Vec3f emissive{{0, 0, 0}};
    /// The diffuse or the emissive input reads the painted colour, so the colour's factor is white.
    bool diffuseFromColor = false;
    bool emissiveFromColor = false;
    float metallic = 0;
    float roughness = 0.5f;
    float opacity = 1;
    /// The resolved file of a texture behind the diffuse input; empty when there is none.
    std::string diffuseTexture;
};

/// A transform node of the stage's hierarchy: an Xform, a Mesh (which carries its mesh) or an instance, whose
/// prototype's prims come again below it as nodes that share the prototype's meshes.
struct FlatNode {
    std::string name;
    /// Into `FlatScene::nodes`; none for the stage's root prims.
    std::optional<std::size_t> parent;
    /// Relative to the parent, also for a prim that resets the transform stack. Points are rows, as in USD.
    usd::Matrix4d local = usd::Matrix4d::identity();
    usd::Matrix4d world = usd::Matrix4d::identity();
    /// Into `FlatScene::meshes`.
    std::optional<std::size_t> mesh;
};

/// The composed stage as the mesh formats see it. Nodes come parents first.
struct FlatScene {
    std::vector<FlatNode> nodes;
    std::vector<FlatMesh> meshes;
    std::vector<FlatMaterial> materials;
    double metersPerUnit = 0.01;
    /// 'Y' or 'Z'.
    char upAxis = 'Y';
    /// The stage's custom layer data says colours are sRGB encoded.
    bool srgbColors = false;
    /// Warnings to log: textures that could not be found.
    std::vector<std::string> warnings;
};

/// The error texts that the mesh writers give, the prim or file after the colon.
inline constexpr std::string_view exportError = "Error.Export";
inline constexpr std::string_view nonFiniteError = "Error.ExportNonFinite_s";
inline constexpr std::string_view tooLargeError = "Error.ExportTooLarge_s";
inline constexpr std::string_view cannotWriteError = "Error.CannotWrite_s";

/// "Error.ExportNonFinite_s: /Root/Mesh".
usd::Error writerError(std::string_view id, std::string_view subject);

/// Reads the stage's active, defined prims into nodes, meshes and materials. Refuses, naming the prim, a mesh whose
/// points, normals, UVs or transform are not finite, whose indices leave its points, whose faces have fewer than three
/// corners or do not sum to its indices, or whose primvar does not fit its interpolation.
usd::Result<FlatScene> flattenScene(const usd::Stage& stage);

/// How far `foldedMeshNodes` folds a mesh node into the nodes above it that hold nothing else.
enum class MeshFold {
    /// A mesh that several nodes show goes up the whole chain, to the node that places it: the export gives each
    /// placement of a shared mesh a group, an instance and a prototype's mesh below it.
    SharedMeshes,
    /// Besides, a mesh that one node shows goes into the transform above it, which the export and the readers give
    /// every mesh: the object takes the transform's name.
    SharedMeshesAndTransforms,
};

/// The nodes with mesh nodes folded into their mesh-less parents of one child, as `fold` says, each fold keeping the
/// parent's name and placing the mesh as the child did. Parents first, as in the scene.
std::vector<FlatNode> foldedMeshNodes(const std::vector<FlatNode>& nodes, MeshFold fold);

/// The determinant of the upper 3 × 3 part: below zero, a placement mirrors its mesh.
double linearDeterminant(const usd::Matrix4d& m);

/// The sRGB decoding of one channel.
float decodeSrgb(float encoded);

} // namespace formats
