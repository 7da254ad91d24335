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

TEST_F(ColorPickers, TheAreaAndBarsOfOnePickerShareTheEntryOfItsColour) {
    // Three pickers of an area and three bars each: twelve atoms, as a window's light and brush pickers and the
    // headset's palette may show at once, in three colours.
    const hsvcolor colours[] = {{0.1f, 0.5f, 0.5f}, {0.4f, 0.2f, 0.9f}, {0.7f, 1.0f, 0.3f}};
    std::vector<uint32_t> entries;
    for (const hsvcolor& colour : colours) {
        for (int atom = 0; atom < 4; ++atom) {
            const std::optional<uint32_t> entry = picker.takePaletteEntry(colour);
            ASSERT_TRUE(entry) << "atom " << atom << " of colour " << entries.size() / 4;
            entries.push_back(*entry);
            picker.addValBar(Mat4::fromTranslation({0, 0, float(entries.size())}), {0.4f, 0.05f}, *entry, 0);
        }
    }
    EXPECT_EQ(entries, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(picker.inScene.vertices.size(), 48u);
    EXPECT_EQ(std::vector<uint32_t>(picker.inScene.indices.begin(), picker.inScene.indices.begin() + 12),
              (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    // A value bar's left corners are at value 0 and its right ones at 1, in the hue and saturation of its entry.
    const ColorPickerVertex& left = picker.inScene.vertices[16];
    const ColorPickerVertex& right = picker.inScene.vertices[17];
    EXPECT_EQ(left.hsvColor, Vec3(0.4f, 0.2f, 0.0f));
    EXPECT_EQ(right.hsvColor, Vec3(0.4f, 0.2f, 1.0f));
    EXPECT_EQ(left.flags, 1u << 16 | 0x0E3Fu);

    // Nine colours fit; a tenth has no entry left.
    for (int more = 0; more < 6; ++more)
        EXPECT_TRUE(picker.takePaletteEntry({0.05f * float(more), 0, 1})) << more;
    EXPECT_FALSE(picker.takePaletteEntry({0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(picker.takePaletteEntry(colours[1]), 1u) << "a colour already drawn still finds its entry";
    picker.clearFrame();
    EXPECT_EQ(picker.takePaletteEntry({0.9f, 0.9f, 0.9f}), 0u) << "a new frame starts with every entry free";
}

} // namespace
} // namespace morvane
