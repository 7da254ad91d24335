/*
 * Fetches remote assets into a disk cache and keeps that cache within its budgets. A name is
 * validated and mapped to a cache path, and that path stands in the shared pending set from before
 * its job is queued until the job ends. `startDownload` fills the set and `waitForDownload` polls
 * it, so a caller starts a download before waiting for it. The job copies from a fake remote
 * folder or asks the service for a link and downloads that. The cleanup empties the root of
 * strangers and trims each kind's folder.
 */
#include "editor/shapesearch/AssetCache.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetDownload.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Assert.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"

namespace zq::shape_search {

using morvane::Future;
using morvane::Path;
using morvane::PathRoot;

namespace {

constexpr size_t kLongestCachedStem = 24;
constexpr auto kWaitPoll = std::chrono::milliseconds(100);

constexpr AssetKind kKinds[] = {AssetKind::Thumbnail, AssetKind::Mesh, AssetKind::Volume};

// Cache file names are built from this hash, so changing it would orphan the files already cached.
// The cast to unsigned char matters where char is signed: a byte above 127 would otherwise be
// sign-extended and flip the upper bits too.
uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool fileExists(const Path& path) {
    if (path.root() == PathRoot::InMemory) return morvane::InMemoryFile::exists(path);
    return path.isFile();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of `b`
    // as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isLink(const Path& path) {
    std::error_code error;
    // symlink_status describes the link itself, where status would follow it to its target. On an
    // error the answer is false.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path.toString(), error));
}

/// Usage events of the service ("halvo", the link) and of the storage ("s3", the file), sent from the main thread.
void sendServerEvent(bool success, const char* server) {
    // Download jobs run on the async pool, hence the hop to the main thread. `server` is captured
    // as a bare pointer, so it must be a string that outlives the call, such as the literals
    // passed here.
    morvane::mainThreadExecutor().add([success, server] {
        morvane::analytics::Event event("AUTHORING", "SearchByShape", success ? "success" : "error", "server");
        event.add("x4r.server_type", std::optional<std::string_view>(server), morvane::analytics::kDimensionsScope);
        morvane::analytics::sendAnalyticsEvent(event);
    });
}

/// A thumbnail is kept only when the panel could show it: a page that a proxy or a portal answered with, or a picture
/// that claims more pixels than it holds, would otherwise stay in the cache and be taken as fetched by every later run.
std::string thumbnailProblem(const Path& file) {
    // An empty return value means that the picture is accepted; any other text becomes the
    // download's error.
    const std::optional<std::string> bytes = file.readAll();
    if (!bytes) return "the downloaded thumbnail could not be read back";
    if (morvane::decodeImage(std::as_bytes(std::span(*bytes))).empty()) return "the downloaded thumbnail is no picture";
    return {};
}

/// What a download job needs of the settings, read on the main thread.
struct DownloadSource {
    bool useFakeRemote = false;
    std::string fakeRemoteRoot;
    std::string serviceUrl;
};

bool copyFromFakeRemote(const DownloadSource& source, const std::string& key, const Path& destination,
                        std::string_view name) {
    const Path root = Path::external(source.fakeRemoteRoot);
    if (!root.isDirectory()) {
        morvane::logWarning("[ShapeSearch] Fake remote path is misconfigured: {}", root);
        return false;
    }
    const Path file = root / key;
    if (!file.exists()) {
        morvane::logWarning("[ShapeSearch] Fake remote file path not found {}", file);
        return false;
    }
    // On the first fetch of a kind its folder may not exist yet, and the copy needs it.
    destination.parent().createDirectory();
    if (!file.copyTo(destination)) {
        morvane::logWarning("[ShapeSearch] Could not copy fake remote asset {} to {}", file, destination);
        return false;
    }
    morvane::logInfo("[ShapeSearch] Copied fake remote asset {}", name);
    return true;
}

bool downloadFromService(const DownloadSource& source, const std::string& key, const Path& destination,
                         std::string_view name, AssetKind kind) {
    // No usage event is sent here, because no server was contacted.
    if (source.serviceUrl.empty()) {
        morvane::logWarning("[ShapeSearch] Can't get link for key {}; no asset service is configured", name);
        return false;
    }
    const morvane::ResultOf<std::string> link = requestLinkForAsset(source.serviceUrl, key);
    if (!link.ok()) {
        sendServerEvent(false, "halvo");
        morvane::logWarning("[ShapeSearch] Can't get link for key {}; {}", name, link.error().text());
        return false;
    }
    sendServerEvent(true, "halvo");
    const TransferLimits limits{.timeoutSeconds = 20,
                                .maxBytes = kind == AssetKind::Thumbnail ? kLargestThumbnail : kLargestAssetFile};
    // A prefix test: rfind from position 0 can match only at the start. A link over plain HTTP is
    // accepted only if the service address uses it too.
    const bool plainService = source.serviceUrl.rfind("http://", 0) == 0;
    const morvane::ResultOf<Path> downloaded =
        downloadAsset(link->c_str(), destination, plainService, limits,
                      kind == AssetKind::Thumbnail ? DownloadCheck(thumbnailProblem) : DownloadCheck());
    if (!downloaded.ok()) {
        sendServerEvent(false, "s3");
        morvane::logWarning("[ShapeSearch] Can't download asset {}; Error: {}.", name, downloaded.error().text());
        return false;
    }
    sendServerEvent(true, "s3");
    morvane::logInfo("[ShapeSearch] Downloaded asset {}", name);
    return true;
}

} // namespace

const Path& assetLibraryRoot() {
    static const Path root(PathRoot::UserAssetsDirectory, "AssetLibrary");
    return root;
}

Path cacheRoot() {
    return Path(PathRoot::MiscDirectory, "shape_search_data");
}

// These names serve both the local folders and the remote keys, so renaming one would also change
// what is requested from the service.
std::string cacheFolderName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Thumbnail: return "thumbs";
        case AssetKind::Mesh: return "meshes";
        case AssetKind::Volume: return "vdbs";
    }
    return {};
}

