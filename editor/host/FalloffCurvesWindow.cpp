/*
 * Draws the editor of one falloff curve: its plot, its function and parameters, and a table of all
 * the curves. On each draw the curve is sampled into a pixel buffer, uploaded to a texture that
 * the window keeps, and shown as an image. The controls change the shared curve in place and
 * report an edit through `markFalloffCurvesEdited`. The plot is made before the controls run, so
 * an edit appears in the image one draw later.
 */
#include "editor/host/FalloffCurvesWindow.h"

#include <algorithm>
#include <string_view>

#include <imgui.h>

#include "engine/devui/ImGuiText.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "sculpt/ops/deform/Falloff.h"

namespace zq {
namespace {

// The alpha is the top byte of the packed pixel, so both colours are opaque.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

struct HelpText {
    std::string_view function;
    const char* help;
};

constexpr HelpText kHelpTexts[] = {
    {"Linear", "linear() applies no falloff, and uses no parameters."},
    {"Pow", "pow() raises the falloff to the power of the 0th parameter.\nIt is the same as: pow(falloff, param0)."},
    {"Sphere",
     "sphere() is the sphere falloff function that Blender uses. It uses no parameters.\nIt is the same as: "
     "sqrt(t * 2.0f - t * t);"},
    {"EaseOut",
     "easeOut() is the ease out function:\n1 - pow(1-t, param0)\n\nThis is the same as CSS's EaseOutQuad, "
     "EaseOutCubic, etc.\nTo do the opposite (EaseIn), use pow() with the same param0"},
    {"SmoothStep", "smoothstep(). This is the falloff profile used <= v1.3 of Formwell.\nIt uses no parameters."},
    {"Smoother",
     "smoother() is an interpolation kernel of three parameters that maps 0..1 onto 0..1: it passes "
     "through (param0, param1), and param2 sets its slope there.\nTry the three parameters in an online "
     "graph of the formula."},
};

// A function without a help text gives an empty string rather than null, so the result can be
// printed directly.
const char* helpOf(std::string_view function) {
    const auto found = std::ranges::find(kHelpTexts, function, &HelpText::function);
    return found == std::end(kHelpTexts) ? "" : found->help;
}

// Gives -1 for a function that is not in the list. The combo shows that as no selection, and the
// callers check for it before they index.
int functionIndexOf(const FalloffCurve& curve) {
    const auto functions = falloffFunctions();
    const auto found = std::ranges::find(functions, curve.function, &FalloffFunction::function);
    return found == functions.end() ? -1 : int(found - functions.begin());
}

} // namespace

std::vector<uint32_t> FalloffCurvesWindow::plot(int32_t curve) {
    std::vector<uint32_t> pixels(size_t{kPlotSize} * kPlotSize, kBlack);
    const FalloffCurve& shown = falloffCurve(curve);
    for (int column = 0; column < kPlotSize; ++column) {
        // Columns sample from 0 up to just below 1. Row 0 is the top of the image, hence `1 -
        // value`: a value of 1 lands in row 0 and a value of 0 in the last row.
        const float value = shown(float(column) / kPlotSize);
        const int row = int((1 - value) * (kPlotSize - 1));
        // A value outside 0..1 after an edit leaves its column empty.
        if (row >= 0 && row < kPlotSize) pixels[size_t(row) * kPlotSize + size_t(column)] = kWhite;
    }
    return pixels;
}

void FalloffCurvesWindow::guiFalloffCurves(RenderDevice& device, int32_t index) {
    // Also covers a tool without a curve, and must come before the index is used on the table.
    if (index < 0 || index >= kFalloffCurveCount) return;
    FalloffCurve& curve = editableFalloffCurves()[size_t(index)];
    const std::vector<uint32_t> pixels = plot(index);
    auto context = device.beginRenderContext("MakeFalloffVizTexture");
    // Made on first use and kept; each later frame refills it.
    if (m_plot.empty()) {
        m_plot = Texture(device, {.width = kPlotSize, .height = kPlotSize, .format = PixelFormat::RGBA8}, pixels.data(),
                         context.get());
    } else {
        context->updateTexture(m_plot, PixelRect::ofSize(kPlotSize, kPlotSize), kPlotSize, pixels.data());
    }
    // Submitted before the image is queued, so the texture is filled by the time the interface is
    // rendered.
    device.submit(std::move(context));
    // Dear ImGui keeps this address until it renders the frame, so the texture has to be a member
    // and not a local.
    ImGui::Image(&m_plot, {float(kPlotSize), float(kPlotSize)});
    imguiTextFmt("Falloff Curve {}", curve.nameId);

    const auto functions = falloffFunctions();
    int chosen = functionIndexOf(curve);
    // Without captures the lambda converts to the plain function pointer that the combo takes, and
    // the function list reaches it through `data`. The `const_cast` below only satisfies that
    // signature, as the list is read as const here.
    const auto name = [](void* data, int item, const char** text) {
        *text = static_cast<const FalloffFunction*>(data)[item].name;
        return true;
    };
    bool edited = false;
    if (ImGui::Combo("Function", &chosen, name, const_cast<FalloffFunction*>(functions.data()),
                     int(functions.size()))) {
        curve.function = functions[size_t(chosen)].function;
        edited = true;
    }
    // Taken after the combo, so the fields already match a function chosen in this frame. With no
    // known function there are no fields.
    const int parameters = chosen >= 0 ? functions[size_t(chosen)].parameterCount : 0;
    // Room for three parameters, so no function in the list may declare more: `InputScalarN` reads
    // and writes as many floats as it is told.
    float values[3] = {curve.p0, curve.p1, curve.p2};
    if (parameters == 1) edited |= ImGui::InputFloat("Params", &values[0], 0, 0, "%f");
    if (parameters > 1) edited |= ImGui::InputScalarN("Params", ImGuiDataType_Float, values, parameters);
    // Written back on every draw; without an edit these are the values just read.
    curve.p0 = values[0];
    curve.p1 = values[1];
    curve.p2 = values[2];
    ImGui::NewLine();
    // The help is looked up by the displayed name, so a renamed function needs its entry in
    // `kHelpTexts` renamed too.
    if (chosen >= 0) ImGui::TextUnformatted(helpOf(functions[size_t(chosen)].name));
    if (edited) markFalloffCurvesEdited();

    if (!ImGui::CollapsingHeader("Curve Table")) return;
    // `EndTable` may be called only when `BeginTable` returned true, hence the early return.
    if (!ImGui::BeginTable("table", 5)) return;
    for (const char* heading : {"Curve Name", "Function", "Param0", "Param1", "Param2"})
        ImGui::TableSetupColumn(heading);
    ImGui::TableHeadersRow();
    for (const FalloffCurve& row : falloffCurves()) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.nameId);
        ImGui::TableNextColumn();
        const int function = functionIndexOf(row);
        // A curve whose function is not in the list keeps its row, with "?" for the name.
        ImGui::TextUnformatted(function >= 0 ? functions[size_t(function)].name : "?");
        for (const float parameter : {row.p0, row.p1, row.p2}) {
            ImGui::TableNextColumn();
            imguiTextFmt("{}", parameter);
        }
    }
    ImGui::EndTable();
}

} // namespace zq
