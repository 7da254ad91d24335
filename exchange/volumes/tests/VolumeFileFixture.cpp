#include "exchange/volumes/tests/VolumeFileFixture.h"

#include "engine/platform/ChildProcess.h"

#include <chrono>

namespace zq::volumeio::test {

nlohmann::json runPython(std::string_view script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", "-c", std::string(script)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto python = morvane::platform::ChildProcess::start({.arguments = command});
    if (!python) {
        ADD_FAILURE() << "Python does not start";
        return nullptr;
    }
    const std::optional<int> code = python->wait(std::chrono::seconds(120));
    if (code != 0) {
        ADD_FAILURE() << "Python failed: " << python->errorOutput();
        return nullptr;
    }
    return nlohmann::json::parse(python->output());
}

morvane::Result VolumeFiles::exportVolumes(const std::vector<PlacedVolume>& volumes, const morvane::Path& path,
                                           meshio::ExportOptions options) {
    auto payload = std::make_unique<meshio::Payload>();
    for (const PlacedVolume& volume : volumes) {
        auto& leaf = payload->addLeaf(std::make_unique<LayerMorvanePayload>(volume.name, meshio::LeafDetail()));
        leaf.state = volume.state;
        payload->root().entries.push_back({.name = volume.name, .pose = volume.pose, .leaf = &leaf});
    }
    options.path = path;
    options.fileFormat = meshio::FileFormat::vdb;
    return writeVdbPayload(std::move(payload), options, std::make_shared<meshio::ExportProgressTracker>(options));
}

morvane::ResultOf<std::vector<SculptStateAndInstances>> VolumeFiles::importVolumes(
    meshio::ImportMorvaneOptions options) {
    return importVdb(options, std::make_shared<meshio::ImportProgressTracker>(options), runtime.manager());
}

} // namespace zq::volumeio::test
