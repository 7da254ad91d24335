/*
 * Tests CoMesh through its reflected attributes: their order and initial values, the two that
 * share the tint, and the trip through YAML, binary archives and cloning. The fixture registers
 * the resource types before a test body names a resource by path. For the round trips, changed()
 * supplies a component, yamlOf() and readYaml() carry it through text, and expectSame() compares
 * the outcome field by field. The last tests cover class names, an enum value without a name and a
 * number cut short.
 */
#include <gtest/gtest.h>

#include "engine/gpu/TextureLoading.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/reflect/YAMLArchiveWriter.h"
#include "engine/render/mesh/CoMesh.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

class MeshComponent : public testing::Test {
protected:
    MeshComponent() {
        registerResourceTypes(resources);
        registerTextureResources(resources);
    }
    // Runs after the test body's components and references are gone, and before the resources
    // member itself is destroyed.
    ~MeshComponent() override { resources.unloadAll(); }

    /// Every attribute away from its initial value.
    static std::unique_ptr<CoMesh> changed() {
        // An attribute lost on the way shows up in expectSame() only because its value here is not
        // the initial one, so a new attribute belongs in both functions. The tint's four fractions
        // differ from each other, which exposes swapped channels, and are exact in binary, which
        // lets them be compared for equality after a trip through text.
        auto component = std::make_unique<CoMesh>();
        component->shadowCaster = false;
        component->vertexColorsEnabled = false;
        component->onlyInScreenShot = true;
        component->tintColor = {0.5f, 0.25f, 0.125f, 0.75f};
        component->setMesh(ResRef<Mesh>("models/chair.binmesh"));
        component->overrideMaterial = ResRef<Material>("materials/red.material");
        component->lightmap = ResRef<Texture>("textures/chair_light.dds");
        component->renderMode = CoMesh::RenderMode::Wireframe;
        component->setActive(false);
        return component;
    }

    static void expectSame(const CoMesh& read, const CoMesh& written) {
        EXPECT_EQ(read.shadowCaster, written.shadowCaster);
        EXPECT_EQ(read.vertexColorsEnabled, written.vertexColorsEnabled);
        EXPECT_EQ(read.onlyInScreenShot, written.onlyInScreenShot);
        EXPECT_EQ(read.tintColor, written.tintColor);
        EXPECT_EQ(read.getMesh(), written.getMesh());
        EXPECT_EQ(read.overrideMaterial, written.overrideMaterial);
        EXPECT_EQ(read.lightmap, written.lightmap);
        EXPECT_EQ(read.renderMode, written.renderMode);
        EXPECT_EQ(read.isActive(), written.isActive());
    }

    static std::string yamlOf(const RTTIObject& object) {
        YAMLArchiveWriter writer(YamlMode::Object);
        writer.writeObject(&object);
        return writer.finish();
    }

    static std::unique_ptr<RTTIObject> readYaml(std::string_view text) {
        YAMLArchiveReader reader(text, YamlMode::Object);
        std::unique_ptr<RTTIObject> object;
        // Null stands both for a failed read and for one that made no object; whatever a failed
        // read left in object is destroyed here.
        return reader.readPolymorphic(Component::rttiClass(), object) ? std::move(object) : nullptr;
    }

    ResMan resources;
};

TEST_F(MeshComponent, ListsItsAttributesInOrderAfterTheComponentsOwn) {
    std::vector<std::string_view> names;
    for (const RTTIAttribute* attribute : CoMesh::rttiClass().attributes())
        names.push_back(attribute->name());
    EXPECT_EQ(names, (std::vector<std::string_view>{"Active", "ShadowCaster", "Mesh", "OverrideMaterial", "TintColor",
                                                    "TintAlpha", "Lightmap", "RenderMode", "VertexColorsEnabled",
                                                    "OnlyInScreenShot"}));
    for (const RTTIAttribute* attribute : CoMesh::rttiClass().attributes())
        if (attribute->name() != "Active") EXPECT_TRUE(attribute->hasAnyFlag(AttributeFlag::Component));

    const CoMesh fresh;
    EXPECT_TRUE(fresh.shadowCaster);
    EXPECT_TRUE(fresh.vertexColorsEnabled);
    EXPECT_FALSE(fresh.onlyInScreenShot);
    EXPECT_EQ(fresh.tintColor, (color4{1, 1, 1, 1}));
    EXPECT_EQ(fresh.getTintAlpha(), 1);
    EXPECT_EQ(fresh.renderMode, CoMesh::RenderMode::Default);
    EXPECT_TRUE(fresh.getMesh().empty() && fresh.overrideMaterial.empty() && fresh.lightmap.empty());
}

