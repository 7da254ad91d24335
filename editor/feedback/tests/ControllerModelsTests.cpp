/*
 * Tests the controller models and the labels beside their buttons, from the choice of hand and
 * model file to the shapes and glyphs that a label draws. The first group feeds made-up headset
 * input through an `InputBinder` and reads the model files with Assimp. The second draws labels
 * into a `PrimitiveDraw` and a `GizmoRenderer`, then measures the results as boxes and signed
 * distances. Handedness, configured models and theme sizes are shared by the whole process, so a
 * test that changes them puts them back before it ends.
 */
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <map>
#include <set>

#include "editor/feedback/ControllerModels.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Clock.h"
#include "engine/core/Path.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/window/PlatformWindowManager.h"
#include "sculpt/kernels/SdFunction.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::XrInputType;
namespace settings = morvane::settings;

/// Whether the ray from `from` along `direction` passes through the triangle.
bool rayMeetsTriangle(const aiVector3D& from, const aiVector3D& direction, const aiVector3D& a, const aiVector3D& b,
                      const aiVector3D& c) {
    // The Möller-Trumbore test: `u` and `v` are the hit's weights along the edges `ab` and `ac`.
    // For Assimp's vectors `^` is the cross product and `*` the dot product.
    const aiVector3D ab = b - a, ac = c - a;
    const aiVector3D p = direction ^ ac;
    const float det = ab * p;
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area; dividing by it would give meaningless weights.
    if (std::abs(det) < 1e-12f) return false;
    const aiVector3D t = from - a;
    const float u = (t * p) / det;
    if (u < 0 || u > 1) return false;
    const aiVector3D q = t ^ ab;
    const float v = (direction * q) / det;
    if (v < 0 || u + v > 1) return false;
    // The hit has to lie ahead of `from`. Dividing by the signed determinant makes both windings
    // count, so a triangle seen from behind is met as well.
    return (ac * q) / det > 0;
}

TEST(ControllerModels, ALeftHandedUsersPrimaryModelIsDrawnInTheLeftHand) {
    InputBinder input;
    // The positions differ only in the sign of x, which is enough to tell which device's pose a
    // hand was given.
    const morvane::Pose primary{{}, {-0.2f, 0, 1}, 1}, support{{}, {0.2f, 0, 1}, 1};
    input.state(NamedInput::RugFromPrimaryDevice).pose = primary;
    input.state(NamedInput::RugFromSupportDevice).pose = support;
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        settings::isLeftHanded3d.set(leftHanded);
        // Hand 0 is the left one, so it is the primary hand exactly when the setting is on.
        EXPECT_EQ(ControllerModels::isPrimaryHand(0), leftHanded);
        EXPECT_EQ(ControllerModels::handPose(input, 0), leftHanded ? primary : support);
        EXPECT_EQ(ControllerModels::handPose(input, 1), leftHanded ? support : primary);
    }
    settings::isLeftHanded3d.set(false);
}

