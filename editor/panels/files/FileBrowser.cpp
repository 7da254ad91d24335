/*
 * Keeps the shown folder, its history and its listing in step. Opening the browser, going up and
 * entering a folder all pass through navigateTo(), which edits the history, while goBack() and
 * goForward() just move the index; both routes end in setCurrentFolder(), which drops the choice
 * and reads the disk through readFolderListing(). Sorting, copying and deleting call
 * refreshListing() directly and so stay on the page where they can. Favourites and recents are
 * worked on in memory between open(), which loads them from the settings, and close(), which
 * writes them back; without close(), the next open() replaces any changes.
 */
#include "editor/panels/files/FileBrowser.h"

#include <algorithm>

#include "editor/settings/EditorDocumentId.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Text.h"
#include "engine/core/Utf8.h"

namespace zq {
namespace {

constexpr std::string_view kSceneExtension = ".zelt";

bool isFolder(const Path& path) {
    return path.root() != PathRoot::InMemory && path.isDirectory();
}

/// Neither a folder nor a scene file: the browser does not list it.
bool isFilteredOut(const Path& path) {
    // The extension is compared in lower case, so "A.ZELT" is listed like "a.zelt".
    return !isFolder(path) && toLower(path.extension()) != kSceneExtension;
}

std::vector<Path> pathsOf(const std::vector<std::string>& texts) {
    std::vector<Path> paths;
    for (const std::string& text : texts)
        paths.emplace_back(PathRoot::RawExternal, text);
    return paths;
}

void store(UserProperty<std::vector<std::string>>& property, const std::vector<Path>& paths) {
    std::vector<std::string> texts;
    for (const Path& path : paths)
        texts.push_back(path.toString());
    if (texts != property.get()) property.set(texts);
}

/// Negative when `a` comes first.
int compareEntries(FileSortMode mode, const FileEntry& a, const FileEntry& b) {
    // Decided before the mode is looked at, so that folders lead in the descending orders too.
    if (a.isFolder != b.isFolder) return a.isFolder ? -1 : 1;
    using enum FileSortMode;
    const auto order = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    int result = 0;
    if (mode == SizeAscending || mode == SizeDescending) result = order(a.size, b.size);
    if (mode == TimeAscending || mode == TimeDescending) result = order(a.modified, b.modified);
    if (mode == SizeDescending || mode == TimeDescending) result = -result;
    if (result != 0) return result;
    // Byte by byte, as unsigned values.
    const int byName = a.path.toString().compare(b.path.toString());
    // Under SizeAscending, a.zelt and b.zelt of equal size give a negative `byName`, which is
    // turned round, so b.zelt comes first. Folders keep size 0 and thus fall to this rule in both
    // size orders.
    return mode == NameAscending ? byName : -byName;
}

} // namespace

std::vector<FileEntry> readFolderListing(const Path& folder, FileSortMode order) {
    std::vector<FileEntry> entries;
    if (folder.root() == PathRoot::InMemory) return entries;
    for (Path& path : folder.getSubdirectories())
        entries.push_back({.path = std::move(path), .isFolder = true});
    // A link to a folder is listed with the folders, once.
    for (Path& path : folder.getFiles())
        if (!isFilteredOut(path) && !isFolder(path)) entries.push_back({.path = std::move(path)});
    // Each entry is asked about once, so that sorting a large folder costs no more reads of the disk.
    for (FileEntry& entry : entries) {
        entry.modified = entry.path.lastWriteTime();
        if (!entry.isFolder) entry.size = entry.path.fileSize();
    }
    std::ranges::sort(entries, [&](const FileEntry& a, const FileEntry& b) { return compareEntries(order, a, b) < 0; });
    return entries;
}

std::string shownName(std::string_view name, size_t limit) {
    constexpr std::string_view kEllipsis = "...";
    std::u32string characters;
    for (CodePointIterator character(name); !character.atEnd(); ++character)
        characters.push_back(*character);
    if (characters.size() > limit) {
        // Subtracting the smaller of the two keeps the unsigned result from wrapping at limits
        // under 3. With a limit of 16, a name of 20 characters keeps 13 and gains the three dots.
        characters.resize(limit - std::min(limit, kEllipsis.size()));
        characters.append(kEllipsis.begin(), kEllipsis.end());
    }
    return utf32ToUtf8(characters);
}

std::vector<std::string> splitPathComponents(const Path& folder) {
    std::vector<std::string> components = splitString(folder.toString(), '/');
    // "/home/work" splits into an empty piece, "home" and "work"; the empty one before the leading
    // slash must not become a breadcrumb.
    std::erase(components, std::string());
    return components;
}

Path joinPathComponents(const std::vector<std::string>& components, size_t index) {
    // For home, work and scenes, index 1 takes two components and gives "/home/work". An empty
    // list gives "/".
    const size_t count = std::min(index + 1, components.size());
    return Path(PathRoot::RawExternal, "/" + joinStrings(std::span(components.data(), count), "/"));
}

void FileBrowser::open() {
    m_selectedFile = {};
    m_favorites = pathsOf(morvane::settings::favoriteFolders.get());
    // A user who removed every favourite finds the save folder back at the next opening.
    if (m_favorites.empty()) m_favorites.push_back(defaultSaveFolder());
    m_recents = pathsOf(morvane::settings::recentFolders.get());
    // This adds to the history, so going back after reopening leads to the folder last shown.
    navigateTo(defaultSaveFolder());
}

void FileBrowser::close() {
    store(morvane::settings::recentFolders, m_recents);
    store(morvane::settings::favoriteFolders, m_favorites);
}

void FileBrowser::navigateTo(const Path& folder) {
    const bool valid = folder.isValid() && !folder.toString().empty();
    if (!valid && m_currentFolder.isValid()) return;
    // From the second of A, B, C, entering D cuts the history to A, B and leaves A, B, D with the
    // index at 2.
    if (canGoForward()) m_history.resize(static_cast<size_t>(m_historyIndex) + 1);
    if (valid) m_history.push_back(folder);
    // The oldest entry goes before the index is worked out, so that the index still names the last
    // entry.
    if (m_history.size() > kHistoryLength) m_history.erase(m_history.begin());
    m_historyIndex = static_cast<int32_t>(m_history.size()) - 1;
    setCurrentFolder(folder);
}

void FileBrowser::goBack() {
    if (!canGoBack()) return;
    --m_historyIndex;
    setCurrentFolder(m_history[static_cast<size_t>(m_historyIndex)]);
}

void FileBrowser::goForward() {
    if (!canGoForward()) return;
    ++m_historyIndex;
    setCurrentFolder(m_history[static_cast<size_t>(m_historyIndex)]);
}

void FileBrowser::goUp() {
    navigateTo(m_currentFolder.parent());
}

void FileBrowser::setCurrentFolder(const Path& folder) {
    // The folder may be one of the history's own entries.
    m_currentFolder = Path(folder);
    m_page = 0;
    m_selectedFile = {};
    refreshListing();
}

void FileBrowser::refreshListing() {
    m_listing = readFolderListing(m_currentFolder, m_sortMode);
    // A page that the folder no longer fills gives way to the last one it does.
    setPage(m_page);
}

void FileBrowser::sortBy(FileSortColumn column) {
    using enum FileSortMode;
    const auto [first, second] = column == FileSortColumn::Name   ? std::pair(NameAscending, NameDescending)
                                 : column == FileSortColumn::Size ? std::pair(SizeAscending, SizeDescending)
                                                                  : std::pair(TimeAscending, TimeDescending);
    // A column other than the sorted one starts ascending; so does a third click on the same one.
    m_sortMode = m_sortMode == first ? second : first;
    refreshListing();
}

void FileBrowser::choose(const FileEntry& entry) {
    if (entry.isFolder)
        navigateTo(entry.path);
    else
        m_selectedFile = entry.path;
}

void FileBrowser::addCurrentFolderToFavorites() {
    // Paths outside the program's own folders are told apart by case, as the file system does.
    const auto same = [&](const Path& favorite) {
        return favorite.root() == m_currentFolder.root() && favorite.relative() == m_currentFolder.relative();
    };
    if (!m_currentFolder.isValid() || std::ranges::any_of(m_favorites, same)) return;
    m_favorites.push_back(m_currentFolder);
}

void FileBrowser::moveFavorite(size_t index, int direction) {
    // For -1 the cast wraps: index 2 gives 1, but index 0 gives the largest size_t, which the
    // range check below turns away.
    const size_t other = index + static_cast<size_t>(direction);
    if (index >= m_favorites.size() || other >= m_favorites.size()) return;
    std::swap(m_favorites[index], m_favorites[other]);
}

void FileBrowser::removeFavorite(size_t index) {
    if (index < m_favorites.size()) m_favorites.erase(m_favorites.begin() + static_cast<std::ptrdiff_t>(index));
}

Result FileBrowser::duplicate(const Path& file) {
    const Path copy = file.uniqueSibling();
    const bool copied = file.copyTo(copy);
    // Done after a failed copy as well, so the listing shows what is really on the disk.
    refreshListing();
    if (!copied) return LocId::format("VRFile.DuplicateFailed_s", file.filename());
    return {};
}

Result FileBrowser::remove(const Path& file) {
    const bool removed = file.deleteFile();
    // The choice is dropped even when the deletion fails, and the user has to choose the file
    // again.
    if (m_selectedFile == file) m_selectedFile = {};
    refreshListing();
    if (!removed) return LocId::format("VRFile.DeleteFailed_s", file.filename());
    return {};
}

Path FileBrowser::takeChosenFile() {
    // Has to happen before close(), which writes the recent folders to the settings.
    m_recents.push_back(m_currentFolder);
    return m_selectedFile;
}

void FileBrowser::setPage(int32_t page) {
    // With 21 entries there are pages 0 to 2; once one is deleted, page 2 becomes page 1. An empty
    // folder has no pages, and the inner max keeps it at page 0.
    m_page = std::clamp(page, 0, std::max(0, pageCount() - 1));
}

} // namespace zq