TEST_F(MeshComponent, TintAlphaIsTheTintColoursFourthComponent) {
    CoMesh component;
    const RTTIAttribute& alpha = *CoMesh::rttiClass().findAttribute("TintAlpha");
    const RTTIAttribute& color = *CoMesh::rttiClass().findAttribute("TintColor");
    // Both attributes work on one colour. Writing 0.25 here turns white into (1, 1, 1, 0.25), and
    // the colour written next is read back through TintAlpha as 0.75.
    alpha.setFromAny(component, Any(0.25f));
    EXPECT_EQ(component.tintColor, (color4{1, 1, 1, 0.25f}));
    color.setFromAny(component, Any(color4{0.5f, 0.5f, 0.5f, 0.75f}));
    EXPECT_EQ(any_cast<float>(alpha.getAsAny(component)), 0.75f);
    // Without the suffix 0.5 is a double, and the attribute takes a float: the type held in the
    // Any must match, as nothing converts it.
    EXPECT_THROW(alpha.setFromAny(component, Any(0.5)), bad_any_cast);
}

TEST_F(MeshComponent, SettingTheMeshDoesNotLoadIt) {
    // Naming a resource by path asks for it; storing the reference must ask nothing more.
    const ResRef<Mesh> mesh("models/absent.binmesh");
    // Counted after the reference is made, because making it already asks for a load; from here on
    // the number must not change.
    const size_t asked = resources.pendingLoads();
    CoMesh component;
    component.setMesh(mesh);
    EXPECT_EQ(component.getMesh(), mesh);
    EXPECT_EQ(component.getMesh().get(), nullptr);
    EXPECT_EQ(resources.pendingLoads(), asked);
}

TEST_F(MeshComponent, SurvivesYamlAndBinaryArchivesAndCloning) {
    const std::unique_ptr<CoMesh> written = changed();

    const std::unique_ptr<RTTIObject> fromYaml = readYaml(yamlOf(*written));
    ASSERT_TRUE(fromYaml) << yamlOf(*written);
    ASSERT_EQ(&fromYaml->getRTTIClass(), &CoMesh::rttiClass());
    expectSame(static_cast<const CoMesh&>(*fromYaml), *written);

    BinaryArchiveWriter writer;
    writer.writeRecord(CoMesh::rttiClass(), *written);
    const std::vector<std::byte> bytes = writer.takeBytes();
    // The YAML text names the class to create, whereas this record is read into an object that
    // exists already, still at its initial values.
    CoMesh fromBinary;
    BinaryArchiveReader reader(bytes, kCurrentArchiveVersion);
    ASSERT_TRUE(reader.readAttributes(CoMesh::rttiClass(), fromBinary));
    // Nothing left over means that the reader took as many bytes as the writer wrote for the same
    // attributes.
    EXPECT_EQ(reader.remaining(), 0u);
    expectSame(fromBinary, *written);

    const std::unique_ptr<RTTIObject> clone = written->clone();
    ASSERT_EQ(&clone->getRTTIClass(), &CoMesh::rttiClass());
    expectSame(static_cast<const CoMesh&>(*clone), *written);
}

