/*
 * Starts a composition that holds only the GUI rendering system and checks that the start fails
 * with one assertion for each absent dependency, before any renderer exists.
 */
#include <algorithm>

#include <gmock/gmock.h>

#include "editor/feedback/GuiRenderingSystem.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/entity/SystemComposition.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

using testing::HasSubstr;

TEST(GuiRenderingSystem, NoRendererIsMadeWithoutTheDeviceTheSceneGraphAndTheClippingSystemStartedFirst) {
    std::vector<SystemDependency> declared;
    std::ranges::copy_if(systemDependencyDeclarations(), std::back_inserter(declared),
                         [](const SystemDependency& edge) { return edge.system == typeid(GuiRenderingSystem); });
    // This also holds for an empty list; the three messages expected below are what prove that the
    // dependencies are declared.
    EXPECT_TRUE(std::ranges::all_of(declared, &SystemDependency::strong));

    MorvaneScene scene;
    SystemComposition composition;
    const GuiRenderingSystem& rendering = composition.add<GuiRenderingSystem>();
    // Both expectations have to exist before start runs, as that is when the assertions fire:
    // three for single dependencies and one summary.
    const test::ExpectAssertion each{"Composition is missing an instance for", 3};
    const test::ExpectAssertion summary{"Composition is missing instances.", 1};
    EXPECT_EQ(composition.start(scene, declared), CompositionResult::MissingInstances);
    EXPECT_THAT(each.messages(),
                testing::UnorderedElementsAre(HasSubstr("for RenderDeviceSystem"), HasSubstr("for SceneGraph"),
                                              HasSubstr("for UiClippingSystem")));
    EXPECT_EQ(rendering.portals, nullptr);
    EXPECT_EQ(rendering.primitivePreview, nullptr);
}

} // namespace
} // namespace morvane
