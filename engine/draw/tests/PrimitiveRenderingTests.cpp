#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/FontTable.h"
#include "engine/draw/text/FontTextures.h"
#include "engine/gpu/GpuMemoryReport.h"
#include "engine/math/Color.h"
#include "engine/math/Quat.h"

namespace morvane {
namespace {

using test::pixelNear;
using Pixel = test::PixelImage::Pixel;

constexpr Pixel kBlack{0, 0, 0, 0};

Pixel linearPixel(color4 srgb) {
    const color4 linear = srgbToLinear(srgb);
    return {linear.r, linear.g, linear.b, srgb.a};
}

class PrimitiveRendering : public test::DrawTest {};

TEST_F(PrimitiveRendering, ShapesOfEachLayerCoverTheirProjectionInTheirColour) {
    const color4 red{1, 0, 0, 1}, green{0, 0.5f, 0, 1};
    draw.addBox({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {}, red, DebugDrawPass::Opaque);
    // Through a transform, and in a later pass: it lands to the right of the box, wherever the stack puts it.
    draw.pushTransform(Mat4::fromTranslation({1.5f, 0, 0}));
    draw.addSphere({}, 0.3f, {}, green, DebugDrawPass::Alpha);
    draw.popTransform();
    draw.addLine({-2, 0, -1}, {2, 0, -1}, {}, {0, 0, 1, 1}, {0, 0, 1, 1}, DebugDrawPass::Gizmo);
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "PrimitiveRendering.Shapes");

    const auto at = [&](Vec3 point) { return image.at(uint32_t(pixelOf(point).x), uint32_t(pixelOf(point).y)); };
    EXPECT_TRUE(pixelNear(at({0, -0.5f, 0}), linearPixel(red)));
    EXPECT_TRUE(pixelNear(at({1.5f, 0, 0}), linearPixel(green)));
    EXPECT_TRUE(pixelNear(at({0.75f, 0, 0}), kBlack));
    EXPECT_TRUE(pixelNear(at({0, 0, 0.7f}), kBlack));

    // A line covers one pixel of each column that it crosses.
    const Vec2 left = pixelOf({-1.9f, 0, -1}), right = pixelOf({1.9f, 0, -1});
    int lit = 0;
    for (uint32_t x = uint32_t(left.x); x < uint32_t(right.x); ++x) {
        for (uint32_t y = uint32_t(left.y) - 2; y <= uint32_t(left.y) + 2; ++y)
            lit += image.at(x, y)[2] > 0.9f;
    }
    EXPECT_NEAR(lit, int(right.x) - int(left.x), 2);
}

TEST_F(PrimitiveRendering, TheLogicalLayerDrawsInPixelsFromTheTopLeftCorner) {
    draw.logicalMode = true;
    // Points on the screen have negative y.
    draw.addTriangle({10, -10, 0}, {50, -10, 0}, {10, -40, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {},
                     DebugDrawPass::Opaque);
    draw.logicalMode = false;
    const test::PixelImage image = renderLogicalScreen();
    EXPECT_TRUE(pixelNear(image.at(15, 15), {1, 1, 1, 1}));
    EXPECT_TRUE(pixelNear(image.at(45, 35), kBlack));
    EXPECT_TRUE(pixelNear(image.at(15, 45), kBlack));
    EXPECT_TRUE(pixelNear(image.at(5, 15), kBlack));
}

TEST_F(PrimitiveRendering, ClipSpacesCutOffWhatLiesOutsideTheirBox) {
    clipping.clipSpaces.push_back({.center = {30, -30, 0}, .halfExtents = {10, 10, 1}});
    draw.logicalMode = true;
    draw.clipId = 0;
    draw.addBox({{0, -60, -0.5f}, {60, 0, 0.5f}}, {}, {1, 1, 1, 1}, DebugDrawPass::Opaque);
    draw.clipId = kNoClipSpace;
    draw.addBox({{100, -60, -0.5f}, {120, 0, 0.5f}}, {}, {1, 1, 1, 1}, DebugDrawPass::Opaque);
    draw.logicalMode = false;
    const test::PixelImage image = renderLogicalScreen();
    EXPECT_TRUE(pixelNear(image.at(30, 30), {1, 1, 1, 1}));
    EXPECT_TRUE(pixelNear(image.at(25, 35), {1, 1, 1, 1}));
    EXPECT_TRUE(pixelNear(image.at(10, 30), kBlack));
    EXPECT_TRUE(pixelNear(image.at(30, 50), kBlack));
    EXPECT_TRUE(pixelNear(image.at(110, 30), {1, 1, 1, 1}));

    // A box without volume clips nothing.
    for (const Vec3 halfExtents : {Vec3(10, 0, 1), Vec3(10, 10, -1)}) {
        clipping.clipSpaces = {{.center = {30, -30, 0}, .halfExtents = halfExtents}};
        draw.logicalMode = true;
        draw.clipId = 0;
        draw.addBox({{0, -60, -0.5f}, {60, 0, 0.5f}}, {}, {1, 1, 1, 1}, DebugDrawPass::Opaque);
        draw.clipId = kNoClipSpace;
        draw.logicalMode = false;
        const test::PixelImage unclipped = renderLogicalScreen();
        for (const auto& [x, y] : {std::pair{30u, 30u}, {10u, 30u}, {30u, 50u}, {55u, 5u}})
            EXPECT_TRUE(pixelNear(unclipped.at(x, y), {1, 1, 1, 1})) << halfExtents.y << ": " << x << ", " << y;
    }
}

TEST_F(PrimitiveRendering, AFrameWhoseOnlyContentIsInTheWrongPassDrawsNothingElse) {
    draw.desktopWindowExists = false;
    draw.addLine({-1, 0, 0}, {1, 0, 0}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}, DebugDrawPass::Screen);
    std::vector<Renderable*> renderables;
    draw.collectRenderables(frame, renderables);
    EXPECT_TRUE(renderables.empty());
    draw.desktopWindowExists = true;
    draw.collectRenderables(frame, renderables);
    EXPECT_EQ(renderables.size(), 1u);

    // A panel's lines alone are drawn too.
    PrimitiveDraw portalOnly{fonts, &clipping, &device};
    portalOnly.addLine({-1, 0, 0}, {1, 0, 0}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}, DebugDrawPass::Portal);
    renderables.clear();
    portalOnly.collectRenderables(frame, renderables);
    EXPECT_EQ(renderables.size(), 1u);
    const test::PixelImage image = renderScene();
    const Vec2 middle = pixelOf({0, 0, 0});
    EXPECT_GT(
        image.at(uint32_t(middle.x), uint32_t(middle.y))[0] + image.at(uint32_t(middle.x), uint32_t(middle.y) - 1)[0],
        0.9f);
}

/// A renderer registered after the drawer, whose one renderable draws in no pass that a view draws.
class UnseenRenderer final : public ISceneGraphPlugin {
public:
    class Unseen final : public Renderable {
    public:
        void render(RenderCommandContext&, SceneView&, const RenderFrameInfo&, RenderPass) override {}
    };

    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>& renderables) override {
        renderables.push_back(&unseen);
    }