Path cacheFolder(AssetKind kind) {
    return cacheRoot() / cacheFolderName(kind);
}

std::string assetFileNameForKind(std::string_view name, AssetKind kind) {
    const Path path(PathRoot::RawExternal, name);
    switch (kind) {
        case AssetKind::Volume: return path.withExtension(".vdb").relative();
        case AssetKind::Thumbnail: return path.withExtension(".png").relative();
        // A mesh keeps the extension that its name came with.
        case AssetKind::Mesh: break;
    }
    return path.relative();
}

std::string cacheFileName(std::string_view name) {
    const Path path(PathRoot::RawExternal, name);
    std::string stem;
    size_t codePoints = 0;
    const std::string fullStem = path.stem();
    // Counts code points and not bytes, so a multi-byte character is never cut in half. A stem of
    // 30 letters keeps its first 24; a code point that cannot be encoded is left out but still
    // counts.
    for (morvane::CodePointIterator it(fullStem); !it.atEnd() && codePoints < kLongestCachedStem; ++it, ++codePoints) {
        char encoded[8];
        if (char* end = morvane::utf8Encode(*it, encoded, encoded + sizeof(encoded))) stem.append(encoded, end);
    }
    // The low 32 bits of the hash, taken over the whole name with its folders: "a/chair.glb" and
    // "b/chair.glb" share a stem but get different prefixes, and so different cache files.
    const auto hash = static_cast<uint32_t>(fnv1a64(name));
    return Path(PathRoot::RawExternal, fmt::format("{:08x}{}", hash, stem)).withExtension(path.extension()).relative();
}

Path cachePath(std::string_view name, AssetKind kind) {
    return cacheFolder(kind) / cacheFileName(name);
}

std::string remoteKey(std::string_view name, AssetKind kind) {
    // "chairs/a.png" as a thumbnail gives "v2/thumbs/chairs/a.png". The full name is used here,
    // not the shortened cache name.
    return "v2/" + cacheFolderName(kind) + "/" + std::string(name);
}

