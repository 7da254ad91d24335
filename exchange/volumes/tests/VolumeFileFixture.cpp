/*
 * Writes volumes to a VDB file and reads them back for tests. Export gathers the layers into one
 * payload and hands it to the writer; import gives the reader a new progress tracker and the
 * fixture's runtime manager.
 */
#include "exchange/volumes/tests/VolumeFileFixture.h"

namespace zq::volumeio::test {

morvane::Result VolumeFiles::exportVolumes(const std::vector<PlacedVolume>& volumes, const morvane::Path& path,
                                           meshio::ExportOptions options,
                                           std::shared_ptr<meshio::ExportProgressTracker> tracker) {
    auto payload = std::make_unique<meshio::Payload>();
    for (const PlacedVolume& volume : volumes) {
        auto& leaf = payload->addLeaf(std::make_unique<LayerMorvanePayload>(volume.name, meshio::LeafDetail()));
        leaf.state = volume.state;
        payload->root().entries.push_back({.name = volume.name, .pose = volume.pose, .leaf = &leaf});
    }
    // These two replace whatever the caller's options held, and come before the tracker, which is
    // built from them when none is given.
    options.path = path;
    options.fileFormat = meshio::FileFormat::vdb;
    if (!tracker) tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    return writeVdb(std::move(payload), options, tracker);
}

morvane::ResultOf<std::vector<SculptStateAndInstances>> VolumeFiles::importVolumes(
    meshio::ImportMorvaneOptions options, std::vector<morvane::LocId>* notices) {
    return importVdb(options, std::make_shared<meshio::ImportProgressTracker>(options), runtime.manager(), notices);
}

} // namespace zq::volumeio::test
