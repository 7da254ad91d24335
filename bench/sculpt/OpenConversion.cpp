// Conversions of a mesh with a hole: by the vote of three axes, and as a solid grown from winding numbers.

#include "bench/sculpt/OpenConversion.h"

#include <cmath>
#include <numbers>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/Conversion.h"
#include "engine/mesh/Mesh.h"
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

/// The body less the cap, closed flat across the hole: what both ways make of the open mesh. The peer's flood fill
/// leaks through the hole and keeps only the band, so its volume is no measure of the shape.
double openBodyVolume() {
    const double radius = kBodyRadius, height = radius * (1 - std::cos(std::numbers::pi / 6));
    const double cap = std::numbers::pi * height * height * (3 * radius - height) / 3;
    return 4 * std::numbers::pi * radius * radius * radius / 3 - cap;
}

void voxelizeOpen(benchmark::State& state) {
    if (!checkSameShape(state, test::voxelVolume(voteOpen()->blocks), openBodyVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(voteOpen());
    state.counters["triangles"] = double(openBodyMesh().triangleCount());
}
BENCHMARK(voxelizeOpen)->Name("voxelize-open/formwell")->Apply(inRealTime);

void voxelizeSolid(benchmark::State& state) {
    if (!checkSameShape(state, test::voxelVolume(growSolid()->blocks), openBodyVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(growSolid());
    state.counters["triangles"] = double(openBodyMesh().triangleCount());
}
BENCHMARK(voxelizeSolid)->Name("voxelize-solid/formwell")->Apply(inRealTime);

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
