#include <array>
#include <cmath>
#include <string>

#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/feedback/tests/LogicalScreenOnBlack.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Color.h"
#include "engine/render/view/SettingsUniforms.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/PatchShapes.h"
#include "ui/render/Portals.h"
#include "ui/render/ZoneRenderer.h"

namespace morvane {
namespace {

constexpr uint32_t kWidth = 180, kHeight = 130;
constexpr uint32_t kBackFill = 0xFF203040, kFrontFill = 0xFF604020, kButtonFill = 0xFF909090;

using Bytes = std::array<uint8_t, 4>;

Bytes bytesOf(uint32_t packed) {
    return {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), uint8_t(packed >> 24)};
}

/// A box given in rows from the top, placed on the logical screen, whose rows below the top have negative y.
Rect2f rows(Rect2f box) {
    return {{box.min.x, -box.max.y}, {box.max.x, -box.min.y}};
}

zgui::DrawItem panel(Rect2f box, uint32_t fill, int portal) {
    zgui::DrawItem item;
    item.look = {.kind = zgui::LookKind::Panel, .cornerRadius = 8};
    item.borderBox = item.paddingBox = item.contentBox = rows(box);
    item.background = fill;
    item.portal = portal;
    return item;
}

zgui::DrawItem label(Rect2f box, const char* text, int portal, std::optional<int> clip = {}) {
    zgui::DrawItem item;
    item.look = {.kind = zgui::LookKind::Text};
    item.text = {.text = LocString::literal(text), .style = {.size = 14}};
    item.borderBox = item.paddingBox = item.contentBox = rows(box);
    item.background = 0xFFFFFFFF;
    item.portal = portal;
    item.clip = clip;
    return item;
}

class LogicalScreen : public test::DrawTest {
protected:
    LogicalScreen() {
        screen._onAddedToScene();
        patches.createPatchLibrary();
    }

    /// Draws the list on black, and reads back the sRGB bytes.
    std::vector<Bytes> render(const zgui::DrawList& list) {
        ZoneRenderer(draw, portals, shapes, clipping, &picker, nullptr, nullptr, &patches).draw(list);
        RenderTarget window(device, kWidth, kHeight, PixelFormat::SRGB8A8);
        test::renderLogicalScreenOnBlack(
            device, frame, screen, {draw, portals, shapes, clipping, &picker, nullptr, nullptr, &patches}, window);
        test::savePng(*window.colorTexture(),
                      "LogicalScreen." + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        return test::readBack<Bytes>(*window.colorTexture());
    }

    static const Bytes& at(const std::vector<Bytes>& pixels, uint32_t x, uint32_t y) { return pixels[y * kWidth + x]; }

    static bool near(const Bytes& actual, const Bytes& expected, int tolerance = 1) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) return false;
        return true;
    }

    Portals portals{device};
    PanelShapes shapes{device};
    ColorPickerView picker{device};
    PatchRenderer patches{device, &clipping};
    LogicalScreenRenderer screen;
};

/// The bytes of a packed sRGB colour lit by the share `light`, as the window stores them.
Bytes litBytes(uint32_t packed, float light) {
    const Bytes bytes = bytesOf(packed);
    Bytes lit = bytes;
    for (size_t i = 0; i < 3; ++i)
        lit[i] = uint8_t(std::lround(255 * linearToSrgb(std::min(srgbToLinear(float(bytes[i]) / 255) * light, 1.0f))));
    return lit;
}

/// How the solid shapes light a surface of the normal, from the upper left and the front: a face towards the viewer
/// keeps its colour.
float lightFor(Vec3 normal) {
    const Vec3 light = normalize(Vec3(-0.35f, 0.45f, 0.82f));
    return 1 + 0.5f * (dot(normal, light) - light.z);
}

/// On a round rod or bar along x, in a pixel's middle row below its axis.
Vec3 normalBelowAxis(float radius) {
    const float below = 0.5f / radius;
    return {0, -below, std::sqrt(1 - below * below)};
}

