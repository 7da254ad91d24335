// An editor that starts after another has stopped in the same process, as every editor of these tests but the first
// does: it must draw its pictures from its own resource manager, whatever the first one loaded, and its stop must
// return.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "editor/document/records/CameraConfig.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/resource/ResMan.h"
#include "engine/version/BuildInfo.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "ui/signals/Payloads.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Large enough for the welcome dialog and its artwork at the interface's own scale.
constexpr Vec2i kDialogWindow{1680, 1000};

/// Runs `check` in a first editor and then, once that has stopped, in a second one of the same process, which starts
/// as a new user's first run would. Each stop must return for the test to end.
void inEachOfTwoEditors(Vec2i size, bool keepWelcome, const std::function<void(EditorHarness&)>& check) {
    for (const char* which : {"the first editor", "the second editor"}) {
        SCOPED_TRACE(which);
        const FreshUserState fresh;
        EditorHarness editor(size, keepWelcome);
        check(editor);
    }
}

/// The texture that the running editor's resource manager holds for a name below the raw assets, once it has loaded.
const Texture* managersTexture(std::string_view name) {
    ResMan* resources = ResMan::instance();
    return resources ? resources->getRef<Texture>(Path(PathRoot::RawAssetsDirectory, name)).get() : nullptr;
}

/// Whether the last frame drew the texture of that name that the running editor's resource manager holds.
bool drawsTexture(std::string_view name) {
    const Texture* texture = managersTexture(name);
    return texture && findDrawn([texture](const zgui::DrawItem& item) { return item.look.picture.texture == texture; });
}

/// Frames until `shown` holds, for at most far longer than a picture of the program takes to load on a busy machine.
/// Whether it holds then.
bool framesUntilShown(EditorHarness& editor, const std::function<bool()>& shown) {
    constexpr std::chrono::minutes kPatience{2};
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!shown() && std::chrono::steady_clock::now() < giveUp)
        editor.waitingFrame();
    return shown();
}

void expectDrawn(EditorHarness& editor, std::string_view name) {
    EXPECT_TRUE(framesUntilShown(editor, [name] { return drawsTexture(name); }))
        << "the picture " << name << " is drawn";
}

TEST(EditorAfterEditor, DrawsTheDialogsPictures) {
    const char* icon = BuildInfo::current().isBeta ? "big/textures/zq_beta_icon_128" : "big/textures/zq_icon_128";
    inEachOfTwoEditors(kDialogWindow, true, [icon](EditorHarness& editor) {
        // The start ends on the welcome dialog.
        expectDrawn(editor, "big/textures/zq_welcome");
        raise(Signal::WelcomeMenu, DialogAction::Close);
        raise(Signal::VantorWelcomeMenu, DialogAction::Open);
        expectDrawn(editor, "big/textures/zq_vantor_artwork");
        raise(Signal::VantorWelcomeMenu, DialogAction::Close);
        editor.frame();
        raise(Signal::WelcomeMenu, DialogAction::Close);
        raise(Signal::AboutMenu, DialogAction::Open);
        expectDrawn(editor, icon);
        expectDrawn(editor, "big/textures/zq_orvel_banner");
        raise(Signal::AboutMenu, DialogAction::Close);
        editor.frame();
    });
}

/// The frontmost drawn text that `matches`.
std::optional<Rect2f> findDrawnLiteral(const std::function<bool(std::string_view)>& matches) {
    return findDrawn([&matches](const zgui::DrawItem& item) {
        const std::string& text = item.text.text.text();
        return !text.empty() && matches(text);
    });
}

TEST(EditorAfterEditor, DrawsTheImagesOfAScreen) {
    inEachOfTwoEditors(kDialogWindow, false, [](EditorHarness& editor) {
        // The scratchpad shows one of the reference screens; the one of images shows the banner.
        raise(Signal::DevDialogJsonScratchpad, DialogAction::Open);
        editor.frame();
        editor.frame();
        clickAt(editor, findDrawnLiteral([](std::string_view text) { return text.ends_with(".json"); }));
        clickAt(editor, findDrawnLiteral([](std::string_view text) { return text == "images.json"; }));
        expectDrawn(editor, "big/textures/zq_orvel_banner");
        raise(Signal::DevDialogJsonScratchpad, DialogAction::Close);
        editor.frame();
    });
}

/// A window pixel whose colour the new picture changed by more than a rendering's noise.
bool changed(const PixelImage& before, const PixelImage& after, Vec2i pixel) {
    const auto& a = before.at(uint32_t(pixel.x), uint32_t(pixel.y));
    const auto& b = after.at(uint32_t(pixel.x), uint32_t(pixel.y));
    constexpr float kNoise = 0.02f;
    for (size_t channel = 0; channel < 3; ++channel)
        if (std::abs(a[channel] - b[channel]) > kNoise) return true;
    return false;
}

TEST(EditorAfterEditor, DrawsTheModelOfASceneCamera) {
    // Large, in the middle of the view.
    const Pose pose{Quat(), {0, 0, 0}, 3};
    // The middles of the reels that stand on the model's body, in the camera's frame: the box and the cone that stand
    // in for the model until it has loaded leave those pixels as they were.
    constexpr std::array<Vec3, 4> kReels{
        {{0, -0.078f, 0.062f}, {0, -0.132f, 0.062f}, {0, -0.078f, 0.07f}, {0, -0.132f, 0.07f}}};
    inEachOfTwoEditors({640, 400}, false, [&](EditorHarness& editor) {
        const PixelImage before = editor.screen();
        {
            Editor& document = editor.core().editor();
            auto group = EditorXaGroup::open(document, "Add camera");
            ASSERT_TRUE(group);
            document.addCamera(*group, pose, CameraConfig{.camType = CameraType::Perspective});
        }
        editor.settle();
        const auto reelsShown = [&] {
            const PixelImage after = editor.screen();
            return std::ranges::all_of(kReels, [&](const Vec3& point) {
                return changed(before, after, editor.pixelNear(pose.transformPoint(point)));
            });
        };
        EXPECT_TRUE(framesUntilShown(editor, reelsShown)) << "the camera's model is drawn";
    });
}

} // namespace
} // namespace morvane::test
