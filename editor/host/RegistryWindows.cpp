/*
 * Fills the developer windows with ImGui controls, which are rebuilt on every call, so these
 * functions have to run inside an ImGui frame. Values behind a setting, an atomic or a global flag
 * are copied to a local, edited there and written back when the control reports a change; plain
 * switches are edited in place through a pointer. Some changes need a second step, such as passing
 * new levels to the loggers or rebuilding the cached stamps. The two request functions draw no
 * controls: they ask another part to show its own panel and close the host's window once that
 * panel has been closed.
 */
#include "editor/host/RegistryWindows.h"

#include <array>
#include <utility>

#include <imgui.h>
#include <spdlog/spdlog.h>

#include "editor/feedback/DebugSpaces.h"
#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/app/KeyboardPanel.h"
#include "engine/core/Log.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/SpdlogSettings.h"
#include "engine/xr/VrUtil.h"
#include "sculpt/convert/GpuDistanceStage.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/resolution/UpresDebugValues.h"
#include "sculpt/ops/warp/WarpDebug.h"

namespace zq {
namespace {

// In pixels, for the combo boxes alone; ImGui puts their labels to the right of them.
constexpr float kLevelChooserWidth = 100;

/// A checkbox over a setting: a click stores the new value, which tells the setting's observers.
bool settingCheckbox(const char* label, DeclaredProperty<bool>& setting) {
    // ImGui edits through a plain pointer, which the setting doesn't offer, so the box works on a
    // copy.
    bool value = setting.get();
    if (!ImGui::Checkbox(label, &value)) return false;
    setting.set(value);
    return true;
}

// The combo's index is cast straight to spdlog's level, so the labels must keep the enumeration's
// order, from trace at 0 to off at 6. Picking "warn" gives index 3, which is spdlog::level::warn.
// Returns true only in the frame of a pick.
bool levelChooser(const char* label, DeclaredProperty<spdlog::level::level_enum>& setting) {
    static constexpr const char* kLevels[] = {"trace", "debug", "info", "warn", "err", "critical", "off"};
    int level = setting.get();
    if (!ImGui::Combo(label, &level, kLevels, static_cast<int>(std::size(kLevels)))) return false;
    setting.set(static_cast<spdlog::level::level_enum>(level));
    return true;
}

// ImGui can't edit an atomic through a pointer. The copy goes back only on a click, so frames
// without one never overwrite what another thread has stored.
bool atomicCheckbox(const char* label, std::atomic<bool>& value) {
    bool shown = value.load();
    if (!ImGui::Checkbox(label, &shown)) return false;
    value.store(shown);
    return true;
}

// As with the checkbox, the store happens only while the slider reports a change.
void atomicSlider(const char* label, std::atomic<float>& value, float least, float greatest) {
    float shown = value.load();
    if (ImGui::SliderFloat(label, &shown, least, greatest, "%.3f")) value.store(shown);
}

} // namespace

void drawLoggingWindow() {
    ImGui::TextUnformatted("Changes take effect immediately, but do not persist. You can also edit");
    ImGui::TextUnformatted("<repo>/Pelago/pelago/data/base.config or");
    ImGui::TextUnformatted("<repo>/Pelago/pelago/data/users/<username>.config");
    ImGui::PushItemWidth(kLevelChooserWidth);
    // Both results are taken before they are tested. Joining the two calls with || would skip the
    // second combo, and make it vanish, in the frame in which the first one changes.
    const bool global = levelChooser(settings::spdlogGlobalLevel.name().c_str(), settings::spdlogGlobalLevel);
    const bool veltrix = levelChooser(settings::spdlogVeltrixLevel.name().c_str(), settings::spdlogVeltrixLevel);
    ImGui::PopItemWidth();
    if (!global && !veltrix) return;
    // Both levels are applied whichever of the two changed.
    spdlog::default_logger()->set_level(settings::spdlogGlobalLevel.get());
    // spdlog returns null when no logger is registered under this name; the choice then stays in
    // the setting alone.
    if (const std::shared_ptr<spdlog::logger> logger = spdlog::get("veltrix"))
        logger->set_level(settings::spdlogVeltrixLevel.get());
}

void requestKeyboardPanel() {
    // The panel's close button closes the window that asks for it.
    if (keyboardPanelClosed()) {
        // The early return matters: going on would switch the keyboard setting on again in the
        // frame in which the panel was closed.
        if (EditorUISystem* host = EditorUISystem::instance()) host->closeWindow("Zq::Keyboard");
        return;
    }
    // Runs in each frame while the window is open, so the setting is written only when it is off;
    // its observers would otherwise be told in every frame.
    if (!settings::debugInternalKeyboard.get()) settings::debugInternalKeyboard.set(true);
}

// Reading the closed flag also clears it, so one close is handled once. If it stayed set, the
// window would close again as soon as it was next opened.
void requestVrDebugWindow() {
    if (!gVrUtil) return;
    // The input's own window stands in front of this one, which follows it as its frame, and closes with it.
    if (std::exchange(gVrUtil->m_debugWindowClosed, false)) {
        if (EditorUISystem* host = EditorUISystem::instance()) host->closeWindow("Zq::VrUtil");
        return;
    }
    // Moves and resizes the ImGui window being drawn into, so this must be called between its
    // Begin and End. While no place is known the window keeps its own.
    if (const auto& place = gVrUtil->m_debugWindowPlace) {
        ImGui::SetWindowPos({place->position.x, place->position.y});
        ImGui::SetWindowSize({place->size.x, place->size.y});
    }
    gVrUtil->m_showDebugWindow = true;
}

void drawPastruneWindow() {
    // ImGui finds windows by title: a second Begin with the same title in a frame appends to that
    // window. End has to follow whatever Begin returns.
    ImGui::Begin("Pastrune");
    ImGui::TextUnformatted("Pastrune is disabled");
    ImGui::End();
}

void drawSomnarDebugger(Core& core) {
    settingCheckbox("Discretize Brush", settings::discretizeParametricStamps);
    // Read again after the checkbox, so the dependent switch appears or goes in the frame of the
    // click.
    if (!settings::discretizeParametricStamps.get()) return;
    // Stamps already in the cache were made with the old value, so a change has them discretized
    // again. Without a coordinator only the setting is stored.
    if (settingCheckbox("Clean Stamp", settings::cleanDiscretizedStamps))
        if (Coordinator* coordinator = core.coordinator())
            coordinator->toolShared().parametricStampCache.discretizeAgain();
}

void drawUpresWindow() {
    struct Choice {
        const char* label;
        UpresMethod method;
    };
    // Each label carries its own method, so the order here only sets the order on screen, except
    // that the last entry shares its line with the "debug color" box.
    static constexpr Choice kMethods[] = {{"mesh2sdf", UpresMethod::Legacy},
                                          {"linear", UpresMethod::Linear},
                                          {"tricubic", UpresMethod::Cubic},
                                          {"Tiny MLP", UpresMethod::TinyMLP},
                                          {"Better MLP", UpresMethod::BetterMLP},
                                          {"Bigger Better MLP", UpresMethod::BiggerBetterMLP},
                                          {"Bigger Better Blend MLP", UpresMethod::BiggerBetterBlendMLP}};
    static constexpr Choice kHalfMethods[] = {{"Half Tiny MLP", UpresMethod::HalfTinyMLP},
                                              {"Half Better MLP", UpresMethod::HalfBetterMLP}};
    // The window shows the method in use, which differs from the stored one while the learned methods are off or
    // lack their networks: only a press stores a method, so that showing the window keeps the user's choice.
    int method = static_cast<int>(getUpresMethod());
    // Gathered with |=, which doesn't short-circuit, so every button is drawn even after one was
    // pressed. Pressing the button that is already lit counts as well and stores the method in
    // use.
    bool chosen = false;
    for (const Choice& choice : kMethods)
        chosen |= ImGui::RadioButton(choice.label, &method, static_cast<int>(choice.method));
    ImGui::SameLine();
    atomicCheckbox("debug color", upresDebugValues.debugColor);
    atomicSlider("flat_surface_gradient_threshold", upresDebugValues.flatSurfaceGradientThreshold, 0, 0.1f);
    atomicSlider("smooth_surface_cosine_threshold", upresDebugValues.smoothSurfaceCosineThreshold, 0, 1);
    // Shares the local `method` with the first loop, so the two lists act as one group in which a
    // single button is lit.
    for (const Choice& choice : kHalfMethods)
        chosen |= ImGui::RadioButton(choice.label, &method, static_cast<int>(choice.method));
    if (chosen) setUpresMethod(static_cast<UpresMethod>(method));
}

void drawSpacesWindow() {
    static constexpr DebugSpace kToolSpaces[] = {DebugSpace::Pointer, DebugSpace::PipStarting, DebugSpace::PipSnapped,
                                                 DebugSpace::Cursor};
    ImGui::Begin("Spaces");
    if (ImGui::Button("clear")) debugSpaceSwitches.on.fill(false);
    ImGui::SameLine();
    // Adds these spaces to whatever is on; the others keep their state.
    if (ImGui::Button("tools"))
        for (const DebugSpace space : kToolSpaces)
            debugSpaceSwitches[space] = true;
    // One index serves the names, the colours and the switches, so the three must stay in the same
    // order.
    for (size_t space = 0; space < kDebugSpaceCount; ++space) {
        const std::string name(kDebugSpaceNames[space]);
        // The swatches all have the label "##col"; without an id of its own for each row they
        // would collide. The checkbox takes its id from the name.
        ImGui::PushID(name.c_str());
        const color4& colour = debugSpaceColors[space];
        ImGui::ColorButton("##col", {colour.r, colour.g, colour.b, colour.a});
        ImGui::PopID();
        ImGui::SameLine();
        ImGui::Checkbox(name.c_str(), &debugSpaceSwitches.on[space]);
    }
    ImGui::End();
}

void guiWarpDebug(WarpTool& tool, const InputBinder& input) {
    WarpTool::FieldViews& views = tool.fieldViews();
    ImGui::Checkbox("Visualize Screw Curve", &views.showScrewCurve);
    ImGui::Checkbox("Visualize Hedgehogs", &views.showHedgehogs);
    ImGui::Checkbox("Visualize Displacement Field", &views.showDisplacementField);
    ImGui::Checkbox("Visualize Pathlines", &views.showPathlines);

    // The lock is copied, changed by the box, the input or both, and written back in every frame.
    // A click and a release in the same frame cancel out.
    bool locked = tool.deformersLocked();
    ImGui::Checkbox("Deformers locked (SPACE to toggle)", &locked);
    if (input.wasReleased(NamedInput::ToolApply)) locked = !locked;
    tool.setDeformersLocked(locked);

    if (ImGui::Button("Load locked deformers"))
        if (const Result loaded = tool.loadLockedDeformers(); !loaded) logWarning("{}", loaded.error());
    // Asks the tool again instead of using the copy, so the button follows a lock or a load made
    // just above. While unlocked the button isn't drawn at all.
    if (tool.deformersLocked() && ImGui::Button("Save locked deformers"))
        if (const Result saved = tool.saveLockedDeformers(); !saved)
            logWarning("Can't save the locked deformers: {}", saved.error());
}

void drawWarpToolDebug(Core& core) {
    // Pairs a label with a pointer to a member, so one loop can draw all the switches; a new one
    // needs only a row in the table.
    struct Switch {
        const char* label;
        bool warp::DebugSwitches::* value;
    };
    static constexpr Switch kSwitches[] = {
        {"Apply Move", &warp::DebugSwitches::applyMove},
        {"Show Vertices", &warp::DebugSwitches::showVertices},
        {"Show AABB", &warp::DebugSwitches::showAabb},
        {"Show Blocks To Move", &warp::DebugSwitches::showBlocksToMove},
        {"Show Blocks In AABB but Not In Move Volume", &warp::DebugSwitches::showBlocksInAabbButNotInMoveVolume},
        {"Show Boundary Blocks", &warp::DebugSwitches::showBoundaryBlocks},
        {"Show Moved Blocks", &warp::DebugSwitches::showMovedBlocks},
        {"Show Spans", &warp::DebugSwitches::showSpans},
        {"Show Spheres", &warp::DebugSwitches::showSpheres},
        {"Show Deformed AABB", &warp::DebugSwitches::showDeformedAabb}};
    for (const Switch& entry : kSwitches)
        ImGui::Checkbox(entry.label, &(warp::warpDebugSwitches().*entry.value));
    ImGui::InputFloat("Integrator maximum error", &warp::warpDebugSwitches().integratorMaxError);
    ImGui::Separator();
    // This flag and the two below are edited through copies and written only on a click.
    bool onGpu = useGpuMeshToSdf;
    if (ImGui::Checkbox("Enable GPU mesh to SDF", &onGpu)) useGpuMeshToSdf = onGpu;
    // The conversions log how long their stages took.
    bool profiling = meshToSdfProfiling;
    if (ImGui::Checkbox("Mesh to SDF profiling", &profiling)) meshToSdfProfiling = profiling;
    // The warp logs how long its steps took and the memory that its mesh and volume held.
    bool timing = sculptTimingLogsEnabled;
    if (ImGui::Checkbox("Sculpt timing logs", &timing)) sculptTimingLogsEnabled = timing;

    Coordinator* coordinator = core.coordinator();
    if (!coordinator) return;
    const ToolName current = coordinator->currentToolName();
    // This test also guards the cast below: static_cast checks nothing at run time, so a tool name
    // may be let through here only if its tool is a WarpTool.
    if (current != ToolName::InelasticWarp && current != ToolName::ElasticWarp) return;
    ImGui::Separator();
    ImGui::TextUnformatted(current == ToolName::InelasticWarp ? "Stretch Warp" : "Elastic Warp");
    guiWarpDebug(static_cast<WarpTool&>(coordinator->currentTool()), core.input());
}

} // namespace zq
