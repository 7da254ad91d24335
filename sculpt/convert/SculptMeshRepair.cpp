#include "sculpt/convert/SculptMeshRepair.h"

#include <algorithm>
#include <array>
#include <bit>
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
    parallelForBatch(mesh.indices.size(), [&](size_t begin, size_t end) {
        for (size_t corner = begin; corner < end; ++corner)
            mesh.indices[corner] = remap[mesh.indices[corner]];
    });
}

/// The triangle with its smallest index first, as one order of the other two and whether that turns its winding,
/// packed into one word so that sorting compares whole words: the three corners from the top, the turn at the bottom.
class TriangleKey {
public:
    TriangleKey() = default;

    static TriangleKey of(const uint32_t* corners) {
        const int smallest = corners[0] <= corners[1] && corners[0] <= corners[2] ? 0
                             : corners[1] <= corners[2]                           ? 1
                                                                                  : 2;
        const uint32_t x = corners[(smallest + 1) % 3], y = corners[(smallest + 2) % 3];
        return TriangleKey(Word{corners[smallest]} << 96 | Word{std::min(x, y)} << 64 | Word{std::max(x, y)} << 32 |
                           Word{y < x});
    }

    uint32_t first() const { return uint32_t(m_word >> 96); }
    uint32_t low() const { return uint32_t(m_word >> 64); }
    uint32_t high() const { return uint32_t(m_word >> 32); }
    bool flipped() const { return (m_word & 1) != 0; }

    bool sameCorners(const TriangleKey& other) const { return m_word >> 32 == other.m_word >> 32; }
    auto operator<=>(const TriangleKey&) const = default;

private:
    using Word = unsigned __int128;
    explicit TriangleKey(Word word) : m_word(word) {}

    Word m_word = 0;
};

/// Below this many values one thread sorts them all.
constexpr size_t kLeastToShare = 1 << 16;

/// Sorts on the workers: equal parts each sorted by a thread, then merged in pairs. The order is total (equal values
/// cannot be told apart), so the result is that of one sort whatever the threads do.
template <class Value>
void sortOnWorkers(std::vector<Value>& values) {
    const size_t parts = std::bit_floor(size_t{parallelWorkerCount()});
    if (values.size() < kLeastToShare || parts < 2) {
        std::ranges::sort(values);
        return;
    }
    const auto bound = [&](size_t part) { return ptrdiff_t(values.size() * part / parts); };
    parallelForRange(parts, parts,
                     [&](size_t part) { std::sort(values.begin() + bound(part), values.begin() + bound(part + 1)); });
    std::vector<Value> merged(values.size());
    for (size_t width = 1; width < parts; width *= 2) {
        const size_t pairs = parts / (2 * width);
        parallelForRange(pairs, pairs, [&](size_t pair) {
            const size_t first = 2 * width * pair;
            const auto from = values.begin();
            std::merge(from + bound(first), from + bound(first + width), from + bound(first + width),
                       from + bound(first + 2 * width), merged.begin() + bound(first));
        });
        values.swap(merged);
    }
}

} // namespace

void trimDuplicates(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    const size_t before = mesh.vertices.size();
    // The positions' bytes travel with their indices in one word, so that the sort reads no vertex through an index
    // and compares whole words. The bytes are read big-endian, so that the word orders them as they lie in memory;
    // among equal positions the lowest index comes first.
    using Key = unsigned __int128;
    constexpr int kIndexBits = 32;
    static_assert(sizeof(Vec3) * 8 + kIndexBits == sizeof(Key) * 8);
    std::vector<Key> order(before);
    parallelForBatch(before, [&](size_t begin, size_t end) {
        for (size_t index = begin; index < end; ++index) {
            std::array<uint8_t, sizeof(Vec3)> bytes;
            std::memcpy(bytes.data(), &mesh.vertices[index].position, sizeof(Vec3));
            Key key = 0;
            for (const uint8_t byte : bytes)
                key = key << 8 | byte;
            order[index] = key << kIndexBits | index;
        }
    });
    // Bytes, not numbers: this only needs bit-identical positions side by side.
    sortOnWorkers(order);
    const auto positionOf = [](Key key) { return key >> kIndexBits; };

    std::vector<MeshPosNormalColor::Vertex> merged;
    merged.reserve(before);
    std::vector<uint32_t> remap(before);
    for (size_t position = 0; position < order.size(); ++position) {
        const auto index = uint32_t(order[position]);
        if (position == 0 || positionOf(order[position]) != positionOf(order[position - 1]))
            merged.push_back(mesh.vertices[index]);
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
    std::vector<TriangleKey> keys(mesh.indices.size() / 3);
    parallelForBatch(keys.size(), [&](size_t begin, size_t end) {
        for (size_t triangle = begin; triangle < end; ++triangle)
            keys[triangle] = TriangleKey::of(&mesh.indices[3 * triangle]);
    });
    sortOnWorkers(keys);

    std::vector<uint32_t> kept;
    kept.reserve(mesh.indices.size());
    size_t duplicates = 0, doubleSided = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        const TriangleKey& key = keys[k];
        if (k + 1 < keys.size() && key.sameCorners(keys[k + 1])) {
            if (key.flipped() == keys[k + 1].flipped()) {
                ++duplicates;
            } else {
                ++doubleSided;
                ++k;
            }
            continue;
        }
        kept.insert(kept.end(),
                    {key.first(), key.flipped() ? key.high() : key.low(), key.flipped() ? key.low() : key.high()});
    }
    mesh.indices = std::move(kept);
    logInfo("trimDoubleSidedTriangles {} ms", float(watch.milliseconds()));
    if (duplicates) logInfo("trimmed {} duplicate triangles", duplicates);
    if (doubleSided) logInfo("trimmed {} double sided triangles", doubleSided);
}

void trimUnusedVertices(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    std::vector<uint8_t> used(mesh.vertices.size());
    for (const uint32_t index : mesh.indices)
        used[index] = true;
    std::vector<uint32_t> remap(mesh.vertices.size(), kRemoved);
    std::vector<MeshPosNormalColor::Vertex> kept;
    kept.reserve(mesh.vertices.size());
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
        parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
            for (size_t v = begin; v < end; ++v) {
                MeshPosNormalColor::Vertex& vertex = mesh.vertices[v];
                vertex.position = pose.transformPoint(vertex.position);
                const Vec3 turned = pose.rotation.rotate(vertex.normal);
                const Vec3 normal = turned * (1 / std::sqrt(dot(turned, turned)));
                vertex.normal = isFinite(normal) ? normal : kFallbackNormal;
            }
        });
    });
}

} // namespace morvane
