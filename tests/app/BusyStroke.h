#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {

/// Holds the sculpt thread on one task of its queue until `free` is called or the guard goes, so that everything a
/// stroke asks of the thread in the meantime waits for it.
class BusySculptThread {
public:
    BusySculptThread() {
        SculptSystem::instance()->manager()->enqueue([busy = m_busy] {
            while (*busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~BusySculptThread() { free(); }
    BusySculptThread(const BusySculptThread&) = delete;
    BusySculptThread& operator=(const BusySculptThread&) = delete;

    void free() { *m_busy = false; }

private:
    std::shared_ptr<std::atomic<bool>> m_busy = std::make_shared<std::atomic<bool>>(true);
};

/// For a stroke let go away from the view, once the sculpt thread has caught up with it: the stroke reached the layer
/// as one undo step, nothing of it waited for the pointer to come back to `inView`, and undo and redo take it off and
/// put it back. `blocks` changes with any voxel of the stroked layer; `before` and `steps` are the layer and the
/// undo stack before the press.
inline void expectStrokeEndedAsOneStep(EditorHarness& editor, const std::function<uint64_t()>& blocks, uint64_t before,
                                       size_t steps, Vec2i inView) {
    ScriptedUser& user = editor.user();
    const auto run = [&] {
        editor.settle();
        editor.settleSculpting();
    };
    const auto undoSteps = [&] { return editor.core().editor().undoStack().top(); };
    const uint64_t stroked = blocks();
    EXPECT_NE(stroked, before) << "the stroke drawn while the thread was busy is lost";
    EXPECT_EQ(undoSteps(), steps + 1);
    user.moveTo(inView);
    run();
    EXPECT_EQ(blocks(), stroked) << "nothing of the stroke waited for the pointer to come back to the view";
    EXPECT_EQ(undoSteps(), steps + 1);
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(blocks(), before);
    user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z});
    run();
    EXPECT_EQ(blocks(), stroked);
}

} // namespace morvane::test
