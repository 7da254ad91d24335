// The asset-library panel: its state across frames, the per-frame logic that starts listings and shape queries and
// takes their results, the search bar and the page layout. The grid and the chips are in ResultGrid.cpp, the local
// library's page in LocalAssetPage.cpp.

#include "editor/panels/assets/GuiAssetLibrary.h"

#include <chrono>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/Editor.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetDownload.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/FoundAssetImport.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ResultFilters.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/analytics/Uuid.h"
#include "engine/core/Log.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/version/BuildInfo.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;
using shape_search::EngineState;
using shape_search::ShapeSearchEngine;

namespace {

constexpr float kColumnSpacing = 8, kSideMargin = 12, kEdgeSpace = 4, kBarSpacing = 4, kQueryFieldWidth = 48;
/// 100 ns ticks, the unit of the interval between repeated queries.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr const char* kWhitespace = " \t\n\r\f\v";

// The picker's index is stored unchanged as the database choice, so these labels must stay in the
// order of the values of shape_search::DatabaseChoice.
const LocString kLibraryChoices[] = {"@Remote only", "@Local only", "@All libraries"};

// Wall-clock time since the epoch in ticks of 100 ns: one second is 1,000,000,000 ns, and divided
// by 100 that gives the 10,000,000 of kTicksPerSecond.
int64_t nowTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() /
           100;
}

// Text of nothing but whitespace gives an empty string; without the early return, substr would be
// called with npos and throw. For "  oak chair \n" the first kept character is at 2 and the last
// at 10, so 10 - 2 + 1 = 9 characters remain: "oak chair".
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kWhitespace) - first + 1));
}

shape_search::SearchId newSearchId() {
    shape_search::SearchId id{};
    morvane::analytics::Uuid::generate(id.data());
    return id;
}

void sendPanelEvent(const char* type, const char* subtype) {
    morvane::analytics::sendAnalyticsEvent(morvane::analytics::Event("AUTHORING", "SearchByShape", type, subtype));
}

// The start event carries the id handed to the engine and the success event the searchId found in
// the results, both in the same field, so the two ends of a search can be paired.
void sendSearchEvent(const char* type, const shape_search::SearchId& id, bool matchShape) {
    morvane::analytics::Event event("AUTHORING", "SearchByShape", type, "search");
    event.add("event.context_guid", std::optional<std::string>(morvane::analytics::Uuid::toString(id.data())));
    event.add("x4r.match_shape", std::optional<bool>(matchShape), morvane::analytics::kDimensionsScope);
    morvane::analytics::sendAnalyticsEvent(event);
}

// The setting is written only when the value differs, because settleDatabaseChoice() comes through
// here on every frame of the panel.
void setDatabaseChoice(int32_t choice) {
    if (morvane::settings::databaseChoice.get() != choice) morvane::settings::databaseChoice.set(choice);
}

/// With one back-end alone the choice is that one's.
void settleDatabaseChoice() {
    // With both back-ends present none of the branches applies, and the choice made in the picker
    // stands.
    const bool local = localAssetLibraryAvailable(), remote = remoteAssetLibraryAvailable();
    if (local && !remote)
        setDatabaseChoice(int32_t(shape_search::DatabaseChoice::LocalOnly));
    else if (remote && !local)
        setDatabaseChoice(int32_t(shape_search::DatabaseChoice::RemoteOnly));
    else if (!local && !remote)
        MORVANE_FAIL("No database choice available, this menu should not be enabled");
}

} // namespace

bool localAssetLibraryAvailable() {
    static const bool available = feature::localAssetLibrary.get();
    return available;
}

bool remoteAssetLibraryAvailable() {
    static const bool available = [] {
        if (morvane::specificFeaturesDisabled()) return false;
        return !shape_search::assetServiceUrl().empty() || morvane::settings::useFakeRemoteRepository.get();
    }();
    return available;
}

