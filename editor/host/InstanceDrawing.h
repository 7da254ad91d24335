#pragma once

#include <cstdint>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptOverlapPairs.h"

namespace morvane {
class PrimitiveDraw;
struct PreviewVertex;
} // namespace morvane

namespace zq {

class CameraHoverPreview;
class Editor;
struct MovePreview;
class ZqMeshRenderer;

/// Which of the visible instances `drawInstances` lists.
enum class VisibilityMode : int32_t {
    All = 0,
    /// Only those that stand out: in scope, and selected while anything is selected (with the move tool, in scope).
    ShownOnly = 2,
};

/// Lists what the sculpted-surface renderer draws this frame: each visible occurrence of a layer, with its material,
/// its highlight flags and the deformation that `preview` shows on it. With the move tool, the selection and what is
/// out of scope are shown as such, and with the live boolean preview on, the layers marked to subtract or intersect are
/// paired in `overlaps` with what they overlap. Each visible occurrence of an imported model goes to `meshes` for this
/// frame, tinted while the move tool has it selected; without a renderer, models are not drawn and each says so.
/// With the developer switch "show instance bounds", each shown instance's bounds and axes go to `lines`. A member of a
/// CSG tree that is under the pointer, focused or selected gets its outline in `outlines`, as line segments in the
/// colour of its operation; an outline not yet known is worked out only early in the call, so a frame with many new
/// ones shows the rest in the next frames.
///
/// Each camera is drawn from the model "big/models/Camera.glb" to `meshes`, or as a box and a cone in `lines` until the
/// model has loaded, in the colours of its state; a camera selected while the move tool is active shows the edges of
/// what it sees in `lines`. An orthographic camera that the desktop's view looks through, `cameraLookedThrough`, is
/// left out while no headset shows the scene. The picture that `cameraPreview` takes of a camera leaves out that
/// camera's own model.
void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive, VisibilityMode visibility,
                   const MovePreview& preview, std::vector<SculptLayerInstance>& layers, SculptOverlapPairs& overlaps,
                   ZqMeshRenderer* meshes = nullptr, PrimitiveDraw* lines = nullptr,
                   std::vector<PreviewVertex>* outlines = nullptr, NodeRef cameraLookedThrough = {},
                   bool headsetShown = false, const CameraHoverPreview* cameraPreview = nullptr);

} // namespace zq
