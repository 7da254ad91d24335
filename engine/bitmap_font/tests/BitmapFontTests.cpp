/*
 * Checks glyph lookup, atlas placement, quads, line fitting and the distance field of fonts read
 * from disk. Positions in the atlas depend on the order in which glyphs are asked for, so the
 * tests load fonts of their own and count on an atlas that starts empty. A null device gives
 * coverage that the CPU can read; only the last test uses the GPU as well, to compare both
 * atlases.
 */
#include "engine/bitmap_font/BitmapFont.h"

#include <Imath/half.h>

#include "engine/core/Path.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane {
namespace {

const Path kIconFont{PathRoot::DataDirectory, "big/fonts/ZqIcons.ttf"};
constexpr char32_t kBooleanUnion = 11;

TEST(BitmapFont, RefusesWhatIsNoFont) {
    EXPECT_FALSE(stbBitmapFont::load(nullptr, Path(PathRoot::DataDirectory, "none.ttf")));
    EXPECT_FALSE(stbBitmapFont::load(nullptr, Path(PathRoot::DataDirectory, "base.config")));
}

TEST(BitmapFont, TheGlyphLeastRecentlyUsedGivesUpItsCell) {
    const auto font = stbBitmapFont::load(nullptr, kIconFont);
    // Cells are 70 pixels wide in an atlas of 1536, so a row holds 21 of them and 21 rows hold
    // 441. Codes 0 to 440 therefore fill the atlas, and code 21 opens the second row.
    for (char32_t code = 0; code < 441; ++code)
        font->getGlyph(code);
    // A lookup counts as a use, so the order of these lines matters. Reading 21 and 0 leaves 1 as
    // the oldest, and 441 takes its cell at (70, 0). Asking for 1 again then evicts 2 from (140,
    // 0).
    EXPECT_EQ(font->getGlyph(21).atlasRect.min, Vec2i(0, 70));
    EXPECT_EQ(font->getGlyph(0).atlasRect.min, Vec2i(0, 0));
    EXPECT_EQ(font->getGlyph(441).atlasRect.min, Vec2i(70, 0));
    EXPECT_EQ(font->getGlyph(1).atlasRect.min, Vec2i(140, 0));
}

TEST(BitmapFont, AQuadPlacesItsGlyphAtTheRoundedPenWithHalfFloatAtlasCoordinates) {
    const auto font = stbBitmapFont::load(nullptr, Path::external("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // The font belongs to the system and may not be installed, so the test stops here before it
    // would use a null pointer.
    ASSERT_TRUE(font);
    // Twenty-two glyphs first, so that the one looked at sits in the second row, where 70 / 1536 is no half float.
    for (char32_t code = U'A'; code < U'A' + 22; ++code)
        font->getGlyph(code);
    for (const char32_t code : {U'g', U' '}) {
        const BitmapFont::GlyphInfo glyph = font->getGlyph(code);
        Vec2 pen{10.3f, 20.6f};
        // The pen is passed by reference and moves in x alone, by the unrounded advance, so
        // rounding the quad adds no error along a line.
        const BitmapFont::Quad quad = font->getQuad(code, pen);
        EXPECT_EQ(pen, Vec2(10.3f + glyph.advance, 20.6f)) << uint32_t(code);
        EXPECT_GT(glyph.advance, 0) << uint32_t(code);
        // Adding a half before the floor rounds to the nearest pixel: with an offset of 0, the pen
        // (10.3, 20.6) gives (10, 21).
        const Vec2 corner = floor(Vec2(10.3f, 20.6f) + glyph.offset + Vec2(0.5f));
        EXPECT_EQ(quad.screenRect.min, corner) << uint32_t(code);
        EXPECT_EQ(quad.screenRect.max, corner + Vec2(glyph.atlasRect.size())) << uint32_t(code);
        EXPECT_EQ(quad.atlasRect, glyph.atlasRect) << uint32_t(code);
        const Rect2i& rect = glyph.atlasRect;
        const Vec4 exact = Vec4(float(rect.min.x), float(rect.min.y), float(rect.max.x), float(rect.max.y)) /
                           float(BitmapFont::kAtlasWidth);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(quad.texcoords[i], float(Imath::half(exact[i]))) << uint32_t(code) << " " << i;
    }
    EXPECT_EQ(font->getGlyph(U'g').atlasRect.min.y, 70);
    // Between 1/32 and 1/16 half floats lie 1/32768 apart. 70 / 1536 is 1493.33 such steps and
    // becomes 1493, so the loop above can tell rounded coordinates from exact ones.
    EXPECT_NE(float(Imath::half(70.f / 1536)), 70.f / 1536);
    // A space has no ink: its rectangle is empty, and it only moves the pen.
    EXPECT_EQ(font->getGlyph(U' ').atlasRect.size(), Vec2i(0));
}

TEST(BitmapFont, MeasuresAndFitsLines) {
    // Every glyph of this font advances by 64 pixels.
    const auto font = stbBitmapFont::load(nullptr, kIconFont);
    EXPECT_EQ(font->measure("abc\nd", false), Vec2i(192, 128));

    std::string_view text = "ab cde";
    EXPECT_EQ(font->fitLine(text, 1, false), 0);
    // Four glyphs of 64 fit into 300, which ends inside "cde", so the line breaks at the space.
    // The space is dropped: it counts neither in the 128 nor in the remaining text.
    EXPECT_EQ(font->fitLine(text, 300, false), 128);
    EXPECT_EQ(text, "cde");
}

TEST(BitmapFont, AFittedLineReachesAsFarAsItsInk) {
    // The hook of an "f" reaches past its advance, and so past the space after it.
    const auto font = stbBitmapFont::load(nullptr, Path::external("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(font);
    for (const std::string_view line : {"f ", "ff ", "f.", "of ", "T. "}) {
        std::string_view text = line;
        EXPECT_EQ(font->fitLine(text, 1000, true), font->measure(line, true).x) << line;
        EXPECT_TRUE(text.empty()) << line;
    }
    // Cut before the space, the line still reaches as far as the hook.
    std::string_view text = "f fff";
    const int fitted = font->fitLine(text, float(font->measure("f f", true).x), true);
    EXPECT_EQ(fitted, font->measure("f", true).x);
    EXPECT_EQ(text, "fff");
}

TEST(BitmapFont, PrivateUseCodePointsComeFromTheirOwnFontOnceOneIsRead) {
    // The text font holds glyphs among the private-use code points, and the icon font holds none there.
    const Path textFont = Path::external("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    constexpr char32_t kPrivateUse = 0xF6C5;
    const auto font = stbBitmapFont::load(nullptr, kIconFont);
    const BitmapFont::GlyphInfo missing = font->getGlyph(kPrivateUse);
    const BitmapFont::GlyphInfo icon = font->getGlyph(kBooleanUnion);
    EXPECT_EQ(missing.advance, 64);

    // A file that cannot be read as a font must leave the glyphs as they were.
    for (const char* unreadable : {"none.ttf", "base.config"}) {
        font->loadPrivateUseFont(Path(PathRoot::DataDirectory, unreadable));
        EXPECT_EQ(font->getGlyph(kPrivateUse).advance, missing.advance) << unreadable;
        EXPECT_EQ(font->getGlyph(kPrivateUse).atlasRect.size(), missing.atlasRect.size()) << unreadable;
    }

    font->loadPrivateUseFont(textFont);
    const BitmapFont::GlyphInfo own = font->getGlyph(kPrivateUse);
    EXPECT_NE(own.advance, missing.advance);
    EXPECT_NE(own.atlasRect.size(), missing.atlasRect.size());
    EXPECT_GT(minComponent(own.atlasRect.size()), 0);
    // The text font has a glyph beside the private-use range too, which is still the icon font's.
    EXPECT_EQ(font->getGlyph(0xFB01).advance, 64);
    EXPECT_EQ(font->getGlyph(kBooleanUnion).atlasRect.size(), icon.atlasRect.size());
    EXPECT_EQ(font->getGlyph(kBooleanUnion).advance, icon.advance);
}

TEST(BitmapFont, TheDistanceFieldAgreesWithTheCoverage) {
    const auto coverage = stbBitmapFont::load(nullptr, kIconFont);
    const auto field = stbBitmapFont::load(&test::sharedDevice(), kIconFont);
    const Vec2i size = coverage->getGlyph(kBooleanUnion).atlasRect.size();
    const Vec2i corner = field->getGlyph(kBooleanUnion).atlasRect.min;
    const auto distances = test::readBack<uint8_t>(*field->atlasTexture());

    int inked = 0, wrong = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // The glyph is the first one in the coverage atlas and so starts at (0, 0); only the
            // other atlas needs its corner added.
            const uint8_t covered = coverage->cpuImage()[y * BitmapFont::kAtlasWidth + x];
            const bool inside = distances[(corner.y + y) * BitmapFont::kAtlasWidth + corner.x + x] >= 128;
            inked += covered == 255;
            // Only a flat contradiction counts: no coverage where the field says inside, or full
            // coverage where it says outside. A partly covered edge pixel, say 100, passes either
            // way.
            wrong += covered == (inside ? 0 : 255);
        }
    }
    // Without enough inked pixels, an empty glyph would pass the comparison.
    EXPECT_GT(inked, 300);
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace morvane
