/*
 * Draws icons on the logical screen and judges them by their pixels. The first test lays a whole
 * album out as a sheet, cuts the image back into cells and compares their alpha, pair by pair; the
 * second draws one icon large and checks its colour. logicalMode is on just while icons are added.
 */
#include <cmath>

#include "engine/core/Path.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontTable.h"

namespace morvane {
namespace {

// The icon leaves (32 - 24) / 2 = 4 pixels free on each side of its cell, which keeps its edges
// out of the neighbours.
constexpr uint32_t kCell = 32, kIconSize = 24, kColumns = 16;

/// The one icon that is meant to be empty, by its place in the album's list of names.
int blankSlot() {
    const std::string names = Path(PathRoot::DataDirectory, "icons/p2_icons.json").readAll().value_or("");
    const size_t blank = names.find("\"Blank\"");
    if (blank == std::string::npos) return -1;
    int slot = 0;
    // Counts the "name" keys in front of "Blank", its own among them, hence the 1 taken off below:
    // three keys mean slot 2. When no key is left, find gives npos, which is never below blank and
    // ends the loop.
    for (size_t at = names.find("\"name\""); at < blank; at = names.find("\"name\"", at + 1))
        ++slot;
    return slot - 1;
}

class IconRendering : public test::DrawTest {};

TEST_F(IconRendering, EveryIconOfTheAlbumHasInkAndIsDistinct) {
    const size_t count = fonts.font(kPictureAlbum)->allGlyphs().size();
    ASSERT_GT(count, 200u);
    // Rounded up, so that a last row that is not full counts: 201 icons need (201 + 15) / 16 = 13
    // rows.
    const auto rows = uint32_t((count + kColumns - 1) / kColumns);
    resize(kColumns * kCell, rows * kCell);

    draw.logicalMode = true;
    for (uint32_t slot = 0; slot < count; ++slot) {
        // Slot 17 is in column 1 and row 1: left is 32 + 4 = 36 and bottom 32 + 28 = 60.
        const float left = float(slot % kColumns * kCell + (kCell - kIconSize) / 2);
        const float bottom = float(slot / kColumns * kCell + (kCell + kIconSize) / 2);
        // The position is the lower left corner, on a screen whose points have negative y.
        draw.addIcon(int(slot), {left, -bottom}, Vec2(kIconSize), 0xFFFFFFFF);
    }
    draw.logicalMode = false;
    const test::PixelImage image = renderLogicalScreen();
    test::savePng(this->image(), "IconRendering.Sheet");

    std::vector<std::vector<float>> cells(count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        for (uint32_t y = 0; y < kCell; ++y)
            for (uint32_t x = 0; x < kCell; ++x)
                cells[slot].push_back(image.at(slot % kColumns * kCell + x, slot / kColumns * kCell + y)[3]);
    }
    const int blank = blankSlot();
    ASSERT_GE(blank, 0);
    for (uint32_t slot = 0; slot < count; ++slot) {
        float ink = 0;
        for (float value : cells[slot])
            ink += value;
        if (int(slot) == blank) {
            EXPECT_EQ(ink, 0);
            continue;
        }
        // The sum of the cell's alpha, so 10 stands for ten fully covered pixels.
        EXPECT_GT(ink, 10) << "icon " << slot;
        for (uint32_t other = 0; other < slot; ++other) {
            if (int(other) == blank) continue;
            float difference = 0;
            for (size_t i = 0; i < cells[slot].size(); ++i)
                difference += std::abs(cells[slot][i] - cells[other][i]);
            EXPECT_GT(difference, 4) << "icons " << other << " and " << slot;
        }
    }
}

TEST_F(IconRendering, AnIconTakesTheColourItIsGiven) {
    draw.logicalMode = true;
    draw.addIcon(0, {20, -80}, Vec2(60), 0xFF0080FF);
    draw.logicalMode = false;
    const test::PixelImage image = renderLogicalScreen();
    float strongest = 0;
    test::PixelImage::Pixel inked{};
    // Pixels at the icon's edge are covered in part, so the colour is taken from the one with the
    // highest alpha.
    for (const auto& pixel : image.pixels) {
        if (pixel[3] > strongest) {
            strongest = pixel[3];
            inked = pixel;
        }
    }
    ASSERT_GT(strongest, 0.99f);
    // The lowest byte of the colour is red: 0xFF0080FF has red 255, green 128, blue 0 and alpha
    // 255. Green is converted because the target holds linear values.
    EXPECT_TRUE(test::pixelNear(inked, {1, srgbToLinear(128 / 255.0f), 0, 1}, 0.02f));
}

} // namespace
} // namespace morvane
