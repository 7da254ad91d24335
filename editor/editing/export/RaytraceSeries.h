#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/document/instances/InferredBounds.h"
#include "editor/document/records/CameraConfig.h"
#include "sculpt/render/RaytraceSceneView.h"

namespace zq {

class Editor;

/// A camera at `distance` from the middle of the box, along `direction` in the box's frame, looking back at the middle
/// with `up` as its up. A negative distance frames the box: 2.5 times half its extent along the direction.
Pose cameraPoseForBounds(const InferredBounds& bounds, Vec3 direction, Vec3 up, float distance = -1);

/// The stills of a rotating series and the text of its camera data file, which lists its size, its field of view and
/// each camera's pose.
struct RaytraceSeries {
    std::vector<RaytraceSnapshotRequest> stills;
    Path cameraData;
    std::string cameraText;
};

/// 45 cameras that circle the content in steps of 8°, looking at its middle, each a still of 512 × 512 pixels and 50
/// samples under the Scratch root in a folder named by the local date and the file name of the titled `document`
/// without its last extension (an untitled one gives the time instead). The stills have no instances yet.
RaytraceSeries rotatingSeries(const InferredBounds& bounds, const std::tm& localTime,
                              const std::optional<Path>& document, const RenderFrameInfo& frame);

/// One camera of the scene, as a series of stills sees it.
struct SeriesCamera {
    /// The camera node's slot, which names its still.
    uint32_t slot = 0;
    Pose pose;
    CameraConfig config;
};

/// A still of each camera: 512 pixels on its shorter side at the camera's aspect, 50 samples, "cam_{file}_{slot}"
/// under the Scratch root with the whole file name of the titled `document` (empty when untitled), with its colour as
/// the normal image only.
std::vector<RaytraceSnapshotRequest> cameraSeries(std::span<const SeriesCamera> cameras,
                                                  const std::optional<Path>& document, const RenderFrameInfo& frame);

/// Renders the stills one after another, a few rows a frame on the main thread, all with the instances that the
/// renderer draws when the series starts. The future holds the first failure, or success, or "Error.Aborted" for a
/// series that the program ends; it has no executor, and completes on the main thread or on the thread that writes a
/// still's files. Main thread.
Future<Result> renderSeries(std::vector<RaytraceSnapshotRequest> stills,
                            std::shared_ptr<RaytraceStillProgress> progress);

/// Writes a series of 45 stills that circle the content of the scope (all that is visible in it with
/// `frameAllVisible`, else the selection's inferred centre), with a file of their cameras, rendering them one after
/// another a few rows a frame. Nothing happens for an empty scope. The future holds the first failure, or success.
/// Main thread.
Future<Result> captureRotatingSeries(const Editor& editor, bool frameAllVisible,
                                     std::shared_ptr<RaytraceStillProgress> progress);
/// A still of each Camera node of the scene through its own lens, rendered like the rotating series; a warning and
/// "Error.RaytraceNothingToRender" without layers to trace. Main thread.
Future<Result> captureCameraSeries(const Editor& editor, std::shared_ptr<RaytraceStillProgress> progress);

} // namespace zq
