/*
 * Gathers sculpt commands through the command listener from start to stop, then writes them out as
 * one recording file.
 */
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

ResultOf<Path> SculptRecorder::stop() {
    if (m_commands.empty()) {
        m_active = false;
        setSculptCommandListener({});
        return Path();
    }
    const Path file = recordingFilePath(m_scene);
    // Returning here leaves the listener, scene and commands as they were, so the next stop asks
    // for a file name afresh and writes these commands plus those issued meanwhile.
    if (const Result written = writeRecordingFile(file, {.scene = m_scene, .commands = m_commands}); !written) {
        logWarning("{}", written.error());
        return written.error();
    }
    logInfo("Recorded {} sculpt operations in {}", m_commands.size(), file);
    m_commands.clear();
    m_scene = {};
    m_active = false;
    setSculptCommandListener({});
    return file;
}

} // namespace zq
