#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/settings/ViewSettings.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

/// The brush's cube, which Space stamps at the origin.
constexpr float kHalfExtent = 0.0625f;

struct Rectangle {
    Vec2 min{kInfinity}, max{-kInfinity};
    bool contains(Vec2 point, float margin) const {
        return point.x > min.x - margin && point.y > min.y - margin && point.x < max.x + margin &&
               point.y < max.y + margin;
    }
};

/// Where the cube appears.
Rectangle cubeOnScreen(EditorHarness& editor) {
    Rectangle rectangle;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 point{corner & 1 ? kHalfExtent : -kHalfExtent, corner & 2 ? kHalfExtent : -kHalfExtent,
                         corner & 4 ? kHalfExtent : -kHalfExtent};
        const Vec2 pixel = editor.pixelAt(point);
        rectangle.min = min(rectangle.min, pixel);
        rectangle.max = max(rectangle.max, pixel);
    }
    return rectangle;
}

bool isSame(const PixelImage::Pixel& a, const PixelImage::Pixel& b) {
    return pixelNear(a, b, 0.002f);
}

/// Of the pixels well outside the rectangle, those that differ between the two images.
int changedOutside(const PixelImage& image, const PixelImage& reference, const Rectangle& rectangle) {
    int count = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            count += !rectangle.contains({x + 0.5f, y + 0.5f}, 3) && !isSame(image.at(x, y), reference.at(x, y));
    return count;
}

/// On surfaces, with the pointer over none, the brush is nowhere.
void hideBrush(EditorHarness& editor) {
    editor.user().tap({KeyCode::B});
    editor.user().moveTo({5, 5});
    editor.settle();
    editor.settleSculpting();
    editor.frame();
}

TEST(EditorPicture, TheBrushShowsAtTheOriginAndSpaceLeavesClayThere) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    EditorHarness editor{{640, 400}};
    ScriptedUser& user = editor.user();
    // Near enough for the cube to fill the middle.
    user.moveTo({320, 200});
    for (int notch = 0; notch < 8; ++notch)
        user.scroll(1);
    editor.settle();
    const Rectangle cube = cubeOnScreen(editor);
    const Vec2 centre = editor.pixelAt({});
    ASSERT_GT(cube.max.x - cube.min.x, 100);
    const PixelImage cursor = editor.screen();

    // Without the brush the scene is empty.
    hideBrush(editor);
    const PixelImage empty = editor.screen();
    EXPECT_FALSE(
        isSame(cursor.at(uint32_t(centre.x), uint32_t(centre.y)), empty.at(uint32_t(centre.x), uint32_t(centre.y))));
    // On the gizmo, the brush comes with the gizmo's handles, which reach past the cube by less than half its size.
    Rectangle withHandles = cube;
    const Vec2 reach = (cube.max - cube.min) / 2;
    withHandles.min = withHandles.min - reach;
    withHandles.max = withHandles.max + reach;
    EXPECT_GT(changedOutside(cursor, empty, cube), 0);
    EXPECT_EQ(changedOutside(cursor, empty, withHandles), 0);

    user.tap({KeyCode::G});
    user.moveTo({320, 200});
    user.tap({KeyCode::Space});
    hideBrush(editor);
    const PixelImage clay = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamped-cube");
    EXPECT_EQ(changedOutside(clay, empty, cube), 0);
    int reddish = 0, inside = 0;
    const Vec2 third = (cube.max - cube.min) / 3;
    // The middle third of the box is covered by the cube from any side.
    for (float y = cube.min.y + third.y; y < cube.max.y - third.y; y += 4) {
        for (float x = cube.min.x + third.x; x < cube.max.x - third.x; x += 4) {
            const auto& pixel = clay.at(uint32_t(x), uint32_t(y));
            ++inside;
            reddish += pixel[0] > pixel[1] && pixel[1] > pixel[2] && !isSame(pixel, empty.at(uint32_t(x), uint32_t(y)));
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(reddish, inside);

    // The grid covers the ground around it.
    user.tap({KeyCode::Apostrophe});
    user.tap({KeyCode::Apostrophe});
    editor.settle();
    for (int frame = 0; frame < 10; ++frame)
        editor.frame();
    EXPECT_GT(changedOutside(editor.screen(), empty, cube), 1000);
}

TEST(EditorPicture, WithSculptingSwitchedOffAtTheStartTheStampedCubeIsNotDrawn) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    // As "--disableScuplt" sets it.
    settings::disableSculpt.set(true);
    EditorHarness editor{{320, 200}};
    EXPECT_TRUE(SceneGraph::instance()->renderSettings().noSculpt);
    ScriptedUser& user = editor.user();
    user.moveTo({160, 100});
    for (int notch = 0; notch < 8; ++notch)
        user.scroll(1);
    editor.settle();
    hideBrush(editor);
    const PixelImage empty = editor.screen();

    const size_t before = editor.core().editor().undoStack().top();
    user.tap({KeyCode::G});
    user.moveTo({160, 100});
    user.tap({KeyCode::Space});
    hideBrush(editor);
    ASSERT_GT(editor.core().editor().undoStack().top(), before) << "the cube is stamped";
    const PixelImage stamped = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamped-cube-not-drawn");
    int changed = 0;
    for (uint32_t y = 0; y < stamped.height; ++y)
        for (uint32_t x = 0; x < stamped.width; ++x)
            changed += !isSame(stamped.at(x, y), empty.at(x, y));
    EXPECT_EQ(changed, 0);
    settings::disableSculpt.set(false);
}

