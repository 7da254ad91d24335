#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"
#include "sculpt/render/RaytraceSettings.h"
#include "sculpt/render/SculptLayerInstance.h"

namespace morvane {

class AccelStruct;
class Buffer;
class ComputeCommandContext;
class Fence;
class RenderCommandContext;
class RenderDevice;
class ShaderProgram;
template <class Program>
class Technique;
using ShaderTechnique = Technique<ShaderProgram>;
struct GpuCapabilities;
struct SculptRaytraceData;
struct SculptVolumeBuffers;

/// What a ray-traced still writes, and how.
struct RaytraceSnapshotSettings {
    /// The base of the images' paths; its extension, if any, is replaced.
    Path path{PathRoot::Scratch, "Images/raytrace"};
    /// When not empty, the images other than the colour image go into this folder beside the base path's file.
    std::string subFolder;
    uint32_t sampleCount = 10;
    uint32_t width = 512;
    uint32_t height = 512;
    /// The depth image runs from far (0) to near (65535).
    bool invertDepth = false;
    bool writeRender = true;
    bool writeAlbedo = true;
    /// In PNG files only.
    bool writeDepth = true;
    bool writeNormal = true;
    bool writeHdr = true;
    /// Keeps the coverage as alpha, in PNG files only.
    bool alpha = false;
    /// PNG files, or BMP files.
    bool png = true;
};

/// One still: the instances to trace, the frame whose camera looks at them, and the images to write.
struct RaytraceSnapshotRequest {
    std::vector<SculptLayerInstance> instances;
    RenderFrameInfo frame;
    RaytraceSnapshotSettings snapshot;
    /// Passed to the programs; 0 in the viewport.
    bool shaderFlag = false;
    /// Whether each sample is waited for before the next, the still's progress told after each. Otherwise the samples
    /// are queued back to back and only the read-back waits for them.
    bool waitForCompletion = true;
};

/// How a still that renders over many frames stands, and the way to stop it. Shared with the caller.
struct RaytraceStillProgress {
    /// From 0 to 1.
    std::atomic<float> done = 0;
    /// Set by the caller: the still ends with "Error.Aborted" before its next step.
    std::atomic<bool> cancel = false;
};

/// How accumulation stands in one view that shows ray tracing.
struct RaytraceAccumulation {
    uint64_t settingsHash = 0;
    uint32_t accumulationIndex = 0;
    /// Never reset: it seeds the noise.
    uint32_t frameCounter = 0;
    int32_t viewRevision = -1;
    bool revisionChanged = false;
};

/// Zeros in every one of a view's ray-trace textures: an image without samples is transparent black.
void clearRaytraceTargets(RenderCommandContext& context, const RayTraceTextureSet& targets);

/// The top level over the traced instances, with their records and the change hash of what it holds.
struct RaytraceScene {
    std::shared_ptr<const AccelStruct> topLevel;
    std::shared_ptr<Buffer> instances;
    const SculptVolumeBuffers* volume = nullptr;
    /// The records of the blocks around each box, which the instances' `firstAabb` index; null before any.
    std::shared_ptr<Buffer> neighbours;
    /// The layers' data that the top level walks, its bottom levels and boxes, kept while the scene is traced: a still
    /// goes on with it after the layers have been built again.
    std::vector<std::shared_ptr<const SculptRaytraceData>> traced;
    uint64_t hash = 0;
};

/// What the tracer keeps of each view that shows ray tracing, as the view's `rayTraceState`.
struct RaytraceViewState : RayTraceState {
    RaytraceAccumulation accumulation;
    /// The scene that the view traced last, and its hash.
    RaytraceScene scene;
    uint64_t lastTlasHash = 0;
    /// The frame of the window in which the view traced last.
    uint64_t tracedFrame = 0;
};

/// The tracer's state of `view`, made when it has none. Main thread.
RaytraceViewState& ensureRaytraceState(SceneView& view);
/// Null while the view has none.
const RaytraceViewState* raytraceStateOf(const SceneView& view);

/// The top level of the instances whose states carry ray-tracing data, with their records uploaded on `context`, and
/// its hash over their placements, materials and the identities of the traced states. Empty without such instances.
RaytraceScene buildTopLevelAS(ComputeCommandContext& context, std::span<const SculptLayerInstance> instances);

/// The settings of one trace: the current ones, with each studio light's softness as its shadow cone, and the field
/// of view and the depth of field of the frame's camera.
SculptRayTraceSettings makeTraceSettings(const RenderFrameInfo& frame);

/// Rows of the image's cells (of pixels, without pixel cycling), for a sample traced in parts.
struct RaytraceRows {
    uint32_t first = 0;
    uint32_t count = ~0u;
};

/// The rows of cells that a sample covers, and the cells of each row.
uint32_t raytraceCellRows(const RayTraceTextureSet& targets);
uint32_t raytraceCellColumns(const RayTraceTextureSet& targets);
/// The samples that a still of `sampleCount` traces: whole cycles of pixel cycling, so that each of its pixels has as
/// many as any other, and none has none.
uint32_t raytraceStillSamples(uint32_t sampleCount);

/// Traces one sample of `scene` into `targets`, seen as the frame's camera sees it, and adds it to the accumulation,
/// which starts again when the scene, the settings or the targets changed. False when something to trace is missing
/// (the programs, the targets, the structure or the volume), with nothing recorded.
/// With `rows`, only those rows: the call with the first row starts the sample.
/// With `eyes`, the targets hold one image for each, side by side, each its share of their width; a view of more than
/// one starts its accumulation again every frame.
bool rayTrace(ComputeCommandContext& context, const RaytraceScene& scene, bool sceneChanged,
              const RenderFrameInfo& frame, const RayTraceTextureSet& targets, RaytraceAccumulation& accumulation,
              bool still, bool extraFlag, RaytraceRows rows = {}, std::span<const ViewCamera> eyes = {});

/// Binds what a program that shows a traced image reads: its targets, the instance records, the image arguments, for
/// targets traced with `eyeCount` eyes, and the rectangles of a blit of all of it over all of each eye's viewport.
void bindRaytraceTargets(ComputeCommandContext& context, const RayTraceTextureSet& targets, const RaytraceScene& scene,
                         const RaytraceAccumulation& accumulation, const RenderFrameInfo& frame, uint32_t eyeCount = 1);

/// The seven planes of a traced image, width × height × 28 bytes: colour, normal and albedo as RGBA8, depth as f32
/// (0 for the background), and the high-dynamic-range colour as three interleaved f32. They come back in bands of
/// rows through one buffer of at most `kRaytraceReadBackBandBytes`, so that a large still needs no buffer of its
/// whole size; `bandRows` chooses smaller bands. Null when the device has no memory for the band.
using RaytracePlanes = std::shared_ptr<const std::vector<uint32_t>>;
RaytracePlanes copyRaytraceResult(RenderDevice& device, const RayTraceTextureSet& targets, const RenderFrameInfo& frame,
                                  const RaytraceAccumulation& accumulation, bool alpha, uint32_t bandRows = ~0u);
inline constexpr uint64_t kRaytraceReadBackBandBytes = uint64_t{32} << 20;

/// An off-screen view that renders ray-traced stills: a fixed number of accumulated samples of a camera at a size,
/// read back and written as image files on the thread pool. Main thread.
class RaytraceSceneView : public SceneView {
    MORVANE_RTTI_OBJECT(RaytraceSceneView, SceneView);

