#pragma once

#include "exchange/volumes/VdbExport.h"
#include "exchange/volumes/VdbImport.h"
#include "exchange/volumes/testing/AnotherVdbReader.h"

#include "engine/core/Path.h"
#include "sculpt/volume/testing/SculptRuntime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zq::volumeio::test {

/// A layer to export: a name, a state and its scene pose.
struct PlacedVolume {
    std::string name;
    morvane::SculptStateRef state;
    morvane::Pose pose;
};

/// A sculpt thread and a fresh folder for the files of one test.
class VolumeFiles : public testing::Test {
protected:
    morvane::Path file(std::string_view name) const { return folder / name; }

    /// Through `tracker` when one is given, else a fresh one.
    morvane::Result exportVolumes(const std::vector<PlacedVolume>& volumes, const morvane::Path& path,
                                  meshio::ExportOptions options = {},
                                  std::shared_ptr<meshio::ExportProgressTracker> tracker = nullptr);
    morvane::ResultOf<std::vector<SculptStateAndInstances>> importVolumes(
        meshio::ImportMorvaneOptions options, std::vector<morvane::LocId>* notices = nullptr);

    morvane::test::SculptRuntime runtime;
    morvane::Path folder = *morvane::Path::createTempDirectory("volumes");
};

} // namespace zq::volumeio::test
