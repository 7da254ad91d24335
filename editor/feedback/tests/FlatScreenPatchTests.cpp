#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/feedback/tests/LogicalScreenOnBlack.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/ZoneRenderer.h"

namespace morvane {
namespace {

using Bytes = std::array<uint8_t, 4>;

/// The logical screen's pixels of one draw list, and what its frames took.
struct Screen {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Bytes> pixels;
    double medianMilliseconds = 0;

    const Bytes& at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

int channelDistance(const Bytes& a, const Bytes& b) {
    int distance = 0;
    for (size_t i = 0; i < 3; ++i)
        distance = std::max(distance, std::abs(int(a[i]) - int(b[i])));
    return distance;
}

/// A box given in rows from the top, as the logical screen places it, with y up.
Rect2f rows(Rect2f box) {
    return {{box.min.x, -box.max.y}, {box.max.x, -box.min.y}};
}

zgui::DrawItem item(zgui::LookKind kind, Rect2f box, uint32_t background, int portal = 0) {
    zgui::DrawItem item;
    item.look = {.kind = kind};
    item.borderBox = item.paddingBox = item.contentBox = rows(box);
    item.background = background;
    item.portal = portal;
    return item;
}

/// Draws lists as the desktop does, once with the coarse triangles of the flat screen and once with every patch on its
/// full grid, and compares the two.
class FlatScreenPatches : public test::DrawTest {
protected:
    FlatScreenPatches() {
        screen._onAddedToScene();
        patches.createPatchLibrary();
    }

    Screen render(const zgui::DrawList& list, uint32_t width, uint32_t height, float maxOutlineError, int frames = 1,
                  const std::string& label = {}) {
        patches.maxOutlineError = maxOutlineError;
        RenderTarget window(device, width, height, PixelFormat::SRGB8A8);
        std::vector<double> times;
        for (int frame = 0; frame < frames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches).draw(list);
            test::renderLogicalScreenOnBlack(device, this->frame, screen,
                                             {draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches},
                                             window);
            device.flush();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::ranges::sort(times);
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        test::savePng(*window.colorTexture(),
                      "FlatScreenPatches." + name + label + (maxOutlineError > 0 ? ".Coarse" : ".Full"));
        return {width, height, test::readBack<Bytes>(*window.colorTexture()), times[times.size() / 2]};
    }

    /// Pixels of `coarse` that differ from `full` by more than `tolerance` where `full` is even within a pixel
    /// around: the coarse triangles may move an edge by a pixel, and nothing else.
    static std::vector<Vec2u> differencesOffEdges(const Screen& full, const Screen& coarse, int tolerance) {
        std::vector<Vec2u> found;
        for (uint32_t y = 1; y + 1 < full.height; ++y) {
            for (uint32_t x = 1; x + 1 < full.width; ++x) {
                if (channelDistance(full.at(x, y), coarse.at(x, y)) <= tolerance) continue;
                bool onEdge = false;
                for (int dy = -1; dy <= 1 && !onEdge; ++dy)
                    for (int dx = -1; dx <= 1 && !onEdge; ++dx)
                        onEdge = channelDistance(full.at(x + dx, y + dy), full.at(x, y)) > tolerance;
                if (!onEdge) found.push_back({x, y});
            }
        }
        return found;
    }

    static std::string describe(const std::vector<Vec2u>& pixels, const Screen& full, const Screen& coarse) {
        std::string text;
        for (const Vec2u pixel : pixels) {
            const Bytes a = full.at(pixel.x, pixel.y), b = coarse.at(pixel.x, pixel.y);
            text += std::to_string(pixel.x) + "," + std::to_string(pixel.y) + ": " + std::to_string(a[0]) + " " +
                    std::to_string(a[1]) + " " + std::to_string(a[2]) + " against " + std::to_string(b[0]) + " " +
                    std::to_string(b[1]) + " " + std::to_string(b[2]) + "\n";
        }
        return text;
    }

