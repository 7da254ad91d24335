#include <array>
#include <cmath>
#include <functional>
#include <iostream>

#include <fmt/format.h>

#include "editor/feedback/ToolVisual.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/render/view/MainSceneView.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane {
namespace {

constexpr uint32_t kImageSize = 64;
/// The cells of the edited layer, in units of the world: the solid form stands half of one behind its surface along
/// its normal, up to four times that along a ray that grazes it.
constexpr float kCell = 0.04f;
constexpr float kGrazingFacing = 0.25f;
/// Cells for the test that checks every shape's depth against the CPU's distances at every pixel. The offset, from a
/// third of its tolerance to more than one, shows in the comparison without letting the facing's error at edges,
/// which the offset multiplies, come near the tolerance.
constexpr float kDepthTestCell = 0.01f;

/// How far behind its surface the solid form stands along a ray that meets the surface at `facing`, the cosine
/// between the ray and the surface's normal.
float formDepthOffset(float facing, float cell) {
    return cell / 2 / std::max(facing, kGrazingFacing);
}

ToolVisualInstance instanceOf(const SdShape& shape, const Pose& pose) {
    ToolVisualInstance instance{.kind = int32_t(shape.func),
                                .pose = pose,
                                .params = shape.params,
                                .boundMin = shape.boundMin,
                                .boundMax = shape.boundMax,
                                .color = {1, 1, 1, 1}};
    return instance;
}

/// Every brush shape that the kernels evaluate, with parameters that give each its character.
std::vector<std::pair<std::string, SdShape>> allShapes() {
    const auto shape = [](SdFuncType type, SdParams params, Vec3 low, Vec3 high) {
        return SdShape(type, params, {low, high});
    };
    return {
        {"Cuboid", SdFunction::makeCuboid({0.5f, 0.4f, 0.3f}, {.round = 0.2f, .fillet = 0.1f})},
        {"HollowCuboid", SdFunction::makeCuboid({0.5f, 0.4f, 0.3f}, {.thickness = 0.3f})},
        {"Cylinder", SdFunction::makeCylinder({0.5f, 0.3f, 0.4f}, {.taper = 0.2f})},
        {"HollowCylinder", SdFunction::makeCylinder({0.5f, 0.5f, 0.4f}, {.thickness = 0.3f})},
        {"TrianglePrism", SdFunction::makeTrianglePrism({0.5f, 0.4f, 0.3f}, 0.3f, {.fillet = 0.1f})},
        {"HollowTrianglePrism", SdFunction::makeTrianglePrism({0.5f, 0.4f, 0.3f}, 0.3f, {.thickness = 0.4f})},
        {"Ngon", SdFunction::makeNgonPrism(0.3f, 0.5f, 6, {.chamfer = 0.2f})},
        {"HollowNgon", SdFunction::makeNgonPrism(0.3f, 0.5f, 5, {.thickness = 0.4f})},
        {"Ellipsoid",
         shape(SdFuncType::Ellipsoid, {0.5f, 0.35f, 0.25f}, {-0.5f, -0.35f, -0.25f}, {0.5f, 0.35f, 0.25f})},
        {"Torus", SdFunction::makeTorus({0.45f, 0.35f}, 0.12f)},
        {"Capsule", SdFunction::makeCapsule(0.3f, 0.3f, 0.18f)},
        {"Ovoid", shape(SdFuncType::Ovoid, {0.3f, 0.35f, 0.2f}, {-0.35f, -0.35f, -0.35f}, {0.35f, 0.35f, 0.95f})},
        {"Sphere", SdFunction::makeSphere(0.5f)},
        {"CubicBezier", shape(SdFuncType::CubicBezier, {0.4f, 0.3f, 0.1f, 0.5f, 0.4f, -0.1f, 0.6f, 0, -0.05f, 0.15f},
                              {-0.2f, -0.35f, -0.2f}, {0.65f, 0.35f, 0.8f})},
        {"RoundedCylinder", SdFunction::makeCylinder({0.4f, 0.4f, 0.3f})},
        {"RoundedCuboid", SdFunction::makeCuboid({0.4f, 0.3f, 0.35f})},
        {"Gouge", shape(SdFuncType::Gouge, {0.3f, (1 / 0.3f + 0.3f) / 2, 0.05f}, {-1.05f, -1.05f, -0.36f},
                        {1.05f, 1.05f, 0.36f})},
    };
}

class VisualManager : public test::DrawTest {
protected:
    VisualManager() {
        graph.addPlugin(visual);
        resize(kImageSize, kImageSize);
        visual.uniforms.gridFromWorld = Mat4::fromScale(Vec3(1 / kCell));
    }