TEST(ControllerModels, AButtonShowsPressedTouchedOrAtRestAndAStickDirectionPressedOnlyOnceItsLatchIsDown) {
    morvane::ManualClock clock;
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    using enum SpatialTooltipMap;
    using enum ElementState;
    constexpr uint16_t kLower = morvane::kVrButtonLower;
    constexpr uint16_t kOnStick = morvane::kVrTouchStick, kOnUpper = morvane::kVrTouchUpper;
    // The pushes lie on both sides of the latch: 0.3 leaves a direction `Hovered` and 0.6 takes it
    // `Down`. At 0.6 on both axes only up is `Down`, and right stays `Hovered`. Directions of a
    // stick without touch or push are `Default`.
    const struct {
        const char* what;
        bool leftHanded;
        /// The primary and the support controller, as the headset gives them.
        Vec2 primaryStick, supportStick;
        // The support hand has no column for buttons, since the cases only touch its stick or
        // squeeze its grip.
        uint16_t primaryButtons, primaryTouches, supportTouches;
        float supportGrip;
        // Only the listed locations are checked; a case says nothing about the others.
        std::vector<std::pair<SpatialTooltipMap, ElementState>> expected;
    } cases[] = {
        {"a stick pushed past its dead zone but short of its latch",
         false,
         {0, 0.3f},
         {},
         0,
         kOnStick,
         0,
         0,
         {{UpPrimary, Hovered}, {DownPrimary, Hovered}, {UpSecondary, Default}}},
        {"a stick pushed past its latch",
         false,
         {0, 0.6f},
         {},
         0,
         kOnStick,
         0,
         0,
         {{UpPrimary, Down}, {LeftPrimary, Hovered}}},
        {"a diagonal presses one direction only",
         false,
         {0.6f, 0.6f},
         {},
         0,
         kOnStick,
         0,
         0,
         {{UpPrimary, Down}, {RightPrimary, Hovered}}},
        {"a direction that nothing asks for",
         false,
         {},
         {-0.6f, 0},
         0,
         0,
         kOnStick,
         0,
         {{LeftSecondary, Down}, {RightSecondary, Hovered}, {LeftPrimary, Default}}},
        {"buttons, the system button, a grip",
         false,
         {},
         {},
         kLower,
         kOnUpper,
         0,
         0.5f,
         {{ButtonBottomPrimary, Down},
          {SystemPrimary, Down},
          {ButtonTopPrimary, Hovered},
          {GripSecondary, Down},
          {ButtonBottomSecondary, Default}}},
        {"the left hand is the primary one",
         true,
         {0, 0.6f},
         {},
         kLower,
         0,
         0,
         0,
         {{ButtonBottomPrimary, Down}, {UpPrimary, Down}, {ButtonBottomSecondary, Default}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        settings::isLeftHanded3d.set(test.leftHanded);
        // Indices into `headset.hands`, 0 for left and 1 for right: a right-handed user has
        // primary 1 and support 0.
        const int primary = test.leftHanded ? 0 : 1, support = 1 - primary;
        // A new binder for each case, so that a latch set by one case can't carry over into the
        // next.
        InputBinder binder;
        SpatialSnapshot headset{.session = true, .live = true, .focused = true};
        for (morvane::VrHandInput& hand : headset.hands)
            hand.gripValid = hand.aimValid = true;
        morvane::VrHandInput &tool = headset.hands[size_t(primary)], &other = headset.hands[size_t(support)];
        tool.joyX = test.primaryStick.x, tool.joyY = test.primaryStick.y;
        tool.buttons = test.primaryButtons, tool.touches = test.primaryTouches;
        other.joyX = test.supportStick.x, other.joyY = test.supportStick.y;
        other.touches = test.supportTouches, other.grip = test.supportGrip;
        // The same snapshot is given twice, so the states below are those of the second frame of a
        // steady hold and not of the frame in which the press begins.
        for (int frame = 0; frame < 2; ++frame) {
            binder.setSpatialSnapshot(headset);
            windows.pumpMessages();
            binder.update();
        }
        // The cursor's size is read from the primary stick's vertical push, as a brush reads it.
        ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
        // The results are dropped on purpose; what matters is that the inputs are asked for before
        // the states are read. The case of a direction that nothing asks for covers a stick
        // without such a read.
        binder.value(NamedInput::ScaleCursorUp);
        binder.value(NamedInput::ScaleCursorDown);
        for (const auto& [location, state] : test.expected)
            EXPECT_EQ(controllerButtonState(binder, location), state) << fmt::format("{}", location);
    }
    settings::isLeftHanded3d.set(false);
}

TEST(ControllerModels, EachControllerKindHasItsModelAndPassthroughItsOwn) {
    // The kinds are mixed between the hands to show that each side is chosen by itself. `Simple`
    // shares the Quest model, `Focus3` takes the XR Elite one, and the pen keeps its own model
    // even in passthrough, where the other kinds change.
    const struct {
        XrInputType left, right;
        bool passthrough;
        const char *leftFile, *rightFile;
    } cases[] = {
        {XrInputType::Touch, XrInputType::Index, false, "xrmodels/QuestLeft.glb", "xrmodels/KnucklesRight.glb"},
        {XrInputType::QuestPro, XrInputType::Focus3, false, "xrmodels/QuestLeftPro.glb", "xrmodels/XREliteRight.glb"},
        {XrInputType::Simple, XrInputType::QuestPlus, false, "xrmodels/QuestLeft.glb", "xrmodels/QuestRight.glb"},
        {XrInputType::LogiPen, XrInputType::Touch, true, "xrmodels/PenRot.glb", "xrmodels/PassthroughRight.glb"},
        {XrInputType::Index, XrInputType::LogiPen, true, "xrmodels/PassthroughLeft.glb", "xrmodels/PenRot.glb"},
    };
    for (const auto& [left, right, passthrough, leftFile, rightFile] : cases) {
        const ControllerModelPaths paths = controllerModelPaths(left, right, passthrough);
        EXPECT_EQ(paths.left, leftFile);
        EXPECT_EQ(paths.right, rightFile);
    }
    // With the setting off, passthrough no longer changes the model. It is turned on again at
    // once, because the last check of this test relies on it.
    settings::usePassControls.set(false);
    EXPECT_EQ(controllerModelPaths(XrInputType::Touch, XrInputType::Touch, true).left, "xrmodels/QuestLeft.glb");
    settings::usePassControls.set(true);
    // A configured file replaces the model of the controller's kind outside passthrough too.
    settings::handRight.set("xrmodels/Mine.glb");
    EXPECT_EQ(controllerModelPaths(XrInputType::Index, XrInputType::Index, false).right, "xrmodels/Mine.glb");
    settings::handRight.set("");
    // A configured model stands over the one that passthrough would give, on its side only.
    settings::handLeft.set("xrmodels/Mine.glb");
    const ControllerModelPaths configured = controllerModelPaths(XrInputType::Touch, XrInputType::Touch, true);
    EXPECT_EQ(configured.left, "xrmodels/Mine.glb");
    EXPECT_EQ(configured.right, "xrmodels/PassthroughRight.glb");
    settings::handLeft.set("");
}

TEST(ControllerModels, EveryModelFileCarriesTheThirteenButtonAnchorsUncoveredAsAnotherReaderSeesThem) {
    for (const char* name :
         {"QuestLeft", "QuestRight", "QuestLeftPro", "QuestRightPro", "KnucklesLeft", "KnucklesRight", "XREliteLeft",
          "XREliteRight", "PenRot", "PassthroughLeft", "PassthroughRight"}) {
        const std::string file =
            morvane::Path(morvane::PathRoot::DataDirectory, std::string("xrmodels/") + name + ".glb").toString();
        Assimp::Importer importer;
        // With no post-processing flags the faces arrive as the file has them, not triangulated,
        // which is why the face size is tested below. The importer owns the scene, so it has to
        // outlive every use of it.
        const aiScene* scene = importer.ReadFile(file, 0);
        ASSERT_NE(scene, nullptr) << file << ": " << importer.GetErrorString();
        std::map<std::string, aiMatrix4x4> nodes;
        // The lambda receives itself as a parameter in order to recurse, since a lambda held in
        // `auto` can't name itself in its own body.
        const auto collect = [&](const auto& self, const aiNode* node, const aiMatrix4x4& parent) -> void {
            // Parent times local gives each node's place relative to the scene's root, so anchors
            // nested at different depths can be compared.
            const aiMatrix4x4 placed = parent * node->mTransformation;
            nodes[node->mName.C_Str()] = placed;
            for (unsigned i = 0; i < node->mNumChildren; ++i)
                self(self, node->mChildren[i], placed);
        };
        collect(collect, scene->mRootNode, aiMatrix4x4());
        for (const char* anchor : ControllerModel::kAnchorNames)
            EXPECT_TRUE(nodes.contains(anchor)) << name << " lacks " << anchor;
        // A button's icon lies flat on the button, facing out along the anchor's +Y: nothing of the model covers it.
        for (const char* anchor : ControllerModel::kAnchorNames) {
            // A missing anchor has already failed above. Skipping it keeps `nodes[anchor]` from
            // inserting a new entry and testing a place that the file doesn't have. The two named
            // anchors are left out of the cover test.
            if (!nodes.contains(anchor) || std::string_view(anchor) == "GrabRotation" ||
                std::string_view(anchor) == "ZuroCenter")
                continue;
            const aiMatrix4x4& placed = nodes[anchor];
            // The 3 by 3 part drops the translation, as a direction needs.
            const aiVector3D out = aiMatrix3x3(placed) * aiVector3D(0, 1, 0);
            // The ray starts a little off the anchor, 0.0005 along an unscaled +Y, so that the
            // surface on which the icon lies doesn't count as covering it.
            const aiVector3D from = placed * aiVector3D(0, 0, 0) + out * 0.0005f;
            int covering = 0;
            for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
                const aiMesh& mesh = *scene->mMeshes[m];
                for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                    const unsigned* corner = mesh.mFaces[f].mIndices;
                    // Adds 1 for each triangle met. The count of indices is tested first, so that
                    // a point or a line isn't read for a third corner.
                    covering += mesh.mFaces[f].mNumIndices == 3 &&
                                rayMeetsTriangle(from, out, mesh.mVertices[corner[0]], mesh.mVertices[corner[1]],
                                                 mesh.mVertices[corner[2]]);
                }
            }
            EXPECT_EQ(covering, 0) << name << ": the model covers the icon at " << anchor;
        }
        EXPECT_GE(scene->mNumMeshes, 2u) << name;
        // A controller fits in a hand.
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            for (unsigned v = 0; v < scene->mMeshes[m]->mNumVertices; ++v) {
                const aiVector3D& p = scene->mMeshes[m]->mVertices[v];
                // Measured from the origin of the mesh's own coordinates, vertex by vertex.
                EXPECT_LT(p.Length(), 0.2f) << name;
            }
    }
}