zgui::DrawItem control(zgui::LookKind kind, Rect2f box, float value, uint32_t background, uint32_t content) {
    zgui::DrawItem item;
    item.look = {.kind = kind};
    item.borderBox = item.paddingBox = item.contentBox = rows(box);
    item.animatedPosition.x = value;
    item.background = background;
    item.content = content;
    return item;
}

TEST_F(LogicalScreen, PanelsInFrontHideWhatLiesBehindAndScrolledContentIsClipped) {
    zgui::DrawList list;
    list.portalCount = 2;
    list.clipBoxes = {rows({{70, 92}, {140, 116}})};
    list.items.push_back(panel({{10, 10}, {110, 90}}, kBackFill, 0));
    list.items.push_back(label({{20, 16}, {100, 34}}, "Back", 0));
    // Under the front panel.
    list.items.push_back(label({{62, 50}, {108, 68}}, "HIDDEN", 0));
    list.items.push_back(panel({{60, 40}, {170, 120}}, kFrontFill, 1));
    zgui::DrawItem button = label({{120, 46}, {165, 64}}, "", 1);
    button.look = {.kind = zgui::LookKind::RoundedBox, .cornerRadius = 4};
    button.background = kButtonFill;
    list.items.push_back(button);
    list.items.push_back(label({{70, 95}, {400, 113}}, "Scrolled content runs on and on", 1, 0));
    const std::vector<Bytes> pixels = render(list);

    // Fills come back as their bytes.
    EXPECT_TRUE(near(at(pixels, 30, 80), bytesOf(kBackFill)));
    EXPECT_TRUE(near(at(pixels, 100, 75), bytesOf(kFrontFill)));
    EXPECT_TRUE(near(at(pixels, 140, 55), bytesOf(kButtonFill)));
    EXPECT_TRUE(near(at(pixels, 175, 5), {0, 0, 0, 255}));

    // The back panel's text shows where that panel is in front, and nowhere under the other.
    int backInk = 0, hiddenInk = 0, clippedInk = 0, scrolledInk = 0;
    for (uint32_t y = 14; y < 36; ++y)
        for (uint32_t x = 18; x < 60; ++x)
            backInk += !near(at(pixels, x, y), bytesOf(kBackFill), 8);
    // Inside the front panel's rim.
    for (uint32_t y = 48; y < 70; ++y)
        for (uint32_t x = 63; x < 110; ++x)
            hiddenInk += !near(at(pixels, x, y), bytesOf(kFrontFill));
    for (uint32_t y = 92; y < 116; ++y) {
        for (uint32_t x = 70; x < 140; ++x)
            scrolledInk += !near(at(pixels, x, y), bytesOf(kFrontFill), 8);
        for (uint32_t x = 142; x < 166; ++x)
            clippedInk += !near(at(pixels, x, y), bytesOf(kFrontFill));
    }
    EXPECT_GT(backInk, 40);
    EXPECT_EQ(hiddenInk, 0);
    EXPECT_GT(scrolledInk, 60);
    EXPECT_EQ(clippedInk, 0);
}

TEST_F(LogicalScreen, WhatLiesOnNoPanelIsHiddenByTheLaterPanelsAndShowsOverTheEarlierOnes) {
    zgui::DrawList list;
    list.portalCount = 2;
    list.items.push_back(panel({{10, 10}, {90, 120}}, kBackFill, 0));
    // A solid button with its label on no panel, over the panel before it: a popover later opens over its right end.
    zgui::DrawItem button = label({{20, 50}, {160, 74}}, "", 0);
    button.portal.reset();
    button.look = {.kind = zgui::LookKind::RoundedBox, .cornerRadius = 4};
    button.background = kButtonFill;
    list.items.push_back(button);
    zgui::DrawItem word = label({{100, 52}, {160, 72}}, "COVERED", 0);
    word.portal.reset();
    list.items.push_back(word);
    list.items.push_back(panel({{95, 20}, {175, 110}}, kFrontFill, 1));
    const std::vector<Bytes> pixels = render(list);

    EXPECT_TRUE(near(at(pixels, 50, 62), litBytes(kButtonFill, 1), 2)) << "in front of the earlier panel";
    EXPECT_TRUE(near(at(pixels, 50, 30), bytesOf(kBackFill)));
    int coveredInk = 0;
    for (uint32_t y = 40; y < 90; ++y)
        for (uint32_t x = 100; x < 170; ++x)
            coveredInk += !near(at(pixels, x, y), bytesOf(kFrontFill));
    EXPECT_EQ(coveredInk, 0) << "the later panel hides the button and its label";
}