    /// Pixels that differ by more than `tolerance` outside the squares of side `corner` at the corners of the boxes,
    /// given in rows from the top: straight edges keep their place, and only the corners may move.
    static std::vector<Vec2u> differencesAwayFromCorners(const Screen& full, const Screen& coarse, int tolerance,
                                                         std::span<const Rect2f> boxes, float corner) {
        const auto nearCorner = [&](Vec2 pixel) {
            return std::ranges::any_of(boxes, [&](const Rect2f& box) {
                const bool nearX = pixel.x < box.min.x + corner || pixel.x > box.max.x - corner;
                const bool nearY = pixel.y < box.min.y + corner || pixel.y > box.max.y - corner;
                return nearX && nearY && pixel.x > box.min.x - 1 && pixel.x < box.max.x + 1 &&
                       pixel.y > box.min.y - 1 && pixel.y < box.max.y + 1;
            });
        };
        std::vector<Vec2u> found;
        for (uint32_t y = 0; y < full.height; ++y)
            for (uint32_t x = 0; x < full.width; ++x)
                if (channelDistance(full.at(x, y), coarse.at(x, y)) > tolerance && !nearCorner({x + 0.5f, y + 0.5f}))
                    found.push_back({x, y});
        return found;
    }

    static int differences(const Screen& full, const Screen& coarse, int tolerance) {
        int count = 0;
        for (size_t i = 0; i < full.pixels.size(); ++i)
            count += channelDistance(full.pixels[i], coarse.pixels[i]) > tolerance;
        return count;
    }

    static void report(const char* scene, const Screen& full, const Screen& coarse) {
        std::printf("%s at %ux%u: %.1f ms a frame on the full grids, %.1f ms on the coarse lists; %d pixels differ\n",
                    scene, full.width, full.height, full.medianMilliseconds, coarse.medianMilliseconds,
                    differences(full, coarse, 2));
    }

