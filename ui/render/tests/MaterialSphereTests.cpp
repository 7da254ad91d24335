#include <array>
#include <string>

#include "engine/draw/testing/DrawTest.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/render/MaterialSphereRenderer.h"

namespace morvane {
namespace {

constexpr uint64_t kClay = 0x10001;

class MaterialSpheres : public test::DrawTest {
protected:
    MaterialSpheres() { graph.addPlugin(spheres); }

    MaterialSphereRenderer spheres{device, &clipping};
};

TEST_F(MaterialSpheres, ASwatchIsALitSphereInItsWidgetAndAnUnknownMaterialShowsNothing) {
    spheres.materials[kClay] = {
        .specularF0 = Vec3(0.04f), .diffuse = {0.6f, 0.3f, 0.2f}, .diffuseWeight = 1, .roughness = 0.5f};
    spheres.addSphere({}, false, {{-1, -1, -0.5f}, {1, 1, 0.5f}}, kClay, 0, kNoClipSpace);
    ASSERT_EQ(spheres.spheres3d.size(), 1u);
    EXPECT_EQ(spheres.spheres3d[0].pose.position, Vec3(0, 0, -0.5f));
    EXPECT_EQ(spheres.spheres3d[0].pose.scale, 0.4f);
    {
        const test::ExpectAssertion unknown("never registered", 1);
        spheres.addSphere({}, false, {{-1, -1, -0.5f}, {1, 1, 0.5f}}, 0x20002, 0, kNoClipSpace);
    }
    EXPECT_EQ(spheres.spheres3d.size(), 1u);

    lookAt({0, -3, -0.5f}, {0, 0, -0.5f});
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "MaterialSphere.Clay");
    const auto at = [&](Vec3 point) { return image.at(uint32_t(pixelOf(point).x), uint32_t(pixelOf(point).y)); };
    // Lit from the upper left, on the side that faces the camera.
    const auto upperLeft = at({-0.2f, -0.3f, -0.3f}), lowerRight = at({0.2f, -0.3f, -0.7f});
    EXPECT_GT(upperLeft[0], lowerRight[0]);
    EXPECT_GT(upperLeft[0], upperLeft[2]);
    EXPECT_GT(at({0.33f, 0, -0.5f})[3], 0.99f);
    EXPECT_EQ(at({0.47f, 0, -0.5f})[3], 0);
}

TEST_F(MaterialSpheres, AGlossySwatchShowsItsHighlightsAndARoughOneNone) {
    // Swatches of one colour and reflectance, a few pixels across as in the material panel. A material that takes its
    // colour from the painting reaches its swatch as white.
    resize(96, 60);
    lookAt({0, -3, -0.5f}, {0, 0, -0.5f});
    const struct {
        const char* name;
        float diffuse;
    } cases[] = {{"Grey", 0.35f}, {"Painted", 1}};
    for (const auto& [name, diffuse] : cases) {
        const auto render = [&](float roughness) {
            spheres.materials[kClay] = {
                .specularF0 = Vec3(0.017f), .diffuse = Vec3(diffuse), .diffuseWeight = 1, .roughness = roughness};
            spheres.addSphere({}, false, {{-1, -1, -0.5f}, {1, 1, 0.5f}}, kClay, 0, kNoClipSpace);
            return renderScene();
        };
        const test::PixelImage rough = render(0.87f);
        const test::PixelImage glossy = render(0.02f);
        test::savePng(this->image(), std::string("MaterialSphere.Glossy.") + name);
        // Each of the three lights leaves a highlight of a few pixels, where the rough swatch only shades.
        int highlighted = 0;
        for (size_t i = 0; i < glossy.pixels.size(); ++i)
            highlighted += glossy.pixels[i][1] > rough.pixels[i][1] + 0.3f;
        EXPECT_GE(highlighted, 6) << name << ": pixels of highlight";
    }
}

TEST_F(MaterialSpheres, ASwatchIsDrawnBeforeWhatThePanelLaysOverIt) {
    // A translucent highlight in front of the swatch, in the same pass: it tints the sphere rather than hiding it.
    spheres.materials[kClay] = {
        .specularF0 = Vec3(0.04f), .diffuse = {0.6f, 0.3f, 0.2f}, .diffuseWeight = 1, .roughness = 0.5f};
    spheres.addSphere({}, false, {{-1, -1, -0.5f}, {1, 1, 0.5f}}, kClay, 0, kNoClipSpace);
    const color4 highlight{1, 1, 1, 0.5f};
    draw.addTriangle({-1, -1, -1.5f}, {1, -1, -1.5f}, {0, -1, 0.5f}, highlight, highlight, highlight, {},
                     DebugDrawPass::Portal);

    lookAt({0, -3, -0.5f}, {0, 0, -0.5f});
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "MaterialSphere.UnderHighlight");
    const Vec2 center = pixelOf({0, -0.4f, -0.5f});
    EXPECT_GT(image.at(uint32_t(center.x), uint32_t(center.y))[3], 0.99f);
}

TEST_F(MaterialSpheres, BothEyesOfAHeadsetShowASwatchAsOneEyeDoes) {
    // The material panels register their materials anew every frame.
    const auto addSwatch = [&] {
        spheres.materials[kClay] = {
            .specularF0 = Vec3(0.04f), .diffuse = {0.6f, 0.3f, 0.2f}, .diffuseWeight = 1, .roughness = 0.5f};
        spheres.addSphere({}, false, {{-1, -1, -0.5f}, {1, 1, 0.5f}}, kClay, 0, kNoClipSpace);
    };
    constexpr uint32_t kEye = 64;
    // Two eyes, each 0.2 to a side of the swatch.
    const Vec3 left{-0.2f, -3, -0.5f}, right{0.2f, -3, -0.5f}, middle{0, 0, -0.5f};
    const EyeCoverage covered = coverageOfEyes(
        left, right, middle, Vec2u(kEye), addSwatch, [&] { spheres.clearFrame(); }, "MaterialSphere.BothEyes");
    ASSERT_GT(covered.alone, 200u);
    // The eyes stand mirrored about the swatch: each covers as much as the left eye alone.
    for (uint32_t eye = 0; eye < 2; ++eye)
        EXPECT_NEAR(double(covered.both[eye]), double(covered.alone), 0.02 * double(covered.alone)) << eye;
}

} // namespace
} // namespace morvane
