#pragma once

#include <vector>

#include "editor/document/forms/SculptCommand.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq {

/// Collects the sculpt operations that the editing views submit, one command each, while it records, and writes them
/// to a recording file when it stops. One per process, on the main thread.
class SculptRecorder {
public:
    bool isActive() const { return m_active; }
    /// The document that was open when recording started; empty for one without a file.
    const Path& scene() const { return m_scene; }
    size_t commandCount() const { return m_commands.size(); }

    void start(Path scene);
    /// Writes the recorded commands to the next free recording file of the recorded scene, and gives its path; with no
    /// command it writes nothing and gives an empty path. A failed write keeps the commands and the recording going,
    /// so that stopping again tries again.
    ResultOf<Path> stop();

private:
    friend SculptRecorder& sculptRecorder();
    SculptRecorder() = default;

    bool m_active = false;
    Path m_scene;
    std::vector<SculptCommand> m_commands;
};

/// The recorder of the process.
SculptRecorder& sculptRecorder();

} // namespace zq
