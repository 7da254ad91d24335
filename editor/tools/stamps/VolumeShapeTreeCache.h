#pragma once

#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"

namespace morvane {
class Executor;
class StampRenderer;
class Texture;
struct StampThumbnail;
} // namespace morvane

namespace zq {

using morvane::Path;

/// The user's stamps: created at start when missing; new stamps are written here.
extern const Path kUserStampDirectory;
/// The stamps that ship with the program, never written.
extern const Path kRawAssetsStampDirectory;
extern const Path kSignedResourcesStampDirectory;

/// A stamp file, and a parametric stamp plug-in module.
inline constexpr const char* kStampFileExtension = ".zeltstamp";
inline constexpr const char* kStampPluginExtension = ".zqb";

enum class VolumeShapeKind : int32_t { None, Folder, StaticStamp, ParametricPlugin };

/// What a file of a stamp folder is, by its extension in any case; `None` for any other file.
VolumeShapeKind volumeShapeKindOf(const Path& file);

/// Whether the folder is one that ships with the program, or lies within one.
bool isBuiltInStampFolder(const Path& folder);

/// One entry of a stamp folder's listing.
struct VolumeShapeItem {
    /// The file whose thumbnail stands for an item: the item itself, or the first stamp found below a folder.
    struct RepresentativeShape {
        Path m_path;
        VolumeShapeKind m_kind = VolumeShapeKind::None;
    };

    Path m_path;
    VolumeShapeKind m_kind = VolumeShapeKind::None;
    /// It lies in one of the folders that ship with the program, and cannot be deleted.
    bool m_builtIn = true;
    RepresentativeShape m_representative;

    /// Kind, path and built-in flag; the representative does not count.
    bool operator==(const VolumeShapeItem& other) const;
};

/// Whether a folder is one of the three stamp folders, whose listings the browser's top level merges.
bool isStampRoot(const Path& folder);
/// The folder's part below the stamp folder that holds it; empty at a stamp folder itself.
std::string relativeToStampRoot(const Path& folder);

/// The model behind the stamp browser: the folder in view, its listing, and the thumbnails of the at most sixteen
/// visible entries. Listing and thumbnails are read on the async pool, one job at a time; a newer thumbnail request
/// replaces one that has not started. Main thread only.
class VolumeShapeTreeCache {
public:
    static constexpr int32_t kThumbnailsPerPage = 16;

    /// Creates the user's stamp folder when missing and lists the top level. Jobs run on `executor`, which must outlive
    /// the cache; by default the async pool.
    VolumeShapeTreeCache();
    explicit VolumeShapeTreeCache(morvane::Executor& executor);
    /// Waits for a running job and drops its result.
    ~VolumeShapeTreeCache();

    /// Once a frame: takes a finished job's result and starts the oldest request.
    void update();

    /// Makes a folder current and queues its listing; false, with nothing queued, for a folder that is neither a
    /// directory nor a stamp root.
    bool setFolder(const Path& folder);
    /// Opens a sub-folder of the current folder by name. At the top level the user's folder of that name comes first,
    /// then the shipped ones.
    bool openFolder(std::string_view name);
    bool isAtStampRoot() const { return isStampRoot(m_folder); }
    /// Shows the entries from `first` on, or from the current first one with -1, and queues their thumbnails. Without
    /// a renderer no thumbnails are requested.
    void updateVisibleRange(int32_t first);

    const Path& folder() const { return m_folder; }
    const std::vector<VolumeShapeItem>& items() const { return m_items; }
    /// Deleting a file takes it out of the listing before the next scan.
    std::vector<VolumeShapeItem>& items() { return m_items; }
    bool isBusy() const { return m_pending.valid() || !m_requests.empty(); }
    /// Whether a job runs now; queued requests do not count.
    bool isRunning() const { return m_pending.valid(); }

    /// The renderer that receives the thumbnail atlas, set by the editor's frame. A new one has the visible page's
    /// thumbnails loaded again.
    void setStampRenderer(morvane::StampRenderer* renderer);
    morvane::StampRenderer* stampRenderer() const { return m_stampRenderer; }
    /// Whether the thumbnail that stands for the item at `path` on the page in view could not be read.
    bool isThumbnailUnreadable(const Path& path) const;

    struct LoadedThumbnails {
        std::shared_ptr<const morvane::Texture> atlas;
        /// The shapes of the page whose thumbnails could not be read, whose slots stay empty.
        std::vector<Path> unreadable;
    };
    struct ShapeList {
        std::vector<VolumeShapeItem> items;
    };
    using JobResult = std::variant<LoadedThumbnails, ShapeList>;

    /// The entries of one folder, sub-folders first; a sub-folder with no stamp anywhere below it is left out.
    static std::vector<VolumeShapeItem> _scanFolder(const Path& folder);
    /// At a stamp root, the shipped folders' listings and then the user's.
    static ShapeList _buildShapeList(const Path& folder);
    static std::optional<VolumeShapeItem::RepresentativeShape> _findRepresentativeShape(const Path& folder);
    static morvane::ResultOf<morvane::StampThumbnail> _loadShapeThumbnail(
        const VolumeShapeItem::RepresentativeShape& shape);

private:
    using ThumbnailRequest = std::vector<VolumeShapeItem::RepresentativeShape>;
    using Request = std::variant<ThumbnailRequest, Path>;

    void _queueRequest(Request request);
    void dropAtlas();

    morvane::Executor& m_executor;
    Path m_folder;
    std::vector<VolumeShapeItem> m_items;
    int32_t m_firstVisible = 0;
    morvane::StampRenderer* m_stampRenderer = nullptr;
    /// Oldest first; at most one thumbnail request waits.
    std::deque<Request> m_requests;
    morvane::Future<JobResult> m_pending;
    std::vector<Path> m_unreadableThumbnails;
};

} // namespace zq
