/*
 * Draws text through the engine and checks it against outside measures: FreeType for the coverage
 * of each pixel, HarfBuzz for the width of a line. The fixture renders white text into an image,
 * and a reference object opens the regular font's source file and produces the same kind of image,
 * or an advance in ems. Other tests walk the font table to see that each entry loads and has its
 * textures, and ask the fallback rows whether some font holds given characters. The first request
 * for a font waits for all the files, so no test waits by itself.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include "engine/core/Utf8.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontTable.h"
#include "engine/draw/text/FontTextures.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane {
namespace {

// The source of "OrvelSans-Regular".
constexpr const char* kRegularSource = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
// AVATAR brings pairs that fonts commonly kern. The width of the coverage images is chosen for
// these 27 characters, so a longer sample needs a larger factor there.
constexpr std::string_view kSample = "Hamburgefonstiv 0123 AVATAR";

/// Coverage from 0 to 1, row by row.
struct CoverageImage {
    uint32_t width = 0, height = 0;
    std::vector<float> values;

    float at(uint32_t x, uint32_t y) const { return values[y * width + x]; }
};

class FreeTypeFace {
public:
    FreeTypeFace() {
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, kRegularSource, 0, &m_face);
    }
    // The face belongs to the library, and closing the library frees its faces, so the face has to
    // go first.
    ~FreeTypeFace() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    /// Unhinted coverage of each character, placed at its pen position on the baseline.
    CoverageImage render(std::u32string_view text, std::span<const float> pens, float size, uint32_t width,
                         uint32_t height, float baseline) const {
        CoverageImage image{width, height, std::vector<float>(size_t(width) * height)};
        // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 12 pixels are
        // passed as 768. The zero width means the same as the height.
        FT_Set_Char_Size(m_face, 0, FT_F26Dot6(size * 64), 72, 72);
        for (size_t i = 0; i < text.size(); ++i) {
            // Each load replaces the outline in the face's one glyph slot, so the shift below
            // never adds up over characters. Without embedded bitmaps the slot holds an outline,
            // which the shift needs.
            FT_Load_Char(m_face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            // Only the fraction of the pen goes into the outline; the whole pixels are added when
            // the bitmap is copied. A pen at 10.75 gives left 10 and a shift of 48/64.
            const float left = std::floor(pens[i]);
            FT_Outline_Translate(&m_face->glyph->outline, FT_Pos((pens[i] - left) * 64), 0);
            FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap& bitmap = m_face->glyph->bitmap;
            for (uint32_t row = 0; row < bitmap.rows; ++row) {
                for (uint32_t column = 0; column < bitmap.width; ++column) {
                    const int x = int(left) + m_face->glyph->bitmap_left + int(column);
                    // bitmap_top counts upwards from the baseline while rows count downwards: with
                    // the baseline at 13 and a top of 9, row 0 lands on y 4.
                    const int y = int(baseline) - m_face->glyph->bitmap_top + int(row);
                    if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) continue;
                    float& value = image.values[size_t(y) * width + size_t(x)];
                    // Neighbouring glyphs can touch the same pixel, so coverage adds up and stops
                    // at 1. Rows are pitch bytes apart, which may be more than the width.
                    value = std::min(1.0f, value + bitmap.buffer[row * bitmap.pitch + column] / 255.0f);
                }
            }
        }
        return image;
    }

    /// The advance of the whole text with kerning and without ligatures, in ems.
    float shapedAdvance(std::string_view text) const {
        hb_blob_t* blob = hb_blob_create_from_file(kRegularSource);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        // Value 0 turns a feature off, and the range from 0 to the largest unsigned covers the
        // whole text. Kerning stays on, as HarfBuzz applies it by default.
        const hb_feature_t noLigatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                            {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
        hb_shape(font, buffer, noLigatures, 2);
        unsigned count = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double advance = 0;
        for (unsigned i = 0; i < count; ++i)
            advance += positions[i].x_advance;
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        // A new HarfBuzz font is scaled to its units per em, so the advances are in font units: a
        // sum of 1500 at 1000 units per em is 1.5 ems. The face must still be alive here.
        const double unitsPerEm = hb_face_get_upem(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        return float(advance / unitsPerEm);
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

class TextRendering : public test::DrawTest {
protected:
    /// White text on black, in pixels, from its first baseline.
    CoverageImage renderText(std::string_view text, float size, Vec2 baselineStart) {
        draw.logicalMode = true;
        // Callers count the baseline downwards from the top while the drawing's y goes up, so 13
        // pixels down becomes -13.
        draw.pushTransform(Mat4::fromTranslation({baselineStart.x, -baselineStart.y, 0}));
        draw.addScreenText(text, {.size = size}, 0xFFFFFFFF);
        draw.popTransform();
        draw.logicalMode = false;
        const test::PixelImage pixels = renderLogicalScreen();
        CoverageImage image{pixels.width, pixels.height};
        // White on black has the same value in red, green and blue, so the first channel serves as
        // coverage.
        for (const test::PixelImage::Pixel& pixel : pixels.pixels)
            image.values.push_back(pixel[0]);
        return image;
    }
};

TEST_F(TextRendering, EachFontsTexturesAreMadeWithItsFileAndKeptOutOfTheDevicesMemoryWhereTheTableSays) {
    for (uint8_t index = 0; index < kFontCount; ++index) {
        SCOPED_TRACE(kFontTable[index].name);
        const Font* font = fonts.font(index);
        ASSERT_TRUE(font);
        const FontTextures* textures = fonts.textures(index);
        ASSERT_TRUE(textures);
        // The texels fill the texture without padding, as Font accepts only tables made of whole
        // rows.
        EXPECT_EQ(uint64_t{textures->curves.width()} * textures->curves.height(), font->curveTexels().size());
        EXPECT_EQ(uint64_t{textures->bands.width()} * textures->bands.height(), font->bandTexels().size());
        // Compares for equality, so an entry without hostMemory must also lack the usage flag.
        for (const Texture* texture : {&textures->curves, &textures->bands})
            EXPECT_EQ(hasAny(texture->desc().usage, TextureUsage::PreferHostMemory), kFontTable[index].hostMemory);
    }
}

// Each font's textures come with the scene that holds the font system, and go with it before the device does.
TEST(FontSystemInScene, TheSceneHasEachFontsTexturesMadeAsItLoadsAndTakesThemAwayWhenItGoes) {
    RenderDevice& device = test::sharedDevice();
    // _onAddedToScene uploads to this global device; without one the texture checks below would
    // fail.
    ASSERT_EQ(gRenderDevice, &device);
    FontSystem fonts;
    ASSERT_TRUE(fonts._onAddedToScene());
    for (uint8_t index = 0; index < kFontCount; ++index) {
        SCOPED_TRACE(kFontTable[index].name);
        ASSERT_TRUE(fonts.font(index));
        EXPECT_TRUE(fonts.textures(index));
    }
    // The fonts stay loaded after this and only the textures are dropped, so the null below comes
    // from empty textures and not from a missing font.
    fonts._onRemovedFromScene();
    for (uint8_t index = 0; index < kFontCount; ++index)
        EXPECT_FALSE(fonts.textures(index)) << kFontTable[index].name;
}

TEST_F(TextRendering, GlyphCoverageMatchesUnhintedFreeTypeAtSmallAndLargeSizes) {
    const FreeTypeFace reference;
    std::u32string codes;
    for (CodePointIterator code(kSample); !code.atEnd(); ++code)
        codes.push_back(*code);

    for (float size : {12.0f, 16.0f, 82.0f}) {
        // At 12 pixels this gives an image of 204 by 20, with the baseline at 13.
        const auto width = uint32_t(std::ceil(size * 17)), height = uint32_t(std::ceil(size * 1.6f));
        resize(width, height);
        // The baseline has to be a whole pixel, because the reference moves outlines by fractions
        // only sideways and cuts the baseline to an integer.
        const Vec2 start{4, std::round(size * 1.1f)};
        std::vector<float> pens;
        float pen = start.x;
        for (size_t i = 0; i < codes.size(); ++i) {
            pens.push_back(pen);
            // Both images use the engine's own advances, so a difference in kerning does not show
            // up here as a coverage error; widths have their own test.
            pen += fonts.glyphAdvance(kSample, {.size = size}, int(i));
        }

        const CoverageImage ours = renderText(kSample, size, start);
        test::savePng(image(), fmt::format("TextRendering.Coverage{}", size));
        const CoverageImage theirs = reference.render(codes, pens, size, width, height, start.y);
        double error = 0, ink = 0;
        int inked = 0;
        for (size_t i = 0; i < ours.values.size(); ++i) {
            // Pixels that are blank in both images are left out, or the empty background would
            // pull the mean error towards zero.
            if (ours.values[i] <= 0.01f && theirs.values[i] <= 0.01f) continue;
            error += std::abs(ours.values[i] - theirs.values[i]);
            ink += theirs.values[i];
            ++inked;
        }
        // A blank reference stops the test here, before the mean is formed. Ink above zero also
        // means that at least one pixel was counted, so the division below is defined.
        ASSERT_GT(ink, size * 10) << size;
        EXPECT_LT(error / inked, 0.05) << "at " << size << " pixels, over " << inked << " pixels";
        std::cout << "Mean coverage error at " << size << " pixels: " << error / inked << " over " << inked
                  << " pixels\n";
    }
}

TEST_F(TextRendering, WidthsMatchHarfBuzzShaping) {
    const FreeTypeFace reference;
    // The last text holds letter runs that fonts often join, so it shows that layout forms no
    // ligatures; the second is rich in kerned pairs.
    for (std::string_view text : {kSample, std::string_view("To WAVE, Tj. Ty 1/2"), std::string_view("office ffi")}) {
        const float size = 20;
        const float width = fonts.layoutText(nullptr, text, {.size = size}).x;
        EXPECT_NEAR(width, reference.shapedAdvance(text) * size, 0.01f) << text;
    }
}

TEST_F(TextRendering, TheMarksOfTheDeveloperDumpsHaveGlyphs) {
    // A link's arrow and the mark of what a link shows.
    const std::span<const uint8_t> row = fallbackRow(wq::Language::enUS, TextWeight::Regular);
    for (const char32_t code : {U'→', U'∎'}) {
        // Any font of the row will do, and one that failed to load is passed over.
        const bool found = std::ranges::any_of(row, [&](uint8_t index) {
            const Font* candidate = fonts.font(index);
            return candidate && candidate->find(code);
        });
        EXPECT_TRUE(found) << uint32_t(code);
    }
}

TEST_F(TextRendering, JapaneseFallsBackWithoutAMissingGlyph) {
    const std::string_view text = "新しいシーンを保存しますか？ 元に戻す";
    const std::span<const uint8_t> row = fallbackRow(wq::Language::jaJP, TextWeight::Regular);
    // The text mixes kanji, kana, a full-width question mark and a plain space, and the space
    // needs a glyph too.
    for (CodePointIterator code(text); !code.atEnd(); ++code) {
        const bool found = std::ranges::any_of(row, [&](uint8_t index) {
            const Font* candidate = fonts.font(index);
            return candidate && candidate->find(*code);
        });
        EXPECT_TRUE(found) << uint32_t(*code);
    }
}

} // namespace
} // namespace morvane