    /// The distance from the eye along the ray through a pixel's centre to the first point where the CPU's distance
    /// turns negative, in even steps of a five-hundredth of the shape's size, or infinity.
    float cpuHitDistance(const SdShape& shape, const Pose& pose, Vec2 pixel) const {
        const Pose shapeFromWorld = pose.inverse();
        const float size = length(shape.boundMax - shape.boundMin) * pose.scale;
        return cpuHitDistance([&](Vec3 point) { return shape.signedDistanceAt(shapeFromWorld, point); }, pose.position,
                              size, pixel);
    }
    /// The same for any distance in the world, of a shape of `size` about `centre`.
    float cpuHitDistance(const std::function<float(Vec3)>& distanceInWorld, Vec3 centre, float size, Vec2 pixel) const {
        const Vec3 eye = frame.camera.eyePose.position;
        const Vec3 direction = rayThrough(pixel);
        const auto distanceAt = [&](float t) { return distanceInWorld(eye + direction * t); };
        const float step = 2e-3f * size;
        const float nearest = distance(eye, centre) - size;
        for (float t = std::max(nearest, 0.0f); t < nearest + 2 * size; t += step) {
            if (distanceAt(t + step) >= 0) continue;
            float low = t, high = t + step;
            for (int i = 0; i < 20; ++i)
                (distanceAt((low + high) / 2) < 0 ? high : low) = (low + high) / 2;
            return (low + high) / 2;
        }
        return kInfinity;
    }

    /// The direction from the eye through a pixel's centre.
    Vec3 rayThrough(Vec2 pixel) const {
        const Vec2 device = pixel / float(kImageSize) * 2 - Vec2(1);
        const Vec3 eye = frame.camera.eyePose.position;
        return normalize(projectPoint(frame.camera.inverseViewProjection(), {device.x, device.y, 0.5f}) - eye);
    }

    /// The distance along the ray through a pixel at which the solid form's depth lies, for a surface that the ray
    /// meets at `hit` and cells of `cell`: the surface's normal is the gradient of the distance, over central
    /// differences `step` apart.
    float cpuFormDistance(const std::function<float(Vec3)>& distanceInWorld, float hit, float step, float cell,
                          Vec2 pixel) const {
        const Vec3 direction = rayThrough(pixel);
        const Vec3 point = frame.camera.eyePose.position + direction * hit;
        Vec3 gradient;
        for (int axis = 0; axis < 3; ++axis) {
            Vec3 along{};
            along[axis] = step;
            gradient[axis] = distanceInWorld(point + along) - distanceInWorld(point - along);
        }
        return hit + formDepthOffset(std::abs(dot(normalize(gradient), direction)), cell);
    }

    /// The same, from a depth of the depth buffer.
    float gpuHitDistance(float depth, Vec2 pixel) const {
        const Vec2 device = pixel / float(kImageSize) * 2 - Vec2(1);
        const Vec3 point = projectPoint(frame.camera.inverseViewProjection(), {device.x, device.y, depth});
        return distance(point, frame.camera.eyePose.position);
    }

    ToolVisual visual{device};
};

TEST_F(VisualManager, TheCursorStandsAtTheDepthOfTheCpuDistancesForEveryShape) {
    lookAt({0.8f, -2.6f, 1.4f}, {0, 0, 0.1f});
    visual.mode = ToolVisualMode::Form;
    visual.uniforms.gridFromWorld = Mat4::fromScale(Vec3(1 / kDepthTestCell));
    for (const auto& [name, shape] : allShapes()) {
        const Pose pose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.4f), {0.05f, 0, 0}, 0.9f};
        visual.shapes = {instanceOf(shape, pose)};
        renderScene();
        test::savePng(image(), "ToolVisual." + name);
        const std::vector<float> depths = test::readBack<float>(*target->depthTextureRaw());
        ASSERT_EQ(depths.size(), size_t(kImageSize * kImageSize));