TEST_F(LogicalScreen, ColorPickersShowTheColoursOfTheirGradientsAndARingAtThePickedOne) {
    picker.settings = {.handleRadius = 3, .handleWidth = 2, .cornerRadius = 3};
    const hsvcolor picked{0.6f, 0.3f, 0.8f};
    zgui::DrawList list;
    const auto pickerItem = [&](zgui::LookKind kind, Rect2f box) {
        zgui::DrawItem item;
        item.look = {.kind = kind, .pickedColor = picked};
        item.borderBox = item.paddingBox = item.contentBox = rows(box);
        return item;
    };
    list.items.push_back(pickerItem(zgui::LookKind::ColorArea, {{10, 10}, {90, 90}}));
    list.items.push_back(pickerItem(zgui::LookKind::HueBar, {{100, 40}, {170, 52}}));
    // The program's colours are not where the pickers drawn keep theirs: drawing leaves them as they were.
    const hsvcolor programs{0.1f, 0.9f, 0.2f};
    picker.palette.fill(programs);
    const std::vector<Bytes> pixels = render(list);
    for (const hsvcolor& color : picker.palette)
        EXPECT_EQ(color, programs);

    const auto expected = [](hsvcolor color) {
        const color3 rgb = hsvToRgb(color);
        return Bytes{uint8_t(rgb.r * 255 + 0.5f), uint8_t(rgb.g * 255 + 0.5f), uint8_t(rgb.b * 255 + 0.5f), 255};
    };
    int checked = 0;
    for (uint32_t y = 16; y < 84; y += 3) {
        for (uint32_t x = 16; x < 84; x += 3) {
            // Away from the ring at saturation 0.3 and value 0.8.
            if (std::hypot(float(x) + 0.5f - 34, float(y) + 0.5f - 26) < 8) continue;
            const float u = (float(x) + 0.5f - 10) / 80, v = 1 - (float(y) + 0.5f - 10) / 80;
            EXPECT_TRUE(near(at(pixels, x, y), expected({picked.hue, u, v}), 2)) << x << ", " << y;
            ++checked;
        }
    }
    for (uint32_t x = 106; x < 164; x += 2) {
        const float u = (float(x) + 0.5f - 100) / 70;
        if (std::abs(u - picked.hue) < 0.1f) continue;
        EXPECT_TRUE(near(at(pixels, x, 46), expected({u, 1, 1}), 2)) << x;
    }
    EXPECT_GT(checked, 400);
    // The ring is white where it crosses its radius.
    EXPECT_TRUE(near(at(pixels, 37, 26), {255, 255, 255, 255}, 24));
}

TEST_F(LogicalScreen, AFrameWithoutColourPickersShowsNoneOfTheLastFramesGradients) {
    zgui::DrawList shown;
    zgui::DrawItem bar;
    bar.look = {.kind = zgui::LookKind::HueBar, .pickedColor = {0.6f, 0.3f, 0.8f}};
    bar.borderBox = bar.paddingBox = bar.contentBox = rows({{100, 40}, {170, 52}});
    shown.items.push_back(bar);
    const auto colourful = [&](const std::vector<Bytes>& pixels) {
        int count = 0;
        for (uint32_t x = 106; x < 164; ++x) {
            const Bytes& pixel = at(pixels, x, 46);
            count += std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) > 128;
        }
        return count;
    };
    EXPECT_GT(colourful(render(shown)), 40);
    // As at the start of each frame of the application: the last frame's pickers are let go.
    picker.clearFrame();
    EXPECT_EQ(colourful(render(zgui::DrawList{})), 0);
}

