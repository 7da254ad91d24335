#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/async/Future.h"

namespace zq {

class Coordinator;

/// Drives an import and an export progress display with made-up progress, so that the display can be looked at
/// without a real import or export.
class ProgressTrackerTest {
public:
    /// Each call is one drawn frame of the window: while running, the found trackers advance by a hundredth of a
    /// stage and move to their next stage every hundred frames.
    void draw(Coordinator& coordinator);

    bool running() const { return m_running; }
    int tick() const { return m_tick; }
    int stageCounter() const { return m_stageCounter; }

private:
    Promise<Unit> m_importPromise;
    Promise<Unit> m_exportPromise;
    bool m_running = false;
    int m_tick = 0;
    int m_stageCounter = 0;
};

} // namespace zq