TEST(ControllerModels, TurningAPoseAboutAPointKeepsThePointsPlace) {
    const Pose pose{Quat(), Vec3(1, 0, 0), 1};
    // Half a turn about z through the origin takes (1, 0, 0) to (-1, 0, 0), so the position has to
    // move along with the rotation.
    const Quat halfTurn = quatFromAxisAngle(Vec3::unitZ(), morvane::kPi);
    const Pose turned = rotatePoseAbout(pose, Vec3(0, 0, 0), halfTurn);
    EXPECT_NEAR(length(turned.position - Vec3(-1, 0, 0)), 0, 1e-6);
    // The absolute value is taken because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::abs(dot(turned.rotation, halfTurn)), 1, 1e-6);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

struct Extent {
    // Starts inside out, so the first point sets both corners. An extent that received no point
    // keeps `low` above `high`, which a comparison of the two then reveals.
    Vec3 low{morvane::kInfinity}, high{-morvane::kInfinity};
    void extend(Vec3 p) {
        low = min(low, p);
        high = max(high, p);
    }
};

/// Labels drawn as the controllers draw them, with the shapes that a frame's gizmo renderer is given.
struct ControllerLabels : morvane::test::DrawTest {
    // Shared by all the labels of a test; `clearFrame` has to come before each label whose shapes
    // are to be counted from zero.
    morvane::GizmoRenderer shapes{device};

    /// Where the shape of `instance` lies, in the world.
    static Extent extentOf(const morvane::GizmoInstance& instance) {
        Extent extent;
        // The bits of `corner` choose the greater or the lesser bound for x, y and z: 5, binary
        // 101, takes the greatest x, the least y and the greatest z. All eight corners are needed
        // because a turned pose can make any of them the outermost.
        for (int corner = 0; corner < 8; ++corner)
            extent.extend(instance.pose.transformPoint({corner & 1 ? instance.boundMax.x : instance.boundMin.x,
                                                        corner & 2 ? instance.boundMax.y : instance.boundMin.y,
                                                        corner & 4 ? instance.boundMax.z : instance.boundMin.z}));
        return extent;
    }
    /// How far `point` of the world lies outside the shape of `instance`.
    static float distanceTo(const morvane::GizmoInstance& instance, Vec3 point) {
        // Rebuilds the distance function from the instance's own kind, parameters and bounds, so
        // what is measured is the shape as it was handed to the renderer.
        const morvane::SdShape shape(morvane::SdFuncType(instance.kind), instance.params,
                                     {instance.boundMin, instance.boundMax});
        // The inverse pose takes the world's point into the shape's frame. The result is negative
        // inside the shape, which the tests use to check that a point is covered.
        return shape.signedDistanceAt(instance.pose.inverse(), point);
    }
};

TEST_F(ControllerLabels, AButtonsLabelFacesTheEyesBeforeABoxThatItsMeasuredTextFitsWithALeaderToTheButton) {
    const uint32_t fill = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg));
    const uint32_t ink = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText));
    // The longer text appears at two scales, to separate what grows with the text from what grows
    // with the label.
    const struct {
        std::string_view text;
        float scale;
    } cases[] = {{"Undo", 1}, {"Switch Tool Polarity", 1}, {"Switch Tool Polarity", 0.45f}};
    float lastWidth = 0;
    for (const auto& [text, scale] : cases) {
        const Pose placement{Quat(), Vec3(0.1f, 0.2f, 0.3f), scale};
        // The button lies below the label and before it, to the left.
        const Vec3 button = placement.position + Vec3(-0.01f, 0.006f, -0.025f);
        morvane::PrimitiveDraw labels(fonts);
        shapes.clearFrame();
        // `face` is the box's size before scaling: at scale 0.45 the drawn box has to be 0.45
        // times as wide as `face.x`.
        const Vec2 face = drawControllerLabel(labels, &shapes, text, placement, button);
        ASSERT_EQ(shapes.gizmos.size(), 2u) << text << ": a box and a leader";
        const morvane::GizmoInstance &box = shapes.gizmos[0], &leader = shapes.gizmos[1];
        EXPECT_TRUE(labels.lists().layer(morvane::DebugDrawPass::Opaque).empty()) << "the box is a shape of its own";
        const Extent drawnBox = extentOf(box), glyphs = [&] {
            Extent extent;
            const auto& runs = labels.lists().cell(morvane::GlyphProgramSet::Glyph, morvane::GlyphPass::Scene).runs;
            // The first run's transform is applied to every vertex, which fits a list that holds
            // this one label and nothing else.
            for (const auto& vertex : labels.lists().glyphs.vertices)
                extent.extend(transformPoint(runs.front().transform, Vec3(vertex.position, 0)));
            return extent;
        }();
        // Fails for a label without glyphs, whose extent is still inside out. The colour check
        // after it would pass on an empty list.
        ASSERT_LT(glyphs.low.x, glyphs.high.x) << text;
        EXPECT_TRUE(std::ranges::all_of(labels.lists().glyphs.vertices,
                                        [ink](const auto& vertex) { return vertex.color == ink; }))
            << text << ": the text in the tooltip's resting ink";

        // The box is as wide and as tall as the answer at the label's scale, just behind the text, in the tooltip's
        // colours. It grows from a corner at the label's place away from the button: to +x and up.
        EXPECT_EQ(box.kind, int32_t(morvane::SdFuncType::RoundedCuboid)) << text;
        EXPECT_EQ(box.color, fill);
        EXPECT_EQ(box.hiddenColor, ink);
        EXPECT_NEAR(drawnBox.high.x - drawnBox.low.x, scale * face.x, 1e-6f) << text;
        EXPECT_NEAR(drawnBox.high.z - drawnBox.low.z, scale * face.y, 1e-6f) << text;
        EXPECT_NEAR(drawnBox.low.x, placement.position.x, 1e-6f) << text;
        EXPECT_NEAR(drawnBox.low.z, placement.position.z, 1e-6f) << text;
        // The label's +y points to the reader, so standing behind the text means having the lower
        // y.
        EXPECT_LT(drawnBox.high.y, glyphs.low.y + 1e-6f) << text;
        const Vec3 boxMiddle = (drawnBox.low + drawnBox.high) / 2;
        EXPECT_LT(distanceTo(box, boxMiddle), 0) << text << ": the box is solid";
        // The text lies within it, with room to spare on both sides and about its middle.
        EXPECT_GT(glyphs.low.x, drawnBox.low.x) << text;
        EXPECT_LT(glyphs.high.x, drawnBox.high.x) << text;
        EXPECT_GT(glyphs.low.z, drawnBox.low.z) << text;
        EXPECT_LT(glyphs.high.z, drawnBox.high.z) << text;
        // Twice the text's middle against twice the box's: the allowance of a tenth of the width
        // lets the middles differ by a twentieth of it.
        EXPECT_NEAR(glyphs.high.x + glyphs.low.x, 2 * boxMiddle.x, 0.1f * scale * face.x) << text;
        // Widths are compared only at scale 1, where "Undo" has to be wider than nothing and the
        // longer text wider than "Undo".
        if (scale == 1) EXPECT_GT(face.x, lastWidth) << text;
        lastWidth = face.x;

        // The leader leaves the box's corner and stops at the edge of the button's icon, whatever the label's scale.
        EXPECT_EQ(leader.kind, int32_t(morvane::SdFuncType::Capsule)) << text;
        EXPECT_EQ(leader.color, fill);
        EXPECT_EQ(leader.hiddenColor, ink);
        // Its round start reaches into the box's rounded corner.
        EXPECT_LT(distanceTo(box, leader.pose.position), -distanceTo(leader, leader.pose.position)) << text;
        EXPECT_NEAR(leader.pose.position.x, placement.position.x, 1e-5f) << text;
        EXPECT_NEAR(leader.pose.position.z, placement.position.z, 1e-5f) << text;
        // Neither the gap nor its tolerance is multiplied by `scale`: the icon on the button keeps
        // its size when the label shrinks.
        EXPECT_NEAR(distanceTo(leader, button), 0.0045f, 0.0005f) << text;
        const Vec3 towards = normalize(button - leader.pose.position);
        // The button is about 0.028 from the label's place, so a point 0.01 along the way has to
        // lie inside the leader. The distance to the button alone wouldn't show that the stretch
        // between is filled.
        EXPECT_LT(distanceTo(leader, leader.pose.position + 0.01f * towards), 0) << text << ": it runs to the button";
    }

    // The box grows away from a button on its other side too; one right behind its corner needs no leader.
    const Pose placement{Quat(), Vec3(0.1f, 0.2f, 0.3f), 1};
    shapes.clearFrame();
    morvane::PrimitiveDraw beyond(fonts);
    // The button is now to the right of the label and above it, so the box has to extend to the
    // left and down, and its greatest x and z are at the label's place.
    drawControllerLabel(beyond, &shapes, "Undo", placement, placement.transformPoint({0.01f, 0.006f, 0.025f}));
    ASSERT_EQ(shapes.gizmos.size(), 2u);
    EXPECT_NEAR(extentOf(shapes.gizmos[0]).high.x, placement.position.x, 1e-6f);
    EXPECT_NEAR(extentOf(shapes.gizmos[0]).high.z, placement.position.z, 1e-6f);
    shapes.clearFrame();
    morvane::PrimitiveDraw onButton(fonts);
    // This button is only about 0.002 from the label's place, nearer than the 0.0045 at which a
    // leader stops, so there is no length left to draw.
    drawControllerLabel(onButton, &shapes, "Undo", placement, placement.transformPoint({-0.0001f, -0.002f, 0}));
    EXPECT_EQ(shapes.gizmos.size(), 1u);

    // Standing off a button before the eyes, the label reads from left to right with its text before its box,
    // nearer to the eyes than the button.
    const Pose head{quatFromAxisAngle(Vec3::unitZ(), 0.7f), Vec3(0.3f, -0.2f, 1.5f), 1};
    // The head looks along its +y, and the button lies 0.3 ahead of it. The half turn about z
    // makes the button's own +y point back at the eyes.
    const Pose button{head.rotation * quatFromAxisAngle(Vec3::unitZ(), morvane::kPi),
                      head.transformPoint(Vec3(0.02f, 0.3f, -0.1f)), 1};
    const Pose label = controllerLabelPose(head, button, 1);
    // The label has to be nearer to the head by more than 0.01, not just by a rounding error.
    EXPECT_LT(length(label.position - head.position), length(button.position - head.position) - 0.01f);
    morvane::PrimitiveDraw seen(fonts);
    shapes.clearFrame();
    drawControllerLabel(seen, &shapes, "Lower", label, button.position);
    const auto& run = seen.lists().cell(morvane::GlyphProgramSet::Glyph, morvane::GlyphPass::Scene).runs.front();
    const auto& glyphVertices = seen.lists().glyphs.vertices;
    // Fatal, because `front` and `back` of an empty list may not be read.
    ASSERT_GE(glyphVertices.size(), 8u);
    const auto inHead = [&](Vec2 layout) {
        // From the text's layout to the world by the run's transform, then into the head's frame,
        // where x runs to the right and y away from the eyes. A mirrored or reversed label would
        // put its last letter at the lesser x.
        return head.inverse().transformPoint(transformPoint(run.transform, Vec3(layout, 0)));
    };
    const Vec3 first = inHead(glyphVertices.front().position), last = inHead(glyphVertices.back().position);
    EXPECT_LT(first.x, last.x) << "read from the head, the first letter comes first";
    ASSERT_EQ(shapes.gizmos.size(), 2u);
    // Shape 0 is the box and shape 1 the leader, the order in which the label adds them.
    EXPECT_GT(head.inverse().transformPoint(shapes.gizmos[0].pose.position).y, std::max(first.y, last.y))
        << "the box stands behind the text";
    EXPECT_NEAR(distanceTo(shapes.gizmos[1], button.position), 0.0045f, 0.0005f);

    // A text that lays out no glyph has no box either.
    morvane::PrimitiveDraw blank(fonts);
    shapes.clearFrame();
    // Blank text returns a zero size, by which a caller can tell that nothing was drawn.
    EXPECT_EQ(drawControllerLabel(blank, &shapes, "   ", placement, button.position), Vec2());
    EXPECT_TRUE(shapes.gizmos.empty());
}