TEST_F(LogicalScreen, AWindowOfTheSameSizeGetsACopyAndAnyOtherTheScreenDrawnAtItsOwnSize) {
    const auto drawPanel = [&] {
        zgui::DrawList list;
        list.portalCount = 1;
        list.items.push_back(panel({{10, 10}, {60, 40}}, kFrontFill, 0));
        ZoneRenderer(draw, portals, shapes, clipping).draw(list);
    };
    // The same size: drawn into the logical screen's own target, with the panels' ids in the main view's, then
    // copied. The renderer makes no target of its own for them.
    constexpr uint32_t kSide = 96;
    RenderTarget logical(device, kSide, kSide, PixelFormat::SRGB8A8, PixelFormat::D32F);
    RenderTarget window(device, kSide, kSide, PixelFormat::SRGB8A8);
    RenderTarget mainViewIds(device, RenderTargetDesc{.width = kSide,
                                                      .height = kSide,
                                                      .colors = {{.format = PixelFormat::R8UI}},
                                                      .samples = device.viewSamples()});
    drawPanel();
    screen.renderLogicalScreenPass(logical, mainViewIds, frame, {draw, portals, shapes, clipping});
    screen.resolveOnto(window, logical);
    const std::vector<Bytes> pixels = test::readBack<Bytes>(*window.colorTexture());
    EXPECT_TRUE(near(pixels[25 * kSide + 30], bytesOf(kFrontFill)));
    const std::vector<uint8_t> ids = test::readBack<uint8_t>(*mainViewIds.colorTexture());
    EXPECT_EQ(ids[25 * kSide + 30], 1);
    EXPECT_EQ(ids[70 * kSide + 80], 0);
    EXPECT_EQ(screen.portalIds(), nullptr);
    draw.clear();
    portals.clearFrame();
    clipping.clear();

    // A smaller window: the panel keeps its size in pixels, and its id goes into a target of the window's size.
    RenderTarget small(device, 80, 50, PixelFormat::SRGB8A8);
    drawPanel();
    screen.blitLogicalScreenResized(frame, small, {draw, portals, shapes, clipping});
    const std::vector<Bytes> smallPixels = test::readBack<Bytes>(*small.colorTexture());
    EXPECT_TRUE(near(smallPixels[25 * 80 + 30], bytesOf(kFrontFill)));
    ASSERT_NE(screen.portalIds(), nullptr);
    EXPECT_EQ(screen.portalIds()->width(), 80u);
    EXPECT_EQ(test::readBack<uint8_t>(*screen.portalIds()->colorTexture())[25 * 80 + 30], 1);
    draw.clear();
    portals.clearFrame();
    clipping.clear();
}

