/*
 * Lets a developer pick one sculpt layer of the scope in an ImGui panel and inspect its distance
 * field. The draw call rebuilds the list of layers each time, keeps the selection by entry
 * pointer, and hands the settings to the surface renderer as a request. A surface rebuild goes to
 * the layer's manager as a job, while the counts and the search for jumps run at once on the
 * published state. Found pairs stay in the object with their own pose, so that drawBadPairs needs
 * nothing from the panel.
 */
#include "editor/host/LevelSetDebugger.h"

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "engine/devui/ImGuiText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {
namespace {

constexpr float kMinimumTolerance = 1, kMaximumTolerance = 3;
const color4 kBadPairColor{1, 0, 0.5f, 1};

// One choice of the combo box. The entry is borrowed from the instance cache; the null entry of
// the "off" item means that no layer is shown.
struct LayerItem {
    std::string label;
    const FormBigDataEntry* entry = nullptr;
    Pose pose;
};

/// "off", then each instance in scope of a layer, once for each instance.
std::vector<LayerItem> layerItems(const Editor& editor) {
    std::vector<LayerItem> items{{.label = "off"}};
    const InstanceCache& cache = editor.instanceCache();
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const FormBigDataEntry* entry = cache.formEntry[instance];
        if (!cache.inScope[instance] || !entry || !entry->layer) continue;
        items.push_back({.label = fmt::format("Layer {}", static_cast<const void*>(entry->layer.get())),
                         .entry = entry,
                         .pose = cache.pose[instance]});
    }
    return items;
}

/// The range of the settings' voxel fields: the domain of the voxels.
constexpr float kFirstVoxel = -524288, kLastVoxel = 524287;

bool combo(const char* label, int& value, std::span<const char* const> items) {
    return ImGui::Combo(label, &value, items.data(), static_cast<int>(items.size()));
}

/// A whole number, dragged as a float and cut back to a whole one.
void voxelField(const char* label, int& value) {
    // A float holds whole numbers exactly up to 2^24, so voxels between -2^19 and 2^19 - 1 survive
    // the trip through the drag field.
    float edited = static_cast<float>(value);
    if (ImGui::DragFloat(label, &edited, 1.0f, kFirstVoxel, kLastVoxel, "%.0f")) value = static_cast<int>(edited);
}

} // namespace

void guiLevelSetDebugger(LevelSetDebuggerSettings& settings) {
    // The order of the names in these lists matters: the settings store the index, and
    // levelSetDebugRequest compares it with fixed numbers. A name added in the middle would shift
    // the meaning of those after it.
    static constexpr const char* kModes[] = {"Normals", "Gradient Norm", "Gradient Norm Errors", "Isovalues",
                                             "Isovalues (smoothed)"};
    static constexpr const char* kGrids[] = {"No Grid", "Black Grid", "White Grid"};
    static constexpr const char* kContours[] = {"No Isocontours", "Black Isocontours", "White Isocontours"};
    static constexpr const char* kPrints[] = {"Dont Print Isovalues", "Print Black Isovalues", "Print White Isovalues"};
    static constexpr const char* kSchemes[] = {"Light Color Scheme", "Dark Color Scheme"};
    static constexpr const char* kSlices[] = {"Z slice", "Y slice", "X slice", "All Planes"};
    combo("Visualize", settings.visualizationMode, kModes);
    combo("Grid", settings.gridMode, kGrids);
    combo("Isocontours", settings.isocontoursMode, kContours);
    combo("Isovalues", settings.printMode, kPrints);
    combo("Color Scheme", settings.colorScheme, kSchemes);
    combo("Plane Slice", settings.planeSlice, kSlices);
    voxelField("Offset Z", settings.offsetZ);
    voxelField("Min X", settings.minX);
    voxelField("Max X", settings.maxX);
    voxelField("Min Y", settings.minY);
    voxelField("Max Y", settings.maxY);
    static constexpr const char* kNotes[] = {"notes:",
                                             "  'gradient norm' is the norm (magnitude) of the gradient,",
                                             "  which should be 1.0 for a signed distance field. you should",
                                             "  see white everywhere in the narrow band, and black elsewhere.",
                                             "",
                                             "  'gradient norm errors' shows any gradient norms that are",
                                             "  not within(0.9 .. 1.1) in red. you should see green everywhere",
                                             "  if the SDF is in good shape."};
    for (const char* line : kNotes)
        ImGui::TextUnformatted(line);
}

LevelSetDebugRequest levelSetDebugRequest(const LevelSetDebuggerSettings& settings,
                                          std::shared_ptr<SculptLayer> layer) {
    const auto flag = [](bool on) { return on ? 1u : 0u; };
    const int mode = settings.visualizationMode;
    // Bits 0, 1 and 2 select the Z, Y and X slices, in the order of the combo box, and 7 sets all
    // three. The clamp at the lookup keeps an index outside 0 to 3 within the table.
    constexpr uint32_t kPlaneMasks[] = {1, 2, 4, 7};
    // Must stay a power of two for the mask, and agree with the shift by 3 below. Offset 13
    // becomes voxel 5 of block 1, and offset -1 becomes voxel 7 of block -1, since -1 * 8 + 7 =
    // -1.
    constexpr int kBlockVoxels = 8;
    return {.layer = std::move(layer),
            .regionMin = {settings.minX, settings.minY},
            .regionMax = {settings.maxX, settings.maxY},
            .params = {.showNormals = flag(mode == 0),
                       .showGradientNorm = flag(mode == 1),
                       .showGradientNormErrors = flag(mode == 2),
                       .showIsovalues = flag(mode == 3 || mode == 4),
                       .smoothIsovalues = flag(mode == 4),
                       .blackGrid = flag(settings.gridMode == 1),
                       .whiteGrid = flag(settings.gridMode == 2),
                       .blackIsocontours = flag(settings.isocontoursMode == 1),
                       .whiteIsocontours = flag(settings.isocontoursMode == 2),
                       .printBlackIsovalues = flag(settings.printMode == 1),
                       .printWhiteIsovalues = flag(settings.printMode == 2),
                       .darkColorScheme = flag(settings.colorScheme == 1),
                       .planeMask = kPlaneMasks[std::clamp(settings.planeSlice, 0, 3)],
                       // The voxel within its block, and the block, which an arithmetic shift rounds down.
                       .voxelOffset = settings.offsetZ & (kBlockVoxels - 1),
                       .blockOffset = settings.offsetZ >> 3}};
}

