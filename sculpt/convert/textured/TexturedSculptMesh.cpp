#include "sculpt/convert/textured/TexturedSculptMesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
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

/// Where a coordinate of a repeating texture lands within one copy of it, in 0..1.
float wrap(float coordinate) {
    const float fraction = coordinate - std::floor(coordinate);
    return std::isfinite(fraction) ? fraction : 0;
}

/// The vertices of all meshes numbered by position, so that meshes that meet at a vertex share its number: for each
/// mesh, the number of each of its vertices.
std::vector<std::vector<uint32_t>> weldedVertices(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    struct Corner {
        Vec3 position;
        uint32_t mesh, vertex;
    };
    std::vector<Corner> corners;
    for (uint32_t m = 0; m < meshes.size(); ++m)
        for (uint32_t v = 0; v < meshes[m].vertices.size(); ++v)
            corners.push_back({meshes[m].vertices[v].position, m, v});
    const auto key = [](const Vec3& p) { return std::array{p.x, p.y, p.z}; };
    std::ranges::sort(corners, {}, [&](const Corner& c) { return key(c.position); });
    std::vector<std::vector<uint32_t>> numbers(meshes.size());
    for (uint32_t m = 0; m < meshes.size(); ++m)
        numbers[m].resize(meshes[m].vertices.size());
    uint32_t number = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (i > 0 && key(corners[i].position) != key(corners[i - 1].position)) ++number;
        numbers[corners[i].mesh][corners[i].vertex] = number;
    }
    return numbers;
}

/// Whether the meshes together are closed and wound one way: each edge that a face runs along one way, another face
/// runs along the other way, as often.
bool closedAndConsistent(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    const std::vector<std::vector<uint32_t>> numbers = weldedVertices(meshes);
    std::vector<uint64_t> edges, reversed;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const std::vector<uint32_t>& indices = meshes[m].indices;
        for (size_t first = 0; first + 2 < indices.size(); first += 3)
            for (size_t corner = 0; corner < 3; ++corner) {
                const uint64_t from = numbers[m][indices[first + corner]];
                const uint64_t to = numbers[m][indices[first + (corner + 1) % 3]];
                if (from == to) continue;
                edges.push_back(from << 32 | to);
                reversed.push_back(to << 32 | from);
            }
    }
    std::ranges::sort(edges);
    std::ranges::sort(reversed);
    return !edges.empty() && edges == reversed;
}

/// Six times the volume that the faces enclose, negative for faces wound inside out; about the box's centre, so that
/// a model far from the origin loses no precision to it.
double signedVolumeTimesSix(const std::vector<MeshPosColorUVWithTexture>& meshes) {
    Aabb3f box;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        for (const TexturedVertex& vertex : mesh.vertices)
            box.extend(vertex.position);
    const Vec3 centre = (box.min + box.max) * 0.5f;
    double volume = 0;
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        for (size_t first = 0; first + 2 < mesh.indices.size(); first += 3) {
            std::array<std::array<double, 3>, 3> p;
            for (size_t corner = 0; corner < 3; ++corner) {
                const Vec3 q = mesh.vertices[mesh.indices[first + corner]].position - centre;
                p[corner] = {q.x, q.y, q.z};
            }
            volume += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                      p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                      p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        }
    return volume;
}

} // namespace

bool turnInsideOutMeshesOutward(std::vector<MeshPosColorUVWithTexture>& meshes) {
    if (!closedAndConsistent(meshes) || signedVolumeTimesSix(meshes) >= 0) return false;
    for (MeshPosColorUVWithTexture& mesh : meshes)
        for (size_t first = 0; first + 2 < mesh.indices.size(); first += 3)
            std::swap(mesh.indices[first + 1], mesh.indices[first + 2]);
    logInfo("The model is closed and wound inside out: its faces are turned to face outward");
    return true;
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
    turnInsideOutMeshesOutward(meshes);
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

} // namespace morvane
