#include "editor/editing/export/RaytraceSeries.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/math/Mat.h"
#include "engine/math/MathFormat.h"
#include "engine/math/Pose.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace zq {
namespace {

constexpr int kSeriesViews = 45;
/// 8° between the views.
constexpr float kSeriesStep = 0.13962634f;
constexpr uint32_t kSeriesSide = 512;
constexpr uint32_t kSeriesSamples = 50;
constexpr float kSeriesFieldOfView = 42;
constexpr float kDegree = 3.14159265f / 180;

/// The distance a framing camera stands out along `direction` when none is given: two and a half times the half
/// extent of `box` that way.
float automaticDistance(const Aabb3f& box, Vec3 direction) {
    const Vec3 extent = box.max - box.min;
    return 2.5f * 0.5f *
           (std::abs(direction.x) * extent.x + std::abs(direction.y) * extent.y + std::abs(direction.z) * extent.z);
}

} // namespace

Pose cameraPoseForBounds(const InferredBounds& bounds, Vec3 direction, Vec3 up, float distance) {
    const Aabb3f& box = bounds.box;
    const Vec3 centre = (box.min + box.max) * 0.5f;
    if (distance < 0) distance = automaticDistance(box, direction);
    const Vec3 worldCentre = bounds.pose.transformPoint(centre);
    const Vec3 eye = bounds.pose.transformPoint(centre + direction * distance);
    return poseFromTransform(lookAtMatrix(eye, worldCentre, up));
}