TEST_F(ControllerLabels, ALabelTakesTheTooltipsRestingColoursForItsPlateLeaderAndText) {
    const Pose placement{Quat(), Vec3(0.1f, 0.2f, 0.3f), 1};
    const Vec3 button = placement.position + Vec3(-0.01f, 0.006f, -0.025f);
    const uint32_t fill = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg));
    const uint32_t ink = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText));
    morvane::PrimitiveDraw labels(fonts);
    shapes.clearFrame();
    drawControllerLabel(labels, &shapes, "Undo", placement, button);
    ASSERT_EQ(shapes.gizmos.size(), 2u);
    // Both the box and the leader are checked, so neither can take colours of its own.
    for (const morvane::GizmoInstance& shape : shapes.gizmos) {
        EXPECT_EQ(shape.color, fill);
        EXPECT_EQ(shape.hiddenColor, ink);
    }
    // `all_of` holds for an empty list, so without this the colour check could pass on a label
    // that drew no text.
    ASSERT_FALSE(labels.lists().glyphs.vertices.empty());
    EXPECT_TRUE(
        std::ranges::all_of(labels.lists().glyphs.vertices, [ink](const auto& vertex) { return vertex.color == ink; }));
}

TEST(ControllerModels, TheThemeSizesAndLiftsAControllerLabel) {
    auto& sizes = applicationThemeMaps().sizes;
    // The capture copies the sizes before the test changes them. Putting the map back isn't
    // enough: the sizes have to be rebuilt from it, as after each change below.
    const auto restore = [kept = sizes] { applicationThemeMaps().sizes = kept, rebuildThemeSizes(); };
    const Pose head{quatFromAxisAngle(Vec3::unitZ(), 0.7f), Vec3(0.3f, -0.2f, 1.5f), 1};
    const Pose button{head.rotation, head.transformPoint(Vec3(0.02f, 0.3f, -0.1f)), 1};
    // Gives the pose of a label asked for at scale 0.5 under the given theme values; head and
    // button stay the same, so differences between the poses come from the theme alone.
    const auto labelWith = [&](float scale, float lift) {
        sizes["ControllerTooltipScale"] = scale;
        sizes["ControllerTooltipYOffset"] = lift;
        rebuildThemeSizes();
        return controllerLabelPose(head, button, 0.5f);
    };
    // All three poses are taken before the theme is restored, and the checks come after, so they
    // work on kept values and leave the theme untouched.
    const Pose natural = labelWith(32, 0), halved = labelWith(16, 0), lifted = labelWith(32, 0.01f);
    restore();
    // A theme scale of 32 leaves the requested 0.5 as it is, and 16 halves it to 0.25.
    EXPECT_NEAR(natural.scale, 0.5f, 1e-6f);
    EXPECT_NEAR(halved.scale, 0.25f, 1e-6f);
    // The theme's scale changes the label's size but not its place.
    EXPECT_LT(length(halved.position - natural.position), 1e-6f);
    // The lift is in the label's frame, whose up is the head's, and grows with the label.
    const Vec3 raised = head.rotation.inverse().rotate(lifted.position - natural.position);
    // The lift of 0.01 is multiplied by the label's scale of 0.5, which gives 0.005, all of it
    // along the head's z.
    EXPECT_NEAR(raised.z, 0.005f, 1e-6f);
    EXPECT_NEAR(raised.x, 0, 1e-6f);
    EXPECT_NEAR(raised.y, 0, 1e-6f);
}

} // namespace
} // namespace zq
