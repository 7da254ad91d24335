#include <array>

#include "engine/draw/testing/DrawTest.h"
#include "ui/render/ColorPickerView.h"

namespace morvane {
namespace {

class ColorPickers : public test::DrawTest {
protected:
    ColorPickers() {
        graph.addPlugin(picker);
        picker.onLogicalScreen = false;
    }

    ColorPickerView picker{device};
};

TEST_F(ColorPickers, BothEyesOfAHeadsetShowAPickerInTheRoomAsOneEyeDoes) {
    // A colour area and a hue bar that stand in the room facing two eyes, each 0.2 to a side of them.
    const Vec3 left{-0.2f, -3, 0}, right{0.2f, -3, 0};
    const auto addPicker = [&] {
        const std::optional<uint32_t> entry = picker.takePaletteEntry({0.6f, 0.3f, 0.8f});
        ASSERT_TRUE(entry);
        picker.addColorArea(Mat4::fromTranslation({0, 0, 0.1f}), {0.4f, 0.4f}, *entry, 0);
        picker.addHueBar(Mat4::fromTranslation({0, 0, -0.45f}), {0.4f, 0.05f}, *entry, 0);
    };

    const EyeCoverage covered =
        coverageOfEyes(left, right, {}, Vec2u(64), addPicker, [&] { picker.clearFrame(); }, "ColorPicker.BothEyes");
    ASSERT_GT(covered.alone, 200u);
    // The eyes stand mirrored about the picker: each covers as much as the left eye alone.
    for (uint32_t eye = 0; eye < 2; ++eye)
        EXPECT_NEAR(double(covered.both[eye]), double(covered.alone), 0.02 * double(covered.alone)) << eye;
}

} // namespace
} // namespace morvane
