#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/brush/BooleanStamping.h"

namespace morvane::test {
namespace {

using enum BooleanOperator;

struct Ball {
    Vec3 centre;
    float radius;

    float signedDistance(const Vec3& point) const { return length(point - centre) - radius; }
};

/// The solid that one operator makes of a ball and a ball-shaped dab. Its surface is a piece of each sphere, and the
/// two pieces meet along the circle where the spheres cross.
struct TwoBallSolid {
    Ball body, dab;
    BooleanOperator op;

    /// Whether the surface keeps the piece of `ball` that lies inside the other ball, or the piece outside it.
    bool keepsInsideOther(bool isDab) const {
        if (op == Intersect) return true;
        if (op == Union) return false;
        return isDab;
    }

    /// The distance from a point to the circle where the two spheres cross.
    float distanceToRim(const Vec3& point) const {
        const Vec3 axis = normalize(dab.centre - body.centre);
        const float gap = length(dab.centre - body.centre);
        const float along = (gap * gap + body.radius * body.radius - dab.radius * dab.radius) / (2 * gap);
        const float rimRadius = std::sqrt(body.radius * body.radius - along * along);
        const Vec3 offset = point - (body.centre + along * axis);
        const Vec3 across = offset - dot(offset, axis) * axis;
        return std::hypot(length(across) - rimRadius, dot(offset, axis));
    }

    /// The exact distance from a point to the surface. On either sphere the nearest point of its kept piece is the
    /// point straight out from its centre when that point is kept, and otherwise lies on the rim.
    float distanceToSurface(const Vec3& point) const {
        const auto toPiece = [&](const Ball& ball, const Ball& other, bool isDab) {
            const Vec3 nearest = ball.centre + ball.radius * normalize(point - ball.centre);
            const bool isKept = (other.signedDistance(nearest) < 0) == keepsInsideOther(isDab);
            return isKept ? std::abs(ball.signedDistance(point)) : distanceToRim(point);
        };
        return std::min(toPiece(body, dab, false), toPiece(dab, body, true));
    }

    /// The outward normals that the body's piece and the dab's piece would have at a point.
    Vec3 bodyNormal(const Vec3& point) const { return normalize(point - body.centre); }
    Vec3 dabNormal(const Vec3& point) const { return normalize(point - dab.centre) * (op == Subtract ? -1.0f : 1.0f); }

    /// The outward normal of the piece nearest to a point away from the rim.
    Vec3 normal(const Vec3& point) const {
        const bool onBody = std::abs(body.signedDistance(point)) < std::abs(dab.signedDistance(point));
        return onBody ? bodyNormal(point) : dabNormal(point);
    }
};

float degreesBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(dot(normalize(a), normalize(b)), -1.0f, 1.0f)) * 180 / kPi;
}

// A carve, an added shape and a crop each leave a sharp rim where the dab's surface meets the layer's. Marching the
// combined distances cuts that rim off by a fraction of a voxel; the rest of the surface, and the slope of the
// distances that shades it, must stay true to both spheres right up to the rim. On the rim itself the shading normal
// turns from one sphere's normal to the other's: one that turns further looks away from the light and notches the rim.
TEST(CutEdge, TheRimOfADabFollowsWhereItsSurfaceMeetsTheLayers) {
    const RealtimePoolScope workers(3);
    const Ball body{{0.3f, 0.2f, 0.1f}, 40};
    const Ball dab{{38.7f, 3.1f, -1.6f}, 13.4f};
    // The dab is a unit sphere scaled up to its size, as a brush places it.
    const Pose placement{Quat(), dab.centre, dab.radius};
    for (const BooleanOperator op : {Subtract, Union, Intersect}) {
        const TwoBallSolid solid{body, dab, op};
        const auto levelSet = makeMeshedLevelSet(analyticSphere(body.radius, body.centre));
        applySdFunction(*levelSet, SdFunction::makeSphere(1), placement, {}, BrushColor{{1, 0, 0}}, op);
        levelSet->updateSurface();

        const MeshPosColor mesh = extractSurfaceMesh(*levelSet->state());
        float offRim = 0, offSurface = 0, worstSlope = 0, worstTurn = 0;
        size_t rimVertices = 0;
        for (const ColoredVertex& vertex : mesh.vertices) {
            const float toRim = solid.distanceToRim(vertex.position);
            const float deviation = solid.distanceToSurface(vertex.position);
            if (toRim < 2) {
                ++rimVertices;
                offRim = std::max(offRim, deviation);
                const Vec3 normal = distanceGradient(levelSet->blocks(), vertex.position);
                const Vec3 bodyNormal = solid.bodyNormal(vertex.position), dabNormal = solid.dabNormal(vertex.position);
                worstTurn = std::max(worstTurn, degreesBetween(normal, bodyNormal) + degreesBetween(normal, dabNormal) -
                                                    degreesBetween(bodyNormal, dabNormal));
                continue;
            }
            offSurface = std::max(offSurface, deviation);
            // Central differences reach a voxel and a half from the vertex.
            if (toRim > 3)
                worstSlope = std::max(worstSlope, degreesBetween(distanceGradient(levelSet->blocks(), vertex.position),
                                                                 solid.normal(vertex.position)));
        }
        SCOPED_TRACE(testing::Message() << "operator " << static_cast<int>(op));
        ASSERT_GT(rimVertices, 100u);
        EXPECT_LT(offRim, 0.5f);
        EXPECT_LT(offSurface, 0.03f);
        EXPECT_LT(worstSlope, 2.0f);
        EXPECT_LT(worstTurn, 5.0f) << "beyond the turn from one sphere's normal to the other's";
    }
}

} // namespace
} // namespace morvane::test