        const float size = length(shape.boundMax - shape.boundMin) * pose.scale;
        const float tolerance = 0.01f * size;
        const Pose shapeFromWorld = pose.inverse();
        const auto distanceInWorld = [&](Vec3 point) { return shape.signedDistanceAt(shapeFromWorld, point); };
        int bothHit = 0, disagree = 0, cpuHits = 0;
        float worst = 0;
        for (uint32_t y = 0; y < kImageSize; ++y) {
            for (uint32_t x = 0; x < kImageSize; ++x) {
                const Vec2 pixel{float(x) + 0.5f, float(y) + 0.5f};
                const float cpu = cpuHitDistance(shape, pose, pixel);
                const float depth = depths[y * kImageSize + x];
                const bool gpuHit = depth > 0;
                cpuHits += cpu < kInfinity;
                if (gpuHit != (cpu < kInfinity)) {
                    ++disagree;
                    continue;
                }
                if (!gpuHit) continue;
                ++bothHit;
                // A ray that grazes an edge, outside or inside the shape, may meet the surface on either side of it.
                // The shader takes the shape's gradient a thousandth of its size apart.
                const float form = cpuFormDistance(distanceInWorld, cpu, 1e-3f * size, kDepthTestCell, pixel);
                const float error = std::abs(gpuHitDistance(depth, pixel) - form);
                if (error > tolerance) {
                    ++disagree;
                    continue;
                }
                worst = std::max(worst, error);
            }
        }
        EXPECT_GT(bothHit, 100) << name;
        // Only pixels whose centre grazes an edge may come out differently.
        EXPECT_LE(disagree, std::max(4, cpuHits / 50)) << name << " of " << cpuHits;
        std::cout << fmt::format("{:20} {:4} pixels within {:.5f} of the CPU's depth (tolerance {:.5f}), {} at edges\n",
                                 name, bothHit - disagree, worst, tolerance, disagree);
    }
}

TEST_F(VisualManager, AnOrthographicViewFindsTheSurfaceWhereverItsFarPlaneLies) {
    // As the desktop's orthographic camera does: from a unit behind the eye to ten thousand in front of it, here over
    // two units of the scene. The shape lies near the eye, far from the far plane.
    constexpr float kNear = -1, kFar = 10000, kHeight = 2;
    constexpr float kEyeDepth = (kNear + kFar) / (kFar - kNear);
    const Vec3 eye{0.8f, -2.6f, 1.4f};
    const Vec3 forward = normalize(Vec3(0, 0, 0.1f) - eye);
    const Vec3 right = normalize(cross(forward, Vec3(0, 0, 1)));
    const Pose eyePose{quatFromBasis(right, forward, cross(right, forward)), eye, 1};
    Mat4 projection;
    projection[0].x = 2 / kHeight;
    projection[1].y = 2 / kHeight;
    projection[2].z = 2 / (kFar - kNear);
    projection[3].z = (kNear + kFar) / (kFar - kNear);
    frame.camera = makeViewCamera(false, kNear, kFar, eyePose, projection, projection);
    view->setCamera(target.get(), frame.camera);
    ASSERT_TRUE(frame.camera.orthographic);

    visual.mode = ToolVisualMode::Form;
    const SdShape sphere = SdFunction::makeSphere(0.5f);
    const Pose pose = Pose::fromPosition({0.05f, 0, 0});
    visual.shapes = {instanceOf(sphere, pose)};
    renderScene();
    test::savePng(image(), "ToolVisual.Orthographic");
    const std::vector<float> depths = test::readBack<float>(*target->depthTextureRaw());
    ASSERT_EQ(depths.size(), size_t(kImageSize * kImageSize));

    const Mat4 inverse = frame.camera.inverseViewProjection();
    const float tolerance = 0.01f;
    int cpuHits = 0, disagree = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const Vec2 device = (Vec2{float(x), float(y)} + Vec2(0.5f)) / float(kImageSize) * 2 - Vec2(1);
            // The pixel's ray is parallel to the view, through its point in the eye's plane; it meets the sphere where
            // the analytic solution says.
            const Vec3 onRay = projectPoint(inverse, {device.x, device.y, kEyeDepth});
            const Vec3 offset = onRay - pose.position;
            const float along = dot(offset, forward), miss = dot(offset, offset) - along * along;
            const float radius = 0.5f;
            const bool cpuHit = miss < radius * radius;
            const bool gpuHit = depths[y * kImageSize + x] < 1;
            cpuHits += cpuHit;
            if (cpuHit != gpuHit) {
                ++disagree;
                continue;
            }
            if (!cpuHit) continue;
            const Vec3 surface = onRay + forward * (-along - std::sqrt(radius * radius - miss));
            const float facing = -dot(surface - pose.position, forward) / radius;
            const Vec3 cpuPoint = surface + forward * formDepthOffset(facing, kCell);
            const Vec3 gpuPoint = projectPoint(inverse, {device.x, device.y, depths[y * kImageSize + x]});
            if (distance(cpuPoint, gpuPoint) > tolerance) ++disagree;
        }
    }
    EXPECT_GT(cpuHits, 500);
    // Only pixels whose centre grazes the rim may come out differently.
    EXPECT_LE(disagree, cpuHits / 50) << "of " << cpuHits;
}

