#include "editor/editing/recording/SculptRecorder.h"

#include "editor/editing/recording/RecordingFile.h"
#include "engine/core/Log.h"

namespace zq {

SculptRecorder& sculptRecorder() {
    static SculptRecorder recorder;
    return recorder;
}

void SculptRecorder::start(Path scene) {
    m_scene = std::move(scene);
    m_active = true;
    setSculptCommandListener([this](const SculptCommand& command) { m_commands.push_back(command); });
}

ResultOf<Path> stopSculptRecording() {
    SculptRecorder& recorder = sculptRecorder();
    if (recorder.m_commands.empty()) {
        recorder.m_active = false;
        setSculptCommandListener({});
        return Path();
    }
    const Path file = recordingFilePath(recorder.m_scene);
    if (const Result written = writeRecordingFile(file, {.scene = recorder.m_scene, .commands = recorder.m_commands});
        !written) {
        logWarning("{}", written.error());
        return written.error();
    }
    logInfo("Recorded {} sculpt operations in {}", recorder.m_commands.size(), file);
    recorder.m_commands.clear();
    recorder.m_scene = {};
    recorder.m_active = false;
    setSculptCommandListener({});
    return file;
}

} // namespace zq
