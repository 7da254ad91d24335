// Makes the pictures of the dialogs with the program itself: a sculpt made with the editor's own brushes and drawn by
// its own renderer, in a window in memory, and the maker's name set in the interface's typeface.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/image/ImageFile.h"
#include "engine/math/Color.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/ScratchHome.h"

namespace morvane {
namespace {

/// The welcome dialog shows the artwork at this size; the window adds room for the menu bar and the header above it.
constexpr uint32_t kArtworkWidth = 720, kArtworkHeight = 405;
constexpr Vec2i kWindow{960, 640};
constexpr uint32_t kIconSize = 128;
/// The banner's height, with its width from the aspect that the About dialog draws it at.
constexpr uint32_t kBannerHeight = 64;
constexpr float kBannerAspect = 3.84375f;
constexpr const char* kMakerName = "Orvel Castrelle";
constexpr const char* kBannerFont = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
constexpr uint8_t kGrey = 122;

/// In the layer's voxels; `Stroke::centre` is about the origin, which the camera looks at, with z up.
struct Stroke {
    enum class Kind { Add, Erase, Paint } kind;
    SdFunction shape;
    Vec3 centre;
    color3 color{1, 1, 1};
};

/// A seated owl on a round plinth: body, head, ear tufts, wings and a beak, with the eyes cut in and painted. `unit` is
/// the layer's voxels in a metre; the owl is about 0.7 m high.
std::vector<Stroke> owl(float unit) {
    const color3 clay{0.80f, 0.56f, 0.42f}, plinth{0.36f, 0.38f, 0.42f}, beak{0.93f, 0.74f, 0.35f},
        disc{0.95f, 0.88f, 0.74f};
    using enum Stroke::Kind;
    const auto sphere = [&](float radius) { return SdFunction::makeSphere(radius * unit); };
    /// From the stroke's centre upwards, `length` long.
    const auto capsule = [&](float length, float bottom, float top) {
        return SdFunction::makeCapsule(length / 2 * unit, bottom * unit, top * unit);
    };
    const auto at = [&](float x, float y, float z) { return Vec3{x, y, z} * unit; };
    return {
        {Add, SdFunction::makeCylinder(Vec3{0.30f, 0.30f, 0.035f} * unit), at(0, 0, -0.30f), plinth},
        {Add, capsule(0.16f, 0.22f, 0.17f), at(0, 0, -0.08f), clay},
        {Add, sphere(0.17f), at(0, 0, 0.17f), clay},
        {Add, capsule(0.08f, 0.045f, 0.015f), at(-0.10f, 0.02f, 0.30f), clay},
        {Add, capsule(0.08f, 0.045f, 0.015f), at(0.10f, 0.02f, 0.30f), clay},
        {Add, sphere(0.09f), at(-0.17f, 0.03f, -0.10f), clay},
        {Add, sphere(0.09f), at(0.17f, 0.03f, -0.10f), clay},
        {Erase, sphere(0.055f), at(-0.065f, -0.15f, 0.20f)},
        {Erase, sphere(0.055f), at(0.065f, -0.15f, 0.20f)},
        {Paint, sphere(0.07f), at(-0.065f, -0.15f, 0.20f), disc},
        {Paint, sphere(0.07f), at(0.065f, -0.15f, 0.20f), disc},
        {Add, sphere(0.028f), at(-0.065f, -0.11f, 0.195f), plinth},
        {Add, sphere(0.028f), at(0.065f, -0.11f, 0.195f), plinth},
        {Add, capsule(0.05f, 0.01f, 0.032f), at(0, -0.17f, 0.10f), beak},
    };
}

void sculptOwl(test::EditorHarness& harness) {
    zq::Editor& editor = harness.core().editor();
    const zq::NodeRef layer = editor.getActiveLayer();
    std::optional<zq::EditorXaGroup> group = zq::EditorXaGroup::open(editor, "Artwork");
    const float resolution = editor.graph().getForm(layer)->layer->publishedState()->resolution;
    const zq::FormAPI form = editor.getFormAPI(*group, layer);
    for (const Stroke& stroke : owl(resolution)) {
        const zq::BrushDab dab{.shape = stroke.shape, .pose = Pose::fromPosition(stroke.centre), .color = stroke.color};
        switch (stroke.kind) {
            case Stroke::Kind::Add: form.addMorvane(dab); break;
            case Stroke::Kind::Erase: form.erase(dab); break;
            case Stroke::Kind::Paint: form.paint(dab.shape, dab.pose, {.color = dab.color, .hardness = 1}); break;
        }
    }
    form.updateSurface();
    group.reset();
    harness.settleSculpting();
}

/// Of the window, in sRGB, from `origin` on.
Image crop(const test::PixelImage& screen, Vec2i origin, uint32_t width, uint32_t height) {
    Image image({.format = PixelFormat::RGBA8, .width = width, .height = height});
    auto channel = image.channels<uint8_t>().begin();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto& [r, g, b, a] = screen.at(origin.x + x, origin.y + y);
            for (const float linear : {r, g, b})
                *channel++ = static_cast<uint8_t>(std::lround(255 * linearToSrgb(std::clamp(linear, 0.0f, 1.0f))));
            *channel++ = 255;
        }
    return image;
}

/// Each pixel the mean of a square of `source`'s, which is `factor` times larger.
Image shrink(const Image& source, uint32_t factor) {
    const uint32_t width = source.width() / factor, height = source.height() / factor;
    Image image({.format = PixelFormat::RGBA8, .width = width, .height = height});
    const auto from = source.channels<uint8_t>();
    auto to = image.channels<uint8_t>().begin();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx)
                        sum += from[((y * factor + dy) * source.width() + x * factor + dx) * 4 + c];
                *to++ = static_cast<uint8_t>(sum / (factor * factor));
            }
    return image;
}

