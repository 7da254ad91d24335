#include "sculpt/convert/HalfEdgeAnalysis.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/containers/OpenAddressingMap.h"

namespace morvane {
namespace {

/// A directed edge as one key: its first vertex in the upper half.
uint64_t edgeKey(uint32_t from, uint32_t to) {
    return uint64_t{from} << 32 | to;
}

uint32_t edgeFrom(uint64_t key) {
    return uint32_t(key >> 32);
}

uint32_t edgeTo(uint64_t key) {
    return uint32_t(key);
}

/// A half-edge left without a face, from `from` to `to`.
struct OpenEdge {
    uint32_t from;
    uint32_t to;
    int32_t halfedge;
    bool taken = false;
};

int32_t appendHalfEdge(HalfEdgeMesh& mesh, HalfEdgeMesh::HalfEdge edge) {
    mesh.halfedges.push_back(edge);
    return int32_t(mesh.halfedges.size() - 1);
}

/// Closes every hole of exactly three boundary edges with a face that follows the boundary's direction. Gives the
/// edges that stay open.
std::vector<OpenEdge> closeTriangularHoles(HalfEdgeMesh& mesh, std::vector<OpenEdge> open) {
    const auto firstFrom = [&](uint32_t vertex) {
        return std::ranges::find_if(open, [&](const OpenEdge& edge) { return !edge.taken && edge.from == vertex; });
    };
    int closed = 0;
    for (OpenEdge& first : open) {
        if (first.taken) continue;
        const auto second = firstFrom(first.to);
        if (second == open.end()) continue;
        const auto third = firstFrom(second->to);
        if (third == open.end() || third->to != first.from) continue;
        const auto face = int32_t(mesh.faces.size());
        mesh.faces.push_back({first.halfedge});
        const int32_t loop[] = {first.halfedge, second->halfedge, third->halfedge};
        for (int k = 0; k < 3; ++k) {
            mesh.halfedges[loop[k]].face = face;
            mesh.halfedges[loop[k]].next = loop[(k + 1) % 3];
        }
        first.taken = second->taken = third->taken = true;
        ++closed;
    }
    if (closed > 0) logInfo("closed {} boundary triangles", closed);
    std::erase_if(open, [](const OpenEdge& edge) { return edge.taken; });
    return open;
}

} // namespace

int32_t HalfEdgeMesh::valence(int32_t vertex) const {
    const int32_t start = vertices[vertex].halfedge;
    if (start < 0) return -1;
    int32_t steps = 0;
    int32_t at = start;
    do {
        const int32_t twin = halfedges[at].twin;
        if (twin < 0 || halfedges[twin].next < 0) return -1;
        at = halfedges[twin].next;
        // A fan that does not come back within all half-edges never will.
        if (++steps > int32_t(halfedges.size())) return -1;
    } while (at != start);
    return steps;
}

HalfEdgeMesh buildHalfEdgeMesh(const MeshPosNormalColor& source) {
    HalfEdgeMesh mesh;
    mesh.vertices.resize(source.vertices.size());
    const size_t triangles = source.indices.size() / 3;
    mesh.faces.resize(triangles);
    // Meshes of millions of triangles go through these, which flat tables keep to a fraction of a second.
    OpenAddressingMap<uint64_t, int32_t> open;
    OpenAddressingMap<uint64_t, int32_t> uses;
    open.reserve(source.indices.size() / 6);
    uses.reserve(source.indices.size() / 2);

    for (size_t triangle = 0; triangle < triangles; ++triangle) {
        const uint32_t* corners = &source.indices[3 * triangle];
        std::array<int32_t, 3> edges{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = corners[k], to = corners[(k + 1) % 3];
            int32_t edge;
            if (const int32_t* found = open.find(edgeKey(from, to))) {
                edge = *found;
                open.erase(edgeKey(from, to));
            } else {
                edge = appendHalfEdge(mesh, {.target = int32_t(to), .twin = -1});
            }
            if (mesh.halfedges[edge].twin < 0) {
                if (const int32_t* reverse = open.find(edgeKey(to, from))) {
                    const int32_t twin = *reverse;
                    mesh.halfedges[edge].twin = twin;
                    mesh.halfedges[twin].twin = edge;
                    open.erase(edgeKey(to, from));
                } else {
                    const int32_t twin = appendHalfEdge(mesh, {.target = int32_t(from), .twin = edge});
                    mesh.halfedges[edge].twin = twin;
                    open.insertOrAssign(edgeKey(to, from), twin);
                }
            }
            mesh.halfedges[edge].target = int32_t(to);
            mesh.halfedges[edge].face = int32_t(triangle);
            if (mesh.vertices[from].halfedge < 0) mesh.vertices[from].halfedge = edge;
            if (from < to) ++uses[edgeKey(from, to)];
            edges[k] = edge;
        }
        for (int k = 0; k < 3; ++k)
            mesh.halfedges[edges[k]].next = edges[(k + 1) % 3];
        mesh.faces[triangle].halfedge = edges[0];
    }

    std::vector<OpenEdge> boundary;
    for (const auto& [edge, halfedge] : open)
        boundary.push_back({edgeFrom(edge), edgeTo(edge), halfedge});
    // The map's order is no order at all; the closing tries edges in a fixed one.
    std::ranges::sort(boundary, {}, &OpenEdge::halfedge);
    boundary = closeTriangularHoles(mesh, std::move(boundary));
    for (const OpenEdge& edge : boundary)
        mesh.vertices[edge.from].marked = mesh.vertices[edge.to].marked = true;
    if (!boundary.empty()) logInfo("boundary halfedges {}", boundary.size());

    int nonManifoldEdges = 0;
    for (const auto& [edge, count] : uses) {
        if (count < 2) continue;
        mesh.vertices[edgeFrom(edge)].marked = mesh.vertices[edgeTo(edge)].marked = true;
        ++nonManifoldEdges;
    }
    if (nonManifoldEdges > 0) logInfo("nonmanifold edges: {}", nonManifoldEdges);

    std::vector<int32_t> incoming(mesh.vertices.size());
    for (const HalfEdgeMesh::HalfEdge& edge : mesh.halfedges)
        ++incoming[edge.target];
    int nonManifoldVertices = 0;
    for (size_t vertex = 0; vertex < mesh.vertices.size(); ++vertex) {
        if (mesh.vertices[vertex].marked || mesh.vertices[vertex].halfedge < 0) continue;
        if (mesh.valence(int32_t(vertex)) != incoming[vertex]) {
            mesh.vertices[vertex].marked = true;
            ++nonManifoldVertices;
        }
    }
    if (nonManifoldVertices > 0) logInfo("nonmanifold vertices: {}", nonManifoldVertices);
    return mesh;
}

std::array<uint32_t, kValenceBins> computeVertexValenceHistogram(const MeshPosNormalColor& source) {
    std::array<uint32_t, kValenceBins> bins{};
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(source);
    for (size_t vertex = 0; vertex < mesh.vertices.size(); ++vertex) {
        const int32_t valence = mesh.valence(int32_t(vertex));
        if (valence >= 0) ++bins[std::min<size_t>(size_t(valence), kValenceBins - 1)];
    }
    return bins;
}

} // namespace morvane
