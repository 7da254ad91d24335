// The walk over the blocks is that of Amanatides and Woo, "A Fast Voxel Traversal Algorithm for Ray Tracing", 1987, and
// the triangle test that of Möller and Trumbore, "Fast, Minimum Storage Ray-Triangle Intersection", 1997.

#include "sculpt/mesher/LevelSetRaycast.h"

#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {
namespace {

/// The walk starts and ends this many voxels beyond the state's box.
constexpr double kWalkMargin = 9;
/// In voxels: a ray that starts on the surface finds the next one.
constexpr double kNearestHit = 1e-5;
constexpr double kSmallestDeterminant = 1e-5;
/// Triangles count as this fraction larger, or a ray through an edge or a vertex could slip between them.
constexpr double kTriangleSlack = 1e-3;

/// In double precision, since a ray may start far from a layer of many voxels. Distances are in voxels.
struct Segment {
    Vec3d origin;
    Vec3d direction;
    double start;
    double end;

    Vec3d at(double distance) const { return origin + direction * distance; }
};

struct TriangleHit {
    double distance;
    Vec3d normal;
    /// Of the second and the third corner.
    double u;
    double v;
};

std::optional<TriangleHit> intersect(const Segment& ray, const std::array<Vec3d, 3>& corners, bool twoSided) {
    const Vec3d ab = corners[1] - corners[0];
    const Vec3d ac = corners[2] - corners[0];
    const Vec3d normal = cross(ab, ac);
    const double determinant = -dot(normal, ray.direction);
    if ((twoSided ? std::abs(determinant) : determinant) < kSmallestDeterminant) return std::nullopt;

    const Vec3d fromA = ray.origin - corners[0];
    const Vec3d moment = cross(fromA, ray.direction);
    const TriangleHit hit{dot(fromA, normal) / determinant, normal, dot(ac, moment) / determinant,
                          -dot(ab, moment) / determinant};
    if (std::min({hit.u, hit.v, 1 - hit.u - hit.v}) < -kTriangleSlack) return std::nullopt;
    if (hit.distance <= kNearestHit || hit.distance >= ray.end) return std::nullopt;
    return hit;
}

color3 blendColors(const std::array<uint32_t, 3>& colors, const TriangleHit& hit) {
    const auto u = static_cast<float>(hit.u);
    const auto v = static_cast<float>(hit.v);
    const color4 blend = saturate(unpackColorRGBA8(colors[0]) * (1 - u - v) + unpackColorRGBA8(colors[1]) * u +
                                  unpackColorRGBA8(colors[2]) * v);
    return {blend.r, blend.g, blend.b};
}

std::optional<LevelSetHit> raycastBlock(const MeshBlock& block, Segment ray, bool twoSided) {
    constexpr float kBoundsSlack = 0.125f;
    const Vec3 nearby(ray.at(dot(Vec3d(block.bounds.center()) - ray.origin, ray.direction) - 2 * kBlockSize));
    if (!rayIntersectsAabb(nearby, Vec3(ray.direction), block.bounds.expanded(kBoundsSlack))) return std::nullopt;

    ray.origin -= Vec3d(blockOrigin(block.key));
    const auto vertices = block.subMeshVertices(kRegularSubMesh);
    const auto indices = block.subMeshIndices(kRegularSubMesh);
    std::optional<LevelSetHit> nearest;
    for (size_t first = 0; first < indices.size(); first += 3) {
        const MeshVertex& a = vertices[indices[first]];
        const MeshVertex& b = vertices[indices[first + 1]];
        const MeshVertex& c = vertices[indices[first + 2]];
        const auto hit = intersect(ray, {Vec3d(a.position), Vec3d(b.position), Vec3d(c.position)}, twoSided);
        if (!hit) continue;
        ray.end = hit->distance;
        nearest = {static_cast<float>(hit->distance), Vec3(normalize(hit->normal)),
                   blendColors({a.color, b.color, c.color}, *hit)};
    }
    return nearest;
}

/// Visits the blocks along the segment in order, up to the first with a hit.
std::optional<LevelSetHit> raycastBlocks(const SurfaceMap& surface, const Segment& ray, bool twoSided) {
    const Vec3d start = ray.at(ray.start) / double{kBlockSize};
    const Vec3d end = ray.at(ray.end) / double{kBlockSize};
    // So far away that rounding has lost the layer.
    if (!isFinite(end) || maxComponent(max(abs(start), abs(end))) > kDomainExtent) return std::nullopt;

    Vec3i block(floor(start));
    const Vec3i last(floor(end));
    // Fractions of the whole segment: across one block, and up to the next block.
    Vec3d across;
    Vec3d next;
    for (int axis = 0; axis < 3; ++axis) {
        across[axis] = 1 / std::abs(end[axis] - start[axis]);
        next[axis] =
            (end[axis] < start[axis] ? start[axis] - block[axis] : block[axis] + 1 - start[axis]) * across[axis];
    }

    for (;;) {
        const Vec3i origin = block * kBlockSize;
        if (const MeshBlock* mesh = isInDomain(origin) ? surface.findBlock(0, blockKeyOf(origin)) : nullptr) {
            if (const auto hit = raycastBlock(*mesh, ray, twoSided)) return hit;
        }
        const int axis = next.x <= std::min(next.y, next.z) ? 0 : next.y <= next.z ? 1 : 2;
        if (block[axis] == last[axis]) return std::nullopt;
        block[axis] += last[axis] > block[axis] ? 1 : -1;
        next[axis] += across[axis];
    }
}

bool rayOriginInside(const LevelSetRay& ray, const SculptState& state) {
    return toFloatBox(kVoxelDomain).contains(ray.origin) && stateDistance(state, Vec3i(ray.origin)) <= 0;
}

} // namespace

std::optional<LevelSetHit> raycastLevelSet(const SculptState& state, const LevelSetRay& ray, bool twoSided) {
    if (state.bounds.isEmpty() || !isFinite(ray.origin) || !isFinite(ray.direction)) return std::nullopt;
    const auto withinBounds = rayIntersectsAabb(ray.origin, ray.direction, state.bounds);
    if (!withinBounds || !(withinBounds->entry <= ray.maxDistance)) return std::nullopt;

    const double speed = length(Vec3d(ray.direction));
    if (state.surface && speed > 0) {
        const Segment segment{.origin = Vec3d(ray.origin),
                              .direction = Vec3d(ray.direction) / speed,
                              .start = std::max(withinBounds->entry * speed - kWalkMargin, 0.0),
                              .end = std::min(withinBounds->exit * speed + kWalkMargin, ray.maxDistance * speed)};
        if (auto hit = raycastBlocks(*state.surface, segment, twoSided)) {
            hit->distance = static_cast<float>(hit->distance / speed);
            return hit;
        }
    }
    if (twoSided && rayOriginInside(ray, state)) return LevelSetHit{};
    return std::nullopt;
}

} // namespace morvane