// One frame: the reasons to search again are gathered first, then finished results are taken and
// filtered, then the current mode may start a new search, and the page is drawn last. Text typed
// or a mode switched while drawing therefore reaches the search logic on the next frame.
void GuiAssetLibrary::gui(const GuiAccessibleState& state) {
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    // A negative value marks the first frame. Counting from now makes the timed repeat wait a full
    // interval; measured from -1, the interval would already seem long over.
    if (m_lastQueryTicks < 0) m_lastQueryTicks = nowTicks();
    // Static, so the event goes out once per process, however many times the panel is created.
    static bool openEventSent = false;
    if (!std::exchange(openEventSent, true)) sendPanelEvent("open", "gui-panel");

    // The choice is settled before anything is asked of the engine, so that no listing or query reads a library that
    // cannot be reached.
    settleDatabaseChoice();
    noticeLibrarySaves(engine);
    if (state.editor && shape_search::documentChanged(*state.editor)) {
        (void)engine.resetQuery();
        m_results.reset();
        // Makes the block below take the engine's state in this same frame, or, if the engine is
        // busy, in the first frame in which it no longer is.
        _needsRefresh = true;
        // The other document's selection is matched afresh, also where it has the last one's instances and shape, as
        // when the panel was closed while the scene was replaced and the same mesh imported again.
        _selectionSignature.clear();
        m_lastPointCloud.clear();
    }
    // Read once, so that taking, filtering and the text mode agree on one state within the frame.
    // The shape mode and the page read engine.state again, after these steps may have changed it.
    const EngineState engineState = engine.state;
    // Results are taken when a search was started or reset, and also when the engine changed state
    // by itself. While it is busy nothing is taken and _needsRefresh stays set; Busy is still
    // remembered below, so leaving it counts as a change too.
    if ((_needsRefresh || engineState != m_lastEngineState) && engineState != EngineState::Busy)
        takeResults(engine, engineState, true);
    m_lastEngineState = engineState;
    // Set by new results and by edits of the search text alike: typing only filters the matches
    // already held and starts no search.
    if (_resultsDirty) {
        rebuildResults(engineState);
        _resultsDirty = false;
    }
    if (_matchShape) {
        runShapeMode(state, engine);
    } else {
        // An import found by text changes a selection that nobody watches: matching the shape later matches it.
        _skipNextSelectionChange = false;
        runTextMode(engine, engineState);
    }
    drawPage(state, engine);
}

void GuiAssetLibrary::noticeLibrarySaves(ShapeSearchEngine& engine) {
    if (engine.localLibrarySaves() == m_librarySavesSeen) return;
    // Recorded before the choice is looked at, so a save made while only the remote library is
    // searched is not acted on later, when the choice changes. Several saves between two frames
    // lead to one new search.
    m_librarySavesSeen = engine.localLibrarySaves();
    // Only searches that read the local library can change.
    if (morvane::settings::databaseChoice.get() != int32_t(shape_search::DatabaseChoice::RemoteOnly))
        m_searchAgain = true;
}

void GuiAssetLibrary::takeResults(ShapeSearchEngine& engine, EngineState, bool) {
    m_results = engine.takeResults();
    const size_t count = m_results ? m_results->matches.size() : 0;
    morvane::logInfo("New {} retrieval state with {} results", m_results ? "valid" : "invalid", count);
    if (count > 0) sendSearchEvent("success", m_results->searchId, _matchShape);
    _needsRefresh = false;
    // In text mode new results start without chosen chips. In shape mode the chosen ones are kept,
    // so that a repeated query while the user works does not undo the narrowing.
    if (!_matchShape) {
        _includeSelected.fill(false);
        _excludeSelected.fill(false);
    }
    _resultsDirty = true;
}

