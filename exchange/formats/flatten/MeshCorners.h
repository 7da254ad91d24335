#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exchange/formats/flatten/FlatScene.h"

namespace formats {

/// A mesh whose vertices carry their attributes: a point becomes as many vertices as it has distinct normals,
/// colours and UVs at its corners. Faces keep their corner counts.
struct VertexMesh {
    std::vector<usd::Vec3f> positions;
    /// Each as long as `positions`, or empty.
    std::vector<usd::Vec3f> normals;
    std::vector<usd::Vec3f> colors;
    std::vector<usd::Vec2f> uvs;
    std::vector<std::int32_t> faceCounts;
    /// Into the vertices.
    std::vector<std::uint32_t> faceIndices;
};

/// The first corner of each of the mesh's points when every point's corners agree on their attributes (as they do for
/// attributes given per point) and every point has a corner: the points can then be the vertices, each taking its
/// first corner's attributes. Nothing otherwise.
std::optional<std::vector<std::uint32_t>> pointFirstCorners(const FlatMesh& mesh);

/// Splits the mesh's points where its corners differ.
VertexMesh splitVertices(const FlatMesh& mesh);

/// The triangles of a polygon by ear clipping in the plane of its Newell normal, as positions into `corners`,
/// counter-clockwise as the polygon runs. A polygon whose corners are all in a line is cut into a fan.
void triangulatePolygon(std::span<const usd::Vec3f> corners, std::vector<std::array<std::uint32_t, 3>>& triangles);

/// Every face of the mesh as triangles of corner numbers (positions in `faceIndices`).
std::vector<std::array<std::uint32_t, 3>> triangulateCorners(const FlatMesh& mesh);

/// The point after the matrix, in single precision.
usd::Vec3f transformed(const usd::Vec3f& point, const usd::Matrix4d& m);
/// The normal after a matrix, given that matrix's inverse (normals take its transpose); unit length, zero stays
/// zero.
usd::Vec3f transformedNormal(const usd::Vec3f& normal, const usd::Matrix4d& inverse);

} // namespace formats
