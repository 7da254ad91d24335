// While the pointer rests on a symmetry or repetition button, the view shows the glyph of the mirror or of the radial
// copies that the button concerns: about the active layer for the brush's symmetry, about the scope for the nodes'
// repetition. The editor draws the glyphs from what this keeps.

#include "editor/tools/Coordinator.h"

namespace zq {
namespace {

/// A request keeps its preview for this many frames, so that it does not flicker while the signal comes and goes.
constexpr int32_t kPreviewHoldFrames = 3;

} // namespace

void Coordinator::_updatePreviewRequests(const ToolFrame& frame) {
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
    if (preview.mirrorShown) --preview.mirrorHold;
    if (preview.radialShown) --preview.radialHold;
}

} // namespace zq
