/*
 * Times the fetching of a full grid of thumbnails from a loopback service, once through the engine
 * and once through a single curl process. Both benchmarks share one service object, built on first
 * use, whose list of names decides what is fetched. Its server pointer stays null when setup stops
 * early, and each benchmark tests that pointer before doing anything else with the service. The
 * engine's run empties the cache before each iteration, while curl writes straight to a folder of
 * its own.
 */
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetDownload.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Path.h"
#include "engine/core/PathRoots.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "tests/support/http/FaultServer.h"

extern char** environ;

namespace zq::shape_search::bench {
namespace {

using morvane::Path;

/// A full result grid: ten pages of nine.
constexpr int kThumbnails = 90;

/// The catalogue's files as the service stores them, which the build writes beside the program, served over loopback.
struct ThumbnailService {
    ThumbnailService() {
        if (!morvane::initPathRoots(morvane::FolderLayout::standard(), "bench-shapesearch")) return;
        const Path storage(morvane::PathRoot::ExecutableDirectory, "shape_search_service");
        // Each picture found becomes an asset name with its family in front: a.png in the folder
        // chair gives chair/a.obj. Once 90 names are held, the loops run on without adding more.
        for (const Path& family : (storage / "v2/thumbs").getSubdirectories(false))
            for (const Path& thumbnail : family.listFiles("*.png"))
                if (names.size() < size_t(kThumbnails))
                    names.push_back(family.filename() + "/" + thumbnail.withExtension(".obj").filename());
        // With fewer than 90 names the server is never made, so the benchmarks skip instead of
        // timing a smaller grid.
        if (names.size() < size_t(kThumbnails)) return;
        server = std::make_unique<morvane::test::FaultServer>(
            morvane::test::FaultServer::Options{.root = storage.toString(), .extensions = {ASSET_SERVICE_SCRIPT}});
        morvane::settings::serviceUrl.set(server->url(""));
    }

    // Works from the same names that are fetched, so files in the cache under other names are left
    // alone.
    void clearCache() const {
        for (const std::string& name : names)
            cachePath(assetFileNameForKind(name, AssetKind::Thumbnail), AssetKind::Thumbnail).deleteFile();
    }

    std::vector<std::string> names;
    std::unique_ptr<morvane::test::FaultServer> server;
};

ThumbnailService& service() {
    static ThumbnailService service;
    return service;
}

/// The grid's 90 thumbnails through the engine, as the panel asks for them: each a link request and the presigned
/// download it leads to, into an emptied cache.
void thumbnails(benchmark::State& state) {
    const morvane::AsyncPoolScope pool(8);
    ThumbnailService& loopback = service();
    if (!loopback.server) return state.SkipWithError("no catalogue beside the program");
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied while the clock is paused. Without this, thumbnails kept from an earlier
        // iteration could be found in the cache and the download would go untimed.
        loopback.clearCache();
        engine.downloadFailures = 0;
        state.ResumeTiming();
        // All the requests are started before the first wait, so the fetches can overlap.
        std::vector<morvane::Future<Path>> fetched;
        for (const std::string& name : loopback.names)
            fetched.push_back(engine.fetchAsset(name, AssetKind::Thumbnail, false));
        size_t arrived = 0;
        // An empty path counts as a thumbnail that did not arrive. Each future is moved from, so
        // it can be waited on just once.
        for (auto& future : fetched)
            arrived += !morvane::waitAndGet(std::move(future)).toString().empty();
        if (arrived != loopback.names.size()) return state.SkipWithError("a thumbnail did not arrive");
    }
}
BENCHMARK(thumbnails)->Name("thumbnails/formwell")->UseRealTime()->Unit(benchmark::kMillisecond);

/// curl given the same 90 presigned links, all in one run with --parallel. The links are asked for before the timing,
/// as they last for minutes.
void thumbnails_peer(benchmark::State& state) {
    ThumbnailService& loopback = service();
    if (!loopback.server) return state.SkipWithError("no catalogue beside the program");
    const Path folder(morvane::PathRoot::TempDirectory, "bench-thumbnails-peer");
    folder.createDirectory();
    // Each link adds three arguments to these six: -o, a numbered output file and the link. With
    // 90 names that makes 276, before the closing null.
    std::vector<std::string> arguments = {"curl", "--silent", "--fail", "--parallel", "--parallel-max", "50"};
    for (size_t i = 0; i < loopback.names.size(); ++i) {
        const auto link = requestLinkForAsset(
            assetServiceUrl(),
            remoteKey(assetFileNameForKind(loopback.names[i], AssetKind::Thumbnail), AssetKind::Thumbnail));
        if (!link.ok()) return state.SkipWithError("the service gave no link");
        arguments.insert(arguments.end(), {"-o", (folder / (std::to_string(i) + ".png")).toString(), *link});
    }
    // These pointers lead into the strings of arguments, which must not change or grow from here
    // until the last spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = -1;
        int status = 0;
        // The tests run left to right, so the exit status is read only after a successful wait and
        // a normal exit.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("curl failed");
    }
    folder.deleteDirectory();
}
BENCHMARK(thumbnails_peer)->Name("thumbnails/peer")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::shape_search::bench