// Derives the chips and cells from m_results without asking the engine for another search. The
// page goes back to the first, since the filtered list may now be shorter than the page on show.
void GuiAssetLibrary::rebuildResults(EngineState engineState) {
    _page = 0;
    if (engineState == EngineState::Ready && m_results && !m_results->matches.empty()) {
        const auto& matches = m_results->matches;
        std::vector<std::string> required, excluded;
        for (size_t i = 0; i < kChipCount; ++i) {
            if (_includeSelected[i]) required.push_back(_includeTags[i]);
            if (_excludeSelected[i]) excluded.push_back(_excludeTags[i]);
        }
        // Enough suggestions for the row with more free chips, as both rows read the same list
        // from its start. With two tags required and one excluded, the rows have one and two free
        // chips, and 3 - min(2, 1) = 2 are asked for.
        const size_t wanted = kChipCount - std::min(required.size(), excluded.size());
        const std::vector<std::string> suggestions =
            shape_search::suggestTags(matches, wanted, _query, required, excluded);
        for (auto [tags, selected] :
             {std::pair{&_includeTags, &_includeSelected}, std::pair{&_excludeTags, &_excludeSelected}}) {
            // Starts over for each row, so both offer the same suggestions. A selected chip keeps
            // its tag and its place, and free chips left over when the suggestions run out become
            // empty. With include chips 0 and 1 and exclude chip 1 selected, and "oak" and "round"
            // suggested, include chip 2 becomes "oak", and exclude chips 0 and 2 become "oak" and
            // "round".
            size_t next = 0;
            for (size_t i = 0; i < kChipCount; ++i)
                if (!(*selected)[i]) (*tags)[i] = next < suggestions.size() ? suggestions[next++] : std::string();
        }
        // These are positions in the unfiltered matches, and matchIndex keeps them, so a cell has
        // meaning only together with the m_results it was built from.
        const std::vector<int64_t> indices = shape_search::filterFoundAssets(matches, _query, required, excluded);
        _swatches.resize(indices.size());
        for (size_t k = 0; k < indices.size(); ++k) {
            const shape_search::FoundAsset& match = matches[size_t(indices[k])];
            Swatch& swatch = _swatches[k];
            swatch.name = match.meshPath;
            swatch.matchIndex = int32_t(indices[k]);
            if (match.source == shape_search::AssetSource::Remote) {
                swatch.thumbnailPath = shape_search::cachePath(
                    shape_search::assetFileNameForKind(match.imagePath, shape_search::AssetKind::Thumbnail),
                    shape_search::AssetKind::Thumbnail);
                swatch.fetchThumbnail = true;
                swatch.thumbnailReady = false;
            } else {
                swatch.thumbnailPath = shape_search::assetLibraryRoot().join(
                    shape_search::assetFileNameForKind(match.imagePath, shape_search::AssetKind::Thumbnail));
                swatch.thumbnailReady = true;
            }
        }
        return;
    }
    _includeSelected.fill(false);
    _excludeSelected.fill(false);
    _includeTags.fill({});
    _excludeTags.fill({});
    // Cells of earlier results would show nothing and import nothing: without matches there is nothing to show.
    _swatches.clear();
}

// Asks for the engine's default query when there are no results, when those held came from a
// shape, or when the local library has grown. The typed text is not passed on; rebuildResults()
// applies it to the matches.
void GuiAssetLibrary::runTextMode(ShapeSearchEngine& engine, EngineState engineState) {
    // A failed or troubled engine is not asked again each frame from here, and m_searchAgain stays
    // set until the engine is ready.
    if (engineState != EngineState::Ready) return;
    if (m_results && !m_results->fromQuery && !m_searchAgain) return;
    m_searchAgain = false;
    const shape_search::SearchId id = newSearchId();
    (void)engine.setDefaultQuery(id);
    sendSearchEvent("start", id, false);
    _needsRefresh = true;
    // Forgotten so that a later switch to shape matching sees the present selection as changed.
    _selectionSignature.clear();
}

