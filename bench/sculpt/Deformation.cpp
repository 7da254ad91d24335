/*
 * Times a single deforming dab, together with the surface update that follows it, on a small and a
 * large sphere. The sphere, the brush and the sampled plane are prepared once, and each round
 * starts again from the saved sphere.
 */
#include "bench/sculpt/Body.h"
#include "bench/sculpt/Stroke.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/ops/deform/AveragePlane.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"

namespace morvane::bench {
namespace {

using namespace SurfaceDeformation;

/// One Raise dab on the equator of a sphere, with the plane that the tool samples before it.
void raise(benchmark::State& state, float sphereRadius) {
    useAllCores();
    SculptLevelSet levelSet(emptyState(), &SculptSurfaceGenerator::withoutUploads());
    addSphereDab(levelSet, sphereRadius);
    levelSet.updateSurface();
    const cow<SculptState> sphere = levelSet.state();

    const Pose brush{Quat(), Vec3::unitX() * sphereRadius, kDabRadius};
    const auto plane = std::make_shared<AveragePlaneSlot>();
    const SampledInstance instance{sphere, Pose()};
    // Sampled from the untouched sphere and shared with the description through the slot, so all
    // rounds deform against the same plane.
    plane->set(sampleAveragePlane({.brushPose = brush}, std::span(&instance, 1)));
    Desc desc;
    desc.deformationMode = DeformationMode::Morvane;
    desc.innerRadius = kDabRadius / 2;
    desc.outerRadius = kDabRadius;
    desc.deformerPoses = {brush};
    desc.buildupDesc.displacementHeight = 4;
    desc.averagePlane = plane;
    // An error set before the loop keeps it from running a single round.
    if (!plane->get()) state.SkipWithError("no surface under the brush");

    for (auto _ : state) {
        // Without this, each dab would land on the surface that the one before had raised.
        levelSet.setState(sphere);
        if (!applyStroke(desc, Pose(), levelSet)) state.SkipWithError("the dab failed");
        levelSet.updateSurface();
        benchmark::DoNotOptimize(cow<SculptState>(levelSet.state()));
    }
}
BENCHMARK_CAPTURE(raise, small, 128)->Name("raise/small")->Apply(inRealTime);
BENCHMARK_CAPTURE(raise, large, 1024)->Name("raise/large")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