TEST(EditorPicture, ACustomRenderSizeShowsTheSceneLetterboxedUnderAPointerThatFollowsIt) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    EditorHarness editor{{320, 200}};
    // Four times as wide as high: 320 by 80 in the window, rows 60 to 140.
    zq::publishCustomRenderSize({.size = {400, 100}, .use = true});
    ScriptedUser& user = editor.user();
    user.moveTo({160, 60});
    editor.settle();
    const PixelImage screen = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-custom-render-size");
    EXPECT_EQ(screen.width, 320u);
    const PixelImage::Pixel black{0, 0, 0, 1};
    for (const uint32_t x : {5u, 160u, 315u}) {
        for (const uint32_t y : {2u, 56u, 144u, 197u})
            EXPECT_TRUE(pixelNear(screen.at(x, y), black, 0.002f)) << x << ", " << y;
        EXPECT_FALSE(pixelNear(screen.at(x, 100), black, 0.002f)) << x;
    }

    // The pointer at the picture's top edge looks along the top of the camera's frustum, and at its right edge along
    // the right: the camera has the picture's aspect.
    const ViewCamera camera = editor.core().camera().viewCamera();
    const auto shownAt = [&](Vec2i pixel) {
        user.moveTo(pixel);
        editor.settle();
        const Ray ray = editor.core().camera().pointerRay(zq::inputBinder().vector(zq::NamedInput::PointerPosition));
        const Vec4 clip = camera.viewProjection * Vec4(ray.origin + ray.direction * 10, 1);
        return Vec2(clip.x / clip.w, clip.y / clip.w);
    };
    const Vec2 top = shownAt({160, 60});
    EXPECT_NEAR(top.x, 0, 0.02f);
    EXPECT_NEAR(std::abs(top.y), 1, 0.03f);
    const Vec2 right = shownAt({320, 100});
    EXPECT_NEAR(std::abs(right.x), 1, 0.02f);
    EXPECT_NEAR(right.y, 0, 0.03f);
    zq::publishCustomRenderSize({});
}

TEST(EditorPicture, TheStillsSizeDrawsTheViewInCaptureAloneAndLeavingCaptureGivesItTheWindowsSize) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(false);
    settings::useCustomRenderResolution.set(true);
    settings::renderOutputResolution.set({400, 100});
    EditorHarness editor{{320, 200}};
    const auto changeMode = [&](zq::AppMode mode) {
        zq::raise(zq::Signal::ChangeMode, mode);
        for (int frame = 0; frame < 4; ++frame)
            editor.frame();
    };
    // Letterboxed, the rows above and below the 320 by 80 picture are black; at the window's size the scene fills them.
    const auto letterboxed = [&](const char* name) {
        savePng(*editor.app().offscreenWindow()->colorTexture(), name);
        const PixelImage screen = editor.screen();
        const PixelImage::Pixel black{0, 0, 0, 1};
        return pixelNear(screen.at(160, 40), black, 0.002f) && pixelNear(screen.at(160, 160), black, 0.002f) &&
               !pixelNear(screen.at(160, 100), black, 0.002f);
    };
    editor.settle();
    EXPECT_FALSE(letterboxed("editor-model-at-start"));

    changeMode(zq::AppMode::Capture);
    EXPECT_TRUE(letterboxed("editor-capture-custom-size"));
    EXPECT_EQ(zq::customRenderSize().size, Vec2i(400, 100));

    changeMode(zq::AppMode::Model);
    EXPECT_FALSE(zq::customRenderSize().use);
    EXPECT_FALSE(letterboxed("editor-model-after-capture"));
    changeMode(zq::AppMode::Export);
    EXPECT_FALSE(letterboxed("editor-export-after-model"));

    // The setting holds: back in Capture the view takes the still's size again, and with the option off it does not.
    changeMode(zq::AppMode::Capture);
    EXPECT_TRUE(letterboxed("editor-capture-again"));
    settings::useCustomRenderResolution.set(false);
    for (int frame = 0; frame < 4; ++frame)
        editor.frame();
    EXPECT_FALSE(letterboxed("editor-capture-option-off"));
    settings::renderOutputResolution.set({1920, 1080});
    settings::enableRaytrace.set(true);
}

} // namespace
} // namespace morvane::test
