// The triangle's Voronoi regions are tested as in Ericson, "Real-Time Collision Detection" (2005).
#include "engine/math/ClosestPoint.h"

namespace morvane {

// Each Vec2 holds the point's offset from a corner, projected on ab and ac. Corner regions are
// tested first, then edges, and what remains projects into the face. If all three corners
// coincide, the first test already returns a.
Vec3 closestPointOnTriangle(Vec3 point, Vec3 a, Vec3 b, Vec3 c) {
    const auto alongEdges = [&](Vec3 corner) { return Vec2(dot(b - a, point - corner), dot(c - a, point - corner)); };
    const Vec2 fromA = alongEdges(a);
    const Vec2 fromB = alongEdges(b);
    const Vec2 fromC = alongEdges(c);
    if (fromA.x <= 0 && fromA.y <= 0) return {1, 0, 0};
    if (fromB.x >= 0 && fromB.y <= fromB.x) return {0, 1, 0};
    if (fromC.y >= 0 && fromC.x <= fromC.y) return {0, 0, 1};

    const Vec3 face(cross(fromB, fromC), cross(fromC, fromA), cross(fromA, fromB));
    // Unscaled weights for the edges ab, ac and bc, whose opposite corners are c, b and a: hence
    // face[2 - edge].
    const Vec3 candidates[] = {
        {-fromB.x, fromA.x, 0}, {-fromC.y, 0, fromA.y}, {0, fromC.x - fromC.y, fromB.y - fromB.x}};
    for (int edge = 0; edge < 3; ++edge) {
        const Vec3 weights = candidates[edge];
        const bool beyondEdge = face[2 - edge] <= 0;
        // The positive sum keeps an edge of zero length from dividing by zero.
        if (beyondEdge && minComponent(weights) >= 0 && componentSum(weights) > 0)
            return weights / componentSum(weights);
    }
    return face / componentSum(face);
}

} // namespace morvane
