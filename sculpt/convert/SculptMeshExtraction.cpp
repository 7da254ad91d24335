#include "sculpt/convert/SculptMeshExtraction.h"

#include <atomic>
#include <cmath>

#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/SculptStateSamplers.h"
#include "sculpt/mesher/SurfaceExtraction.h"

namespace morvane {
namespace {

constexpr Vec3 kUp(0, 1, 0);

Vec3 fieldNormal(SculptStateDistanceSampler& sampler, const Vec3& p) {
    const Vec3 g = sampler.gradient(p);
    return g * (1 / std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z));
}

bool isUsable(const Vec3& normal) {
    return std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z);
}

/// The sum of each vertex's triangles' normals, each as long as twice its area, made unit length.
std::vector<Vec3> areaWeightedNormals(const MeshPosNormalColor& mesh) {
    std::vector<Vec3> normals(mesh.vertices.size(), Vec3(0));
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        const Vec3 facet = cross(mesh.vertices[b].position - mesh.vertices[a].position,
                                 mesh.vertices[c].position - mesh.vertices[a].position);
        for (const uint32_t v : {a, b, c})
            normals[v] += facet;
    }
    for (Vec3& normal : normals) {
        const float size = length(normal);
        normal = size > 0 ? normal / size : kUp;
    }
    return normals;
}

} // namespace

void SculptMesh::setFieldNormals(const SculptState& state, bool flip, MeshPosNormalColor& mesh) {
    // A layer is often one large state, so its vertices are shared out too; each batch keeps a sampler of its own.
    std::atomic<bool> needFacetNormals = false;
    // Small batches, so that a worker that the system holds up leaves its share to the others.
    constexpr size_t kVerticesPerBatch = 2048;
    parallelForBatch(mesh.vertices.size(), mesh.vertices.size() / kVerticesPerBatch + 1, [&](size_t begin, size_t end) {
        SculptStateDistanceSampler sampler(state);
        bool unusable = false;
        for (size_t v = begin; v < end; ++v) {
            MeshPosNormalColor::Vertex& vertex = mesh.vertices[v];
            vertex.normal = fieldNormal(sampler, vertex.position);
            unusable |= !isUsable(vertex.normal);
        }
        if (unusable) needFacetNormals = true;
    });
    // Far from every block all six samples read the same, and the gradient gives no direction.
    if (needFacetNormals) {
        const std::vector<Vec3> facetNormals = areaWeightedNormals(mesh);
        for (size_t v = 0; v < mesh.vertices.size(); ++v)
            if (!isUsable(mesh.vertices[v].normal)) mesh.vertices[v].normal = facetNormals[v];
    }
    if (flip)
        for (MeshPosNormalColor::Vertex& vertex : mesh.vertices)
            vertex.normal = -vertex.normal;
}

std::vector<MeshPosNormalColor> SculptMesh::extract(const std::vector<const SculptState*>& states, LOD lod,
                                                    bool computeNormals, const std::vector<bool>& flipNormals) {
    std::vector<MeshPosNormalColor> meshes(states.size());
    parallelForRange(states.size(), [&](size_t index) {
        auto [vertices, indices] = extractSurfaceMeshAs<MeshPosNormalColor::Vertex>(
            *states[index], lod, [](const Vec3& position, uint32_t color) {
                return MeshPosNormalColor::Vertex{.position = position, .normal = kUp, .color = color};
            });
        MeshPosNormalColor& mesh = meshes[index];
        mesh.vertices = std::move(vertices);
        mesh.indices = std::move(indices);
        if (computeNormals) setFieldNormals(*states[index], flipNormals.at(index), mesh);
    });
    return meshes;
}

} // namespace morvane
