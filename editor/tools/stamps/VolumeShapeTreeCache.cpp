/*
 * Lists stamp folders and loads the thumbnails of the visible items, with the disk work done by
 * tasks on an executor. setFolder and updateVisibleRange only queue requests; update starts one at
 * a time and takes its result on a later call. A finished listing replaces m_items and queues the
 * thumbnails for it, and finished thumbnails become the renderer's atlas, whose slot i belongs to
 * item m_firstVisible + i. The tasks run static functions on copies of the folder or shapes, so
 * they touch none of the members.
 */
#include "editor/tools/stamps/VolumeShapeTreeCache.h"

#include <algorithm>

#include "editor/tools/stamps/ParametricStampCache.h"
#include "engine/core/File.h"
#include "engine/core/Filesystem.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/stamps/StampFile.h"
#include "ui/render/StampRenderer.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

using namespace morvane;

const Path kUserStampDirectory(PathRoot::UserAssetsDirectory, "Stamps");
const Path kRawAssetsStampDirectory(PathRoot::RawAssetsDirectory, "stamps");
const Path kSignedResourcesStampDirectory(PathRoot::SignedResources, "assets/raw/stamps");

namespace {

// File name patterns shared by the folder scan and the search for a folder's representative, so
// both accept the same two kinds of file.
const std::string kShapePatterns[] = {std::string("*") + kStampFileExtension, std::string("*") + kStampPluginExtension};

} // namespace

bool isBuiltInStampFolder(const Path& folder) {
    for (const Path* root : {&kRawAssetsStampDirectory, &kSignedResourcesStampDirectory})
        if (folder == *root || folder.isWithin(*root)) return true;
    return false;
}

VolumeShapeKind volumeShapeKindOf(const Path& file) {
    if (file.hasExtension(kStampFileExtension)) return VolumeShapeKind::StaticStamp;
    if (file.hasExtension(kStampPluginExtension)) return VolumeShapeKind::ParametricPlugin;
    return VolumeShapeKind::None;
}

// m_representative is left out, so a selected item still matches the listed one for the same file
// when they name different thumbnail shapes.
bool VolumeShapeItem::operator==(const VolumeShapeItem& other) const {
    return m_kind == other.m_kind && m_path == other.m_path && m_builtIn == other.m_builtIn;
}

// True for the three roots themselves, not for folders below them. A root is listed merged with
// the other two, and setFolder accepts it even when its directory is missing.
bool isStampRoot(const Path& folder) {
    return folder == kUserStampDirectory || folder == kRawAssetsStampDirectory ||
           folder == kSignedResourcesStampDirectory;
}

// The user folder "Stamps/rocks/big" has the base "Stamps", 6 characters long; cutting 6 + 1 for
// the separator leaves "rocks/big".
std::string relativeToStampRoot(const Path& folder) {
    const Path* base = &kSignedResourcesStampDirectory;
    for (const Path* root : {&kUserStampDirectory, &kRawAssetsStampDirectory})
        if (folder == *root || folder.isWithin(*root)) {
            base = root;
            break;
        }
    // The signed root is the base when neither other root matched, so a folder outside all three
    // ends here too and gives an empty label, as a root does.
    if (folder == *base || !folder.isWithin(*base)) return {};
    return folder.relative().substr(base->relative().size() + 1);
}

VolumeShapeTreeCache::VolumeShapeTreeCache() : VolumeShapeTreeCache(asyncExecutor()) {}

VolumeShapeTreeCache::VolumeShapeTreeCache(Executor& executor) : m_executor(executor) {
    if (!kUserStampDirectory.isDirectory()) MORVANE_ASSERT(kUserStampDirectory.createDirectory());
    // Only queues the first listing; it starts with the first update().
    setFolder(kUserStampDirectory);
}

// Waits so that no task outlives the cache. The result is not applied, and requests still in the
// queue never start.
VolumeShapeTreeCache::~VolumeShapeTreeCache() {
    if (m_pending.valid()) m_pending.wait();
}

bool VolumeShapeTreeCache::setFolder(const Path& folder) {
    m_folder = folder;
    if ((folder.root() == PathRoot::InMemory || !folder.isDirectory()) && !isStampRoot(folder)) return false;
    _queueRequest(folder);
    // The old items stay in m_items until the new listing arrives, but their thumbnails go at
    // once.
    dropAtlas();
    m_firstVisible = 0;
    return true;
}

// A root shows the folders of all three roots together, so the name alone does not tell which root
// it came from. The user's folder wins over a shipped one of the same name; the signed root is
// tried last, and setFolder refuses it if there is no such folder.
bool VolumeShapeTreeCache::openFolder(std::string_view name) {
    if (!isAtStampRoot()) return setFolder(m_folder / name);
    for (const Path* root : {&kUserStampDirectory, &kRawAssetsStampDirectory})
        if (const Path folder = *root / name; folder.isDirectory()) return setFolder(folder);
    return setFolder(kSignedResourcesStampDirectory / name);
}

