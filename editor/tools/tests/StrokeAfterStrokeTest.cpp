#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/tests/SlabFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Ridges across the slab's face, so that smoothing finds something to smooth wherever the brush goes.
constexpr float kRidgePitch = 0.025f;
const Vec3 kRidgeHalfExtent{0.006f, 0.01f, 0.3f};

/// Along x on the face: the first stroke starts at `kFirstFrom`, has reached `kFirstIdle` when the sculpt thread is
/// held, and is let go at `kFirstEnd`; the second is pressed at `kSecondFrom` and let go at `kSecondEnd`.
constexpr float kFirstFrom = -0.3f, kFirstIdle = -0.2f, kFirstEnd = -0.05f;
constexpr float kSecondFrom = 0.2f, kSecondEnd = 0.26f;
/// Within the first stroke's last stretch, beyond the reach of what it laid down before the thread was held.
constexpr float kFirstEndProbe = -0.08f;
/// Midway between the two strokes, out of reach of either brush.
constexpr float kGapProbe = 0.075f;
constexpr float kSecondStartProbe = 0.22f;

/// Holds the sculpt thread on one job until `free`, or until it goes.
class HeldSculptThread {
public:
    explicit HeldSculptThread(SculptLayerManager& manager) {
        manager.enqueue([held = m_held] {
            while (*held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HeldSculptThread() { free(); }
    void free() { *m_held = false; }

private:
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(true);
};

struct StrokeAfterStroke : testing::Test, SlabFixture {
    StrokeAfterStroke() {
        {
            auto undoStep = step("Ridges");
            const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
            const float voxels = voxelsPerUnit();
            for (float x = -0.35f; x <= 0.35f; x += kRidgePitch)
                form.addMorvane({.shape = SdFunction::makeCuboid(kRidgeHalfExtent * voxels),
                                 .pose = Pose::fromPosition(Vec3(x, -kFace, 0) * voxels)});
            form.updateSurface();
        }
        runInput();
    }
    ~StrokeAfterStroke() override { settings::enableNewSmooth.set(true); }

    /// The distances of the layer about the face at `x`, from a brush's reach before it to just inside it.
    std::vector<float> surfaceAt(float x) const {
        const SculptLevelSet& levelSet = graph.getForm(activeLayer())->layer->levelSet();
        const Vec3i centre(int(std::lround(x / kVoxel)), int(std::lround(-kFace / kVoxel)), 0);
        std::vector<float> distances;
        for (int dx = -5; dx <= 5; ++dx)
            for (int dy = -40; dy <= 15; ++dy)
                for (int dz = -5; dz <= 5; dz += 5)
                    distances.push_back(levelSet.getDistance(centre + Vec3i(dx, dy, dz)));
        return distances;
    }

    struct ToolCase {
        const char* what;
        ToolName tool;
        bool directSmoothing = false;
    };
    /// The tool at full strength on the surface; the smooth tool with the new smoothing or without it.
    void useTool(const ToolCase& use) {
        if (use.tool == ToolName::Morvane || use.tool == ToolName::Erase)
            g_signals.raise({Signal::ChangeTool, use.tool});
        else
            ASSERT_NO_FATAL_FAILURE(selectAtFullStrength(use.tool));
        g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
        runInput();
        ASSERT_EQ(toolName(), use.tool);
        settings::enableNewSmooth.set(!use.directSmoothing);
    }
    /// Starts the first stroke while the sculpt thread keeps up, and returns once the thread is held, the rest of the
    /// stroke drawn and let go, and a few frames gone by.
    /// After two strokes whose second began while the first still waited for the sculpt thread: each reached its own
    /// ends and nothing joins them, each is an undo step of its own, and one undo takes the second and leaves the
    /// first. The layer at the three probes and the undo stack are as they were before the first stroke.
    void expectTwoStrokesOfTheirOwn(const std::vector<float>& firstEnd, const std::vector<float>& gap,
                                    const std::vector<float>& secondStart, size_t steps) {
        EXPECT_NE(surfaceAt(kFirstEndProbe), firstEnd) << "the first stroke reaches where it was let go";
        EXPECT_EQ(surfaceAt(kGapProbe), gap) << "nothing joins the two strokes";
        EXPECT_NE(surfaceAt(kSecondStartProbe), secondStart) << "the second stroke starts where it was pressed";
        EXPECT_EQ(editor.undoStack().top(), steps + 2) << "each stroke is an undo step of its own";
        ASSERT_TRUE(editor.undo());
        runInput();
        EXPECT_EQ(surfaceAt(kSecondStartProbe), secondStart) << "one undo takes the second stroke";
        EXPECT_NE(surfaceAt(kFirstEndProbe), firstEnd) << "and leaves the first";
        if (editor.undoStack().top() > steps) ASSERT_TRUE(editor.undo());
        runInput();
        EXPECT_EQ(surfaceAt(kFirstEndProbe), firstEnd);
        EXPECT_EQ(editor.undoStack().top(), steps);
    }

    void drawFirstStrokeLetGoWhileBusy(std::optional<HeldSculptThread>& held) {
        dragAndHold({kFirstFrom, -kFace, 0}, {kFirstIdle, -kFace, 0}, 5);
        held.emplace(runtime.manager());
        moveBusy(kFirstIdle, kFirstEnd, 6);
        user.release(MouseButton::Left);
        moveBusy(kFirstEnd, kFirstEnd, 3);
    }

    void moveOnFace(float x) { user.moveTo(pixelAt({x, -kFace, 0})); }
    /// Moves to `to` in `steps` frames that do not wait for the sculpt thread.
    void moveBusy(float from, float to, int steps) {
        for (int step = 1; step <= steps; ++step) {
            moveOnFace(from + (to - from) * float(step) / float(steps));
            frame();
        }
    }
};

const StrokeAfterStroke::ToolCase kToolCases[] = {
    {"add material", ToolName::Morvane},
    {"erase", ToolName::Erase},
    {"raise", ToolName::Raise},
    {"flatten", ToolName::Flatten},
    {"crease", ToolName::Crease},
    {"smooth", ToolName::Smooth},
    {"smooth directly", ToolName::Smooth, true},
};

TEST_F(StrokeAfterStroke, AStrokeLetGoWhileTheThreadIsBusyReachesWhereItWasLetGoInOneStep) {
    for (const ToolCase& each : kToolCases) {
        SCOPED_TRACE(each.what);
        ASSERT_NO_FATAL_FAILURE(useTool(each));
        const std::vector<float> firstEnd = surfaceAt(kFirstEndProbe);
        const size_t steps = editor.undoStack().top();
        {
            std::optional<HeldSculptThread> held;
            drawFirstStrokeLetGoWhileBusy(held);
        }
        runInput();
        EXPECT_NE(surfaceAt(kFirstEndProbe), firstEnd) << "the stroke reaches where it was let go";
        EXPECT_EQ(editor.undoStack().top(), steps + 1);
        ASSERT_TRUE(editor.undo());
        runInput();
        EXPECT_EQ(surfaceAt(kFirstEndProbe), firstEnd);
    }
}

TEST_F(StrokeAfterStroke, APressWhileTheLastStrokeStillWaitsForTheThreadEndsThatStrokeFirstInItsOwnStep) {
    for (const ToolCase& each : kToolCases) {
        SCOPED_TRACE(each.what);
        ASSERT_NO_FATAL_FAILURE(useTool(each));
        const std::vector<float> firstEnd = surfaceAt(kFirstEndProbe), gap = surfaceAt(kGapProbe),
                                 secondStart = surfaceAt(kSecondStartProbe);
        const size_t steps = editor.undoStack().top();
        {
            // The second stroke, too, comes while the thread is held.
            std::optional<HeldSculptThread> held;
            drawFirstStrokeLetGoWhileBusy(held);
            moveBusy(kFirstEnd, kSecondFrom, 1);
            user.press(MouseButton::Left);
            moveBusy(kSecondFrom, kSecondFrom, 1);
            moveBusy(kSecondFrom, kSecondEnd, 4);
            user.release(MouseButton::Left);
            moveBusy(kSecondEnd, kSecondEnd, 2);
        }
        runInput();

        expectTwoStrokesOfTheirOwn(firstEnd, gap, secondStart, steps);
    }
}

TEST_F(StrokeAfterStroke, APressOfAnotherToolWhileTheLastStrokeStillWaitsEndsThatStrokeFirstInItsOwnStep) {
    const struct {
        ToolCase first, second;
    } pairs[] = {{kToolCases[0], kToolCases[1]}, {kToolCases[2], kToolCases[3]}, {kToolCases[5], kToolCases[0]}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(testing::Message() << first.what << ", then " << second.what);
        ASSERT_NO_FATAL_FAILURE(useTool(first));
        const std::vector<float> firstEnd = surfaceAt(kFirstEndProbe), gap = surfaceAt(kGapProbe),
                                 secondStart = surfaceAt(kSecondStartProbe);
        const size_t steps = editor.undoStack().top();
        {
            std::optional<HeldSculptThread> held;
            drawFirstStrokeLetGoWhileBusy(held);
            g_signals.raise({Signal::ChangeTool, second.tool});
            moveBusy(kFirstEnd, kSecondFrom, 2);
            ASSERT_EQ(toolName(), second.tool);
            user.press(MouseButton::Left);
            moveBusy(kSecondFrom, kSecondFrom, 1);
            moveBusy(kSecondFrom, kSecondEnd, 4);
            user.release(MouseButton::Left);
            moveBusy(kSecondEnd, kSecondEnd, 2);
        }
        runInput();

        expectTwoStrokesOfTheirOwn(firstEnd, gap, secondStart, steps);
    }
}

} // namespace
} // namespace morvane::test