bool isValidAssetName(std::string_view name) {
    char previous = 0;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                             c == '.' || c == '_';
        if (!allowed) return false;
        // Compares with the character just before: "a..b" fails at the second dot, while "a./b"
        // passes because the two differ.
        if ((c == '.' || c == '/') && c == previous) return false;
        previous = c;
    }
    return true;
}

std::set<Path>& pendingDownloads() {
    static std::set<Path> pending;
    return pending;
}

std::mutex& pendingDownloadsMutex() {
    static std::mutex mutex;
    return mutex;
}

Future<Path> startDownload(ShapeSearchEngine& engine, std::string_view name, AssetKind kind) {
    if (!isValidAssetName(name)) {
        morvane::logSevere("[ShapeSearch] Invalid asset name {}", name);
        return morvane::makeFuture(Path());
    }
    const Path destination = cachePath(name, kind);
    {
        // Pending is checked before the disk, and a second request for the same asset returns at
        // once instead of queueing another job. The future is then ready before the file is, so
        // callers that need the file use `waitForDownload`.
        const std::lock_guard lock(pendingDownloadsMutex());
        if (pendingDownloads().contains(destination)) return morvane::makeFuture(destination);
    }
    if (fileExists(destination)) return morvane::makeFuture(destination);
    {
        // The path is inserted before the job is queued. Otherwise a wait begun right after this
        // call could find nothing pending and report the file as missing.
        const std::lock_guard lock(pendingDownloadsMutex());
        pendingDownloads().insert(destination);
    }
    // The settings are read here, on the calling thread, and the job works on this copy.
    const DownloadSource source{.useFakeRemote = morvane::settings::useFakeRemoteRepository.get(),
                                .fakeRemoteRoot = morvane::settings::fakeRemoteRepositoryPath.get(),
                                .serviceUrl = assetServiceUrl()};
    // The job owns copies of the name and the path, since the caller's string_view may be gone by
    // then. The engine is held by reference and must outlive the job.
    return morvane::makeFuture()
        .via(morvane::asyncExecutor())
        .thenValue([&engine, destination, name = std::string(name), kind, source] {
            const std::string key = remoteKey(name, kind);
            bool success = false;
            // An exception that left the job here would skip the erase below, and the path would
            // stay pending: later starts would do nothing and waits would run to their limit.
            try {
                success = source.useFakeRemote ? copyFromFakeRemote(source, key, destination, name)
                                               : downloadFromService(source, key, destination, name, kind);
            } catch (const std::exception& error) {
                morvane::logWarning("[ShapeSearch] Can't download asset {}; Error: {}.", name, error.what());
            }
            // The path is erased after the transfer has ended, so a waiter that no longer finds it
            // can look for the finished file.
            const std::lock_guard lock(pendingDownloadsMutex());
            pendingDownloads().erase(destination);
            // Counts failures in a row: fail, fail, success, fail leaves 2 after the second job, 0
            // after the third and 1 at the end.
            if (success)
                engine.downloadFailures.exchange(0);
            else
                engine.downloadFailures.fetch_add(1);
            return destination;
        });
}

