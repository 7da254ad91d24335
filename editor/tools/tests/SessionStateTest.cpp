#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/core/EnumTable.h"
#include "engine/core/File.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace zq;

struct SessionState : testing::Test, ToolsFixture {
    ~SessionState() override { sessionState.deleteFile(); }

    /// A coordinator that starts from the file, as the next run does.
    Coordinator nextRun() { return Coordinator(editor, true, sessionState); }
    void writeFile(std::string_view text) { ASSERT_TRUE(sessionState.open(OpenMode::Write)->writeAll(text)); }
    nlohmann::json savedFile() const { return nlohmann::json::parse(sessionState.readAll().value_or("{}")); }
};

TEST_F(SessionState, SettingsSurviveARestartWithTheBrushBackAtItsDefaultSize) {
    // The first frame writes the file.
    ASSERT_TRUE(sessionState.exists());
    *coordinator->hardness.entry(ToolName::Paint, InputType::Mouse) = 0.25f;
    *coordinator->placementMode.entry(ToolName::Erase, InputType::Spatial) = int32_t(PlacementMode::Surface);
    ShapeParams& brush = *coordinator->primitiveParameters.entry(ToolName::Morvane, InputType::Mouse);
    brush.halfExtent = Vec3(0.3f);
    brush.taper = 0.5f;
    brush.radius = 0.125f;
    brush.endpoint.position = {0, 0, -0.25f};
    frames(1);
    EXPECT_EQ(savedFile()["tool_states"]["_metadata"]["required_schema"], 3);

    const Coordinator next = nextRun();
    EXPECT_EQ(*next.hardness.entry(ToolName::Paint, InputType::Mouse), 0.25f);
    EXPECT_EQ(*next.placementMode.entry(ToolName::Morvane, InputType::Spatial), int32_t(PlacementMode::Surface));
    EXPECT_EQ(*next.placementMode.entry(ToolName::Morvane, InputType::Mouse), int32_t(PlacementMode::Gizmo));
    const ShapeParams& loaded = *next.primitiveParameters.entry(ToolName::Morvane, InputType::Mouse);
    EXPECT_EQ(loaded.halfExtent, Vec3(0.0625f));
    EXPECT_EQ(loaded.taper, 0.5f);
    EXPECT_EQ(loaded.radius, 0.0625f);
    EXPECT_EQ(loaded.endpoint.position, Vec3(0, 0, -0.125f));
}

TEST_F(SessionState, EachBrushIsPlacedInTheNextRunAsItWasLeft) {
    ASSERT_EQ(toolName(), ToolName::Morvane);
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
    frames(2);
    ASSERT_EQ(toolShared().sharedBrushState.placementMode(false), PlacementMode::Surface);
    // The two warps share one placement, as they share their other settings.
    BrushState& elastic = **coordinator->tool(ToolName::ElasticWarp)->brushState();
    elastic.setPlacement(false, PlacementMode::Gizmo);
    EXPECT_EQ((*coordinator->tool(ToolName::InelasticWarp)->brushState())->placementMode(false), PlacementMode::Gizmo);
    frames(1);

    Coordinator next = nextRun();
    const BrushState& restored = next.toolShared().sharedBrushState;
    EXPECT_EQ(restored.placementMode(false), PlacementMode::Surface);
    EXPECT_EQ(restored.previousPlacementMode(false), PlacementMode::Gizmo);
    // What nobody chose is where the tools put it: in the hand the brush is free.
    EXPECT_EQ(restored.placementMode(true), PlacementMode::Free);
    EXPECT_EQ((*next.tool(ToolName::InelasticWarp)->brushState())->placementMode(false), PlacementMode::Gizmo);
    EXPECT_EQ((*next.tool(ToolName::ElasticWarp)->brushState())->placementMode(true), PlacementMode::Free);
    EXPECT_EQ((*next.tool(ToolName::Move)->brushState())->placementMode(false), PlacementMode::Gizmo);
}

