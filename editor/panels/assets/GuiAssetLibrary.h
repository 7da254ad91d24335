#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/panels/IGuiSupport.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Path.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Pose.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/TextureResourceTypes.h"

namespace zq {

/// The docked panel in which the user finds assets: by the shape of the selection ("Match shape") or by text over the
/// whole library, narrowed by tag chips; a click imports a result. With the local library on it has a second page that
/// saves the selection as a local asset. Main thread.
class GuiAssetLibrary final : public IGuiSupport {
public:
    /// One result on show.
    struct Swatch {
        std::string name;
        morvane::Path thumbnailPath;
        bool thumbnailReady = false;
        int32_t matchIndex = 0;
        /// The thumbnail must be asked of the engine.
        bool fetchThumbnail = false;
    };

    /// Results shown at once, nine to a page.
    static constexpr size_t kCellsPerPage = 9;
    static constexpr size_t kChipCount = 3;

    void gui(const GuiAccessibleState& state) override;

    const std::vector<Swatch>& swatches() const { return _swatches; }
    int32_t page() const { return _page; }
    bool matchShape() const { return _matchShape; }
    void setMatchShape(bool on) { _matchShape = on; }
    void setQueryText(std::string text) {
        _query = std::move(text);
        _resultsDirty = true;
    }

private:
    void takeResults(shape_search::ShapeSearchEngine& engine, shape_search::EngineState engineState, bool force);
    void rebuildResults(shape_search::EngineState engineState);
    void runTextMode(shape_search::ShapeSearchEngine& engine, shape_search::EngineState engineState);
    void runShapeMode(const GuiAccessibleState& state, shape_search::ShapeSearchEngine& engine);
    void drawPage(const GuiAccessibleState& state, shape_search::ShapeSearchEngine& engine);
    void _guiSearchBar(shape_search::ShapeSearchEngine& engine);
    void _guiSwatches(const GuiAccessibleState& state, shape_search::ShapeSearchEngine& engine, bool noQuery);
    void guiResultCell(const GuiAccessibleState& state, shape_search::ShapeSearchEngine& engine, size_t index);
    /// The thumbnail's texture, held for as long as the panel, so that the resource manager shares it between frames.
    morvane::Texture* thumbnailTexture(const morvane::Path& path);
    void _guiFilters(bool noQuery);
    void guiBackendChoice();
    /// Takes a save into the local library since the previous frame as a reason to search again.
    void noticeLibrarySaves(shape_search::ShapeSearchEngine& engine);

    bool _matchShape = false;
    std::vector<bool> _selectionSignature;
    int32_t _replaceMode = 1;
    bool _convertToMorvane = true;
    std::array<std::string, kChipCount> _includeTags, _excludeTags;
    std::array<bool, kChipCount> _includeSelected{}, _excludeSelected{};
    std::vector<Swatch> _swatches;
    std::map<morvane::Path, morvane::ResRef<morvane::Texture>> m_thumbnailTextures;
    bool _needsRefresh = false;
    bool _resultsDirty = false;
    std::string _query;
    int32_t _page = 0;
    bool _wasEditing = false;
    morvane::Pose _matchPose;
    bool _skipNextSelectionChange = false;
    /// The selection had no surfaces to sample when last gathered, as a found asset's layers have none just after it
    /// replaced the query: it is gathered again each frame until they arrive.
    bool m_awaitingSurfaces = false;
    uint64_t m_librarySavesSeen = 0;
    /// The results on show predate a save into the local library: search again as soon as the engine is free.
    bool m_searchAgain = false;

    std::unique_ptr<shape_search::RetrievalState> m_results;
    shape_search::EngineState m_lastEngineState = shape_search::EngineState::QueryFailed;
    int64_t m_lastQueryTicks = -1;
    std::vector<float> m_lastPointCloud;
    int32_t m_tab = 0;
};

/// The local library's page: a name, a category and the button that saves the selection. Main thread.
void guiLocalAssetLibrary(const GuiAccessibleState& state);

/// Makes the thumbnail of a selection saved into the local library. By default it is the still that the window's
/// renderer traces; an `Override` stands in for it while it lives, as in a program without a renderer. Main thread.
class LocalAssetThumbnailMaker {
public:
    /// The thumbnail of the editor's selection, which the handle stops.
    using Make =
        std::function<shape_search::ThumbnailRenderer(Editor& editor, const morvane::Cancellable& cancellable)>;

    class Override {
    public:
        explicit Override(Make make);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Make m_previous;
    };

    static shape_search::ThumbnailRenderer make(Editor& editor, const morvane::Cancellable& cancellable);
};

/// Starts saving the selection as the asset `name` of `category`, with its progress shown and a toast at the end.
void saveSelectionAsLocalAsset(const GuiAccessibleState& state, std::string_view name, std::string_view category);
/// The same, with the asset's thumbnail drawn by `thumbnail`, and the save cancelled through `cancellable`.
void saveSelectionAsLocalAsset(const GuiAccessibleState& state, std::string_view name, std::string_view category,
                               const shape_search::ThumbnailRenderer& thumbnail,
                               const morvane::Cancellable& cancellable);

/// Which back-ends the panel can offer, once per process: the local library with "feature.LocalAssetLibrary", the
/// remote one while an asset service is configured (or the fake remote folder is on) and
/// CASTRELLE_DISABLE_SPECIFIC_FEATURES does not start with "1".
bool localAssetLibraryAvailable();
bool remoteAssetLibraryAvailable();

} // namespace zq
