/*
 * Pins down how export options merge, compare, turn into text and pass through JSON, and that the
 * shipped preset files can be read. The tests rest on the difference between an unset field and
 * one that holds its default: layers, equality and JSON all treat the two differently. The JSON
 * tests read while a LogCapture collects warnings, so each case checks both the value that results
 * and the complaint that is logged.
 */
#include "exchange/options/ExportOptions.h"
#include "exchange/options/ExportOptionsJson.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace meshio {
namespace {

using morvane::Path;
using morvane::PathRoot;
using Json = nlohmann::json;

// Options with nothing set. A default-constructed ExportOptions already holds values, so without
// `clear()` it would override the target of a merge instead of leaving it alone.
ExportOptions cleared() {
    ExportOptions options;
    options.clear();
    return options;
}

TEST(ExportOptions, LayersOverrideOnlyWhatTheySet) {
    ExportOptions merged = defaultAssetExportOptions(), expected = merged;
    merged.mergeFrom(cleared());
    EXPECT_TRUE(merged == expected);

    ExportOptions layer = cleared();
    layer.topology = ExportTopology::Quads;
    layer.customLayerData = CustomLayerData{{"creator", std::string("Formwell")}};
    EXPECT_FALSE(layer.isComplete());
    merged.mergeFrom(layer);
    expected.topology = ExportTopology::Quads;
    EXPECT_TRUE(merged == expected);
    // Equality ignores the layer data, so its merge needs a check of its own.
    EXPECT_EQ(merged.customLayerData->size(), 1u);

    // The other direction: a complete set merged into a partial one fills what was missing, so the
    // result is complete.
    ExportOptions partial = cleared();
    partial.unit = Unit::Feet;
    partial.mergeFrom(ExportOptions());
    EXPECT_TRUE(partial.isComplete());
    EXPECT_FALSE(cleared().isComplete());
}

TEST(ExportOptions, EqualityIgnoresLayerDataAndPathCaseButNotNaN) {
    ExportOptions a, b;
    b.customLayerData = CustomLayerData{{"scale", std::vector<float>{1, 2}}};
    EXPECT_TRUE(a == b);

    a.path = Path(PathRoot::RawExternal, "/tmp/Out/Body.GLB");
    b.path = Path(PathRoot::RawExternal, "/tmp/out/body.glb");
    EXPECT_TRUE(a == b);
    // Case is folded but the text must still match in full: one letter more makes another path.
    b.path = Path(PathRoot::RawExternal, "/tmp/Out/Body.GLBX");
    EXPECT_FALSE(a == b);
    // The root counts too, even when the text is the same.
    b.path = Path(PathRoot::DataDirectory, "/tmp/Out/Body.GLB");
    EXPECT_FALSE(a == b);

    ExportOptions unsetPath = cleared(), setPath = cleared();
    // A path that is set but empty differs from one that is not set.
    setPath.path = Path();
    EXPECT_FALSE(unsetPath == setPath);

    ExportOptions nan;
    nan.targetRatio = std::nanf("");
    // A NaN is unequal to itself, so these options are not even equal to themselves. A shortcut in
    // the comparison for two references to one object would break this.
    EXPECT_FALSE(nan == nan);
}

TEST(ExportOptions, FormatsExtensionsUnitsAndTexts) {
    EXPECT_EQ(extensionForFormat(FileFormat::glb), ".glb");
    EXPECT_EQ(extensionForFormat(FileFormat::usdz), ".usdz");
    const struct {
        const char* extension;
        FileFormat format;
    } extensions[] = {{".usdz", FileFormat::usdz}, {".USDZ", FileFormat::usdz}, {".UsDz", FileFormat::usdz},
                      {"usdz", FileFormat::usd},   {".fbx", FileFormat::fbx},   {".vdb", FileFormat::vdb},
                      {".", FileFormat::usd},      {"", FileFormat::usd},       {".abc", FileFormat::usd}};
    // The lookup ignores case but needs the leading dot: "usdz" without it falls back to usd, as
    // do the empty text and an extension that is not known, such as ".abc".
    for (const auto& [extension, format] : extensions)
        EXPECT_EQ(formatFromExtension(extension), format) << extension;

    // The second argument is the fallback. Auto returns it, 2.5 here, and so does a value outside
    // the enumeration, 3 below; Miles and Millimeters ignore the 7 they are given.
    EXPECT_EQ(metersPerUnit(Unit::Auto, 2.5), 2.5);
    EXPECT_EQ(metersPerUnit(Unit::Miles, 7), 1609.34);
    EXPECT_EQ(metersPerUnit(Unit::Millimeters, 7), 0.001);
    EXPECT_EQ(metersPerUnit(Unit(42), 3), 3);

    // A value with no enumerator, above or below the range, gives the name passed in. An unset
    // option gives no text at all.
    EXPECT_EQ(optionText(std::optional(Unit(42)), "Unit"), "Unit");
    EXPECT_EQ(optionText(std::optional(Unit(-1)), "Unit"), "Unit");
    EXPECT_EQ(optionText(std::optional(Unit::Meters), "Unit"), "Meters");
    EXPECT_EQ(optionText(std::optional<Unit>(), "Unit"), std::nullopt);
    EXPECT_EQ(optionText(ExportTopology::RawMesh, "Topology"), "RawMesh");

    const ExportOptions asset = defaultAssetExportOptions();
    EXPECT_EQ(asset.content, Content::Selection);
    EXPECT_EQ(asset.fileFormat, FileFormat::usd);
    EXPECT_EQ(asset.path->root(), PathRoot::RawExternal);
    // The default path is still a template; the asset's name has not been put in.
    EXPECT_EQ(asset.path->toString(), "$(ASSETNAME).usd");
    EXPECT_EQ(ExportOptions().mesher, Mesher::DualMarchingCubes);
}

TEST(ExportOptionsJson, WritesSetFieldsWithAVersion) {
    Json json;
    exportOptionsToJson(cleared(), json);
    // Unset fields are left out rather than written as null, so the version is all that remains.
    EXPECT_EQ(json, Json({{"Version", 1}}));

    exportOptionsToJson(ExportOptions(), json);
    EXPECT_EQ(json.size(), 33u);
    // The ratio is a float, and widening 0.8f to the double that JSON stores shows its rounding.
    EXPECT_EQ(json["TargetRatio"].dump(), "0.800000011920929");
    EXPECT_EQ(json["FileFormat"], "usd");
    EXPECT_EQ(json["Path"], "");
    EXPECT_FALSE(json.contains("customLayerData"));

    // Created after the writing, so it judges the reading alone.
    morvane::test::LogCapture log(morvane::LogLevel::Warning);
    ExportOptions read = exportOptionsFromJson(json);
    EXPECT_TRUE(read == ExportOptions());
    EXPECT_FALSE(read.customLayerData);
    EXPECT_TRUE(log.lines().empty());
}

// Each row gives a text, the one key that should be complained about, whether the version warning
// is due, and a check of the result. A bad key must not keep the others from being read.
TEST(ExportOptionsJson, ReadsEachKeyOnItsOwn) {
    const struct {
        const char* json;
        const char* warnedKey; ///< Null when nothing is wrong with the key.
        bool versionMissing;
        void (*check)(const ExportOptions&);
    } cases[] = {
        {R"({"Topology": "Quads"})", nullptr, true,
         [](const ExportOptions& o) {
             // A key that is absent leaves its field unset; it does not bring in the default.
             ExportOptions expected;
             expected.clear();
             expected.topology = ExportTopology::Quads;
             EXPECT_TRUE(o == expected);
         }},
        {R"({"Version": 1, "Unit": "meters", "AxisConvention": "up", "RecomputeNormals": "?"})", nullptr, false,
         [](const ExportOptions& o) {
             // A string that names no enumerator still sets the field, to the value expected here,
             // and logs nothing. Names are case-sensitive: "meters" is not Meters.
             EXPECT_EQ(o.unit, Unit::Auto);
             EXPECT_EQ(o.axisConvention, AxisConvention::Auto);
             EXPECT_EQ(o.recomputeNormals, ComputeNormals::Area);
         }},
        {R"({"Version": 1, "TargetTris": "60000", "UseRatio": true})", "TargetTris", false,
         [](const ExportOptions& o) {
             // A number in quotes has the wrong type, so the field stays unset, while the key
             // after it is read as usual.
             EXPECT_FALSE(o.targetTris);
             EXPECT_EQ(o.useRatio, true);
         }},
        {R"({"Version": 1, "IncludeHidden": 1})", "IncludeHidden", false,
         [](const ExportOptions& o) { EXPECT_FALSE(o.includeHidden); }},
        {R"({"Version": "1", "EnableUv": true})", "Version", true,
         [](const ExportOptions& o) { EXPECT_EQ(o.enableUv, true); }},
        {R"({"Version": 1, "TargetQuadCount": -5, "TargetTris": 7})", "TargetQuadCount", false,
         [](const ExportOptions& o) {
             // A negative count is refused rather than wrapped to a large unsigned number.
             EXPECT_FALSE(o.targetQuadCount);
             EXPECT_EQ(o.targetTris, 7u);
         }},
        {R"({"Version": 1, "AdditionalUvTiles": 1e12})", "AdditionalUvTiles", false,
         [](const ExportOptions& o) { EXPECT_FALSE(o.additionalUvTiles); }},
        {R"({"Version": 1, "Path": "/tmp/a.glb", "FileFormat": 3})", "FileFormat", false,
         [](const ExportOptions& o) {
             // A path given as one string gets the RawExternal root; the array form in the next
             // case names its root itself.
             EXPECT_EQ(*o.path, Path(PathRoot::RawExternal, "/tmp/a.glb"));
             EXPECT_FALSE(o.fileFormat);
         }},
        {R"({"Version": 1, "Path": ["RawExternal", "$(ASSETNAME).usd"], "TargetRatio": 1e300})", nullptr, false,
         [](const ExportOptions& o) {
             EXPECT_EQ(*o.path, Path(PathRoot::RawExternal, "$(ASSETNAME).usd"));
             // 1e300 is beyond the range of a float and becomes infinity, without a warning.
             EXPECT_EQ(*o.targetRatio, INFINITY);
         }},
        {R"({"Version": 1, "Path": ""})", nullptr, false, [](const ExportOptions& o) { EXPECT_TRUE(o.path->empty()); }},
        {R"([1, 2])", nullptr, true, [](const ExportOptions& o) { EXPECT_TRUE(o == cleared()); }},
    };
    for (const auto& [text, warnedKey, versionMissing, check] : cases) {
        SCOPED_TRACE(text);
        // A new capture for each case keeps the counts below from adding up over the cases.
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        check(exportOptionsFromJson(Json::parse(text)));
        EXPECT_EQ(log.count("Version tag wasn't found on export presets file!"), versionMissing ? 1 : 0);
        // This counts complaints about any key and the next check looks for the expected one, so
        // together they rule out a complaint about another key.
        EXPECT_EQ(log.count("while deserializing export preset with key"), warnedKey ? 1 : 0);
        if (warnedKey) EXPECT_EQ(log.count(std::string("with key ") + warnedKey), 1);
    }
}

TEST(ExportOptionsJson, DocumentsNeedNoVersion) {
    morvane::test::LogCapture log(morvane::LogLevel::Warning);
    // The source makes the difference: a text without a version logs a warning in the first case
    // above, but none when it comes from a document.
    const ExportOptions read = exportOptionsFromJson(Json::parse(R"({"Unit": "Feet"})"), OptionsSource::Document);
    EXPECT_EQ(read.unit, Unit::Feet);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace meshio

namespace meshio {
namespace {

TEST(ExportPresets, TheShippedPresetsReadWithoutAComplaint) {
    const struct {
        const char* file;
        FileFormat format;
        ExportTopology topology;
    } presets[] = {{"GameEngine.json", FileFormat::glb, ExportTopology::Triangles},
                   {"Film.json", FileFormat::usdz, ExportTopology::Quads},
                   {"Print.json", FileFormat::stl, ExportTopology::RawMesh},
                   {"DCC.json", FileFormat::fbx, ExportTopology::Triangles},
                   {"Archive.json", FileFormat::usd, ExportTopology::RawMesh}};
    const morvane::Path folder(morvane::PathRoot::RawAssetsDirectory, "exportPresets");
    // Ties the folder to the table: a preset file added without a row here fails the test.
    EXPECT_EQ(folder.listFiles("*.json").size(), std::size(presets));
    for (const auto& [file, format, topology] : presets) {
        SCOPED_TRACE(file);
        const auto text = (folder / file).readAll();
        ASSERT_TRUE(text);
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        const ExportOptions preset = exportOptionsFromJson(Json::parse(*text));
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(preset.fileFormat, format);
        EXPECT_EQ(preset.topology, topology);
        // With its path unset, a preset merged over other options leaves their destination as it
        // was.
        EXPECT_FALSE(preset.path);
    }
    const ExportOptions print = exportOptionsFromJson(Json::parse(*(folder / "Print.json").readAll()));
    EXPECT_EQ(print.unit, Unit::Millimeters);
    const ExportOptions dcc = exportOptionsFromJson(Json::parse(*(folder / "DCC.json").readAll()));
    EXPECT_EQ(dcc.unit, Unit::Centimeters);
    EXPECT_EQ(dcc.colorEncoding, ColorEncoding::SRGB);
}

} // namespace
} // namespace meshio
