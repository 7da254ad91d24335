#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <set>

#include "editor/feedback/ControllerModels.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Path.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::XrInputType;
namespace settings = morvane::settings;

TEST(ControllerModels, ALeftHandedUsersPrimaryModelIsDrawnInTheLeftHand) {
    InputBinder input;
    const morvane::Pose primary{{}, {-0.2f, 0, 1}, 1}, support{{}, {0.2f, 0, 1}, 1};
    input.state(NamedInput::RugFromPrimaryDevice).pose = primary;
    input.state(NamedInput::RugFromSupportDevice).pose = support;
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        settings::isLeftHanded3d.set(leftHanded);
        EXPECT_EQ(ControllerModels::isPrimaryHand(0), leftHanded);
        EXPECT_EQ(ControllerModels::handPose(input, 0), leftHanded ? primary : support);
        EXPECT_EQ(ControllerModels::handPose(input, 1), leftHanded ? support : primary);
    }
    settings::isLeftHanded3d.set(false);
}

TEST(ControllerModels, EachControllerKindHasItsModelAndPassthroughItsOwn) {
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
    settings::usePassControls.set(false);
    EXPECT_EQ(controllerModelPaths(XrInputType::Touch, XrInputType::Touch, true).left, "xrmodels/QuestLeft.glb");
    settings::usePassControls.set(true);
    settings::handRight.set("xrmodels/Mine.glb");
    EXPECT_EQ(controllerModelPaths(XrInputType::Index, XrInputType::Index, false).right, "xrmodels/Mine.glb");
    settings::handRight.set("");
}

TEST(ControllerModels, EveryModelFileCarriesTheThirteenButtonAnchorsAsAnotherReaderSeesThem) {
    for (const char* name :
         {"QuestLeft", "QuestRight", "QuestLeftPro", "QuestRightPro", "KnucklesLeft", "KnucklesRight", "XREliteLeft",
          "XREliteRight", "PenRot", "PassthroughLeft", "PassthroughRight"}) {
        const std::string file =
            morvane::Path(morvane::PathRoot::DataDirectory, std::string("xrmodels/") + name + ".glb").toString();
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file, 0);
        ASSERT_NE(scene, nullptr) << file << ": " << importer.GetErrorString();
        std::set<std::string> nodes;
        const auto collect = [&](const auto& self, const aiNode* node) -> void {
            nodes.insert(node->mName.C_Str());
            for (unsigned i = 0; i < node->mNumChildren; ++i)
                self(self, node->mChildren[i]);
        };
        collect(collect, scene->mRootNode);
        for (const char* anchor : ControllerModel::kAnchorNames)
            EXPECT_TRUE(nodes.contains(anchor)) << name << " lacks " << anchor;
        EXPECT_GE(scene->mNumMeshes, 2u) << name;
        // A controller fits in a hand.
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            for (unsigned v = 0; v < scene->mMeshes[m]->mNumVertices; ++v) {
                const aiVector3D& p = scene->mMeshes[m]->mVertices[v];
                EXPECT_LT(p.Length(), 0.2f) << name;
            }
    }
}

