#include "bench/exchange/ExportMeshes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "editor/export/ExportEstimates.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Thread.h"
#include "exchange/export/ExportMeshProcessor.h"
#include "exchange/export/ExportMeshing.h"
#include "exchange/export/ProcessedMeshCache.h"
#include "libs/veltrix/core/Logger.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <malloc.h>

// The export's own calls on the body: meshing, decimation, quad remeshing and unwrapping, and the estimate of a
// scene's polygon budgets, whose cost must follow the number of layers.

namespace morvane::bench {

const SculptStateRef& meshedBody() {
    static const auto body = test::makeMeshedLevelSet(test::analyticSphere(kBodyRadius));
    return body->state();
}

void useAllCores() {
    Logger::setThreshold(LogLevel::Warning);
    static const RealtimePoolScope workers(std::max<uint32_t>(hardwareThreadCount(), 2) - 1);
}

namespace {

using meshio::ExportMesh;

/// What the allocator has handed out and not had back: small blocks from the arenas and large ones mapped alone.
uint64_t heapBytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

meshio::ExportOptions bodyOptions() {
    meshio::ExportOptions options;
    options.mesher = meshio::Mesher::MarchingCubes;
    options.rawMeshLod = meshio::LOD::Highest;
    options.computeSdfNormals = true;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    return options;
}

std::vector<ExportMesh> meshBody() {
    auto meshes = zq::exporter::computeMeshes({meshedBody()}, {Pose()}, bodyOptions(), nullptr);
    return std::move(meshes).value();
}

/// The body's export mesh, as the payload holds it before processing. Made once.
const ExportMesh& bodyExportMesh() {
    static const ExportMesh mesh = meshBody().front();
    return mesh;
}

/// A payload of the body placed once.
std::unique_ptr<meshio::Payload> bodyPayload(const ExportMesh& mesh) {
    auto payload = std::make_unique<meshio::Payload>();
    auto leaf = std::make_unique<meshio::LayerMeshPayload>("Body", meshio::kNoMaterial, meshio::LeafDetail());
    leaf->mesh = mesh;
    meshio::LeafPayload& added = payload->addLeaf(std::move(leaf));
    payload->root().entries.push_back({.name = "Body", .leaf = &added});
    return payload;
}

const ExportMesh& processedMesh(const meshio::Payload& payload) {
    return static_cast<const meshio::LayerMeshPayload&>(*payload.leaves.front()).mesh;
}

/// A hash of a mesh's positions, corners and vertex normals, bit for bit: two builds that process alike give the
/// same value.
uint32_t meshFingerprint(const ExportMesh& mesh) {
    const auto positions = mesh.get_vertex_to_position().get_all();
    const auto corners = mesh.get_corner_to_vertex().get_all();
    uint32_t hash = murmurHash3_x86_32(positions.data(), positions.size_bytes());
    hash = murmurHash3_x86_32(corners.data(), corners.size_bytes(), hash);
    if (mesh.has_attribute("normals") && !mesh.is_attribute_indexed("normals")) {
        const auto normals = mesh.get_attribute<float>("normals").get_all();
        hash = murmurHash3_x86_32(normals.data(), normals.size_bytes(), hash);
    }
    return hash;
}

/// The largest growth of the heap above its size at construction, sampled every millisecond by a thread of its own.
class HeapPeak {
public:
    HeapPeak() : m_start(heapBytesInUse()), m_sampler([this] { sample(); }) {}
    ~HeapPeak() { stop(); }