RaytraceSeries rotatingSeries(const InferredBounds& bounds, const std::tm& localTime,
                              const std::optional<Path>& document, const RenderFrameInfo& frame) {
    const std::string name =
        document ? document->stem()
                 : fmt::format("{:02d}{:02d}{:02d}", localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    const std::string base = fmt::format("{:04d}-{:02d}-{:02d}_{}/rotcam_", localTime.tm_year + 1900,
                                         localTime.tm_mon + 1, localTime.tm_mday, name);
    RaytraceSeries series;
    series.cameraData = Path(PathRoot::Scratch, base + "_camdata.txt");
    series.cameraText = fmt::format("Width: {}\nHeight: {}\nFOV: {}\n", kSeriesSide, kSeriesSide, kSeriesFieldOfView);
    // Each camera stands far enough out for the sphere about the box to fit the field of view, so that no still of
    // the turn cuts off the content, and never nearer than a framing camera's own distance.
    const float radius = length(bounds.box.max - bounds.box.min) * 0.5f;
    const float fittingDistance = radius / std::sin(kSeriesFieldOfView * kDegree * 0.5f);
    for (int view = 0; view < kSeriesViews; ++view) {
        const float angle = (static_cast<float>(view) - 0.25f) * kSeriesStep;
        const Vec3 direction = normalize(Vec3(std::cos(angle), std::sin(angle), 0.4f * std::sin(angle)));
        const float distance = std::max(automaticDistance(bounds.box, direction), fittingDistance);
        const Pose pose = cameraPoseForBounds(bounds, direction, Vec3::unitZ(), distance);
        RaytraceSnapshotRequest still{.frame = frame};
        still.frame.snapshot = true;
        still.frame.camera = makePerspectiveCamera(pose, kSeriesFieldOfView * kDegree, 1);
        still.snapshot = {.path = Path(PathRoot::Scratch, fmt::format("{}{:03d}", base, view)),
                          .sampleCount = kSeriesSamples,
                          .width = kSeriesSide,
                          .height = kSeriesSide,
                          .writeRender = true,
                          .writeAlbedo = true,
                          .writeDepth = false,
                          .writeNormal = true,
                          .writeHdr = false,
                          .alpha = false,
                          .png = true};
        series.stills.push_back(std::move(still));
        series.cameraText += fmt::format("Pose: {:g} {:g}\n", pose.position, pose.rotation);
    }
    return series;
}

std::vector<RaytraceSnapshotRequest> cameraSeries(std::span<const SeriesCamera> cameras,
                                                  const std::optional<Path>& document, const RenderFrameInfo& frame) {
    const std::string name = document ? document->filename() : std::string();
    std::vector<RaytraceSnapshotRequest> stills;
    for (const SeriesCamera& camera : cameras) {
        const float aspect = camera.config.aspect > 0 && std::isfinite(camera.config.aspect) ? camera.config.aspect : 1;
        RaytraceSnapshotRequest still{.frame = frame};
        still.frame.snapshot = true;
        const Mat4 projection = camera.config.projectionMatrix();
        still.frame.camera = makeViewCamera(camera.config.camType != CameraType::Orthographic, camera.config.near(),
                                            camera.config.far(), camera.pose, projection, projection);
        still.frame.camera.focusDistance = camera.config.viewFocusDistance(camera.pose, 0);
        still.frame.camera.focusBlur = camera.config.focusBlur;
        still.snapshot = {.path = Path(PathRoot::Scratch, fmt::format("cam_{}_{}", name, camera.slot)),
                          .sampleCount = kSeriesSamples,
                          .width = aspect > 1 ? static_cast<uint32_t>(aspect * kSeriesSide) : kSeriesSide,
                          .height = aspect > 1 ? kSeriesSide : static_cast<uint32_t>(kSeriesSide / aspect),
                          .writeRender = false,
                          .writeAlbedo = false,
                          .writeDepth = false,
                          .writeNormal = true,
                          .writeHdr = false,
                          .alpha = false,
                          .png = true};
        stills.push_back(std::move(still));
    }
    return stills;
}

namespace {

/// The stills of a series yet to render and the promise of its result. A series that the program drops unfinished,
/// as its end drops the main thread's queued work, ends as aborted.
struct SeriesRun {
    std::deque<RaytraceSnapshotRequest> rest;
    /// What every still of the series traces: the layers as they were listed when it started.
    std::vector<SculptLayerInstance> instances;
    std::shared_ptr<RaytraceStillProgress> progress;
    Promise<Result> promise;

    ~SeriesRun() {
        if (!promise.isFulfilled()) promise.setValue(Result(LocId("Error.Aborted")));
    }
};

/// Starts the next still of `run`, or ends it. Main thread.
void renderNextStill(const std::shared_ptr<SeriesRun>& run) {
    if (run->rest.empty()) return run->promise.setValue(Result::success());
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    if (!renderer || !renderer->device()) return run->promise.setValue(Result(LocId("Error.RaytraceSetupFail")));
    if (run->instances.empty()) return run->promise.setValue(Result(LocId("Error.RaytraceNothingToRender")));
    RaytraceSnapshotRequest still = std::move(run->rest.front());
    run->rest.pop_front();
    still.instances = run->instances;
    // A still ends on the main thread or on the thread that writes its files; only the next still needs the main
    // thread, so that an ending series reaches its caller without it.
    renderSnapshotInSteps(*renderer->device(), std::move(still), run->progress).onComplete([run](Try<Result>&& done) {
        if (done.hasException() || !done.value().ok() || run->progress->cancel)
            return run->promise.setTry(std::move(done));
        mainThreadExecutor().add([run] {
            run->progress->done = 0;
            renderNextStill(run);
        });
    });
}

} // namespace

Future<Result> renderSeries(std::vector<RaytraceSnapshotRequest> stills,
                            std::shared_ptr<RaytraceStillProgress> progress) {
    auto run = std::make_shared<SeriesRun>();
    run->rest.assign(std::make_move_iterator(stills.begin()), std::make_move_iterator(stills.end()));
    run->progress = std::move(progress);
    // The frames that the series lasts list the layers again, as the view shows them: with the headset's placement
    // of the scene and the tools' highlights. The stills keep the listing that the series starts from.
    if (SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance()) {
        run->instances = renderer->layerInstances();
        keepTracedInstances(run->instances);
    }
    Future<Result> result = run->promise.getFuture();
    renderNextStill(run);
    return result;
}

} // namespace zq
