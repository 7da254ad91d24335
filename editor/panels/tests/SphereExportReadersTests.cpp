#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <regex>

#include <nlohmann/json.hpp>

#include "editor/editing/testing/EditorFixture.h"
#include "engine/core/async/ProcessExecutors.h"
#include "exchange/formats/MeshWriters.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace zq {
namespace {

/// What a command printed on both streams.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, read);
        ::pclose(pipe);
    }
    return out;
}

/// The number after the first match of `pattern` (a regular expression ending before the number); NaN when none.
double numberAfter(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern + R"(\s*([-+0-9.eE]+))"))) return NAN;
    return std::stod(match[1].str());
}

struct SphereExport : ::testing::Test, morvane::test::EditorFixture {
    const RealtimePoolScope workers{4};
    const Path folder{PathRoot::TempDirectory, "sphere-export-readers"};

    SphereExport() {
        static const bool writers = [] {
            formats::registerMeshWriters(usd::formatRegistry());
            return true;
        }();
        EXPECT_TRUE(writers);
    }
    ~SphereExport() override { static_cast<void>(folder.deleteDirectory()); }
};

TEST_F(SphereExport, ASphereOfOneMetreInMillimetresIsOneClosedPartTwoMetresAcrossByOthersReaders) {
    constexpr double kRadius = 1;
    addSphere({}, float(kRadius));
    runtime.manager().waitUntilIdle();
    EditorFixture::frame();
    meshio::ExportOptions options;
    options.fileFormat = meshio::FileFormat::stl;
    options.unit = meshio::Unit::Millimeters;
    options.mesher = meshio::Mesher::MarchingCubes;
    const Path stl = (folder / "sphere.stl").toRawExternal();
    options.path = stl;
    const Result exported = editor.exportScene(options).get();
    ASSERT_TRUE(exported) << exported.error().text();

    const std::string admesh = run("admesh '" + stl.toString() + "'");
    EXPECT_EQ(numberAfter(admesh, "Number of parts\\s*:"), 1) << admesh;
    EXPECT_EQ(numberAfter(admesh, "Normals fixed\\s*:"), 0) << admesh;
    EXPECT_EQ(numberAfter(admesh, "Facets reversed\\s*:"), 0) << admesh;
    for (const char* axis : {"X", "Y", "Z"}) {
        const double low = numberAfter(admesh, std::string("Min ") + axis + " ="),
                     high = numberAfter(admesh, std::string("Max ") + axis + " =");
        EXPECT_NEAR(high - low, 2000, 2) << axis << "\n" << admesh;
    }
    const double volume = 4.0 / 3.0 * std::numbers::pi * std::pow(kRadius * 1000, 3);
    EXPECT_NEAR(numberAfter(admesh, "Volume\\s*:"), volume, 0.01 * volume) << admesh;

    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "meshlabserver needs an X server; scripts/test starts one";
    const std::string meshlab =
        run("meshlabserver -i '" + stl.toString() + "' -s '" + std::string(FORMWELL_MESH_READERS) + "/measure.mlx'");
    EXPECT_NE(meshlab.find("Mesh is two-manifold"), std::string::npos) << meshlab;
    EXPECT_NE(meshlab.find("Mesh has 0 holes"), std::string::npos) << meshlab;
    EXPECT_EQ(numberAfter(meshlab, "Genus is"), 0) << meshlab;
}

TEST_F(SphereExport, InGlbTheSphereIsTwoMetresAcrossWhateverUnitWasChosen) {
    addSphere({}, 1.0f);
    runtime.manager().waitUntilIdle();
    EditorFixture::frame();
    for (const meshio::Unit unit : {meshio::Unit::Millimeters, meshio::Unit::Meters, meshio::Unit::Feet}) {
        meshio::ExportOptions options;
        options.fileFormat = meshio::FileFormat::glb;
        options.unit = unit;
        options.mesher = meshio::Mesher::MarchingCubes;
        options.topology = meshio::ExportTopology::RawMesh;
        const Path glb = (folder / "sphere.glb").toRawExternal();
        options.path = glb;
        ASSERT_TRUE(editor.exportScene(options).get());
        // Blender's own glTF importer, in metres.
        const std::string out =
            run("blender --background --factory-startup --python '" + std::string(FORMWELL_MESH_READERS) +
                "/blender-import.py' -- '" + glb.toString() + "'");
        const size_t line = out.find("SCENE ");
        ASSERT_NE(line, std::string::npos) << out;
        const nlohmann::json scene = nlohmann::json::parse(out.substr(line + 6, out.find('\n', line) - line - 6));
        std::vector<nlohmann::json> meshes;
        for (const nlohmann::json& object : scene["objects"])
            if (object["type"] == "MESH") meshes.push_back(object);
        ASSERT_EQ(meshes.size(), 1u) << scene.dump();
        const nlohmann::json& sphere = meshes.front();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sphere["max"][k].get<double>() - sphere["min"][k].get<double>(), 2, 0.002)
                << enumName(unit) << " axis " << k;
    }
}

} // namespace
} // namespace zq
