/*
 * Checks how far one raise dab moves a flat face when an alpha of a single grey scales it. The
 * fixture writes the grey image to a temporary file, imports it and selects the tool; the test
 * sets the alpha's settings before each dab and undoes the dab afterwards, so every case starts
 * from the flat slab.
 */
#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/tests/CpuAlphas.h"
#include "editor/tools/tests/SlabFixture.h"
#include "engine/image/ImageFile.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

/// A slab under the camera, and an imported alpha that is mid grey everywhere.
struct SurfaceAlphas : CpuAlphas, testing::Test, SlabFixture {
    SurfaceAlphas() {
        const Path grey(PathRoot::TempDirectory, "grey.png");
        Image image({.format = PixelFormat::R8, .width = 8, .height = 8});
        std::ranges::fill(image.channels<uint8_t>(), uint8_t(128));
        // EXPECT, because ASSERT returns from the function and so does not compile in a
        // constructor.
        EXPECT_TRUE(writePng(image, grey));
        const Path files[] = {grey};
        EXPECT_TRUE(toolShared().alphaTextures.importFiles(files));
        selectAtFullStrength(ToolName::Raise);
    }
};

TEST_F(SurfaceAlphas, ARaiseDabIsScaledByTheAlphaAsItsMiddleValueAndIntensitySay) {
    auto& raise = static_cast<SurfaceTool&>(tool());
    const float full = 0.32f * kRadius / 2;
    // The shares with an alpha are (128/255 - midValue) * intensity: about 0.502 at intensity 1,
    // and 1.004 at intensity 2, nearly a plain dab.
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
        oneDab();
        // The raised face looks towards negative y, so a lift makes min.y smaller.
        EXPECT_NEAR(surfaceBounds().min.y, -kFace - share * full, kVoxel / 2)
            << useAlpha << " " << midValue << " " << intensity;
        ASSERT_TRUE(editor.undo());
    }
}

} // namespace
} // namespace morvane::test
