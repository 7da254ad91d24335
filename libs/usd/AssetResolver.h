#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "libs/usd/Bytes.h"
#include "libs/usd/Result.h"

namespace usd {

/// The largest asset that is read, in bytes: a texture, layer or package beyond it is refused rather than read into
/// memory.
inline constexpr std::uint64_t maxAssetBytes = std::uint64_t{1} << 32;

/// Anchors an asset path at the layer that authored it: "./tex.png" and "tex.png" in "/a/b/scene.usda" become
/// "/a/b/tex.png"; an absolute path is kept; "../x" climbs. `anchor` is the identifier of that layer, a file or an
/// anonymous name (then the working folder anchors). The result is lexically normal and need not exist.
std::string anchorAssetPath(std::string_view assetPath, std::string_view anchor);

/// Where the asset is: the anchored path when it names a regular file (links followed), else empty. Devices, FIFOs,
/// sockets and folders resolve to nothing.
std::string resolveAssetPath(std::string_view assetPath, std::string_view anchor);

/// Where the arcs and asset paths of a file must stay: for a package file or a path into one, the outermost package;
/// else the folder of the file. Lexically normal and absolute; empty for an empty path.
std::string assetBoundOf(std::string_view path);

/// Whether an anchored or resolved asset path lies in `bound` (from `assetBoundOf`): a member of that package, or,
/// once links are followed, a file below that folder or a member of a package there. An empty bound holds every path;
/// an empty path lies nowhere.
bool liesWithin(std::string_view path, std::string_view bound);

/// An asset that a stage does not read because it lies outside the root layer's bound, by its path as its layer writes
/// it.
struct LeftOutAsset {
    std::string assetPath;
    /// A layer that a sublayer, reference or payload names, which may hold prims; else a value's asset.
    bool isLayer = false;
};

/// `resolveAssetPath`, and empty unless the result lies in `bound`.
std::string resolveAssetPathWithin(std::string_view assetPath, std::string_view anchor, std::string_view bound);

/// The bytes of a resolved asset. Refused unless it is a regular file of at most `limit` bytes.
Result<Bytes> readAsset(const std::string& resolvedPath, std::uint64_t limit = maxAssetBytes);

/// Whether `path` names a regular file, links followed, or one that waits for its place there.
bool isAssetFile(const std::string& path);

/// Files written for targets whose places they have not taken yet. While one lives, the assets that its thread
/// resolves and reads find each such file at its target, so that what refers to the target sees what it will hold;
/// other threads still find what the target holds now. One made while another lives adds to it.
class PendingAssets {
public:
    PendingAssets();
    ~PendingAssets();
    PendingAssets(const PendingAssets&) = delete;
    PendingAssets& operator=(const PendingAssets&) = delete;

    /// The file at `waiting` stands for the lexically normal `target`, in place of any named so before.
    void add(const std::string& target, const std::string& waiting);
    /// The target is what it holds again.
    void remove(const std::string& target);

    /// The file that waits for `path` on this thread; null when none.
    static const std::string* waitingFor(const std::string& path);

private:
    std::map<std::string, std::string> m_waiting;
    PendingAssets* m_outer;
};

} // namespace usd
