/*
 * Draws the developer's rendering controls and starts stills traced with them. The controls write
 * straight into two shared records, the scene graph's live frame record and the process's current
 * trace settings, so a change needs no apply step. A still goes through saveScreengrab, which
 * checks the output path and folder, has the application's callback fill the frame's record, sets
 * what is special to a still and hands the request to the editor. The outcome arrives later
 * through a shared progress object that the progress bar reads in each draw. Without a scene
 * graph, the ray tracing and Debug Viz sections stay empty and no still starts.
 */
#include "editor/host/RaytraceSettingsWindow.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <imgui.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/Editor.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/host/RenderSettingsSections.h"
#include "editor/host/SpotLightSection.h"
#include "engine/core/Log.h"
#include "engine/math/ViewCamera.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/render/RaytracePreset.h"
#include "sculpt/render/RaytraceSettings.h"
#include "sculpt/render/SculptViewTrace.h"

namespace zq {
namespace {

// Kept apart from the frame's render mode: "Trace" and switching on the acceleration structures
// while sculpting set it, while "Forward", "Reload Defaults" and stopDeveloperRayTracing clear it.
// "Load Preset" does not touch it here.
bool g_developerRayTracing = false;

// Relative to the user's assets directory, as is every output text.
constexpr std::string_view kDefaultOutput = "Images/raytrace";
// The slider ends below the greatest cycle, which stays reachable by snapping: moving up from 64
// to 70 gives 128.
constexpr int kMaxPixelCycleSlider = 100;
/// The frame time of the record that a still is traced with.
constexpr double kStillFrameSeconds = 1.0 / 60;

struct StillSize {
    const char* label;
    uint32_t width;
    uint32_t height;
};
// Each entry becomes one button that sets width and height together; the sample count stays as it
// is.
constexpr StillSize kStillSizes[] = {
    {" SD ", 640, 360}, {" HD ", 1280, 720}, {" FHD", 1920, 1080}, {" 4K ", 3840, 2160}, {" 8K ", 7680, 4320}};

// The combo's index is cast straight to HzbVisualizationMode, so the labels must keep the order of
// its values.
constexpr const char* kHzbVisualizations[] = {"Picture-in-picture", "Fullscreen"};
// Cast by index to RenderTargetDebugMode in the same way; a label added or moved here has to match
// the enumeration.
constexpr const char* kViewOutputs[] = {"Portal ID", "Depth", "Object ID", "Mask Object ID", "None"};

/// An integer slider over a float copy, whose result is truncated into the field.
bool intSlider(const char* label, uint32_t& value, float low, float high) {
    float shown = static_cast<float>(value);
    if (!ImGui::SliderFloat(label, &shown, low, high, "%.0f")) return false;
    // A value typed into the slider with Ctrl+click can lie outside its range. Clamping before the
    // cast matters, since converting a negative float to an unsigned integer is undefined: with a
    // low end of 0, a typed -3 becomes 0.
    value = static_cast<uint32_t>(std::clamp(shown, low, high));
    return true;
}

} // namespace

bool developerRayTracing() {
    return g_developerRayTracing;
}

void stopDeveloperRayTracing() {
    g_developerRayTracing = false;
}

// Walks the components and counts how deep the path stands below its start, by text alone and
// without asking the file system. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and
// is refused. Slash and backslash both separate, and an empty text passes.
bool staysInsideRoot(std::string_view text) {
    int depth = 0;
    while (!text.empty()) {
        const size_t end = text.find_first_of("/\\");
        const std::string_view component = text.substr(0, end);
        // The last component has no separator after it. Without the npos case, end + 1 would wrap
        // to 0, nothing would be removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (component == "..") {
            // Tested at each step and not on the final depth, because "../a" ends at 0 although it
            // has left the root on the way.
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            // Empty components, as in "a//b", and "." do not count as a level; otherwise a later
            // ".." could climb out unnoticed.
            ++depth;
        }
    }
    return true;
}

// From 4 to 5 the result is 8, and from 8 to 7 it is 4, so one slider step is enough to reach the
// neighbouring power. A move to 0 passes both roundings and the clamp turns it into 1. If both
// values are equal, nothing is rounded and only the clamp applies.
uint32_t snappedPixelCycle(uint32_t old, uint32_t moved) {
    uint32_t value = moved;
    if (value > old && !std::has_single_bit(value)) value = std::bit_ceil(value);
    if (value < old && !std::has_single_bit(value) && value != 0) value = std::bit_floor(value);
    return std::clamp<uint32_t>(value, 1, kMaxPixelCycle);
}