    Unseen unseen;
};

TEST_F(PrimitiveRendering, CullingBoundsShowForEveryCollectedRenderableEvenInAFrameThatDrawsNothingElse) {
    graph.debugLines = [this](Vec3 from, Vec3 to, color4 color) { draw.addLine(from, to, {}, color, color); };
    UnseenRenderer renderer;
    const Aabb3f box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    renderer.unseen.bounds = box;
    graph.addPlugin(renderer);

    Rect2f onScreen;
    for (int corner = 0; corner < Aabb3f::kCornerCount; ++corner)
        onScreen.extend(pixelOf(box.corner(corner)));
    const auto orangePixels = [&](const test::PixelImage& image) {
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if (!pixelNear(image.at(x, y), linearPixel({1, 0.5f, 0, 1}), 0.05f)) continue;
                ++(onScreen.expanded(2).contains(Vec2(float(x), float(y))) ? inside : outside);
            }
        }
        return std::pair{inside, outside};
    };

    EXPECT_EQ(orangePixels(renderScene()), std::pair(0, 0));
    frame.showCullingBounds = true;
    const test::PixelImage shown = renderScene();
    test::savePng(image(), "PrimitiveRendering.CullingBounds");
    const auto [inside, outside] = orangePixels(shown);
    // The twelve edges, each at least a box's height across the screen.
    EXPECT_GT(inside, int(onScreen.size().y) * 4);
    EXPECT_EQ(outside, 0);
}

