/*
 * Draws the developer controls for import subdivision and for the default export options, and
 * saves those options as a JSON preset. The controls edit the shared option records in place, with
 * no step to apply them. An export option that is unset stays unset until its control is used;
 * what the control shows until then is only a local default.
 */
#include "editor/host/ExportDebugPanel.h"

#include <imgui.h>

#include "editor/panels/ImportMeshDialog.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "exchange/options/ExportOptionsJson.h"

namespace zq {
namespace {

using meshio::ExportOptions;

/// A combo over an enumerated option, whose items stand for its values in order.
template <class Enum>
void enumCombo(const char* label, std::optional<Enum>& value, std::initializer_list<const char*> items) {
    // An unset option gives -1, which the combo shows as no selection. The check on the index
    // keeps -1 from being cast to the enumeration.
    int index = value ? int(*value) : -1;
    if (ImGui::Combo(label, &index, items.begin(), int(items.size())) && index >= 0) value = Enum(index);
}

void optionCheckbox(const char* label, std::optional<bool>& value) {
    // Unset looks the same as false, and the option gets a value only on a click.
    bool checked = value.value_or(false);
    if (ImGui::Checkbox(label, &checked)) value = checked;
}

} // namespace

Path exportDebugPresetPath() {
    return Path(PathRoot::DataDirectory, "DebugPreset.json");
}

Result saveExportDebugPreset(const Path& file) {
    const std::string text = meshio::exportOptionsText(meshio::exportDefaults(), 4);
    // Written beside the preset and put in its place once whole, so that a full disk leaves the last preset intact.
    PendingFile pending(file);
    const std::unique_ptr<File> out = pending.path().open(OpenMode::Write);
    // Each failure is logged with its own step, while the caller gets the same error for all of
    // them.
    const auto failed = [&](const char* step) {
        logSevere("Failed to {} Export Preset file at path {:s}", step, file.toString());
        return Result(LocId::format("Error.CannotWrite_s", file.toString()));
    };
    if (!out) return failed("open");
    if (!out->writeAll(text)) return failed("write to");
    // Buffered data may fail to reach the disk only at the flush or the close, so both are checked
    // before the commit replaces the last preset.
    if (!out->flush()) return failed("flush");
    if (!out->close()) return failed("close");
    if (!pending.commit()) return failed("replace");
    logInfo("Wrote {}", file.toString());
    return {};
}

void guiMeshIoDebugPanel() {
    if (ImGui::CollapsingHeader("Subdivide", ImGuiTreeNodeFlags_DefaultOpen)) {
        meshio::ImportOptions& import = importDialogOptions();
        ImGui::Checkbox("Adaptive", &import.subdivideAdaptive);
        if (import.subdivideAdaptive)
            ImGui::SliderFloat("Max edge length", &import.subdivideDensity, 1, 4096, "%.4f",
                               ImGuiSliderFlags_Logarithmic);
    }
    guiExportDebugPanel();
}

void guiExportDebugPanel() {
    ExportOptions& options = meshio::exportDefaults();
    // The button is drawn only while the header is open, because `&&` stops before it otherwise.
    // The result can be dropped since a failure has already been logged.
    if (ImGui::CollapsingHeader("Presets") && ImGui::Button("Save Preset"))
        static_cast<void>(saveExportDebugPreset(exportDebugPresetPath()));
    if (ImGui::CollapsingHeader("Raw Mesh", ImGuiTreeNodeFlags_DefaultOpen)) {
        enumCombo("Mesher: ", options.mesher, {"Marching Cubes (classic)", "Dual Contouring", "Dual Marching Cubes"});
        // An unset mesher equals neither value compared here, so it falls through to the last
        // branch and shows the same controls as Marching Cubes.
        if (options.mesher == meshio::Mesher::DualContouring) {
            optionCheckbox("hard edges", options.contourHardEdges);
            // A local copy, so that merely showing 1 does not set the option.
            float length = options.contourEdgeLength.value_or(1);
            if (ImGui::InputFloat("edge length", &length, 0, 0, "%f")) options.contourEdgeLength = length;
            optionCheckbox("quadratic interpolation", options.contourQuadraticInterpolation);
        } else if (options.mesher == meshio::Mesher::DualMarchingCubes) {
            optionCheckbox("Compute sdf normals", options.computeSdfNormals);
        } else {
            enumCombo("LOD", options.rawMeshLod, {"Lowest", "Low", "Medium", "High", "Highest"});
            optionCheckbox("Compute sdf normals", options.computeSdfNormals);
        }
    }
    if (ImGui::CollapsingHeader("Decimate", ImGuiTreeNodeFlags_DefaultOpen)) {
        float weight = options.normalWeight.value_or(0);
        // As with the edge length, the option is written only when the slider moves.
        if (ImGui::SliderFloat("Normal weight", &weight, 0, 100, "%.4f")) options.normalWeight = weight;
        enumCombo("Recompute normals post decimation", options.recomputeNormals,
                  {"Use existing", "Uniform", "Angle", "Area"});
    }
}

} // namespace zq
