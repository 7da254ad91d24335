#include "editor/host/LevelSetDebugger.h"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "engine/devui/ImGuiText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {
namespace {

constexpr float kMinimumTolerance = 1, kMaximumTolerance = 3;
const color4 kBadPairColor{1, 0, 0.5f, 1};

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

} // namespace

void LevelSetDebugger::forceUpdateSurface(const std::shared_ptr<SculptLayer>& layer) {
    // The job holds the layer, so that it runs even if the layer leaves the document meanwhile.
    layer->manager().submit(layer, [keep = layer](SculptLevelSet& levelSet) {
        levelSet.markAllBlocksDirty();
        levelSet.refreshSurface();
    });
}

void LevelSetDebugger::countUntruncated(const cow<SculptState>& state) {
    m_statistics = distanceStatistics(SculptLevelSet(state));
}

void LevelSetDebugger::findDistanceJumps(const cow<SculptState>& state, const Pose& sceneFromLayer) {
    m_badPairs = findDiscontinuities(SculptLevelSet(state), m_tolerance);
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
    if (m_selected < 0 || m_selected >= int(items.size())) m_selected = 0;
    if (items[m_selected].entry != m_entry) {
        const auto same = std::ranges::find(items, m_entry, &LayerItem::entry);
        if (same != items.end()) m_selected = int(same - items.begin());
    }
    const auto label = [](void* data, int index, const char** text) {
        *text = (*static_cast<const std::vector<LayerItem>*>(data))[index].label.c_str();
        return true;
    };
    ImGui::Combo("Layer to Visualize", &m_selected, label, const_cast<std::vector<LayerItem>*>(&items),
                 int(items.size()));
    if (items[m_selected].entry != m_entry) m_statistics = {};
    m_entry = items[m_selected].entry;
    ImGui::Separator();
    if (!m_entry || !m_entry->layer) return;

    const std::shared_ptr<SculptLayer> layer = m_entry->layer;
    const cow<SculptState> state = layer->publishedState();
    if (ImGui::Button("Force update surface")) forceUpdateSurface(layer);
    if (ImGui::Button("Update untruncated stats")) countUntruncated(state);
    imguiTextFmt("Total    {:16}", m_statistics.total);
    imguiTextFmt("NaN      {:16}", m_statistics.nan);
    imguiTextFmt("Inf      {:16}", m_statistics.infinite);
    imguiTextFmt("NotTrunc {:16}", m_statistics.untruncated);
    ImGui::SliderFloat("Max tolerated dist", &m_tolerance, kMinimumTolerance, kMaximumTolerance, "%.3f");
    if (ImGui::Button("Update bad blocks")) findDistanceJumps(state, items[m_selected].pose);
    imguiTextFmt("Num bad blocks: {}", m_badPairs.size());
}

void drawLevelSetDebugger(const Editor& editor) {
    static LevelSetDebugger debugger;
    debugger.draw(editor);
    if (PrimitiveDrawSystem* draw = PrimitiveDrawSystem::instance()) debugger.drawBadPairs(*draw->primitiveDraw());
}

} // namespace zq