Future<Path> waitForDownload(std::string_view name, AssetKind kind, int64_t limitMs) {
    if (!isValidAssetName(name)) {
        morvane::logSevere("[ShapeSearch] Invalid asset name {}", name);
        return morvane::makeFuture(Path());
    }
    return morvane::makeFuture().via(morvane::asyncExecutor()).thenValue([path = cachePath(name, kind), limitMs] {
        const auto start = std::chrono::steady_clock::now();
        // Takes the lock for one lookup and releases it before the sleep, so that the job can get
        // in to erase its path.
        const auto pending = [&] {
            const std::lock_guard lock(pendingDownloadsMutex());
            return pendingDownloads().contains(path);
        };
        while (pending()) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // Tested once per poll, so the wait may overrun by about one interval: with a limit of
            // 250 ms it gives up near 300 ms.
            if (elapsed.count() > limitMs) {
                morvane::logSevere("[ShapeSearch] Download of {} took too long", path.relative());
                return Path();
            }
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + kWaitPoll);
        }
        // Reached also when the download failed or was never started; the missing file is what
        // tells the caller so.
        if (!fileExists(path)) return Path();
        // Touched files count as recently used when the cache is trimmed.
        std::error_code error;
        std::filesystem::last_write_time(path.toString(), std::filesystem::file_time_type::clock::now(), error);
        // A file whose time could not be changed is still returned; it merely looks older to the
        // trim.
        if (error) morvane::logWarning("[ShapeSearch] Could not mark {} as used: {}", path, error.message());
        return path;
    });
}

void trimCacheFolder(const Path& folder, int32_t budgetMiB) {
    struct CachedFile {
        Path path;
        int64_t time;
        uint64_t size;
    };
    // Times and sizes are read once up front, so the sort compares fixed values even if a file
    // changes meanwhile.
    std::vector<CachedFile> files;
    for (const Path& file : folder.listFiles())
        files.push_back({file, file.lastWriteTime(), file.fileSize()});
    std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) { return a.time > b.time; });
    // Widened before the shift, because 4096 MiB is already 2^32 bytes and would not fit in 32
    // bits.
    const uint64_t budget = static_cast<uint64_t>(static_cast<int64_t>(budgetMiB)) << 20;
    uint64_t total = 0;
    bool overBudget = false;
    size_t deleted = 0;
    for (const CachedFile& file : files) {
        // Once over budget, all older files go, even one that would fit. With 10 MiB and files of
        // 4, 5, 3 and 1 MiB from newest to oldest, the sums are 4, 9 and 12: the last two are
        // deleted.
        if (!overBudget) {
            total += file.size;
            overBudget = total > budget;
        }
        if (overBudget) {
            file.path.deleteFile();
            ++deleted;
        }
    }
    morvane::logInfo("[ShapeSearch] Cleared {} file(s) from {}", deleted, folder);
}

void cleanupCacheFolder() {
    const Path root = cacheRoot();
    for (const Path& file : root.listFiles()) {
        morvane::logInfo("[ShapeSearch] Deleting unwanted file {}", file);
        if (!file.deleteFile()) MORVANE_FAIL("pathToDelete.deleteFile()");
    }
    for (const Path& folder : root.getSubdirectories(true)) {
        // A link is never taken for a kind folder, even under the right name, so the trim does not
        // delete files wherever it points. Case is ignored because some file systems treat
        // "Thumbs" and "thumbs" as one folder.
        const bool kindFolder =
            !isLink(folder) && std::any_of(std::begin(kKinds), std::end(kKinds), [&](AssetKind kind) {
                return equalIgnoringCase(folder.relative(), cacheFolder(kind).relative());
            });
        if (kindFolder) continue;
        morvane::logInfo("[ShapeSearch] Deleting unwanted folder {}", folder);
        // A link is removed as a file, which leaves the folder it points to untouched.
        const bool removed = isLink(folder) ? folder.deleteFile() : folder.deleteDirectory();
        if (!removed) MORVANE_FAIL("pathToDelete.deleteDirectory()");
    }
    if (cacheFolder(AssetKind::Thumbnail).isDirectory())
        trimCacheFolder(cacheFolder(AssetKind::Thumbnail), morvane::settings::thumbCacheSize.get());
    // With a budget of 0 the first file that has any content exceeds it, and all files after it go
    // too.
    if (cacheFolder(AssetKind::Mesh).isDirectory()) trimCacheFolder(cacheFolder(AssetKind::Mesh), 0);
    if (cacheFolder(AssetKind::Volume).isDirectory())
        trimCacheFolder(cacheFolder(AssetKind::Volume), morvane::settings::vdbCacheSize.get());
}

} // namespace zq::shape_search
