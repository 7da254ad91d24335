// Conversions of a mesh with a hole: by the vote of three axes, and as a solid grown from winding numbers.

#include "bench/sculpt/OpenConversion.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include <malloc.h>

#include <fmt/format.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/Conversion.h"
#include "engine/mesh/Mesh.h"
#include "engine/platform/SystemInfo.h"
#include "engine/resource/CpuTexture.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/winding/FastWindingNumber.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/convert/solid/ModelToLayerProgress.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::bench {
namespace {

/// The open body as a model whose units are voxels.
const Mesh& openBodyModel() {
    static const Mesh model = [] {
        const MeshPosColor& mesh = openBodyMesh();
        std::vector<RigidVertex> vertices;
        for (const ColoredVertex& vertex : mesh.vertices)
            vertices.push_back({.position = vertex.position});
        MeshData data;
        data.addSubMesh(vertices, mesh.indices, 0);
        return Mesh(std::move(data));
    }();
    return model;
}

/// The open body with texture coordinates from its longitude and height, and a texture of 1024² texels to sample.
struct TexturedModel {
    Mesh model;
    CpuTexture texture;
};

const TexturedModel& texturedOpenBody() {
    static const TexturedModel textured = [] {
        const MeshPosColor& mesh = openBodyMesh();
        std::vector<RigidVertex> vertices;
        for (const ColoredVertex& vertex : mesh.vertices) {
            const Vec3 p = vertex.position;
            const float u = std::atan2(p.y, p.x) / (2 * std::numbers::pi_v<float>)+0.5f;
            const float v = 0.5f - p.z / (2 * kBodyRadius);
            vertices.push_back(
                {.position = p,
                 .texcoords = {std::bit_cast<uint16_t>(_Float16(u)), std::bit_cast<uint16_t>(_Float16(v))}});
        }
        MeshData data;
        data.addSubMesh(vertices, mesh.indices, 0);
        constexpr uint32_t kTexels = 1024;
        std::vector<uint32_t> texels(kTexels * kTexels);
        for (uint32_t texel = 0; texel < texels.size(); ++texel)
            texels[texel] = 0xff000000u | (texel * 2654435761u >> 8);
        return TexturedModel{
            Mesh(std::move(data)),
            CpuTexture(Image({.format = PixelFormat::RGBA8, .width = kTexels, .height = kTexels}, texels.data()))};
    }();
    return textured;
}

/// As a layer of resolution 1 takes the textured model by vote, with its texture or with vertex colours alone.
cow<SculptState> voteTextured(bool withTexture) {
    SculptLevelSet levelSet(emptyState());
    const TexturedModel& textured = texturedOpenBody();
    const CpuTexture* const textures[] = {&textured.texture};
    const PlacedCompactLevelSet placed = convertStaticMeshToPlacedSculpt(
        textured.model.data(), withTexture ? MaterialTextures(textures) : MaterialTextures(), modelToLayerPose(1),
        ConversionErrorPolicy::Ignore);
    if (placed.levelSet) apply(levelSet, *placed.levelSet, placed.offset, ApplyMode::Union);
    return levelSet.state();
}

/// As a layer of resolution 1 takes the model by vote.
cow<SculptState> voteOpen() {
    SculptLevelSet levelSet(emptyState());
    const PlacedCompactLevelSet placed =
        convertStaticMeshToPlacedSculpt(openBodyModel().data(), {}, modelToLayerPose(1), ConversionErrorPolicy::Ignore);
    if (placed.levelSet) apply(levelSet, *placed.levelSet, placed.offset, ApplyMode::Union);
    return levelSet.state();
}

/// As a layer of resolution 1 grows the model as a solid, up to its distances from its own surface.
cow<SculptState> growSolid() {
    SculptLevelSet levelSet(emptyState());
    ModelToLayerProgress progress;
    solidFromNonManifoldMesh(levelSet, {.mesh = openBodyModel(), .textures = {}}, modelToLayerPose(1), progress);
    return levelSet.state();
}

/// The layer's blocks, their distances and colours, as a digest that two builds can compare.
std::string layerFingerprint(const cow<SculptState>& layer) {
    return fmt::format("fingerprint {:016x}", test::fingerprint(layer->blocks));
}

/// The body less the cap, closed flat across the hole: what both ways make of the open mesh. The peer's flood fill
/// leaks through the hole and keeps only the band, so its volume is no measure of the shape.
double openBodyVolume() {
    const double radius = kBodyRadius, height = radius * (1 - std::cos(std::numbers::pi / 6));
    const double cap = std::numbers::pi * height * height * (3 * radius - height) / 3;
    return 4 * std::numbers::pi * radius * radius * radius / 3 - cap;
}

void voxelizeOpen(benchmark::State& state) {
    const cow<SculptState> layer = voteOpen();
    if (!checkSameShape(state, test::voxelVolume(layer->blocks), openBodyVolume())) return;
    state.SetLabel(layerFingerprint(layer));
    for (auto _ : state)
        benchmark::DoNotOptimize(voteOpen());
    state.counters["triangles"] = double(openBodyMesh().triangleCount());
}
BENCHMARK(voxelizeOpen)->Name("voxelize-open/formwell")->Apply(inRealTime);

/// What the non-manifold way takes at its peak, from a model whose query scene it builds itself, and what it may take:
/// the finished layer's blocks, the model's query scene and twice the winding-number tree.
struct SolidMemory {
    double peak = 0;
    double blocks = 0, scene = 0, tree = 0;
    double limit() const { return blocks + scene + 2 * tree; }
};

SolidMemory solidMemory() {
    const Mesh model{MeshData(openBodyModel().data())};
    // Freed memory that the allocator still holds would be taken again unseen.
    malloc_trim(0);
    const uint64_t before = platform::processMemory().value_or(platform::ProcessMemory{}).resident;
    if (!platform::resetPeakResident()) return {};
    SculptLevelSet levelSet(emptyState());
    ModelToLayerProgress progress;
    {
        const Mesh::QueryBytesMeasurement measurement;
        solidFromNonManifoldMesh(levelSet, {.mesh = model, .textures = {}}, modelToLayerPose(1), progress);
    }
    const uint64_t peak = platform::processMemory().value_or(platform::ProcessMemory{}).peakResident;

    veltrix::SurfaceMesh<float, uint32_t> surface(3);
    for (const RigidVertex& vertex : model.data().vertices)
        surface.add_vertex({vertex.position.x, vertex.position.y, vertex.position.z});
    const std::vector<uint32_t>& indices = model.data().indices;
    for (size_t first = 0; first + 2 < indices.size(); first += 3)
        surface.add_triangle(indices[first], indices[first + 1], indices[first + 2]);
    const veltrix::winding::FastWindingNumber winding(surface);
    const uint64_t blocks = levelSet.pools().usedBytes() + levelSet.blocks().indexBytes();
    return {.peak = double(peak > before ? peak - before : 0),
            .blocks = double(blocks),
            .scene = double(model.queryBytes()),
            .tree = double(winding.byte_size())};
}

void voxelizeSolid(benchmark::State& state) {
    std::string fingerprint;
    {
        // Let go before the memory is measured.
        const cow<SculptState> layer = growSolid();
        if (!checkSameShape(state, test::voxelVolume(layer->blocks), openBodyVolume())) return;
        fingerprint = layerFingerprint(layer);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(growSolid());
    const SolidMemory memory = solidMemory();
    if (memory.blocks == 0) {
        state.SkipWithError("the peak resident size cannot be restarted here");
        return;
    }
    state.SetLabel(fingerprint);
    state.counters["bytes"] = memory.peak;
    state.counters["bytes_limit"] = memory.limit();
    state.counters["layer_bytes"] = memory.blocks;
    state.counters["scene_bytes"] = memory.scene;
    state.counters["tree_bytes"] = memory.tree;
    state.counters["triangles"] = double(openBodyMesh().triangleCount());
}
BENCHMARK(voxelizeSolid)->Name("voxelize-solid/formwell")->Apply(inRealTime);

void voxelizeTextured(benchmark::State& state) {
    const bool withTexture = state.range(0) != 0;
    const cow<SculptState> layer = voteTextured(withTexture);
    if (!checkSameShape(state, test::voxelVolume(layer->blocks), openBodyVolume())) return;
    state.SetLabel(layerFingerprint(layer));
    for (auto _ : state)
        benchmark::DoNotOptimize(voteTextured(withTexture));
    state.counters["triangles"] = double(openBodyMesh().triangleCount());
}
// The same conversion of the same model with its texture, and with vertex colours alone.
BENCHMARK(voxelizeTextured)->Name("voxelize-textured/formwell")->Arg(1)->Apply(inRealTime);
BENCHMARK(voxelizeTextured)->Name("voxelize-textured/direct")->Arg(0)->Apply(inRealTime);

} // namespace

const MeshPosColor& openBodyMesh() {
    static const MeshPosColor mesh = [] {
        const MeshPosColor& closed = bodyMesh();
        const float capCosine = std::cos(std::numbers::pi_v<float> / 6);
        const auto inCap = [&](uint32_t index) {
            const Vec3& p = closed.vertices[index].position;
            return p.z > capCosine * length(p);
        };
        MeshPosColor open{closed.vertices, {}};
        for (size_t first = 0; first < closed.indices.size(); first += 3)
            if (!(inCap(closed.indices[first]) && inCap(closed.indices[first + 1]) && inCap(closed.indices[first + 2])))
                open.indices.insert(open.indices.end(), &closed.indices[first], &closed.indices[first + 3]);
        return open;
    }();
    return mesh;
}

} // namespace morvane::bench