TEST_F(SessionState, ThePensPlacementsAreKeptApartFromTheMouses) {
    const nlohmann::json saved = savedFile();
    const auto everyTool = [&](const char* input, int32_t placement) {
        nlohmann::json tools = saved["tool_states"]["placementMode"][input];
        for (auto& [tool, stored] : tools.items())
            stored = placement;
        return tools;
    };
    const int32_t surface = int32_t(PlacementMode::Surface), guide = int32_t(PlacementMode::Guide);
    writeFile(nlohmann::json{{"tool_states",
                              {{"placementMode",
                                {{"Mouse", everyTool("Mouse", surface)},
                                 {"Pen", everyTool("Pen", guide)},
                                 {"Spatial", everyTool("Spatial", surface)}}}}}}
                  .dump());

    Coordinator next = nextRun();
    // The pen's values, read after the mouse's, leave the mouse's as the file gives them.
    EXPECT_EQ(*next.placementMode.entry(ToolName::Erase, InputType::Mouse), surface);
    EXPECT_EQ(next.toolShared().sharedBrushState.placementMode(false), PlacementMode::Surface);
    // The pen keeps a value of its own, which follows the mouse's once the brushes are bound to the table.
    EXPECT_NE(next.placementMode.entry(ToolName::Erase, InputType::Pen),
              next.placementMode.entry(ToolName::Erase, InputType::Mouse));
    EXPECT_EQ(*next.placementMode.entry(ToolName::Erase, InputType::Pen), surface);
    // Tables kept once for all inputs give the pen the one value.
    EXPECT_EQ(next.scale.entry(ToolName::Erase, InputType::Pen), next.scale.entry(ToolName::Erase, InputType::Mouse));
}

TEST_F(SessionState, ADamagedFileLeavesTheDefaultsOfWhatItCannotGive) {
    ToolStates defaults;
    defaults._makeToolStates();
    // Where the add-material tool puts its brush: on the gizmo at the desk, free in the hand.
    const int32_t gizmo = int32_t(PlacementMode::Gizmo), free = int32_t(PlacementMode::Free);
    // What the first frame wrote names every tool of each table.
    const nlohmann::json saved = savedFile();
    const auto everyTool = [&](const char* table, const char* input, const nlohmann::json& value) {
        nlohmann::json tools = saved["tool_states"][table][input];
        for (auto& [tool, stored] : tools.items())
            stored = value;
        return tools;
    };
    const auto placementOf = [&](const nlohmann::json& value) { return everyTool("placementMode", "Mouse", value); };
    const struct {
        const char* name;
        std::string text;
        /// The add-material tool's placements afterwards.
        int32_t mousePlacement, spatialPlacement;
    } cases[] = {
        {"not JSON", "{\"tool_states\": [", gizmo, free},
        {"a newer schema",
         nlohmann::json{{"tool_states",
                         {{"_metadata", {{"required_schema", 4}}}, {"placementMode", {{"Spatial", placementOf(2)}}}}}}
             .dump(),
         gizmo, free},
        {"a placement out of range for one input",
         nlohmann::json{{"tool_states", {{"placementMode", {{"Mouse", placementOf(4)}, {"Spatial", placementOf(2)}}}}}}
             .dump(),
         gizmo, 2},
        {"a negative placement",
         nlohmann::json{{"tool_states", {{"placementMode", {{"Spatial", placementOf(-1)}}}}}}.dump(), gizmo, free},
        {"a tool missing",
         [&] {
             nlohmann::json tools = placementOf(2);
             tools.erase("Erase");
             return nlohmann::json{{"tool_states", {{"placementMode", {{"Spatial", tools}}}}}}.dump();
         }(),
         gizmo, free},
        // A placement is any number, but not a boolean: reading stops there.
        {"a boolean among the placements",
         nlohmann::json{{"tool_states", {{"placementMode", {{"Spatial", placementOf(false)}}}}}}.dump(), gizmo, free},
        // Reading stops at the string: the placements after it keep their defaults.
        {"a string among the numbers",
         nlohmann::json{{"tool_states",
                         {{"scale", {{"*", {{"Morvane", "big"}}}}}, {"placementMode", {{"Spatial", placementOf(2)}}}}}}
             .dump(),
         gizmo, free},
    };
    for (const auto& [name, text, mousePlacement, spatialPlacement] : cases) {
        writeFile(text);
        const Coordinator next = nextRun();
        EXPECT_EQ(*next.placementMode.entry(ToolName::Morvane, InputType::Mouse), mousePlacement) << name;
        EXPECT_EQ(*next.placementMode.entry(ToolName::Morvane, InputType::Spatial), spatialPlacement) << name;
        EXPECT_EQ(*next.scale.entry(ToolName::Morvane, InputType::Mouse), 1.0f) << name;
    }

    // A boolean in the tools of a palette group is reported, and the tables after it are still read.
    {
        const ExpectAssertion reported("Internal error deserializing subTool", 1);
        writeFile(nlohmann::json{{"tool_states",
                                  {{"subTool", {{"*", everyTool("subTool", "*", false)}}},
                                   {"placementMode", {{"Spatial", placementOf(2)}}}}}}
                      .dump());
        const Coordinator next = nextRun();
        EXPECT_EQ(*next.subTool.entry(ToolName::Morvane, InputType::Mouse),
                  *defaults.subTool.entry(ToolName::Morvane, InputType::Mouse));
        EXPECT_EQ(*next.placementMode.entry(ToolName::Morvane, InputType::Spatial), 2);
    }
    // A shape may be written as a boolean, which stands for 0 or 1.
    ASSERT_NE(*defaults.shape.entry(ToolName::Morvane, InputType::Mouse), 0);
    writeFile(nlohmann::json{{"tool_states", {{"shape", {{"*", everyTool("shape", "*", false)}}}}}}.dump());
    EXPECT_EQ(*nextRun().shape.entry(ToolName::Morvane, InputType::Mouse), 0);

    // A shape beyond the brush's palette, or below it, is not taken.
    for (const int32_t shape : {-1, 99}) {
        const nlohmann::json tools = everyTool("shape", "*", shape);
        writeFile(nlohmann::json{{"tool_states", {{"shape", {{"*", tools}}}}}}.dump());
        EXPECT_EQ(*nextRun().shape.entry(ToolName::Morvane, InputType::Mouse),
                  *defaults.shape.entry(ToolName::Morvane, InputType::Mouse))
            << shape;
    }

    // A stored tube radius of zero gives the default brush rather than a division by it.
    nlohmann::json flat = saved;
    ASSERT_TRUE(flat["tool_states"].contains("primitiveParameters"));
    for (auto& [tool, params] : flat["tool_states"]["primitiveParameters"]["*"].items()) {
        params["radius"] = 0;
        params["taper"] = 0.5;
    }
    writeFile(flat.dump());
    EXPECT_EQ(*nextRun().primitiveParameters.entry(ToolName::Morvane, InputType::Mouse), ShapeParams());
}

