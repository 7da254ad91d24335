#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {

/// The editor in a window of the given size with the developer configuration on (or off), whose developer windows a
/// test opens through their menus and works through the ids of their controls. The open-window list starts empty and
/// is emptied again afterwards, so no test reopens another's windows.
class DeveloperWindowsTest : public testing::Test {
protected:
    struct Options {
        /// Tall enough for the whole of the developer menu "Formwell".
        Vec2i window{900, 1000};
        bool developer = true;
        /// Presses F12 once the editor has started, so the menu bar is shown.
        bool showMenuBar = true;
        uint32_t viewSamples = 4;
    };

    explicit DeveloperWindowsTest(Options options);
    ~DeveloperWindowsTest() override;

    EditorUISystem& host() { return *EditorUISystem::instance(); }

    void frames(int count);
    /// The developer windows take the mouse only once the pointer has rested over them for a frame.
    void click(Vec2 point);
    void pressF12();
    /// The first stamp of a sphere, which leaves a ball at the centre of the view. The pointer rests over the view for
    /// it: over the menu bar, where it starts, the keys are the developer interface's alone.
    void stampABall();
    DeveloperWindowDriver driver();
    /// Saves the window's picture for a person to look at.
    std::string screenshot(const std::string& name);
    /// How many pixels of the two pictures, from column `fromX` rightwards, differ by more than `tolerance` in a
    /// channel.
    static size_t differingPixels(const PixelImage& a, const PixelImage& b, float tolerance, uint32_t fromX = 0);

    std::optional<EditorHarness> editor;
};

} // namespace morvane::test
