/*
 * Turns sculpt states into one mesh each, in the order of the states and in the layer's own frame
 * and units. `computeMeshes` picks one of three ways by the options' mesher. The classic marching
 * cubes extract all states together, repair them in the scene's frame and bring them back by the
 * inverse reference poses. The two dual methods build a VDB grid for each state, mesh it in voxels
 * and divide by the resolution, so they need no pose. They also watch the tracker and return an
 * aborted result after a cancel, in which case no partial list of meshes gets out.
 */
#include "exchange/export/ExportMeshing.h"

#include "exchange/export/SurfaceMeshConversion.h"

#include "exchange/volumes/SculptStateGrid.h"

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Namespaces.h"
#include "engine/core/async/ParallelFor.h"
#include "libs/veltrix/contouring/DualContouring.h"
#include "libs/veltrix/contouring/MarchingCubes.h"
#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "sculpt/convert/SculptMeshExtraction.h"

#include <openvdb/Grid.h>

#include <cmath>
#include <mutex>

namespace zq::exporter {
namespace {

using morvane::Pose;

/// Calls `change(row)` for each row of three values, on the workers.
template <class Change>
void forEachRowOfThree(std::span<float> values, Change&& change) {
    // Rows do not overlap, so the batches write without a lock: row 4 covers values 12 to 14.
    // `change` runs on several threads at once and in no fixed order, so it may write to its own
    // row only.
    parallelForBatch(values.size() / 3, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row)
            change(values.subspan(3 * row, 3));
    });
}

/// Back from the scene into the layer's frame, where the file's transforms place it again.
void toLayerFrame(meshio::ExportMesh& mesh, const Pose& referencePose) {
    // Inverted once here, since the same pose then serves all rows of positions and normals.
    const Pose layerFromScene = referencePose.inverse();
    forEachRowOfThree(mesh.ref_vertex_to_position().ref_all(), [&](std::span<float> p) {
        const morvane::Vec3 q = layerFromScene.transformPoint({p[0], p[1], p[2]});
        p[0] = q.x, p[1] = q.y, p[2] = q.z;
    });
    // Normals exist only when the options asked for the field's normals; without them the
    // positions are all there is to move.
    if (!mesh.has_attribute("normals")) return;
    forEachRowOfThree(mesh.ref_attribute<float>("normals").ref_all(), [&](std::span<float> row) {
        // A normal is a direction, so it takes `transformVector`, free of the pose's translation,
        // and is then brought back to unit length. A zero normal stays zero, because dividing by
        // its length would fill the row with NaN.
        const morvane::Vec3 n = layerFromScene.transformVector({row[0], row[1], row[2]});
        const float size = length(n);
        const morvane::Vec3 unit = size > 0 ? n / size : n;
        row[0] = unit.x, row[1] = unit.y, row[2] = unit.z;
    });
}

// `states` and `referencePoses` run in parallel: pose k belongs to state k, and there must be at
// least as many poses as states. The three vectors below keep that same index through extraction,
// repair and the way back.
morvane::ResultOf<std::vector<meshio::ExportMesh>> _computeMeshesWithMarchingCubes(
    const std::vector<morvane::SculptStateRef>& states, const std::vector<Pose>& referencePoses,
    const meshio::ExportOptions& options) {
    std::vector<const morvane::SculptState*> pointers;
    std::vector<Pose> sceneFromVoxel;
    std::vector<bool> mirrored;
    for (size_t k = 0; k < states.size(); ++k) {
        // Borrowed pointers: the references in `states` keep the objects alive until the
        // extraction is done.
        pointers.push_back(&*states[k]);
        // Read from right to left: voxels to layer units, then layer to scene. With a resolution
        // of 4 and a reference scale of 2, voxel coordinate 8 becomes 2 in the layer and 4 in the
        // scene, before any rotation or translation.
        sceneFromVoxel.push_back(referencePoses[k] * Pose::fromScale(1 / states[k]->resolution));
        // The voxel scale is positive for a positive resolution, so the sign here is that of the
        // reference pose.
        mirrored.push_back(sceneFromVoxel.back().scale < 0);
    }
    const bool sdfNormals = options.computeSdfNormals.value_or(false);
    auto extracted = morvane::SculptMesh::extract(
        pointers, surfaceLevelOf(options.rawMeshLod.value_or(meshio::LOD::Highest)), sdfNormals, mirrored);
    std::vector<meshio::ExportMesh> meshes =
        repairAndConvertToSurfaceMeshes(std::move(extracted), options, sceneFromVoxel, {});
    // The conversion has left the meshes in the scene's frame. This step takes out the reference
    // pose but not the voxel scale, so the 4 of the example above ends as 2, in layer units.
    for (size_t k = 0; k < meshes.size(); ++k)
        toLayerFrame(meshes[k], referencePoses[k]);
    return meshes;
}

/// Layer units from voxels.
void scalePositions(meshio::ExportMesh& mesh, float factor) {
    forEachRowOfThree(mesh.ref_vertex_to_position().ref_all(), [&](std::span<float> p) {
        for (float& value : p)
            value *= factor;
    });
}

