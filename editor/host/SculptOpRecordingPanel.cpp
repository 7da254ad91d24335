/*
 * Records the sculpt operations made in the open scene and plays a recording back on it. Each draw
 * shows the instructions and then one of three states: recording, playing back or idle; a scenario
 * can be started, chosen or run only when idle. Choosing a scenario reads the file and opens its
 * scene, and running it uses it up. A failed stop, load or run leaves one message, drawn below the
 * controls.
 */
#include "editor/host/SculptOpRecordingPanel.h"

#include <imgui.h>

#include "editor/editing/Editor.h"
#include "editor/editing/recording/Playback.h"
#include "editor/editing/recording/SculptRecorder.h"
#include "engine/core/Log.h"
#include "engine/window/dialogs/NativeDialogs.h"

namespace zq {
namespace {

const ImVec4 kRed{1, 0, 0, 1};
const ImVec4 kGreen{0, 1, 0, 1};

/// The document's file, or the empty path for one that has none.
Path documentPath(const Editor& editor) {
    const EditorDocumentId& id = editor.documentId();
    // The path is dereferenced only after it is found to be set, so a titled document without one
    // gives the empty path too.
    return id.type == EditorDocumentId::Type::Titled && id.titledPath ? *id.titledPath : Path();
}

void drawInstructions() {
    ImGui::TextUnformatted("Recording instructions:");
    ImGui::TextUnformatted("1. Open a scene with all the layers you need.");
    ImGui::TextColored(kRed, "\t/!\\ saving alone is not enough, you _must_ open the scene to keep NodeIdxs stable.");
    ImGui::TextUnformatted("2. Hit the start button.");
    ImGui::TextUnformatted("3. Do some sculpt operations on any existing layer");
    ImGui::TextColored(kRed, "\t/!\\ split creates new layers, so operations on those new layers are probably unsafe.");
    ImGui::TextUnformatted("4. Hit the stop button.");
    ImGui::TextUnformatted("Your recording is in your log directory. See profile_playback for comparing branches.");
}

} // namespace

void SculptOpRecordingPanel::draw(const Services& services) {
    const Path target = recordingFilePath(documentPath(services.editor));
    drawInstructions();
    // Recording takes precedence over a run. A finished run leaves `m_playback` set but ready,
    // which counts as idle, so nothing has to clear it.
    if (sculptRecorder().isActive())
        drawRecording(target);
    else if (m_playback && !m_playback->isReady())
        ImGui::TextUnformatted("Playing back...");
    else
        drawIdle(services, target);
    if (m_error.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextWrapped("%s", m_error.c_str());
    ImGui::PopStyleColor();
}

void SculptOpRecordingPanel::drawRecording(const Path& target) {
    SculptRecorder& recorder = sculptRecorder();
    if (ImGui::Button("Stop")) {
        const ResultOf<Path> written = sculptRecorder().stop();
        // A stop that succeeds also clears the message of an earlier failure.
        m_error = written ? std::string() : std::string(written.error().text());
    }
    ImGui::Text("Recording... %zu ops", recorder.commandCount());
    ImGui::TextColored(kGreen, "To %s", target.toString().c_str());
}

void SculptOpRecordingPanel::drawIdle(const Services& services, const Path& target) {
    if (ImGui::Button("Start")) {
        sculptRecorder().start(documentPath(services.editor));
        m_error.clear();
    }
    ImGui::TextUnformatted("Not recording");
    ImGui::TextColored(kRed, "To %s", target.toString().c_str());
    ImGui::Separator();
    if (ImGui::Button("Select scenario")) selectScenario(services);
    ImGui::Text("Scenario: %s", m_scenarioPath.toString().c_str());
    // Tested after the button, since choosing may just have dropped the scenario. One without
    // operations shows its path but cannot be run.
    if (!m_scenario || m_scenario->commands.empty()) return;
    ImGui::Text("Number of ops: %zu", m_scenario->commands.size());
    if (ImGui::Button("Run scenario")) runScenario(services);
}

void SculptOpRecordingPanel::selectScenario(const Services& services) {
    const Path chosen = nativeOpenFileDialog({"zqrec"});
    // Cancelling the dialog drops the scenario chosen before, unlike a file that fails to read.
    if (chosen.empty() || chosen.toString().empty()) {
        m_scenarioPath = {};
        m_scenario.reset();
        return;
    }
    // A recording that does not read leaves the scenario and the document as they were.
    ResultOf<SculptRecording> read = readRecordingFile(chosen);
    if (!read) {
        m_error = std::string(read.error().text());
        logWarning("{}", m_error);
        return;
    }
    m_error.clear();
    m_scenarioPath = chosen;
    m_scenario = *std::move(read);
    // A recording of a document without a file plays on the open one.
    if (!m_scenario->scene.empty()) services.openScene(m_scenario->scene);
}

void SculptOpRecordingPanel::runScenario(const Services& services) {
    // Needs a scenario, which `drawIdle` has checked. When no group opens, the scenario is kept,
    // so the button can simply be pressed again.
    std::optional<EditorXaGroup> group = EditorXaGroup::open(services.editor, "Playback");
    if (!group) {
        m_error = "The scene is being changed: run the scenario once that is done";
        return;
    }
    m_error.clear();
    Future<std::vector<uint64_t>> times = playRecording(services.editor.graph(), m_scenario->commands, &*group);
    // The stored future is the one after the logging step, so "Playing back..." stays until the
    // times are logged on the main thread.
    m_playback =
        times.via(services.mainThread).thenValue([](std::vector<uint64_t> ticks) { logSculptPlaybackTimes(ticks); });
    // Another run needs the file chosen again, which also opens its scene again if it names one.
    m_scenarioPath = {};
    m_scenario.reset();
    group->commit();
}

} // namespace zq