void LevelSetDebugger::forceUpdateSurface(const std::shared_ptr<SculptLayer>& layer) {
    // The job holds the layer, so that it runs even if the layer leaves the document meanwhile.
    layer->manager().submit(layer, [keep = layer](SculptLevelSet& levelSet) {
        // Marked first, so that the refresh takes in the whole layer and not just blocks that were
        // already dirty.
        levelSet.markAllBlocksDirty();
        levelSet.refreshSurface();
    });
}

void LevelSetDebugger::countUntruncated(const cow<SculptState>& state) {
    // Runs on the calling thread through a temporary level set, so draw does it on a button press
    // and not in each frame.
    m_statistics = SculptLevelSet(state).distanceStatistics();
}

void LevelSetDebugger::findDistanceJumps(const cow<SculptState>& state, const Pose& sceneFromLayer) {
    m_badPairs = SculptLevelSet(state).findDiscontinuities(m_tolerance);
    // Kept with the pairs, since the selection or the layer's pose may change before they are
    // drawn. The scale turns voxels into layer units: at a resolution of 64, one voxel measures
    // 1/64.
    m_debugPose = sceneFromLayer * Pose{Quat(), Vec3(0), 1 / state->resolution};
}

void LevelSetDebugger::drawBadPairs(PrimitiveDraw& draw) const {
    const Mat4 matrix = m_debugPose.toMatrix();
    const Vec3 half(0.5f);
    for (const Discontinuity& pair : m_badPairs)
        draw.addLine(Vec3(pair.voxel) + half, Vec3(pair.neighbour) + half, matrix, kBadPairColor, kBadPairColor);
}

void LevelSetDebugger::draw(const Editor& editor) {
    const std::vector<LayerItem> items = layerItems(editor);
    // The list may have shrunk since the last call. Index 0 exists whatever the scope holds,
    // because layerItems starts with the "off" item.
    if (m_selected < 0 || m_selected >= int(items.size())) m_selected = 0;
    if (items[m_selected].entry != m_entry) {
        // Instances may have moved within the list, so the remembered entry is looked up again.
        // The old pointer is compared but not followed here, as its entry may be gone.
        const auto same = std::ranges::find(items, m_entry, &LayerItem::entry);
        if (same != items.end()) m_selected = int(same - items.begin());
    }
    // Has no captures, so that it converts to the plain function pointer ImGui takes; the list
    // arrives through the data pointer. The text points into that list, which outlives the call.
    const auto label = [](void* data, int index, const char** text) {
        *text = (*static_cast<const std::vector<LayerItem>*>(data))[index].label.c_str();
        return true;
    };
    ImGui::Combo("Layer to Visualize", &m_selected, label, const_cast<std::vector<LayerItem>*>(&items),
                 int(items.size()));
    // Compared before m_entry is replaced. Switching between two instances of the same entry keeps
    // the counts, as they belong to the layer and not to its placement.
    if (items[m_selected].entry != m_entry) m_statistics = {};
    m_entry = items[m_selected].entry;
    ImGui::Separator();
    if (!m_entry || !m_entry->layer) return;

    const std::shared_ptr<SculptLayer> layer = m_entry->layer;
    // Taken before the buttons, so the diagnostics below don't see a rebuild requested in the same
    // call.
    const cow<SculptState> state = layer->publishedState();
    guiLevelSetDebugger(m_settings);
    if (SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance())
        renderer->levelSetDebugRequest = levelSetDebugRequest(m_settings, layer);
    ImGui::Separator();
    if (ImGui::Button("Force update surface")) forceUpdateSurface(layer);
    if (ImGui::Button("Update untruncated stats")) countUntruncated(state);
    imguiTextFmt("Total    {:16}", m_statistics.total);
    imguiTextFmt("NaN      {:16}", m_statistics.nan);
    imguiTextFmt("Inf      {:16}", m_statistics.infinite);
    imguiTextFmt("NotTrunc {:16}", m_statistics.untruncated);
    ImGui::SliderFloat("Max tolerated dist", &m_tolerance, kMinimumTolerance, kMaximumTolerance, "%.3f");
    // Takes the pose of the selected instance: two instances of one layer give the same pairs in
    // different places.
    if (ImGui::Button("Update bad blocks")) findDistanceJumps(state, items[m_selected].pose);
    imguiTextFmt("Num bad blocks: {}", m_badPairs.size());
}

LevelSetDebugger& levelSetDebugger() {
    static LevelSetDebugger debugger;
    return debugger;
}

} // namespace zq
