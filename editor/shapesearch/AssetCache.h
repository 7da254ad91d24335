#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/Path.h"
#include "engine/core/async/Future.h"

namespace zq::shape_search {

class ShapeSearchEngine;

/// Which file of a remote asset: selects the cache folder and the extension.
enum class AssetKind : int32_t { Thumbnail = 0, Mesh = 1, Volume = 2 };

/// The user's local asset library: "AssetLibrary" in the user's assets.
const morvane::Path& assetLibraryRoot();
/// "shape_search_data" in the application's writable data.
morvane::Path cacheRoot();
/// "thumbs", "meshes" or "vdbs"; empty for any other value.
std::string cacheFolderName(AssetKind kind);
morvane::Path cacheFolder(AssetKind kind);

/// The name with its separators normalised and its extension made ".vdb" for a volume and ".png" for a thumbnail.
std::string assetFileNameForKind(std::string_view name, AssetKind kind);
/// 8 hexadecimal digits of the FNV-1a hash of the whole name, then its stem cut to 24 code points, then its
/// extension: one remote asset is always one cache file.
std::string cacheFileName(std::string_view name);
morvane::Path cachePath(std::string_view name, AssetKind kind);
/// "v2/" + the kind's folder + "/" + the name.
std::string remoteKey(std::string_view name, AssetKind kind);
/// ASCII letters and digits, "/", "." and "_", without ".." or "//". Names from the catalogue's tables are checked
/// before they reach a file or the network.
bool isValidAssetName(std::string_view name);

/// The cache paths whose download is queued or running, under `pendingDownloadsMutex`, which is never held while
/// waiting or downloading.
std::set<morvane::Path>& pendingDownloads();
std::mutex& pendingDownloadsMutex();

/// Makes sure that the cache file of `name` will exist: queues its download on the async pool unless it is cached or
/// already pending. The future yields the cache path when the job ends, also after a failure, or at once; an invalid
/// name gives an empty path. Main thread.
morvane::Future<morvane::Path> startDownload(ShapeSearchEngine& engine, std::string_view name, AssetKind kind);
/// Yields the cache file of `name` once no download of it is pending, and refreshes its time so that the trim keeps
/// it; an empty path when it does not exist or after `limitMs`. Main thread; the wait runs on the async pool.
morvane::Future<morvane::Path> waitForDownload(std::string_view name, AssetKind kind, int64_t limitMs);

/// Keeps the newest files directly in `folder` whose sizes add up to at most `budgetMiB`, and deletes the rest.
void trimCacheFolder(const morvane::Path& folder, int32_t budgetMiB);
/// Deletes every file and folder of the cache root that is not a kind folder, and trims the thumbnails and volumes
/// to their settings and the meshes to nothing. Main thread, at shutdown.
void cleanupCacheFolder();

} // namespace zq::shape_search
