#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editor/feedback/ToolVisual.h"
#include "editor/tools/stamps/ParametricStampCache.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/shader/preprocessor/Preprocessor.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"

namespace morvane::test {
namespace {

using namespace zq;

const Path kTorusModule(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb");
/// The brush's half extent, by which the module's own units are scaled: a ring of 0.35 and a tube of 0.15.
constexpr float kScale = 0.5f;

/// The cursor of a parametric stamp brush, drawn from above the module's torus, which lies about the z axis.
class ParametricStampCursor : public DrawTest {
protected:
    ParametricStampCursor() {
        graph.addPlugin(visual);
        resize(64, 64);
        lookAt({0, -0.3f, 3});
        visual.mode = ToolVisualMode::Form;
        // A module loaded before, in this process or an earlier one, leaves its include: the shipped one draws none.
        forgetPublishedModule();
    }
    ~ParametricStampCursor() override { forgetPublishedModule(); }

    void forgetPublishedModule() {
        generated.deleteFile();
        device.programRegistry().reloadProgram(generated, false);
    }

    /// Whether the cursor covers the pixel where `point` shows, against a corner far from the shape.
    bool covers(const PixelImage& image, Vec3 point) const {
        const Vec2 pixel = pixelOf(point);
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y)) != image.at(0, 0);
    }

    const Path generated = slpp::generatedIncludeFolder() / "sd3dCurrentParametricStamp.inl";
    ToolVisual visual{device};
};

TEST_F(ParametricStampCursor, TheLoadedModulesShaderDrawsItsShapeUnderTheCursor) {
    const auto formula = std::make_shared<ParametricStampFormula>();
    bindParametricStampPlugin(*formula, kTorusModule);
    ASSERT_TRUE(formula->isValid());
    const SdFunction shape = SdFunction::makeParametricStamp(formula, Vec3(kScale));
    visual.shapes = {{.kind = int32_t(shape.func),
                      .pose = Pose(),
                      .params = shape.params,
                      .boundMin = shape.boundMin,
                      .boundMax = shape.boundMax,
                      .color = {1, 1, 1, 1}}};
    const Vec3 onTube{0.35f, 0, 0.15f}, inHole{0, 0, 0};

    // Before any module is loaded the programs compile with no shape in its place.
    const PixelImage before = renderScene();
    EXPECT_FALSE(covers(before, onTube));

    ParametricStampCache cache;
    cache.setProgramRegistry(&device.programRegistry());
    cache.selectPlugin(kTorusModule);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         cache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
        cache.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(cache.getStamp()->formula);

    // Loading it rebuilt the programs with its own distance: the tube is drawn and its hole is not.
    const PixelImage after = renderScene();
    savePng(image(), "ParametricStampCursor.Torus");
    EXPECT_TRUE(covers(after, onTube));
    EXPECT_TRUE(covers(after, {-0.35f, 0, 0.15f}));
    EXPECT_FALSE(covers(after, inHole));
}

} // namespace
} // namespace morvane::test