RaytraceSettingsWindow& raytraceSettingsWindow() {
    static RaytraceSettingsWindow window;
    return window;
}

RaytraceSettingsWindow::RaytraceSettingsWindow() {
    // The path set here and the one that setOutputText derives from the same default agree, so a
    // still can be taken before the text is ever changed.
    m_still.path = Path(PathRoot::UserAssetsDirectory, kDefaultOutput);
    m_still.writeRender = m_still.writeAlbedo = m_still.writeDepth = m_still.writeNormal = m_still.writeHdr = true;
    setOutputText(kDefaultOutput);
}

void RaytraceSettingsWindow::setOutputText(std::string_view text) {
    m_outputText.fill(0);
    // Copies at most 255 characters, which leaves the last byte of the zeroed buffer as the
    // terminator; a longer text is cut.
    std::memcpy(m_outputText.data(), text.data(), std::min(text.size(), m_outputText.size() - 1));
    // Judges the text as kept in the buffer, after any cut. When it is refused, m_still.path keeps
    // the last accepted path, and m_outputRefused is what stops a still from going there.
    m_outputRefused = !staysInsideRoot(m_outputText.data());
    if (!m_outputRefused) m_still.path = Path(PathRoot::UserAssetsDirectory, m_outputText.data());
}

void RaytraceSettingsWindow::draw(Editor& editor, const OrbitCamera& camera, const FrameRecordFill& fillFrame) {
    if (ImGui::CollapsingHeader("Ray tracing")) drawRayTracing(editor, camera, fillFrame);
    if (ImGui::CollapsingHeader("SSAO")) drawAmbientOcclusionSection();
    if (ImGui::CollapsingHeader("Global Directional Light")) drawGlobalDirectionalLightSection();
    if (ImGui::CollapsingHeader("Studio Directionals")) {
        drawStudioDirectionalsSection();
        drawSpotLightSection();
    }
    if (ImGui::CollapsingHeader("IBL")) drawImageBasedLightingSection();
    if (ImGui::CollapsingHeader("Background")) drawBackgroundSection();
    if (ImGui::CollapsingHeader("Ground plane")) drawGroundPlaneSection(editor);
    if (ImGui::CollapsingHeader("Scoped Out shading")) drawScopedOutShadingSection();
    if (ImGui::CollapsingHeader("Post")) drawPostSection();
    if (ImGui::CollapsingHeader("Sculpt")) drawSculptSection();
    if (ImGui::CollapsingHeader("Debug Viz")) drawDebugViz();
    // The OpenXR tree and the checkbox below it sit under no header, so they show even when every
    // section is closed.
    drawOpenXrTree();
    ImGui::Checkbox("show side by side VR on desktop", &developerRenderToggles().sideBySide);
}

void RaytraceSettingsWindow::drawRayTracing(Editor& editor, const OrbitCamera& camera,
                                            const FrameRecordFill& fillFrame) {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    SculptRayTraceSettings& settings = currentRayTraceSettings();

    ImGui::TextUnformatted("Render Mode:");
    ImGui::SameLine();
    if (ImGui::RadioButton("Forward", frame.renderMode == RenderMode::Forward)) {
        frame.renderMode = RenderMode::Forward;
        g_developerRayTracing = false;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton("Trace", frame.renderMode == RenderMode::Trace)) {
        frame.renderMode = RenderMode::Trace;
        g_developerRayTracing = true;
    }

    const Path preset = rayTracePresetPath();
    if (ImGui::Button("Reload Defaults")) {
        // Replaces the whole live record, so the switches under "Debug Viz", which live in it too,
        // return to their defaults along with the render mode.
        frame = RenderFrameInfo();
        settings = SculptRayTraceSettings();
        g_developerRayTracing = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Save Preset")) {
        const Result saved = saveRayTraceSettings(settings, frame, preset);
        // The message stays on show until the next save or load replaces it.
        m_presetMessage = saved.ok() ? "Saved" : saved.error().text();
    }
    ImGui::SameLine();
    if (ImGui::Button("Load Preset")) {
        const Result loaded = loadRayTraceSettings(settings, frame, preset);
        m_presetMessage = loaded.ok() ? "Loaded" : loaded.error().text();
    }
    if (!m_presetMessage.empty()) ImGui::TextUnformatted(m_presetMessage.c_str());

    // The pairs hold pointers into the settings, so writing through cycle changes the settings
    // although each pair is copied by the loop.
    for (auto [label, cycle] : {std::pair{"Pixel cycling frames per pixel X", &settings.pixelCycleX},
                                std::pair{"Pixel cycling frames per pixel Y", &settings.pixelCycleY}}) {
        int shown = static_cast<int>(*cycle);
        // The lower limit of 0 comes before the cast because a typed -1 would otherwise turn into
        // 4294967295; snappedPixelCycle then lifts 0 to 1.
        if (ImGui::SliderInt(label, &shown, 1, kMaxPixelCycleSlider, "%d"))
            *cycle = snappedPixelCycle(*cycle, static_cast<uint32_t>(std::max(shown, 0)));
    }

    // Reads the mode after the radio buttons and the preset buttons, so a change made in this draw
    // already decides whether the controls below appear.
    if (frame.renderMode != RenderMode::Trace) return;
    bool whileSculpting = buildRaytraceDataWhileSculpting();
    if (ImGui::Checkbox("Build raytracing acceleration structures while sculpting", &whileSculpting)) {
        setBuildRaytraceDataWhileSculpting(whileSculpting);
        // Switching the option on counts as asking for the traced view; switching it off leaves
        // that ask standing.
        if (whileSculpting) g_developerRayTracing = true;
    }
    drawTraceSettings();
    drawStillControls(editor, camera, fillFrame);
}

