// The developer windows whose content the editor's frame draws, while the developer interface shows them.

#include <imgui.h>

#include <optional>

#include "editor/host/ColorPickerTest.h"
#include "editor/host/Core.h"
#include "editor/host/NodeGraphDumps.h"
#include "editor/host/WarpDebugVisuals.h"
#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/ImGuiText.h"
#include "engine/devui/profiling/TimerPanel.h"
#include "engine/draw/PrimitiveDraw.h"

namespace zq {
namespace {

const ImVec4 kChecksColour{1, 0, 0, 1};

/// Where the graph and instance dumps stand before the eye, in its frame (x right, y ahead, z up), in scene units.
constexpr Vec3 kNodeGraphDumpOffset{0.02f, 0.5f, 0.16f};
constexpr Vec3 kInstanceCacheDumpOffset{0.2f, 0.5f, 0.16f};
/// In the headset the dumps stand just beyond the support hand instead, side by side.
constexpr Vec3 kNodeGraphHandOffset{0.02f, 0.15f, 0.08f};
constexpr Vec3 kInstanceCacheHandOffset{0.2f, 0.15f, 0.08f};
/// The scope path's and the hover path's columns, left of the graph dump.
constexpr Vec3 kScopePathOffset{-0.15f, 0, 0};
constexpr Vec3 kHoverPathOffset{-0.30f, 0, 0};

/// A frame before the eye whose xy plane faces it, x to the right and y up.
Mat4 dumpFrame(const Pose& eye, Vec3 offset) {
    Mat4 facing;
    facing[0] = {1, 0, 0, 0};
    facing[1] = {0, 0, 1, 0};
    facing[2] = {0, -1, 0, 0};
    facing[3] = {offset, 1};
    return eye.toMatrix() * facing;
}

bool developerInterfaceShown() {
    const EditorUISystem* host = EditorUISystem::instance();
    return EditorUISystem::isFrameOpen() && host && host->isShown();
}

} // namespace

void Core::addStatusLine(std::string line) {
    addOrRepeatMessage(m_statusLines, std::move(line), static_cast<uint64_t>(Clock::ticks()));
}

void Core::beginProfilingFrame() {
    if (std::exchange(m_frameTimerOpen, false)) Timers::pop();
    if (developerInterfaceShown() && developerWindows.showInAppTimers) {
        if (ImGui::Begin("In-app timers")) {
            ImGui::TextUnformatted("Config: ");
            ImGui::SameLine();
            ImGui::TextUnformatted("Release");
            ImGui::TextColored(kChecksColour, "CHECKS ENABLED");
            ImGui::Separator();
            imguiTextFmt("{} instances:", m_editor.hasDocument() ? m_editor.instanceCache().count() : 0);
            Timers::drawPanel();
        }
        ImGui::End();
    }
    Timers::newFrame();
    Timers::push("Frame");
    m_frameTimerOpen = true;
}

void Core::drawDeveloperViews() {
    if (!developerInterfaceShown()) return;
    const ScopedTimer timer("Debug");
    PrimitiveDraw* primitives = g_primitiveDraw;
    if (developerWindows.showColorPickerDebug) {
        // The preview stands in the scene, where the hands carry it in the headset.
        std::optional<ScopedDrawTransform> scene;
        if (primitives) scene.emplace(*primitives, worldFromScene());
        drawColorPickerTest(*m_colorPickerTest, primitives);
    }
    if (primitives) {
        const ScopedTimer warps("Warp Debug Draw");
        warp::drawDebugVisuals(*primitives);
    }
    if (developerWindows.showArbiter) m_services.arbiter.drawDebugWindow();
    // The dumps give way to the palette while the desktop pointer is not in use.
    const bool dumpsShown = primitives && m_editor.hasDocument() &&
                            !(m_services.arbiter.isRunning(Interaction::Palette) &&
                              !m_services.input.isDown(NamedInput::PointerInputInUse));
    // The controllers' user reads them beside the support hand, the desktop's in front of the camera, which stands in
    // the scene where the hands carried it.
    const bool spatial = m_services.input.isDown(NamedInput::SpatialInputInUse);
    const Pose anchor =
        spatial ? m_services.input.pose(NamedInput::RugFromSupportDevice) : worldFromScene() * m_camera.getPose();
    const Vec3 graphOffset = spatial ? kNodeGraphHandOffset : kNodeGraphDumpOffset;
    const Vec3 cacheOffset = spatial ? kInstanceCacheHandOffset : kInstanceCacheDumpOffset;
    if (developerWindows.showNodeGraph) {
        if (ImGui::Begin("Node Graph"))
            ImGui::Checkbox("show instance and handle info", &developerWindows.showInstanceInfo);
        ImGui::End();
        if (dumpsShown) {
            // Each push is taken in the frame of the one below it.
            const ScopedDrawTransform dump(*primitives, dumpFrame(anchor, graphOffset));
            drawDebugNodeGraph(m_editor, *primitives, {.showInstanceInfo = developerWindows.showInstanceInfo});
            {
                const ScopedDrawTransform scope(*primitives, Mat4::fromTranslation(kScopePathOffset));
                drawDebugPath(m_editor, m_editor.scopePath().elements, *primitives);
            }
            const ScopedDrawTransform hover(*primitives, Mat4::fromTranslation(kHoverPathOffset));
            drawDebugPath(m_editor, m_editor.hoverState().hitPath.elements, *primitives);
        }
    }
    if (developerWindows.showInstanceCache && dumpsShown) {
        const ScopedDrawTransform dump(*primitives, dumpFrame(anchor, cacheOffset));
        drawDebugInstanceCache(m_editor, *primitives);
    }
    if (developerWindows.noiseMakerDebugFlag && primitives) m_noise.drawDebugMarkers(*primitives);
    if (developerWindows.showStatus && !m_statusLines.empty()) {
        const ScopedTimer status("LogInfoStatus Gui");
        if (ImGui::Begin("Status"))
            for (const LoggedMessage& line : m_statusLines)
                drawAssertionLogEntry(line, std::nullopt);
        ImGui::End();
    }
}

} // namespace zq
