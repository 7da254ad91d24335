#include "engine/bitmap_font/BitmapFont.h"

#include "engine/core/Path.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane {
namespace {

const Path kIconFont{PathRoot::DataDirectory, "big/fonts/ZqIcons.ttf"};
constexpr char32_t kBooleanUnion = 11;

TEST(BitmapFont, RefusesWhatIsNoFont) {
    EXPECT_FALSE(BitmapFont::load(nullptr, Path(PathRoot::DataDirectory, "none.ttf")));
    EXPECT_FALSE(BitmapFont::load(nullptr, Path(PathRoot::DataDirectory, "base.config")));
}

TEST(BitmapFont, TheGlyphLeastRecentlyUsedGivesUpItsCell) {
    const auto font = BitmapFont::load(nullptr, kIconFont);
    for (char32_t code = 0; code < 441; ++code)
        font->getGlyph(code);
    EXPECT_EQ(font->getGlyph(21).atlasRect.min, Vec2i(0, 70));
    EXPECT_EQ(font->getGlyph(0).atlasRect.min, Vec2i(0, 0));
    EXPECT_EQ(font->getGlyph(441).atlasRect.min, Vec2i(70, 0));
    EXPECT_EQ(font->getGlyph(1).atlasRect.min, Vec2i(140, 0));
}

TEST(BitmapFont, MeasuresAndFitsLines) {
    // Every glyph of this font advances by 64 pixels.
    const auto font = BitmapFont::load(nullptr, kIconFont);
    EXPECT_EQ(font->measure("abc\nd", false), Vec2i(192, 128));

    std::string_view text = "ab cde";
    EXPECT_EQ(font->fitLine(text, 1, false), 0);
    EXPECT_EQ(font->fitLine(text, 300, false), 128);
    EXPECT_EQ(text, "cde");
}

TEST(BitmapFont, TheDistanceFieldAgreesWithTheCoverage) {
    const auto coverage = BitmapFont::load(nullptr, kIconFont);
    const auto field = BitmapFont::load(&test::sharedDevice(), kIconFont);
    const Vec2i size = coverage->getGlyph(kBooleanUnion).atlasRect.size();
    const Vec2i corner = field->getGlyph(kBooleanUnion).atlasRect.min;
    const auto distances = test::readBack<uint8_t>(*field->atlasTexture());

    int inked = 0, wrong = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const uint8_t covered = coverage->cpuImage()[y * BitmapFont::kAtlasSize + x];
            const bool inside = distances[(corner.y + y) * BitmapFont::kAtlasSize + corner.x + x] >= 128;
            inked += covered == 255;
            wrong += covered == (inside ? 0 : 255);
        }
    }
    EXPECT_GT(inked, 300);
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace morvane
