// While the pointer rests on a symmetry or repetition button, the view shows the plane that a mirror would reflect in
// or the plane that radial copies turn in: about the active layer for the brush's symmetry, about the scope for the
// nodes' repetition.

#include "editor/editing/Editor.h"
#include "editor/tools/Coordinator.h"

namespace zq {
namespace {

/// A request keeps its preview for this many frames, so that it does not flicker while the signal comes and goes.
constexpr int32_t kPreviewHoldFrames = 3;
/// Without bounds to go by, the planes are this large in the scene.
constexpr float kDefaultPreviewRadius = 0.25f;
/// The planes reach this far beyond what they cut.
constexpr float kPreviewMargin = 1.25f;
const color4 kMirrorPlaneColor{0.35f, 0.6f, 1, 0.3f};
const color4 kRadialPlaneColor{1, 0.6f, 0.3f, 0.3f};

Vec3 axisOf(const Pose& frame, int32_t axis) {
    const Vec3 axes[] = {frame.xAxis(), frame.yAxis(), frame.zAxis()};
    return normalize(axes[std::clamp(axis, 0, 2)]);
}

} // namespace

void Coordinator::updatePreviewRequests(Editor& editor, const ToolFrame& frame) {
    SymmetryPreview& preview = m_symmetryPreview;
    const zgui::SignalTable& signals = frame.signals;
    const auto request = [&](std::initializer_list<Signal> mirror, std::initializer_list<Signal> radial,
                             SymmetryPreview::Source source) {
        for (const Signal signal : mirror)
            if (signals.isSet(signal)) preview.mirrorHold = kPreviewHoldFrames, preview.source = source;
        for (const Signal signal : radial)
            if (signals.isSet(signal)) preview.radialHold = kPreviewHoldFrames, preview.source = source;
    };
    request({Signal::ShowBrushMirror}, {Signal::ShowBrushRadial, Signal::ShowBrushKaleidoscope},
            SymmetryPreview::Source::Brush);
    request({Signal::ShowNodeMirror}, {Signal::ShowNodeRadial, Signal::ShowNodeKaleidoscope},
            SymmetryPreview::Source::Node);
    preview.mirrorShown = preview.mirrorHold > 0;
    preview.radialShown = preview.radialHold > 0;
    if (!preview.mirrorShown && !preview.radialShown) return;

    // The brush's symmetry is the active layer's own; the repetition of the selected children is taken about the
    // scope node.
    const NodeGraph& graph = editor.graph();
    Pose sceneFromFrame;
    Aabb3f bounds = Aabb3f::empty();
    Repetition symmetry;
    if (preview.source == SymmetryPreview::Source::Brush) {
        const NodeRef layer = editor.getActiveLayer(&sceneFromFrame, &bounds);
        if (layer) symmetry = graph.getSymmetries(layer);
    } else {
        sceneFromFrame = editor.sceneFromScopeNode();
        const std::vector<NodeRef> selected = editor.childrenInScope(ChildFilter::Selected);
        if (!selected.empty()) symmetry = graph.getRepetitions(selected.front());
    }
    const float reach = bounds.isEmpty() ? kDefaultPreviewRadius
                                         : kPreviewMargin * absScale(sceneFromFrame) * length(bounds.halfExtents());
    // The mirror that the button would turn on, which radial copies keep on their axis.
    Repetition mirrored = symmetry;
    mirrored.mirrorEnable = true;
    if (preview.mirrorHold-- > 0)
        m_visuals.discs.push_back({.center = sceneFromFrame.position,
                                   .normal = axisOf(sceneFromFrame, mirrored.effectiveMirrorAxis()),
                                   .radius = reach,
                                   .color = kMirrorPlaneColor});
    if (preview.radialHold-- > 0)
        m_visuals.discs.push_back({.center = sceneFromFrame.position,
                                   .normal = axisOf(sceneFromFrame, symmetry.radialAxis),
                                   .radius = reach,
                                   .color = kRadialPlaneColor});
}

} // namespace zq
