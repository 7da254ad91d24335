#include "sculpt/convert/SculptMeshRepair.h"

#include "sculpt/convert/SculptMeshExtraction.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/TableAllocator.h"
#include "engine/core/async/ParallelFor.h"

namespace morvane {
namespace {

constexpr uint32_t kRemoved = ~uint32_t{0};
const Vec3 kFallbackNormal{0, 1, 0};

void replaceIndices(MeshPosNormalColor& mesh, std::span<const uint32_t> remap) {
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

    Word m_word;
};

/// Below this many values one thread sorts or walks them all.
constexpr size_t kLeastToShare = 1 << 16;

/// Scratch values that the workers write before anyone reads them: left unset, so that no thread clears them first, in
/// a table whose first writes fault in huge pages.
template <class Value>
class Scratch {
public:
    static_assert(std::is_trivially_default_constructible_v<Value>);
    explicit Scratch(size_t count) { m_values.resize(count); }

    std::span<Value> all() const { return m_values; }
    Value& operator[](size_t index) const { return m_values[index]; }

private:
    mutable TableVector<Value> m_values;
};

/// Consecutive parts of [0, count) that the workers walk twice: once to count what each part makes, then to write it
/// where the parts before it end. The output comes in the order that one walk over the whole range would give.
class OutputParts {
public:
    /// Parts of about equal size; one for a small range.
    static std::vector<size_t> evenBounds(size_t count) {
        const size_t parts = count < kLeastToShare ? 1 : defaultBatchCount();
        std::vector<size_t> bounds(parts + 1);
        for (size_t part = 0; part <= parts; ++part)
            bounds[part] = count * part / parts;
        return bounds;
    }

    /// `countPart(begin, end)` gives how many outputs the part makes. `bounds` starts at 0 and ends at the count.
    template <class CountPart>
    OutputParts(std::vector<size_t> bounds, CountPart&& countPart)
        : m_bounds(std::move(bounds)), m_firsts(m_bounds.size(), 0) {
        const size_t parts = m_bounds.size() - 1;
        parallelForRange(parts, parts,
                         [&](size_t part) { m_firsts[part + 1] = countPart(m_bounds[part], m_bounds[part + 1]); });
        std::partial_sum(m_firsts.begin(), m_firsts.end(), m_firsts.begin());
    }

    size_t total() const { return m_firsts.back(); }

