/*
 * Draws a gallery of widgets, and a pair of selected pictures, into an off-screen window and
 * checks the pixels read back from it. The fixture owns the renderers; its render method runs the
 * GUI for several frames, hands the last draw list to a ZoneRenderer, which fills those renderers,
 * and then draws the logical screen over black. Two tests compare the resulting pixels with theme
 * colours and with a second render whose list is open. The third lays out its own smaller window
 * and probes single pixels around each picture. The order is fixed: each step reads what the one
 * before it left.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/feedback/tests/LogicalScreenOnBlack.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/RenderTarget.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"
#include "ui/render/ZoneRenderer.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/testing/WidgetGallery.h"

namespace morvane {
namespace {

using namespace zgui;
using Bytes = std::array<uint8_t, 4>;

constexpr uint32_t kWidth = 800, kHeight = 700;
/// The low bits of the gallery's model reference.
constexpr uint32_t kModelSlot = 3;

/// A rounded cube in the middle of a stamp's grid, in distances of a sixteenth of a cell.
std::vector<int16_t> roundedCube() {
    constexpr uint32_t kTile = StampThumbnailAtlas::kTile;
    constexpr float kHalfSide = 16, kRounding = 6;
    std::vector<int16_t> grid(size_t(kTile) * kTile * kTile);
    for (uint32_t z = 0; z < kTile; ++z)
        for (uint32_t y = 0; y < kTile; ++y)
            for (uint32_t x = 0; x < kTile; ++x) {
                // Sampled at cell centres and measured from 32, the middle of a 64-cell tile. The
                // absolute value folds the eight octants into one, so a component of inside is
                // positive only beyond that pair of faces.
                const Vec3 inside = abs(Vec3(float(x), float(y), float(z)) + Vec3(0.5f - 32)) - Vec3(kHalfSide);
                // Outside, the length term counts; inside, the largest negative component does.
                // Subtracting the rounding pushes the surface out to 16 + 6 = 22 cells from the
                // centre along an axis. On the middle row, x = 54 gives about 22.5 - 16 - 6 = 0.5,
                // stored as 8, while the centre cell gives -21.5, stored as -344.
                const float distance = length(max(inside, Vec3())) + std::min(maxComponent(inside), 0.0f) - kRounding;
                // x varies fastest, then y, then z. Clamping before the cast keeps the value
                // within what int16_t can hold.
                grid[(z * kTile + y) * kTile + x] = int16_t(std::clamp(distance * 16, -32000.0f, 32000.0f));
            }
    return grid;
}

class WidgetGallery : public test::DrawTest {
protected:
    WidgetGallery() {
        // Called by hand, because the fixture holds the screen as a plain member and puts it in no
        // scene.
        screen._onAddedToScene();
        picker.settings = {.handleRadius = 5, .handleWidth = 2, .cornerRadius = 3};
        StampThumbnailAtlas atlas;
        // The slot has to be the one the gallery's model refers to; render checks the drawn
        // thumbnail against the same constant.
        copyStampIntoAtlas(atlas, kModelSlot, roundedCube());
        stamps.atlas = StampRenderer::uploadThumbnailAtlas(device, atlas);
        patches.createPatchLibrary();
    }

    /// Runs three frames, so that measured texts settle and the field starts editing, and draws the last. With
    /// `openPicker`, the pointer then opens the shape picker and rests on one of its entries.
    std::vector<Bytes> render(int theme, const std::string& name, bool openPicker = false) {
        FontTextMeasurer measurer{fonts};
        ZoneGui toolkit{measurer};
        zgui::test::WidgetGallery gallery;
        ZoneInput input{.theme = theme};
        const DrawList* list = nullptr;
        // Runs one GUI frame and leaves its result in list. The inner block destroys the window's
        // handle before endFrame is called, so the root space encloses just the gallery.
        const auto runFrame = [&] {
            toolkit.newFrame(input);
            {
                const auto window =
                    toolkit.add(RootSpace{.zone = {.width = kWidth,
                                                   .height = kHeight,
                                                   .anchor = Anchor{.point = Vec2(kWidth, -float(kHeight)) / 2}}});
                gallery.add(Vec2(kWidth, kHeight));
            }
            list = &toolkit.endFrame();
            // Pressed and released last for one frame, while held carries over until it is
            // replaced. After a press the next frame would see held alone; after a release, none
            // of the three.
            input.primary = {.held = input.primary.held};
        };
        // Searches the most recently finished frame, so a text can be found only once a frame has
        // produced it. The first match wins, and a text that is absent gives the origin.
        const auto centreOf = [&](std::string_view text) {
            const auto found =
                std::ranges::find_if(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
            return found == list->items.end() ? Vec2() : found->contentBox.center();
        };
        for (int pass = 0; pass < 3; ++pass)
            runFrame();
        if (openPicker) {
            input.pointer = centreOf("Cube");
            input.primary = {.pressed = true, .held = true};
            runFrame();
            // Replacing the whole state also clears held, which completes the click begun in the
            // frame before.
            input.primary = {.released = true};
            runFrame();
            runFrame();
            // Looked up only now, since the entry's position has to come from a frame in which the
            // list is already open.
            input.pointer = centreOf("Sphere");
            runFrame();
            runFrame();
        }
        spheres.materials[zgui::test::WidgetGallery::kMaterial] = {
            .specularF0 = Vec3(0.04f), .diffuse = {0.62f, 0.36f, 0.26f}, .diffuseWeight = 1, .roughness = 0.45f};
        // This fills the renderers' own lists, which the checks below read. The counts are exact
        // although one test calls render several times on the same renderers, so those lists must
        // not carry over from one call to the next.
        ZoneRenderer(draw, portals, shapes, clipping, &picker, &spheres, &stamps, &patches).draw(*list);
        // Two material swatches and one model, which an open list may hide.
        if (!openPicker) EXPECT_EQ(spheres.spheresLogical.size(), 2u);
        if (!openPicker) EXPECT_EQ(stamps.thumbnailsLogical.size(), 1u);
        if (!stamps.thumbnailsLogical.empty()) EXPECT_EQ(stamps.thumbnailsLogical[0].atlasSlot, kModelSlot);
        RenderTarget window(device, kWidth, kHeight, PixelFormat::SRGB8A8);
        test::renderLogicalScreenOnBlack(
            device, frame, screen, {draw, portals, shapes, clipping, &picker, &spheres, &stamps, &patches}, window);
        test::savePng(*window.colorTexture(), "WidgetGallery." + name);
        return test::readBack<Bytes>(*window.colorTexture());
    }

    // These are built before the constructor's body, which uploads into some of them. Each test
    // gets a fixture of its own, but the render calls within one test share them.
    Portals portals{device};
    PanelShapes shapes{device};
    ColorPickerView picker{device};
    MaterialSphereRenderer spheres{device, &clipping};
    StampRenderer stamps{device};
    PatchRenderer patches{device, &clipping};
    LogicalScreenRenderer screen;
};

TEST_F(WidgetGallery, EveryWidgetDrawsOnItsPanelInBothThemes) {
    for (const auto& [theme, name] : {std::pair{kDarkTheme, "Dark"}, std::pair{kLightTheme, "Light"}}) {
        const std::vector<Bytes> pixels = render(theme, name);
        const ColorTable& table = colorTableForTheme(theme);
        // Unpacks with red in the lowest byte: 0x00332211 becomes {0x11, 0x22, 0x33, 255}. The top
        // byte is dropped, so only opaque pixels can match.
        const auto bytesOf = [](uint32_t packed) {
            return Bytes{uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), 255};
        };
        // The window is covered: no black shows through, and the panels wear their theme's colours.
        int black = 0, pasteboard = 0, panel = 0;
        for (const Bytes& pixel : pixels) {
            black += pixel == Bytes{0, 0, 0, 255};
            pasteboard += pixel == bytesOf(table[ColorToken::background_pasteboard]);
            panel += pixel == bytesOf(table[ColorToken::background_layer_1]);
        }
        // Of 800 * 700 = 560000 pixels, fewer than 5600 may be black, more than 28000 must be
        // pasteboard and more than 112000 panel. Matches are exact, so blended edge pixels count
        // towards none of them.
        EXPECT_LT(black, int(pixels.size() / 100)) << name;
        EXPECT_GT(pasteboard, int(pixels.size() / 20)) << name;
        EXPECT_GT(panel, int(pixels.size() / 5)) << name;
    }
}

TEST_F(WidgetGallery, AnOpenListLiesOverTheWidgetsBelowIt) {
    for (const auto& [theme, name] :
         {std::pair{kDarkTheme, "Dark.OpenList"}, std::pair{kLightTheme, "Light.OpenList"}}) {
        const std::vector<Bytes> closed = render(theme, name);
        // Each call makes a new ZoneGui and gallery, so the two images differ only through the
        // pointer input.
        const std::vector<Bytes> open = render(theme, name, true);
        // The list covers some of what was drawn below the picker.
        size_t changed = 0;
        for (size_t i = 0; i < open.size(); ++i)
            changed += open[i] != closed[i];
        EXPECT_GT(changed, 2000u) << name;
    }
}

TEST_F(WidgetGallery, ASelectedPictureIsFramedAlongItsRoundedEdgeAndNotAboutItsBox) {
    constexpr uint32_t kSide = 120, kWindowWidth = 400, kWindowHeight = 300;
    // A warm picture twice as wide as it is high, so that the frame's blue stands out against it.
    std::vector<uint8_t> texels(64 * 32 * 4);
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = 200;
        // The green channel climbs from 0 to 254 over the picture. Red stays at 200 and blue at
        // 40, so no texel passes the isBlue test below.
        texels[i + 1] = uint8_t(i * 255 / texels.size());
        texels[i + 2] = 40;
        texels[i + 3] = 255;
    }
    // The images and the copied draw items hold this texture's address, so it has to outlive the
    // drawing.
    Texture texture(device, {.width = 64, .height = 32, .format = PixelFormat::SRGB8A8}, texels.data());
    FontTextMeasurer measurer{fonts};
    ZoneGui toolkit{measurer};
    const DrawList* list = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        toolkit.newFrame({.theme = kDarkTheme});
        {
            const auto window = toolkit.add(
                RootSpace{.zone = {.width = kWindowWidth,
                                   .height = kWindowHeight,
                                   .anchor = Anchor{.point = Vec2(kWindowWidth, -float(kWindowHeight)) / 2}}});
            const auto panel = toolkit.add(Panel{.zone = {.padding = Insets::all(20)}});
            const auto row = toolkit.add(Row{.spacing = 20});
            for (const bool keepAspect : {false, true})
                toolkit.add(Image{.picture = {.texture = &texture, .keepAspect = keepAspect},
                                  .selected = true,
                                  .rounding = 16,
                                  .zone = {.width = kSide, .height = kSide}});
        }
        list = &toolkit.endFrame();
    }
    std::vector<DrawItem> pictures;
    std::ranges::copy_if(list->items, std::back_inserter(pictures),
                         [](const DrawItem& item) { return item.look.picture.texture != nullptr; });
    ASSERT_EQ(pictures.size(), 2u);
    ZoneRenderer(draw, portals, shapes, clipping, &picker, &spheres, &stamps, &patches).draw(*list);
    RenderTarget window(device, kWindowWidth, kWindowHeight, PixelFormat::SRGB8A8);
    test::renderLogicalScreenOnBlack(device, frame, screen,
                                     {draw, portals, shapes, clipping, &picker, &spheres, &stamps, &patches}, window);
    test::savePng(*window.colorTexture(), "WidgetGallery.SelectedPictures");
    const std::vector<Bytes> pixels = test::readBack<Bytes>(*window.colorTexture());
    // The surface's y runs up from the window's top edge.
    const auto at = [&](Vec2 point) {
        return pixels[size_t(std::lround(-point.y - 0.5f)) * kWindowWidth + size_t(std::lround(point.x - 0.5f))];
    };
    // The sums are done in int, so adding 60 to a bright red cannot wrap round.
    const auto isBlue = [](const Bytes& pixel) { return pixel[2] > pixel[0] + 60 && pixel[2] > pixel[1] + 30; };

    // Whether a pixel within two of `point` along `axis` is blue: the band is a pixel wide and smoothed.
    const auto blueNear = [&](Vec2 point, int axis) {
        for (float step = -2; step <= 2; ++step) {
            Vec2 probe = point;
            probe[axis] += step;
            if (isBlue(at(probe))) return true;
        }
        return false;
    };

    for (const DrawItem& picture : pictures) {
        SCOPED_TRACE(picture.look.picture.keepAspect ? "keeping its aspect" : "filling its box");
        const Rect2f& box = picture.borderBox;
        // Half the size of the picture itself, which can be less than its box: a 2:1 picture
        // fitted into 120 by 120 is 60 high, so its top edge lies 30 above the centre, not 60.
        const Vec2 half = pictureHalfExtents(picture);
        // On the picture's straight edges the frame shows; at the corner of the border box, which the rounding cuts
        // away, and above a picture that keeps its aspect, it does not.
        EXPECT_TRUE(blueNear({box.center().x, box.center().y + half.y}, 1));
        EXPECT_TRUE(blueNear({box.center().x - half.x, box.center().y}, 0));
        // With y running up, max.y is the top, so this is the top left pixel. Its centre is 15.5
        // from the corner arc's centre along both axes, about 21.9 in all, well beyond the radius
        // of 16.
        EXPECT_FALSE(isBlue(at({box.min.x + 0.5f, box.max.y - 0.5f})));
        if (picture.look.picture.keepAspect) EXPECT_FALSE(isBlue(at({box.center().x, box.max.y - 0.5f})));
    }
}

} // namespace
} // namespace morvane
