#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq {

/// The orders of a listing. Folders always come first; ties in size or time go by name, descending.
enum class FileSortMode : int32_t {
    NameAscending,
    NameDescending,
    SizeAscending,
    SizeDescending,
    TimeAscending,
    TimeDescending
};

/// The columns whose headers sort the listing: a second click on the same one reverses its order.
enum class FileSortColumn { Name, Size, Time };

/// One entry of a listing, with what sorting and showing it needs, read once from the disk.
struct FileEntry {
    Path path;
    bool isFolder = false;
    uint64_t size = 0;
    /// In Unix seconds; -1 when unknown.
    int64_t modified = -1;
};

/// The state of the scene-file browser and what its controls do: one folder at a time, its folders and scene files
/// paged ten at a time, a history of ten folders, the favourite and recent folders, which persist across runs, and the
/// file chosen for opening. Main thread.
class FileBrowser {
public:
    static constexpr size_t kHistoryLength = 10;
    static constexpr int32_t kEntriesPerPage = 10;

    /// Starts an opening of the browser: no file chosen, the folder lists as stored, the save folder shown. The
    /// history, the order and the sidebar's choice stay as the last opening left them.
    void open();
    /// Stores the favourite and recent folders, where they changed.
    void close();

    /// Shows `folder` and adds it to the history, dropping what lay ahead of the current entry. An invalid path is
    /// ignored while a valid folder is shown.
    void navigateTo(const Path& folder);
    void goBack();
    void goForward();
    void goUp();
    bool canGoBack() const { return m_historyIndex > 0; }
    bool canGoForward() const { return m_historyIndex + 1 < std::ssize(m_history); }

    /// Shows `folder` from its first page with nothing chosen, read afresh: also a refresh of the folder shown.
    void setCurrentFolder(const Path& folder);
    /// Reads the folder's listing again, keeping the page.
    void refreshListing();
    void sortBy(FileSortColumn column);

    /// A folder is entered; a file becomes the chosen one.
    void choose(const FileEntry& entry);

    void addCurrentFolderToFavorites();
    /// Swaps the favourite with its neighbour before or after it; nothing at an end.
    void moveFavorite(size_t index, int direction);
    void removeFavorite(size_t index);

    /// Copies the scene file beside itself under a free name, and lists it.
    Result duplicate(const Path& file);
    /// Deletes the scene file, and lists the folder without it. Only after the user has agreed.
    Result remove(const Path& file);

    /// Notes the shown folder among the recent ones and answers the chosen file, for the editor to open.
    Path takeChosenFile();

    const Path& currentFolder() const { return m_currentFolder; }
    const Path& selectedFile() const { return m_selectedFile; }
    bool hasSelectedFile() const { return m_selectedFile.isValid(); }
    const std::vector<FileEntry>& listing() const { return m_listing; }
    const std::vector<Path>& favorites() const { return m_favorites; }
    const std::vector<Path>& recents() const { return m_recents; }
    const std::vector<Path>& history() const { return m_history; }
    int32_t historyIndex() const { return m_historyIndex; }
    FileSortMode sortMode() const { return m_sortMode; }

    int32_t page() const { return m_page; }
    int32_t pageCount() const {
        return (static_cast<int32_t>(m_listing.size()) + kEntriesPerPage - 1) / kEntriesPerPage;
    }
    /// Clamped to the pages there are.
    void setPage(int32_t page);

    bool showFavorites() const { return m_showFavorites; }
    void setShowFavorites(bool favorites) { m_showFavorites = favorites; }

private:
    std::vector<Path> m_favorites, m_recents, m_history;
    std::vector<FileEntry> m_listing;
    Path m_currentFolder, m_selectedFile;
    /// -1 while the history is empty.
    int32_t m_historyIndex = -1;
    int32_t m_page = 0;
    bool m_showFavorites = true;
    FileSortMode m_sortMode = FileSortMode::NameAscending;
};

/// The entries of `folder` that the browser lists, in its order: the folders that are not hidden, then the scene
/// files. A folder that cannot be read lists nothing.
std::vector<FileEntry> readFolderListing(const Path& folder, FileSortMode order);

/// A name from the file system as the browser shows it: malformed text as U+FFFD, and a name of more than `limit`
/// characters as its first `limit` - 3 followed by "...".
std::string shownName(std::string_view name, size_t limit);

/// The names of the path's folders, from the top down, for its breadcrumb.
std::vector<std::string> splitPathComponents(const Path& folder);
/// The folder that component `index` names: the components up to it joined under the top of the file system. An index
/// past the end names the last one's folder.
Path joinPathComponents(const std::vector<std::string>& components, size_t index);

} // namespace zq
