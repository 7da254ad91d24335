#include <gtest/gtest.h>

#include "editor/panels/GuiBrushShape.h"
#include "editor/tools/brush/BrushState.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// A sphere and a box in the palette, the sphere chosen, bound to the tool's entries as the coordinator binds them.
struct BrushPalette : testing::Test {
    BrushPalette() { brush.bind(&shape, &format, &params); }

    int32_t shape = 0;
    int32_t format = 0;
    ShapeParams params;
    BrushState brush{
        {makeShapeOption(int32_t(PrimClass::Ellipsoid), true), makeShapeOption(int32_t(PrimClass::Cuboid), true)}, 0};
    GuiDriver driver{[this] { guiBrushPrimitives(brush); }};
};

TEST_F(BrushPalette, TheChosenShapeClickedAgainTakesItsDefaultsWhateverTheBrushStampedWith) {
    const Vec3 resized{0.5f, 0.25f, 0.125f};
    const struct {
        BrushSource before;
        SvgIcon clicked;
        Vec3 halfExtent;
    } cases[] = {
        {BrushSource::Primitive, SvgIcon::ShapeSphere, ShapeParams{}.halfExtent},
        // The sphere is still the palette's choice while a stamp is the brush: a click on it is a second one.
        {BrushSource::Stamp, SvgIcon::ShapeSphere, ShapeParams{}.halfExtent},
        {BrushSource::ParametricStamp, SvgIcon::ShapeSphere, ShapeParams{}.halfExtent},
        // Another shape keeps the size; a box's sides need not be alike.
        {BrushSource::Stamp, SvgIcon::ShapeCube, resized},
    };
    for (const auto& each : cases) {
        brush.selectPrimitive(0);
        brush.setSourceKind(each.before);
        brush.setBrushFormat(0);
        params = ShapeParams{.halfExtent = resized, .taper = 0.5f};
        driver.frame();
        driver.click(driver.iconAt(each.clicked));
        EXPECT_EQ(brush.sourceKind(), BrushSource::Primitive) << int(each.before);
        EXPECT_EQ(format, 0) << int(each.before);
        EXPECT_EQ(params.halfExtent, each.halfExtent) << int(each.before) << " " << int(each.clicked);
        EXPECT_EQ(params.taper, each.clicked == SvgIcon::ShapeSphere ? 0 : 0.5f) << int(each.before);
    }
}

} // namespace
} // namespace zq