TEST_F(VisualManager, AFormGivesWayToTheSurfaceThatItHasJustMade) {
    // Right after a dab the layer's surface lies where the brush does, as a mesh: a box where a cube was, and a
    // cylinder of flat sides, which fall inside the round one by a fifth of a cell, and by more along the rays that
    // graze it.
    lookAt({0.8f, -2.6f, 1.4f}, {});
    constexpr float kSurfaceCell = 0.02f;
    visual.uniforms.gridFromWorld = Mat4::fromScale(Vec3(1 / kSurfaceCell));
    constexpr float kHalfSide = 0.5f, kRadius = 0.5f, kHalfHeight = 0.4f;
    const Mat4 upright = Pose{quatFromAxisAngle({1, 0, 0}, kHalfPi), {}, 1}.toMatrix();
    const struct {
        const char* name;
        SdShape form;
        std::function<void()> addSurface;
    } cases[] = {
        {"Cube", SdFunction::makeCuboid(Vec3(kHalfSide)),
         [&] { draw.addBox({Vec3(-kHalfSide), Vec3(kHalfSide)}, {}, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque); }},
        {"Cylinder", SdFunction::makeCylinder({kRadius, kRadius, kHalfHeight}),
         [&] { draw.addCylinder({}, kHalfHeight, kRadius, upright, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque); }},
    };
    visual.uniforms.formColor = {1, 0, 0, 1};
    visual.uniforms.outlineColor = 0;
    for (const auto& [name, form, addSurface] : cases) {
        visual.mode = ToolVisualMode::None;
        addSurface();
        const test::PixelImage surface = renderScene();
        visual.mode = ToolVisualMode::Form;
        visual.shapes = {instanceOf(form, {})};
        addSurface();
        const test::PixelImage both = renderScene();
        test::savePng(image(), std::string("ToolVisual.OnItsSurface.") + name);
        // At the same depth the two would take turns from pixel to pixel; the surface shows everywhere but along its
        // outline, where the flat sides and the round wall part.
        const auto onBackground = [&](int x, int y) { return surface.at(uint32_t(x), uint32_t(y))[3] < 0.5f; };
        int covered = 0, showingForm = 0;
        for (int y = 1; y + 1 < int(kImageSize); ++y) {
            for (int x = 1; x + 1 < int(kImageSize); ++x) {
                bool nearOutline = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        nearOutline = nearOutline || onBackground(x + dx, y + dy);
                if (nearOutline) continue;
                ++covered;
                showingForm +=
                    !test::pixelNear(both.at(uint32_t(x), uint32_t(y)), surface.at(uint32_t(x), uint32_t(y)), 0.02f);
            }
        }
        EXPECT_GT(covered, 300) << name;
        EXPECT_EQ(showingForm, 0) << name << ", of " << covered;
    }
}

TEST_F(VisualManager, ABallLooksTheSameWhicheverKindOfShapeGivesIt) {
    // The brushes' own kinds march apart from the others: a ball as a sphere, as an ellipsoid and as a rounded cuboid
    // of no size shows the same form, removed material and outline, in front of a wall and behind it.
    lookAt({0.8f, -2.6f, 1.4f}, {0, 0, 0.1f});
    visual.uniforms.formColor = {1, 1, 1, 1};
    visual.uniforms.removeColor = {1, 0, 0, 0.6f};
    visual.uniforms.secondRemoveColor = {0, 0, 1, 0.6f};
    visual.uniforms.intersectionLineWidth = 2;
    const SdShape balls[] = {
        SdFunction::makeSphere(0.5f),
        SdShape(SdFuncType::Ellipsoid, {0.5f, 0.5f, 0.5f}, {Vec3(-0.5f), Vec3(0.5f)}),
        SdShape(SdFuncType::RoundedCuboid, {0, 0, 0, 0.5f}, {Vec3(-0.5f), Vec3(0.5f)}),
    };
    for (const ToolVisualMode mode : {ToolVisualMode::Form, ToolVisualMode::Remove}) {
        std::vector<test::PixelImage> images;
        for (const SdShape& ball : balls) {
            visual.mode = mode;
            visual.shapes = {instanceOf(ball, Pose::fromPosition({0, 0.2f, 0}))};
            draw.addBox({{-2, -0.02f, -2}, {2, 0.02f, 2}}, {}, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque);
            images.push_back(renderScene());
        }
        test::savePng(image(), fmt::format("ToolVisual.Ball.{}", int(mode)));
        for (size_t other = 1; other < images.size(); ++other) {
            int differ = 0, shown = 0;
            for (uint32_t y = 0; y < kImageSize; ++y) {
                for (uint32_t x = 0; x < kImageSize; ++x) {
                    const test::PixelImage::Pixel& expected = images[0].at(x, y);
                    shown += expected[0] > 0.5f || expected[2] > 0.5f;
                    differ += !test::pixelNear(images[other].at(x, y), expected, 0.02f);
                }
            }
            EXPECT_GT(shown, 300) << int(mode);
            // Only pixels whose centre grazes the rim may come out differently.
            EXPECT_LE(differ, 4) << int(mode) << ", kind " << int(balls[other].func);
        }
    }
}

