#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/async/Future.h"

namespace morvane {
class Texture;
struct AlphaImage;
namespace SurfaceDeformation {
class HeightProjector;
}
} // namespace morvane

namespace zq {

/// A brush alpha as the program uses it: its picture for the interface and what projects it onto a surface. Each may
/// be null, as without a render device; a dab whose alpha has no projector has no alpha.
struct BrushAlpha {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Texture> thumbnail;
    std::shared_ptr<SurfaceDeformation::HeightProjector> projector;
};

/// Turns a decoded alpha into a `BrushAlpha`, on the main thread. By default it uploads to the process's render
/// device, or makes an empty alpha without one; an `Override` stands in for it while it lives.
class BrushAlphaMaker {
public:
    using Make = std::function<BrushAlpha(const AlphaImage&)>;

    class Override {
    public:
        explicit Override(Make make);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Make m_previous;
    };

    static BrushAlpha make(const AlphaImage& image);
};

/// The side of the square thumbnail of each alpha, in pixels.
inline constexpr int kAlphaThumbnailSize = 128;

/// Reads, decodes and makes one alpha at once, for a tool that projects it and never shows it: the alpha has no
/// thumbnail. Null, after an Info line that names the file, when it cannot be read or is not an 8- or 16-bit image.
std::optional<BrushAlpha> loadBrushAlpha(const Path& path);

/// The library of brush alphas: the images shipped with the program and those the user imported, each decoded in the
/// background, with the selected one, the page of the grid that shows them, imports and removals. The shared tool
/// state owns the one library of the program. Main thread only.
class AlphaTexturesManager {
public:
    struct Folders {
        Path shipped;
        Path user;
    };
    /// "big/alphas" among the raw assets and "Alphas" among the user's.
    static Folders defaultFolders();

    static constexpr int kGridColumns = 5, kGridRows = 3;
    static constexpr int kPerPage = kGridColumns * kGridRows;
    /// The grid that shows one page of the alphas.
    struct GridSize {
        int columns, rows;
    };
    static constexpr GridSize gridSize() { return {kGridColumns, kGridRows}; }

    /// Lists both folders and starts decoding every image.
    explicit AlphaTexturesManager(Folders folders = defaultFolders());
    ~AlphaTexturesManager();
    AlphaTexturesManager(const AlphaTexturesManager&) = delete;
    AlphaTexturesManager& operator=(const AlphaTexturesManager&) = delete;

    /// Makes the alphas whose decoding has finished. Once a frame.
    void poll();

    size_t count() const { return m_entries.size(); }
    const Path& path(size_t index) const { return m_entries[index].path; }
    /// Null while the alpha is still decoding, and for one that failed.
    const BrushAlpha* alpha(size_t index) const;
    size_t selectedIndex() const { return m_selected; }
    std::optional<Path> selectedPath() const;
    /// The selected alpha as made on the device (its texture, thumbnail and projector); null while it is still
    /// decoding, for one that failed, and without a selection.
    const BrushAlpha* selectedTexture() const;
    /// The selected alpha's picture once it is made; null before, and without a selection.
    Texture* selectedThumbnail() const;

    void select(size_t index);
    /// Whether the alpha came with the program, and so cannot be removed.
    bool isShipped(size_t index) const;
    /// Lists both folders again: images put there since are added and decoded, those gone are dropped, and the rest
    /// keep what they have made. The selection stays on its image while that is there.
    void scanFolder();
    /// Asks the user for image files and imports them.
    void importFromDialog();
    /// Each readable image is copied into the user's folder under a free name and listed; the last one imported is
    /// selected. Nothing changes when none could be read. Whether any was.
    bool importFiles(std::span<const Path> files);
    /// Deletes a user alpha's file and lists it no more.
    void remove(size_t index);

    int page() const { return m_page; }
    int pageCount() const;
    void nextPage();
    void previousPage();

    /// Whether the selection or the library changed since the last call.
    bool takeChanged() { return std::exchange(m_changed, false); }

    /// {"selected_path": {"root", "rel"}}, null for the path when nothing is selected.
    nlohmann::json toJson() const;
    /// Selects the alpha of the stored path; anything else keeps the selection.
    void fromJson(const nlohmann::json& json);

private:
    struct Entry {
        Path path;
        Future<std::shared_ptr<AlphaImage>> decoding;
        std::optional<BrushAlpha> made;
        bool failed = false;
    };

    void add(const Path& path, Future<std::shared_ptr<AlphaImage>> decoding);

    Folders m_folders;
    std::vector<Entry> m_entries;
    size_t m_selected = 0;
    int m_page = 0;
    bool m_changed = false;
};

} // namespace zq
