/*
 * Keeps a list of brush images found in two folders, with one selected entry and one shown page. A
 * scan or an import adds an entry that holds a future of the decoded image; `poll` later turns
 * each finished future into a `BrushAlpha` through the current maker, or marks the entry as
 * failed. Decoding touches no shared state and may run on a worker, while the list, the maker and
 * the uploads belong to the main thread. Selection and page are plain indices into the list, so
 * the methods that reorder or shorten it set both again before they return.
 */
#include "editor/tools/alphas/AlphaTexturesManager.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/resource/TextureLoadData.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "sculpt/render/SculptHeightProjector.h"

namespace zq {
namespace {

using Json = nlohmann::json;

/// The library lists these, in this order, first from the shipped folder and then from the user's.
const std::string kImagePatterns[] = {"*.png", "*.jpg", "*.jpeg"};

// Needs `image.alpha` to be set, which `decodeAlpha` guarantees; the thumbnail may be missing.
// Without a device the result holds three null pointers, yet `poll` still counts it as made, not
// as failed.
BrushAlpha uploadToDevice(const AlphaImage& image) {
    RenderDevice* device = gRenderDevice;
    if (!device) return {};
    BrushAlpha made;
    TextureLoadData alpha{.image = image.alpha->image, .generateMips = true};
    made.texture = TextureResourceManager::loadTexture(*device, alpha);
    if (image.thumbnail) made.thumbnail = TextureResourceManager::loadTexture(*device, *image.thumbnail);
    // The projector is built on the uploaded texture, so a failed upload leaves both null.
    if (made.texture) made.projector = std::make_shared<SculptHeightProjector>(*device, made.texture);
    return made;
}

// Returned by reference so that an `Override` can swap the function in place. It is set to the
// device upload on first use.
BrushAlphaMaker::Make& currentMaker() {
    static BrushAlphaMaker::Make maker = uploadToDevice;
    return maker;
}

/// Reads and decodes an alpha with a square thumbnail of `thumbnailSize` pixels; null, after an Info line, on failure.
/// Any thread.
std::shared_ptr<AlphaImage> decodeAlpha(const Path& path, int thumbnailSize = kAlphaThumbnailSize) {
    const std::optional<std::string> bytes = path.readAll();
    if (!bytes) {
        logInfo("failed to load '{}'", path.filename());
        return nullptr;
    }
    // The decoder reads through a view of `bytes`, which therefore has to stay alive until the
    // call returns.
    auto image =
        std::make_shared<AlphaImage>(decodeAlphaImage(std::as_bytes(std::span(*bytes)), thumbnailSize, thumbnailSize));
    if (!image->alpha || !image->thumbnail) {
        logInfo("failed to read content for file '{}'", path.filename());
        return nullptr;
    }
    return image;
}

} // namespace

// Overrides nest as a stack and must end in reverse order: with A and then B alive, ending B
// brings back A's maker, and ending A brings back the upload.
BrushAlphaMaker::Override::Override(Make make) : m_previous(std::exchange(currentMaker(), std::move(make))) {}

BrushAlphaMaker::Override::~Override() {
    currentMaker() = std::move(m_previous);
}

BrushAlpha BrushAlphaMaker::make(const AlphaImage& image) {
    return currentMaker()(image);
}

std::optional<BrushAlpha> loadBrushAlpha(const Path& path) {
    // The decoder makes a thumbnail whatever the caller wants; the smallest worth making is dropped at once.
    constexpr int kUnshownThumbnailSize = 16;
    const std::shared_ptr<AlphaImage> image = decodeAlpha(path, kUnshownThumbnailSize);
    if (!image) return std::nullopt;
    // Dropped before the maker runs, so that no thumbnail texture is uploaded.
    image->thumbnail.reset();
    return BrushAlphaMaker::make(*image);
}

AlphaTexturesManager::Folders AlphaTexturesManager::defaultFolders() {
    return {.shipped = Path(PathRoot::RawAssetsDirectory, "big/alphas"),
            .user = Path(PathRoot::UserAssetsDirectory, "Alphas")};
}

AlphaTexturesManager::AlphaTexturesManager(Folders folders) : m_folders(std::move(folders)) {
    scanFolder();
    // The first scan marks a change as soon as it finds an image; clearing the mark keeps
    // `takeChanged` quiet about the initial list.
    m_changed = false;
}

AlphaTexturesManager::~AlphaTexturesManager() {
    // The decoding jobs hold only their own copies; waiting lets none outlive the library's owner.
    for (Entry& entry : m_entries)
        if (entry.decoding.valid()) entry.decoding.wait();
}

// Builds the list anew and moves over each entry whose path was listed before, with its future,
// its made alpha or its failure. Entries are matched by path alone, so a known file is not decoded
// again. An imported alpha that was listed under a path outside both folders drops out here.
void AlphaTexturesManager::scanFolder() {
    const std::optional<Path> selected = selectedPath();
    const size_t selectedIndex = m_selected;
    // The paths are copied because moving an entry away takes its path with it. Position i here is
    // position i in `previous`.
    std::vector<Path> listedBefore;
    for (const Entry& entry : m_entries)
        listedBefore.push_back(entry.path);
    std::vector<Entry> previous = std::exchange(m_entries, {});
    std::vector<bool> kept(previous.size(), false);
    for (const std::string& pattern : kImagePatterns)
        for (const Path& folder : {m_folders.shipped, m_folders.user})
            for (const Path& file : folder.listFiles(pattern)) {
                // A path that was not listed gives the size of `listedBefore`, which equals
                // `previous.size()` and so fails the test below.
                const auto known = size_t(std::ranges::find(listedBefore, file) - listedBefore.begin());
                // `kept` stops an entry that was already moved from being moved a second time,
                // should one path turn up twice.
                if (known < previous.size() && !kept[known]) {
                    kept[known] = true;
                    m_entries.push_back(std::move(previous[known]));
                } else {
                    // The job captures its own copy of the path, since the loop's reference is
                    // gone before a worker may run it.
                    add(file, via(asyncExecutor(), [file] { return decodeAlpha(file); }));
                }
            }
    // Entries that were not carried over are about to be destroyed; their jobs are waited for, as
    // in the destructor.
    for (size_t index = 0; index < previous.size(); ++index)
        if (!kept[index] && previous[index].decoding.valid()) previous[index].decoding.wait();

    // When the selected image is gone the index stays, and so lands on what now has that place, or
    // on the last entry: index 4 in a list cut to 3 becomes 2.
    const auto found = selected ? std::ranges::find(m_entries, *selected, &Entry::path) : m_entries.end();
    if (found != m_entries.end())
        m_selected = size_t(found - m_entries.begin());
    else if (m_selected >= m_entries.size())
        m_selected = m_entries.empty() ? 0 : m_entries.size() - 1;
    m_page = std::min(m_page, pageCount() - 1);
    // A mere change of order counts as a change too, because the paths are compared in sequence.
    const bool sameList = std::ranges::equal(m_entries, listedBefore, {}, &Entry::path);
    if (!sameList || m_selected != selectedIndex) m_changed = true;
}

// Leaves the selection, the page and the change mark to the caller.
void AlphaTexturesManager::add(const Path& path, Future<std::shared_ptr<AlphaImage>> decoding) {
    m_entries.push_back({.path = path, .decoding = std::move(decoding)});
}

void AlphaTexturesManager::poll() {
    for (Entry& entry : m_entries) {
        // An entry is settled once, as made or as failed, and is passed over from then on.
        if (entry.made || entry.failed || !entry.decoding.valid() || !entry.decoding.isReady()) continue;
        // A job that threw is treated like one that returned null.
        const std::shared_ptr<AlphaImage> image = entry.decoding.hasException() ? nullptr : entry.decoding.get();
        if (image)
            entry.made = BrushAlphaMaker::make(*image);
        else
            entry.failed = true;
    }
}

// The pointer leads into the list, so a scan, an import or a removal can invalidate it. Fetch it
// again instead of keeping it.
const BrushAlpha* AlphaTexturesManager::alpha(size_t index) const {
    if (index >= m_entries.size() || !m_entries[index].made) return nullptr;
    return &*m_entries[index].made;
}

std::optional<Path> AlphaTexturesManager::selectedPath() const {
    if (m_selected >= m_entries.size()) return std::nullopt;
    return m_entries[m_selected].path;
}

const BrushAlpha* AlphaTexturesManager::selectedTexture() const {
    return alpha(m_selected);
}

Texture* AlphaTexturesManager::selectedThumbnail() const {
    const BrushAlpha* selected = selectedTexture();
    return selected ? selected->thumbnail.get() : nullptr;
}

// The index is not checked against the list; one past the end reads as no selection in
// `selectedPath` and `selectedTexture`.
void AlphaTexturesManager::select(size_t index) {
    if (index == m_selected) return;
    m_selected = index;
    m_changed = true;
}

bool AlphaTexturesManager::isShipped(size_t index) const {
    return index < m_entries.size() && m_entries[index].path.isWithin(m_folders.shipped);
}

void AlphaTexturesManager::importFromDialog() {
    importFiles(nativeOpenImagesDialog());
}

// Decodes on the calling thread, unlike a scan, so the call takes as long as the images need.
bool AlphaTexturesManager::importFiles(std::span<const Path> files) {
    bool imported = false;
    for (const Path& file : files) {
        if (!file.isFile()) continue;
        const std::shared_ptr<AlphaImage> image = decodeAlpha(file);
        if (!image) {
            logInfo("Skipping texture {}", file.filename());
            continue;
        }
        // A user alpha of the same name stays: the copy takes the next free name, and is what the library lists, so
        // that a selection of it is found again at the next start.
        Path listed = file;
        // The second test accepts a folder that is already there, whatever the attempt to create
        // it returned.
        if (m_folders.user.createDirectory() || m_folders.user.isDirectory()) {
            const Path copy = (m_folders.user / file.filename()).uniqueSibling();
            if (file.copyTo(copy)) listed = copy;
        }
        // The future is ready from the start, so the `poll` below makes the alpha before this
        // method returns.
        add(listed, makeFuture(image));
        imported = true;
    }
    if (!imported) return false;
    poll();
    // `add` appends, so the last entry is the last image imported, and the last page shows it.
    m_selected = m_entries.size() - 1;
    m_page = pageCount() - 1;
    m_changed = true;
    return true;
}

void AlphaTexturesManager::remove(size_t index) {
    if (index >= m_entries.size() || isShipped(index)) return;
    // Removing the selected alpha selects the one after it, or the one before when it was the last.
    std::optional<Path> keptPath;
    // Remembered as a path because erasing shifts the later indices: with entry 4 selected,
    // removing entry 1 leaves it at 3.
    if (index != m_selected && m_selected < m_entries.size())
        keptPath = m_entries[m_selected].path;
    else if (index + 1 < m_entries.size())
        keptPath = m_entries[index + 1].path;
    else if (index > 0)
        keptPath = m_entries[index - 1].path;
    // Only a file in the user's folder is deleted: an alpha whose copy failed still names the file the user chose.
    const Path& removed = m_entries[index].path;
    if (removed.isWithin(m_folders.user)) removed.deleteFile();
    if (m_entries[index].decoding.valid()) m_entries[index].decoding.wait();
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));

    const auto found = keptPath ? std::ranges::find(m_entries, *keptPath, &Entry::path) : m_entries.end();
    m_selected = found == m_entries.end() ? 0 : size_t(found - m_entries.begin());
    m_page = std::min(m_page, pageCount() - 1);
    m_changed = true;
}

