#include "sculpt/convert/textured/TexturedSculptMesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/mesh/MeshData.h"
#include "engine/resource/CpuTexture.h"

namespace morvane {
namespace {

constexpr int kHalfExponentBits = 5, kHalfMantissaBits = 10;
constexpr uint32_t kHalfExponentMask = (1u << kHalfExponentBits) - 1;
constexpr uint32_t kHalfMantissaMask = (1u << kHalfMantissaBits) - 1;
/// Between the exponent biases of binary32 (127) and binary16 (15).
constexpr uint32_t kExponentRebias = 127 - 15;
constexpr int kFloatMantissaBits = 23;

float decodeHalf(uint16_t code) {
    const uint32_t sign = uint32_t(code >> 15) << 31;
    const uint32_t exponent = uint32_t(code >> kHalfMantissaBits) & kHalfExponentMask;
    const uint32_t mantissa = code & kHalfMantissaMask;
    if (exponent == kHalfExponentMask)
        return std::bit_cast<float>(sign | 0x7f800000u | mantissa << (kFloatMantissaBits - kHalfMantissaBits));
    if (exponent == 0) {
        // Zero or subnormal: the mantissa counts steps of 2^-24, which a float holds exactly.
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    return std::bit_cast<float>(sign | (exponent + kExponentRebias) << kFloatMantissaBits |
                                mantissa << (kFloatMantissaBits - kHalfMantissaBits));
}

const std::array<float, 65536>& halfTable() {
    static const std::array<float, 65536> table = [] {
        std::array<float, 65536> values;
        for (uint32_t code = 0; code < values.size(); ++code)
            values[code] = decodeHalf(uint16_t(code));
        return values;
    }();
    return table;
}

uint32_t packVertexColor(const std::array<uint8_t, 4>& color) {
    return uint32_t(color[0]) | uint32_t(color[1]) << 8 | uint32_t(color[2]) << 16 | uint32_t(color[3]) << 24;
}

/// Where a coordinate of a repeating texture lands within one copy of it, in 0..1. One from 0 to 1 is already there:
/// 1 is the far edge of the image, not the near edge of the next copy.
float wrap(float coordinate) {
    if (coordinate >= 0 && coordinate <= 1) return coordinate;
    const float fraction = coordinate - std::floor(coordinate);
    return std::isfinite(fraction) ? fraction : 0;
}

/// Sorts `values` by `less` on the realtime pool: runs sorted apart, then merged in pairs. Values that `less` holds
/// equal may end in any order.
template <typename T, typename Less>
void parallelSort(std::vector<T>& values, const Less& less) {
    constexpr size_t kSmall = size_t(1) << 15;
    size_t runs = 1;
    while (runs < parallelWorkerCount() && values.size() / (2 * runs) >= kSmall)
        runs *= 2;
    if (runs == 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    const auto bound = [&](size_t run) { return values.size() * run / runs; };
    parallelForRange(runs, runs, [&](size_t run) {
        std::sort(values.begin() + ptrdiff_t(bound(run)), values.begin() + ptrdiff_t(bound(run + 1)), less);
    });
    std::vector<T> merged(values.size());
    std::vector<T>*from = &values, *to = &merged;
    for (size_t width = 1; width < runs; width *= 2) {
        const size_t pairs = runs / (2 * width);
        parallelForRange(pairs, pairs, [&](size_t pair) {
            const auto at = [&](size_t run) { return ptrdiff_t(bound(run)); };
            const size_t first = 2 * width * pair;
            std::merge(from->begin() + at(first), from->begin() + at(first + width), from->begin() + at(first + width),
                       from->begin() + at(first + 2 * width), to->begin() + at(first), less);
        });
        std::swap(from, to);
    }
    if (from != &values) values = std::move(*from);
}

/// The vertices of all meshes numbered by position, so that meshes that meet at a vertex share its number: for each
/// mesh, the number of each of its vertices.
std::vector<std::vector<uint32_t>> weldedVertices(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    using Key = std::array<uint32_t, 3>;
    struct Corner {
        Key key;
        uint32_t mesh, vertex;
    };
    // Bits order any value, NaN included; both zeros are one point.
    const auto bits = [](float c) { return c == 0 ? 0u : std::bit_cast<uint32_t>(c); };
    const auto key = [&](const Vec3& p) { return Key{bits(p.x), bits(p.y), bits(p.z)}; };
    size_t cornerCount = 0;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        cornerCount += mesh.vertices.size();
    std::vector<Corner> corners;
    corners.reserve(cornerCount);
    for (uint32_t m = 0; m < meshes.size(); ++m)
        for (uint32_t v = 0; v < meshes[m].vertices.size(); ++v)
            corners.push_back({key(meshes[m].vertices[v].position), m, v});
    parallelSort(corners, [](const Corner& a, const Corner& b) { return a.key < b.key; });
    std::vector<std::vector<uint32_t>> numbers(meshes.size());
    for (uint32_t m = 0; m < meshes.size(); ++m)
        numbers[m].resize(meshes[m].vertices.size());
    uint32_t number = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (i > 0 && corners[i].key != corners[i - 1].key) ++number;
        numbers[corners[i].mesh][corners[i].vertex] = number;
    }
    return numbers;
}

/// A face of one of the meshes: its mesh and the position of its first index.
struct FaceRef {
    uint32_t mesh;
    size_t first;
};

std::vector<FaceRef> allFaces(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    size_t faceCount = 0;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        faceCount += mesh.indices.size() / 3;
    std::vector<FaceRef> faces;
    faces.reserve(faceCount);
    for (uint32_t m = 0; m < meshes.size(); ++m)
        for (size_t first = 0; first + 2 < meshes[m].indices.size(); first += 3)
            faces.push_back({m, first});
    return faces;
}

/// The centre of the meshes' box: volumes taken about it lose no precision to a model far from the origin.
Vec3 boxCentre(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    Aabb3f box;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        for (const TexturedVertex& vertex : mesh.vertices)
            box.extend(vertex.position);
    return (box.min + box.max) * 0.5f;
}

/// The corners of a face about `centre`.
std::array<Vec3d, 3> faceCorners(const MeshPosColorUVWithTexture& mesh, size_t first, const Vec3& centre) {
    std::array<Vec3d, 3> p;
    for (size_t corner = 0; corner < 3; ++corner)
        p[corner] = Vec3d(mesh.vertices[mesh.indices[first + corner]].position - centre);
    return p;
}

/// Six times the volume of the tetrahedron from the centre to a face's corners about it, negative where the face turns
/// towards the centre.
double coneVolumeTimesSix(const std::array<Vec3d, 3>& p) {
    return dot(p[0], cross(p[1], p[2]));
}

/// Six times the volume that the faces enclose, negative for faces wound inside out.
double signedVolumeTimesSix(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    const Vec3 centre = boxCentre(meshes);
    double volume = 0;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        for (size_t first = 0; first + 2 < mesh.indices.size(); first += 3)
            volume += coneVolumeTimesSix(faceCorners(mesh, first, centre));
    return volume;
}

void turnFace(MeshPosColorUVWithTexture& mesh, size_t first) {
    std::swap(mesh.indices[first + 1], mesh.indices[first + 2]);
}

/// One side of an edge: the face that runs along it and whether it runs from the lower point number to the higher.
struct EdgeSide {
    /// The lower point number above the higher.
    uint64_t edge;
    uint32_t face;
    bool ascending;
};

/// The sides of every edge of the faces, in order of their edges: a face that names a point twice has none.
struct EdgeSides {
    std::vector<EdgeSide> sides;
    /// Whether any face runs between two points, including those that name a point twice.
    bool anyEdge = false;
};

/// The edge of a side that a face which names a point twice stands in for: it sorts after every edge.
constexpr uint64_t kNoEdge = ~uint64_t(0);

/// Sorts the sides by their edges on the realtime pool, the lower point of `points` first, and drops those without an
/// edge: dealt out in parts to ranges of lower points, then each range sorted.
void sortByEdge(std::vector<EdgeSide>& sides, uint32_t points) {
    constexpr int kRangeBits = 12;
    const int shift = std::max(0, int(std::bit_width(points)) - kRangeBits);
    const size_t ranges = points == 0 ? 0 : ((size_t(points) - 1) >> shift) + 1;
    // The sides without an edge go to a last range of their own.
    const auto rangeOf = [&](const EdgeSide& side) {
        return side.edge == kNoEdge ? ranges : size_t(side.edge >> 32 >> shift);
    };
    const size_t parts = std::max<size_t>(1, std::min<size_t>(4 * parallelWorkerCount(), sides.size() >> 16));
    const auto partStart = [&](size_t part) { return sides.size() * part / parts; };
    std::vector<uint32_t> offsets(parts * (ranges + 1), 0);
    parallelForRange(parts, parts, [&](size_t part) {
        uint32_t* const counts = &offsets[part * (ranges + 1)];
        for (size_t i = partStart(part); i < partStart(part + 1); ++i)
            ++counts[rangeOf(sides[i])];
    });
    // Range by range, part by part: each part writes its sides of a range after those of the parts before it.
    std::vector<uint32_t> rangeStart(ranges + 2, 0);
    uint32_t total = 0;
    for (size_t range = 0; range <= ranges; ++range) {
        rangeStart[range] = total;
        for (size_t part = 0; part < parts; ++part) {
            const uint32_t count = offsets[part * (ranges + 1) + range];
            offsets[part * (ranges + 1) + range] = total;
            total += count;
        }
    }
    rangeStart[ranges + 1] = total;
    std::vector<EdgeSide> sorted(sides.size());
    parallelForRange(parts, parts, [&](size_t part) {
        uint32_t* const next = &offsets[part * (ranges + 1)];
        for (size_t i = partStart(part); i < partStart(part + 1); ++i)
            sorted[next[rangeOf(sides[i])]++] = sides[i];
    });
    parallelForRange(ranges, [&](size_t range) {
        std::sort(sorted.begin() + rangeStart[range], sorted.begin() + rangeStart[range + 1],
                  [](const EdgeSide& a, const EdgeSide& b) { return a.edge < b.edge; });
    });
    sorted.resize(rangeStart[ranges]);
    sides = std::move(sorted);
}

EdgeSides edgeSides(const std::vector<MeshPosColorUVWithTexture>& meshes,
                    const std::vector<std::vector<uint32_t>>& numbers, const std::vector<FaceRef>& faces) {
    uint32_t points = 0;
    for (const std::vector<uint32_t>& meshNumbers : numbers)
        for (const uint32_t number : meshNumbers)
            points = std::max(points, number + 1);
    EdgeSides result;
    std::vector<EdgeSide> sides(faces.size() * 3);
    std::atomic<bool> anyEdge = false;
    parallelForBatch(faces.size(), [&](size_t begin, size_t end) {
        bool runs = false;
        for (size_t f = begin; f < end; ++f) {
            const auto& [m, first] = faces[f];
            const std::array<uint32_t, 3> corners = {numbers[m][meshes[m].indices[first]],
                                                     numbers[m][meshes[m].indices[first + 1]],
                                                     numbers[m][meshes[m].indices[first + 2]]};
            if (corners[0] != corners[1] || corners[1] != corners[2]) runs = true;
            // A face that names a point twice has no edge to share.
            const bool twice = corners[0] == corners[1] || corners[1] == corners[2] || corners[2] == corners[0];
            for (size_t corner = 0; corner < 3; ++corner) {
                const uint64_t from = corners[corner], to = corners[(corner + 1) % 3];
                sides[3 * f + corner] =
                    twice ? EdgeSide{kNoEdge, uint32_t(f), false}
                          : EdgeSide{std::min(from, to) << 32 | std::max(from, to), uint32_t(f), from < to};
            }
        }
        if (runs) anyEdge.store(true, std::memory_order_relaxed);
    });
    result.anyEdge = anyEdge.load();
    sortByEdge(sides, points);
    result.sides = std::move(sides);
    return result;
}

/// Calls `visit` on the realtime pool with the first and one past the last of each run of sides along one edge, until
/// `stop` is raised.
template <typename Visit>
void forEachEdge(const std::vector<EdgeSide>& sides, const Visit& visit, StopFlag stop = nullptr) {
    parallelForBatch(
        sides.size(),
        [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                if (i > 0 && sides[i - 1].edge == sides[i].edge) continue;
                size_t last = i + 1;
                while (last < sides.size() && sides[last].edge == sides[i].edge)
                    ++last;
                visit(i, last);
            }
        },
        stop);
}

/// Whether the faces, each turned where `turned` says, are closed and wound one way: each edge that a face runs along
/// one way, another face runs along the other way, as often. A face that names a point twice runs along its edge both
/// ways.
bool closedAndConsistent(const EdgeSides& edges, const std::vector<uint8_t>& turned) {
    if (!edges.anyEdge) return false;
    std::atomic<bool> unbalanced = false;
    forEachEdge(
        edges.sides,
        [&](size_t first, size_t last) {
            ptrdiff_t ascending = 0;
            for (size_t i = first; i < last; ++i)
                ascending += (edges.sides[i].ascending != bool(turned[edges.sides[i].face])) ? 1 : -1;
            if (ascending != 0) unbalanced.store(true, std::memory_order_relaxed);
        },
        &unbalanced);
    return !unbalanced.load();
}

/// Each face's neighbours across the edges that it shares with exactly one other face, in rows: the links of face f
/// are links[start[f]] to links[start[f + 1]].
struct FaceNeighbours {
    struct Link {
        uint32_t face;
        /// Both faces run along the edge the same way: one of them is wound against the other.
        bool sameWay;
    };
    std::vector<uint32_t> start;
    std::vector<Link> links;
};

FaceNeighbours faceNeighbours(const std::vector<EdgeSide>& sides, size_t faceCount) {
    // A face has three edges and so at most three links, which it keeps in the order of its edges.
    constexpr size_t kMostLinks = 3;
    struct Slot {
        /// Where the edge's sides start, which orders the face's links as its edges.
        uint32_t edgeOrder;
        FaceNeighbours::Link link;
    };
    std::vector<Slot> slots(kMostLinks * faceCount);
    std::vector<std::atomic<uint8_t>> linkCounts(faceCount);
    forEachEdge(sides, [&](size_t i, size_t last) {
        // An edge of three faces or more is where pieces meet, and says nothing about how they are wound.
        if (last - i != 2 || sides[i].face == sides[i + 1].face) return;
        const EdgeSide &a = sides[i], &b = sides[i + 1];
        const bool sameWay = a.ascending == b.ascending;
        slots[kMostLinks * a.face + linkCounts[a.face].fetch_add(1, std::memory_order_relaxed)] = {uint32_t(i),
                                                                                                   {b.face, sameWay}};
        slots[kMostLinks * b.face + linkCounts[b.face].fetch_add(1, std::memory_order_relaxed)] = {uint32_t(i),
                                                                                                   {a.face, sameWay}};
    });
    FaceNeighbours neighbours;
    neighbours.start.assign(faceCount + 1, 0);
    for (size_t f = 0; f < faceCount; ++f)
        neighbours.start[f + 1] = neighbours.start[f] + linkCounts[f].load(std::memory_order_relaxed);
    neighbours.links.resize(neighbours.start.back());
    parallelForRange(faceCount, [&](size_t f) {
        const auto first = slots.begin() + ptrdiff_t(kMostLinks * f);
        const auto last = first + (neighbours.start[f + 1] - neighbours.start[f]);
        std::sort(first, last, [](const Slot& a, const Slot& b) { return a.edgeOrder < b.edgeOrder; });
        for (auto slot = first; slot != last; ++slot)
            neighbours.links[neighbours.start[f] + size_t(slot - first)] = slot->link;
    });
    return neighbours;
}

/// Two shares of a piece's area this close count as even, in parts of the whole.
constexpr double kEvenShares = 1e-3;

/// Winds the faces of each piece (faces joined across shared edges) one way: the way that most of its area runs, or
/// outward where the area runs evenly both ways. How many faces it turned; `faceTurned` says which.
size_t windPiecesOneWay(std::vector<MeshPosColorUVWithTexture>& meshes, const std::vector<FaceRef>& faces,
                        const EdgeSides& edges, std::vector<uint8_t>& faceTurned) {
    const FaceNeighbours neighbours = faceNeighbours(edges.sides, faces.size());
    faceTurned.assign(faces.size(), 0);
    const Vec3 centre = boxCentre(meshes);
    // Each face's area and cone volume, as the pieces below sum them.
    struct Measure {
        double area, cone;
    };
    std::vector<Measure> measures(faces.size());
    parallelForRange(faces.size(), [&](size_t face) {
        const auto& [m, first] = faces[face];
        const std::array<Vec3d, 3> p = faceCorners(meshes[m], first, centre);
        measures[face] = {length(cross(p[1] - p[0], p[2] - p[0])), coneVolumeTimesSix(p)};
    });
    constexpr uint8_t kUnseen = 2;
    std::vector<uint8_t> turned(faces.size(), kUnseen);
    std::vector<uint32_t> piece;
    size_t turnedCount = 0;
    for (uint32_t seed = 0; seed < faces.size(); ++seed) {
        if (turned[seed] != kUnseen) continue;
        // Each face takes the way of the neighbour that reaches it first. A piece that cannot be wound one way, such
        // as a strip with a half twist, stays wound against itself along one edge.
        piece.assign(1, seed);
        turned[seed] = 0;
        for (size_t next = 0; next < piece.size(); ++next) {
            const uint32_t face = piece[next];
            for (uint32_t link = neighbours.start[face]; link < neighbours.start[face + 1]; ++link) {
                const FaceNeighbours::Link& neighbour = neighbours.links[link];
                if (turned[neighbour.face] != kUnseen) continue;
                turned[neighbour.face] = uint8_t(turned[face] ^ uint8_t(neighbour.sameWay));
                piece.push_back(neighbour.face);
            }
        }
        double keptArea = 0, turnedArea = 0, volume = 0;
        for (const uint32_t face : piece) {
            (turned[face] ? turnedArea : keptArea) += measures[face].area;
            volume += (turned[face] ? -1 : 1) * measures[face].cone;
        }
        const bool even = std::abs(keptArea - turnedArea) <= kEvenShares * (keptArea + turnedArea);
        const bool flipPiece = even ? volume < 0 : turnedArea > keptArea;
        for (const uint32_t face : piece) {
            if (turned[face] == uint8_t(flipPiece)) continue;
            turnFace(meshes[faces[face].mesh], faces[face].first);
            faceTurned[face] = 1;
            ++turnedCount;
        }
    }
    return turnedCount;
}

} // namespace

MeshOrientation orientMeshesOutward(std::vector<MeshPosColorUVWithTexture>& meshes) {
    const std::vector<FaceRef> faces = allFaces(meshes);
    const EdgeSides edges = edgeSides(meshes, weldedVertices(meshes), faces);
    std::vector<uint8_t> faceTurned;
    MeshOrientation orientation;
    orientation.facesTurnedToAgree = windPiecesOneWay(meshes, faces, edges, faceTurned);
    if (orientation.facesTurnedToAgree > 0)
        logInfo("The model's faces are wound both ways: {} of them are turned to agree with their neighbours",
                orientation.facesTurnedToAgree);
    if (!closedAndConsistent(edges, faceTurned) || signedVolumeTimesSix(meshes) >= 0) return orientation;
    for (MeshPosColorUVWithTexture& mesh : meshes)
        for (size_t first = 0; first + 2 < mesh.indices.size(); first += 3)
            turnFace(mesh, first);
    logInfo("The model is closed and wound inside out: its faces are turned to face outward");
    orientation.turnedOutward = true;
    return orientation;
}

float halfToFloat(uint16_t code) {
    return halfTable()[code];
}

MeshPosColorUVWithTexture buildTexturedSculptMesh(const MeshData& model, size_t submesh, MaterialTextures textures,
                                                  const Pose& pose) {
    MORVANE_ASSERT(model.isConsistent(), "A model's ranges must lie within its arrays");
    MeshPosColorUVWithTexture mesh;
    const MeshData::SubMesh& range = model.submeshes[submesh];
    if (range.materialIndex < textures.size()) mesh.texture = textures[range.materialIndex];
    if (range.indexCount == 0) return mesh;

    const std::span<const uint32_t> indices(model.indices.data() + range.firstIndex, range.indexCount);
    const auto [lo, hi] = std::ranges::minmax(indices);
    mesh.indices.reserve(indices.size());
    for (const uint32_t index : indices)
        mesh.indices.push_back(index - lo);

    const std::array<float, 65536>& widen = halfTable();
    mesh.vertices.reserve(size_t(hi - lo) + 1);
    for (int64_t index = int64_t(lo) + range.baseVertex; index <= int64_t(hi) + range.baseVertex; ++index) {
        const RigidVertex& vertex = model.vertices[size_t(index)];
        mesh.vertices.push_back({pose.transformPoint(vertex.position), packVertexColor(vertex.color),
                                 Vec2(widen[vertex.texcoords[0]], widen[vertex.texcoords[1]])});
    }
    return mesh;
}

std::vector<MeshPosColorUVWithTexture> buildTexturedSculptMeshes(const MeshData& model, MaterialTextures textures,
                                                                 const Pose& pose) {
    std::vector<MeshPosColorUVWithTexture> meshes;
    meshes.reserve(model.submeshes.size());
    for (size_t submesh = 0; submesh < model.submeshes.size(); ++submesh)
        meshes.push_back(buildTexturedSculptMesh(model, submesh, textures, pose));
    orientMeshesOutward(meshes);
    return meshes;
}

Vec4 sampleTexture(const CpuTexture* texture, Vec2 uv) {
    if (!texture || texture->width() == 0 || texture->height() == 0) return Vec4(1);
    // Texture coordinates run up the image from its bottom edge, and 0 and 1 are the outer texels' edges; the sampler
    // takes rows from the top and puts 0 and 1 on the outer texels' centres.
    const auto toSampler = [](float coordinate, int texels) {
        return texels > 1 ? (coordinate * float(texels) - 0.5f) / float(texels - 1) : 0.0f;
    };
    return texture->sampleBilinear(toSampler(wrap(uv.x), texture->width()),
                                   toSampler(1 - wrap(uv.y), texture->height()));
}

uint32_t texturedColor(const CpuTexture* texture, Vec3 vertexBlend, Vec2 uv) {
    const Vec4 texel = sampleTexture(texture, uv);
    uint32_t color = 0xff000000;
    for (int channel = 0; channel < 3; ++channel) {
        const float value = std::clamp(vertexBlend[channel] * texel[channel], 0.0f, 1.0f);
        color |= uint32_t(value * 255 + 0.5f) << (8 * channel);
    }
    return color;
}

uint32_t MeshPosColorUVWithTexture::interpolateColor(uint32_t i0, uint32_t i1, uint32_t i2, const Vec3& weights) const {
    const uint32_t corners[3] = {i0, i1, i2};
    Vec3 blend;
    Vec2 uv;
    for (int corner = 0; corner < 3; ++corner) {
        const TexturedVertex& vertex = vertices[corners[corner]];
        for (int channel = 0; channel < 3; ++channel)
            blend[channel] += float(vertex.color >> (8 * channel) & 0xff) / 255 * weights[corner];
        uv = uv + vertex.uv * weights[corner];
    }
    return texturedColor(texture, blend, uv);
}

} // namespace morvane