void VolumeShapeTreeCache::updateVisibleRange(int32_t first) {
    // Kept even without a renderer, so that setStampRenderer can later ask for the right page by
    // passing -1.
    if (first != -1) m_firstVisible = first;
    // With 10 items and m_firstVisible at 8, at most 2 shapes are asked for; at 12 the count is -2
    // and no request is made.
    const int32_t count = std::min(int32_t(m_items.size()) - m_firstVisible, kThumbnailsPerPage);
    if (!m_stampRenderer) return;
    if (count > 0) {
        ThumbnailRequest shapes;
        for (int32_t i = 0; i < count; ++i)
            shapes.push_back(m_items[size_t(m_firstVisible + i)].m_representative);
        _queueRequest(std::move(shapes));
    }
    // The slots no longer match the visible items, so nothing is drawn from the old atlas while
    // the new one loads.
    dropAtlas();
}

void VolumeShapeTreeCache::setStampRenderer(StampRenderer* renderer) {
    if (renderer == m_stampRenderer) return;
    m_stampRenderer = renderer;
    updateVisibleRange(-1);
}

// A new thumbnail request replaces one that still waits, since only the latest page matters;
// listings are all kept, in order. A queue of thumbnails A and folder F, given thumbnails B,
// becomes F, B.
void VolumeShapeTreeCache::_queueRequest(Request request) {
    if (std::holds_alternative<ThumbnailRequest>(request))
        std::erase_if(m_requests,
                      [](const Request& queued) { return std::holds_alternative<ThumbnailRequest>(queued); });
    m_requests.push_back(std::move(request));
}

void VolumeShapeTreeCache::dropAtlas() {
    if (m_stampRenderer) m_stampRenderer->atlas.reset();
}

namespace {

/// Fills the atlas's slots in the order of the shapes; a shape that cannot be read leaves its slot empty.
VolumeShapeTreeCache::LoadedThumbnails _loadThumbnails(
    RenderDevice& device, const std::vector<VolumeShapeItem::RepresentativeShape>& shapes) {
    StampThumbnailAtlas atlas;
    std::vector<Path> unreadable;
    for (size_t slot = 0; slot < shapes.size(); ++slot) {
        const ResultOf<StampThumbnail> thumbnail = VolumeShapeTreeCache::_loadShapeThumbnail(shapes[slot]);
        if (!thumbnail.ok()) {
            logWarning("Failed to load thumbnail at {}", shapes[slot].m_path);
            logWarning("Error: {}", thumbnail.error().text());
            unreadable.push_back(shapes[slot].m_path);
            continue;
        }
        copyStampIntoAtlas(atlas, uint32_t(slot), thumbnail.value().sdf);
    }
    // An atlas is uploaded even when some shapes failed; their paths go along for
    // isThumbnailUnreadable.
    return {StampRenderer::uploadThumbnailAtlas(device, atlas), std::move(unreadable)};
}

} // namespace

void VolumeShapeTreeCache::update() {
    if (m_pending.valid() && m_pending.isReady()) {
        Try<JobResult> outcome = m_pending.getTry();
        // Cleared before the result is handled, so that the next request can start in this same
        // call.
        m_pending = {};
        if (outcome.hasException()) {
            toastResultError(Result::internalErrorFmt("!volume shape tree cache async exception: {}",
                                                      describeException(outcome.exception())));
        } else if (auto* list = std::get_if<ShapeList>(&outcome.value())) {
            m_items = std::move(list->items);
            // The thumbnails can be asked for only now, as the request is built from the new
            // items.
            updateVisibleRange(-1);
        } else if (m_stampRenderer) {
            auto& loaded = std::get<LoadedThumbnails>(outcome.value());
            m_stampRenderer->atlas = std::move(loaded.atlas);
            m_unreadableThumbnails = std::move(loaded.unreadable);
        }
    }
    if (m_pending.valid() || m_requests.empty()) return;
    Request request = std::move(m_requests.front());
    m_requests.pop_front();
    if (const Path* folder = std::get_if<Path>(&request)) {
        // The folder is copied into the task, because the request is a local that ends with this
        // call.
        m_pending = via(m_executor, [folder = *folder]() -> JobResult { return _buildShapeList(folder); });
    } else if (m_stampRenderer) {
        // The device outlives the renderers that it draws with.
        m_pending = via(m_executor,
                        [&device = m_stampRenderer->device(), shapes = std::get<ThumbnailRequest>(std::move(request))]()
                            -> JobResult { return _loadThumbnails(device, shapes); });
    }
}

