#include <gtest/gtest.h>

#include "editor/feedback/DebugSpaces.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"

namespace zq {
namespace {

/// The colours of the x, y and z arrows' heads, whatever the space.
constexpr color4 kAxisColors[] = {{0.835f, 0.369f, 0, 1}, {0, 0.62f, 0.451f, 1}, {0.337f, 0.706f, 0.914f, 1}};

/// The frames that one call draws, read back from the lists of a drawer without a device.
class DebugSpaceDrawing : public testing::Test {
protected:
    ~DebugSpaceDrawing() override { debugSpaceSwitches.on.fill(false); }

    void switchOn(std::initializer_list<DebugSpace> spaces) {
        debugSpaceSwitches.on.fill(false);
        for (const DebugSpace space : spaces)
            debugSpaceSwitches[space] = true;
    }
    const std::vector<PrimitiveVertex>& vertices() const { return draw.lists().layer(DebugDrawPass::Opaque).vertices; }
    /// Where the band of the x axis begins, as a share of the axis's length beyond its tip, in sixteenths.
    float bandPlace() const { return (vertices().at(7).position.x / 0.25f - 1) * 16; }

    FontSystem fonts;
    PrimitiveDraw draw{fonts};
};

TEST_F(DebugSpaceDrawing, ASpaceIsDrawnOnlyWhileOnWithItsBandAfterThoseOfTheSpacesBeforeIt) {
    const struct {
        std::initializer_list<DebugSpace> on;
        DebugSpace drawn;
        int slot;
    } cases[] = {
        {{DebugSpace::ZindleCamera}, DebugSpace::ZindleCamera, 0},
        {{DebugSpace::PrimaryZuro, DebugSpace::PipStarting, DebugSpace::ZindleCamera}, DebugSpace::ZindleCamera, 2},
        {{DebugSpace::PrimaryZuro, DebugSpace::SupportPointer}, DebugSpace::SupportPointer, 1},
        {{DebugSpace::SupportPointer}, DebugSpace::SupportPointer, 0},
        {{DebugSpace::PrimaryZuro, DebugSpace::Cursor, DebugSpace::ZindleCamera}, DebugSpace::PrimaryZuro, 0},
        {{DebugSpace::PrimaryZuro, DebugSpace::PipStarting}, DebugSpace::ZindleCamera, -1},
        {{}, DebugSpace::Pointer, -1}};
    for (const auto& [on, drawn, slot] : cases) {
        SCOPED_TRACE(kDebugSpaceNames[size_t(drawn)]);
        switchOn(on);
        draw.clear();
        drawDebugSpace(drawn, Pose::identity(), draw);
        if (slot < 0) {
            EXPECT_TRUE(vertices().empty());
            continue;
        }
        // Three arrows of seven points and a band of two each: the shaft and the band in the space's colour, the head
        // in the axis's.
        ASSERT_EQ(vertices().size(), 27u);
        EXPECT_NEAR(bandPlace(), slot + 0.5f, 1e-3f);
        const uint32_t spaceColor = packColorRGBA8(debugSpaceColors[size_t(drawn)]);
        for (size_t axis = 0; axis < 3; ++axis) {
            const PrimitiveVertex* arrow = &vertices()[9 * axis];
            for (const size_t shaft : {0, 6, 7, 8})
                EXPECT_EQ(arrow[shaft].color, spaceColor) << "axis " << axis << ", point " << shaft;
            for (size_t head = 1; head <= 5; ++head)
                EXPECT_EQ(arrow[head].color, packColorRGBA8(kAxisColors[axis]))
                    << "axis " << axis << ", point " << head;
        }
    }
}

TEST(DebugSpaceColors, AreTheTurboSamplesAndTheFixedColours) {
    const struct {
        DebugSpace space;
        color4 color;
    } cases[] = {{DebugSpace::PrimaryZuro, {1, 1, 1, 1}},
                 {DebugSpace::SupportPointer, {0.18995f, 0.07176f, 0.23217f, 1}},
                 {DebugSpace::Pointer, {0.27035f, 0.35402f, 0.80393f, 1}},
                 {DebugSpace::PipStarting, {0.16015f, 0.73318f, 0.92519f, 1}},
                 {DebugSpace::PipSnapped, {0.63842f, 0.99097f, 0.23646f, 1}},
                 {DebugSpace::Gizmo, {0.96393f, 0.76559f, 0.22768f, 1}},
                 {DebugSpace::Cursor, {0.98532f, 0.50182f, 0.13238f, 1}},
                 {DebugSpace::Scope, {0, 0, 1, 1}},
                 {DebugSpace::Origin, {1, 1, 1, 1}},
                 {DebugSpace::PlaneGuide, {0.5f, 0.5f, 0.5f, 1}},
                 {DebugSpace::ZindleCamera, {1, 0, 0, 1}}};
    for (const auto& [space, color] : cases) {
        const color4& made = debugSpaceColors[size_t(space)];
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR((&made.r)[channel], (&color.r)[channel], 1e-5f) << kDebugSpaceNames[size_t(space)];
    }
}

} // namespace
} // namespace zq
