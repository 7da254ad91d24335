#include "sculpt/convert/SculptMeshRepair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"

namespace morvane {
namespace {

constexpr uint32_t kRemoved = ~uint32_t{0};
const Vec3 kFallbackNormal{0, 1, 0};

void replaceIndices(MeshPosNormalColor& mesh, const std::vector<uint32_t>& remap) {
    for (uint32_t& index : mesh.indices)
        index = remap[index];
}

/// The triangle with its smallest index first, as one order of the other two and whether that turns its winding.
struct TriangleKey {
    uint32_t first, low, high;
    bool flipped;

    static TriangleKey of(const uint32_t* corners) {
        const int smallest = corners[0] <= corners[1] && corners[0] <= corners[2] ? 0
                             : corners[1] <= corners[2]                           ? 1
                                                                                  : 2;
        const uint32_t x = corners[(smallest + 1) % 3], y = corners[(smallest + 2) % 3];
        return {corners[smallest], std::min(x, y), std::max(x, y), y < x};
    }

    bool sameCorners(const TriangleKey& other) const {
        return first == other.first && low == other.low && high == other.high;
    }
};

} // namespace

void trimDuplicates(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    const size_t before = mesh.vertices.size();
    // The positions' bytes travel with their indices, so that the sort reads no vertex through an index. They are
    // read big-endian, so that comparing the two numbers orders them as their bytes in memory.
    struct Key {
        uint64_t leading;
        uint32_t trailing;
        uint32_t index;

        bool samePosition(const Key& other) const { return leading == other.leading && trailing == other.trailing; }
    };
    static_assert(sizeof(Vec3) == sizeof(uint64_t) + sizeof(uint32_t));
    std::vector<Key> order(before);
    for (uint32_t index = 0; index < before; ++index) {
        std::array<uint8_t, sizeof(Vec3)> bytes;
        std::memcpy(bytes.data(), &mesh.vertices[index].position, sizeof(Vec3));
        Key& key = order[index];
        key = {0, 0, index};
        for (size_t byte = 0; byte < sizeof(uint64_t); ++byte)
            key.leading = key.leading << 8 | bytes[byte];
        for (size_t byte = sizeof(uint64_t); byte < bytes.size(); ++byte)
            key.trailing = key.trailing << 8 | bytes[byte];
    }
    // Bytes, not numbers: this only needs bit-identical positions side by side.
    std::ranges::sort(order, [](const Key& a, const Key& b) {
        return a.leading < b.leading || (a.leading == b.leading && a.trailing < b.trailing);
    });

    std::vector<MeshPosNormalColor::Vertex> merged;
    merged.reserve(before);
    std::vector<uint32_t> remap(before);
    for (size_t position = 0; position < order.size(); ++position) {
        const uint32_t index = order[position].index;
        if (position == 0 || !order[position].samePosition(order[position - 1])) merged.push_back(mesh.vertices[index]);
        remap[index] = uint32_t(merged.size() - 1);
    }
    mesh.vertices = std::move(merged);
    replaceIndices(mesh, remap);
    logInfo("Trim duplicate vertices {} -> {}", uint64_t(before), uint64_t(mesh.vertices.size()));
    logInfo("trimDuplicates {} ms", float(watch.milliseconds()));
}

void trimDegenerateTriangles(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    std::vector<uint32_t> kept;
    kept.reserve(mesh.indices.size());
    size_t trimmed = 0;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const uint32_t a = mesh.indices[first], b = mesh.indices[first + 1], c = mesh.indices[first + 2];
        if (a == b || b == c || a == c) {
            ++trimmed;
            continue;
        }
        kept.insert(kept.end(), {a, b, c});
    }
    mesh.indices = std::move(kept);
    logInfo("trimDegenerateTriangles {} ms", float(watch.milliseconds()));
    if (trimmed) logInfo("trimmed {} degenerate triangles", trimmed);
}

void trimDoubleSidedTriangles(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    std::vector<TriangleKey> keys;
    keys.reserve(mesh.indices.size() / 3);
    for (size_t first = 0; first < mesh.indices.size(); first += 3)
        keys.push_back(TriangleKey::of(&mesh.indices[first]));
    std::ranges::sort(keys, [](const TriangleKey& a, const TriangleKey& b) {
        const uint64_t leadingA = uint64_t{a.first} << 32 | a.low, leadingB = uint64_t{b.first} << 32 | b.low;
        return leadingA < leadingB || (leadingA == leadingB && a.high < b.high);
    });

    std::vector<uint32_t> kept;
    kept.reserve(mesh.indices.size());
    size_t duplicates = 0, doubleSided = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        const TriangleKey& key = keys[k];
        if (k + 1 < keys.size() && key.sameCorners(keys[k + 1])) {
            if (key.flipped == keys[k + 1].flipped) {
                ++duplicates;
            } else {
                ++doubleSided;
                ++k;
            }
            continue;
        }
        kept.insert(kept.end(), {key.first, key.flipped ? key.high : key.low, key.flipped ? key.low : key.high});
    }
    mesh.indices = std::move(kept);
    logInfo("trimDoubleSidedTriangles {} ms", float(watch.milliseconds()));
    if (duplicates) logInfo("trimmed {} duplicate triangles", duplicates);
    if (doubleSided) logInfo("trimmed {} double sided triangles", doubleSided);
}

void trimUnusedVertices(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    std::vector<bool> used(mesh.vertices.size());
    for (const uint32_t index : mesh.indices)
        used[index] = true;
    std::vector<uint32_t> remap(mesh.vertices.size(), kRemoved);
    std::vector<MeshPosNormalColor::Vertex> kept;
    size_t unused = 0;
    for (size_t index = 0; index < mesh.vertices.size(); ++index) {
        if (!used[index]) {
            ++unused;
            continue;
        }
        remap[index] = uint32_t(kept.size());
        kept.push_back(mesh.vertices[index]);
    }
    if (unused) {
        replaceIndices(mesh, remap);
        mesh.vertices = std::move(kept);
    }
    logInfo("trimUnusedVertices {} ms", float(watch.milliseconds()));
    if (unused) logInfo("trimmed {} unused vertices", unused);
}

void repairTransformInPlace(std::vector<MeshPosNormalColor>* meshes, std::vector<Pose> poses,
                            std::function<void(float)>) {
    if (!MORVANE_VERIFY(poses.size() >= meshes->size())) return;
    parallelForRange(meshes->size(), [&](size_t index) {
        MeshPosNormalColor& mesh = (*meshes)[index];
        trimDuplicates(mesh);
        trimDegenerateTriangles(mesh);
        trimDoubleSidedTriangles(mesh);
        trimUnusedVertices(mesh);
        const Pose& pose = poses[index];
        for (MeshPosNormalColor::Vertex& vertex : mesh.vertices) {
            vertex.position = pose.transformPoint(vertex.position);
            const Vec3 turned = pose.rotation.rotate(vertex.normal);
            const Vec3 normal = turned * (1 / std::sqrt(dot(turned, turned)));
            vertex.normal = isFinite(normal) ? normal : kFallbackNormal;
        }
    });
}

} // namespace morvane