    /// Calls `writePart(begin, end, first)`, where `first` is the first output of the part.
    template <class WritePart>
    void write(WritePart&& writePart) const {
        const size_t parts = m_bounds.size() - 1;
        parallelForRange(parts, parts,
                         [&](size_t part) { writePart(m_bounds[part], m_bounds[part + 1], m_firsts[part]); });
    }

private:
    std::vector<size_t> m_bounds;
    std::vector<size_t> m_firsts;
};

/// Sorts on the workers. Splitters taken from an even sample of the values cut them into buckets, one bucket after
/// another in the order; the values are moved into their buckets part by part, and each bucket is then sorted by one
/// thread. The order is total (equal values cannot be told apart), so the result is that of one sort whatever the
/// threads do.
template <class Value>
void sortOnWorkers(std::span<Value> values) {
    constexpr size_t kBucketsPerWorker = 4, kSamplesPerBucket = 32;
    using Bucket = uint16_t;
    const size_t buckets =
        std::min<size_t>(kBucketsPerWorker * parallelWorkerCount(), std::numeric_limits<Bucket>::max());
    if (values.size() < kLeastToShare || buckets <= kBucketsPerWorker) {
        std::ranges::sort(values);
        return;
    }
    static_assert(kSamplesPerBucket > 1);
    std::vector<Value> splitters(kSamplesPerBucket * buckets);
    for (size_t k = 0; k < splitters.size(); ++k)
        splitters[k] = values[values.size() * k / splitters.size()];
    std::ranges::sort(splitters);
    for (size_t bucket = 1; bucket < buckets; ++bucket)
        splitters[bucket - 1] = splitters[kSamplesPerBucket * bucket];
    splitters.resize(buckets - 1);

    const size_t parts = defaultBatchCount();
    const auto bound = [&](size_t part) { return values.size() * part / parts; };
    // counts[part * buckets + bucket]: first how many values of the part fall in the bucket, then where they go.
    std::vector<size_t> counts(parts * buckets, 0);
    const Scratch<Bucket> bucketOf(values.size());
    parallelForRange(parts, parts, [&](size_t part) {
        size_t* partCounts = &counts[part * buckets];
        for (size_t index = bound(part); index < bound(part + 1); ++index) {
            const auto bucket = Bucket(std::ranges::upper_bound(splitters, values[index]) - splitters.begin());
            bucketOf[index] = bucket;
            ++partCounts[bucket];
        }
    });
    std::vector<size_t> bucketStarts(buckets + 1, 0);
    for (size_t bucket = 0, next = 0; bucket < buckets; ++bucket) {
        bucketStarts[bucket] = next;
        for (size_t part = 0; part < parts; ++part)
            next += std::exchange(counts[part * buckets + bucket], next);
        bucketStarts[bucket + 1] = next;
    }
    const Scratch<Value> sorted(values.size());
    parallelForRange(parts, parts, [&](size_t part) {
        size_t* places = &counts[part * buckets];
        for (size_t index = bound(part); index < bound(part + 1); ++index)
            sorted[places[bucketOf[index]]++] = values[index];
    });
    parallelForRange(buckets, buckets, [&](size_t bucket) {
        const auto bucketValues =
            sorted.all().subspan(bucketStarts[bucket], bucketStarts[bucket + 1] - bucketStarts[bucket]);
        std::ranges::sort(bucketValues);
        std::ranges::copy(bucketValues, values.begin() + ptrdiff_t(bucketStarts[bucket]));
    });
}

/// Sorts the keys of a mesh of `vertexCount` vertices as `sortOnWorkers` would: counted out by their first corner, the
/// top of their order, then each vertex's few keys among themselves.
void sortByFirstCorner(std::span<TriangleKey> keys, size_t vertexCount) {
    if (keys.size() < kLeastToShare || keys.size() >= std::numeric_limits<uint32_t>::max()) {
        sortOnWorkers(keys);
        return;
    }
    // starts[v] is where the keys of vertex v begin and starts[v + 1] where they end.
    std::vector<uint32_t> starts(vertexCount + 1, 0);
    parallelForBatch(keys.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
            std::atomic_ref(starts[keys[k].first() + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    const Scratch<TriangleKey> sorted(keys.size());
    parallelForBatch(keys.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
            sorted[std::atomic_ref(next[keys[k].first()]).fetch_add(1, std::memory_order_relaxed)] = keys[k];
    });
    parallelForBatch(vertexCount, [&](size_t begin, size_t end) {
        const auto vertexKeys = sorted.all().subspan(starts[begin], starts[end] - starts[begin]);
        for (size_t v = begin; v < end; ++v)
            std::ranges::sort(sorted.all().subspan(starts[v], starts[v + 1] - starts[v]));
        std::ranges::copy(vertexKeys, keys.begin() + starts[begin]);
    });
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
    const Scratch<Key> order(before);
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
    sortOnWorkers(order.all());
    const auto positionOf = [](Key key) { return key >> kIndexBits; };

    const auto startsGroup = [&](size_t position) {
        return position == 0 || positionOf(order[position]) != positionOf(order[position - 1]);
    };
    const OutputParts groups(OutputParts::evenBounds(before), [&](size_t begin, size_t end) {
        size_t count = 0;
        for (size_t position = begin; position < end; ++position)
            count += startsGroup(position);
        return count;
    });
    std::vector<MeshPosNormalColor::Vertex> merged(groups.total());
    Scratch<uint32_t> remap(before);
    groups.write([&](size_t begin, size_t end, size_t first) {
        // A part that starts inside a group carries on the group that the part before it started.
        auto group = uint32_t(first - 1);
        for (size_t position = begin; position < end; ++position) {
            const auto index = uint32_t(order[position]);
            if (startsGroup(position)) merged[++group] = mesh.vertices[index];
            remap[index] = group;
        }
    });
    mesh.vertices = std::move(merged);
    replaceIndices(mesh, remap.all());
    logInfo("Trim duplicate vertices {} -> {}", uint64_t(before), uint64_t(mesh.vertices.size()));
    logInfo("trimDuplicates {} ms", float(watch.milliseconds()));
}

void trimDegenerateTriangles(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    const size_t triangles = mesh.indices.size() / 3;
    const auto isDegenerate = [&](size_t triangle) {
        const uint32_t* corners = &mesh.indices[3 * triangle];
        return corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2];
    };
    const OutputParts keep(OutputParts::evenBounds(triangles), [&](size_t begin, size_t end) {
        size_t count = 0;
        for (size_t triangle = begin; triangle < end; ++triangle)
            count += !isDegenerate(triangle);
        return count;
    });
    const size_t trimmed = triangles - keep.total();
    if (trimmed) {
        std::vector<uint32_t> kept(3 * keep.total());
        keep.write([&](size_t begin, size_t end, size_t first) {
            uint32_t* out = kept.data() + 3 * first;
            for (size_t triangle = begin; triangle < end; ++triangle)
                if (!isDegenerate(triangle)) out = std::copy_n(&mesh.indices[3 * triangle], 3, out);
        });
        mesh.indices = std::move(kept);
    }
    logInfo("trimDegenerateTriangles {} ms", float(watch.milliseconds()));
    if (trimmed) logInfo("trimmed {} degenerate triangles", trimmed);
}

void trimDoubleSidedTriangles(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    const size_t keyCount = mesh.indices.size() / 3;
    const Scratch<TriangleKey> keys(keyCount);
    parallelForBatch(keyCount, [&](size_t begin, size_t end) {
        for (size_t triangle = begin; triangle < end; ++triangle)
            keys[triangle] = TriangleKey::of(&mesh.indices[3 * triangle]);
    });
    sortByFirstCorner(keys.all(), mesh.vertices.size());

    // Each key is compared with the one after it only, so a part may start wherever the corners change.
    std::vector<size_t> bounds = OutputParts::evenBounds(keyCount);
    for (size_t part = 1; part + 1 < bounds.size(); ++part) {
        size_t& bound = bounds[part];
        bound = std::max(bound, bounds[part - 1]);
        while (bound > 0 && bound < keyCount && keys[bound - 1].sameCorners(keys[bound]))
            ++bound;
    }
    std::atomic<size_t> duplicates = 0, doubleSided = 0;
    const auto walk = [&](size_t begin, size_t end, auto&& keep) {
        size_t partDuplicates = 0, partDoubleSided = 0;
        for (size_t k = begin; k < end; ++k) {
            const TriangleKey& key = keys[k];
            if (k + 1 < end && key.sameCorners(keys[k + 1])) {
                if (key.flipped() == keys[k + 1].flipped()) {
                    ++partDuplicates;
                } else {
                    ++partDoubleSided;
                    ++k;
                }
                continue;
            }
            keep(key);
        }
        return std::pair{partDuplicates, partDoubleSided};
    };
    const OutputParts keep(bounds, [&](size_t begin, size_t end) {
        size_t count = 0;
        const auto [partDuplicates, partDoubleSided] = walk(begin, end, [&](const TriangleKey&) { ++count; });
        duplicates += partDuplicates, doubleSided += partDoubleSided;
        return count;
    });
    // The keys hold every triangle, so the kept ones are written over the indices, which no longer grow.
    mesh.indices.resize(3 * keep.total());
    keep.write([&](size_t begin, size_t end, size_t first) {
        uint32_t* out = mesh.indices.data() + 3 * first;
        walk(begin, end, [&](const TriangleKey& key) {
            *out++ = key.first();
            *out++ = key.flipped() ? key.high() : key.low();
            *out++ = key.flipped() ? key.low() : key.high();
        });
    });
    logInfo("trimDoubleSidedTriangles {} ms", float(watch.milliseconds()));
    if (duplicates) logInfo("trimmed {} duplicate triangles", duplicates.load());
    if (doubleSided) logInfo("trimmed {} double sided triangles", doubleSided.load());
}

void trimUnusedVertices(MeshPosNormalColor& mesh) {
    const Stopwatch watch;
    std::vector<uint8_t> used(mesh.vertices.size());
    parallelForBatch(mesh.indices.size(), [&](size_t begin, size_t end) {
        for (size_t corner = begin; corner < end; ++corner)
            std::atomic_ref(used[mesh.indices[corner]]).store(1, std::memory_order_relaxed);
    });
    const OutputParts keep(OutputParts::evenBounds(used.size()), [&](size_t begin, size_t end) {
        return size_t(std::count(used.begin() + ptrdiff_t(begin), used.begin() + ptrdiff_t(end), 1));
    });
    const size_t unused = used.size() - keep.total();
    if (unused) {
        std::vector<uint32_t> remap(mesh.vertices.size(), kRemoved);
        std::vector<MeshPosNormalColor::Vertex> kept(keep.total());
        keep.write([&](size_t begin, size_t end, size_t first) {
            for (size_t index = begin; index < end; ++index)
                if (used[index]) {
                    remap[index] = uint32_t(first);
                    kept[first++] = mesh.vertices[index];
                }
        });
        replaceIndices(mesh, remap);
        mesh.vertices = std::move(kept);
    }
    logInfo("trimUnusedVertices {} ms", float(watch.milliseconds()));
    if (unused) logInfo("trimmed {} unused vertices", unused);
}

void SculptMesh::repairTransformInPlace(std::vector<MeshPosNormalColor>* meshes, std::vector<Pose> poses,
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
