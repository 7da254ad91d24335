/*
 * Checks how fetched assets are named, trimmed, cleaned up and downloaded, with GoogleTest cases
 * that work on real files and on the process-wide engine. The first cases call the cache functions
 * directly; later ones mostly go through `fetchAsset`, fed by a fake remote folder or a loopback
 * server. `FakeRemote` and `LoopbackService` switch the settings for the length of a test, empty
 * the cache and reset the engine's failure count and state, since the singleton carries both from
 * one test to the next. Background work is judged by the path its future yields, the log lines and
 * the failure count.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/http/FaultServer.h"

namespace zq::shape_search {
namespace {

using morvane::Path;
using morvane::PathRoot;

void writeFile(const Path& path, size_t bytes) {
    path.parent().createDirectory();
    // The stream is a temporary, closed at the end of this statement, so the full size is on disk
    // when the function returns. The filler 'x' is also what the clean-up test reads back.
    std::ofstream(path.toString(), std::ios::binary) << std::string(bytes, 'x');
}

// Back-dates the file, so that the order of ages does not hang on how quickly the files were
// written or how finely the file system keeps time.
void setAge(const Path& path, int seconds) {
    std::filesystem::last_write_time(path.toString(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(AssetCache, OneRemoteAssetIsAlwaysOneCacheFile) {
    // The literal names hold the scheme still: with another prefix, files cached by an earlier run
    // would no longer be found. The folder "chairs/" does not appear in the file name; eight
    // characters stand before the stem instead.
    EXPECT_EQ(cachePath("chairs/chair_01.vdb", AssetKind::Volume),
              Path(PathRoot::MiscDirectory, "shape_search_data/vdbs/6e09546bchair_01.vdb"));
    EXPECT_EQ(cachePath("chairs/chair_01.png", AssetKind::Thumbnail),
              Path(PathRoot::MiscDirectory, "shape_search_data/thumbs/4f218c58chair_01.png"));
    // The stem ends at the first dot and the extension starts at the last, so "a.b.vdb" keeps "a"
    // and ".vdb".
    EXPECT_EQ(cacheFileName("kit/a.b.vdb"), "e32c8001a.vdb");
    // `substr(8)` skips the prefix. The stem has 26 letters and 4 digits, 30 characters, and is
    // cut to the first 24, "a" to "x".
    EXPECT_EQ(cacheFileName("x/abcdefghijklmnopqrstuvwxyz0123.obj").substr(8), "abcdefghijklmnopqrstuvwx.obj");
    // The cut counts code points, not bytes.
    EXPECT_EQ(cacheFileName(std::string("x/") + std::string(30, 'a') + ".png").size(), 8u + 24 + 4);
    // Each "é" takes two bytes in UTF-8, so the 24 code points that are kept make 48 bytes,
    // between the 8 of the prefix and the 4 of ".vdb".
    EXPECT_EQ(cacheFileName("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.vdb")
                  .size(),
              8u + 48 + 4);
    EXPECT_EQ(remoteKey("chairs/chair_01.vdb", AssetKind::Volume), "v2/vdbs/chairs/chair_01.vdb");
    // The kind decides the extension, whatever the name came with: one match's name leads to its
    // volume, its thumbnail and its mesh.
    EXPECT_EQ(assetFileNameForKind("chairs/chair_01.usdz", AssetKind::Volume), "chairs/chair_01.vdb");
    EXPECT_EQ(assetFileNameForKind("chairs/chair_01.obj", AssetKind::Thumbnail), "chairs/chair_01.png");
    EXPECT_EQ(assetFileNameForKind("chairs\\chair_01.obj", AssetKind::Mesh), "chairs/chair_01.obj");
    // A value outside the known kinds gives an empty folder name rather than an error.
    EXPECT_EQ(cacheFolderName(AssetKind(7)), "");
}

TEST(AssetCache, NamesOutsideTheCatalogueAlphabetAreRefused) {
    // The empty name passes, so a caller that needs a name must check for that itself. A backslash
    // is refused here although `assetFileNameForKind` turns it into a slash, so the order of those
    // two calls decides whether such a name gets through. Two dots in a row are refused even
    // inside a plain name, as in "a..b".
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"chairs/chair_01.vdb", true}, {"", true},          {"a b.vdb", false},    {"a-b.vdb", false},
                 {"a/../b.vdb", false},         {"a//b.vdb", false}, {"a\\b.vdb", false},   {"a%2e.vdb", false},
                 {"caf\xc3\xa9.vdb", false},    {"a..b", false},     {"/lead/ok.vdb", true}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidAssetName(name), valid) << name;
    // A leading "/" stays inside the cache: the path type's joins keep it below the root.
    EXPECT_TRUE(cachePath("/lead/ok.vdb", AssetKind::Volume).isWithin(cacheRoot()));
}

TEST(AssetCache, TrimmingKeepsTheNewestFilesWithinTheBudget) {
    const Path folder = cacheFolder(AssetKind::Thumbnail);
    folder.deleteDirectory();
    const size_t mib = 1 << 20;
    // Newest first: an empty file, a MiB, half a MiB, an empty one, a MiB.
    const std::pair<const char*, size_t> files[] = {{"a", 0}, {"b", mib}, {"c", mib / 2}, {"d", 0}, {"e", mib}};
    for (size_t i = 0; i < std::size(files); ++i) {
        writeFile(folder / files[i].first, files[i].second);
        // Ages run from 10 s for "a" to 50 s for "e", so the order by name is also the order from
        // newest to oldest.
        setAge(folder / files[i].first, int(10 * (i + 1)));
    }
    // The sizes add up from the newest: 0, 1, 1.5, 1.5 and then 2.5 MiB at "e", the first to pass
    // the budget of 2 MiB and so the one deleted.
    trimCacheFolder(folder, 2);
    std::vector<std::string> kept;
    for (const Path& file : folder.listFiles())
        kept.push_back(file.filename());
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c", "d"}));

    // A budget of 0 keeps only the empty files before the first that is not.
    trimCacheFolder(folder, 0);
    kept.clear();
    for (const Path& file : folder.listFiles())
        kept.push_back(file.filename());
    // "d" is empty and would add nothing, yet it goes: once "b" has passed the budget, the older
    // files are deleted whatever their size.
    EXPECT_EQ(kept, (std::vector<std::string>{"a"}));

    // A negative budget, read as a huge one, deletes nothing.
    writeFile(folder / "f", mib);
    trimCacheFolder(folder, -1);
    EXPECT_TRUE((folder / "f").exists());
}

TEST(AssetCache, TheCleanUpRemovesStraysAndLinksWithoutFollowingThem) {
    const Path root = cacheRoot();
    root.deleteDirectory();
    writeFile(root / "x.tmp", 10);
    writeFile(root / "old/inner.png", 10);
    // Upper case on purpose: the clean-up must recognise its folders without regard to case, or it
    // would take this one for a stray and delete the volumes in it.
    writeFile(root / "VDBS/kept.vdb", 10);
    writeFile(root / "meshes/gone.obj", 10);
    writeFile(root / "thumbs/kept.png", 10);
    // Lies outside the cache root and is reached from there through the two links below. A
    // clean-up that followed them would delete a file that is not the cache's.
    const Path outside(PathRoot::TempDirectory, "outside");
    writeFile(outside / "precious.txt", 5);
    std::filesystem::create_directory_symlink(outside.toString(), (root / "planted").toString());
    std::filesystem::create_symlink((outside / "precious.txt").toString(), (root / "link.png").toString());

    cleanupCacheFolder();
    EXPECT_FALSE((root / "x.tmp").exists());
    EXPECT_FALSE((root / "old").exists());
    EXPECT_TRUE((root / "VDBS/kept.vdb").exists());
    EXPECT_FALSE((root / "meshes/gone.obj").exists());
    EXPECT_TRUE((root / "thumbs/kept.png").exists());
    // `symlink_status` looks at the link itself. A plain `exists` follows it, and would also
    // report a link as gone when it was left behind and its target deleted.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status((root / "planted").toString())));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status((root / "link.png").toString())));
    EXPECT_EQ((outside / "precious.txt").readAll(), "xxxxx");
}

/// Sets a setting for as long as it lives.
template <class T, class Property>
class ScopedSetting {
public:
    // The old value is read in the initialiser list, before the body sets the new one. Scopes on
    // one property may nest: the inner one saves the outer one's value and gives it back.
    ScopedSetting(Property& property, T value) : m_property(property), m_previous(property.get()) {
        property.set(std::move(value));
    }
    ~ScopedSetting() { m_property.set(m_previous); }

private:
    // Held by reference and written again in the destructor, so the property must outlive this
    // object.
    Property& m_property;
    T m_previous;
};

/// A fake remote folder of one thumbnail, with the engine pointed at it.
class FakeRemote {
public:
    const Path& root() const { return m_root; }

    FakeRemote()
        : m_root(PathRoot::TempDirectory, "fake_remote"),
          m_use(morvane::settings::useFakeRemoteRepository, true),
          m_path(morvane::settings::fakeRemoteRepositoryPath, m_root.toString()) {
        m_root.deleteDirectory();
        cacheRoot().deleteDirectory();
        // The path below the root is the asset's remote key, version and kind folder included, as
        // `remoteKey` builds it.
        writeFile(m_root / "v2/thumbs/chairs/chair_01.png", 100);
        ShapeSearchEngine::instance().downloadFailures = 0;
        ShapeSearchEngine::instance().state = EngineState::Ready;
    }

private:
    // Must stay declared ahead of `m_path`, whose initialiser reads it: members are initialised in
    // the order of declaration.
    Path m_root;
    ScopedSetting<bool, morvane::UserProperty<bool>> m_use;
    ScopedSetting<std::string, morvane::UserProperty<std::string>> m_path;
};

TEST(AssetCache, TwoFetchesOfOneFileShareOneDownload) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    const morvane::test::LogCapture log;
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    auto first = engine.fetchAsset("chairs/chair_01.obj", AssetKind::Thumbnail, false);
    // Asked for before the first future is waited on, so the two requests may overlap. The ".obj"
    // name with the thumbnail kind resolves to "chair_01.png".
    auto second = engine.fetchAsset("chairs/chair_01.obj", AssetKind::Thumbnail, false);
    const Path expected = cachePath("chairs/chair_01.png", AssetKind::Thumbnail);
    EXPECT_EQ(morvane::waitAndGet(std::move(first)), expected);
    EXPECT_EQ(morvane::waitAndGet(std::move(second)), expected);
    EXPECT_EQ(log.count("[ShapeSearch] Copied fake remote asset chairs/chair_01.png"), 1);
    EXPECT_EQ(engine.downloadFailures.load(), 0);

    // A cached file is touched when it is waited for.
    setAge(expected, 1000);
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.obj", AssetKind::Thumbnail, false)), expected);
    // The file was 1000 s old and must now be less than 100 s old. Trimming deletes by age, so
    // without the touch a thumbnail in daily use could go before one that nobody opens.
    EXPECT_GT(expected.lastWriteTime(), std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 100);
}

TEST(AssetCache, ThumbnailsAndVolumesOutliveTheStopHookUnderTheirNamesAndMeshesDoNot) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    writeFile(remote.root() / "v2/vdbs/chairs/chair_01.vdb", 200);
    writeFile(remote.root() / "v2/meshes/chairs/chair_01.obj", 300);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    const struct {
        AssetKind kind;
        Path file;
    } files[] = {{AssetKind::Thumbnail, cacheRoot() / "thumbs/4f218c58chair_01.png"},
                 {AssetKind::Volume, cacheRoot() / "vdbs/6e09546bchair_01.vdb"},
                 {AssetKind::Mesh, cachePath("chairs/chair_01.obj", AssetKind::Mesh)}};
    for (const auto& [kind, file] : files)
        EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.obj", kind, false)), file);

    cleanupCacheFolder();
    EXPECT_TRUE(files[0].file.exists());
    EXPECT_TRUE(files[1].file.exists());
    EXPECT_FALSE(files[2].file.exists());
    // The next run finds the thumbnail and the volume without asking the remote, and fetches the mesh again.
    (remote.root() / "v2/thumbs").deleteDirectory();
    (remote.root() / "v2/vdbs").deleteDirectory();
    // Starts after the first round of fetches, so the single copy counted below is the mesh's from
    // the second round.
    const morvane::test::LogCapture log;
    for (const auto& [kind, file] : files)
        EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.obj", kind, false)), file);
    EXPECT_EQ(log.count("[ShapeSearch] Copied fake remote asset"), 1);
    EXPECT_EQ(engine.downloadFailures.load(), 0);
}

TEST(AssetCache, EighteenFailuresInARowStopTheDownloadsUntilAReset) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    // Waiting for each fetch before the next one starts makes the failures strictly consecutive,
    // from "m0.png" to "m16.png".
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(
            morvane::waitAndGet(engine.fetchAsset(fmt::format("missing/m{}.png", i), AssetKind::Thumbnail, false)),
            Path());
    EXPECT_EQ(engine.downloadFailures.load(), 17);
    // The seventeenth failure still lets a download start.
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("missing/last.png", AssetKind::Thumbnail, false)), Path());
    // The eighteenth failure fills the count but leaves the state alone; the next fetch that finds
    // the limit reached changes it.
    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_EQ(engine.downloadFailures.load(), 18);
    // This file does exist in the fake remote, so the empty path comes from the refusal to
    // download and not from a missing asset.
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.png", AssetKind::Thumbnail, false)), Path());
    EXPECT_EQ(engine.state, EngineState::ServerIssues);
    ASSERT_TRUE(engine.resetQuery().ok());
    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.png", AssetKind::Thumbnail, false)),
              cachePath("chairs/chair_01.png", AssetKind::Thumbnail));
    EXPECT_EQ(engine.downloadFailures.load(), 0);
}

TEST(AssetCache, AFakeRemoteThatLacksTheFileOrIsNoFolderFailsTheDownloadWithAWarning) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    writeFile(remote.root() / "not_a_folder", 10);
    const struct {
        const char* name;
        std::string folder;
        std::string warning;
    } rows[] = {
        {"missing/m.png", remote.root().toString(),
         fmt::format("[ShapeSearch] Fake remote file path not found {}", remote.root() / "v2/thumbs/missing/m.png")},
        {"chairs/chair_01.png", (remote.root() / "not_a_folder").toString(),
         fmt::format("[ShapeSearch] Fake remote path is misconfigured: {}", remote.root() / "not_a_folder")},
    };
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    for (const auto& [name, folder, warning] : rows) {
        // Overrides the folder that `FakeRemote` set, for this row alone. The second row's asset
        // exists in the real folder, so its failure can come only from the misconfigured path.
        const ScopedSetting<std::string, morvane::UserProperty<std::string>> repository(
            morvane::settings::fakeRemoteRepositoryPath, folder);
        engine.downloadFailures = 0;
        const morvane::test::LogCapture log(morvane::LogLevel::Warning);
        EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset(name, AssetKind::Thumbnail, false)), Path()) << name;
        EXPECT_EQ(log.count(warning), 1) << warning;
        EXPECT_EQ(engine.downloadFailures.load(), 1) << "a failed copy counts as a failed download";
        EXPECT_FALSE(cachePath(name, AssetKind::Thumbnail).exists()) << name;
    }
}

TEST(AssetCache, AWaiterGivesUpAfterItsLimitWhileTheDownloadGoesOnAndALaterWaitFindsTheFile) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    const Path file = cachePath("chairs/slow.png", AssetKind::Thumbnail);
    {
        // Enters the file as a download under way that no job will finish, which leaves the waiter
        // nothing but its time limit. The set is keyed by the cache path, not by the remote name,
        // and the inner block releases the lock before the wait.
        const std::lock_guard lock(pendingDownloadsMutex());
        pendingDownloads().insert(file);
    }
    const morvane::test::LogCapture log(morvane::LogLevel::Severe);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(morvane::waitAndGet(waitForDownload("chairs/slow.png", AssetKind::Thumbnail, 300)), Path());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(log.count(fmt::format("[ShapeSearch] Download of {} took too long", file.relative())), 1);

    // The download ends after the waiter gave up: the next wait takes its file at once.
    writeFile(file, 10);
    {
        const std::lock_guard lock(pendingDownloadsMutex());
        pendingDownloads().erase(file);
    }
    EXPECT_EQ(morvane::waitAndGet(waitForDownload("chairs/slow.png", AssetKind::Thumbnail, 300)), file);
}

TEST(AssetCache, InvalidNamesAndLocalAssetsNeverReachTheNetwork) {
    const morvane::AsyncPoolScope pool(4);
    const FakeRemote remote;
    const morvane::test::LogCapture log(morvane::LogLevel::Severe);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    for (const char* name : {"bad name.png", "-", "a/../b.png", "a//b.png"})
        EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset(name, AssetKind::Thumbnail, false)), Path()) << name;
    EXPECT_EQ(log.count("[ShapeSearch] Invalid asset name"), 4);
    // A refused name is not a failed download: otherwise a handful of bad names in a table would
    // bring the engine closer to the limit that stops every fetch.
    EXPECT_EQ(engine.downloadFailures.load(), 0);
    {
        const std::lock_guard lock(pendingDownloadsMutex());
        EXPECT_TRUE(pendingDownloads().empty());
    }
    // No such file was created: a local asset's path is worked out from its name, here with ".png"
    // for the thumbnail and the capital of "Chairs" kept.
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("Chairs/mine.vdb", AssetKind::Thumbnail, true)),
              Path(PathRoot::UserAssetsDirectory, "AssetLibrary/Chairs/mine.png"));
}

/// The loopback asset service as the engine's endpoint, serving what the test puts in its storage folder.
class LoopbackService {
public:
    LoopbackService()
        : m_storage(PathRoot::TempDirectory, "service_storage"),
          m_use(morvane::settings::useFakeRemoteRepository, false),
          m_url(morvane::settings::serviceUrl, std::string()),
          m_staging(morvane::settings::useStagingServer, false) {
        m_storage.deleteDirectory();
        cacheRoot().deleteDirectory();
        m_server.emplace(
            morvane::test::FaultServer::Options{.root = m_storage.toString(), .extensions = {ASSET_SERVICE_SCRIPT}});
        // The address is known only once the server runs. `m_url` saved the earlier setting when
        // it was constructed, so its destructor still restores that one and not this.
        morvane::settings::serviceUrl.set(m_server->url(""));
        ShapeSearchEngine::instance().downloadFailures = 0;
        ShapeSearchEngine::instance().state = EngineState::Ready;
    }

    // `key` is the full remote key, such as "v2/thumbs/chairs/chair_01.png"; its folders are
    // created as needed.
    void store(const std::string& key, std::span<const std::byte> bytes) const {
        const Path file = m_storage / key;
        file.parent().createDirectory();
        std::ofstream(file.toString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    Path m_storage;
    ScopedSetting<bool, morvane::UserProperty<bool>> m_use;
    ScopedSetting<std::string, morvane::ConfigProperty<std::string>> m_url;
    ScopedSetting<bool, morvane::UserProperty<bool>> m_staging;
    // Optional, so that it can start in the constructor's body, after the storage folder was
    // emptied. As the last member it is destroyed first, and the server is gone before the
    // settings return to their old values.
    std::optional<morvane::test::FaultServer> m_server;
};

std::vector<std::byte> bytesOf(std::string_view text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    // The two pointers select the vector's range constructor; the text is copied without a
    // terminating zero.
    return {first, first + text.size()};
}

TEST(AssetCache, AThumbnailFromTheServiceIsCachedOnlyWhenItReadsAsAPicture) {
    const morvane::AsyncPoolScope pool(4);
    const LoopbackService service;
    const auto picture =
        morvane::encodePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}));
    ASSERT_TRUE(picture.ok());
    // The same picture whose header claims 4096 × 4096 pixels: its data inflates to two rows.
    std::vector<std::byte> lying = *picture;
    // A PNG holds its width at byte 16 and its height at byte 20, as big-endian 32-bit numbers.
    // Setting the low two bytes to 0x10 and 0 turns each 2 into 0x1000, which is 4096.
    for (const size_t at : {16u, 20u}) {
        lying[at + 2] = std::byte{0x10};
        lying[at + 3] = std::byte{0};
    }
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        bool cached;
    } cases[] = {
        {"a page in place of the picture", bytesOf("<html><body>Sign in to continue</body></html>"), false},
        {"a picture whose header lies about its size", lying, false},
        {"nothing", {}, false},
        {"a picture", *picture, true},
    };
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    int i = 0;
    for (const auto& [name, bytes, cached] : cases) {
        // A name of its own for each case, "chair_01.png" to "chair_04.png", keeps one case from
        // being answered with a file cached by another.
        const std::string thumbnail = fmt::format("chairs/chair_{:02}.png", ++i);
        service.store("v2/thumbs/" + thumbnail, bytes);
        const int failuresBefore = engine.downloadFailures.load();
        const Path fetched = morvane::waitAndGet(engine.fetchAsset(thumbnail, AssetKind::Thumbnail, false));
        EXPECT_EQ(fetched, cached ? cachePath(thumbnail, AssetKind::Thumbnail) : Path()) << name;
        // A file that is not a picture never takes the cache name, where a later run would take it as fetched.
        EXPECT_EQ(cachePath(thumbnail, AssetKind::Thumbnail).isFile(), cached) << name;
        // The count goes 1, 2, 3 over the three bad files and back to 0 with the picture, which
        // comes last to show that one success ends the row of failures.
        EXPECT_EQ(engine.downloadFailures.load(), cached ? 0 : failuresBefore + 1) << name;
    }
}

} // namespace
} // namespace zq::shape_search