    Portals portals{device};
    PanelShapes shapes{device};
    PatchRenderer patches{device, &clipping};
    LogicalScreenRenderer screen;
};

constexpr uint32_t kButton = 0xFF8A8A8A, kOutline = 0xFF303440, kPanel = 0xFF2A2D33, kTrack = 0xFF5A3C28,
                   kKnob = 0xFFD0D0D0, kDone = 0xFF3090E0;
constexpr float kOutlineError = 0.5f;
/// The buttons' rounding, with the pixel by which an outline may move.
constexpr float kCorner = 4 + 1;
constexpr int kTimedFrames = 5;

TEST_F(FlatScreenPatches, RoundedBoxesAndControlsKeepTheirOutlinesAndFaces) {
    zgui::DrawList list;
    // Buttons from small to large, whose largest corners pass what the coarse lists may draw.
    float x = 4;
    for (const float rounding : {2.0f, 4.0f, 8.0f, 16.0f, 40.0f, 70.0f}) {
        zgui::DrawItem box =
            item(zgui::LookKind::RoundedBox, {{x, 4}, {x + 3 * rounding + 10, 4 + 2.5f * rounding}}, kButton);
        box.look.cornerRadius = rounding;
        box.outline = kOutline;
        list.items.push_back(box);
        x += 3 * rounding + 16;
    }
    // Round controls at heights whose caps and knobs fall on either side of that too.
    float y = 200;
    for (const float height : {12.0f, 20.0f, 60.0f, 110.0f}) {
        zgui::DrawItem on = item(zgui::LookKind::Switch, {{10, y}, {10 + 3 * height, y + height}}, kTrack);
        on.content = kKnob;
        on.animatedPosition.x = 1;
        list.items.push_back(on);
        zgui::DrawItem slider =
            item(zgui::LookKind::Slider, {{30 + 3 * height, y}, {30 + 7 * height, y + height}}, kDone);
        slider.content = kTrack;
        slider.animatedPosition.x = 0.3f;
        list.items.push_back(slider);
        zgui::DrawItem bar =
            item(zgui::LookKind::Progress, {{50 + 7 * height, y}, {50 + 12 * height, y + height}}, kDone);
        bar.outline = kTrack;
        bar.animatedPosition.x = 0.6f;
        list.items.push_back(bar);
        y += height + 8;
    }
    // Pills and check boxes of those heights, below them.
    x = 10;
    for (const float height : {12.0f, 20.0f, 60.0f, 110.0f}) {
        zgui::DrawItem pill = item(zgui::LookKind::Pill, {{x, y}, {x + 3 * height, y + height}}, kButton);
        pill.outline = kOutline;
        list.items.push_back(pill);
        zgui::DrawItem box =
            item(zgui::LookKind::Checkbox, {{x + 3 * height + 8, y}, {x + 4 * height + 8, y + height}}, kButton);
        box.look.cornerRadius = height / 5;
        box.outline = kOutline;
        list.items.push_back(box);
        x += 4 * height + 24;
    }
    constexpr uint32_t kWidth = 1400, kHeight = 560;
    const Screen full = render(list, kWidth, kHeight, 0);
    const Screen coarse = render(list, kWidth, kHeight, kOutlineError);
    report("Controls", full, coarse);
    const std::vector<Vec2u> offEdges = differencesOffEdges(full, coarse, 2);
    EXPECT_TRUE(offEdges.empty()) << describe(offEdges, full, coarse);

    // The largest corners and caps are past the coarse lists, and draw as on the full grids.
    for (uint32_t row = 0; row < kHeight; ++row)
        for (uint32_t column = 1000; column < kWidth; ++column)
            ASSERT_LE(channelDistance(full.at(column, row), coarse.at(column, row)), 2) << column << ", " << row;
}

/// How far the rim's ink along one degree of a knob centred at `centre` strays, at most, from that of the degrees
/// around it, as a share of theirs. The light turns slowly around the knob; a break or a dash is a change from one
/// degree to the next.
float rimUnevenness(const Screen& screen, Vec2 centre, float halfHeight) {
    // How much lighter than the panel the screen is, smoothly between pixel centres.
    const auto brightness = [&](Vec2 at) {
        const auto lightness = [&](int x, int y) {
            const Bytes& pixel = screen.at(uint32_t(std::clamp(x, 0, int(screen.width) - 1)),
                                           uint32_t(std::clamp(y, 0, int(screen.height) - 1)));
            return float(pixel[1]) - float(uint8_t(kPanel >> 8));
        };
        const Vec2 corner = at - Vec2(0.5f);
        const int x = int(std::floor(corner.x)), y = int(std::floor(corner.y));
        const float fx = corner.x - float(x), fy = corner.y - float(y);
        return (lightness(x, y) * (1 - fx) + lightness(x + 1, y) * fx) * (1 - fy) +
               (lightness(x, y + 1) * (1 - fx) + lightness(x + 1, y + 1) * fx) * fy;
    };
    // The rim's ink along each ray from the knob's centre, degree by degree, from well inside the rim to past it.
    constexpr int kDegrees = 360;
    constexpr float kStep = 0.1f;
    std::array<float, kDegrees> ink{};
    for (int degree = 0; degree < kDegrees; ++degree) {
        const Vec2 ray{std::cos(toRadians(float(degree))), std::sin(toRadians(float(degree)))};
        for (float radius = 0.5f * halfHeight; radius < 1.5f * halfHeight; radius += kStep)
            ink[degree] += std::max(brightness(centre + ray * radius), 0.0f) * kStep;
    }
    // The rods meet the knob at 0 and 180 degrees.
    constexpr int kNear = 15, kClearOfRods = 25;
    float worst = 0;
    for (int degree = 0; degree < kDegrees; ++degree) {
        if (std::min({degree, std::abs(degree - 180), kDegrees - degree}) <= kClearOfRods) continue;
        float around = 0;
        for (int step = -kNear; step <= kNear; ++step)
            around += ink[(degree + step + kDegrees) % kDegrees] / (2 * kNear + 1);
        if (around <= 0) return std::numeric_limits<float>::infinity();
        worst = std::max(worst, std::abs(ink[degree] - around) / around);
    }
    return worst;
}

TEST_F(FlatScreenPatches, ASmallKnobsRimIsAnEvenRing) {
    // Sliders about as high as the tool panel's, whose knobs wear a light rim around a face of the panel's colour, at
    // rest and held, on the coarse lists and on the full grids: the rim stays an even ring whatever its size and
    // wherever its edges fall between the pixel centres.
    constexpr uint32_t kSize = 64, kRim = 0xFFE0E0E0;
    for (const float halfHeight : {8.0f, 8.5f, 9.0f, 10.0f, 12.0f}) {
        for (const bool held : {false, true}) {
            for (const float outlineError : {kOutlineError, 0.0f}) {
                SCOPED_TRACE(testing::Message() << "half height " << halfHeight << (held ? ", held" : ", at rest")
                                                << (outlineError > 0 ? ", coarse" : ", full"));
                zgui::DrawList list;
                list.items.push_back(item(zgui::LookKind::Rect, {{0, 0}, {kSize, kSize}}, kPanel));
                zgui::DrawItem slider = item(zgui::LookKind::Slider, {{2, 22}, {62, 22 + 2 * halfHeight}}, kDone);
                slider.content = kTrack;
                slider.outline = kRim;
                slider.look.secondContent = kPanel;
                slider.animatedPosition.x = 0.5f;
                slider.pressed = held;
                list.items.push_back(slider);
                const std::string label = "." + std::to_string(int(halfHeight * 10)) + (held ? ".Held" : ".AtRest");
                const Screen screen = render(list, kSize, kSize, outlineError, 1, label);
                const float unevenness = rimUnevenness(screen, {32, 22 + halfHeight}, halfHeight);
                std::printf("A knob of half height %.1f, %s, %s: unevenness %.3f\n", halfHeight,
                            held ? "held" : "at rest", outlineError > 0 ? "coarse" : "full", unevenness);
                EXPECT_LT(unevenness, 0.2f)
                    << "the ink of a degree of the rim strays this far from that of the degrees around it";
            }
        }
    }
}

TEST_F(FlatScreenPatches, AScreenfulOfPanelsDrawsAsOnTheFullGrids) {
    // A hundred panels, each with four buttons and a label, over the desktop's size.
    constexpr uint32_t kWidth = 1680, kHeight = 1000, kColumns = 10, kRows = 10;
    constexpr float kPanelWidth = float(kWidth) / kColumns, kPanelHeight = float(kHeight) / kRows;
    zgui::DrawList list;
    std::vector<Rect2f> boxes;
    list.portalCount = kColumns * kRows;
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumns; ++column) {
            const int portal = int(row * kColumns + column);
            const Vec2 origin{column * kPanelWidth, row * kPanelHeight};
            zgui::DrawItem panel =
                item(zgui::LookKind::Panel, {origin + Vec2(2), origin + Vec2(kPanelWidth - 2, kPanelHeight - 2)},
                     kPanel, portal);
            panel.look.cornerRadius = 8;
            list.items.push_back(panel);
            zgui::DrawItem label = item(zgui::LookKind::Text, {origin + Vec2(8, 6), origin + Vec2(kPanelWidth - 8, 22)},
                                        0xFFE0E0E0, portal);
            label.text = {.text = LocString::literal("Brush settings"), .style = {.size = 13}};
            list.items.push_back(label);
            for (uint32_t button = 0; button < 4; ++button) {
                const Vec2 at = origin + Vec2(8 + (button % 2) * 78, 28 + (button / 2) * 32);
                boxes.push_back({at, at + Vec2(72, 24)});
                zgui::DrawItem box = item(zgui::LookKind::RoundedBox, boxes.back(), kButton, portal);
                box.look.cornerRadius = 4;
                box.outline = kOutline;
                list.items.push_back(box);
            }
        }
    }
    const Screen full = render(list, kWidth, kHeight, 0, kTimedFrames);
    const Screen coarse = render(list, kWidth, kHeight, kOutlineError, kTimedFrames);
    report("Panels", full, coarse);
    const std::vector<Vec2u> offCorners = differencesAwayFromCorners(full, coarse, 2, boxes, kCorner);
    EXPECT_TRUE(offCorners.empty()) << describe(offCorners, full, coarse);
}

TEST_F(FlatScreenPatches, AHundredRoundedBoxesDrawAsOnTheFullGrids) {
    constexpr uint32_t kWidth = 180, kHeight = 130, kColumns = 10, kRows = 10;
    zgui::DrawList list;
    std::vector<Rect2f> boxes;
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumns; ++column) {
            const Vec2 at{column * 18.0f + 1, row * 13.0f + 1};
            boxes.push_back({at, at + Vec2(16, 11)});
            zgui::DrawItem box = item(zgui::LookKind::RoundedBox, boxes.back(), kButton);
            box.look.cornerRadius = 4;
            box.outline = kOutline;
            list.items.push_back(box);
        }
    }
    const Screen full = render(list, kWidth, kHeight, 0, kTimedFrames);
    const Screen coarse = render(list, kWidth, kHeight, kOutlineError, kTimedFrames);
    report("Rounded boxes", full, coarse);
    const std::vector<Vec2u> offCorners = differencesAwayFromCorners(full, coarse, 2, boxes, kCorner);
    EXPECT_TRUE(offCorners.empty()) << describe(offCorners, full, coarse);
}

} // namespace
} // namespace morvane