// The failed paths are those of representative shapes, so a folder is looked up by the shape that
// stands for it; a path that is not listed is looked up as it is.
bool VolumeShapeTreeCache::isThumbnailUnreadable(const Path& path) const {
    const auto item = std::ranges::find(m_items, path, &VolumeShapeItem::m_path);
    const Path& shown = item != m_items.end() ? item->m_representative.m_path : path;
    return std::ranges::find(m_unreadableThumbnails, shown) != m_unreadableThumbnails.end();
}

std::vector<VolumeShapeItem> VolumeShapeTreeCache::_scanFolder(const Path& folder) {
    const bool builtIn = isBuiltInStampFolder(folder);
    std::vector<VolumeShapeItem> items;
    // A subfolder without a stamp or plug-in anywhere below it has no representative and is left
    // out of the listing.
    for (const Path& subfolder : folder.getSubdirectories())
        if (const auto representative = _findRepresentativeShape(subfolder))
            items.push_back({.m_path = subfolder,
                             .m_kind = VolumeShapeKind::Folder,
                             .m_builtIn = builtIn,
                             .m_representative = *representative});
    for (const Path& file : folder.getFiles(kShapePatterns)) {
        const VolumeShapeKind kind = volumeShapeKindOf(file);
        items.push_back({.m_path = file, .m_kind = kind, .m_builtIn = builtIn, .m_representative = {file, kind}});
    }
    return items;
}

VolumeShapeTreeCache::ShapeList VolumeShapeTreeCache::_buildShapeList(const Path& folder) {
    // Below a root only the folder itself is scanned. Any of the three roots gives the same merged
    // list: raw assets, signed resources, then the user's stamps.
    if (!isStampRoot(folder)) return {_scanFolder(folder)};
    ShapeList list{_scanFolder(kRawAssetsStampDirectory)};
    // Both shipped roots may lead to the same folder on disk.
    std::vector<VolumeShapeItem> signedItems = _scanFolder(kSignedResourcesStampDirectory);
    // Compared as strings, since the two paths have different roots even when they lead to one
    // place; without this test each shipped stamp would then be listed twice.
    if (kSignedResourcesStampDirectory.toString() != kRawAssetsStampDirectory.toString())
        std::ranges::move(signedItems, std::back_inserter(list.items));
    std::ranges::move(_scanFolder(kUserStampDirectory), std::back_inserter(list.items));
    return list;
}

std::optional<VolumeShapeItem::RepresentativeShape> VolumeShapeTreeCache::_findRepresentativeShape(const Path& folder) {
    std::optional<VolumeShapeItem::RepresentativeShape> found;
    if (!folder.isDirectory()) return found;
    // The walk comes sorted, each directory before its contents; the first match ends it.
    Filesystem::walkDirectory(folder, kShapePatterns, true,
                              [&](const Path& directory, std::string_view name, Filesystem::EnumerateAttributes) {
                                  const Path entry = directory / name;
                                  found = VolumeShapeItem::RepresentativeShape{entry, volumeShapeKindOf(entry)};
                                  return Filesystem::EnumerateResult::Stop;
                              });
    return found;
}

ResultOf<StampThumbnail> VolumeShapeTreeCache::_loadShapeThumbnail(const VolumeShapeItem::RepresentativeShape& shape) {
    switch (shape.m_kind) {
        case VolumeShapeKind::Folder: return Result::internalErrorFmt("Shape path is a folder: {}", shape.m_path);
        case VolumeShapeKind::StaticStamp: {
            // In-memory paths have no file on disk, so their existence is asked of InMemoryFile.
            const bool exists =
                shape.m_path.root() == PathRoot::InMemory ? InMemoryFile::exists(shape.m_path) : shape.m_path.isFile();
            if (!exists) return Result::internalErrorFmt("File {} does not exist.", shape.m_path);
            const std::unique_ptr<File> file = shape.m_path.open(OpenMode::Read);
            if (!file || !file->isOpen())
                return Result::internalErrorFmt("Failed to open file {} for reading.", shape.m_path);
            return readStampThumbnail(*file);
        }
        case VolumeShapeKind::ParametricPlugin:
            // A plug-in is code: none is loaded while parametric stamps are off.
            if (!feature::somnarStamps.get())
                return Result::internalErrorFmt("Parametric stamps are off: {} is not loaded", shape.m_path);
            return ParametricStampCache::LoadThumbnail(shape.m_path);
        case VolumeShapeKind::None: break;
    }
    return Result::internalErrorFmt("!Invalid shape {}", int32_t(shape.m_kind));
}

} // namespace zq