/// Counts, in the pass after the translucent ones, the vertex rings of 1 MiB that the frame holds.
class RingCounter final : public ISceneGraphPlugin {
public:
    class Counting final : public Renderable {
    public:
        Counting() : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::AfterAlpha)) {}

        void render(RenderCommandContext& context, SceneView&, const RenderFrameInfo&, RenderPass) override {
            constexpr uint64_t kRingBytes = 1 << 20;
            const GpuMemorySnapshot memory = GpuMemoryReport::of(context.device()).allocator;
            rings = std::ranges::count_if(memory.allocations, [](const GpuMemorySnapshot::Allocation& allocation) {
                return allocation.name == "Buffer_Array" && allocation.size == kRingBytes;
            });
        }

        std::optional<ptrdiff_t> rings;
    };

    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>& renderables) override {
        renderables.push_back(&counting);
    }

    Counting counting;
};

TEST_F(PrimitiveRendering, TheGizmoLayerGoesIntoTheVertexRingOnceForBothItsDraws) {
    // 600 kB of vertices: a second copy would not fit beside the first in one ring.
    constexpr int kLines = 15'000;
    for (int line = 0; line < kLines; ++line) {
        const float x = float(line) / kLines - 0.5f;
        draw.addLine({x, 0, -1}, {x, 0, 1}, {}, {0, 0, 1, 1}, {0, 0, 1, 1}, DebugDrawPass::Gizmo);
    }
    RingCounter counter;
    graph.addPlugin(counter);
    // Rings of earlier frames are released once their work has run.
    device.flush();
    const test::PixelImage image = renderScene();
    EXPECT_EQ(counter.counting.rings, 1);
    const Vec2 middle = pixelOf({0, 0, 0});
    EXPECT_GT(image.at(uint32_t(middle.x), uint32_t(middle.y))[2], 0.9f);
}

TEST_F(PrimitiveRendering, EachLabelInTheSceneShowsWhereItsMatrixPutsIt) {
    // Small labels seen from near by, as the developer dumps draw them; each one is a run of its own in one draw.
    resize(1280, 800);
    lookAt({0, -1.3f, 0.01f});
    // A label is read from its +y side: a half turn faces that side towards the camera.
    const Mat4 facingCamera(quatFromAxisAngle({0, 0, 1}, kPi).toMatrix(), {});
    const float heights[] = {0, 0.05f, 0.1f};
    for (const float height : heights) {
        draw.addText(fmt::format("Row {}", height), {.flags = TextFlags::CenterY,
                                                     .matrix = Mat4::fromTranslation({0, 0, height}) * facingCamera,
                                                     .size = 0.015f});
    }
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "PrimitiveRendering.SceneLabels");
    for (const float height : heights) {
        // The label starts at its origin and runs right, a few pixels above and below it.
        const Vec2 start = pixelOf({0, 0, height});
        int inked = 0;
        for (uint32_t y = uint32_t(start.y) - 6; y <= uint32_t(start.y) + 6; ++y)
            for (uint32_t x = uint32_t(start.x); x < uint32_t(start.x) + 40; ++x)
                inked += image.at(x, y)[0] > 0.5f;
        EXPECT_GT(inked, 20) << "the label at " << height;
    }
}