TEST_F(VisualManager, NothingIsCollectedWithoutAModeOrShapes) {
    const SdShape sphere = SdFunction::makeSphere(0.5f);
    std::vector<Renderable*> renderables;
    visual.shapes = {instanceOf(sphere, {})};
    visual.collectRenderables(frame, renderables);
    EXPECT_TRUE(renderables.empty());
    visual.mode = ToolVisualMode::Remove;
    visual.collectRenderables(frame, renderables);
    EXPECT_EQ(renderables.size(), 1u);
    visual.clearFrame();
    renderables.clear();
    visual.collectRenderables(frame, renderables);
    EXPECT_TRUE(renderables.empty());
    EXPECT_EQ(visual.mode, ToolVisualMode::Remove);
}

TEST_F(VisualManager, RemovedMaterialShowsInFrontOfAndBehindTheSurface) {
    lookAt({0, -3, 0.5f});
    // A wall through the middle of the brush.
    draw.addBox({{-2, -0.02f, -2}, {2, 0.02f, 2}}, {}, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque);
    visual.mode = ToolVisualMode::Remove;
    visual.uniforms.removeColor = {1, 0, 0, 1};
    visual.uniforms.secondRemoveColor = {0, 0, 1, 1};
    visual.uniforms.outlineColor = 0;
    visual.shapes = {instanceOf(SdFunction::makeSphere(0.5f), Pose::fromPosition({0, 0.3f, 0}))};
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "ToolVisual.Remove");
    // The sphere pokes out in front of the wall at its centre and hides behind it near its rim.
    const Vec2 centre = pixelOf({0, -0.2f, 0}), rim = pixelOf({0.42f, 0.02f, 0});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(centre.x), uint32_t(centre.y)), {1, 0, 0, 1}, 0.02f));
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(rim.x), uint32_t(rim.y)), {0, 0, 1, 1}, 0.02f));
}

TEST_F(VisualManager, ABrushThatTheSurfaceCutsShowsItsBuriedPartInTheOutlineColourByEachCopysShare) {
    lookAt({0, -3, 0.5f});
    const auto addWall = [&] {
        draw.addBox({{-2, -0.02f, -2}, {2, 0.02f, 2}}, {}, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque);
    };
    const auto colourAt = [&](const test::PixelImage& image, Vec3 point) {
        const Vec2 pixel = pixelOf(point);
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y));
    };
    // On the wall inside the brush's footprint, on it beside the brush, and on the brush's rim behind the wall.
    const Vec3 inside{0.3f, -0.02f, 0}, beside{0.7f, -0.02f, 0}, rim{0.42f, 0.02f, 0};
    addWall();
    const test::PixelImage::Pixel wall = colourAt(renderScene(), inside);
    const auto blueOverWall = [&](float blue) {
        return test::PixelImage::Pixel{wall[0] * (1 - blue), wall[1] * (1 - blue), blue + wall[2] * (1 - blue), 1};
    };
    visual.mode = ToolVisualMode::Remove;
    visual.uniforms.secondRemoveColor = {0, 0, 1, 1};
    visual.uniforms.outlineColor = 0;
    const auto render = [&](float fillAlpha, float copyAlpha, Vec3 centre) {
        visual.uniforms.removeColor = {1, 0, 0, fillAlpha};
        ToolVisualInstance copy = instanceOf(SdFunction::makeSphere(0.5f), Pose::fromPosition(centre));
        copy.color = {1, 1, 1, copyAlpha};
        visual.shapes = {copy};
        addWall();
        return renderScene();
    };

    // The warp tools' cursor on a surface: a clear fill, and the brush centred on the surface with its front half
    // before it. The half inside the material shows up to where the surface cuts the brush.
    const test::PixelImage cursor = render(0, 0, {0, -0.02f, 0});
    test::savePng(image(), "ToolVisual.Buried");
    EXPECT_TRUE(test::pixelNear(colourAt(cursor, inside), blueOverWall(1), 0.02f));
    EXPECT_TRUE(test::pixelNear(colourAt(cursor, beside), wall, 0.02f));

    // A second copy of a brush whose middle stands before the wall: behind it, half the outline colour.
    const test::PixelImage second = render(1, 0.5f, {0, 0.3f, 0});
    EXPECT_TRUE(test::pixelNear(colourAt(second, rim), blueOverWall(0.5f), 0.02f));
}