TEST_F(SessionState, EachRequiredPartThatTheFileLacksIsNamedInAWarning) {
    const struct {
        std::string text;
        std::vector<std::string> missing;
    } cases[] = {
        {"[", {"tool_states", "tools", "tool_shared"}},
        {R"({"tool_states": {}, "tools": {}, "tool_shared": {}})", {"stamp_cache", "alphas"}},
        {R"({"tool_states": {}, "tool_shared": {"stamp_cache": null, "alphas": {}}})", {"tools"}},
    };
    for (const auto& [text, missing] : cases) {
        writeFile(text);
        const LogCapture log(LogLevel::Warning);
        nextRun();
        for (const char* key : {"tool_states", "tools", "tool_shared", "stamp_cache", "alphas"}) {
            const bool expected = std::ranges::find(missing, key) != missing.end();
            EXPECT_EQ(log.count(fmt::format("loadSessionState: missing key {}", key)), expected ? 1 : 0)
                << text << " " << key;
        }
    }
}

TEST_F(SessionState, AFileOfNullChangesNothingAndAPartOfNullIsReportedAsAFault) {
    {
        writeFile("null");
        const LogCapture log(LogLevel::Warning);
        nextRun();
        EXPECT_EQ(log.count("loadSessionState: missing key"), 0) << "an empty document is not a damaged one";
    }
    // What wrote the shared part as null cannot be trusted: the lookups in it report the fault and read nothing.
    writeFile(R"({"tool_states": {}, "tools": {}, "tool_shared": null})");
    const ExpectAssertion reported("you have a bug", 2);
    const LogCapture log(LogLevel::Warning);
    nextRun();
    EXPECT_EQ(log.count("loadSessionState: missing key"), 0);
}

TEST_F(SessionState, AWriteThatFailsIsWarnedOnceAndTheNextChangeTriesAgain) {
    // A folder where the file belongs cannot be replaced by it.
    ASSERT_TRUE(sessionState.exists());
    sessionState.deleteFile();
    ASSERT_TRUE(sessionState.createDirectory());
    const std::shared_ptr<void> removeFolder(nullptr, [&](void*) { sessionState.deleteDirectory(); });
    const LogCapture log(LogLevel::Warning);
    float& hardness = *coordinator->hardness.entry(ToolName::Paint, InputType::Mouse);
    hardness = 0.25f;
    frames(1);
    EXPECT_EQ(log.count("ToolStates save failed: "), 1);
    frames(3);
    EXPECT_EQ(log.count("ToolStates save failed: "), 1) << "what failed to be written counts as written";
    hardness = 0.5f;
    frames(1);
    EXPECT_EQ(log.count("ToolStates save failed: "), 2);
    EXPECT_TRUE(sessionState.isDirectory());
}