TEST_F(PrimitiveRendering, EachEyeOfAHeadsetViewShowsLabelsAndLinesWhereItsOwnCameraSeesThem) {
    // Two eyes side by side in one view, looking straight ahead from either side of the origin: what stands at the
    // origin lies right of the middle in the left eye and left of it in the right eye.
    resize(640, 320);
    const auto eyeAt = [](float x) {
        const Vec3 eye{x, -1.3f, 0};
        const Vec3 forward = Vec3::unitY();
        const Vec3 side = normalize(cross(forward, Vec3::unitZ()));
        return makePerspectiveCamera({quatFromBasis(side, forward, cross(side, forward)), eye, 1}, 0.8f, 1);
    };
    const ViewCamera left = eyeAt(-0.15f), right = eyeAt(0.15f);
    const std::vector<ViewEye> eyes = {{PixelRect::ofSize(320, 320), left}, {{320, 0, 640, 320}, right}};
    frame.camera = left;
    view->setCameras(target.get(), eyes, makeCullCameraOfEyes(left, right), eyes.front());
    const auto pixelInEye = [&](uint32_t eye, Vec3 point) {
        const Vec3 device = projectPoint(eyes[eye].camera.viewProjection, point);
        return Vec2{(device.x + 1) / 2 * 320 + 320 * float(eye), (device.y + 1) / 2 * 320};
    };

    // A label at the origin, read from the cameras' side, and a short upright line below it.
    const Mat4 facingCamera(quatFromAxisAngle({0, 0, 1}, kPi).toMatrix(), {});
    draw.addText("Stereo", {.flags = TextFlags::CenterY, .matrix = facingCamera, .size = 0.03f});
    draw.addLine({0, 0, -0.1f}, {0, 0, -0.05f}, {}, {1, 1, 1, 1}, {1, 1, 1, 1});
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "PrimitiveRendering.StereoLabels");

    const auto inkRightOf = [&](Vec2 start) {
        int inked = 0;
        for (uint32_t y = uint32_t(start.y) - 6; y <= uint32_t(start.y) + 6; ++y)
            for (uint32_t x = uint32_t(start.x); x < uint32_t(start.x) + 30; ++x)
                inked += image.at(x, y)[0] > 0.5f;
        return inked;
    };
    const auto lineAt = [&](Vec2 pixel) {
        for (int dx = -1; dx <= 1; ++dx)
            if (image.at(uint32_t(pixel.x) + dx, uint32_t(pixel.y))[0] > 0.5f) return true;
        return false;
    };
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye == 0 ? "the left eye" : "the right eye");
        const Vec2 own = pixelInEye(eye, {});
        // Where the other eye's camera would put it in this eye's half of the view.
        const Vec2 other = pixelInEye(1 - eye, {}) + Vec2{eye == 0 ? -320.f : 320.f, 0};
        ASSERT_GT(std::abs(own.x - other.x), 40) << "the eyes see the origin apart";
        EXPECT_GT(inkRightOf(own), 20) << "the label starts where this eye sees the origin";
        EXPECT_LT(inkRightOf(other), 5) << "and not where the other eye sees it";
        EXPECT_TRUE(lineAt(pixelInEye(eye, {0, 0, -0.075f})));
        EXPECT_FALSE(lineAt(pixelInEye(1 - eye, {0, 0, -0.075f}) + Vec2{eye == 0 ? -320.f : 320.f, 0}));
    }
}

TEST_F(PrimitiveRendering, ALabelInAFallBackFontWhoseTexturesLieInHostMemoryShowsItsInk) {
    // Kanji and kana come from the large Japanese font, whose textures stay out of the device's own memory.
    resize(640, 400);
    lookAt({0, -1.3f, 0.01f});
    const Mat4 facingCamera(quatFromAxisAngle({0, 0, 1}, kPi).toMatrix(), {});
    draw.addText("新しいシーン", {.flags = TextFlags::CenterY, .matrix = facingCamera, .size = 0.04f});
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "PrimitiveRendering.FallBackLabel");
    const Vec2 start = pixelOf({0, 0, 0});
    int inked = 0;
    for (uint32_t y = uint32_t(start.y) - 12; y <= uint32_t(start.y) + 12; ++y)
        for (uint32_t x = uint32_t(start.x); x < uint32_t(start.x) + 150; ++x)
            inked += image.at(x, y)[0] > 0.5f;
    EXPECT_GT(inked, 150);
}

TEST_F(PrimitiveRendering, TheTexturesOfASeldomNeededFontAskForHostMemoryAndThoseOfACommonOneDoNot) {
    for (const auto& [name, inHostMemory] : {std::pair{"OrvelSans-Medium", true}, {"OrvelSans-Regular", false}}) {
        const auto entry = std::ranges::find(kFontTable, std::string_view(name), &FontTableEntry::name);
        ASSERT_NE(entry, kFontTable.end()) << name;
        const auto index = uint8_t(entry - kFontTable.begin());
        ASSERT_EQ(entry->hostMemory, inHostMemory) << name;
        const Font* font = fonts.font(index);
        ASSERT_NE(font, nullptr) << name;
        const FontTextures textures = makeFontTextures(device, *font, index);
        for (const Texture* texture : {&textures.curves, &textures.bands}) {
            ASSERT_FALSE(texture->empty()) << name;
            EXPECT_TRUE(hasAny(texture->desc().usage, TextureUsage::Sampled)) << name;
            EXPECT_EQ(hasAny(texture->desc().usage, TextureUsage::PreferHostMemory), inHostMemory) << name;
        }
    }
}