TEST_F(VisualManager, TheFormShowsTheCellsOfTheEditedLayerOnlyWhereTheyStandApartOnTheScreen) {
    constexpr uint32_t kSize = 128;
    constexpr float kRadius = 0.7f;
    resize(kSize, kSize);
    lookAt({0, -3, 0});
    visual.mode = ToolVisualMode::Form;
    visual.uniforms.formColor = {1, 1, 1, 1};
    visual.shapes = {instanceOf(SdFunction::makeSphere(kRadius), {})};
    const Vec2 centre = pixelOf({0, 0, 0});
    const float radius = distance(pixelOf({kRadius, 0, 0}), centre);
    const float pixelsPerUnit = radius / kRadius;
    const test::PixelImage plain = renderScene();
    const auto gridded = [&](float cellInPixels) {
        const float cell = cellInPixels / pixelsPerUnit;
        visual.uniforms.gridFromWorld = Mat4::fromScale(Vec3(1 / cell));
        visual.uniforms.showResolution = 1;
        test::PixelImage image = renderScene();
        test::savePng(this->image(), fmt::format("ToolVisual.Resolution.{}px", cellInPixels));
        visual.uniforms.showResolution = 0;
        return std::pair{image, cell};
    };

    // Cells of twenty pixels: the lines x = 0 and z = 0 darken the face, the middle of a cell stays as it was.
    const auto [large, cell] = gridded(20);
    const auto brightness = [&](const test::PixelImage& image, Vec3 point) {
        return image.at(uint32_t(pixelOf(point).x), uint32_t(pixelOf(point).y))[0];
    };
    const Vec3 onLines{0, -kRadius, 0};
    const Vec3 inCell{cell / 2, -std::sqrt(kRadius * kRadius - cell * cell / 2), cell / 2};
    EXPECT_LT(brightness(large, onLines), 0.8f * brightness(plain, onLines));
    EXPECT_NEAR(brightness(large, inCell), brightness(plain, inCell), 0.02f);

    // Cells of a few pixels would only cover the form in rings and dots: it stays as plain as without them.
    for (const float cellInPixels : {2.5f, 3.5f}) {
        const test::PixelImage small = gridded(cellInPixels).first;
        int darkened = 0, covered = 0;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                if (distance(Vec2(float(x) + 0.5f, float(y) + 0.5f), centre) > radius - 2) continue;
                ++covered;
                darkened += small.at(x, y)[0] < plain.at(x, y)[0] - 0.03f;
            }
        }
        EXPECT_GT(covered, 1000);
        EXPECT_EQ(darkened, 0) << "cells of " << cellInPixels << " pixels, of " << covered;
    }
}

TEST_F(VisualManager, AFormCoversItsWholeSilhouetteInAMultisampledView) {
    // The main view takes several samples a pixel, so a pixel on an edge of the shape's cube takes a fragment of each
    // face there, at its centre; a rotation composed on the CPU is a little off unit length. Neither may leave gaps
    // along the cube's edges, where the clay behind would show as dashed lines.
    constexpr uint32_t kSize = 256;
    constexpr float kRadius = 0.5f;
    const struct {
        uint32_t samples;
        float rotationLength;
    } cases[] = {{1, 1}, {1, 1.002f}, {4, 1}, {4, 0.999f}};
    visual.mode = ToolVisualMode::Form;
    visual.uniforms.formColor = {1, 1, 1, 1};
    visual.uniforms.outlineColor = 0;
    const Quat turn = quatFromAxisAngle(normalize(Vec3{0.3f, -0.8f, 0.2f}), 0.7f);
    for (const auto& [samples, rotationLength] : cases) {
        target = std::make_unique<RenderTarget>(device, kSize, kSize, PixelFormat::RGBA16F, PixelFormat::D32F, samples);
        lookAt({0.01f, -1.6f, 0.02f});
        const Vec2 centre = pixelOf({0, 0, 0});
        const float radius = distance(pixelOf({kRadius, 0, 0}), centre);
        const float length = rotationLength;
        const Quat drifted{turn.w * length, turn.x * length, turn.y * length, turn.z * length};
        visual.shapes = {instanceOf(SdFunction::makeSphere(kRadius), {drifted, {}, 1})};
        const test::PixelImage form = renderScene();
        int gaps = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                gaps +=
                    distance(Vec2(float(x) + 0.5f, float(y) + 0.5f), centre) < radius - 2 && form.at(x, y)[3] < 0.99f;
        EXPECT_EQ(gaps, 0) << samples << " samples, a rotation of length " << rotationLength;
    }
}

