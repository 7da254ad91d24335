/*
 * Tunes the shapes that the tools share by taking the tuning by reference at every draw and
 * letting the widgets write straight into its fields. This code caches nothing between frames, so
 * a value changed elsewhere shows at the next draw.
 */
#include "editor/host/ToolSharedWindow.h"

#include <imgui.h>

#include "editor/tools/shared/Applicator3D.h"

namespace zq {

void guiToolSharedTuning() {
    ToolSharedTuning& tuning = toolSharedTuning();
    // Lengths show four decimals because ImGui rounds a dragged value to its format: over a range
    // of 0.05, its default of three would leave only steps of 0.001.
    const auto length = [](const char* label, float& value, float most) {
        ImGui::SliderFloat(label, &value, 0, most, "%.4f");
    };
    length("bubble halfheight", tuning.bubbleHalfHeight, 0.05f);
    length("bubble radius", tuning.bubbleRadius, 0.05f);
    length("tail radius elbow", tuning.tailRadiusElbow, 0.05f);
    length("tail elbow bend min", tuning.tailElbowBendMin, 0.25f);
    length("tail elbow bend max", tuning.tailElbowBendMax, 0.25f);
    length("tail bend ramp", tuning.tailBendRamp, 1);
    length("tail pointer bend min", tuning.tailPointerBendMin, 0.25f);
    length("tail pointer bend max", tuning.tailPointerBendMax, 0.25f);
    ImGui::SliderFloat("tail dot spacing", &tuning.tailDotSpacing, 0, 2, "%.3f");
    ImGui::SliderFloat("tail alpha", &tuning.tailAlpha, 0, 1, "%.3f");
    length("pointer radius", tuning.pointerRadius, 0.05f);
    // The range starts at 1, so dragging can't bring the spacing down to zero.
    ImGui::SliderFloat("pointer spacing", &tuning.pointerSpacing, 1, 5, "%.3f");
    ImGui::Checkbox("show pointer grab hitzone", &tuning.showPointerGrabHitZone);
    ImGui::Checkbox("show extrema guides", &tuning.showExtremaGuides);
    ImGui::Checkbox("show tail controls", &tuning.showTailControls);
    ImGui::Checkbox("show tail obb", &tuning.showTailBox);
    ImGui::Checkbox("show selector segment", &tuning.showSelectorSegment);
}

} // namespace zq