TEST_F(SessionState, TheSurfaceToolsSettingsAndTheSelectedAlphaSurviveARestart) {
    auto* buildup = dynamic_cast<SurfaceTool*>(coordinator->tool(ToolName::Buildup));
    ASSERT_TRUE(buildup);
    ASSERT_GT(toolShared().alphaTextures.count(), 2u);
    buildup->settings.useAlpha = true;
    buildup->settings.alphaTiling = 2.5f;
    buildup->settings.alphaIntensity = 3;
    toolShared().alphaTextures.select(2);
    frames(1);
    EXPECT_EQ(savedFile()["tools"]["Buildup"]["alpha_tiling"], 2.5);

    Coordinator next = nextRun();
    const auto& loaded = *dynamic_cast<SurfaceTool*>(next.tool(ToolName::Buildup));
    EXPECT_EQ(loaded.settings, buildup->settings);
    EXPECT_EQ(next.toolShared().alphaTextures.selectedIndex(), 2u);
    // The loaded values count as changed, so that the first frame writes the file again.
    EXPECT_TRUE(dynamic_cast<SurfaceTool*>(next.tool(ToolName::Buildup))->settingsChanged());
}

TEST_F(SessionState, AStampNamedInAnOlderEncodingLeavesTheRestOfTheStateSaved) {
    toolShared().stampCache.selectStamp(Path(PathRoot::UserAssetsDirectory).append("stamps/caf\xe9 mod\xe8le.stamp"));
    *coordinator->hardness.entry(ToolName::Paint, InputType::Mouse) = 0.25f;
    frames(1);
    const nlohmann::json saved = savedFile();
    EXPECT_EQ(saved["tool_shared"]["stamp_cache"]["active_tool_path"]["rel"], "stamps/caf\uFFFD mod\uFFFDle.stamp");
    const Coordinator next = nextRun();
    EXPECT_EQ(*next.hardness.entry(ToolName::Paint, InputType::Mouse), 0.25f);
}

TEST_F(SessionState, ASurfaceToolTakesWhatItCanReadOfItsSettings) {
    const SurfaceToolSettings defaults = dynamic_cast<SurfaceTool&>(*coordinator->tool(ToolName::Raise)).settings;
    const struct {
        nlohmann::json raise;
        SurfaceToolSettings expected;
    } cases[] = {
        {{{"mode", 2.9}, {"alpha_tiling", true}},
         {.alphaTiling = 1, .mode = SurfaceDeformation::DeformationMode::Buildup}},
        // A mode that names no deformation is passed over.
        {{{"mode", 99}, {"alpha_midValue", 0.25}}, {.alphaMidValue = 0.25f, .mode = defaults.mode}},
        {{{"mode", -1}}, defaults},
        // Reading stops at the wrong type; what came before it stays.
        {{{"use_alpha", true}, {"alpha_tiling", 4}, {"alpha_midValue", "high"}},
         {.useAlpha = true, .alphaTiling = 4, .mode = defaults.mode}},
        {{{"use_alpha", 1}}, defaults},
        // A mode is any number, but not a boolean.
        {{{"alpha_tiling", 3}, {"alpha_midValue", 0.25}, {"mode", true}},
         {.alphaTiling = 3, .alphaMidValue = 0.25f, .mode = defaults.mode}},
        {nlohmann::json::array({1}), defaults},
    };
    for (const auto& [raise, expected] : cases) {
        writeFile(nlohmann::json{{"tools", {{"Raise", raise}}}}.dump());
        const Coordinator next = nextRun();
        EXPECT_EQ(dynamic_cast<SurfaceTool&>(*next.tool(ToolName::Raise)).settings, expected) << raise.dump();
    }
}

TEST_F(SessionState, OnlyTheToolsThatKeepSettingsOfTheirOwnReadThemFromTheFile) {
    // Nothing writes these tools' entries: one that a file brings anyway would turn them into another deformation.
    const ToolName others[] = {ToolName::Crease, ToolName::Flatten, ToolName::Smooth};
    nlohmann::json tools = {{"Raise", {{"alpha_tiling", 3}}}};
    for (const ToolName name : others)
        tools[std::string(enumName(name))] = {{"mode", int32_t(SurfaceDeformation::DeformationMode::Inflate)},
                                              {"use_alpha", true}};
    writeFile(nlohmann::json{{"tools", tools}}.dump());
    const Coordinator next = nextRun();
    EXPECT_EQ(dynamic_cast<SurfaceTool&>(*next.tool(ToolName::Raise)).settings.alphaTiling, 3);
    for (const ToolName name : others) {
        const auto& surface = dynamic_cast<SurfaceTool&>(*next.tool(name));
        EXPECT_EQ(surface.settings, dynamic_cast<SurfaceTool&>(*coordinator->tool(name)).settings) << enumName(name);
    }
}

} // namespace
} // namespace morvane::test
