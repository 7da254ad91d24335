/*
 * Checks edits of sculpted forms against results known from geometry: Boolean combinations, warps,
 * smoothing, raise dabs, plane measurements and resolution changes. The edits mostly go through
 * `edit`, which opens an undo step, runs the change on the layer's form, updates the surface and
 * settles the queued work, so that results can be read as soon as it returns. Volumes and bounds
 * are compared within a small tolerance because the shapes are sampled on a grid. Undo is held to
 * a stricter test: the fingerprint of the blocks must be the same as before.
 */
#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/sampling/SurfaceSampling.h"
#include "editor/editing/tests/EditorTest.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <numbers>

namespace zq {
namespace {

constexpr float kRadius = 0.25f;

// For a radius of 0.25 this gives about 0.0654, which the volumes expected below build on.
double sphereVolume(double radius) {
    return 4.0 / 3.0 * std::numbers::pi * radius * radius * radius;
}

/// Of two spheres of radius `kRadius` whose centres are `kRadius` apart.
double lensVolume() {
    const double r = kRadius, d = kRadius;
    // With r and d both 0.25 this is pi * 1.25 * 0.25 * 0.25 / 12, about 0.0205, which is 5/16 of
    // one sphere.
    return std::numbers::pi * (4 * r + d) * (2 * r - d) * (2 * r - d) / 12;
}

struct FormEditing : EditorTest {
    // Hashes the stored blocks rather than the shape, so that an undo which restored only a
    // similar surface would be noticed.
    uint64_t fingerprintOf(NodeRef node) const { return test::fingerprint(stateOf(node).blocks); }
    /// Of the layer's surface, in its own units.
    Aabb3f boundsOf(NodeRef node) const {
        const SculptState& state = stateOf(node);
        // The state keeps its bounds in grid cells; dividing by the resolution turns them into the
        // layer's units, in which one cell is 1 / resolution wide.
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }
    /// Runs `edit` on the layer in one undo step and shows its surface.
    void edit(NodeRef layer, const std::function<void(const FormAPI&)>& change) {
        // The step stays open until this function returns, so the change, the surface update and
        // the settling all happen within it, and one undo takes the whole edit back.
        auto undoStep = step("Edit");
        const FormAPI form = editor.getFormAPI(undoStep, layer);
        change(form);
        form.updateSurface();
        settle();
    }
};

TEST_F(FormEditing, CombiningTwoOverlappingSpheresGivesTheirAnalyticVolumesAndUndoesExactly) {
    // The three expected volumes follow from these two: the union counts the lens once instead of
    // twice (about 0.110), the difference loses it (0.045) and the intersection is the lens alone
    // (0.0205).
    const double sphere = sphereVolume(kRadius), lens = lensVolume();
    const struct {
        const char* name;
        // A pointer to member lets the three operations share one test body. Default arguments do
        // not apply to a call through such a pointer, so the call below passes an empty progress
        // itself.
        Future<Result> (FormAPI::*combine)(const FormBigDataEntry&, const Pose&, const Pose&,
                                           const FormAPI::Progress&) const;
        double volume;
    } cases[] = {{"union", &FormAPI::combineUnion, 2 * sphere - lens},
                 {"subtract", &FormAPI::combineSubtract, sphere - lens},
                 {"intersect", &FormAPI::combineIntersect, lens}};
    for (const auto& [name, combine, volume] : cases) {
        editor.newDocument();
        const NodeRef target = addSphere(at(0.1f));
        const NodeRef source = addSphere(at(0.1f + kRadius));
        const uint64_t before = fingerprintOf(target);
        // Filled inside the lambda and read after `edit` has returned, hence the optional.
        std::optional<Future<Result>> outcome;
        edit(target, [&](const FormAPI& form) {
            outcome = (form.*combine)(*graph.getForm(source).get(), scenePose(source), scenePose(target), {});
        });
        // `edit` has settled the work, so the future must be ready by now. This is asserted before
        // the result is read from it.
        ASSERT_TRUE(outcome->isReady()) << name;
        EXPECT_TRUE(outcome->get()) << name;
        EXPECT_NEAR(volumeOf(target), volume, 0.02 * volume) << name;
        // The source is only read.
        EXPECT_NEAR(volumeOf(source), sphere, 0.02 * sphere) << name;
        ASSERT_TRUE(editor.undo()) << name;
        EXPECT_EQ(fingerprintOf(target), before) << name;
    }
}

TEST_F(FormEditing, OnlyTwoNewFormsStayNewWhenUnited) {
    // The two empty layers begin as new forms, while the third already holds a sphere.
    const NodeRef first = addEmptyLayer(), second = addEmptyLayer(), sculpted = addSphere(at(0.5f));
    ASSERT_TRUE(graph.getForm(first)->isNew);
    edit(first, [&](const FormAPI& form) { (void)form.combineUnion(*graph.getForm(second).get(), {}, {}); });
    EXPECT_TRUE(graph.getForm(first)->isNew);
    // The same target takes in a sculpted form this time, and that is enough to end its being new.
    edit(first, [&](const FormAPI& form) { (void)form.combineUnion(*graph.getForm(sculpted).get(), {}, {}); });
    EXPECT_FALSE(graph.getForm(first)->isNew);
}

TEST_F(FormEditing, IntersectingWithAUnionKeepsWhatAnyItemCovers) {
    // The target sits at the origin with one sphere on either side, at x = 0.25 and x = -0.25.
    // Intersecting with them one after the other would leave next to nothing, because those two
    // meet only at the origin. Taken as a union, they keep the right and the left half-lens
    // regions of the target.
    const NodeRef target = addSphere();
    const NodeRef right = addSphere(at(kRadius)), left = addSphere(at(-kRadius));
    edit(target, [&](const FormAPI& form) {
        (void)form.intersectWithUnion(
            {{graph.getForm(right).get(), scenePose(right)}, {graph.getForm(left).get(), scenePose(left)}},
            scenePose(target));
    });
    // Two lenses, which touch only at the centre.
    const double kept = 2 * lensVolume();
    // Twice the lens is about 0.041.
    EXPECT_NEAR(volumeOf(target), kept, 0.03 * kept);
    EXPECT_NEAR(volumeOf(right), sphereVolume(kRadius), 0.02 * sphereVolume(kRadius));
}

TEST_F(FormEditing, AWarpThatHoldsTheWholeSphereCarriesItAndKeepsItsVolume) {
    const Pose placement = at(0.2f, 0.1f);
    const NodeRef layer = addSphere(placement);
    const double volume = volumeOf(layer);
    const uint64_t before = fingerprintOf(layer);
    const Vec3 shift{0.125f, 0, 0.0625f};

    MoveToolState state;
    // A deformer is a pair of poses, from and to. It starts at the sphere's centre and ends there
    // plus the shift, without turning or scaling.
    state.Deformers = {{placement, Pose::fromPosition(placement.position + shift)}};
    state.ToolNumPoses = 1;
    // The inner radius is 0.5 and the sphere's is 0.25, so the whole sphere lies well inside it
    // and is carried as a rigid body. A smaller radius would stretch the sphere and change its
    // volume.
    state.ToolInnerOuterRadius = {2 * kRadius, 3 * kRadius};
    state.ToolUseKelvinlets = false;
    std::optional<Future<bool>> moved;
    edit(layer, [&](const FormAPI& form) { moved = form.applyWarpMove(state, scenePose(layer)); });
    ASSERT_TRUE(moved->isReady());
    EXPECT_TRUE(moved->get());

    // The layer's own frame did not move, so its surface did, by the shift.
    const Aabb3f bounds = boundsOf(layer);
    for (int axis = 0; axis < 3; ++axis) {
        // On x the surface should run from 0.125 - 0.25 = -0.125 to 0.125 + 0.25 = 0.375. The
        // tolerance is one and a half grid cells.
        EXPECT_NEAR(bounds.min[axis], shift[axis] - kRadius, 1.5 / kResolution) << axis;
        EXPECT_NEAR(bounds.max[axis], shift[axis] + kRadius, 1.5 / kResolution) << axis;
    }
    EXPECT_NEAR(volumeOf(layer), volume, 0.01 * volume);
    // The warp was one step, so a single undo must bring back the very same blocks.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(fingerprintOf(layer), before);
}

TEST_F(FormEditing, SmoothingRoundsABoxsEdges) {
    // The layer starts empty and is given a box whose half size is 0.25 units. The shape is
    // described in grid cells, which is why the half size is multiplied by the resolution.
    const NodeRef layer = editor.addLayer(step(), {}, kResolution);
    constexpr float kHalf = 0.25f;
    edit(layer,
         [&](const FormAPI& form) { form.addMorvane({.shape = SdFunction::makeCuboid(Vec3(kHalf * kResolution))}); });
    const double box = volumeOf(layer);
    // The full box is 8 * 0.25 * 0.25 * 0.25 = 0.125 in volume.
    ASSERT_NEAR(box, 8 * kHalf * kHalf * kHalf, 0.02 * box);
    const Vec3 corner(kHalf * kResolution);
    // One cell inwards from the corner on each axis. The point starts inside the box, and its
    // distance must grow once smoothing has cut the corner back past it.
    const Vec3i insideCorner(int(kHalf * kResolution) - 1);
    const float before = graph.getForm(layer)->layer->levelSet().getDistance(insideCorner);

    edit(layer, [&](const FormAPI& form) {
        // Four passes at the same spot make the cut deep enough to measure.
        for (int pass = 0; pass < 4; ++pass)
            form.smooth({.centre = corner, .radius = 6, .speedScalar = 1}, 1);
    });
    // The corner was cut off, and the faces far from it stayed.
    EXPECT_LT(volumeOf(layer), box);
    // Looked up again after the edit rather than kept from before it, so that the changed surface
    // is the one read.
    const SculptLevelSet& levelSet = graph.getForm(layer)->layer->levelSet();
    EXPECT_GT(levelSet.getDistance(insideCorner), before + 0.5f);
    // This point is the middle of the face at -x, away from the brush at the opposite corner, so
    // the surface must still pass through it.
    EXPECT_NEAR(levelSet.getDistance(Vec3i(-int(kHalf * kResolution), 0, 0)), 0, 0.25f);
}

TEST_F(FormEditing, ARaiseDabLiftsTheSurfaceUnderTheMeasuredPlaneByItsHeight) {
    const NodeRef layer = addSphere(at(0.1f));
    const uint64_t before = fingerprintOf(layer);
    // Puts the new sphere into the instance cache before the measurement is queued.
    editor.updateInstanceCache();

    const float radius = 0.1f, height = 0.05f;
    // The sphere's highest point in the scene: the layer's x of 0.1 and a z of one radius. The
    // brush stands exactly there, with its radius given as the pose's scale.
    const Vec3 top{0.1f, 0, kRadius};
    const Pose brush{Quat(), top, radius};
    // The slot is shared by the measurement that fills it and the dab that uses it, so the plane
    // has to be measured before the dab runs.
    auto plane = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    queueSurfaceDeformation(editor, {.brushPose = brush}, false, false, plane);
    settle();
    const std::optional<SurfaceDeformation::AveragePlane> sampled = plane->get();
    ASSERT_TRUE(sampled);
    // The plane must touch the sphere at its top and face straight up, or the dab would push in a
    // wrong direction.
    EXPECT_NEAR(sampled->closestPointOnSurface.z, kRadius, 1.0 / kResolution);
    EXPECT_GT(sampled->normal.z, 0.99f);

    // The inner radius is 0.05 and the outer 0.1, around the same pose at which the plane was
    // measured.
    SurfaceDeformation::Desc desc{.innerRadius = radius / 2,
                                  .outerRadius = radius,
                                  .deformerPoses = {brush},
                                  .averagePlane = plane,
                                  .buildupDesc = {.displacementHeight = height}};
    std::optional<Future<Result>> outcome;
    edit(layer, [&](const FormAPI& form) { outcome = form.deformSurface(desc, scenePose(layer)); });
    ASSERT_TRUE(outcome->get());
    // The layer's frame is shifted along x; the top rose by the height.
    EXPECT_NEAR(boundsOf(layer).max.z, kRadius + height, 1.0 / kResolution);
    // The underside is out of the brush's reach. It must stay at -0.25 while the top goes from
    // 0.25 to 0.30.
    EXPECT_NEAR(boundsOf(layer).min.z, -kRadius, 1.0 / kResolution);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(fingerprintOf(layer), before);
}

TEST_F(FormEditing, AQueuedStatesMeasurementSeesTheSurfaceShownWhenItWasQueued) {
    const NodeRef layer = addSphere();
    editor.updateInstanceCache();
    // The brush is 0.05 above the sphere's top at 0.25. Once the sphere has been lifted, its top
    // is at 0.375, which is 0.075 from the brush. Both lie within the brush's radius of 0.1, so
    // either surface can be measured.
    const Pose above{Quat(), {0, 0, kRadius + 0.05f}, 0.1f};
    const float lift = 0.125f;
    MoveToolState raise;
    raise.Deformers = {{Pose(), Pose::fromPosition({0, 0, lift})}};
    raise.ToolNumPoses = 1;
    raise.ToolInnerOuterRadius = {2 * kRadius, 3 * kRadius};
    raise.ToolUseKelvinlets = false;

    // The move is queued first, and the published surface stays where it was until the main thread hears of it.
    auto undoStep = step("Move");
    // Uses the form directly instead of `edit`, which would settle at once and leave no time
    // between queueing the move and showing it.
    const FormAPI form = editor.getFormAPI(undoStep, layer);
    (void)form.applyWarpMove(raise, scenePose(layer));
    form.updateSurface();
    editor.updateInstanceCache();
    auto whenRun = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    auto whenQueued = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    // These two calls differ only in the flag that picks the surface: the first measures the one
    // present when the job runs, the second the one shown at the moment of queueing.
    queueSurfaceDeformation(editor, {.brushPose = above}, false, false, whenRun);
    queueSurfaceDeformation(editor, {.brushPose = above}, false, true, whenQueued);
    settle();

    ASSERT_TRUE(whenRun->get() && whenQueued->get());
    // The run-time measurement finds the lifted top at 0.375, and the queued one the old top at
    // 0.25.
    EXPECT_NEAR(whenRun->get()->closestPointOnSurface.z, kRadius + lift, 1.0 / kResolution);
    EXPECT_NEAR(whenQueued->get()->closestPointOnSurface.z, kRadius, 1.0 / kResolution);
}

TEST_F(FormEditing, ThePlaneIsMeasuredOnlyWhereAShownLayerIs) {
    const NodeRef layer = addSphere();
    editor.updateInstanceCache();
    auto plane = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    const Pose far{Quat(), {2, 0, 0}, 0.1f};
    // The slot is filled beforehand, so an empty slot afterwards proves that the measurement
    // cleared it and not merely that nothing was written.
    plane->set(SurfaceDeformation::AveragePlane{});
    queueSurfaceDeformation(editor, {.brushPose = far}, false, false, plane);
    settle();
    EXPECT_FALSE(plane->get());

    // Two instances: the closest point is that of the nearer.
    const NodeRef copy = link(layer, at(1));
    editor.updateInstanceCache();
    // The brush is 0.02 beyond the far side of the sphere at x = 1, so the closest point is
    // expected at x = 1.25 and not on the sphere at the origin.
    const Pose nearCopy{Quat(), {1 + kRadius + 0.02f, 0, 0}, 0.1f};
    queueSurfaceDeformation(editor, {.brushPose = nearCopy}, false, false, plane);
    settle();
    ASSERT_TRUE(plane->get());
    EXPECT_NEAR(plane->get()->closestPointOnSurface.x, 1 + kRadius, 1.0 / kResolution);
    (void)copy;
}

TEST_F(FormEditing, WithTheToolsRestrictedThePlaneIsMeasuredOnlyOnTheLayersTheyActOn) {
    addSphere();
    const NodeRef farther = addSphere(at(1));
    // The selection is what the restricted measurement goes by in the second half of this test.
    graph.setSelected(farther, true);
    editor.updateInstanceCache();
    // The brush is beside the first sphere and within reach of the second.
    const Pose between{Quat(), {kRadius + 0.02f, 0, 0}, 0.6f};
    // The brush is at x = 0.27 with a radius of 0.6, so it reaches to 0.87. The second sphere
    // begins at 0.75.
    auto plane = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    queueSurfaceDeformation(editor, {.brushPose = between}, false, false, plane);
    settle();
    ASSERT_TRUE(plane->get());
    EXPECT_NEAR(plane->get()->closestPointOnSurface.x, kRadius, 1.0 / kResolution);

    // Nothing differs from the first call but the restricting flag, and the answer moves from 0.25
    // on the nearer sphere to 0.75 on the selected one.
    queueSurfaceDeformation(editor, {.brushPose = between}, true, false, plane);
    settle();
    ASSERT_TRUE(plane->get());
    EXPECT_NEAR(plane->get()->closestPointOnSurface.x, 1 - kRadius, 1.0 / kResolution);
}

// Nodes that share a form change it once and go on sharing it; a node outside the change keeps the old resolution on
// a copy of its own.
TEST_F(FormEditing, AResolutionChangeIsOneJobPerFormAndASetOneIsMeasuredInTheScene) {
    const NodeRef layer = addSphere();
    NodeRef twin, outside;
    {
        auto undoStep = step();
        // The graph is changed directly here, so the step takes its checkpoint by hand before the
        // first change.
        undoStep->checkpoint();
        twin = graph.duplicate(layer);
        outside = graph.duplicate(layer);
    }
    // The pointers are compared, not the contents: duplicating a node must leave the copies on the
    // same form.
    ASSERT_EQ(graph.getForm(twin).get(), graph.getForm(layer).get());
    ASSERT_EQ(graph.getForm(outside).get(), graph.getForm(layer).get());
    const auto targetOf = [&](NodeRef node, const Pose& pose) {
        return InstanceCache::Instance{node, pose, graph.getForm(node).get()};
    };
    // Two repetition copies of one node are still one node.
    const std::vector<InstanceCache::Instance> change{targetOf(layer, {}), targetOf(layer, at(1)), targetOf(twin, {})};
    // Three instances name two nodes, and those two share one form, so one job doubles the
    // resolution for them all. A job per instance would double it again and again.
    std::vector<Future<bool>> jobs = editor.changeResolution(step(), change, UpresMethod::Legacy, 2, nullptr);
    ASSERT_EQ(jobs.size(), 1u);
    settle();
    ASSERT_TRUE(jobs.front().isReady());
    EXPECT_TRUE(jobs.front().get());
    EXPECT_EQ(graph.getForm(twin).get(), graph.getForm(layer).get());
    // The node left out of the change parts from the form and keeps the old resolution.
    EXPECT_NE(graph.getForm(outside).get(), graph.getForm(layer).get());
    EXPECT_FLOAT_EQ(stateOf(layer).resolution, 2 * kResolution);
    EXPECT_FLOAT_EQ(stateOf(outside).resolution, kResolution);

    // The node is shown at twice its size, so 50 cells per scene unit need 100 cells per unit of
    // its own.
    const std::vector<InstanceCache::Instance> set{targetOf(outside, Pose::fromScale(2))};
    jobs = editor.setResolution(step(), set, 50, nullptr);
    ASSERT_EQ(jobs.size(), 1u);
    settle();
    ASSERT_TRUE(jobs.front().isReady());
    EXPECT_TRUE(jobs.front().get());
    EXPECT_FLOAT_EQ(stateOf(outside).resolution, 100);
    // The second change must not reach the form that the other two nodes share.
    EXPECT_FLOAT_EQ(stateOf(layer).resolution, 2 * kResolution);
}

} // namespace
} // namespace zq