// Starts a shape query when the selection changed, when a search is due again, or when the
// interval has passed with an active layer, and then only if the sampled points differ from those
// last sent.
void GuiAssetLibrary::runShapeMode(const GuiAccessibleState& state, ShapeSearchEngine& engine) {
    // Leaves the stored signature and the flags untouched, so a selection changed while the engine
    // was busy is still noticed afterwards.
    if (engine.state == EngineState::Busy || !state.editor) return;
    Editor& editor = *state.editor;
    const InstanceCache& cache = editor.instanceCache();
    // One bit for each instance, set when it is selected and visible. Adding or removing instances
    // changes the length and so counts as a change; reshaping an instance does not, and is left to
    // the timed repeat.
    std::vector<bool> signature(size_t(cache.count()));
    for (int32_t i = 0; i < cache.count(); ++i)
        signature[size_t(i)] = cache.selected[i] && !cache.hidden[i];
    // The skip flag silences only the comparison of selections, for one pass: the new signature is
    // stored at the end, so the next frame compares against it. A search that is due again, or
    // surfaces still awaited, get through regardless.
    const bool changed =
        (!_skipNextSelectionChange && signature != _selectionSignature) || m_searchAgain || m_awaitingSurfaces;
    _skipNextSelectionChange = false;
    if (m_searchAgain) {
        // The same selection finds more once the library holds more.
        m_lastPointCloud.clear();
        m_searchAgain = false;
    }
    const NodeRef activeLayer = editor.getActiveLayer();
    // The setting is in seconds: 5 gives 50,000,000 ticks.
    const int64_t interval = int64_t(morvane::settings::minIntervalToNextSuggestion.get()) * kTicksPerSecond;
    const bool intervalElapsed = activeLayer && nowTicks() - m_lastQueryTicks > interval;
    // The last cloud is dropped along with the query; otherwise the same selection would later
    // compare equal to it and never be sent again.
    const auto reset = [&] {
        m_lastPointCloud.clear();
        (void)engine.resetQuery();
        m_lastQueryTicks = nowTicks();
        _needsRefresh = true;
    };
    // Results of a text listing say nothing about the shape, so they are dropped on entering this
    // mode.
    if (m_results && !m_results->fromQuery) {
        m_results.reset();
        reset();
    }
    // While the Move tool is current the timed repeat is held back; a changed selection is still
    // queried.
    const bool moveTool = state.coordinator && state.coordinator->currentToolName() == ToolName::Move;
    if (changed || (intervalElapsed && !moveTool)) {
        m_awaitingSurfaces = false;
        // An empty signature means that the cache holds no instances, not that none is selected.
        // With instances present but unselected, the other branch runs.
        if (signature.empty() && !activeLayer) {
            reset();
        } else {
            // The active layer comes first, then a child selected alone; with neither, the
            // identity pose is used. Both ways of sampling below are given this pose.
            const NodeRef reference = activeLayer ? activeLayer : editor.getSoleSelectedChild();
            _matchPose = reference ? editor.graph().getLocalPose(reference) : morvane::Pose::identity();
            // With no instance in the cache yet, the active layer is sampled directly.
            std::vector<float> cloud = signature.empty()
                                           ? FormBigData::sampleSurfacePoints(editor.graph(), activeLayer, _matchPose)
                                           : shape_search::gatherPointCloud(cache, _matchPose);
            // An empty cloud makes the next frame count as changed, so the selection is sampled
            // again until points arrive. Meanwhile at most one empty cloud is sent, as the next
            // empty one equals it.
            m_awaitingSurfaces = cloud.empty();
            // The time of the last query advances only when one is sent. Once the interval is
            // over, an unchanged shape is therefore sampled on every idle frame, and the first
            // difference is sent at once.
            if (cloud != m_lastPointCloud) {
                // Copied before the cloud is moved into the query below.
                m_lastPointCloud = cloud;
                const shape_search::SearchId id = newSearchId();
                (void)engine.setQuery(std::move(cloud), id);
                sendSearchEvent("start", id, true);
                m_lastQueryTicks = nowTicks();
                _needsRefresh = true;
            }
        }
    }
    // Stored even when nothing was sent, or the same difference would count as a change again in
    // the next frame.
    _selectionSignature = std::move(signature);
}