TEST(ControllerModels, TurningAPoseAboutAPointKeepsThePointsPlace) {
    const Pose pose{Quat(), Vec3(1, 0, 0), 1};
    const Quat halfTurn = quatFromAxisAngle(Vec3::unitZ(), morvane::kPi);
    const Pose turned = rotatePoseAbout(pose, Vec3(0, 0, 0), halfTurn);
    EXPECT_NEAR(length(turned.position - Vec3(-1, 0, 0)), 0, 1e-6);
    EXPECT_NEAR(std::abs(dot(turned.rotation, halfTurn)), 1, 1e-6);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

struct Extent {
    Vec3 low{morvane::kInfinity}, high{-morvane::kInfinity};
    void extend(Vec3 p) {
        low = min(low, p);
        high = max(high, p);
    }
};

TEST(ControllerModels, AButtonsLabelFacesTheEyesCentredBeforeAPlateThatItsMeasuredTextFits) {
    morvane::FontSystem fonts;
    const Pose placement{Quat(), Vec3(0.1f, 0.2f, 0.3f), 1};
    float lastWidth = 0;
    for (const std::string_view text : {"Undo", "Switch Tool Polarity"}) {
        morvane::PrimitiveDraw draw(fonts);
        const Vec2 plate = drawControllerLabel(draw, text, placement);
        const auto& layer = draw.lists().layer(morvane::DebugDrawPass::Opaque);
        ASSERT_FALSE(layer.triangleIndices.empty()) << text;
        Extent drawnPlate, glyphs;
        for (const auto& vertex : layer.vertices)
            drawnPlate.extend(vertex.position - placement.position);
        const auto& runs = draw.lists().cell(morvane::GlyphProgramSet::Glyph, morvane::GlyphPass::Scene).runs;
        ASSERT_FALSE(runs.empty()) << text;
        for (const auto& vertex : draw.lists().glyphs.vertices)
            glyphs.extend(transformPoint(runs.front().transform, Vec3(vertex.position, 0)) - placement.position);

        // The plate is as wide and as tall as the answer, centred on the label's place, just behind the text.
        EXPECT_NEAR(drawnPlate.high.x - drawnPlate.low.x, plate.x, 1e-6f) << text;
        EXPECT_NEAR(drawnPlate.high.z - drawnPlate.low.z, plate.y, 1e-6f) << text;
        EXPECT_NEAR(drawnPlate.high.x + drawnPlate.low.x, 0, 1e-6f) << text;
        EXPECT_NEAR(drawnPlate.high.z + drawnPlate.low.z, 0, 1e-6f) << text;
        EXPECT_LT(drawnPlate.high.y, glyphs.low.y + 1e-6f) << text;
        // The text lies within it, with room to spare on both sides and about its middle.
        EXPECT_GT(glyphs.low.x, drawnPlate.low.x) << text;
        EXPECT_LT(glyphs.high.x, drawnPlate.high.x) << text;
        EXPECT_GT(glyphs.low.z, drawnPlate.low.z) << text;
        EXPECT_LT(glyphs.high.z, drawnPlate.high.z) << text;
        EXPECT_NEAR(glyphs.high.x + glyphs.low.x, 0, 0.1f * plate.x) << text;
        EXPECT_GT(plate.x, lastWidth) << text;
        lastWidth = plate.x;
    }

    // Standing off a button before the eyes, the label reads from left to right with its text before its plate,
    // nearer to the eyes than the button.
    const Pose head{quatFromAxisAngle(Vec3::unitZ(), 0.7f), Vec3(0.3f, -0.2f, 1.5f), 1};
    const Pose button{head.rotation * quatFromAxisAngle(Vec3::unitZ(), morvane::kPi),
                      head.transformPoint(Vec3(0.02f, 0.3f, -0.1f)), 1};
    const Pose label = controllerLabelPose(head, button, 1);
    EXPECT_LT(length(label.position - head.position), length(button.position - head.position) - 0.01f);
    morvane::PrimitiveDraw seen(fonts);
    drawControllerLabel(seen, "Lower", label);
    const auto& run = seen.lists().cell(morvane::GlyphProgramSet::Glyph, morvane::GlyphPass::Scene).runs.front();
    const auto& glyphVertices = seen.lists().glyphs.vertices;
    ASSERT_GE(glyphVertices.size(), 8u);
    const auto inHead = [&](Vec2 layout) {
        return head.inverse().transformPoint(transformPoint(run.transform, Vec3(layout, 0)));
    };
    const Vec3 first = inHead(glyphVertices.front().position), last = inHead(glyphVertices.back().position);
    EXPECT_LT(first.x, last.x) << "read from the head, the first letter comes first";
    const Vec3 plateCorner =
        head.inverse().transformPoint(seen.lists().layer(morvane::DebugDrawPass::Opaque).vertices.front().position);
    EXPECT_GT(plateCorner.y, std::max(first.y, last.y)) << "the plate stands behind the text";

    // A text that lays out no glyph has no plate either.
    morvane::PrimitiveDraw draw(fonts);
    EXPECT_EQ(drawControllerLabel(draw, "   ", placement), Vec2());
    EXPECT_TRUE(draw.lists().layer(morvane::DebugDrawPass::Opaque).empty());
}

TEST(ControllerModels, TheThemeSizesAndLiftsAControllerLabel) {
    auto& sizes = applicationThemeMaps().sizes;
    const auto restore = [kept = sizes] { applicationThemeMaps().sizes = kept, rebuildThemeSizes(); };
    const Pose head{quatFromAxisAngle(Vec3::unitZ(), 0.7f), Vec3(0.3f, -0.2f, 1.5f), 1};
    const Pose button{head.rotation, head.transformPoint(Vec3(0.02f, 0.3f, -0.1f)), 1};
    const auto labelWith = [&](float scale, float lift) {
        sizes["ControllerTooltipScale"] = scale;
        sizes["ControllerTooltipYOffset"] = lift;
        rebuildThemeSizes();
        return controllerLabelPose(head, button, 0.5f);
    };
    const Pose natural = labelWith(32, 0), halved = labelWith(16, 0), lifted = labelWith(32, 0.01f);
    restore();
    EXPECT_NEAR(natural.scale, 0.5f, 1e-6f);
    EXPECT_NEAR(halved.scale, 0.25f, 1e-6f);
    EXPECT_LT(length(halved.position - natural.position), 1e-6f);
    // The lift is in the label's frame, whose up is the head's, and grows with the label.
    const Vec3 raised = head.rotation.inverse().rotate(lifted.position - natural.position);
    EXPECT_NEAR(raised.z, 0.005f, 1e-6f);
    EXPECT_NEAR(raised.x, 0, 1e-6f);
    EXPECT_NEAR(raised.y, 0, 1e-6f);
}

} // namespace
} // namespace zq