/// The beta build's icon: the same picture with a warm band across its lower corner.
Image withBetaBand(Image icon) {
    const uint32_t size = icon.width();
    auto channels = icon.channels<uint8_t>();
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // The band runs from the left edge to the bottom edge, a sixth of the icon wide.
            const float along = (float(x) + float(size - 1 - y)) / float(size);
            if (along < 0.28f || along > 0.45f) continue;
            uint8_t* pixel = &channels[(y * size + x) * 4];
            pixel[0] = 240, pixel[1] = 150, pixel[2] = 40;
        }
    return icon;
}

/// The maker's name in a grey that reads on the light and the dark theme alike, on a clear ground, as large as fits.
std::optional<Image> banner() {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, kBannerFont, 0, &face)) return std::nullopt;
    const uint32_t width = static_cast<uint32_t>(std::lround(kBannerHeight * kBannerAspect));
    constexpr uint32_t kTrialSize = 100;
    FT_Set_Pixel_Sizes(face, 0, kTrialSize);

    // Laid out once to measure, and again to draw, centred.
    const auto lay = [&](Image* image, int originX) {
        int pen = originX;
        const int baseline = static_cast<int>(kBannerHeight) * 3 / 4;
        for (const char* letter = kMakerName; *letter; ++letter) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*letter), FT_LOAD_RENDER)) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            for (uint32_t row = 0; image && row < bitmap.rows; ++row)
                for (uint32_t column = 0; column < bitmap.width; ++column) {
                    const int x = pen + face->glyph->bitmap_left + static_cast<int>(column);
                    const int y = baseline - face->glyph->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= int(width) || y >= int(kBannerHeight)) continue;
                    uint8_t* pixel = &image->channels<uint8_t>()[(size_t(y) * width + x) * 4];
                    pixel[0] = pixel[1] = pixel[2] = kGrey;
                    pixel[3] = std::max(pixel[3], bitmap.buffer[row * bitmap.pitch + column]);
                }
            pen += static_cast<int>(face->glyph->advance.x >> 6);
        }
        return pen - originX;
    };
    // A tenth of the width is left free, and the capitals are three fifths of the height.
    const float widthScale = 0.9f * float(width) / float(lay(nullptr, 0));
    const uint32_t size = std::min(static_cast<uint32_t>(kTrialSize * widthScale), kBannerHeight * 3 / 5 * 10 / 7);
    FT_Set_Pixel_Sizes(face, 0, size);
    Image image({.format = PixelFormat::RGBA8, .width = width, .height = kBannerHeight});
    const int textWidth = lay(nullptr, 0);
    lay(&image, (static_cast<int>(width) - textWidth) / 2);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return image;
}

int generate(const Path& textures) {
    test::EditorHarness harness(kWindow);
    test::ScriptedUser& user = harness.user();
    // Nearer, and a little from the side; the brush, on surfaces with the pointer over none, is nowhere.
    user.moveTo(kWindow / 2);
    user.scroll(1);
    user.tap({KeyCode::B});
    user.moveTo({2, kWindow.y - 2});
    harness.settle();
    sculptOwl(harness);
    for (int frame = 0; frame < 4; ++frame)
        harness.frame();

    const test::PixelImage screen = harness.screen();
    const Vec2i centre = kWindow / 2;
    const Image artwork =
        crop(screen, centre - Vec2i(kArtworkWidth, kArtworkHeight) / 2, kArtworkWidth, kArtworkHeight);
    constexpr uint32_t kIconSource = kIconSize * 3;
    const Image icon = shrink(crop(screen, centre - Vec2i(kIconSource) / 2, kIconSource, kIconSource), 3);
    const std::optional<Image> name = banner();
    if (!name) {
        std::fprintf(stderr, "%s cannot be read\n", kBannerFont);
        return EXIT_FAILURE;
    }
    const bool written = writePng(artwork, textures / "zq_welcome.png") &&
                         writePng(icon, textures / "zq_icon_128.png") &&
                         writePng(withBetaBand(icon), textures / "zq_beta_icon_128.png") &&
                         writePng(*name, textures / "zq_orvel_banner.png");
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    using namespace morvane;
    if (argc != 2) return EXIT_FAILURE;
    // The application that draws the sculpt keeps its settings and caches in a home of its own.
    const test::ScratchHome home;
    if (const Result roots = initPathRoots(FolderLayout::standard(), kApplicationName); !roots) {
        std::fprintf(stderr, "%s\n", roots.error().text());
        return EXIT_FAILURE;
    }
    const int code = generate(Path::external(std::string(argv[1]) + "/assets/raw/big/textures"));
    releaseTempDirectory();
    return code;
}