TEST_F(VisualManager, AVoxelGridTextureHoldsTheDistancesInTheOrderOfTheirCells) {
    // Morton order over the cube from 0 to 1: (x, y, z) is at x + 2 y + 4 z.
    const std::vector<float> values{1.0f, 0.5f, -0.3f, 0, 0, 0, 0, 0.25f};
    const StampTexture stamp = uploadVoxelGridTexture(device, values, {{0, 0, 0}, {1, 1, 1}}, 2);
    ASSERT_TRUE(stamp.texture);
    const std::vector<int16_t> texels = test::readBack<int16_t>(*stamp.texture);
    ASSERT_EQ(texels.size(), 8u);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[1], 127);
    EXPECT_EQ(texels[2], -76);
    EXPECT_EQ(texels[7], 63);

    // Cells beyond the grid read as its edge, and distances past 16 bits as the farthest a texel holds.
    const std::vector<float> far{-1000, DenseGrid::kUnsolved, 2, 2, 2, 2, 2, 2};
    const StampTexture grown = uploadVoxelGridTexture(device, far, {{-1, 0, 0}, {2, 0, 0}}, 2);
    EXPECT_EQ(test::readBack<int16_t>(*grown.texture), (std::vector<int16_t>{-32767, -32767, 32767, 32767}));
    EXPECT_FALSE(uploadVoxelGridTexture(device, far, {}, 2).texture) << "no cell, no texture";
}

/// A ball's distances in the cells of a stamp's grid.
StampDenseGrid ballStamp(int cells, Vec3 centreCell, float radiusInCells) {
    StampDenseGrid stamp{DenseGrid(cells), {}};
    for (int z = 0; z < cells; ++z)
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x)
                stamp.grid.values[DenseGrid::indexOf({x, y, z})] =
                    length(Vec3(float(x), float(y), float(z)) - centreCell) - radiusInCells;
    return stamp;
}

TEST_F(VisualManager, AStampStandsWhereItsGridPutsItAndItsTextureHoldsOnlyTheCellsAroundItsInside) {
    // A ball off the middle of a small grid: the stamp's cube from -1 to 1 covers the grid's middle half.
    constexpr int kCells = 32;
    constexpr float kRadiusInCells = 4;
    const Vec3 centreCell{20, 16, 14};
    StampDenseGrid stamp = ballStamp(kCells, centreCell, kRadiusInCells);
    const Aabb3i inside = stamp.insideBounds();
    EXPECT_EQ(inside, (Aabb3i{{16, 12, 10}, {24, 20, 18}}));
    visual.denseVoxelGrid = uploadVoxelGridTexture(device, stamp.grid.values, inside.expanded(1), kCells);
    ASSERT_TRUE(visual.denseVoxelGrid.texture);
    EXPECT_EQ(visual.denseVoxelGrid.texture->width(), 11u);

    // The brush's frame, in which the grid's cells lie a quarter of the grid apart per unit about its middle.
    const float cellsPerStampUnit = kCells / 4.f;
    const Pose stampPose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.4f), {0.05f, 0, 0}, 0.8f};
    const Pose cellFromWorld =
        (stampPose * Pose::fromScale(1 / cellsPerStampUnit) * Pose::fromPosition(Vec3(-(kCells - 1) / 2.f))).inverse();
    const Vec3 centre = cellFromWorld.inverse().transformPoint(centreCell);
    const float size = 2 * kRadiusInCells / cellsPerStampUnit * stampPose.scale;
    lookAt({0.8f, -2.6f, 1.4f}, centre);
    visual.mode = ToolVisualMode::Form;
    visual.voxelGrids = {{stampPose * Pose{Quat(), Vec3(-1), 2}}};
    renderScene();
    test::savePng(image(), "ToolVisual.Stamp");
    const std::vector<float> depths = test::readBack<float>(*target->depthTextureRaw());

    const float tolerance = 0.2f / cellsPerStampUnit * stampPose.scale;
    int agree = 0, disagree = 0, cpuHits = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const Vec2 pixel{float(x) + 0.5f, float(y) + 0.5f};
            // The texels interpolate the grid's distances as its own sampling does.
            const auto distanceInWorld = [&](Vec3 point) {
                return stamp.grid.sampleTrilinear(cellFromWorld.transformPoint(point));
            };
            const float cpu = cpuHitDistance(distanceInWorld, centre, size, pixel);
            const float depth = depths[y * kImageSize + x];
            cpuHits += cpu < kInfinity;
            if ((depth > 0) != (cpu < kInfinity)) {
                ++disagree;
            } else if (depth > 0) {
                // The shader takes the grid's gradient a cell of the stamp apart.
                const float form =
                    cpuFormDistance(distanceInWorld, cpu, stampPose.scale / cellsPerStampUnit, kCell, pixel);
                (std::abs(gpuHitDistance(depth, pixel) - form) <= tolerance ? agree : disagree) += 1;
            }
        }
    }
    EXPECT_GT(agree, 100);
    EXPECT_LE(disagree, std::max(4, cpuHits / 50)) << "of " << cpuHits;
}