    explicit RaytraceSceneView(RenderDevice& device);
    ~RaytraceSceneView() override;

    /// Requests the process-wide programs and loads the blue-noise textures of `device`, unless they are there; the
    /// programs compile in the background from then on.
    static void loadPrograms(RenderDevice& device);

    /// The future holds the writer's result. A request that the device cannot hold, or that comes while the programs
    /// are compiling or the view is busy, fails with "Error.RaytraceSetupFail" before anything is traced.
    Future<Result> renderSnapshot(const RaytraceSnapshotRequest& request);

    /// Of the running still, from 0 to 1.
    float progress() const { return m_progress.load(); }
    const RaytraceAccumulation& accumulation() const { return raytraceStateOf(*this)->accumulation; }

protected:
    /// The view renders only the stills that it is asked for.
    void _renderView(RenderCommandContext&, const SceneGraph&, const RenderFrameInfo&) override {}

private:
    bool setup(const RaytraceSnapshotRequest& request);
    /// False when tracing could not start; a still of no samples traces nothing.
    bool capture(const RaytraceSnapshotRequest& request);
    /// The still as it stands, read back; null when the device has no memory for it.
    RaytracePlanes copyResult(const RaytraceSnapshotRequest& request);

    RaytraceViewState& state() { return ensureRaytraceState(*this); }
    /// Whether the samples of a capture that did not wait for them are still running; looks for at most 100 ns.
    bool capturePending();

