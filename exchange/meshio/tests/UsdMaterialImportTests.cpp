/*
 * Turns small USD stages written as text into engine materials and checks the material and the
 * name of the vertex colour primvar that come out. A test hands its text to the fixture's convert,
 * which opens the stage and calls materialFromUsdShade on /Looks/Look. The inherited material and
 * the cache live as long as one test, so results carry over from call to call, and a test that
 * changes the shader under the same path clears the cache first. The result is read through
 * preview, which yields null for any other material type.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/UsdMaterialImport.h"
#include "libs/usd/Usda.h"
#include "tests/support/LogCapture.h"

namespace meshio {
namespace {

std::shared_ptr<usd::Stage> stageOf(const std::string& text) {
    auto layer = usd::readUsda(text, "looks.usda");
    EXPECT_TRUE(layer.ok()) << (layer.ok() ? std::string() : layer.error());
    return usd::Stage::openLayer(*layer);
}

/// One material "/Looks/Look" whose surface shader has the given id and holds the given lines.
std::string lookWith(std::string_view shaderId, std::string_view lines) {
    // The text goes through fmt, so literal braces are doubled, while braces inside the two
    // arguments would pass through as they are. Reader and Unnamed are in the stage whatever the
    // arguments say, and matter only when the given lines connect an input to them.
    return fmt::format(R"(#usda 1.0
def Scope "Looks" {{
    def Material "Look" {{
        token outputs:surface.connect = </Looks/Look/Surface.outputs:surface>
        def Shader "Surface" {{
            uniform token info:id = "{}"
{}
            token outputs:surface
        }}
        def Shader "Reader" {{
            uniform token info:id = "UsdPrimvarReader_float3"
            string inputs:varname = "Cd"
            float3 outputs:result
        }}
        def Shader "Unnamed" {{
            uniform token info:id = "UsdPrimvarReader_float3"
            float3 outputs:result
        }}
    }}
}}
)",
                       shaderId, lines);
}

class UsdMaterialImport : public ::testing::Test {
protected:
    struct Converted {
        morvane::ResRef<morvane::Material> material;
        std::string colorPrimvar;
    };

    // The primvar name goes in as "displayColor" and may be rewritten by the call, so finding
    // "displayColor" afterwards means that the shader named no other. Each call starts from that
    // name again, also when the material comes from the cache.
    Converted convert(const std::string& text, ImportOptions options = {}, bool doubleSided = false) {
        m_stage = stageOf(text);
        const usd::Material look(m_stage->primAt(usd::ScenePath("/Looks/Look")));
        Converted converted{.colorPrimvar = "displayColor"};
        converted.material =
            materialFromUsdShade(look, "", doubleSided, m_inherited, m_cache, options, converted.colorPrimvar);
        return converted;
    }

    // The pointer is borrowed from the Converted, which must outlive it. Tests assert that it is
    // not null before they read a field.
    static const morvane::DefaultMaterial* preview(const Converted& converted) {
        return dynamic_cast<const morvane::DefaultMaterial*>(converted.material.get());
    }

    // Members are built in the order of declaration and destroyed in reverse, so the resource
    // manager exists before the inherited material is made and goes after it and the cache.
    morvane::ResMan m_resources;
    morvane::ResRef<morvane::Material> m_inherited = whiteDefaultMaterial();
    // The keys seen below are the material's path and its sidedness, such as
    // "/Looks/Look+doubleSided:0". Neither the shader's inputs nor the import options show in
    // them.
    MaterialCache m_cache;
    std::shared_ptr<usd::Stage> m_stage;
};

// Decoding 0.5 from sRGB gives ((0.5 + 0.055) / 1.055)^2.4, about 0.2140. Linear and Auto both
// leave 0.5 alone.
TEST_F(UsdMaterialImport, AConstantColourIsDecodedFromSrgbOnlyWhenTheOptionsSaySo) {
    const struct {
        ColorEncoding encoding;
        float expected;
    } cases[] = {{ColorEncoding::SRGB, 0.2140f}, {ColorEncoding::Linear, 0.5f}, {ColorEncoding::Auto, 0.5f}};
    for (const auto& [encoding, expected] : cases) {
        // The three cases share one path and sidedness, so without this the second would be handed
        // the material made for the first encoding.
        m_cache.clear();
        ImportOptions options;
        options.expectedColorEncoding = encoding;
        // The capture has to stand before the conversion to hold its messages, and being made anew
        // in the loop it holds those of one case.
        morvane::test::LogCapture log(morvane::LogLevel::Debug);
        const Converted converted = convert(lookWith("UsdPreviewSurface", R"(
            color3f inputs:diffuseColor = (0.5, 0.5, 0.5)
            color3f inputs:emissiveColor = (0.5, 0.5, 0.5)
            float inputs:metallic = 0.25
)"),
                                            options);
        const morvane::DefaultMaterial* material = preview(converted);
        ASSERT_TRUE(material) << int(encoding);
        // The tolerance covers the four digits to which 0.2140 is rounded.
        EXPECT_NEAR(material->diffuseColor.r, expected, 1e-3) << int(encoding);
        EXPECT_NEAR(material->diffuseColor.b, expected, 1e-3) << int(encoding);
        EXPECT_EQ(material->diffuseColor.a, 1.0f);
        EXPECT_NEAR(material->emissiveColor.g, expected, 1e-3) << int(encoding);
        // Metallic is a plain number and no colour, so it stays 0.25 under each encoding, a value
        // that a float holds exactly.
        EXPECT_EQ(material->metallic, 0.25f);
        // Roughness was not authored, so it keeps the import's start value.
        EXPECT_EQ(material->roughness, 0.87f);
        EXPECT_EQ(converted.colorPrimvar, "displayColor");
        // The log shows the colours as the file gives them, whatever the material makes of them.
        EXPECT_TRUE(log.contains("Found diffuse color on material /Looks/Look+doubleSided:0: 0.5 0.5 0.5"))
            << int(encoding);
        EXPECT_TRUE(log.contains("Found emissive color on material /Looks/Look+doubleSided:0: 0.5 0.5 0.5"))
            << int(encoding);
    }
}

// Metallic has both a value of its own, 0.25, and a connection to 0.75, and its own value wins.
// Roughness and emissive have a connection alone, which is not followed.
TEST_F(UsdMaterialImport, OnlyTheDiffuseColourIsReadThroughAConnectionTheOtherInputsAreTheirOwnConstants) {
    const Converted converted = convert(R"(#usda 1.0
def Scope "Looks" {
    def Material "Look" {
        token outputs:surface.connect = </Looks/Look/Surface.outputs:surface>
        color3f inputs:tint = (0.3, 0.3, 0.3)
        float inputs:shine = 0.75
        color3f inputs:glow = (0.2, 0.4, 0.6)
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/Look.inputs:tint>
            float inputs:metallic = 0.25
            float inputs:metallic.connect = </Looks/Look.inputs:shine>
            float inputs:roughness.connect = </Looks/Look.inputs:shine>
            color3f inputs:emissiveColor.connect = </Looks/Look.inputs:glow>
            token outputs:surface
        }
    }
}
)");
    const morvane::DefaultMaterial* material = preview(converted);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->diffuseColor, (morvane::color4{0.3f, 0.3f, 0.3f, 1}));
    EXPECT_EQ(material->metallic, 0.25f);
    // Inputs with no value of their own keep the start values.
    EXPECT_EQ(material->roughness, 0.87f);
    EXPECT_EQ(material->emissiveColor, (morvane::color4{0, 0, 0, 1}));
}

TEST_F(UsdMaterialImport, APrimvarReaderNamesTheColourPrimvarAndTheEmissiveOneDecides) {
    // The third case connects both colours: the diffuse reader has no name and would leave
    // "displayColor", but the emissive one names "Cd", and that is the name reported.
    const struct {
        std::string_view what;
        std::string lines;
        std::string_view primvar;
        morvane::color4 emissive;
    } cases[] = {
        {"diffuse reader with a name",
         "            color3f inputs:diffuseColor.connect = </Looks/Look/Reader.outputs:result>",
         "Cd",
         {0, 0, 0, 1}},
        {"diffuse reader without a name",
         "            color3f inputs:diffuseColor.connect = </Looks/Look/Unnamed.outputs:result>",
         "displayColor",
         {0, 0, 0, 1}},
        {"both readers",
         "            color3f inputs:diffuseColor.connect = </Looks/Look/Unnamed.outputs:result>\n"
         "            color3f inputs:emissiveColor.connect = </Looks/Look/Reader.outputs:result>",
         "Cd",
         {1, 1, 1, 0}},
    };
    for (const auto& [what, lines, primvar, emissive] : cases) {
        m_cache.clear();
        const Converted converted = convert(lookWith("UsdPreviewSurface", lines));
        const morvane::DefaultMaterial* material = preview(converted);
        ASSERT_TRUE(material) << what;
        EXPECT_EQ(converted.colorPrimvar, primvar) << what;
        // A colour that a primvar feeds is no constant: the material leaves it to the vertices.
        EXPECT_EQ(material->diffuseColor, (morvane::color4{1, 1, 1, 0})) << what;
        // Without a connection the emissive colour stays at its start, black with alpha 1. Fed by
        // a reader it becomes white with alpha 0, the same mark that the diffuse colour carries.
        EXPECT_EQ(material->emissiveColor, emissive) << what;
        // Another mesh bound to the material takes it from the cache, and its colours from the same primvar.
        const Converted again = convert(lookWith("UsdPreviewSurface", lines));
        // The cache is not cleared between the two calls, so the pointers must match. The name
        // began as "displayColor" again, so "Cd" has to be handed out along with a cached material
        // too.
        EXPECT_EQ(again.material.get(), converted.material.get()) << what;
        EXPECT_EQ(again.colorPrimvar, primvar) << what;
    }
}

TEST_F(UsdMaterialImport, EachSidednessHasAMaterialOfItsOwnAndAnotherShaderKeepsTheInheritedOne) {
    // This string hides the fixture's preview method for the rest of the test, which compares
    // materials by pointer alone.
    const std::string preview = lookWith("UsdPreviewSurface", "            color3f inputs:diffuseColor = (0, 0, 1)");
    const Converted single = convert(preview, {}, false);
    const Converted twice = convert(preview, {}, false);
    const Converted both = convert(preview, {}, true);
    EXPECT_EQ(single.material.get(), twice.material.get());
    EXPECT_NE(single.material.get(), both.material.get());
    EXPECT_NE(single.material.get(), m_inherited.get());
    EXPECT_TRUE(m_cache.contains("/Looks/Look+doubleSided:0"));
    EXPECT_TRUE(m_cache.contains("/Looks/Look+doubleSided:1"));

    // The path is the same as above, so a cached preview material would otherwise answer for the
    // unsupported shader.
    m_cache.clear();
    morvane::test::LogCapture log;
    const Converted other = convert(lookWith("ND_standard_surface_surfaceshader", ""));
    const Converted again = convert(lookWith("ND_standard_surface_surfaceshader", ""));
    EXPECT_EQ(other.material.get(), m_inherited.get());
    EXPECT_EQ(again.material.get(), m_inherited.get());
    // Two conversions, one message: the second must return the inherited material without logging
    // again, which is why the cache is left alone between them.
    EXPECT_EQ(log.count("Found unsupported shader: ND_standard_surface_surfaceshader"), 1);
}

} // namespace
} // namespace meshio