TEST_F(VisualManager, AStampIsShadedInsideItsOutlineWhichOnlyRingsIt) {
    // A ball in the middle of the grid, as the stamp cache gives it: the outline is a band just outside its
    // silhouette, as the other shapes' is, and the form's shading shows within it.
    constexpr int kCells = 32;
    constexpr float kRadiusInCells = 6;
    const StampDenseGrid stamp = ballStamp(kCells, Vec3((kCells - 1) / 2.f), kRadiusInCells);
    visual.denseVoxelGrid = uploadVoxelGridTexture(device, stamp.grid.values, stamp.insideBounds().expanded(1), kCells);
    ASSERT_TRUE(visual.denseVoxelGrid.texture);
    lookAt({0, -3, 0}, {});
    visual.mode = ToolVisualMode::Form;
    visual.uniforms.formColor = {1, 0, 0, 1};
    visual.uniforms.outlineColor = 0xFF00FF00;
    visual.voxelGrids = {{Pose{Quat(), Vec3(-1), 2}}};
    const test::PixelImage picture = renderScene();
    test::savePng(image(), "ToolVisual.StampOutline");

    // The ball's radius in the world: the grid's middle half spans the stamp's cube from -1 to 1.
    const float radius = kRadiusInCells / (kCells / 4.f);
    int inside = 0, shaded = 0, ringed = 0, outlinedInside = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const Vec2 pixel{float(x) + 0.5f, float(y) + 0.5f};
            const Vec3 eye = frame.camera.eyePose.position, direction = rayThrough(pixel);
            // How near the ray through the pixel's centre passes the ball's centre.
            const float miss = length(eye - direction * dot(eye, direction));
            const test::PixelImage::Pixel& colour = picture.at(x, y);
            const bool outlined = colour[1] > 0.5f && colour[0] < 0.2f, red = colour[0] > 0.2f && colour[1] < 0.1f;
            if (miss < 0.9f * radius) {
                ++inside;
                shaded += red;
                outlinedInside += outlined;
            } else if (miss > radius) {
                ringed += outlined;
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(shaded, inside);
    EXPECT_EQ(outlinedInside, 0);
    EXPECT_GT(ringed, 10);
}

TEST_F(VisualManager, BothEyesOfAHeadsetShowWhatOneEyeShowsInEveryMode) {
    // Two eyes, each 0.2 to a side of a brush that a wall cuts.
    const Vec3 left{-0.2f, -3, 0}, right{0.2f, -3, 0};
    visual.uniforms.formColor = {1, 1, 1, 1};
    visual.uniforms.removeColor = {1, 0, 0, 1};
    visual.uniforms.secondRemoveColor = {0, 0, 1, 1};
    // The form, the removed material and the outline are bright; the wall is not.
    const auto shown = [](const test::PixelImage& image, uint32_t left) {
        size_t count = 0;
        for (uint32_t y = 0; y < kImageSize; ++y)
            for (uint32_t x = left; x < left + kImageSize; ++x)
                count += std::max({image.at(x, y)[0], image.at(x, y)[1], image.at(x, y)[2]}) > 0.5f ? 1 : 0;
        return count;
    };
    for (const ToolVisualMode mode : {ToolVisualMode::Form, ToolVisualMode::Remove}) {
        const auto addBrush = [&] {
            visual.mode = mode;
            visual.shapes = {instanceOf(SdFunction::makeSphere(0.5f), Pose::fromPosition({0, 0.3f, 0}))};
            draw.addBox({{-2, -0.02f, -2}, {2, 0.02f, 2}}, {}, {0.2f, 0.2f, 0.2f, 1}, DebugDrawPass::Opaque);
        };
        lookWithEyes(std::array{left}, {}, Vec2u(kImageSize));
        addBrush();
        const size_t alone = shown(renderScene(), 0);
        ASSERT_GT(alone, 200u) << int(mode);

        lookWithEyes(std::array{left, right}, {}, Vec2u(kImageSize));
        addBrush();
        const test::PixelImage image = renderScene();
        test::savePng(this->image(), fmt::format("ToolVisual.BothEyes.{}", int(mode)));
        // The eyes stand mirrored about the brush: each shows as much as the left eye alone.
        for (uint32_t eye = 0; eye < 2; ++eye)
            EXPECT_NEAR(double(shown(image, kImageSize * eye)), double(alone), 0.02 * double(alone))
                << int(mode) << ", eye " << eye;
    }
}

} // namespace
} // namespace morvane
