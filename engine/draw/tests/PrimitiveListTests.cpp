/*
 * Checks the vertices, indices, sprites and glyph runs that PrimitiveDraw gathers, without
 * rendering them. A test adds shapes and reads them back through layer() or draw.lists(). Shapes
 * are appended to what is already there, so most cases end with draw.clear(), and the expected
 * counts and places start from an empty list. Some tests also catch the warnings and assertions
 * that bad input raises.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/FontTable.h"
#include "engine/math/Color.h"
#include "engine/math/Frustum.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

/// The lists alone: no device.
class PrimitiveLists : public testing::Test {
protected:
    const PrimitiveList& layer(DebugDrawPass pass) const { return draw.lists().layer(pass); }

    // Declared before draw, whose initializer uses it: members are constructed in the order of
    // their declaration.
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
};

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
    // Each coordinate has its own check, so that a failure names the one that is off.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(PrimitiveLists, ShapesLandInTheirLayerAndThoseOutOfRangeInOpaque) {
    // In logical mode the requested layer gives way to Logical. The last two rows ask for the
    // values just past the end and just before the start of the valid range.
    const struct {
        DebugDrawPass requested;
        bool logical;
        DebugDrawPass landed;
    } cases[] = {
        {DebugDrawPass::Screen, false, DebugDrawPass::Screen},
        {DebugDrawPass::Gizmo, true, DebugDrawPass::Logical},
        {DebugDrawPass(kDebugDrawPassCount), false, DebugDrawPass::Opaque},
        {DebugDrawPass(-1), false, DebugDrawPass::Opaque},
    };
    for (const auto& [requested, logical, landed] : cases) {
        draw.logicalMode = logical;
        draw.addLine({0, 0, 0}, {1, 0, 0}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}, requested);
        EXPECT_EQ(layer(landed).vertices.size(), 2u) << int(requested);
        EXPECT_EQ(layer(landed).lineIndices, (std::vector<uint32_t>{0, 1})) << int(requested);
        // The last two rows both land in Opaque; without this the second would find four vertices.
        draw.clear();
    }
}

TEST_F(PrimitiveLists, TransformsComposeAndProjectAndColoursPackWithoutClamping) {
    // The bottom of the stack stays.
    draw.popTransform();
    EXPECT_EQ(draw.currentTransform(), Mat4());
    draw.pushTransform(Mat4::fromTranslation({1, 0, 0}));
    draw.pushTransform(Mat4::fromScale({2, 2, 2}));
    // The scale was pushed last and applies first: (1, 1, 1) becomes (2, 2, 2), and the
    // translation then makes it (3, 2, 2).
    draw.addLine({1, 1, 1}, {0, 0, 0}, {}, {1, 0.5f, 1.5f, 0}, {1, 1, 1, 1});
    expectNear(layer(DebugDrawPass::Opaque).vertices[0].position, {3, 2, 2});
    // A part of 0.5 is 127.5 and rounds to 128. One of 1.5 rounds to 383, of which a byte keeps
    // 383 - 256 = 127. Alpha is 0 and adds nothing.
    EXPECT_EQ(layer(DebugDrawPass::Opaque).vertices[0].color, 255u | 128u << 8 | 127u << 16);

    // A w row of 2 halves every coordinate.
    Mat4 projective;
    projective.columns[3].w = 2;
    // Both pushed transforms go, so that the projective matrix acts alone on the next line.
    draw.popTransform();
    draw.popTransform();
    draw.addLine({4, 6, 8}, {0, 0, 0}, projective, {1, 1, 1, 1}, {1, 1, 1, 1});
    // The first line took vertices 0 and 1, so this one starts at 2.
    expectNear(layer(DebugDrawPass::Opaque).vertices[2].position, {2, 3, 4});

    draw.portalId = 3;
    // Empties the lists but keeps the portal id, so a caller that wants another has to set it.
    draw.clear();
    EXPECT_TRUE(layer(DebugDrawPass::Opaque).empty());
    EXPECT_EQ(draw.portalId, 3);
    EXPECT_EQ(draw.currentTransform(), Mat4());
}

TEST_F(PrimitiveLists, ShapesHaveTheVerticesAndIndicesOfTheirTables) {
    // The vertices, line indices and triangle indices of a layer, in this order.
    const auto counts = [&](DebugDrawPass pass) {
        const PrimitiveList& list = layer(pass);
        return std::array<size_t, 3>{list.vertices.size(), list.lineIndices.size(), list.triangleIndices.size()};
    };
    const color4 white{1, 1, 1, 1};
    using Counts = std::array<size_t, 3>;

    draw.addWireBox({{0, 0, 0}, {1, 1, 1}}, {}, white);
    // Eight corners, and twelve edges of two indices each.
    EXPECT_EQ(counts(DebugDrawPass::Opaque), (Counts{8, 24, 0}));
    expectNear(layer(DebugDrawPass::Opaque).vertices[0].position, {0, 1, 0});
    draw.clear();

    draw.addTickedArrow({0, 0, 2}, {}, white, white, -1);
    EXPECT_EQ(counts(DebugDrawPass::Opaque), (Counts{7, 14, 0}));
    draw.clear();
    // An axis of 0 instead of -1 adds one line, so two vertices and two indices more than before.
    draw.addTickedArrow({0, 0, 2}, {}, white, white, 0);
    EXPECT_EQ(counts(DebugDrawPass::Opaque), (Counts{9, 16, 0}));
    // A sixteenth of the length, half a step beyond the tip.
    expectNear(layer(DebugDrawPass::Opaque).vertices[7].position, {0, 0, 2 + 2.0f / 32});
    // One and a half steps of 2 / 16 beyond the tip: 6 / 32 = 0.1875.
    expectNear(layer(DebugDrawPass::Opaque).vertices[8].position, {0, 0, 2 + 6.0f / 32});
    draw.clear();

    draw.addArrow({0, 0, 0}, {0, 0, 2}, {}, white);
    const std::vector<PrimitiveVertex>& arrow = layer(DebugDrawPass::Opaque).vertices;
    // The four ends of the head stand a quarter turn apart around the shaft, 0.4 behind the tip at
    // z = 2.
    expectNear(arrow[2].position, {0.12f, 0, 1.6f});
    expectNear(arrow[3].position, {0, 0.12f, 1.6f});
    expectNear(arrow[4].position, {-0.12f, 0, 1.6f});
    expectNear(arrow[5].position, {0, -0.12f, 1.6f});
    draw.clear();

    // Seven steps of a twentieth of a half turn, so eight rings of 24.
    draw.addArc(0, 1, 1, 0.1f, {}, white, DebugDrawPass::Alpha);
    // Eight rings of 24 are 192 vertices. Each of the seven steps joins two rings with 24 * 2
    // triangles, together 336.
    EXPECT_EQ(counts(DebugDrawPass::Alpha), (Counts{192, 0, 336 * 3}));
    draw.clear();
    // A full turn reduces to no sweep: two coincident rings.
    draw.addArc(0, kTwoPi, 1, 0.1f, {}, white, DebugDrawPass::Alpha);
    // The one step that remains still joins its two rings with 48 triangles.
    EXPECT_EQ(counts(DebugDrawPass::Alpha), (Counts{48, 0, 48 * 3}));
    draw.clear();

    // Six cap rings after the rim, each followed by a point on the axis.
    draw.addWireSpotCone(1, 0.5f, {}, white);
    EXPECT_EQ(counts(DebugDrawPass::Opaque)[0], 25u + 7 * 25);
    draw.clear();
    // A cone with no opening is still a finite set of lines.
    draw.addWireSpotCone(1, 0, {}, white);
    // A single infinite or NaN coordinate makes the sum not finite, so one check covers all three.
    for (const PrimitiveVertex& vertex : layer(DebugDrawPass::Opaque).vertices)
        EXPECT_TRUE(std::isfinite(vertex.position.x + vertex.position.y + vertex.position.z));
    draw.clear();

    // Both ends in one place: one sphere, in Opaque whatever the layer.
    draw.addCapsule({1, 1, 1}, {1, 1, 1}, 0.5f, 0.5f, {}, white, DebugDrawPass::Gizmo);
    // The counts of unitSphere(): 42 vertices, and 80 triangles with three indices each.
    EXPECT_EQ(counts(DebugDrawPass::Opaque), (Counts{42, 0, 240}));
    EXPECT_TRUE(layer(DebugDrawPass::Gizmo).empty());
    draw.clear();

    // Any time turns the spinner, backwards too.
    draw.addSpinner(-0.3f, 1, 0.05f, {});
    for (const PrimitiveVertex& vertex : layer(DebugDrawPass::Gizmo).vertices)
        EXPECT_TRUE(std::isfinite(vertex.position.x + vertex.position.y + vertex.position.z));
    // An empty list would get through the loop above without a single check.
    EXPECT_FALSE(layer(DebugDrawPass::Gizmo).empty());
}

TEST_F(PrimitiveLists, ShapesOfDegenerateInputAddNothingOrTheirFallback) {
    const color4 white{1, 1, 1, 1};
    // Too short to have a direction.
    draw.addArrow({1, 2, 3}, {1, 2, 3.00005f}, {}, white);
    draw.addTickedArrow({0, 0.00005f, 0}, {}, white, white, 0);
    EXPECT_TRUE(layer(DebugDrawPass::Opaque).empty());
    // Indices without their vertices would point at nothing, so they are checked as well.
    EXPECT_TRUE(layer(DebugDrawPass::Opaque).lineIndices.empty());

    // A normal that is not of unit length is told of, and the circle is the one of its direction.
    {
        // The message gives the length of the normal, here 2.
        const test::LogCapture warnings(LogLevel::Warning);
        draw.addCircle({0, 0, 0}, {0, 2, 0}, 1, white);
        EXPECT_EQ(warnings.count("Non-unit addCircle normal: 2"), 1);
    }
    // A copy, since the clear below empties the list and the second circle goes into the same one.
    const std::vector<PrimitiveVertex> scaled = layer(DebugDrawPass::Alpha).vertices;
    draw.clear();
    {
        const test::LogCapture warnings(LogLevel::Warning);
        draw.addCircle({0, 0, 0}, {0, 1, 0}, 1, white);
        EXPECT_EQ(warnings.count("Non-unit addCircle normal"), 0);
    }
    const std::vector<PrimitiveVertex>& unit = layer(DebugDrawPass::Alpha).vertices;
    // Asserted before the loop, which would otherwise compare nothing if both lists were empty.
    ASSERT_EQ(scaled.size(), 24u);
    ASSERT_EQ(unit.size(), scaled.size());
    for (size_t k = 0; k < unit.size(); ++k)
        expectNear(scaled[k].position, unit[k].position);
}

TEST_F(PrimitiveLists, AnIconOrPictureBeyondItsAlbumIsToldOfAndAddsNothing) {
    // The sets share one function, addIcon, and differ in the album that bounds the index and in
    // the word the message uses.
    const struct {
        GlyphProgramSet set;
        uint8_t album;
        const char* kind;
    } albums[] = {{GlyphProgramSet::Icon, kIconAlbum, "icon"}, {GlyphProgramSet::Picture, kPictureAlbum, "pict"}};
    for (const auto& [set, album, kind] : albums) {
        const Font* entries = fonts.font(album);
        ASSERT_NE(entries, nullptr) << kind;
        const size_t count = entries->allGlyphs().size();
        draw.iconProgramSet = set;
        // The count itself is the first index past the end, and -1 the first before the start.
        for (const int index : {int(count), -1}) {
            const test::ExpectAssertion told(fmt::format("bad {} index {} {}", kind, index, count), 1);
            draw.addIcon(index, {0, 0}, {10, 10}, 0xFFFFFFFF);
        }
        // Vertices, indices and runs are checked apart, because a refused icon must leave no trace
        // in any of them.
        EXPECT_TRUE(draw.lists().glyphs.vertices.empty()) << kind;
        EXPECT_TRUE(draw.lists().glyphs.indices.empty()) << kind;
        EXPECT_TRUE(draw.lists().cell(set, GlyphPass::Scene).runs.empty()) << kind;

        // The album's last entry is within it.
        draw.addIcon(int(count) - 1, {0, 0}, {10, 10}, 0xFFFFFFFF);
        EXPECT_EQ(draw.lists().cell(set, GlyphPass::Scene).runs.size(), 1u) << kind;
        draw.clear();
    }
}

TEST_F(PrimitiveLists, AnInfiniteFarPlaneDrawsItsCornersAThousandUnitsAlongTheirRays) {
    // Here clip z is 0.1 and w is -z, so depth is 0.1 / -z: it is 1 at z = -0.1 and reaches 0 only
    // at infinity. Unprojecting a far corner therefore has no finite answer.
    const Mat4 projection = Mat4(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, -1), Vec4(0, 0, 0.1f, 0));
    const Frustum frustum = Frustum::fromMatrix(projection, inverse(projection));
    draw.addFrustum(frustum, {}, {1, 1, 1, 1});
    const std::vector<PrimitiveVertex>& corners = layer(DebugDrawPass::Opaque).vertices;
    ASSERT_EQ(corners.size(), 8u);
    // Corners 4 to 7 are the far ones, and each has its near partner four places earlier.
    for (int i = 4; i < 8; ++i) {
        EXPECT_TRUE(std::isfinite(corners[i].position.z));
        EXPECT_GT(distance(corners[i].position, corners[i - 4].position), 100);
    }
}

TEST_F(PrimitiveLists, SpritesKeepTheirRoundingWithinTheirSizeAndGoToTheListOfTheirPanel) {
    draw.addSprite(ResRef<Texture>(), {.wrap = SpriteWrap::Clamp, .halfExtents = {1, 0.5f}, .rounding = 2});
    // A portal id other than 0 sends the next sprite to the clipped list, and its uniforms carry
    // the id along.
    draw.portalId = 2;
    draw.addSprite(ResRef<Texture>(), {.wrap = SpriteWrap::Repeat, .halfExtents = {1, 1}});
    const DrawLists& lists = draw.lists();
    ASSERT_EQ(lists.sceneSprites.unclipped.size(), 1u);
    ASSERT_EQ(lists.sceneSprites.clipped.size(), 1u);
    // The rounding of 2 is cut to the smaller half extent, 0.5.
    EXPECT_EQ(lists.sceneSprites.unclipped[0].uniforms.rounding, 0.5f);
    EXPECT_EQ(lists.sceneSprites.unclipped[0].uniforms.repeat, 0u);
    EXPECT_EQ(lists.sceneSprites.clipped[0].uniforms.repeat, 1u);
    EXPECT_EQ(lists.sceneSprites.clipped[0].uniforms.portalId, 2u);
}

TEST_F(PrimitiveLists, TextLongerThanSixteenBitIndicesReachDrawsEveryGlyph) {
    // 20000 glyphs of four vertices are 80000, more than 16 bits can number.
    const std::string text(20000, 'a');
    draw.logicalMode = true;
    draw.addScreenText(text, {.size = 10}, 0xFFFFFFFF);
    draw.logicalMode = false;
    const GlyphGeometry& glyphs = draw.lists().glyphs;
    ASSERT_GT(glyphs.vertices.size(), 65536u);
    // Six indices, so two triangles, for each quad of four vertices.
    EXPECT_EQ(glyphs.indices.size() / 6 * 4, glyphs.vertices.size());
    // A 16-bit index would wrap, 79999 to 14463 for instance, and the last vertex would never be
    // reached.
    EXPECT_EQ(*std::ranges::max_element(glyphs.indices), glyphs.vertices.size() - 1);
}

TEST_F(PrimitiveLists, LabelsAnchorAtTheCornerTheirFlagsName) {
    const auto anchored = [&](TextFlags flags) {
        // Without this the labels of earlier calls would stay, and run 0 would still be the first
        // of them.
        draw.clear();
        draw.logicalMode = true;
        const Vec2 size = draw.addText("Label", {.flags = flags, .size = 10});
        draw.logicalMode = false;
        const GlyphRun& run = draw.lists().cell(GlyphProgramSet::Glyph, GlyphPass::LogicalPostScene).runs.at(0);
        // The last column of the run's transform is its translation, the place where the text
        // starts.
        return std::pair{size, Vec2(run.transform.columns[3].x, run.transform.columns[3].y)};
    };
    const auto [size, topLeft] = anchored(TextFlags::None);
    ASSERT_GT(size.x, 0);
    EXPECT_NEAR(topLeft.x, 0, 1e-4f);
    // Text starts at its lower left corner and y points up, so a label that hangs from its top
    // left corner starts its own height below the anchor.
    EXPECT_NEAR(topLeft.y, -size.y, 1e-4f);
    EXPECT_NEAR(anchored(TextFlags::Right).second.x, -size.x, 1e-4f);
    EXPECT_NEAR(anchored(TextFlags::CenterX).second.x, -size.x / 2, 1e-4f);
    EXPECT_NEAR(anchored(TextFlags::CenterY).second.y, -size.y / 2, 1e-4f);
    // Anchored at the bottom, the start of the text and the anchor have the same height.
    EXPECT_NEAR(anchored(TextFlags::Bottom).second.y, 0, 1e-4f);
    // A last argument of 0 gives a width of 0, although the label has text.
    EXPECT_EQ(draw.measureText("Label", {.size = 10}, 0), 0);
}

} // namespace
} // namespace morvane