/// A dual-contouring edge below a quarter voxel makes the cell tree grow without bound.
constexpr float kShortestContourEdge = 0.25f;

// Both dual methods read their grid through this one function, so the interpolation option acts on
// them alike; unset counts as off.
std::unique_ptr<veltrix::contouring::ScalarField> gridField(const openvdb::GridBase& grid,
                                                            const meshio::ExportOptions& options) {
    return veltrix::contouring::make_grid_field(grid, options.contourQuadraticInterpolation.value_or(false) ? 1 : 0, 0);
}

/// The times of the steps of all states, and the one lock that the steps share.
struct DualMeshingClock {
    // Guards the four sums below, and in `StepGate` also the cancel query and the step count.
    std::mutex mutex;
    // Sums over the workers, so they can exceed the elapsed time: four states of 100 ms each,
    // meshed side by side, add 400 ms here while the total clock shows about 100.
    double toGrid = 0, toMesh = 0, colors = 0, triangles = 0;
};

/// Counts one step of progress, unless the export is cancelled.
class StepGate {
public:
    StepGate(DualMeshingClock& clock, const std::shared_ptr<ProgressTracker>& tracker, CollectionProgressTracker& steps)
        : m_clock(clock), m_tracker(tracker), m_steps(steps) {}

    // The query and the count happen under one lock, and a cancelled export counts no further
    // step. Without a tracker nothing can cancel, so the step always passes. The caller must not
    // hold the clock's mutex, which is not recursive.
    bool pass() {
        const std::lock_guard lock(m_clock.mutex);
        if (m_tracker && m_tracker->isCancelled()) return false;
        m_steps.advance();
        return true;
    }

private:
    // All three members refer to objects of the caller, so a gate must not outlive the call that
    // made it.
    DualMeshingClock& m_clock;
    const std::shared_ptr<ProgressTracker>& m_tracker;
    CollectionProgressTracker& m_steps;
};

/// The four steps that each state passes: grid, mesh, colours, triangles.
constexpr uint64_t kDualStepsPerState = 4;

ResultOf<std::vector<meshio::ExportMesh>> _computeMeshesWithDualMarchingCubes(
    const std::vector<SculptStateRef>& states, const meshio::ExportOptions& options,
    const std::shared_ptr<ProgressTracker>& tracker) {
    const meshio::LOD lod = options.rawMeshLod.value_or(meshio::LOD::Highest);
    if (lod != meshio::LOD::Highest) logWarning("LOD support not implemented yet for dual marching cubes");
    const Stopwatch total;
    DualMeshingClock clock;
    // Three states give 12 steps. No states would give a total of 0, so the count is raised to 1
    // and completed at once on the next line.
    auto steps = std::make_shared<CollectionProgressTracker>(std::max<uint64_t>(states.size() * kDualStepsPerState, 1));
    if (states.empty()) steps->complete();
    // A null tracker or one of another kind gives a null pointer here: the steps are then not
    // shown, but a cancel is still noticed through the gate.
    if (auto* staged = dynamic_cast<SimpleProgressTracker*>(tracker.get())) staged->setChild(steps);
    StepGate gate(clock, tracker, *steps);
    const bool sdfNormals = options.computeSdfNormals.value_or(false);
    const bool colors = options.colorFormat == meshio::ColorFormat::VertexOrMesh;
    // An unset topology differs from `RawMesh` too, so polygons are kept only when raw meshes are
    // asked for by name.
    const bool triangulate = options.topology != meshio::ExportTopology::RawMesh;

    // Sized in full beforehand, so that workers assign to their own slot and the vector never
    // reallocates under them.
    std::vector<meshio::ExportMesh> meshes(states.size(), meshio::ExportMesh(3));
    // Each state on a worker of its own, writing only its own mesh.
    const auto meshOneStateWithDualMarchingCubes = [&](size_t index) {
        const SculptState& state = *states[index];
        Stopwatch step;
        double toGrid = 0, toMesh = 0, coloring = 0, triangulating = 0;
        // Stores the time of the step just done and restarts the watch before the gate, so a wait
        // for the lock counts towards the next step. False tells the worker to give up its state.
        const auto lap = [&](double& slot) {
            slot = step.milliseconds();
            step = Stopwatch();
            return gate.pass();
        };
        const auto grid = volumeio::sculptStateToVdbGrid(state);
        if (!lap(toGrid)) return;
        const auto field = gridField(*grid, options);
        meshio::ExportMesh mesh = veltrix::contouring::field_to_mesh_marching_cube(
            *field, {.edge_length = -1, .adaptivity = 0, .normal_attribute_name = sdfNormals ? "normals" : ""});
        // Must come before the colouring, which multiplies positions by the resolution to find
        // their voxels: at resolution 4, voxel 10 becomes 2.5 here and 10 again there.
        scalePositions(mesh, 1 / state.resolution);
        if (!lap(toMesh)) return;
        if (colors)
            colorSurfaceMeshFromSculptState(state, mesh, options.colorEncoding.value_or(meshio::ColorEncoding::Linear));
        // Passed even when no colours were made, and likewise for the triangles below, so that
        // each finished state counts exactly `kDualStepsPerState` steps.
        if (!lap(coloring)) return;
        if (triangulate) veltrix::triangulate_polygonal_facets(mesh);
        if (!lap(triangulating)) return;
        // Reached only after the last gate. A state given up earlier leaves its slot an empty mesh
        // and adds no times.
        meshes[index] = std::move(mesh);
        const std::lock_guard lock(clock.mutex);
        clock.toGrid += toGrid, clock.toMesh += toMesh, clock.colors += coloring, clock.triangles += triangulating;
    };
    parallelForRange(states.size(), states.size(), meshOneStateWithDualMarchingCubes);
    // After a cancel some slots may hold empty meshes that look like results, so the whole list is
    // dropped, even if the cancel came after the last step.
    if (tracker && tracker->isCancelled()) return Result::aborted();
    logInfo(
        "Dual Marching Cubes, LOD(unused){}, edge length {}. Total clock time: {}ms; Sculpt to vdb: {}ms; vdb to "
        "mesh: {}ms; color transfer: {}ms; triangulate: {}ms",
        optionText(lod, "LOD"), options.contourEdgeLength.value_or(1), total.milliseconds(), clock.toGrid, clock.toMesh,
        clock.colors, clock.triangles);
    return meshes;
}

