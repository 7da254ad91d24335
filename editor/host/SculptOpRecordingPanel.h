#pragma once

#include <functional>
#include <optional>
#include <string>

#include "editor/editing/recording/RecordingFile.h"
#include "engine/core/async/Future.h"

namespace morvane {
class Executor;
}

namespace zq {

class Editor;

/// The developer window "Sculpt Op Recording": starts and stops the recorder, and replays a recording on the scene
/// it was made on, logging the time of each operation. Main thread.
class SculptOpRecordingPanel {
public:
    struct Services {
        Editor& editor;
        /// Where the times are logged once a run is over.
        Executor& mainThread;
        /// Opens a scene in place of the document, as the editor opens a chosen file.
        std::function<void(const Path&)> openScene;
    };

    void draw(const Services& services);

private:
    void drawRecording(const Path& target);
    void drawIdle(const Services& services, const Path& target);
    void selectScenario(const Services& services);
    void runScenario(const Services& services);

    Path m_scenarioPath;
    std::optional<SculptRecording> m_scenario;
    /// Completes once the last run's times are logged.
    std::optional<Future<Unit>> m_playback;
    /// Why the last stop, load or run failed; empty after one that worked.
    std::string m_error;
};

} // namespace zq
