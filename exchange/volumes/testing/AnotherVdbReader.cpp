/*
 * Runs a Python script in a separate process, where pyopenvdb opens an exported volume file, and
 * compares the JSON it prints with the sculpt state the file was made from.
 * `readWithAnotherLibrary` sends the voxels as JSON text and gets their values back in the same
 * order, so `expectLayerGrids` must be given the same list of voxels. A run that fails gives a
 * null value, which both expecting functions turn into a test failure before they index into it.
 */
#include "exchange/volumes/testing/AnotherVdbReader.h"

#include "engine/core/Product.h"
#include "engine/platform/ChildProcess.h"
#include "sculpt/volume/SculptState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zq::volumeio::test {
namespace {

/// Prints each grid of a file with the values at the voxels given as JSON, and the file's metadata.
constexpr const char* kDescribeFile = R"(
import json, sys
import pyopenvdb as vdb
samples = json.loads(sys.argv[2])
grids, metadata = vdb.readAll(sys.argv[1])
described = {}
for grid in grids:
    accessor = grid.getConstAccessor()
    value = lambda v: list(v) if isinstance(v, tuple) else v
    described[grid.name] = {
        'class': grid.gridClass, 'type': grid.valueTypeName, 'half': grid.saveFloatAsHalf,
        'local': bool(grid.metadata.get('is_local_space', False)),
        'voxelSize': list(grid.transform.voxelSize()), 'origin': list(grid.transform.indexToWorld((0, 0, 0))),
        'values': [value(accessor.getValue(tuple(voxel))) for voxel in samples]}
print(json.dumps({'grids': described, 'metadata': {k: str(v) for k, v in metadata.items()}}))
)";

} // namespace

nlohmann::json runPython(std::string_view script, const std::vector<std::string>& arguments) {
    // After "-c" and the script, Python numbers the arguments from `sys.argv[1]`, so the script
    // above finds the file there and the voxels in `sys.argv[2]`.
    std::vector<std::string> command{"/usr/bin/python3", "-c", std::string(script)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto python = morvane::platform::ChildProcess::start({.arguments = command});
    if (!python) {
        ADD_FAILURE() << "Python does not start";
        return nullptr;
    }
    const std::optional<int> code = python->wait(std::chrono::seconds(120));
    // An empty `code` also compares unequal to 0, so a wait that ends without an exit code is a
    // failure too.
    if (code != 0) {
        ADD_FAILURE() << "Python failed: " << python->errorOutput();
        return nullptr;
    }
    // The whole output has to be one JSON text: a script that prints anything else beside it makes
    // `parse` throw.
    return nlohmann::json::parse(python->output());
}

nlohmann::json readWithAnotherLibrary(const morvane::Path& file, std::span<const morvane::Vec3i> voxels) {
    nlohmann::json list = nlohmann::json::array();
    for (const morvane::Vec3i& voxel : voxels)
        list.push_back({voxel.x, voxel.y, voxel.z});
    return runPython(kDescribeFile, {file.toString(), list.dump()});
}

morvane::test::AnalyticShape paintedTorus() {
    morvane::test::AnalyticShape torus = morvane::test::analyticTorus(30, 6);
    torus.color = [](const morvane::Vec3& p) {
        // On the torus x runs from -36 to 36, which gives reds from 20 to 236, so the clamp
        // changes nothing there and neighbours along x differ by 3. Red is the lowest byte, then
        // green, blue and alpha.
        const auto red = uint32_t(std::clamp(128.0f + 3.0f * p.x, 0.0f, 255.0f));
        return 0xff000000 | red | uint32_t(200) << 8 | uint32_t(20) << 16;
    };
    return torus;
}

std::vector<morvane::Vec3i> surfaceBandVoxels() {
    std::vector<morvane::Vec3i> voxels;
    // Along x this crosses the sphere's surface at 20 and the inner side of the torus's tube at
    // 24, which is 30 - 6.
    for (int x = 14; x <= 26; ++x)
        voxels.push_back({x, 0, 0});
    // These voxels run up through the tube, about 30.1 from the z axis, and cross its surface near
    // z = -6 and z = 6.
    for (int z = -8; z <= 8; ++z)
        voxels.push_back({3, 30, z});
    // The origin is deep inside the sphere but in the hole of the torus, so the two shapes need
    // opposite signs there.
    voxels.push_back({0, 0, 0});
    voxels.push_back({500, 0, 0});
    return voxels;
}

void expectLayerGrids(const nlohmann::json& read, const std::string& name, const morvane::SculptState& state,
                      std::span<const morvane::Vec3i> voxels, double voxelSize, bool colors) {
    const std::string colorName = name + "_color";
    // A failed ASSERT leaves only this function; the calling test goes on with its next line.
    ASSERT_TRUE(read.is_object() && read["grids"].contains(name)) << name << " in " << read.dump();
    ASSERT_EQ(read["grids"].contains(colorName), colors) << name;
    const nlohmann::json& levelSet = read["grids"][name];
    EXPECT_EQ(levelSet["class"], "level set") << name;
    EXPECT_EQ(levelSet["type"], "float") << name;
    EXPECT_TRUE(levelSet["half"]) << name;
    EXPECT_TRUE(levelSet["local"]) << name;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(levelSet["voxelSize"][axis].get<double>(), voxelSize, voxelSize * 1e-6) << name;
    // The loop below indexes the values by voxel, so the counts have to match first.
    ASSERT_EQ(levelSet["values"].size(), voxels.size()) << name;
    if (colors) {
        const nlohmann::json& colorGrid = read["grids"][colorName];
        EXPECT_EQ(colorGrid["type"], "vec3s") << name;
        EXPECT_TRUE(colorGrid["half"]) << name;
        EXPECT_EQ(colorGrid["voxelSize"], levelSet["voxelSize"]) << name;
    }
    for (size_t i = 0; i < voxels.size(); ++i) {
        const float ours = morvane::stateDistance(state, voxels[i]);
        // Half floats between 1 and 2 lie 1/1024 apart, so rounding moves such a distance by at
        // most about 0.0005.
        EXPECT_NEAR(levelSet["values"][i].get<float>(), ours, 1e-3f) << name << " at " << i;
        // The flood fill gives the voxels that no block holds their side's band value, and no colour.
        if (!colors || std::abs(ours) >= morvane::kNarrowBand) continue;
        const uint32_t color = state.blocks.findAt(voxels[i]).color(morvane::voxelIndex(voxels[i]), 0);
        // The shift is by `8 * channel` and the mask comes last, so channel 0 is the lowest byte.
        // A green of 200 is expected as (200 / 255)^2.2, about 0.586.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(read["grids"][colorName]["values"][i][channel].get<float>(),
                        std::pow(float(color >> 8 * channel & 0xff) / 255.0f, 2.2f), 1.0f / 255)
                << name << " at " << i;
    }
}

void expectExporterMetadata(const nlohmann::json& read) {
    ASSERT_TRUE(read.is_object() && read.contains("metadata"));
    EXPECT_EQ(read["metadata"]["exporter"], morvane::kProductName);
    EXPECT_TRUE(read["metadata"].contains("exporter_version"));
    // The default text makes a missing version fail here as an empty one instead of throwing.
    EXPECT_FALSE(read["metadata"].value("exporter_version", std::string()).empty());
}

} // namespace zq::volumeio::test
