#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "libs/usd/Types.h"
#include "libs/usd/stage/Stage.h"

namespace formats::testing {

/// A mesh to author: polygons over points, with optional vertex colours and face-varying UVs and normals.
struct MeshData {
    std::vector<usd::Vec3f> points;
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> indices;
    std::vector<usd::Vec3f> vertexColors;
    std::vector<usd::Vec2f> cornerUvs;
    std::vector<usd::Vec3f> cornerNormals;
};

/// An axis-aligned box of six quads, outward, with per-face normals, UVs and a colour per corner point.
MeshData boxMesh(usd::Vec3f min, usd::Vec3f max);
/// The octahedron of radius 1 around the origin, eight outward triangles.
MeshData octahedronMesh();

/// A stage with the unit and up axis authored.
std::shared_ptr<usd::Stage> emptyStage(double metersPerUnit, char upAxis);
/// A Mesh prim (with any missing ancestors as Xforms).
usd::Prim defineMesh(usd::Stage& stage, const std::string& path, const MeshData& mesh);
/// Puts a transform op with the matrix (rows, translation last) on the prim.
void setTransform(const usd::Prim& prim, const usd::Matrix4d& matrix);
/// A preview-surface material; with `painted` its input `paintedInput` reads the displayColor primvar.
usd::Prim defineMaterial(usd::Stage& stage, const std::string& path, usd::Vec3f diffuse, bool painted,
                         const std::string& paintedInput = "diffuseColor", usd::Vec3f emissive = {{0, 0, 0}});
void bind(const usd::Prim& material, const usd::Prim& prim);

/// The scene that every writer is checked on, in centimetres with `upAxis` up: a group holding two instances of one
/// painted box with UVs, a box of quads under a plain material, and a mirrored copy of it. The boxes do not overlap.
struct Fixture {
    std::shared_ptr<usd::Stage> stage;
    /// The stage's world box of all meshes and the summed volume of the boxes, in the stage's unit.
    usd::Vec3d worldMin, worldMax;
    double volume;
};
Fixture fixtureScene(char upAxis = 'Z');

} // namespace formats::testing
