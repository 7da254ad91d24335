#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/TableAllocator.h"
#include "sculpt/convert/SculptMeshRepair.h"

namespace morvane {

/// The half-edge form of a triangle mesh, built to look for its defects. Each index is -1 where there is none.
struct HalfEdgeMesh {
    struct Vertex {
        /// An outgoing half-edge.
        int32_t halfedge = -1;
        /// On a boundary, or where the surface is not a manifold.
        bool marked = false;
    };
    struct Face {
        int32_t halfedge = -1;
    };
    struct HalfEdge {
        int32_t target = -1;
        /// None on a boundary.
        int32_t face = -1;
        int32_t next = -1;
        int32_t twin = -1;
    };

    /// The tables are the workers' to fill: a `resize` leaves the new elements unset.
    TableVector<Vertex> vertices;
    /// One for each triangle, then one for each hole of three edges that the analysis closed.
    TableVector<Face> faces;
    TableVector<HalfEdge> halfedges;

    /// The number of steps around the vertex's fan, or -1 when the walk meets a boundary or does not come back.
    int32_t valence(int32_t vertex) const;
};

/// Builds the half-edge form, closes the holes of three edges, marks the vertices on boundaries and where the surface
/// is not a manifold, and logs one line for each kind of defect that it found.
HalfEdgeMesh buildHalfEdgeMesh(const MeshPosNormalColor& mesh);

inline constexpr size_t kValenceBins = 16;

/// How many vertices have each valence, the last bin counting all from 15 on. Vertices whose fan is open or does not
/// close are left out.
std::array<uint32_t, kValenceBins> computeVertexValenceHistogram(const MeshPosNormalColor& mesh);

} // namespace morvane
