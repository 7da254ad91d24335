#include <gtest/gtest.h>

#include <string>

#include "engine/core/RedrawRequest.h"
#include "engine/gpu/RenderTarget.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

/// Steps the editor's frames, and after each that is not drawn checks that the window shows what drawing it would:
/// the same frame again, with no time passing and a redraw asked for, must leave every pixel as it was.
class RestingFrames {
public:
    explicit RestingFrames(EditorHarness& editor) : m_editor(editor) {}

    void frames(int count, const std::string& step) {
        for (int frame = 0; frame < count; ++frame)
            this->frame(step);
    }

    void frame(const std::string& step) {
        m_editor.frame();
        if (m_editor.app().lastFrameDrawn()) return;
        ++m_checked;
        const PixelImage shown = m_editor.screen();
        requestRedraw();
        m_editor.frame(0);
        ASSERT_TRUE(m_editor.app().lastFrameDrawn());
        const PixelImage drawn = m_editor.screen();
        ASSERT_EQ(shown.pixels.size(), drawn.pixels.size());
        size_t differing = 0;
        for (size_t pixel = 0; pixel < shown.pixels.size(); ++pixel)
            differing += shown.pixels[pixel] != drawn.pixels[pixel];
        EXPECT_EQ(differing, 0u) << "the window kept a stale picture " << step;
    }

    /// Frames that were not drawn, each compared with a redraw.
    int checked() const { return m_checked; }

private:
    EditorHarness& m_editor;
    int m_checked = 0;
};

TEST(RestingFramesInEditor, AFrameThatIsNotDrawnLeavesThePictureThatDrawingItWould) {
    EditorHarness editor;
    ScriptedUser& user = editor.user();
    RestingFrames frames(editor);
    const Vec2i centre = editor.size() / 2;
    frames.frames(30, "after the start");
    ASSERT_GT(frames.checked(), 0) << "an editor left alone rests";

    // The pointer over the interface and over the view; a button under it lights up, and its tooltip comes a while
    // later without a further event.
    for (const Vec2i point : {Vec2i{20, 60}, Vec2i{20, 90}, centre, Vec2i{editor.size().x - 30, 40}}) {
        user.moveTo(point);
        frames.frames(60, "while the pointer rests at " + std::to_string(point.x) + ", " + std::to_string(point.y));
    }

    // A stamp at the origin, nearer, and a stroke of the brush on the surface across it.
    user.moveTo(centre);
    user.tap({KeyCode::Space});
    for (int notch = 0; notch < 6; ++notch)
        user.scroll(1);
    frames.frames(60, "after the stamp");
    user.tap({KeyCode::B});
    user.moveTo(centre - Vec2i{30, 0});
    frames.frames(10, "before the stroke");
    user.press(MouseButton::Left);
    for (int step = 0; step <= 16; ++step) {
        user.moveTo(centre + Vec2i{-30 + 4 * step, 0});
        frames.frame("during the stroke");
    }
    user.release(MouseButton::Left);
    frames.frames(120, "after the stroke");

    // A tool key, an orbit with Alt and the left button, and a long rest in which whatever the interface showed for
    // a while goes away by itself.
    user.tap({KeyCode::Digit2});
    frames.frames(30, "after a tool key");
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    for (int step = 0; step < 10; ++step) {
        user.moveTo(centre + Vec2i{8 * step, 0});
        frames.frame("during the orbit");
    }
    user.release(MouseButton::Left);
    user.release(KeyCode::LeftAlt);
    frames.frames(400, "in the long rest");

    // A window of another size draws at once.
    editor.app().windows().window().setSize({280, 180});
    editor.frame();
    EXPECT_TRUE(editor.app().lastFrameDrawn());
    frames.frames(30, "after the resize");
    // A check draws the frame again, and the frames after a drawn one are drawn for a few more.
    EXPECT_GT(frames.checked(), 100);
}

} // namespace
} // namespace morvane::test