TEST_F(LogicalScreen, APictureFillsItsBoxWithItsTopRowUpAndRoundedCorners) {
    // Two rows: red over blue.
    const uint32_t texels[] = {0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000};
    Texture picture(device, {.width = 2, .height = 2, .format = PixelFormat::SRGB8A8}, texels);
    zgui::DrawList list;
    list.portalCount = 1;
    list.items.push_back(panel({{10, 10}, {110, 90}}, kBackFill, 0));
    zgui::DrawItem image = label({{20, 20}, {100, 80}}, "", 0);
    image.look = {.kind = zgui::LookKind::Custom, .cornerRadius = 10, .picture = {.texture = &picture}};
    list.items.push_back(image);
    const std::vector<Bytes> pixels = render(list);
    // The texels' centres lie a quarter of the way in; beyond them each edge row stands alone.
    EXPECT_TRUE(near(at(pixels, 60, 24), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(near(at(pixels, 60, 76), {0, 0, 255, 255}, 2));
    // The corner is cut off, and the panel shows there.
    EXPECT_TRUE(near(at(pixels, 21, 21), bytesOf(kBackFill), 2));
    EXPECT_TRUE(near(at(pixels, 15, 50), bytesOf(kBackFill), 2));
}

TEST_F(LogicalScreen, APictureKeepsTheBytesOfItsTexelsWithSquareCornersAsWithRoundOnes) {
    // Mid tones, which any blending with the panel under the picture would shift: an orange row over a dark grey one.
    constexpr uint32_t kOrange = 0xFF6380B3, kDarkGrey = 0xFF0C0C0C;
    const uint32_t texels[] = {kOrange, kOrange, kDarkGrey, kDarkGrey};
    Texture picture(device, {.width = 2, .height = 2, .format = PixelFormat::SRGB8A8}, texels);
    for (const float rounding : {0.0f, 10.0f}) {
        zgui::DrawList list;
        list.portalCount = 1;
        list.items.push_back(panel({{10, 10}, {110, 90}}, 0xFF1F1F1F, 0));
        zgui::DrawItem image = label({{20, 20}, {100, 80}}, "", 0);
        image.background = 0;
        image.look = {.kind = zgui::LookKind::Custom, .cornerRadius = rounding, .picture = {.texture = &picture}};
        list.items.push_back(image);
        const std::vector<Bytes> pixels = render(list);
        EXPECT_TRUE(near(at(pixels, 60, 24), bytesOf(kOrange), 2)) << rounding << ": " << int(at(pixels, 60, 24)[0]);
        EXPECT_TRUE(near(at(pixels, 60, 76), bytesOf(kDarkGrey), 2)) << rounding << ": " << int(at(pixels, 60, 76)[0]);
    }
}

TEST_F(LogicalScreen, ControlsAreSolidWithTheirFacesInTheirColoursAndTheirRimsAround) {
    constexpr uint32_t kTrack = 0xFF5A3C28, kKnob = 0xFFD0D0D0, kDone = 0xFF3090E0, kRim = 0xFF101060;
    zgui::DrawList list;
    // A switch that is on, a slider at a quarter and a progress bar half done, each 20 high.
    list.items.push_back(control(zgui::LookKind::Switch, {{10, 10}, {70, 30}}, 1, kTrack, kKnob));
    list.items.push_back(control(zgui::LookKind::Slider, {{10, 50}, {170, 70}}, 0.25f, kDone, kTrack));
    list.items.push_back(control(zgui::LookKind::Progress, {{10, 90}, {110, 110}}, 0.5f, kDone, 0));
    list.items.back().outline = kTrack;
    // A button 80 by 20, with its face at rows 95 to 105 and its rim in the last 2 pixels of each end, from 110 to 170.
    addButton(patches, {.pose = Pose{Quat(), {140, -100, 10}, 1}}, {30, 10}, 1, kDone, kRim);
    const std::vector<Bytes> pixels = render(list);

    constexpr float light = 1;
    const float rod = lightFor(normalBelowAxis(2)), bar = lightFor(normalBelowAxis(10));
    const Bytes black{0, 0, 0, 255};
    // The switch's knob stands at its right end, in the trough of its track.
    EXPECT_TRUE(near(at(pixels, 60, 20), litBytes(kKnob, light), 2)) << int(at(pixels, 60, 20)[0]);
    EXPECT_TRUE(near(at(pixels, 20, 20), litBytes(kTrack, light), 2)) << int(at(pixels, 20, 20)[0]);
    EXPECT_TRUE(near(at(pixels, 8, 20), black));
    // The slider's knob sits at 10 + 10 + 140 / 4 = 55: the rod is filled left of it and runs on right of it.
    EXPECT_TRUE(near(at(pixels, 30, 60), litBytes(kDone, rod), 2)) << int(at(pixels, 30, 60)[0]);
    EXPECT_TRUE(near(at(pixels, 120, 60), litBytes(kTrack, rod), 2)) << int(at(pixels, 120, 60)[0]);
    EXPECT_TRUE(near(at(pixels, 120, 55), black));
    // The bar is done up to its middle, and a trough beyond.
    EXPECT_TRUE(near(at(pixels, 40, 100), litBytes(kDone, bar), 2)) << int(at(pixels, 40, 100)[2]);
    // Seen from inside, the trough's floor below the axis faces up towards the light.
    EXPECT_TRUE(near(at(pixels, 85, 100), litBytes(kTrack, lightFor(normalBelowAxis(-10))), 2))
        << int(at(pixels, 85, 100)[0]);
    // The button's face, its rim, and nothing beyond.
    EXPECT_TRUE(near(at(pixels, 140, 97), litBytes(kDone, light), 2)) << int(at(pixels, 140, 97)[2]);
    // The outline is smoothed from inside, so the last pixel before it shows the rim's colour over half of it.
    const Bytes rim = at(pixels, 169, 100);
    EXPECT_GT(rim[0], 0x20);
    EXPECT_LT(rim[1], 0x20);
    EXPECT_GT(rim[0], 4 * rim[1]) << int(rim[0]) << " " << int(rim[1]);
    EXPECT_TRUE(near(at(pixels, 140, 88), black));
}

TEST_F(LogicalScreen, SolidButtonsShowOverTheFlatFillsThatComeBeforeThemOnTheirPanel) {
    constexpr uint32_t kColumnFill = 0xFF303030;
    zgui::DrawList list;
    list.portalCount = 1;
    list.items.push_back(panel({{10, 10}, {170, 120}}, kBackFill, 0));
    // A column with a fill of its own under a pill and a box; a flat mark after the box lies over its face.
    zgui::DrawItem column = label({{20, 20}, {160, 110}}, "", 0);
    column.look = {.kind = zgui::LookKind::Rect};
    column.background = kColumnFill;
    list.items.push_back(column);
    zgui::DrawItem pill = label({{30, 30}, {90, 54}}, "", 0);
    pill.look = {.kind = zgui::LookKind::Pill};
    pill.background = kButtonFill;
    list.items.push_back(pill);
    zgui::DrawItem box = label({{30, 70}, {150, 100}}, "", 0);
    box.look = {.kind = zgui::LookKind::RoundedBox, .cornerRadius = 4};
    box.background = kButtonFill;
    list.items.push_back(box);
    zgui::DrawItem mark = label({{100, 80}, {120, 90}}, "", 0);
    mark.look = {.kind = zgui::LookKind::Rect};
    mark.background = kFrontFill;
    list.items.push_back(mark);
    const std::vector<Bytes> pixels = render(list);

    EXPECT_TRUE(near(at(pixels, 25, 60), bytesOf(kColumnFill)));
    EXPECT_TRUE(near(at(pixels, 60, 42), bytesOf(kButtonFill), 2)) << int(at(pixels, 60, 42)[0]);
    EXPECT_TRUE(near(at(pixels, 60, 85), bytesOf(kButtonFill), 2)) << int(at(pixels, 60, 85)[0]);
    EXPECT_TRUE(near(at(pixels, 110, 85), bytesOf(kFrontFill))) << int(at(pixels, 110, 85)[0]);
}

TEST_F(LogicalScreen, DrawnStraightOntoAWindowTheNearerOfTwoSolidShapesShowsWhicheverCameFirst) {
    constexpr uint32_t kNear = 0xFF2020D0, kFar = 0xFFD02020, kRim = 0xFF101010;
    // Two pills 80 by 20 whose faces overlap from x 60 to 100 in rows 35 to 45: the nearer one comes first.
    addButton(patches, {.pose = Pose{Quat(), {60, -40, 20}, 1}}, {40, 10}, 1, kNear, kRim);
    addButton(patches, {.pose = Pose{Quat(), {100, -40, 4}, 1}}, {40, 10}, 1, kFar, kRim);
    const std::vector<Bytes> pixels = render({});

    EXPECT_TRUE(near(at(pixels, 80, 40), litBytes(kNear, 1), 2)) << int(at(pixels, 80, 40)[0]);
    EXPECT_TRUE(near(at(pixels, 120, 40), litBytes(kFar, 1), 2)) << int(at(pixels, 120, 40)[0]);
}

TEST_F(LogicalScreen, TheViewBlockMapsPixelsFromTheTopLeftCorner) {
    const SettingsUniforms settings = LogicalScreenRenderer::buildLogicalScreenSettings(frame, {200, 100});
    const Mat4& clipFromScreen = settings.eyes[0].viewProjection;
    // Points below the top have negative y.
    EXPECT_EQ(projectPoint(clipFromScreen, {0, 0, 0}), Vec3(-1, -1, 0));
    EXPECT_EQ(projectPoint(clipFromScreen, {200, -100, 0}), Vec3(1, 1, 0));
    EXPECT_EQ(settings.eyeCount, 1);
    EXPECT_EQ(settings.eyes[0].orthographic, 1u);
}

} // namespace
} // namespace morvane