void RaytraceSettingsWindow::drawTraceSettings() {
    SculptRayTraceSettings& settings = currentRayTraceSettings();
    // The field holds the square root of the ray count: 4 here stands for 16 rays. The cost
    // therefore grows with the square of the slider.
    intSlider("AO rays sqrt", settings.aoSamplesSqrt, 0, kMaxSamplesPerAxis);
    ImGui::SliderFloat("aoRayMinLength", &settings.aoRayMinLength, 0, 0.001f, "%.7f");
    ImGui::SliderFloat("aoRayMaxLength", &settings.aoRayMaxLength, 0, 1, "%.3f");
    ImGui::SliderFloat("ao direct", &settings.aoDirectMulAmount, 0, 1, "%.3f");
    intSlider("shadow rays sqrt", settings.shadowSamplesSqrt, 0, kMaxSamplesPerAxis);
    // The switches are stored as numbers in the trace settings, while ImGui needs a bool to point
    // at. Each goes through a local and is written back only when clicked.
    bool reflections = settings.reflectionEnable != 0;
    if (ImGui::Checkbox("reflections", &reflections)) settings.reflectionEnable = reflections;
    ImGui::SliderFloat("strength", &settings.reflectionStrength, 0, 1, "%.3f");
    ImGui::SliderFloat("fade distance", &settings.reflectionFadeDistance, 0, 10, "%.3f");
    ImGui::SliderFloat("blur", &settings.reflectionBlur, 0, 0.1f, "%.3f");
    intSlider("diffuse bounces", settings.diffuseBounces, 0, kMaxDiffuseBounces);
    bool depthOfField = settings.dofEnable != 0;
    if (ImGui::Checkbox("DoF", &depthOfField)) settings.dofEnable = depthOfField;
    ImGui::SliderFloat("focus distance", &settings.focusDistance, 0, 9, "%.3f");
    ImGui::SliderFloat("focus blur", &settings.focusBlur, 0, 0.1f, "%.3f");
    bool aoDebug = settings.aoDebug != 0;
    if (ImGui::Checkbox("AO debug", &aoDebug)) settings.aoDebug = aoDebug;
    bool shadowDebug = settings.shadowDebug != 0;
    if (ImGui::Checkbox("shadow debug", &shadowDebug)) settings.shadowDebug = shadowDebug;
    ImGui::SliderFloat("ao lift", &settings.factors[0], 0, 1, "%.3f");
    ImGui::SliderFloat("shadow lift", &settings.factors[1], 0, 1, "%.3f");
}

