/*
 * Turns a flattened mesh, whose attributes belong to face corners, into vertices with one set of
 * attributes each, and cuts its faces into triangles. splitVertices first asks pointFirstCorners
 * whether the points can serve as vertices, and hashes the corners only when they cannot.
 * Triangulation is independent of that: triangulateCorners walks the faces and shifts what
 * triangulatePolygon returns into mesh-wide corner numbers. Indices and counts are used unchecked,
 * so every face index must name a point and the face counts must add up to the number of indices.
 */
#include "exchange/formats/flatten/MeshCorners.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "libs/usd/schema/MatrixMath.h"

namespace formats {
namespace {

/// A corner's point and attributes, compared bit for bit.
struct CornerKey {
    std::int32_t point;
    // Slots 0-2 hold the normal, 3-5 the colour, 6-7 the UV. An absent attribute leaves its slots
    // zero at every corner, so it never separates two keys.
    std::array<float, 8> attributes;
    friend bool operator==(const CornerKey& a, const CornerKey& b) {
        // Comparing bits keeps equality in step with the hash, which reads the same bits: 0.0 and
        // -0.0 differ, and a NaN equals its own bit pattern, so such a corner still finds its
        // vertex.
        return a.point == b.point && std::memcmp(a.attributes.data(), b.attributes.data(), sizeof a.attributes) == 0;
    }
};

struct CornerKeyHash {
    std::size_t operator()(const CornerKey& key) const {
        std::uint64_t hash = static_cast<std::uint32_t>(key.point) * 0x9E3779B97F4A7C15ull;
        for (const float value : key.attributes) {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            hash = (hash ^ bits) * 0x100000001B3ull;
        }
        // Multiplication carries changes only towards higher bits; the shift folds them back into
        // the low ones.
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
};

using Vec3 = std::array<double, 3>;

Vec3 sub(const usd::Vec3f& a, const usd::Vec3f& b) {
    // Widening before subtracting keeps the rounding of single precision out of the ear tests.
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

std::optional<std::vector<std::uint32_t>> pointFirstCorners(const FlatMesh& mesh) {
    // Marks a point that no corner has reached, so corner numbers must stay below this value.
    constexpr std::uint32_t unseen = ~0u;
    std::vector<std::uint32_t> firstCorner(mesh.points.size(), unseen);
    const auto same = [](const auto& values, std::size_t a, std::size_t b) {
        return values.empty() || std::memcmp(&values[a], &values[b], sizeof values[a]) == 0;
    };
    for (std::size_t corner = 0; corner < mesh.faceIndices.size(); ++corner) {
        std::uint32_t& first = firstCorner[static_cast<std::size_t>(mesh.faceIndices[corner])];
        if (first == unseen) {
            first = static_cast<std::uint32_t>(corner);
            continue;
        }
        // Bitwise equality is transitive, so comparing with the first corner alone proves that all
        // of a point's corners agree.
        if (!same(mesh.cornerNormals, first, corner) || !same(mesh.cornerColors, first, corner) ||
            !same(mesh.cornerUvs, first, corner))
            return std::nullopt;
    }
    // Points that no face uses would become vertices without attributes.
    if (std::find(firstCorner.begin(), firstCorner.end(), unseen) != firstCorner.end()) return std::nullopt;
    return firstCorner;
}

namespace {

/// The mesh's points as its vertices when every point's corners agree on their attributes, as they do for
/// attributes given per point; nothing otherwise.
std::optional<VertexMesh> pointVertices(const FlatMesh& mesh) {
    const std::optional<std::vector<std::uint32_t>> firstCorner = pointFirstCorners(mesh);
    if (!firstCorner) return std::nullopt;
    VertexMesh out;
    out.positions = mesh.points;
    out.faceCounts = mesh.faceCounts;
    out.faceIndices.assign(mesh.faceIndices.begin(), mesh.faceIndices.end());
    // The lookup needs no test for the unseen mark, since pointFirstCorners returns nothing when a
    // point has no corner.
    const auto gather = [&](const auto& corners, auto& vertices) {
        if (corners.empty()) return;
        vertices.resize(mesh.points.size());
        for (std::size_t point = 0; point < mesh.points.size(); ++point)
            vertices[point] = corners[(*firstCorner)[point]];
    };
    gather(mesh.cornerNormals, out.normals);
    gather(mesh.cornerColors, out.colors);
    gather(mesh.cornerUvs, out.uvs);
    return out;
}

} // namespace

// When the points are shared, vertices keep the points' order and number. Otherwise they are
// numbered as corners first need them, and points without a face drop out: a cube with one normal
// per face turns 8 points into 24 vertices.
VertexMesh splitVertices(const FlatMesh& mesh) {
    if (std::optional<VertexMesh> shared = pointVertices(mesh)) return std::move(*shared);
    VertexMesh out;
    out.faceCounts = mesh.faceCounts;
    out.faceIndices.reserve(mesh.faceIndices.size());
    const bool normals = !mesh.cornerNormals.empty(), colors = !mesh.cornerColors.empty(),
               uvs = !mesh.cornerUvs.empty();
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> vertexOf;
    vertexOf.reserve(mesh.points.size() * 2);
    for (std::size_t corner = 0; corner < mesh.faceIndices.size(); ++corner) {
        CornerKey key{mesh.faceIndices[corner], {}};
        if (normals)
            for (int k = 0; k < 3; ++k)
                key.attributes[static_cast<std::size_t>(k)] = mesh.cornerNormals[corner][k];
        if (colors)
            for (int k = 0; k < 3; ++k)
                key.attributes[static_cast<std::size_t>(3 + k)] = mesh.cornerColors[corner][k];
        if (uvs) key.attributes[6] = mesh.cornerUvs[corner][0], key.attributes[7] = mesh.cornerUvs[corner][1];
        // The next free number is stored only if the key is new; a repeated key yields the vertex
        // it got earlier. The positions must therefore grow by one with each added key.
        auto [found, added] = vertexOf.try_emplace(key, static_cast<std::uint32_t>(out.positions.size()));
        if (added) {
            out.positions.push_back(mesh.points[static_cast<std::size_t>(key.point)]);
            if (normals) out.normals.push_back(mesh.cornerNormals[corner]);
            if (colors) out.colors.push_back(mesh.cornerColors[corner]);
            if (uvs) out.uvs.push_back(mesh.cornerUvs[corner]);
        }
        out.faceIndices.push_back(found->second);
    }
    return out;
}

// Appends without clearing. From three corners up, every path adds exactly n - 2 triangles, a
// count by which the glTF writer sizes its index view.
void triangulatePolygon(std::span<const usd::Vec3f> corners, std::vector<std::array<std::uint32_t, 3>>& triangles) {
    const auto n = static_cast<std::uint32_t>(corners.size());
    if (n < 3) return;
    if (n == 3) {
        triangles.push_back({0, 1, 2});
        return;
    }
    // The sum is the polygon's area vector doubled: a counter-clockwise unit square in XY gives
    // (0, 0, 2). It needs no single good corner, so it also serves concave and slightly bent
    // faces.
    Vec3 normal{0, 0, 0};
    for (std::uint32_t i = 0; i < n; ++i) {
        const usd::Vec3f& a = corners[i];
        const usd::Vec3f& b = corners[(i + 1) % n];
        normal[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
        normal[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
        normal[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
    }
    const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    std::vector<std::uint32_t> remaining(n);
    for (std::uint32_t i = 0; i < n; ++i)
        remaining[i] = i;
    // Without a normal no corner could pass as convex. Besides corners in a line, loops whose
    // areas cancel exactly end here.
    if (dot(normal, normal) == 0) {
        for (std::uint32_t i = 1; i + 1 < n; ++i)
            triangles.push_back({0, i, i + 1});
        return;
    }
    // Strictly greater, so a corner on a straight edge is not cut off as a triangle without area.
    const auto convex = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return dot(cross(sub(corners[b], corners[a]), sub(corners[c], corners[b])), normal) > 0;
    };
    // Points on the triangle's border count as inside and block the ear.
    const auto inside = [&](std::uint32_t p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 d = sub(corners[p], corners[a]), e = sub(corners[p], corners[b]), f = sub(corners[p], corners[c]);
        return dot(cross(sub(corners[b], corners[a]), d), normal) >= 0 &&
               dot(cross(sub(corners[c], corners[b]), e), normal) >= 0 &&
               dot(cross(sub(corners[a], corners[c]), f), normal) >= 0;
    };
    // Each round cuts one ear. For (0,0), (2,0), (0.5,0.5), (0,2), corner 0 is convex but corner 2
    // lies in its triangle; corner 1 is free, so {0, 1, 2} is cut and {0, 2, 3} remains.
    while (remaining.size() > 3) {
        const std::size_t m = remaining.size();
        bool clipped = false;
        for (std::size_t i = 0; i < m && !clipped; ++i) {
            // Adding m before subtracting 1 keeps the unsigned index from wrapping below zero at i
            // = 0.
            const std::uint32_t a = remaining[(i + m - 1) % m], b = remaining[i], c = remaining[(i + 1) % m];
            if (!convex(a, b, c)) continue;
            bool empty = true;
            for (const std::uint32_t p : remaining)
                if (p != a && p != b && p != c && inside(p, a, b, c)) {
                    empty = false;
                    break;
                }
            if (!empty) continue;
            triangles.push_back({a, b, c});
            // The erase makes m stale, so the scan must stop here and start again on the shorter
            // ring.
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        if (!clipped) {
            // A polygon that crosses itself has no ear: the rest becomes a fan.
            for (std::size_t i = 1; i + 1 < remaining.size(); ++i)
                triangles.push_back({remaining[0], remaining[i], remaining[i + 1]});
            return;
        }
    }
    triangles.push_back({remaining[0], remaining[1], remaining[2]});
}

std::vector<std::array<std::uint32_t, 3>> triangulateCorners(const FlatMesh& mesh) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(mesh.faceIndices.size());
    std::vector<usd::Vec3f> polygon;
    std::vector<std::array<std::uint32_t, 3>> local;
    // Number of the current face's first corner. After one triangle it is 3, so a square's local
    // {3, 0, 1} becomes {6, 3, 4}.
    std::uint32_t first = 0;
    for (const std::int32_t count : mesh.faceCounts) {
        if (count == 3) {
            triangles.push_back({first, first + 1, first + 2});
        } else {
            polygon.clear();
            // triangulatePolygon appends, so the previous face's triangles must go first.
            local.clear();
            for (std::int32_t k = 0; k < count; ++k)
                polygon.push_back(mesh.points[static_cast<std::size_t>(mesh.faceIndices[first + k])]);
            triangulatePolygon(polygon, local);
            for (const auto& t : local)
                triangles.push_back({first + t[0], first + t[1], first + t[2]});
        }
        // Advances for faces under three corners too; they yield no triangle but still occupy
        // indices.
        first += static_cast<std::uint32_t>(count);
    }
    return triangles;
}

usd::Vec3f transformed(const usd::Vec3f& point, const usd::Matrix4d& m) {
    const usd::Vec3d p = usd::transformPoint(usd::Vec3d{{point[0], point[1], point[2]}}, m);
    return {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}};
}

usd::Vec3f transformedNormal(const usd::Vec3f& normal, const usd::Matrix4d& inv) {
    // Row vectors: the normal takes the transpose of the inverse, so it multiplies the inverse's columns.
    double out[3];
    // Only the upper 3x3 part is read, so translation has no effect. Under a doubling of X the
    // inverse holds 0.5 there: (1, 1, 0) becomes (0.5, 1, 0), then about (0.447, 0.894, 0).
    for (int c = 0; c < 3; ++c)
        out[c] = inv[c][0] * normal[0] + inv[c][1] * normal[1] + inv[c][2] * normal[2];
    const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // The negated test also catches a NaN length, which a plain comparison with zero would let
    // through.
    if (!(length > 0)) return {{0, 0, 0}};
    return {{static_cast<float>(out[0] / length), static_cast<float>(out[1] / length),
             static_cast<float>(out[2] / length)}};
}

} // namespace formats
