#include "editor/panels/camera/GuiNodeProperty.h"

#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/camera/CameraLens.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kSidePadding = 16;
constexpr float kSectionSpacing = 8;
/// The size that the aspect control starts from when the camera's aspect is none of the presets.
constexpr uint32_t kDefaultWidth = 1920, kDefaultHeight = 1080;
constexpr float kAspectTolerance = 0.01f;

/// A picture size of the camera's aspect, doubled so that 11 : 8.5 is whole: 22 by 17.
std::pair<uint32_t, uint32_t> pictureSizeOf(float aspect) {
    std::pair<uint32_t, uint32_t> size{kDefaultWidth, kDefaultHeight};
    for (const AspectPreset& preset : kAspectPresets) {
        const auto wide = uint32_t(2 * preset.width), high = uint32_t(2 * preset.height);
        if (std::abs(aspect - preset.width / preset.height) < kAspectTolerance) size = {wide, high};
        if (std::abs(aspect - preset.height / preset.width) < kAspectTolerance) size = {high, wide};
    }
    return size;
}

/// Primitive layers can be switched off as a whole; a camera is still inspected then. The primitives and their CSG
/// options are edited from inside their layer only.
bool showsPrimitives(const Editor& editor) {
    return feature::primLayer.get() && editor.isScopeInCsg();
}

/// A scrolling column takes only the height that its parent gives it: in a panel that hugs its content, as the
/// headset's are, it would take none and show nothing.
Overflow columnOverflow() {
    const GuiCore* core = GuiCore::updating();
    return !core || core->scrollsTallPanels() ? Overflow::Scroll : Overflow::Contain;
}

} // namespace

NodeRef GuiNodeProperty::_findSelectedCamera(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    const NodeRef scope = graph.resolve(editor.scopeGet().node);
    if (!scope) return {};
    for (const NodeRef child : graph.children(scope))
        if (graph.isSelected(child) && graph.type(child) == NodeType::Camera) return child;
    return {};
}

bool GuiNodeProperty::hasContent(const GuiAccessibleState& state) const {
    if (!state.editor || !state.editor->hasDocument()) return false;
    const Editor& editor = *state.editor;
    return _findSelectedCamera(editor) ||
           (showsPrimitives(editor) && (!GuiPrimitiveProperty::selectedPrimitives(editor).empty() ||
                                        !GuiPrimitiveProperty::csgSelection(editor).empty()));
}

void GuiNodeProperty::gui(const GuiAccessibleState& state) {
    if (!state.editor || !state.editor->hasDocument()) return;
    // On the desktop the column takes what the tool panel leaves of the view's height, and scrolls beyond it.
    const auto outer = zgui::gui().add(
        Col{.alignV = Align::Start,
            .zone = {.overflow = columnOverflow(), .padding = Insets::sides(kSidePadding, 0, kSidePadding, 0)}});
    const auto sections = zgui::gui().add(Col{.spacing = kSectionSpacing, .hugV = true});
    if (const NodeRef camera = _findSelectedCamera(*state.editor)) _guiCamera(*state.editor, camera);
    if (!showsPrimitives(*state.editor)) return;
    m_primitives._guiPrimitive(state);
    m_primitives._guiCsgOptions(state);
}

void GuiNodeProperty::_guiCamera(Editor& editor, NodeRef camera) {
    NodeGraph& graph = editor.graph();
    CameraConfig config = graph.getCameraConfig(camera);
    const auto write = [&](const CameraConfig& changed) {
        auto group = EditorXaGroup::open(editor, "Node Inspector UI");
        if (!group) return;
        group->checkpoint();
        graph.setCameraConfig(camera, changed);
        graph.markDirty(camera, NodeDirty::Camera);
    };
    if (guiCameraLens(config, true)) write(config);

    auto [width, height] = pictureSizeOf(config.aspect);
    int preset = -1;
    bool chosen = false;
    const float aspect = guiAspectRatio(true, width, height, preset, &chosen);
    // Only a choice of the user's changes the camera: showing an aspect that no preset has is no reason to write.
    if (chosen && aspect != 0 && aspect != config.aspect) {
        config.aspect = aspect;
        write(config);
    }
}

} // namespace zq
