#include <algorithm>
#include <cmath>
#include <map>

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

// A coarser level's triangles bridge the rim in a zigzag along the grid, a cell deep. Across each triangle the shading
// normal is blended from its corners' normals, so it must turn from one sphere's normal to the other's no faster than
// the cells are wide: then, at any one distance across the rim, it has turned alike all along the rim, and the rim
// shades as one line instead of in teeth.
TEST(CutEdge, TheShadingTurnsAlikeAllAlongTheRimAtEveryLevel) {
    const RealtimePoolScope workers(3);
    const Ball body{{0.3f, 0.2f, 0.1f}, 60};
    const Ball dab{{40.7f, -38.1f, 14.6f}, 18.4f};
    const Pose placement{Quat(), dab.centre, dab.radius};
    for (const BooleanOperator op : {Subtract, Union}) {
        const TwoBallSolid solid{body, dab, op};
        const auto levelSet = makeMeshedLevelSet(analyticSphere(body.radius, body.centre));
        applySdFunction(*levelSet, SdFunction::makeSphere(1), placement, {}, {}, op);
        levelSet->updateSurface();
        // Positive on the body's piece, negative on the dab's, zero on the rim.
        const auto across = [&](const Vec3& point) {
            return std::abs(dab.signedDistance(point)) - std::abs(body.signedDistance(point));
        };
        // How far the turn may spread within a band at each level: a cell of level 2 is four voxels, and the slopes
        // along the surface reach only two of them.
        const std::pair<int, float> levels[] = {{0, 0.45f}, {1, 0.45f}, {2, 0.6f}};
        for (const auto& [level, widestAllowed] : levels) {
            const float cell = static_cast<float>(1 << level);
            const MeshPosColor mesh = extractSurfaceMesh(*levelSet->state(), level);
            std::vector<Vec3> normals;
            for (const ColoredVertex& vertex : mesh.vertices)
                normals.push_back(normalize(distanceGradient(levelSet->blocks(), vertex.position, level)));

            // The least and the most turn, in bands a quarter of a cell wide across the rim, of points spread over
            // the triangles.
            constexpr int kSteps = 4;
            std::map<int, std::pair<float, float>> turns;
            for (size_t first = 0; first < mesh.indices.size(); first += 3) {
                const uint32_t* corners = &mesh.indices[first];
                for (int a = 0; a <= kSteps; ++a) {
                    for (int b = 0; a + b <= kSteps; ++b) {
                        const float weights[3] = {float(a) / kSteps, float(b) / kSteps, float(kSteps - a - b) / kSteps};
                        Vec3 point{}, normal{};
                        for (int corner = 0; corner < 3; ++corner) {
                            point += weights[corner] * mesh.vertices[corners[corner]].position;
                            normal += weights[corner] * normals[corners[corner]];
                        }
                        const float offset = across(point);
                        if (std::abs(offset) > 3 * cell) continue;
                        const Vec3 bodyNormal = solid.bodyNormal(point);
                        const float turn =
                            degreesBetween(normal, bodyNormal) / degreesBetween(bodyNormal, solid.dabNormal(point));
                        const auto [band, isNew] =
                            turns.try_emplace(static_cast<int>(std::floor(4 * offset / cell)), turn, turn);
                        band->second = {std::min(band->second.first, turn), std::max(band->second.second, turn)};
                    }
                }
            }
            float widest = 0;
            for (const auto& [band, range] : turns)
                widest = std::max(widest, range.second - range.first);
            EXPECT_LT(widest, widestAllowed) << "operator " << static_cast<int>(op) << ", level " << level;
        }
    }
}

} // namespace
} // namespace morvane::test
