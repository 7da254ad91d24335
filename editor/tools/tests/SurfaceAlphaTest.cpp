#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/tests/CpuAlphas.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/image/ImageFile.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kFace = 0.125f;
constexpr float kRadius = 0.0625f;
constexpr float kVoxel = 1.0f / 512;

/// A slab under the camera, and an imported alpha that is mid grey everywhere.
struct SurfaceAlphas : CpuAlphas, testing::Test, ToolsFixture {
    SurfaceAlphas() {
        auto undoStep = step("Slab");
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        const float voxels = stateOf(activeLayer()).resolution;
        form.addMorvane({.shape = SdFunction::makeCuboid(Vec3(0.5f, kFace, 0.5f) * voxels)});
        form.updateSurface();
        undoStep.reset();

        const Path grey(PathRoot::TempDirectory, "grey.png");
        Image image({.format = PixelFormat::R8, .width = 8, .height = 8});
        std::ranges::fill(image.channels<uint8_t>(), uint8_t(128));
        EXPECT_TRUE(writePng(image, grey));
        const Path files[] = {grey};
        EXPECT_TRUE(toolShared().alphas.importFiles(files));
        g_signals.raise({Signal::ChangeTool, ToolType::Raise});
        runInput();
        coordinator->strength.setForTool(ToolType::Raise, 1.0f);
        coordinator->pressureMin.setForTool(ToolType::Raise, 1.0f);
    }

    float lowestFace() const {
        const SculptState& state = stateOf(activeLayer());
        return state.bounds.min.y / state.resolution;
    }
};

TEST_F(SurfaceAlphas, ARaiseDabIsScaledByTheAlphaAsItsMiddleValueAndIntensitySay) {
    auto& raise = static_cast<SurfaceTool&>(tool());
    const float full = 0.32f * kRadius / 2;
    const struct {
        bool useAlpha;
        float midValue, intensity;
        /// Of a dab without an alpha.
        float share;
    } cases[] = {
        {false, 0, 1, 1},
        {true, 0, 1, 128.0f / 255},
        {true, 0, 2, 2 * 128.0f / 255},
        // Mid grey is the middle value: nothing moves.
        {true, 128.0f / 255, 1, 0},
    };
    for (const auto& [useAlpha, midValue, intensity, share] : cases) {
        raise.settings.useAlpha = useAlpha;
        raise.settings.alphaMidValue = midValue;
        raise.settings.alphaIntensity = intensity;
        drag({0, -kFace, 0}, {0.012f, -kFace, 0}, 1);
        EXPECT_NEAR(lowestFace(), -kFace - share * full, kVoxel / 2) << useAlpha << " " << midValue << " " << intensity;
        ASSERT_TRUE(editor.undo());
    }
}

} // namespace
} // namespace morvane::test