// Takes the states one after another and appends a mesh for each, empty ones included, so result k
// stays the mesh of state k. The tracker is asked between the steps of a state, which means that a
// contouring already running finishes first.
ResultOf<std::vector<meshio::ExportMesh>> _computeMeshesWithDualContouring(
    const std::vector<SculptStateRef>& states, const meshio::ExportOptions& options,
    const std::shared_ptr<ProgressTracker>& tracker) {
    const meshio::LOD lod = options.rawMeshLod.value_or(meshio::LOD::Highest);
    if (lod != meshio::LOD::Highest) logWarning("LOD support not implemented yet for dual contouring");
    if (options.computeSdfNormals.value_or(false)) logWarning("SDF normal not implemented yet for dual contouring");
    double toGrid = 0, toMesh = 0;
    std::vector<meshio::ExportMesh> meshes;
    for (const SculptStateRef& state : states) {
        Stopwatch step;
        const auto grid = volumeio::sculptStateToVdbGrid(*state);
        toGrid += step.milliseconds();
        if (tracker && tracker->isCancelled()) return Result::aborted();
        // A layer without blocks has no box to contour in: its mesh is empty.
        if (grid->empty()) {
            meshes.emplace_back(3);
            continue;
        }
        step = Stopwatch();
        const auto field = gridField(*grid, options);
        const float edge = std::max(options.contourEdgeLength.value_or(1) / state->resolution, kShortestContourEdge);
        meshio::ExportMesh mesh = veltrix::contouring::field_to_mesh_dual_contouring(
            *field, {.edge_length = edge,
                     .relative_max_err = 0,
                     .num_workers = 0,
                     .hard_edges = options.contourHardEdges.value_or(true)});
        scalePositions(mesh, 1 / state->resolution);
        toMesh += step.milliseconds();
        meshes.push_back(std::move(mesh));
        if (tracker && tracker->isCancelled()) return Result::aborted();
    }
    logInfo("Dual contouring, LOD(unused){}, edge length {}. Sculpt to vdb: {}ms; vdb to mesh: {}ms",
            optionText(lod, "LOD"), options.contourEdgeLength.value_or(1), toGrid, toMesh);
    return meshes;
}

} // namespace

// A larger number is a coarser surface. `Lowest` and `Low` share level 3, and `Highest` falls to
// the default, 0.
int surfaceLevelOf(meshio::LOD lod) {
    switch (lod) {
        case meshio::LOD::Lowest:
        case meshio::LOD::Low: return 3;
        case meshio::LOD::Medium: return 2;
        case meshio::LOD::High: return 1;
        default: return 0;
    }
}

morvane::ResultOf<std::vector<meshio::ExportMesh>> computeMeshes(
    const std::vector<morvane::SculptStateRef>& states, const std::vector<Pose>& referencePoses,
    const meshio::ExportOptions& options, const std::shared_ptr<morvane::ProgressTracker>& tracker) {
    const meshio::Mesher mesher = options.mesher.value_or(meshio::Mesher::MarchingCubes);
    switch (mesher) {
        case meshio::Mesher::MarchingCubes: break;
        case meshio::Mesher::DualContouring: return _computeMeshesWithDualContouring(states, options, tracker);
        case meshio::Mesher::DualMarchingCubes: return _computeMeshesWithDualMarchingCubes(states, options, tracker);
        // An unknown mesher is reported and then leaves the switch like `MarchingCubes`, so the
        // export still gets meshes.
        default: MORVANE_FAIL("Requested unknown mesher: {}. Reverting to marching cubes.", mesher); break;
    }
    if (states.empty()) return std::vector<meshio::ExportMesh>();
    return _computeMeshesWithMarchingCubes(states, referencePoses, options);
}

} // namespace zq::exporter
