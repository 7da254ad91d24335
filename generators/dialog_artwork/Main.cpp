// Makes the pictures of the About dialog: the program's icon from the welcome dialog's artwork, which the program
// itself drew (scripts/sculpt-head makes it), and the maker's name set in the interface's typeface. Makes the partner
// greeting's artwork from the same picture.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/Path.h"
#include "engine/image/ImageFile.h"

namespace morvane {
namespace {

constexpr uint32_t kIconSize = 128;
/// The banner's height, with its width from the aspect that the About dialog draws it at.
constexpr uint32_t kBannerHeight = 64;
constexpr float kBannerAspect = 3.84375f;
constexpr const char* kMakerName = "Orvel Castrelle";
constexpr const char* kBannerFont = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
constexpr uint8_t kGrey = 122;

/// The square of `source` that is `side` pixels wide, about its centre.
Image centreSquare(const Image& source, uint32_t side) {
    Image image({.format = PixelFormat::RGBA8, .width = side, .height = side});
    const uint32_t left = (source.width() - side) / 2, top = (source.height() - side) / 2;
    const auto from = source.channels<uint8_t>();
    auto to = image.channels<uint8_t>().begin();
    for (uint32_t y = 0; y < side; ++y)
        to = std::copy_n(&from[((top + y) * source.width() + left) * 4], side * 4, to);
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

/// The partner greeting's artwork: the welcome artwork turned to face the other way, in the partner's deep blue and
/// warm light, so that the two greetings never read as one.
Image partnerArtwork(const Image& source) {
    Image image({.format = PixelFormat::RGBA8, .width = source.width(), .height = source.height()});
    const auto from = source.channels<uint8_t>();
    auto to = image.channels<uint8_t>();
    constexpr float kShadow[3] = {10, 16, 48}, kLight[3] = {255, 226, 178};
    for (uint32_t y = 0; y < source.height(); ++y)
        for (uint32_t x = 0; x < source.width(); ++x) {
            const uint8_t* pixel = &from[(size_t(y) * source.width() + (source.width() - 1 - x)) * 4];
            // Rec. 709 luma, from 0 to 1, lifted so that the dark ground keeps its blue.
            const float luma = std::sqrt((0.2126f * pixel[0] + 0.7152f * pixel[1] + 0.0722f * pixel[2]) / 255.0f);
            uint8_t* out = &to[(size_t(y) * source.width() + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(std::lround(kShadow[c] + (kLight[c] - kShadow[c]) * luma));
            out[3] = 255;
        }
    return image;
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

int generate(const Path& artworkFile, const Path& textures) {
    const std::optional<std::string> file = artworkFile.readAll();
    const Image artwork = file ? decodeImage(std::as_bytes(std::span(*file))) : Image();
    // The icon is the middle of the artwork, shrunk by a whole factor so that each of its pixels is a plain mean.
    const uint32_t factor = artwork.empty() ? 0 : std::min(artwork.width(), artwork.height()) / kIconSize;
    if (factor == 0) {
        std::fprintf(stderr, "%s cannot be read, or is smaller than the icon\n", artworkFile.toString().c_str());
        return EXIT_FAILURE;
    }
    const Image icon = shrink(centreSquare(artwork, kIconSize * factor), factor);
    const std::optional<Image> name = banner();
    if (!name) {
        std::fprintf(stderr, "%s cannot be read\n", kBannerFont);
        return EXIT_FAILURE;
    }
    const bool written = writePng(icon, textures / "zq_icon_128.png") &&
                         writePng(withBetaBand(icon), textures / "zq_beta_icon_128.png") &&
                         writePng(*name, textures / "zq_orvel_banner.png") &&
                         writePng(partnerArtwork(artwork), textures / "zq_vantor_artwork.png");
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    using namespace morvane;
    if (argc != 3) return EXIT_FAILURE;
    return generate(Path::external(argv[2]), Path::external(std::string(argv[1]) + "/assets/raw/big/textures"));
}
