/*
 * These tests read the global tables that classes, system dependencies and enum names register
 * themselves in, and check that lookups in them agree with each other. They also read small YAML
 * texts to see which view classes an archive can create. That depends on the global render device,
 * which one test takes away for a moment and puts back.
 */
#include <gmock/gmock.h>

#include <map>
#include <typeindex>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/VertexTypeSystem.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/SceneLights.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainSceneView.h"
#include "engine/render/view/ShadowSceneView.h"

namespace morvane::test {
namespace {

TEST(SystemClasses, EveryReflectedClassHasOneNodeWhichItsTypeAndItsNameFind) {
    const RTTIRegistry& registry = RTTIRegistry::instance();
    std::map<std::type_index, int> nodesOfType;
    for (const RTTIClass* node : registry.classes()) {
        // Counted apart from the lookups, because a class registered twice would show there as a
        // mismatch on one node without telling how many there are.
        ++nodesOfType[node->type()];
        EXPECT_EQ(registry.findByType(node->type()), node) << node->name();
        EXPECT_EQ(registry.findByName(node->name()), node) << node->name();
    }
    for (const auto& [type, count] : nodesOfType)
        EXPECT_EQ(count, 1) << type.name();

    const struct {
        const RTTIClass& node;
        std::string_view name;
    } systems[] = {{OffscreenRender::rttiClass(), "OffscreenRender"},
                   {RenderTargetPoolSystem::rttiClass(), "RenderTargetPoolSystem"},
                   {Ssao::rttiClass(), "Ssao"}};
    for (const auto& [node, name] : systems) {
        EXPECT_EQ(node.name(), name);
        EXPECT_EQ(node.parent(), &BaseSystem::rttiClass()) << name;
        // The link is checked from both ends: the class names its parent, and the parent lists the
        // class exactly once, so a repeated registration fails too.
        EXPECT_EQ(std::ranges::count(BaseSystem::rttiClass().derived(), &node), 1) << name;
    }
}

TEST(SystemClasses, TheRendererDeclaresWhatMustStartBeforeItAndWhatMustOnlyBeThere) {
    // Counts the declarations of one pair by strength instead of stopping at the first, so that
    // duplicates and contradictions stay visible.
    const auto declared = [](const std::type_info& dependent, const std::type_info& dependency) {
        int strong = 0, weak = 0;
        for (const SystemDependency& declaration : systemDependencyDeclarations()) {
            if (declaration.system == dependent && declaration.dependency == dependency)
                ++(declaration.strong ? strong : weak);
        }
        return std::pair(strong, weak);
    };
    const struct {
        const std::type_info& dependent;
        const std::type_info& dependency;
        bool strong;
    } expected[] = {
        {typeid(SceneView), typeid(RenderDeviceSystem), false},
        {typeid(MainSceneView), typeid(RenderTargetPoolSystem), true},
        {typeid(MainSceneView), typeid(RenderDeviceSystem), false},
        {typeid(MainSceneView), typeid(Ssao), false},
        {typeid(ShadowSceneView), typeid(RenderDeviceSystem), false},
        {typeid(Ssao), typeid(RenderDeviceSystem), true},
        {typeid(OffscreenRender), typeid(RenderDeviceSystem), true},
        {typeid(OffscreenRender), typeid(SceneGraph), false},
        {typeid(DefaultMaterial), typeid(RenderDeviceSystem), true},
        {typeid(DefaultMaterial), typeid(VertexTypeSystem), false},
    };
    for (const auto& [dependent, dependency, strong] : expected) {
        // A strong dependency must read exactly (1, 0) and a weak one (0, 1). A pair declared
        // twice, or once in each strength, gives (2, 0) or (1, 1) and fails.
        EXPECT_EQ(declared(dependent, dependency), strong ? std::pair(1, 0) : std::pair(0, 1))
            << dependent.name() << " on " << dependency.name();
    }
}

TEST(SystemClasses, AnArchiveMakesNoMainViewNorABareView) {
    for (const std::string_view text : {"MainSceneView: {}\n", "SceneView: {}\n"}) {
        YAMLArchiveReader reader(text, YamlMode::Object);
        std::unique_ptr<RTTIObject> view;
        // Both names lie within the requested base class, so it is not a mismatch of type that
        // makes the read fail. The result must stay null as well, since a caller may look at the
        // pointer alone.
        EXPECT_FALSE(reader.readPolymorphic(SceneView::rttiClass(), view)) << text;
        EXPECT_EQ(view, nullptr) << text;
    }
}

TEST(SystemClasses, AnArchiveMakesAShadowViewOnlyWhileARenderDeviceExists) {
    // The same text is read both times, so the device is the one thing that differs between the
    // two results.
    const auto read = [] {
        YAMLArchiveReader reader("ShadowSceneView: {}\n", YamlMode::Object);
        std::unique_ptr<RTTIObject> view;
        const bool done = reader.readPolymorphic(SceneView::rttiClass(), view);
        return std::pair(done, std::move(view));
    };
    RenderDevice& device = sharedDevice();
    // The global must already point at the shared device, or the first read would not test what it
    // claims and the restore below would change the state for other tests.
    ASSERT_EQ(gRenderDevice, &device);
    const auto [withDevice, view] = read();
    EXPECT_TRUE(withDevice);
    ASSERT_NE(view, nullptr);
    // The read asks for the base class, so the dynamic class shows that the name in the text chose
    // the type.
    EXPECT_EQ(&view->getRTTIClass(), &ShadowSceneView::rttiClass());

    gRenderDevice = nullptr;
    const auto [withoutDevice, none] = read();
    // Put back before the checks, so that the tests after this one find the device even when an
    // expectation fails. The device itself was never destroyed.
    gRenderDevice = &device;
    EXPECT_FALSE(withoutDevice);
    EXPECT_EQ(none, nullptr);
}

TEST(SystemClasses, LightFalloffNamesReadBackAndRefuseOthers) {
    const EnumSerialization& names = enumTable<LightFalloff>();
    // Fixes the order of the names as well as the set: an added, missing or moved name fails.
    EXPECT_THAT(names.names(), testing::ElementsAre("Deprecated", "InvSquare"));
    EXPECT_EQ(names.find("InvSquare"), int32_t(LightFalloff::InvSquare));
    EXPECT_EQ(names.find("Deprecated"), int32_t(LightFalloff::Deprecated));
    // An unknown name gives no value at all rather than a default that could pass for a real
    // falloff.
    EXPECT_EQ(names.find("Linear"), std::nullopt);
}

} // namespace
} // namespace morvane::test
