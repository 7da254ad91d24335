#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/ExportMeshes.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/files/DocumentFiles.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/testing/LegacySculptFile.h"
#include "engine/core/PathRoots.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/file/LayerFileReader.h"
#include "sculpt/volume/file/LayerFileWriter.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "sculpt/volume/testing/MemoryFile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

// An old save file holding the body's layer, opened as the editor opens it (converted to a document folder, then
// loaded), against the loader's own reading of the same layer file from a document folder.

namespace morvane::bench {
namespace {

/// The internal schema that the conversion writes, and so the one its layers are read with.
constexpr int kConvertedInternalSchema = 1020;

std::string bodyLayerBytes() {
    std::vector<std::byte> bytes;
    SaveContext context;
    if (!saveSculptLevelSet(asyncExecutor(), std::make_unique<test::MemoryFile>(bytes), *meshedBody(), context).get())
        return {};
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The body's layer as the only layer of an old scene, below its root entity.
const Path& bodySculptFile() {
    static const Path file = [] {
        const Path path = Path::external(benchFile("body.sculpt"));
        const zq::test::OldScene scene{
            .entities = {{1, "SculptParent", std::nullopt, std::nullopt}, {2, "Body Manip", 1, std::nullopt}},
            .layers = {{"Body", bodyLayerBytes()}}};
        if (!replaceFile(path, std::string_view(zq::test::sculptFile(scene)))) return Path();
        return path;
    }();
    return file;
}

/// A document folder whose only subfile is the body's layer file.
const Path& bodyLayerFolder() {
    static const Path folder = [] {
        const Path path = Path::external(benchFile("body-layer"));
        if (!path.createDirectory() || !replaceFile(path / "0.morvane", std::string_view(bodyLayerBytes())))
            return Path();
        return path;
    }();
    return folder;
}

SculptLayerManager& layerManager() {
    static SculptLayerManager manager;
    return manager;
}

/// The same blocks, and the same volume within 0.5 %.
bool isBody(const SculptState& state) {
    static const double bodyVolume = test::voxelVolume(meshedBody()->blocks);
    return state.blocks.blockCount() == meshedBody()->blocks.blockCount() &&
           std::abs(test::voxelVolume(state.blocks) - bodyVolume) <= 0.005 * bodyVolume;
}

/// The conversion writes into the program's temporary folder: the run gets a home of its own in the benchmarks'
/// folder, removed at its end.
bool useDocumentFolders() {
    static const bool ready = [] {
        const std::filesystem::path home = benchFile("home");
        for (const auto& [variable, folder] : {std::pair{"HOME", ""},
                                               {"XDG_DATA_HOME", ".local/share"},
                                               {"XDG_CONFIG_HOME", ".config"},
                                               {"TMPDIR", "tmp"}}) {
            std::error_code error;
            std::filesystem::create_directories(home / folder, error);
            if (error) return false;
            setenv(variable, (home / folder).c_str(), true);
        }
        return bool(initPathRoots(FolderLayout::standard(), "bench-exchange"));
    }();
    return ready;
}

void legacyOpen(benchmark::State& state) {
    useAllCores();
    if (!useDocumentFolders() || bodySculptFile().empty())
        return state.SkipWithError("the old scene could not be written");
    const zq::DocumentServices services{.layers = layerManager(), .jobs = asyncExecutor()};
    for (auto _ : state) {
        auto loaded = zq::loadDocumentFile(bodySculptFile(), services);
        if (!loaded || !waitAndGet(std::move(loaded->layers))) return state.SkipWithError("the old scene did not open");
        // Until the layer is published.
        layerManager().waitUntilIdle();
        state.PauseTiming();
        // Forms by node: the root entity's group has none.
        int bodies = 0, others = 0;
        for (const auto& form : loaded->snapshot->form)
            if (form && form->layer) ++(isBody(*form->layer->publishedState()) ? bodies : others);
        const bool opened = bodies == 1 && others == 0;
        loaded->snapshot.reset();
        layerManager().waitUntilIdle();
        state.ResumeTiming();
        if (!opened) return state.SkipWithError("the old scene did not hold the body");
    }
}
BENCHMARK(legacyOpen)->Name("legacy-open/formwell")->Apply(inRealTime);

void legacyOpenDirect(benchmark::State& state) {
    useAllCores();
    if (bodyLayerFolder().empty()) return state.SkipWithError("the layer file could not be written");
    for (auto _ : state) {
        const auto layer = layerManager().makeSculptLayer(1);
        auto context = LoadContext::create(layerManager(), kConvertedInternalSchema);
        // As the document loader reads each layer: the subfile, then its blocks, on the sculpt thread.
        const bool read = via(layerManager().executor(), [&] {
                              const auto bytes = zq::readSubfile(bodyLayerFolder(), "0.morvane");
                              return bytes && loadSculptLevelSet(*layer, *bytes, *context);
                          }).get();
        // Letting go of the context publishes the layer.
        context.reset();
        layerManager().waitUntilIdle();
        state.PauseTiming();
        const bool opened = read && isBody(*layer->publishedState());
        state.ResumeTiming();
        if (!opened) return state.SkipWithError("the layer file did not hold the body");
    }
}
BENCHMARK(legacyOpenDirect)->Name("legacy-open/direct")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