TEST_F(PrimitiveRendering, AnIconInTheSceneHidesBehindClayUnlessItIsDrawnOverTheScene) {
    resize(640, 400);
    lookAt({0, -1.3f, 0.01f});
    // The icon's plane is the transform's x and z axes, which face the camera along -y; it spans 0.2 about the origin.
    const Mat4 frame(Vec4(0.2f, 0, 0, 0), Vec4(0, 0, 0.2f, 0), Vec4(0, -0.2f, 0, 0), Vec4(0, 0, 0, 1));
    const Vec2 lowLeft = pixelOf({-0.1f, 0, -0.1f}), highRight = pixelOf({0.1f, 0, 0.1f});
    const struct {
        std::optional<GlyphPass> pass;
        bool behindClay, shows;
    } cases[] = {{{}, false, true}, {{}, true, false}, {GlyphPass::AlwaysOnScene, true, true}};
    for (const auto& [pass, behindClay, shows] : cases) {
        SCOPED_TRACE(fmt::format("pass {}, behind clay {}", pass ? int(*pass) : -1, behindClay));
        // A dark sphere between the camera and the icon.
        if (behindClay) draw.addSphere({0, -0.6f, 0}, 0.15f, {}, {0.1f, 0.1f, 0.1f, 1}, DebugDrawPass::Opaque);
        draw.pushTransform(frame);
        draw.addIcon(0, {-0.5f, -0.5f}, {1, 1}, 0xFFFFFFFF, pass);
        draw.popTransform();
        const test::PixelImage image = renderScene();
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if (image.at(x, y)[0] < 0.5f) continue;
                const bool within = float(x) >= lowLeft.x - 1 && float(x) <= highRight.x + 1 &&
                                    float(y) >= highRight.y - 1 && float(y) <= lowLeft.y + 1;
                ++(within ? inside : outside);
            }
        }
        EXPECT_EQ(inside > 100, shows) << inside;
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(PrimitiveRendering, ASpriteInTheSceneShowsItsTextureByItsWrapAndScaleWithinItsRoundedCorners) {
    // Two rows, red then blue; the first row lies at the sprite's -y edge, which stands down in the world here.
    const uint32_t texels[] = {0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000};
    Texture texture(device, {.width = 2, .height = 2, .format = PixelFormat::SRGB8A8}, texels);
    const Mat4 upright(Mat3{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, Vec3());
    const Pixel red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // A quarter up from the bottom edge, at twice the scale, the texture is read past its edge: a clamped one keeps its
    // edge row there, and a repeated one starts again with its last.
    const struct {
        SpriteWrap wrap;
        float uvScale;
        Pixel low, bottomQuarter;
    } cases[] = {
        {SpriteWrap::Clamp, 1, red, red}, {SpriteWrap::Clamp, 2, red, red}, {SpriteWrap::Repeat, 2, red, blue}};
    for (const auto& [wrap, uvScale, low, bottomQuarter] : cases) {
        SCOPED_TRACE(fmt::format("wrap {}, scale {}", int(wrap), uvScale));
        draw.addSprite(texture, {.wrap = wrap,
                                 .matrix = upright,
                                 .uvScale = uvScale,
                                 .halfExtents = {1, 1},
                                 .rounding = 0.5f,
                                 .color = {1, 1, 1, 1}});
        const test::PixelImage image = renderScene();
        const auto at = [&](Vec3 point) { return image.at(uint32_t(pixelOf(point).x), uint32_t(pixelOf(point).y)); };
        // Where the texture's rows are sampled at their centres.
        const float rowCentre = 0.5f / uvScale;
        EXPECT_TRUE(pixelNear(at({0, 0, -rowCentre}), low, 0.03f));
        EXPECT_TRUE(pixelNear(at({0, 0, rowCentre}), blue, 0.03f));
        EXPECT_TRUE(pixelNear(at({0, 0, -0.75f}), bottomQuarter, 0.03f));
        // Within the square, outside the rounding of its corners.
        EXPECT_TRUE(pixelNear(at({0.95f, 0, 0.95f}), kBlack));
        EXPECT_TRUE(pixelNear(at({-0.95f, 0, -0.95f}), kBlack));
        if (wrap == SpriteWrap::Repeat) test::savePng(this->image(), "PrimitiveRendering.SceneSpriteRepeated");
    }
}

} // namespace
} // namespace morvane
