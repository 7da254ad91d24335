#include <gmock/gmock.h>

#include <map>
#include <typeindex>

#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainSceneView.h"

namespace morvane::test {
namespace {

TEST(SystemClasses, EveryReflectedClassHasOneNodeWhichItsTypeAndItsNameFind) {
    const RTTIRegistry& registry = RTTIRegistry::instance();
    std::map<std::type_index, int> nodesOfType;
    for (const RTTIClass* node : registry.classes()) {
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
        EXPECT_EQ(std::ranges::count(BaseSystem::rttiClass().derived(), &node), 1) << name;
    }
}

TEST(SystemClasses, AnArchiveMakesNoMainViewNorABareView) {
    for (const std::string_view text : {"MainSceneView: {}\n", "SceneView: {}\n"}) {
        YAMLArchiveReader reader(text, YamlMode::Object);
        std::unique_ptr<RTTIObject> view;
        EXPECT_FALSE(reader.readPolymorphic(SceneView::rttiClass(), view)) << text;
        EXPECT_EQ(view, nullptr) << text;
    }
}

} // namespace
} // namespace morvane::test