int AlphaTexturesManager::pageCount() const {
    // Rounds up, with at least one page: at 15 a page, 0 and 15 alphas give 1 page and 16 give 2.
    // The minimum keeps the page clamps at 0 or above and the modulo below away from zero.
    return std::max(1, int((m_entries.size() + kPerPage - 1) / kPerPage));
}

void AlphaTexturesManager::nextPage() {
    m_page = (m_page + 1) % pageCount();
}

void AlphaTexturesManager::previousPage() {
    // Adding the count first keeps the operand from going negative: page 0 of 3 goes to (3 + 0 -
    // 1) % 3 = 2.
    m_page = (pageCount() + m_page - 1) % pageCount();
}

Json AlphaTexturesManager::toJson() const {
    const std::optional<Path> selected = selectedPath();
    if (!selected) return {{"selected_path", nullptr}};
    return {{"selected_path", {{"root", int32_t(selected->root())}, {"rel", selected->relative()}}}};
}

// Checks the kind of each value before reading it, so malformed settings are ignored instead of
// throwing. It looks only among the entries already listed, and does not mark a change.
void AlphaTexturesManager::fromJson(const Json& json) {
    if (!json.is_object()) return;
    const auto stored = json.find("selected_path");
    if (stored == json.end() || !stored->is_object()) return;
    const auto root = stored->find("root"), relative = stored->find("rel");
    if (root == stored->end() || relative == stored->end() || !root->is_number_integer() || !relative->is_string())
        return;
    const int64_t number = root->get<int64_t>();
    // Tested as a 64-bit number before the cast, so that a large value cannot wrap into a valid
    // root.
    if (number <= 0 || number >= kPathRootCount) return;
    const Path path(PathRoot(number), relative->get<std::string>());
    const auto found = std::ranges::find(m_entries, path, &Entry::path);
    if (found != m_entries.end()) m_selected = size_t(found - m_entries.begin());
}

} // namespace zq
