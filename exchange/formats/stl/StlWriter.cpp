/*
 * Turns the placed meshes of a scene into one binary STL held in memory, and hands it to the write
 * context only once it is complete. Triangles are counted first, per shared mesh and then per
 * placement, so that limits are checked and arrays sized before anything large is allocated. Each
 * placement then fills its own range of one assimp mesh, points first and facets after, with
 * running offsets marking where the next placement starts. World transforms are baked into the
 * points, as the output has a single mesh under the root node.
 */
#include "exchange/formats/stl/StlWriter.h"

#include <assimp/scene.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/async/ParallelFor.h"
#include "exchange/formats/assimp/AssimpExport.h"
#include "exchange/formats/flatten/MeshCorners.h"
#include "libs/usd/schema/MatrixMath.h"

namespace formats {
namespace {

// The unit normal is the normalised cross product of the edges from `a`, computed in doubles. For
// (0,0,0), (2,0,0), (0,3,0) the product is (0,0,6) and the result (0,0,1).
aiVector3D facetNormal(const usd::Vec3f& a, const usd::Vec3f& b, const usd::Vec3f& c) {
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as a negation so that a NaN length also yields the zero normal, as does a facet
    // without area.
    if (!(length > 0)) return {0, 0, 0};
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}

} // namespace

usd::Result<std::vector<std::byte>> writeStl(const FlatScene& scene) {
    // A mesh of triangles alone has its corners in threes already; others are cut into triangles first.
    std::vector<std::vector<std::array<std::uint32_t, 3>>> trianglesOf(scene.meshes.size());
    std::vector<std::uint64_t> facetsOf(scene.meshes.size());
    for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
        const FlatMesh& flat = scene.meshes[m];
        // A mesh taking this branch leaves its `trianglesOf` entry empty, which the fill loop
        // reads as "use the corners in threes".
        if (std::ranges::all_of(flat.faceCounts, [](std::int32_t count) { return count == 3; }))
            facetsOf[m] = flat.faceCounts.size();
        else
            facetsOf[m] = (trianglesOf[m] = triangulateCorners(flat)).size();
    }
    std::uint64_t facets = 0, points = 0;
    for (const FlatNode& node : scene.nodes)
        if (node.mesh) {
            // Counted per placement: a mesh of 12 facets placed twice adds 24.
            facets += facetsOf[*node.mesh];
            points += scene.meshes[*node.mesh].points.size();
        }
    if (facets > maxStlFacets) return writerError(tooLargeError, fmt::format("{} facets", facets));
    // assimp's vertex counts are 32-bit and it writes one mesh as a whole.
    if (facets * 3 > 0xFFFF'FFFFull || points + facets > 0xFFFF'FFFFull)
        return writerError(tooLargeError, fmt::format("{} facets", facets));

    // One block holds the corner numbers of every facet. The faces borrow it, and give it back before the scene
    // goes, which would otherwise free each face's numbers alone.
    const std::unique_ptr<unsigned[]> cornerNumbers(new unsigned[facets * 3]);
    AssimpScene out = makeAssimpScene("stl");
    auto* mesh = new aiMesh;
    out->mMeshes = new aiMesh*[1]{mesh};
    out->mNumMeshes = 1;
    out->mMaterials = new aiMaterial*[1]{new aiMaterial};
    out->mNumMaterials = 1;
    out->mRootNode->mMeshes = new unsigned[1]{0};
    out->mRootNode->mNumMeshes = 1;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // The writer takes a facet's normal as the sum of its corners' normals. Every placed point is a vertex whose
    // normal is zero, and each facet adds one vertex of its own, at its first corner, that carries its normal.
    mesh->mNumVertices = static_cast<unsigned>(points + facets);
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    // assimp's vectors start at zero, so the normals of the placed points need no further writing.
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mNumFaces = static_cast<unsigned>(facets);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    // Declared after the scene so that it is destroyed first, on whichever path the function
    // returns.
    const struct ReturnCornerNumbers {
        aiMesh& mesh;
        ~ReturnCornerNumbers() {
            for (unsigned f = 0; f < mesh.mNumFaces; ++f)
                mesh.mFaces[f].mIndices = nullptr;
        }
    } borrowed{*mesh};

    std::size_t firstFacet = 0, firstPoint = 0;
    // Facets' own vertices follow all placed points: with 8 points and 12 facets they are 8 to 19.
    const auto firstOwnCorner = static_cast<std::size_t>(points);
    for (const FlatNode& node : scene.nodes) {
        if (!node.mesh) continue;
        const FlatMesh& flat = scene.meshes[*node.mesh];
        const auto& triangles = trianglesOf[*node.mesh];
        // A negative determinant turns the facets inside out, so their corners are taken in
        // reverse to keep them facing outward.
        const bool mirrored = linearDeterminant(node.world) < 0;
        aiVector3D* placed = mesh->mVertices + firstPoint;
        // This pass has to finish before the next one, which reads the placed points back to build
        // the facets.
        morvane::parallelForBatch(flat.points.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                const usd::Vec3f world = transformed(flat.points[p], node.world);
                placed[p] = {world[0], world[1], world[2]};
            }
        });
        const std::size_t count = facetsOf[*node.mesh];
        morvane::parallelForBatch(count, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                unsigned vertices[3];
                usd::Vec3f corners[3];
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t way = mirrored ? 2 - k : k;
                    // For facet 4 of a mesh of triangles the corners are 12, 13, 14, or 14, 13, 12
                    // when mirrored.
                    const std::size_t corner = triangles.empty() ? 3 * t + way : triangles[t][way];
                    // Face indices count from the mesh's own first point, so the placement's
                    // offset is added.
                    vertices[k] = static_cast<unsigned>(firstPoint + std::size_t(flat.faceIndices[corner]));
                    const aiVector3D& at = mesh->mVertices[vertices[k]];
                    corners[k] = {{at.x, at.y, at.z}};
                }
                const auto facet = static_cast<unsigned>(firstFacet + t);
                // The first corner moves to the facet's own vertex at the same position; the other
                // two keep their zero normals, so the sum is exactly this facet's normal.
                vertices[0] = static_cast<unsigned>(firstOwnCorner + facet);
                mesh->mVertices[vertices[0]] = {corners[0][0], corners[0][1], corners[0][2]};
                mesh->mNormals[vertices[0]] = facetNormal(corners[0], corners[1], corners[2]);
                aiFace& face = mesh->mFaces[facet];
                face.mNumIndices = 3;
                // Each facet has its own three slots, so parallel batches never write to the same
                // ones.
                face.mIndices = cornerNumbers.get() + 3 * std::size_t(facet);
                std::copy(vertices, vertices + 3, face.mIndices);
            }
        });
        firstFacet += count;
        firstPoint += flat.points.size();
    }
    // "stlb" is assimp's identifier for binary STL.
    return exportToMemory(*out, "stlb");
}

usd::Status writeStlFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context) {
    usd::Result<FlatScene> scene = flattenScene(stage);
    if (!scene) return usd::Error{scene.error()};
    usd::Result<std::vector<std::byte>> bytes = writeStl(*scene);
    if (!bytes) return usd::Error{bytes.error()};
    return replaceFiles(context, {{path, std::move(*bytes)}});
}

} // namespace formats
