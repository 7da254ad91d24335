/*
 * Lays short texts out in blocks through FontSystem and checks line counts, sizes and the glyph
 * vertices that come out. The same layout call serves two uses: given a GlyphGeometry it fills in
 * vertices, and given null it only measures, so the tests can compare both answers. Expected sizes
 * are derived from the font's own metrics and measured widths, not written down as numbers.
 * Wrapping, truncation, text without ink and an overflow value that names no policy are covered in
 * turn.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/draw/text/FontSystem.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

constexpr TextFormat kFormat{.size = 10};
constexpr float kTolerance = 1e-3f;

class TextBlocks : public testing::Test {
protected:
    /// From the top of the first line to the bottom of the last.
    float heightOfLines(int count) {
        const glyphs::FontMetrics line = fonts.metrics(kFormat.weight);
        // Lines are spaced from baseline to baseline, so n lines have n - 1 gaps; three lines give
        // 10 * (2 * kLineSpacing + ascent - descent). Descent is subtracted because it is negative
        // below the baseline.
        return kFormat.size * (float(count - 1) * kLineSpacing + line.ascent - line.descent);
    }

    FontSystem fonts;
};

TEST_F(TextBlocks, AreAsHighAsTheirLinesAndMeasureWhatTheyDraw) {
    const float wordWidth = fonts.layoutText(nullptr, "remarkable", kFormat).x;
    ASSERT_GT(wordWidth, 0);
    // A width of one and a half words holds one word but never two, so three words take three
    // lines in whatever font is loaded. The empty line between two breaks counts as a line too.
    const struct {
        std::string_view text;
        float width;
        int lines;
    } cases[] = {
        {"remarkable", 1000, 1},
        {"remarkable remarkable remarkable", wordWidth * 1.5f, 3},
        {"one\ntwo", 1000, 2},
        {"one\n\nthree", 1000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TextBlock block{.width = c.width};
        EXPECT_EQ(fonts.measureTextBlock(c.text, kFormat, c.width).lineCount, c.lines);
        GlyphGeometry geometry;
        const Vec2 drawn = fonts.layoutTextBlock(&geometry, c.text, kFormat, block);
        EXPECT_NEAR(drawn.y, heightOfLines(c.lines), kTolerance);
        EXPECT_LE(drawn.x, c.width);
        EXPECT_FALSE(geometry.vertices.empty());
        // Measuring alone answers what drawing answers.
        const Vec2 measured = fonts.layoutTextBlock(nullptr, c.text, kFormat, block);
        EXPECT_NEAR(measured.x, drawn.x, kTolerance);
        EXPECT_NEAR(measured.y, drawn.y, kTolerance);
    }
}

TEST_F(TextBlocks, ATruncatedLineEndsInAnEllipsisWithinItsWidth) {
    const std::string_view text = "a line much wider than its block";
    const float full = fonts.layoutText(nullptr, text, kFormat).x;
    const float ellipsis = fonts.layoutText(nullptr, "…", kFormat).x;
    ASSERT_GT(ellipsis, 0);
    // Half of the full width guarantees that the line has to be cut.
    const TextBlock block{.width = full / 2, .overflow = TextOverflow::Truncate};
    GlyphGeometry geometry;
    const Vec2 size = fonts.layoutTextBlock(&geometry, text, kFormat, block);
    EXPECT_NEAR(size.y, heightOfLines(1), kTolerance);
    EXPECT_LE(size.x, block.width + kTolerance);
    EXPECT_GT(size.x, block.width / 2) << "as much of the line is kept as fits beside the ellipsis";

    // What is drawn is a beginning of the line with the ellipsis after it.
    const auto rightmost = [](const GlyphGeometry& drawn) {
        float right = -kInfinity;
        for (const GlyphVertex& vertex : drawn.vertices)
            right = std::max(right, vertex.position.x);
        return right;
    };
    bool found = false;
    // Tries each beginning of the text until one matches. Cutting at any byte is fine only while
    // the text is plain ASCII; a longer UTF-8 character could be split.
    for (size_t kept = 1; kept < text.size() && !found; ++kept) {
        GlyphGeometry shorter;
        const std::string withEllipsis = std::string(text.substr(0, kept)) + "…";
        fonts.layoutTextBlock(&shorter, withEllipsis, kFormat, {.width = 1000});
        // Kerning towards the characters that were cut off may move the ellipsis a little.
        found = shorter.vertices.size() == geometry.vertices.size() &&
                std::abs(rightmost(shorter) - rightmost(geometry)) < 0.1f * kFormat.size;
    }
    EXPECT_TRUE(found);

    // A line that fits keeps every character and gets no ellipsis.
    GlyphGeometry fitting;
    fonts.layoutTextBlock(&fitting, "short", kFormat, {.width = 1000, .overflow = TextOverflow::Truncate});
    GlyphGeometry plain;
    fonts.layoutTextBlock(&plain, "short", kFormat, {.width = 1000});
    // An added ellipsis would bring vertices of its own and make the counts differ.
    EXPECT_EQ(fitting.vertices.size(), plain.vertices.size());
}

TEST_F(TextBlocks, TextWithoutInkDrawsAndMeasuresNothing) {
    for (const std::string_view text : {"", "   ", "\n"}) {
        // Printed in escaped form, so that the blank texts can be told apart in a failure message.
        SCOPED_TRACE(testing::PrintToString(text));
        GlyphGeometry geometry;
        EXPECT_EQ(fonts.layoutText(&geometry, text, kFormat), Vec2());
        EXPECT_EQ(fonts.layoutTextBlock(&geometry, text, kFormat, {.width = 100}), Vec2());
        EXPECT_TRUE(geometry.vertices.empty());
        EXPECT_TRUE(geometry.ranges.empty());
    }
}

TEST_F(TextBlocks, AnUnknownOverflowPolicyIsReportedAndTheTextRunsOnInOneLine) {
    const std::string_view text = "a line much wider than its block";
    const TextBlock unknown{.width = 10, .overflow = static_cast<TextOverflow>(4)};
    GlyphGeometry geometry;
    Vec2 drawn;
    {
        // The inner scope ends this expectation right after the one call that should report,
        // before the expectation of no reports begins below.
        const test::ExpectAssertion reported("Unknown overflow policy.", 1);
        drawn = fonts.layoutTextBlock(&geometry, text, kFormat, unknown);
    }
    EXPECT_NEAR(drawn.y, heightOfLines(1), kTolerance);
    const Vec2 oneLine = fonts.layoutTextBlock(nullptr, text, kFormat, {.width = 100000});
    EXPECT_NEAR(drawn.x, oneLine.x, kTolerance);
    EXPECT_GT(drawn.x, unknown.width);
    EXPECT_FALSE(geometry.vertices.empty());
    // The three policies that callers name are not reported.
    const test::ExpectAssertion none("Unknown overflow policy.", 0);
    for (const TextOverflow known : {TextOverflow::Wrap, TextOverflow::Truncate, TextOverflow::Clip})
        fonts.layoutTextBlock(nullptr, text, kFormat, {.width = 10, .overflow = known});
}

} // namespace
} // namespace morvane
