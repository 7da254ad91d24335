#pragma once

#include <vector>

#include "engine/math/Pose.h"

// Cleaning the meshes extracted from a layer's surface, in which every block has vertices of its own, before they leave
// the program. Equality is exact throughout: vertices merge only when their positions agree bit for bit.

namespace morvane {

struct MeshPosNormalColor {
    struct Vertex {
        Vec3 position;
        Vec3 normal;
        uint32_t color = 0; ///< RGBA8.
    };
    static_assert(sizeof(Vertex) == 28);

    std::vector<Vertex> vertices;
    /// Three for each triangle, each below the vertex count.
    std::vector<uint32_t> indices;
};

/// Merges vertices with the same position; each group keeps the normal and colour of one of them.
void trimDuplicates(MeshPosNormalColor& mesh);
/// Drops triangles that use a vertex twice.
void trimDegenerateTriangles(MeshPosNormalColor& mesh);
/// Keeps one of each repeated triangle, and drops both of a pair that lie back to back. Kept triangles start at their
/// smallest index and keep their winding.
void trimDoubleSidedTriangles(MeshPosNormalColor& mesh);
/// Drops the vertices that no triangle uses.
void trimUnusedVertices(MeshPosNormalColor& mesh);

} // namespace morvane