void RaytraceSettingsWindow::drawStillControls(Editor& editor, const OrbitCamera& camera,
                                               const FrameRecordFill& fillFrame) {
    for (size_t i = 0; i < std::size(kStillSizes); ++i) {
        if (ImGui::Button(kStillSizes[i].label)) {
            m_still.width = kStillSizes[i].width;
            m_still.height = kStillSizes[i].height;
        }
        // Keeps the size buttons on one row; no call after the last one, or the input fields below
        // would join the row.
        if (i + 1 < std::size(kStillSizes)) ImGui::SameLine();
    }
    int still[3] = {static_cast<int>(m_still.sampleCount), static_cast<int>(m_still.width),
                    static_cast<int>(m_still.height)};
    if (ImGui::InputInt3("screenshot iterations width height ", still)) {
        // Limits the values while they are still signed, so that a negative entry cannot wrap to a
        // huge unsigned one. The sample count may be 0, but a side is at least 1, which keeps the
        // aspect ratio defined.
        m_still.sampleCount = static_cast<uint32_t>(std::max(still[0], 0));
        m_still.width = static_cast<uint32_t>(std::max(still[1], 1));
        m_still.height = static_cast<uint32_t>(std::max(still[2], 1));
    }
    // The alpha switch belongs to the trace settings and not to m_still; saveScreengrab carries it
    // over into the request.
    SculptRayTraceSettings& settings = currentRayTraceSettings();
    bool alpha = settings.saveAlpha != 0;
    if (ImGui::Checkbox("Save alpha channel", &alpha)) settings.saveAlpha = alpha;
    ImGui::Checkbox("Do Render", &m_still.writeRender);
    ImGui::Checkbox("Do Flat", &m_still.writeAlbedo);
    ImGui::Checkbox("Do Depth", &m_still.writeDepth);
    ImGui::Checkbox("Do Normal", &m_still.writeNormal);
    ImGui::Checkbox("Do Depth HDR", &m_still.writeHdr);
    if (ImGui::InputText("output file", m_outputText.data(), m_outputText.size())) setOutputText(m_outputText.data());
    if (m_outputRefused) ImGui::TextColored(ImVec4(1, 0.4f, 0.3f, 1), "The output file must stay in the assets folder");

    // A still counts as running until its progress reaches 1 or it is cancelled; meanwhile the
    // button is disabled, so that a second still does not start from here.
    const bool rendering = m_progress && m_progress->done < 1 && !m_progress->cancel;
    // Stills come from the ray-trace view, which exists only while the alternate view is on.
    if (feature::altView.get()) {
        ImGui::BeginDisabled(rendering);
        if (ImGui::Button("Save Screengrab")) saveScreengrab(editor, camera, fillFrame);
        ImGui::EndDisabled();
        ImGui::SameLine();
    }
    // Shows 0 before the first still; the width of -1 stretches the bar to the right edge.
    ImGui::ProgressBar(m_progress ? m_progress->done.load() : 0.0f, ImVec2(-1, 0));
}

// All refusals come before the flush and before m_progress is replaced, so a refused call leaves
// the progress of an earlier still on show.
bool RaytraceSettingsWindow::saveScreengrab(Editor& editor, const OrbitCamera& camera,
                                            const FrameRecordFill& fillFrame) {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return false;
    if (m_outputRefused) {
        logWarning("The still's output file {} leaves the assets folder", m_outputText.data());
        return false;
    }
    const Path folder = m_still.path.parent();
    // Tries to create the folder only when it is missing, and gives up here instead of after the
    // tracing.
    if (!folder.isDirectory() && !folder.createDirectory()) {
        logWarning("The folder {} of the still cannot be made", folder);
        return false;
    }
    // The frame comes from the application, as a frame of the window would.
    if (!fillFrame) return false;
    // Has to precede the request, so that sculpt updates still pending are handed on before the
    // still is asked for.
    editor.flushSculptUpdates();
    RaytraceSnapshotRequest request{.frame = graph->renderSettings(), .snapshot = m_still};
    // The still is traced as a frame of the window would be: "No Sun" and the other switches hold for it too.
    fillFrame(request.frame, kStillFrameSeconds);
    // This and the mode and snapshot flag below are set after fillFrame, which may write any part
    // of the record and could undo them. Trace mode is forced because a caller can come here while
    // the window renders forward.
    request.snapshot.alpha = currentRayTraceSettings().saveAlpha != 0;
    request.frame.renderMode = RenderMode::Trace;
    request.frame.snapshot = true;
    // The still sees what the window's camera sees (in the headset, what the head sees), in the still's own shape. The
    // window's camera looks at the room, where the hands may have carried the scene; the still's layers lie in the
    // scene.
    const float aspect = static_cast<float>(m_still.width) / static_cast<float>(std::max(m_still.height, 1u));
    request.frame.camera =
        reshapeViewCamera(placeViewCamera(request.frame.camera, camera.viewOrigin.inverse()), aspect);
    // Each still gets a progress object of its own. The continuation holds that object and not the
    // window's member, so an earlier still that ends late cannot mark a newer one as done.
    m_progress = std::make_shared<RaytraceStillProgress>();
    reportUnobservedException(
        editor.renderRaytraceImage(std::move(request), m_progress).thenValue([progress = m_progress](Result result) {
            if (!result.ok()) logSevere("Error saving screenshot: {}", result.error().text());
            // Set for a failed result as well, since the button stays disabled while this is below
            // 1. The failure itself shows in the log.
            progress->done = 1;
            return result;
        }));
    // True means that the still has started; whether it was written is known only when the
    // continuation runs.
    return true;
}