void GuiAssetLibrary::drawPage(const GuiAccessibleState& state, ShapeSearchEngine& engine) {
    const auto column = zgui::gui().add(
        Col{.spacing = kColumnSpacing, .zone = {.padding = Insets::sides(kSideMargin, 0, kSideMargin, 0)}});
    zgui::gui().add(Spacer{.size = kEdgeSpace});
    if (localAssetLibraryAvailable()) {
        const auto tabs = zgui::gui().add(TabGroup{});
        const LocString labels[] = {"@Search", "@Add"};
        for (int32_t index = 0; index < 2; ++index)
            if (zgui::gui().add(Tab{.label = labels[index],
                                    .selected = m_tab == index,
                                    .zone = {.id = ZoneGui::idOf() + uint64_t(index)}}))
                m_tab = index;
    }
    // Checked before the engine's state, so the page for adding assets stays reachable during
    // server issues. m_tab starts at 0, which shows the search page when no tabs are drawn.
    if (m_tab == 1) {
        guiLocalAssetLibrary(state);
    } else if (engine.state == EngineState::ServerIssues) {
        zgui::gui().add(Body{.label = "ShapeSearch.ServerIssues", .zone = {.size = Size::Small}});
        if (zgui::gui().add(Button{.label = "Dialog.Reset", .zone = {.size = Size::Small}})) {
            (void)engine.resetQuery();
            sendPanelEvent("click", "gui-reset");
        }
    } else {
        _guiSearchBar(engine);
        if (!remoteAssetLibraryAvailable())
            zgui::gui().add(Body{.label = "ShapeSearch.CatalogueUnreachable",
                                 .stretchy = true,
                                 .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
        zgui::gui().add(Divider{});
        // Worked out after the search bar, so it sees text typed in this frame. Blank text counts
        // as no query in text mode, while shape mode needs only results.
        const bool noQuery = !m_results || (!_matchShape && trimmed(_query).empty());
        _guiSwatches(state, engine, noQuery);
        zgui::gui().add(Divider{});
        _guiFilters(noQuery);
        zgui::gui().add(Switch{.label = "ShapeSearch.ConvertToMorvane", .value = &_convertToMorvane, .stretchy = true});
        guiBackendChoice();
    }
    zgui::gui().add(Spacer{.size = kEdgeSpace});
}

void GuiAssetLibrary::_guiSearchBar(ShapeSearchEngine& engine) {
    const bool idle = engine.state != EngineState::Busy;
    {
        const auto row = zgui::gui().add(Row{.spacing = kBarSpacing});
        zgui::gui().add(Icon{.icon = SvgIcon::Search, .color = kStrongContent, .zone = {.enabled = idle}});
        // The field writes straight into _query, so a copy is needed to notice a keystroke and
        // filter again while the user is still typing.
        const std::string before = _query;
        const TextInputResult field = zgui::gui().add(TextInput{.bind = &_query,
                                                                .placeholder = "ShapeSearch.Search",
                                                                .compact = true,
                                                                .zone = {.enabled = idle, .width = kQueryFieldWidth}});
        if (_query != before) _resultsDirty = true;
        // The text is trimmed only in the first frame after editing ends: trimming during it would
        // swallow the space typed between two words. _wasEditing also limits the submit event to
        // one per edit.
        if (field.editing) {
            _wasEditing = true;
        } else if (_wasEditing) {
            _resultsDirty = true;
            _query = trimmed(_query);
            sendPanelEvent("submit", "gui-search-string");
            _wasEditing = false;
        }
        if (zgui::gui().add(
                ActionButton{.icon = SvgIcon::PanelClose, .quiet = true, .zone = {.enabled = !_query.empty()}})) {
            _query.clear();
            _resultsDirty = true;
            sendPanelEvent("clear", "gui-search-string");
        }
    }
    zgui::gui().add(Divider{});
    const auto row = zgui::gui().add(Row{.alignH = Align::Justify});
    zgui::gui().add(Switch{.label = "ShapeSearch.MatchShape",
                           .value = &_matchShape,
                           .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Setting.MatchShape.Tooltip"}}});
    // The mode flips between 1 and 0, starting at 1, and can be changed only while the results on
    // show come from a shape query.
    if (zgui::gui().add(ActionButton{.icon = SvgIcon::Replace,
                                     .label = "ShapeSearch.Replace",
                                     .selected = _replaceMode == 1,
                                     .quiet = true,
                                     .zone = {.enabled = m_results && m_results->fromQuery, .size = Size::Small}}
                            .setTooltip(Tooltip{.title = "Setting.ReplaceShape.Tooltip"})))
        _replaceMode = 1 - _replaceMode;
}

void GuiAssetLibrary::guiBackendChoice() {
    // With fewer than two back-ends there is nothing to choose, and settleDatabaseChoice() has
    // already fixed the setting.
    if (!localAssetLibraryAvailable() || !remoteAssetLibraryAvailable()) return;
    // The picker edits a local copy, so an index outside the three labels never reaches the
    // setting.
    int32_t choice = morvane::settings::databaseChoice.get();
    if (zgui::gui().add(Picker{.label = "ShapeSearch.LibraryBackend", .value = &choice, .labels = kLibraryChoices}) &&
        choice >= 0 && choice < 3)
        setDatabaseChoice(choice);
}

// Each call of the factory makes a panel whose members start from their defaults, while the
// statics inside the functions, such as the flag for the open event, outlive it.
const SupportPanelRegistration kRegistration{
    SupportMenu::AssetLibrary, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiAssetLibrary>(); }};

} // namespace zq