    RenderDevice& m_device;
    /// While a capture runs.
    bool m_capturing = false;
    /// The last submission of a capture that did not wait, until it has run.
    std::shared_ptr<Fence> m_pendingCapture;
    std::atomic<float> m_progress = 0;
};

/// Renders a still a few rows at a time, each step a short stretch of the main thread's executor once a frame, so that
/// the window goes on; then writes it as `RaytraceSceneView::renderSnapshot` does, which refuses the same requests with
/// "Error.RaytraceSetupFail", among them those that come while the programs are compiling. Main thread.
Future<Result> renderSnapshotInSteps(RenderDevice& device, RaytraceSnapshotRequest request,
                                     std::shared_ptr<RaytraceStillProgress> progress);

/// A band of a still that renders in steps has at least this many rows of cells, and this many cells: on a device that
/// renders on the processors, each pass of a band ends when its slowest workgroup does, which on a busy machine is
/// often one whose thread was put aside, so that bands of fewer cells leave the processors idle for much of each and
/// a still takes a fifth longer or more.
inline constexpr uint32_t kMinStillBandRows = 16;
inline constexpr uint64_t kMinStillBandCells = 32768;

/// The rows of cells of a still's next band, of `columns` by `rows` cells, after a band of `lastRows` took
/// `lastMilliseconds` of the device: as many as take about `bandMilliseconds`, at most twice as many as the last, so
/// that one short measurement cannot hold up a frame, and no fewer than the least band. With no band yet, the least.
uint32_t nextStillBandRows(uint32_t lastRows, double lastMilliseconds, double bandMilliseconds, uint32_t columns,
                           uint32_t rows);

/// Whether a still that renders in steps is under way. Main thread.
bool raytraceStillRunning();

/// Ends the stills that render in steps: their futures fail with "Error.Aborted", and they let go of their buffers and
/// of the layers they trace. Main thread.
void endRaytraceStills();

/// Ends the stills and drops the programs' state and the blue-noise textures, before the device goes. Main thread.
void releaseRaytracePrograms();

/// How the ray-trace programs stand: compiling until each program and its pipeline are made, on the thread pool.
enum class RaytraceReadiness { Compiling, Ready, Missing };

/// They are requested at the first call, and never waited for. Main thread.
RaytraceReadiness raytraceProgramsReadiness(RenderDevice& device);
bool raytraceProgramsReady(RenderDevice& device);

/// The program that draws a traced picture into a view. Waits for the programs when they are not resolved yet: called
/// once a view has traced with them. Null when one of them failed to compile.
const ShaderTechnique* raytraceBlitTechnique(RenderDevice& device);

/// Leaves out of `instances` those without a layer and those whose layer has no surface yet: a still traces none of
/// them.
void keepTracedInstances(std::vector<SculptLayerInstance>& instances);

/// The device memory that a still of this size takes: its targets and its read-back.
uint64_t raytraceStillBytes(uint32_t width, uint32_t height);
/// Whether a device of these capabilities holds a still of this size: its targets in half its largest heap, and each
/// target within the device's largest image.
bool raytraceStillFits(const GpuCapabilities& device, uint32_t width, uint32_t height);

} // namespace morvane