void RaytraceSettingsWindow::drawDebugViz() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    ImGui::Checkbox("No Sculpt", &frame.noSculpt);
    // The application keeps the camera of the first frozen frame until this is turned off.
    ImGui::Checkbox("Freeze Culling And LOD Camera", &frame.freezeCulling);
    if (ImGui::TreeNode("SceneDebugModeVisualize")) {
        // Draws one radio button of the group. All of them compare with and write the same field,
        // so choosing one deselects the others; sameLine puts the button to the right of the item
        // drawn before it.
        const auto mode = [&](const char* label, SceneDebugModeVisualize value, bool sameLine) {
            if (sameLine) ImGui::SameLine();
            if (ImGui::RadioButton(label, frame.debugVisualization == value)) frame.debugVisualization = value;
        };
        using enum SceneDebugModeVisualize;
        mode("None", None, false);
        mode("AO", AO, true);
        mode("Normals", Normals, true);
        mode("Tangents", Tangents, true);
        mode("Roughness", Roughness, true);
        mode("Cavity", Cavity, true);
        mode("Color", Color, false);
        mode("LightCount", LightCount, false);
        ImGui::Checkbox("Light Grid", &frame.showLightGrid);
        ImGui::SameLine();
        ImGui::Checkbox("Light Bounds", &frame.showLightBounds);
        mode("Helper Invocations", HelperInvocations, false);
        mode("Color Code Triangles", ColorCodeTriangles, false);
        mode("Color Code Transvoxel Blocks", ColorCodeTransvoxelBlocks, false);
        mode("Color Code LOD", ColorCodeLod, false);
        mode("Show Deformer Masks", ShowDeformerMasks, false);
        mode("Show Overdraw", ShowOverdraw, false);
        ImGui::TreePop();
    }
    ImGui::Checkbox("Debug Drawing Flicker", &frame.debugDrawingFlicker);
    int output = static_cast<int>(frame.renderTargetDebugMode);
    if (ImGui::Combo("View RT", &output, kViewOutputs, static_cast<int>(std::size(kViewOutputs))))
        frame.renderTargetDebugMode = static_cast<RenderTargetDebugMode>(output);
    ImGui::Checkbox("Culling Bounding Boxes", &frame.showCullingBounds);
    ImGui::Checkbox("Enable HZB Culling", &frame.hzbCulling);
    // The levels of the main view's pyramid; before the view has one, the level keeps to the first. The level keeps to
    // them whether or not the slider shows.
    const int lastLevel = std::max(developerRenderToggles().depthPyramidLevels - 1, 0);
    if (ImGui::TreeNode("HZB Visualization")) {
        ImGui::Checkbox("Visualize HZB Depth Pyramid", &frame.showDepthPyramid);
        if (frame.showDepthPyramid) {
            float level = static_cast<float>(frame.hzbMipLevel);
            // A typed level may exceed the slider's end; the clamp at the end of the method brings
            // it back in the same draw.
            if (ImGui::SliderFloat("HZB Mip Level", &level, 0, static_cast<float>(lastLevel), "%.0f"))
                frame.hzbMipLevel = static_cast<int32_t>(level);
            auto visualization = static_cast<int>(frame.hzbVisualizationMode);
            if (ImGui::Combo("HZB Visualization Mode", &visualization, kHzbVisualizations,
                             static_cast<int>(std::size(kHzbVisualizations))))
                frame.hzbVisualizationMode = static_cast<HzbVisualizationMode>(visualization);
        }
        ImGui::TreePop();
    }
    // Outside the tree on purpose: if the pyramid shrinks from 10 levels to 8 while the tree is
    // closed, a stored level of 9 still drops to 7.
    frame.hzbMipLevel = std::clamp(frame.hzbMipLevel, 0, lastLevel);
}

} // namespace zq