TEST_F(MeshComponent, WritesEveryAttributeEvenAtItsInitialValue) {
    const std::string text = yamlOf(CoMesh());
    for (const std::string_view name : {"ShadowCaster", "Mesh", "OverrideMaterial", "TintColor", "TintAlpha",
                                        "Lightmap", "RenderMode: Default", "VertexColorsEnabled", "OnlyInScreenShot"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
}

TEST_F(MeshComponent, StaticMeshEntriesMakeMeshComponentsAndSkinnedOnesNothing) {
    EXPECT_EQ(RTTIRegistry::instance().findByName("CoStaticMesh"), &CoMesh::rttiClass());
    // TintAlpha is given without TintColor, so it changes the fourth component alone: the tint
    // becomes (1, 1, 1, 0.5), its other three still at their initial 1.
    const std::unique_ptr<RTTIObject> alias =
        readYaml("CoStaticMesh:\n  RenderMode: Wireframe\n  TintAlpha: 0.5\n  OnlyInScreenShot: true\n");
    ASSERT_TRUE(alias);
    ASSERT_EQ(&alias->getRTTIClass(), &CoMesh::rttiClass());
    const auto& component = static_cast<const CoMesh&>(*alias);
    EXPECT_EQ(component.renderMode, CoMesh::RenderMode::Wireframe);
    EXPECT_EQ(component.tintColor, (color4{1, 1, 1, 0.5f}));
    EXPECT_TRUE(component.onlyInScreenShot);

    const RTTIClass& skinned = CoSkinnedMesh::rttiClass();
    EXPECT_EQ(skinned.parent(), &CoMesh::rttiClass());
    EXPECT_EQ(skinned.attributes().size(), CoMesh::rttiClass().attributes().size());
    EXPECT_TRUE(skinned.isA(Component::rttiClass()));
    // Being a Component with as many attributes as CoMesh does not make it readable: an entry
    // under this name yields no object, while the alias above yields a CoMesh.
    EXPECT_EQ(readYaml("CoSkinnedMesh:\n  ShadowCaster: false\n"), nullptr);
}

TEST_F(MeshComponent, AnUnnamedRenderModeIsWrittenAsInvalidAndNotReadBack) {
    CoMesh component;
    component.renderMode = static_cast<CoMesh::RenderMode>(2);
    std::string text;
    {
        // The braces end the expectation after this one write, so that it does not cover the read
        // and the second write below.
        const ExpectAssertion invalid("Serializer does not support writing invalid enum values", 1);
        text = yamlOf(component);
    }
    EXPECT_NE(text.find("RenderMode: invalid(2)"), std::string::npos) << text;
    // One unreadable attribute rejects the whole component, rather than leaving RenderMode at
    // Default.
    EXPECT_EQ(readYaml(text), nullptr);

    component.renderMode = CoMesh::RenderMode::Wireframe;
    EXPECT_NE(yamlOf(component).find("RenderMode: Wireframe"), std::string::npos);
}

TEST_F(MeshComponent, OldBinaryArchivesStoreTheRenderModeAsANumber) {
    constexpr int kNumberedEnums = 1008;
    const RTTIAttribute& mode = *CoMesh::rttiClass().findAttribute("RenderMode");
    for (const size_t stored : {4u, 3u}) {
        const std::vector<std::byte> bytes = [&] {
            // The number 1 with its low byte first: 01 00 00 00 reads as Wireframe. Resizing to 3
            // drops the last byte and leaves a number cut short.
            std::vector<std::byte> number(4);
            number[0] = std::byte{1};
            number.resize(stored);
            return number;
        }();
        CoMesh component;
        BinaryArchiveReader reader(bytes, kNumberedEnums);
        EXPECT_EQ(mode.readBinary(reader, component), stored == 4) << stored;
        // A failed read takes nothing: the 3 bytes remain and the mode stays Default, whereas the
        // whole number is consumed to its last byte.
        EXPECT_EQ(reader.remaining(), stored == 4 ? 0u : stored);
        EXPECT_EQ(component.renderMode, stored == 4 ? CoMesh::RenderMode::Wireframe : CoMesh::RenderMode::Default);
    }
}

} // namespace
} // namespace morvane::test