    uint64_t growth() {
        stop();
        return m_peak > m_start ? m_peak - m_start : 0;
    }

private:
    void sample() {
        while (!m_done.load()) {
            m_peak = std::max(m_peak.load(), heapBytesInUse());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stop() {
        m_done = true;
        if (m_sampler.joinable()) m_sampler.join();
    }

    uint64_t m_start;
    std::atomic<uint64_t> m_peak{0};
    std::atomic<bool> m_done{false};
    std::thread m_sampler;
};

void quiet() {
    useAllCores();
    veltrix::logger().set_level(spdlog::level::err);
}

/// The processor on the body, timed without building its payload.
template <class Configure>
std::unique_ptr<meshio::Payload> process(benchmark::State& state, const ExportMesh& input, Configure configure) {
    meshio::ExportOptions options = bodyOptions();
    options.recomputeNormals = meshio::ComputeNormals::Area;
    configure(options);
    std::unique_ptr<meshio::Payload> payload;
    uint64_t largestGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        payload = bodyPayload(input);
        // Every repetition processes the body as a first export does, not from the meshes that the last one left.
        meshio::ProcessedMeshCache::instance().clear();
        HeapPeak peak;
        state.ResumeTiming();
        if (!meshio::processExportMeshes(*payload, options, nullptr)) state.SkipWithError("the processing failed");
        state.PauseTiming();
        largestGrowth = std::max(largestGrowth, peak.growth());
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(largestGrowth);
    return payload;
}

double inputBytes(const ExportMesh& mesh) {
    // Positions, normals and colours of three floats, and three indices for each triangle.
    return double(mesh.get_num_vertices()) * 9 * sizeof(float) + double(mesh.get_num_facets()) * 3 * sizeof(uint32_t);
}

void exportMesh(benchmark::State& state) {
    quiet();
    static_cast<void>(meshedBody());
    std::vector<ExportMesh> meshes;
    for (auto _ : state) {
        state.PauseTiming();
        meshes.clear();
        state.ResumeTiming();
        meshes = meshBody();
    }
    state.counters["triangles"] = double(meshes.front().get_num_facets());
}
BENCHMARK(exportMesh)->Name("exportmesh/formwell")->Apply(inRealTime);

/// Timed with the making of the body's grid, which the export does for every layer.
void exportDualMesh(benchmark::State& state) {
    quiet();
    meshio::ExportOptions options = bodyOptions();
    options.mesher = meshio::Mesher::DualMarchingCubes;
    std::vector<ExportMesh> meshes;
    for (auto _ : state) {
        state.PauseTiming();
        meshes.clear();
        state.ResumeTiming();
        meshes = zq::exporter::computeMeshes({meshedBody()}, {Pose()}, options, nullptr).value();
    }
    state.counters["triangles"] = double(meshes.front().get_num_facets());
}
BENCHMARK(exportDualMesh)->Name("exportdmc/formwell")->Apply(inRealTime);

void exportDecimate(benchmark::State& state) {
    quiet();
    const ExportMesh& body = bodyExportMesh();
    const auto payload = process(state, body, [&](meshio::ExportOptions& options) {
        options.topology = meshio::ExportTopology::Triangles;
        options.targetTris = body.get_num_facets() / 10;
    });
    const ExportMesh& result = processedMesh(*payload);
    const SphereDistance ours = sphereDistance(result);
    const SphereDistance peer = peerDecimationDistance();
    state.counters["triangles"] = double(result.get_num_facets());
    state.counters["fingerprint"] = double(meshFingerprint(result));
    state.counters["input_bytes"] = inputBytes(body);
    state.counters["largest_distance"] = ours.largest;
    state.counters["peer_largest_distance"] = peer.largest;
    if (ours.largest > peer.largest)
        state.SkipWithError(
            fmt::format("the mesh strays {} voxels from the sphere, the peer's {}", ours.largest, peer.largest)
                .c_str());
}
BENCHMARK(exportDecimate)->Name("exportdecimate/formwell")->Apply(inRealTime);

void exportQuads(benchmark::State& state) {
    quiet();
    const auto payload = process(state, bodyExportMesh(), [](meshio::ExportOptions& options) {
        options.topology = meshio::ExportTopology::Quads;
        options.targetQuadCount = 60000;
    });
    state.counters["quads"] = double(processedMesh(*payload).get_num_facets());
}
BENCHMARK(exportQuads)->Name("exportquads/formwell")->Apply(inRealTime);

/// The body decimated to 250,000 triangles, as the unwrapping receives it.
const ExportMesh& decimatedBody() {
    static const ExportMesh mesh = [] {
        auto payload = bodyPayload(bodyExportMesh());
        meshio::ExportOptions options = bodyOptions();
        options.targetTris = 250000;
        static_cast<void>(meshio::processExportMeshes(*payload, options, nullptr));
        return processedMesh(*payload);
    }();
    return mesh;
}

/// The processor leaves a raw mesh alone, so the unwrapping is timed behind a budget that keeps every triangle.
void exportUnwrap(benchmark::State& state) {
    quiet();
    const ExportMesh& input = decimatedBody();
    const auto payload = process(state, input, [&](meshio::ExportOptions& options) {
        options.topology = meshio::ExportTopology::Triangles;
        options.targetTris = input.get_num_facets();
        options.enableUv = true;
    });
    state.counters["triangles"] = double(processedMesh(*payload).get_num_facets());
    state.counters["has_uvs"] = processedMesh(*payload).has_attribute("st");
}
BENCHMARK(exportUnwrap)->Name("exportunwrap/formwell")->Apply(inRealTime);

/// A volume payload of `layers` spheres of radius 64 in a row, as the export screens estimate it.
std::unique_ptr<meshio::Payload> spheres(int layers) {
    static const auto sphere = test::makeMeshedLevelSet(test::analyticSphere(64));
    auto payload = std::make_unique<meshio::Payload>();
    for (int layer = 0; layer < layers; ++layer) {
        auto leaf =
            std::make_unique<zq::volumeio::LayerMorvanePayload>(fmt::format("Sphere{}", layer), meshio::LeafDetail());
        leaf->state = sphere->state();
        meshio::LeafPayload& added = payload->addLeaf(std::move(leaf));
        payload->root().entries.push_back({.name = added.name,
                                           .pose = Pose::fromPosition({200.0f * float(layer), 0, 0}),
                                           .leaf = &added,
                                           .instance = uint32_t(layer)});
    }
    return payload;
}

void estimate(benchmark::State& state, int layers) {
    quiet();
    const auto payload = spheres(layers);
    std::vector<uint32_t> counts(size_t(layers), 0);
    meshio::ExportOptions options;
    options.targetTris = 60000;
    for (auto _ : state)
        zq::exporter::estimatePayloadPolyCount(*payload, options, counts);
    state.counters["first_count"] = counts.front();
    if (counts.front() * uint32_t(layers) < 50000) state.SkipWithError("the spheres have no surface to share by");
}
BENCHMARK_CAPTURE(estimate, small, 20)->Name("estimate/small")->Apply(inRealTime);
BENCHMARK_CAPTURE(estimate, large, 200)->Name("estimate/large")->Apply(inRealTime);

} // namespace

SphereDistance sphereDistance(std::span<const float> positions, std::span<const uint32_t> indices) {
    SphereDistance distance;
    size_t count = 0;
    const auto measure = [&](double x, double y, double z) {
        const double error = std::abs(std::sqrt(x * x + y * y + z * z) - kBodyRadius);
        distance.largest = std::max(distance.largest, error);
        distance.mean += error;
        ++count;
    };
    // The peer's indices keep pointing into the whole input, so the vertices that no facet uses are left out.
    std::vector<bool> used(positions.size() / 3, false);
    for (const uint32_t v : indices)
        used[v] = true;
    for (size_t v = 0; v < used.size(); ++v)
        if (used[v]) measure(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        double centre[3] = {0, 0, 0};
        for (size_t k = 0; k < 3; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                centre[axis] += double(positions[3 * size_t(indices[t + k]) + axis]) / 3;
        measure(centre[0], centre[1], centre[2]);
    }
    distance.mean /= double(std::max<size_t>(count, 1));
    return distance;
}

SphereDistance sphereDistance(const ExportMesh& mesh) {
    return sphereDistance(mesh.get_vertex_to_position().get_all(), mesh.get_corner_to_vertex().get_all());
}

const ExportMesh& exportBodyMesh() {
    return bodyExportMesh();
}

} // namespace morvane::bench
