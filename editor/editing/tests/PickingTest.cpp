/*
 * Aims rays at small scenes and checks what the editor reports as hovered, hit or snapped to. Most
 * tests go through hover(), which sets editor.hoverQuery, runs a frame and reads the hit back from
 * editor.hoverState(); the others query the editor directly. Expected distances follow from the
 * two-unit start of the ray and the sphere radius, 0.25 by default.
 */
#include "editor/document/graph/BooleanFlag.h"
#include "editor/editing/tests/EditorTest.h"

namespace zq {
namespace {

struct Picking : EditorTest {
    /// Looks along y at `target` from two units away, and gives the distance to what is hit.
    std::optional<float> hover(Vec3 target, bool pointerInputInUse = true) {
        settle();
        const Ray ray{target - Vec3(0, 2, 0)};
        editor.hoverQuery = {ray, pointerInputInUse};
        frame();
        const auto& surface = editor.hoverState().hitSurface;
        return surface ? std::optional(distance(surface->position, ray.origin)) : std::nullopt;
    }

    static constexpr float kVoxel = 1 / kResolution;
};

TEST_F(Picking, TheNearestSurfaceWinsUnlessItIsBeingMoved) {
    const NodeRef far = addSphere(at(0, 1)), near = addSphere();
    EXPECT_NEAR(*hover({}), 1.75f, kVoxel);
    EXPECT_TRUE(graph.isHovered(near));
    EXPECT_FALSE(graph.isHovered(far));

    editor.focusChild(near);
    // The focused sphere no longer takes the ray, which passes on to the one a unit behind: 2 + 1
    // - 0.25 = 2.75.
    EXPECT_NEAR(*hover({}), 2.75f, kVoxel);
    EXPECT_TRUE(graph.isHovered(far));
    EXPECT_EQ(editor.feedback().hitPose, at(0, 1));

    // The query is not set again, and a hover must not outlive the frame that asked for it.
    frame();
    EXPECT_FALSE(editor.feedback().anyHovered);
}

TEST_F(Picking, RaysFindRadialCopiesOfScaledLinks) {
    const NodeRef shownBy = link(addSphere(at(1)), Pose::fromScale(2));
    editor.setRepetitionOnSelection(step(), {.radialEnable = true, .radialCount = 2});
    // The link doubles the sphere at x = 1 to radius 0.5 at x = 2, and its second copy stands
    // opposite at x = -2, so the hit lies 2 - 0.5 = 1.5 away. Voxels are doubled as well, hence
    // the doubled tolerance.
    EXPECT_NEAR(*hover({-2, 0, 0}), 1.5f, 2 * kVoxel);
    EXPECT_EQ(editor.hoverState().inScopeHit, (ScopeElement{shownBy, 1}));
    EXPECT_FALSE(graph.isHovered(shownBy)) << "it is selected through its other copy";

    select({});
    hover({-2, 0, 0});
    EXPECT_TRUE(selectHovered(graph, step()));
    EXPECT_EQ(editor.getSoleSelectedChildElement(), (ScopeElement{shownBy, 1}));
}

TEST_F(Picking, HoveringOneSelectedChildShowsAllOfThemHovered) {
    const NodeRef hit = addSphere(), other = addSphere(at(1));
    select({hit, other});
    hover({});
    EXPECT_EQ(graph.hovered(hit), HoverMode::Hit);
    EXPECT_EQ(graph.hovered(other), HoverMode::Selected);
}

TEST_F(Picking, ThePointerIgnoresACameraThatItLooksThroughAndToolsIgnoreAll) {
    addSphere();
    editor.addCamera(step(), at(0, -2), CameraConfig::perspective());
    EXPECT_NEAR(*hover({}), 1.75f, kVoxel);
    // The camera stands exactly where the ray starts, so a hit on it is almost at distance zero.
    EXPECT_LT(*hover({}, false), 0.1f);

    Ray ray{{0, -5, 0}};
    const auto hit = editor.raycastSurface(ray, false);
    EXPECT_TRUE(isNear(hit->position, Vec3(0, -0.25f, 0), kVoxel));
    EXPECT_TRUE(isNear(hit->normal, Vec3(0, -1, 0), 0.1f));
}

TEST_F(Picking, AUnitedOperandIsHitJustOutsideItsSurface) {
    const NodeRef ball = addSphere({}, 1);
    const float plain = *hover({});
    graph.setBoolean(ball, BooleanFlag::Subtract);
    EXPECT_NEAR(*hover({}), plain, 1e-4f);
    graph.setBoolean(ball, BooleanFlag::Union);
    // A hundredth larger about its centre, one unit away.
    EXPECT_NEAR(plain - *hover({}), 0.01f, 1e-3f);
}

TEST_F(Picking, ARayFromInsideAFormHoversItsFarSideButFindsNoSurfaceToPaint) {
    addSphere({}, 1);
    EXPECT_NEAR(*hover({0, 2, 0}), 1, kVoxel);
    // One that ends before it leaves the form hits where it starts.
    editor.hoverQuery = {Ray{{}, Vec3::unitY(), 0.5f}};
    frame();
    ASSERT_TRUE(editor.hoverState().hitSurface);
    EXPECT_EQ(editor.hoverState().hitSurface->position, Vec3());
    EXPECT_EQ(editor.hoverState().hitSurface->normal, Vec3());

    Ray ray{};
    EXPECT_FALSE(editor.raycastSurface(ray, false)) << "only a back face lies ahead";
    ray = {{0, -2, 0}};
    EXPECT_TRUE(editor.raycastSurface(ray, false));
}

TEST_F(Picking, ARayAfterAnUndoMeetsNothingThatIsGone) {
    addSphere();
    editor.undo();
    addEmptyLayer();
    editor.hoverQuery = {Ray{{0, -2, 0}}};
    // Hits are detected right after the edits, with neither settle() nor frame() in between.
    editor.detectHits(false);
    EXPECT_FALSE(editor.hoverState().hitSurface);
}

TEST_F(Picking, SnappingFindsTheNearestOriginAndFadesItsMarkers) {
    const NodeRef near = addEmptyLayer(at(2.5f));
    addEmptyLayer(at(2.9f));
    editor.updateInstanceCache();
    std::vector<float> opacities;
    // The layers are 0.5 and 0.9 away and both get a marker, the nearer one at full opacity.
    EXPECT_EQ(editor.snap(at(2), [&](const SnapMarker& marker) { opacities.push_back(marker.color.a); }), at(2.5f));
    ASSERT_EQ(opacities.size(), 2u);
    EXPECT_EQ(opacities[0], 1);
    EXPECT_NEAR(opacities[1], 0.5f, 1e-4f);

    editor.focusChild(near);
    editor.updateInstanceCache();
    EXPECT_EQ(editor.snap(at(2)), at(2.9f));
    // With the focused layer left out, the layer at 2.9 is 1.9 away but the origin only 1, so the
    // origin wins though no layer stands there.
    EXPECT_EQ(editor.snap(at(1)), Pose());
}

} // namespace
} // namespace zq
