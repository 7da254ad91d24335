/*
 * Draws the export option controls over one or several sets of options and stores the changes. The
 * view is built anew for each frame; its `targets()` hands every section pointers to the options
 * being edited, and the sections run top to bottom, so a later one already sees what an earlier
 * one wrote. Scene settings are edited in place in the process-wide defaults. An asset's settings
 * are edited in a copy, which reaches the document after drawing, in an exclusive group and only
 * if it differs. The file-name template, the editing flags and the asset counts are statics that
 * carry over from frame to frame.
 */
#include "editor/panels/export/ExportSettingsView.h"

#include <algorithm>
#include <array>
#include <map>

#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/export/ExportEstimates.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "editor/panels/export/ExportPresets.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/core/Hash.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "exchange/options/ExportPaths.h"
#include "ui/units/FloatFunctor.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PanelHeader.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;
using meshio::ExportOptions;
using meshio::FileFormat;

constexpr float kHeaderWidth = 272, kInfoWidth = 248, kFieldWidth = 48, kFieldMaxWidth = 272;
// The bounds that `polygonCountsFor` puts on a target count: a bottom of ten, and a top that
// depends on the topology and, for triangles, on whether UVs are generated.
constexpr uint64_t kLeastTarget = 10, kMostQuads = 1'000'000, kMostTrianglesWithUvs = 5'000'000,
                   kMostTriangles = 2'147'483'647;

// Stands in for a value wherever the targets disagree: as an extra picker entry, as a slider's
// text, or in the file-name field of several assets.
const LocString kMultipleValues = "Label.MultipleValues";

/// The asset's name in a several-asset view: one character that no name holds.
const std::string kSeveralAssets = "\x01";

// Names one option as a pointer to member, so that a single helper can compare, read and write
// that option across all targets.
template <class T>
using Field = std::optional<T> ExportOptions::*;

/// Whether the targets disagree on a field: two unset values agree, an unset and a set one do not.
template <class T>
bool isMixed(const std::vector<ExportOptions*>& targets, Field<T> field) {
    // Comparing each target with the first is enough to find a difference. With no target or one,
    // the loop does not run and `front()` is not touched, so an empty list counts as agreeing.
    for (size_t i = 1; i < targets.size(); ++i)
        if (!(targets[i]->*field == targets.front()->*field)) return true;
    return false;
}

// The first target speaks for all of them only when `isMixed` is false, so callers test that first
// or use the result just to detect a change.
template <class T>
std::optional<T> firstValue(const std::vector<ExportOptions*>& targets, Field<T> field) {
    return targets.empty() ? std::nullopt : targets.front()->*field;
}

// Sets the option on every target, including those where it was unset. The pointers are borrowed
// from the view, so the write lands in the scene defaults or in a record's copy, not yet in the
// document.
template <class T>
void writeAll(const std::vector<ExportOptions*>& targets, Field<T> field, T value) {
    for (ExportOptions* target : targets)
        target->*field = value;
}

/// The rows of the options and the section headers each come from one place in the code: a row is known by its label
/// instead, so that a section that comes or goes above it does not hand it another row's state, such as the mark of
/// another checkbox easing towards this one's value.
ZoneId rowOf(const LocString& label) {
    // Mixed into the label's id to set this view's rows apart from ids made of the label alone.
    // Two rows with the same label would still share an id.
    static constexpr uint32_t kScope = hashId("ExportSettingsView");
    return hashId(kScope, label.id());
}

/// The information marker after a control with a tooltip.
void guiExportInfo(LocString label, LocString tooltip) {
    gui().add(Message{.message = makeInfoMessage(std::move(label), std::move(tooltip), kInfoWidth),
                      .kind = Message::Kind::Info});
}

void guiExportSectionHeader(LocString title) {
    const auto row = gui().add(
        Row{.alignV = Align::Center, .hugV = true, .zone = {.id = rowOf(title), .padding = Insets::symmetric(0, 8)}});
    gui().addTitle(Heading{.label = std::move(title), .zone = {.size = Size::Large}});
    gui().add(Divider{.orientation = Orient::Horizontal});
}

/// A picker of an enumerated option over `values`, shown in the order of `labels`. `fixed` shows that entry, disabled;
/// a value outside the list shows `fallback`. `tooltip` explains the row through a mark after it, `pickerTooltip` on
/// the picker itself.
template <class T>
void optionPicker(const std::vector<ExportOptions*>& targets, LocString label, LocString tooltip,
                  std::span<const LocString> labels, std::span<const T> values, Field<T> field, size_t fallback,
                  bool enabled = true, std::optional<size_t> fixed = {}, LocString pickerTooltip = {}) {
    // A fixed entry overrides disagreement: the row then shows that entry whatever the targets
    // store.
    const bool mixed = !fixed && isMixed(targets, field);
    std::vector<LocString> shown;
    // The extra entry takes index 0 and moves every real one down by one. With three labels, the
    // picker shows four entries and the real ones are 1 to 3.
    if (mixed) shown.push_back(kMultipleValues);
    shown.insert(shown.end(), labels.begin(), labels.end());
    int32_t index = 0;
    if (fixed) {
        index = int32_t(*fixed);
    } else if (!mixed) {
        // An unset option and a value missing from `values` both end up at `fallback`. This
        // affects the display alone; nothing is written until the user picks an entry.
        const std::optional<T> current = firstValue(targets, field);
        const auto found = current ? std::ranges::find(values, *current) : values.end();
        index = int32_t(found != values.end() ? size_t(found - values.begin()) : fallback);
    }
    const auto row = gui().add(Row{.spacing = 4, .hugV = true, .zone = {.id = rowOf(label)}});
    Picker picker{.label = label,
                  .value = &index,
                  .labels = shown,
                  .justify = true,
                  .stretchy = true,
                  .labelStyle = Picker::LabelStyle::Side,
                  .zone = {.enabled = enabled && !fixed}};
    if (hasText(pickerTooltip)) picker.setTooltip(Tooltip{.title = pickerTooltip});
    const bool chosen = gui().add(picker);
    if (hasText(tooltip)) guiExportInfo(label, tooltip);
    // A fixed or disabled row must not write. The stored value survives, so it applies again once
    // a change of format frees the row.
    if (!chosen || fixed || !enabled) return;
    // Undoes the shift of the extra entry: picking index 2 of a mixed row means `values[1]`, and
    // picking "multiple values" itself gives -1, which the range check drops. The check also
    // covers a label list longer than `values`.
    const int32_t entry = mixed ? index - 1 : index;
    if (entry >= 0 && size_t(entry) < values.size()) writeAll(targets, field, values[size_t(entry)]);
}

/// A checkbox over an option that two values stand for.
template <class T>
void optionCheckbox(const std::vector<ExportOptions*>& targets, LocString label, LocString tooltip, Field<T> field,
                    T checkedValue, T uncheckedValue, bool enabled = true) {
    const bool mixed = isMixed(targets, field);
    // An unset option, or one holding a third value, shows as unchecked, and the click that checks
    // it replaces that value with `checkedValue`.
    bool checked = !mixed && firstValue(targets, field) == checkedValue;
    const auto row = gui().add(Row{.spacing = 4, .alignH = Align::Justify, .hugV = true, .zone = {.id = rowOf(label)}});
    const bool toggled =
        gui().add(Checkbox{.label = label, .value = &checked, .indeterminate = mixed, .zone = {.enabled = enabled}});
    if (hasText(tooltip)) guiExportInfo(label, tooltip);
    // A click on a mixed box gives every target the checked meaning.
    if (toggled && enabled) writeAll(targets, field, mixed || checked ? checkedValue : uncheckedValue);
}

// A slider over a float option. `mixedShows` is the handle's position both when the targets
// disagree and when the option is unset; in the first case the text says so, and a drag then gives
// every target the same value.
void optionSlider(const std::vector<ExportOptions*>& targets, LocString label, LocString tooltip, Field<float> field,
                  float min, float max, float mixedShows, bool enabled, const FloatFunctor* snap = nullptr) {
    const bool mixed = isMixed(targets, field);
    float value = mixed ? mixedShows : firstValue(targets, field).value_or(mixedShows);
    const auto row = gui().add(Row{.spacing = 4, .hugV = true, .zone = {.id = rowOf(label)}});
    // The stored value changes only when the slider reports a trigger, so that merely showing
    // `mixedShows` does not overwrite the targets.
    if (gui()
            .add(Slider{.label = label,
                        .value = &value,
                        .min = min,
                        .max = max,
                        .snap = snap,
                        .valueText = mixed ? kMultipleValues : LocString(),
                        .labelStyle = Slider::LabelStyle::Side,
                        .zone = {.enabled = enabled}})
            .triggered &&
        enabled)
        writeAll(targets, field, value);
    if (hasText(tooltip)) guiExportInfo(label, tooltip);
}

// Paired with `kFormatLabels` by index, as each list of values below is with its labels: an entry
// added to or moved in one alone puts the wrong label on a value. The scene dialog's file keeps
// its own array of the same formats, returned by `offeredExportFormats`.
constexpr std::array kFormats{FileFormat::fbx, FileFormat::glb,  FileFormat::gltf, FileFormat::obj, FileFormat::stl,
                              FileFormat::usd, FileFormat::usda, FileFormat::usdz, FileFormat::vdb};
const LocString kFormatLabels[] = {"@FBX", "@GLB", "@GLTF", "@OBJ", "@STL", "@USD", "@USDA", "@USDZ", "@VDB"};

// `guiExportFormat` passes 2 as the fallback, the place of meters; a unit inserted before it has
// to move that number too.
constexpr std::array kUnits{meshio::Unit::Millimeters, meshio::Unit::Centimeters, meshio::Unit::Meters,
                            meshio::Unit::Kilometers,  meshio::Unit::Inches,      meshio::Unit::Feet,
                            meshio::Unit::Yards,       meshio::Unit::Miles};
const LocString kUnitLabels[] = {"Export.Units.Millimeters", "Export.Units.Centimeters", "Export.Units.Meters.Default",
                                 "Export.Units.Kilometers",  "Export.Units.Inches",      "Export.Units.Feet",
                                 "Export.Units.Yards",       "Export.Units.Miles"};

// `fixedAxisOf` has to answer with one of these, since `guiExportFormat` turns its answer into an
// index in this list. Index 1, Z up, is the fallback.
constexpr std::array kAxes{meshio::AxisConvention::ForceYUp_XRight_mZForward,
                           meshio::AxisConvention::ForceZUp_XRight_YForward};
const LocString kAxisLabels[] = {"Export.UpChoice1", "Export.UpChoice2"};

constexpr std::array kTopologies{meshio::ExportTopology::Triangles, meshio::ExportTopology::Quads,
                                 meshio::ExportTopology::RawMesh};
const LocString kTopologyLabels[] = {"Export.MeshOutput.Output.Triangles", "Export.MeshOutput.Output.Quads",
                                     "Export.MeshOutput.Output.RawTriangles"};

// The detail picker falls back to index 4, the highest level.
constexpr std::array kLods{meshio::LOD::Lowest, meshio::LOD::Low, meshio::LOD::Medium, meshio::LOD::High,
                           meshio::LOD::Highest};
const LocString kLodLabels[] = {"Setting.DetailVeryLow", "Setting.DetailLow", "Setting.DetailMid", "Setting.DetailHigh",
                                "Setting.DetailVeryHigh"};

// Index 0, false, means an absolute count. It is also the fallback, so an unset `useRatio` shows
// as absolute, which is how the target row treats it.
constexpr std::array kRatioChoices{false, true};
const LocString kRatioLabels[] = {"Export.Topology.UseAbsolute", "Export.Topology.UsePercent"};

// Index 0, linear, is more than the fallback: `guiExportOptions` also pins the picker to it for
// the formats where the encoding cannot be chosen.
constexpr std::array kEncodings{meshio::ColorEncoding::Linear, meshio::ColorEncoding::SRGB};
const LocString kEncodingLabels[] = {"Setting.ColorEncoding.Linear", "Setting.ColorEncoding.SRGB"};

constexpr std::array kInstancing{meshio::InstancingMode::InstanceCopiesAndLinks, meshio::InstancingMode::InstanceLinks,
                                 meshio::InstancingMode::NoInstancing};
const LocString kInstancingLabels[] = {"Export.Options.InstancingTurnCopiesToInstances",
                                       "Export.Options.InstancingPreserveInstances",
                                       "Export.Options.InstancingUniquefy"};

/// The format that every target shares; none when they differ.
std::optional<FileFormat> sharedFormat(const std::vector<ExportOptions*>& targets) {
    // Targets that all leave the format unset agree, yet the result is still empty. Callers
    // therefore treat "none" as no format in particular and apply no format's restrictions.
    if (isMixed(targets, &ExportOptions::fileFormat)) return std::nullopt;
    return firstValue(targets, &ExportOptions::fileFormat);
}

// False when the targets disagree and when they all leave the topology unset, so controls that
// depend on it are held back only when every target has that very topology.
bool sharedTopologyIs(const std::vector<ExportOptions*>& targets, meshio::ExportTopology topology) {
    return !isMixed(targets, &ExportOptions::topology) && firstValue(targets, &ExportOptions::topology) == topology;
}

// Defined further down, beside the file-name template, but needed by `draw` before that point.
std::string defaultFileNameTemplate(const ExportOptions& options);
void normaliseAssetFileName(ExportOptions& options);

/// Shows the count and its share of the whole, as "25,000 (25%)".
FormatAndParseFloatWithUnitAndPercentage& targetFormatter() {
    // One formatter serves every count slider, and its range stays from the last use. Each user
    // has to call `setRangeHigh` before handing it to a slider, or the percentage refers to
    // another row's whole.
    static FormatAndParseFloatWithUnitAndPercentage formatter(-1, {.maxDecimals = 0}, {.maxDecimals = 0}, 0, 1);
    return formatter;
}

/// Each asset's counts of what its export would write, as of the document's last change.
struct AssetCountCache {
    // The undo stack's state that `counts` belongs to. `countAsset` empties the map when the stack
    // reports another one.
    int64_t revision = -1;
    // Keyed by the node's index and whether hidden content counts. No other option is part of the
    // key, so changing one of those reuses the entry.
    std::map<std::pair<uint32_t, bool>, exporter::ExportPolygonCounts> counts;
};

AssetCountCache& assetCounts() {
    static AssetCountCache cache;
    return cache;
}

/// What the asset's export would write: its node is selected for the count, in a group that is rolled back.
exporter::ExportPolygonCounts countAsset(Editor& editor, const assets::AssetEntry& asset,
                                         const ExportOptions& options) {
    AssetCountCache& cache = assetCounts();
    // While another group is open, such as an export's, the document has no revision to compare: the counts of its
    // last one stand.
    const bool settled = !editor.undoStack().isGroupOpen();
    // The revision is compared only with no group open. Starting over with a new cache drops the
    // counts of all assets at once, as an edit to the document may have changed any of them.
    if (settled) {
        const int64_t revision = editor.undoStack().getStateHash();
        if (revision != cache.revision) cache = {.revision = revision};
    }
    // An unset `includeHidden` shares the entry of true, so the two are not counted twice.
    const auto key = std::pair(asset.node.index, options.includeHidden.value_or(true));
    if (const auto found = cache.counts.find(key); found != cache.counts.end()) return found->second;
    // A lookup that may not open a group gives zero counts. They are not cached, so the next call
    // tries again.
    if (!settled || !editor.canOpenXaGroup(true)) return {};
    // The count works on the selection, so the asset has to be selected for a moment. The group
    // holds that change so that it can be undone as a whole and does not stay in the document.
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, "Will be canceled: generate estimate", TransactionFlag::Exclusive);
    if (!group) return {};
    // Kept because selecting the node moves the scope to its parent; the user's own scope is put
    // back before the rollback.
    const std::vector<ScopeElement> scope = editor.scopePath().elements;
    selectNodeInScope(editor, *group, asset.node);
    // The counting reads the instance cache, which has to catch up with the new selection first.
    // The second update, after the rollback, is needed for the same reason: without it the cache
    // would go on describing the temporary selection.
    editor.updateInstanceCache();
    // A copy, so that asking for the selection does not change the content setting of the options
    // being edited.
    ExportOptions counted = options;
    counted.content = meshio::Content::Selection;
    const exporter::ExportPolygonCounts counts = exporter::countExportPolygons(editor.instanceCache(), counted);
    editor.setScopePathFlagged(*group, scope);
    group->rollback();
    editor.updateInstanceCache();
    // Stored only after a count that really ran. Later frames find it above and open no group
    // until the document changes or the cache is dropped.
    cache.counts[key] = counts;
    return counts;
}

} // namespace

// A default-built `ExportOptions` holds the built-in values, so they are cleared to leave every
// option unset.
ExportOptions AssetExportRecord::unsetExportOptions() {
    ExportOptions options;
    options.clear();
    return options;
}

// The options that the controls edit. For the scene they are the process-wide defaults themselves;
// for an asset, a copy made at the first call. `loaded` keeps later calls from copying again,
// which would throw away the edits made in between. An asset without a record starts with
// everything unset.
ExportOptions& AssetExportRecord::target() {
    if (usesSceneDefaults) return meshio::exportDefaults();
    if (!loaded) {
        options = asset.record ? asset.record->exportOptions : unsetExportOptions();
        loaded = true;
    }
    return options;
}

// Works out the slider's range and position for a number of source triangles. The reference is all
// that there is to reduce, while the top may be lower because of a cap. For quads, 3,000,000
// triangles give a reference of 1,500,000 and a top of 1,000,000; 50,000 give 25,000 for both.
PolygonCounts polygonCountsFor(uint64_t triangles, const ExportOptions& options) {
    PolygonCounts counts;
    uint64_t current = 0;
    if (options.topology == meshio::ExportTopology::Quads) {
        counts.min = kLeastTarget;
        counts.max = std::min(triangles / 2, kMostQuads);
        counts.reference = double(triangles) / 2;
        current = options.targetQuadCount.value_or(0);
    } else {
        // With fewer than ten triangles the bottom comes down to their number: 6 triangles give a
        // range of 6 to 6. Raw meshes and an unset topology take this branch too and read the
        // triangle target.
        counts.min = std::min(triangles, kLeastTarget);
        counts.reference = double(triangles);
        counts.max = std::min(triangles, options.enableUv.value_or(false) ? kMostTrianglesWithUvs : kMostTriangles);
        current = options.targetTris.value_or(0);
    }
    // Quads on fewer than twenty triangles keep their bottom of ten above the top: the target stays at ten.
    counts.value = std::max(std::min(current, counts.max), counts.min);
    // `hasContent` is left to the caller, which also knows the number of meshes.
    return counts;
}

// Fills `counts` from the scene or from the asset alone. With no editor both numbers stay zero,
// which leaves a top of zero and no content.
void AssetExportRecord::computeCounts(const GuiAccessibleState& state) {
    ExportOptions& options = target();
    exporter::ExportPolygonCounts found;
    uint64_t triangles = 0, meshes = 0;
    if (state.editor) {
        if (usesSceneDefaults) {
            found = exporter::countExportPolygons(state.editor->instanceCache(), options);
            // The scene's total applies only when all layers are exported; any other content
            // setting, unset included, counts the selection.
            const bool all = options.content == meshio::Content::AllLayers;
            triangles = all ? found.triangles : found.selectedTriangles;
            meshes = all ? found.meshes : found.selectedMeshes;
        } else {
            found = countAsset(*state.editor, asset, options);
            // `countAsset` has selected the asset's node, so the selected numbers are those of the
            // asset.
            triangles = found.selectedTriangles;
            meshes = found.selectedMeshes;
        }
    }
    PolygonCounts result = polygonCountsFor(triangles, options);
    // Meshes count as content as well. That lets the target row tell an export with nothing to
    // reduce from one that is empty.
    result.hasContent = meshes + triangles > 0;
    counts = result;
}

// The pointers lead into `single`, `records` or the scene defaults, so they hold only while
// `records` is neither resized nor moved. Calling this also loads each asset's copy, which
// `commit` relies on to know that a record took part.
std::vector<ExportOptions*> ExportSettingsView::targets() {
    std::vector<ExportOptions*> all;
    if (!multi) {
        all.push_back(&single.target());
        return all;
    }
    for (AssetExportRecord& record : records)
        all.push_back(&record.target());
    return all;
}

void ExportSettingsView::draw(const GuiAccessibleState& state) {
    // Runs once per process, at the first draw of any view. Loading the stored defaults again in a
    // later frame would undo what the user has changed in them since.
    static const bool loaded = [] {
        exportPresetList();
        meshio::loadExportDefaultsFromSettings();
        return true;
    }();
    (void)loaded;
    {
        const auto header = gui().add(Col{.spacing = 0, .hugV = true});
        guiPanelHeader(title, SvgIcon::Export, false, kHeaderWidth);
        const auto rule = gui().add(Col{.hugV = true, .zone = {.padding = Insets::symmetric(12, 0)}});
        gui().add(Divider{});
    }
    const auto scroll =
        gui().add(Col{.spacing = 0, .hugV = true, .zone = {.maxDims = {kInfinity, 720}, .overflow = Overflow::Scroll}});
    const auto body = gui().add(Col{.hugV = true, .zone = {.padding = Insets::symmetric(16, 8)}});
    if (multi) drawFileNameRow(state);
    // Ahead of the other sections, so that a preset applied in this frame already shows in their
    // rows and in the counts.
    guiExportPresets();
    gui().add(Spacer{.size = 8});
    guiExportFormat();
    gui().add(Spacer{.size = 8});
    guiExportTopology(state);
    gui().add(Spacer{.size = 8});
    guiExportUvMapping(state);
    guiExportOptions();
    // After every section, so that a new format's extension is part of the same change.
    if (multi) validateFileName();
    // For a legacy asset only. Without an asset the target is the scene defaults, whose path is
    // the file chosen for a scene export and must not be turned into an asset's template.
    if (legacy && !assetName.empty()) normaliseAssetFileName(single.target());
}

namespace {

/// The file-name template of the asset settings, shared by all assets for the run of the program.
struct FileNameTemplate {
    // The unexpanded template. The field shows the name that it expands to while it is not being
    // edited.
    std::string text;
    // Whether the field was being edited in the previous frame. The step from true to false is how
    // the end of an edit is noticed.
    bool wasEditing = false;
    /// Edited or reverted in this frame.
    bool changed = false;
};

FileNameTemplate& fileNameTemplate() {
    static FileNameTemplate state;
    return state;
}

// The extension comes from the format, so the default changes with it; an unset format counts as
// USD.
std::string defaultFileNameTemplate(const ExportOptions& options) {
    return std::string(meshio::kAssetNameTemplate) +
           meshio::extensionForFormat(options.fileFormat.value_or(FileFormat::usd));
}

/// A name without a file falls back to the default, and the extension follows the format: one of the format's stays.
void normaliseAssetFileName(ExportOptions& options) {
    // An unset path becomes an empty name, which has no stem and so takes the default as well.
    std::string text = options.path ? options.path->relative() : std::string();
    if (Path(PathRoot::UserAssetsDirectory, text).stem().empty()) text = defaultFileNameTemplate(options);
    options.path =
        meshio::withFormatExtension(Path(PathRoot::RawExternal, text), options.fileFormat.value_or(FileFormat::usd));
}

} // namespace

void ExportSettingsView::drawFileNameRow(const GuiAccessibleState&) {
    FileNameTemplate& name = fileNameTemplate();
    // The state is static, so last frame's mark has to go before this frame sets it;
    // `validateFileName` reads it at the end of the same draw.
    name.changed = false;
    if (records.empty()) return;
    ExportOptions& first = records.front().target();
    const std::string defaultTemplate = defaultFileNameTemplate(first);
    // Between edits the template is the name that the first asset stores, which an undo or the choice of another
    // asset changes, or the default while it stores none; a template of another asset would otherwise be shown, and
    // written into this one.
    if (!name.wasEditing)
        name.text = first.path && !first.path->relative().empty() ? first.path->relative() : defaultTemplate;
    // A name can be edited only for a single asset. With several the field is disabled and says
    // that there are multiple values.
    const bool one = records.size() == 1;
    // Expands the template for display, taking the default in place of an empty text. The scene's
    // name is passed empty here, unlike in `guiExportFileName`.
    const std::string preview =
        one ? meshio::expandExportPathTemplate(name.text.empty() ? defaultTemplate : name.text, assetName, {})
            : kSeveralAssets;
    const auto column = gui().add(Col{.spacing = 4, .hugV = true});
    gui().add(Body{.label = "Export.Filename", .zone = {.size = Size::Small}});
    const auto row = gui().add(Row{.spacing = 4, .hugV = true});
    // At rest the field shows the file that the template names; an edit works on the template itself.
    const TextInputResult field = gui().add(TextInput{
        .text = LocString::format("Zq.Name_s", one ? name.text : std::string()),
        .value = one ? LocString::format("Zq.Name_s", preview) : kMultipleValues,
        .showValue = true,
        .stretchy = true,
        .zone = {.enabled = one, .size = Size::Small, .width = kFieldWidth, .maxDims = {kFieldMaxWidth, kInfinity}}}
                                                .setTooltip(Tooltip{.title = "Export.Options.Path.Tooltip"}));
    // Typing changes nothing until the edit ends.
    if (name.wasEditing && !field.editing) {
        // The field's text replaces the template in the one frame where the edit ends.
        name.text = field.text;
        name.changed = true;
    }
    // Updated after the test above, which needs the previous frame's state.
    name.wasEditing = field.editing;
    // The button appears only at rest and when there is something to revert.
    if (!field.editing && name.text != defaultTemplate &&
        gui().add(ActionButton{
            .icon = SvgIcon::Revert,
            .quiet = true,
            .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Export.Options.PathRevert.Tooltip"}}})) {
        name.text = defaultTemplate;
        name.changed = true;
    }
}

// Completes the template and stores it in the first asset. It runs after the sections because the
// format may have changed in them, which calls for another extension.
void ExportSettingsView::validateFileName() {
    if (records.empty()) return;
    FileNameTemplate& name = fileNameTemplate();
    ExportOptions& first = records.front().target();
    bool changed = name.changed;
    // An empty stem falls back to the default, and the extension follows the format: one of the format's stays.
    if (Path(PathRoot::UserAssetsDirectory, name.text).stem().empty()) {
        changed = changed || name.text != defaultFileNameTemplate(first);
        name.text = defaultFileNameTemplate(first);
    }
    // A template whose extension does not fit the format counts as changed, so that choosing a
    // format also updates the stored path in the same step.
    const std::string withExtension =
        meshio::withFormatExtension(Path(PathRoot::RawExternal, name.text), first.fileFormat.value_or(FileFormat::usd))
            .relative();
    if (withExtension != name.text) {
        name.text = withExtension;
        changed = true;
    }
    // A path that needed no correction is left alone, so an untouched asset still equals its
    // record and `commit` does not store it. An asset without a stored name gets one here, which
    // does count as a change.
    if (changed || !first.path || first.path->relative().empty()) first.path = Path(PathRoot::RawExternal, name.text);
}

// The file-name row of the legacy settings. It takes the name from the stored path in every frame
// and keeps nothing between frames but the editing flag.
void ExportSettingsView::guiExportFileName() {
    ExportOptions& options = single.target();
    const std::string defaultTemplate = defaultFileNameTemplate(options);
    std::string nameTemplate = options.path ? options.path->relative() : std::string();
    static bool wasEditing = false;
    {
        const auto column = gui().add(Col{.spacing = 4, .hugV = true});
        gui().add(Body{.label = "Export.Filename", .zone = {.size = Size::Small}});
        const auto row = gui().add(Row{.spacing = 4, .hugV = true});
        const std::string preview = meshio::expandExportPathTemplate(nameTemplate, assetName, sceneName);
        const TextInputResult field =
            gui().add(TextInput{.text = LocString::format("Zq.Name_s", nameTemplate),
                                .placeholder = LocString::format("Zq.Name_s", preview),
                                .stretchy = true,
                                .zone = {.size = Size::Small,
                                         .width = kFieldWidth,
                                         .maxDims = {kFieldMaxWidth, kInfinity},
                                         .tooltip = Tooltip{.title = "Export.Options.Path.Tooltip"}}});
        // While the user types, the path keeps its old name; the text is taken over when the edit
        // ends.
        if (wasEditing && !field.editing) nameTemplate = field.text;
        wasEditing = field.editing;
        if (!field.editing && nameTemplate != defaultTemplate &&
            gui().add(ActionButton{
                .icon = SvgIcon::Revert,
                .quiet = true,
                .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Export.Options.PathRevert.Tooltip"}}}))
            nameTemplate = defaultTemplate;
    }
    // Written back in every frame, changed or not. An emptied name is replaced with the default by
    // the call that follows.
    options.path = Path(PathRoot::RawExternal, nameTemplate);
    normaliseAssetFileName(options);
}

void ExportSettingsView::guiExportPresets() {
    guiExportSectionHeader("Export.Presets");
    const std::vector<ExportPresetEntry>& presets = exportPresetList();
    std::vector<LocString> labels;
    for (const ExportPresetEntry& preset : presets)
        labels.push_back(preset.label);
    const std::string& remembered = settings::exportSelectedPreset.get();
    // Which preset to show is decided by `shownExportPreset` from the remembered name, because the
    // setting stores a name and not an index.
    auto index = int32_t(shownExportPreset(presets, remembered));
    const auto row = gui().add(Row{.spacing = 8, .alignV = Align::Center, .hugV = true});
    // Choosing a preset only remembers it, and only if the name differs from the one stored. The
    // options change when Apply is pressed.
    if (gui().add(Picker{.value = &index, .labels = labels, .stretchy = true}) && index >= 0 &&
        size_t(index) < labels.size() && remembered != labels[size_t(index)].text())
        settings::exportSelectedPreset.set(labels[size_t(index)].text());
    // With no preset there is nothing to apply.
    const bool any = !presets.empty();
    if (gui().add(ActionButton{.label = "Export.Presets.Apply", .zone = {.enabled = any, .size = Size::Medium}}) &&
        any) {
        // The index is forced into the list before use: -1 becomes 0 and 7 in a list of three
        // becomes 2. The check of `any` must come first, since `size() - 1` wraps around on an
        // empty list.
        const ExportPresetEntry& chosen = presets[std::min(size_t(std::max(index, 0)), presets.size() - 1)];
        // Stops with a message at the first target that refuses the preset. Targets handled before
        // it keep the options that they were given.
        for (ExportOptions* target : targets())
            if (const Result applied = applyExportPreset(chosen, *target); !applied) {
                showToast(ToastVariant::Negative, applied.error());
                break;
            }
    }
}

void ExportSettingsView::guiExportFormat() {
    const std::vector<ExportOptions*> all = targets();
    guiExportSectionHeader("Export.Format.Header");
    // The legacy settings name an asset's file within its format, whose extension the name takes.
    if (legacy && !assetName.empty()) guiExportFileName();
    optionPicker<FileFormat>(all, "Export.Format.Type", {}, kFormatLabels, kFormats, &ExportOptions::fileFormat,
                             size_t(std::ranges::find(kFormats, FileFormat::usd) - kFormats.begin()), true, {},
                             legacy ? LocString("Tt.Export/FileType") : LocString{});
    optionPicker<meshio::Unit>(all, "Export.UnitScale", "Export.UnitScale.Tooltip", kUnitLabels, kUnits,
                               &ExportOptions::unit, 2);
    // Read after the format picker, so that a format chosen in this frame fixes the axis at once.
    const std::optional<FileFormat> format = sharedFormat(all);
    std::optional<size_t> fixedAxis;
    // When the targets differ in format no axis is fixed. A fixed axis is only shown: the option
    // keeps its own value, which returns with a format that allows a choice.
    if (format)
        if (const std::optional<meshio::AxisConvention> axis = fixedAxisOf(*format))
            fixedAxis = size_t(std::ranges::find(kAxes, *axis) - kAxes.begin());
    optionPicker<meshio::AxisConvention>(all, "Export.UpLabel", {}, kAxisLabels, kAxes, &ExportOptions::axisConvention,
                                         1, true, fixedAxis);
    // Offered where the export holds selected content, as with assets, and left out when the
    // legacy settings export the whole scene.
    if (multi || (legacy && firstValue(all, &ExportOptions::content) == meshio::Content::Selection))
        optionCheckbox<bool>(all, "Export.Content.UseLocalSpace", "Export.Content.UseLocalSpace.Tooltip",
                             &ExportOptions::forceContentAtOrigin, true, false);
}

void ExportSettingsView::guiExportTopology(const GuiAccessibleState& state) {
    const std::vector<ExportOptions*> all = targets();
    guiExportSectionHeader("Export.Topology.Header");
    const std::optional<FileFormat> format = sharedFormat(all);
    // False as soon as one target has another format, so that the controls stay usable for the
    // targets that are not volumes.
    const bool volume = format == FileFormat::vdb;
    optionPicker<meshio::ExportTopology>(all, "Export.MeshOutput.Output", "Export.MeshOutput.Tooltip", kTopologyLabels,
                                         kTopologies, &ExportOptions::topology, 0, !volume);
    if (feature::exportLOD.get())
        optionPicker<meshio::LOD>(all, "@LOD", {}, kLodLabels, kLods, &ExportOptions::rawMeshLod, 4, !volume);
    // Taken before the picker draws, to learn afterwards whether the user switched between an
    // absolute count and a percentage. Settling a disagreement counts as a switch too, even if the
    // first target's value stays the same.
    const std::optional<bool> ratioBefore = firstValue(all, &ExportOptions::useRatio);
    const bool ratioMixedBefore = isMixed(all, &ExportOptions::useRatio);
    // A volume keeps its voxels: the assets' settings and the legacy settings say that no polygon count applies to
    // it. The scene's dialog keeps its target row, which the next format chosen uses.
    const bool anyVolume = (multi || legacy) && std::ranges::any_of(all, [](const ExportOptions* target) {
                               return target->fileFormat == FileFormat::vdb;
                           });
    // The legacy settings leave out the choice of count type for a volume, as the notice below
    // replaces the target row.
    if (!(legacy && volume))
        optionPicker<bool>(all, "Export.Topology.TargetPolyCountType", "Export.Topology.TargetPolyCountType.Tooltip",
                           kRatioLabels, kRatioChoices, &ExportOptions::useRatio, 0);
    const bool typeChanged = ratioMixedBefore != isMixed(all, &ExportOptions::useRatio) ||
                             ratioBefore != firstValue(all, &ExportOptions::useRatio);

    if (anyVolume) {
        const auto row = gui().add(Row{.spacing = 4, .hugV = true});
        float none = 0;
        gui().add(Slider{.label = "Export.Topology.TargetPolyCountNotExportingPolys",
                         .value = &none,
                         .valueText = LocString::literal("-"),
                         .labelStyle = Slider::LabelStyle::Side,
                         .zone = {.enabled = false}});
        // The legacy settings head each mark with its own row's label; the others with the target row's, which the
        // notice stands in for.
        guiExportInfo(legacy ? LocString("Export.Topology.TargetPolyCountNotExportingPolys")
                             : LocString("Export.Topology.TargetPolyCount"),
                      "Export.Topology.TargetPolyCount.Tooltip");
    } else {
        guiExportTargetPolyCount(state, typeChanged);
    }
    // Read after the topology picker. Raw meshes and volumes leave both adaptivity controls
    // visible but disabled, with their stored values kept.
    const bool raw = sharedTopologyIs(all, meshio::ExportTopology::RawMesh);
    optionSlider(all, "Export.Topology.Adaptive", "Export.Topology.Adaptive.Tooltip", &ExportOptions::adaptiveAmount, 0,
                 1, 0.5f, !raw && !volume);
    optionCheckbox<bool>(all, "Export.Topology.GlobalAdaptivity", "Export.Topology.GlobalAdaptivity.Tooltip",
                         &ExportOptions::globalAdaptivity, true, false, !raw && !volume);
}

void ExportSettingsView::guiExportTargetPolyCount(const GuiAccessibleState& state, bool typeChanged) {
    const std::vector<ExportOptions*> all = targets();
    // Worked out once per view and therefore once per frame, since a view lasts for one frame.
    // This comes after the format and topology rows and takes in their changes; a switch of UV
    // generation, drawn later, affects the top in the next frame.
    if (!totals) {
        PolygonCounts sum;
        if (multi) {
            // Each asset is bounded on its own before summing. Two assets of 10 triangles each
            // therefore give a bottom and a top of 20.
            for (AssetExportRecord& record : records) {
                record.computeCounts(state);
                sum.min += record.counts->min;
                sum.value += record.counts->value;
                sum.max += record.counts->max;
                sum.reference += record.counts->reference;
                sum.hasContent = sum.hasContent || record.counts->hasContent;
            }
        } else {
            single.computeCounts(state);
            sum = *single.counts;
        }
        totals = sum;
    }
    const auto row = gui().add(Row{.spacing = 4, .alignH = Align::Justify, .hugV = true});
    const bool raw = sharedTopologyIs(all, meshio::ExportTopology::RawMesh);
    // Nothing can be reduced, so a disabled row says why. The early return also keeps the
    // divisions by the top and by the reference further down from meeting a zero.
    if (totals->max == 0) {
        // The legacy settings say why by what the export holds: the selection or the whole scene.
        const bool ofSelection =
            multi || (legacy && firstValue(all, &ExportOptions::content) == meshio::Content::Selection);
        const LocString label = ofSelection ? (totals->hasContent ? "Export.Topology.TargetPolyCountNoSelectedSculpt"
                                                                  : "Export.Topology.TargetPolyCountNoSelection")
                                            : (totals->hasContent ? "Export.Topology.TargetPolyCountNoSculptScene"
                                                                  : "Export.Topology.TargetPolyCountEmptyScene");
        float none = 0;
        gui().add(Slider{.label = label,
                         .value = &none,
                         .valueText = LocString::literal("-"),
                         .labelStyle = Slider::LabelStyle::Side,
                         .zone = {.enabled = false}});
        return;
    }
    // Targets that disagree count as absolute here, and so does an unset option.
    const bool ratio = !isMixed(all, &ExportOptions::useRatio) && firstValue(all, &ExportOptions::useRatio) == true;
    if (ratio && legacy) {
        drawLegacyShareRow(typeChanged);
        return;
    }
    // A count of 2,500 under a top of 10,000 starts at 0.25. The clamp matters for small quad
    // exports: 15 triangles have a top of 7 but a target of 10, which would otherwise give a share
    // above 1.
    if (ratio) {
        // The percentage starts where the absolute count stood.
        if (typeChanged)
            writeAll(all, &ExportOptions::targetRatio,
                     std::clamp(float(double(totals->value) / double(totals->max)), 0.0f, 1.0f));
        const bool mixed = isMixed(all, &ExportOptions::targetRatio);
        // An unset share reads as 1, everything kept; disagreeing targets show the middle until a
        // drag gives all of them one value.
        float value = mixed ? 0.5f : firstValue(all, &ExportOptions::targetRatio).value_or(1.0f);
        if (gui()
                .add(Slider{.label = "Export.Topology.TargetPolyCount",
                            .value = &value,
                            .min = 0,
                            .max = 1,
                            .valueText = mixed ? kMultipleValues : LocString(),
                            .labelStyle = Slider::LabelStyle::Side,
                            .zone = {.enabled = !raw}})
                .triggered &&
            !raw)
            writeAll(all, &ExportOptions::targetRatio, value);
        guiExportInfo("Export.Topology.TargetPolyCount", "Export.Topology.TargetPolyCount.Tooltip");
        return;
    }
    // A count of polygons, in whole numbers however many assets it sums, with its share of all that there is to reduce
    // rather than of the most that the count may ask for.
    FormatAndParseFloatWithUnitAndPercentage& formatter = targetFormatter();
    // With 3,000,000 triangles reduced to quads, the slider ends at 1,000,000, and the percentage
    // there is two thirds rather than 100%.
    formatter.setRangeHigh(float(totals->reference));
    // Several assets show their sum, read-only, and nothing is written. The top is raised to at
    // least one above the bottom, so that a sum of 20 to 20 still spans a range, 20 to 21.
    if (multi && records.size() > 1) {
        float shown = float(totals->value);
        gui().add(Slider{.label = "Export.Topology.TargetPolyCount",
                         .value = &shown,
                         .min = float(totals->min),
                         .max = float(std::max(totals->max, totals->min + 1)),
                         .formatter = &formatter,
                         .labelStyle = Slider::LabelStyle::Side,
                         .zone = {.enabled = false}});
        guiExportInfo("Export.Topology.TargetPolyCount", "Export.Topology.TargetPolyCount.Tooltip");
        return;
    }
    static const RoundDownToNSignificantDigits twoDigits(2);
    // A bottom above the top pins the slider at the bottom, where the target stays.
    const float top = float(std::max(totals->max, totals->min));
    float value = float(totals->value);
    const bool moved = gui()
                           .add(Slider{.label = "Export.Topology.TargetPolyCount",
                                       .value = &value,
                                       .min = float(totals->min),
                                       .max = top,
                                       .remap = &gammaRemap,
                                       .snap = &twoDigits,
                                       .entryFilter = &truncateToInteger,
                                       .formatter = &formatter,
                                       .parser = &formatter,
                                       .labelStyle = Slider::LabelStyle::Side,
                                       .zone = {.enabled = !raw}})
                           .triggered;
    guiExportInfo("Export.Topology.TargetPolyCount", "Export.Topology.TargetPolyCount.Tooltip");
    // A trigger that leaves the whole number as it was writes nothing. An asset without a target
    // shows its bottom, and touching the slider without moving it must not store that number as a
    // change.
    if (!moved || raw || uint64_t(value) == totals->value) return;
    // Truncated and then held within the slider's range. The highest triangle cap rounds up to
    // 2,147,483,648 as a float, which still fits the unsigned type.
    const auto count = uint32_t(std::clamp(std::trunc(value), float(totals->min), top));
    // The count goes into the field that the target's topology uses. `useRatio` is set to false
    // along with it, which also settles an unset one.
    for (ExportOptions* target : all) {
        target->useRatio = false;
        (target->topology == meshio::ExportTopology::Quads ? target->targetQuadCount : target->targetTris) = count;
    }
}

// The legacy row for a percentage target. It expects `totals` to be filled and its top to be above
// zero, as `guiExportTargetPolyCount` ensures before calling it.
void ExportSettingsView::drawLegacyShareRow(bool typeChanged) {
    ExportOptions& options = single.target();
    const bool raw = options.topology == meshio::ExportTopology::RawMesh;
    // A reference to the stored count itself, so that the assignment at the end keeps the count in
    // step with the share.
    std::optional<uint32_t>& count =
        options.topology == meshio::ExportTopology::Quads ? options.targetQuadCount : options.targetTris;
    // Not zero here, because the top is never above it. A count of 2,500 out of 10,000 starts the
    // share at 0.25; an unset count starts it at 0.
    const double reference = totals->reference;
    // The share starts where the count stood.
    if (typeChanged) options.targetRatio = float(std::clamp(double(count.value_or(0)) / reference, 0.0, 1.0));
    FormatAndParseFloatWithUnitAndPercentage& formatter = targetFormatter();
    formatter.setRangeHigh(float(reference));
    // The share is shown as the count that it keeps, with its percentage of all there is.
    float value = float(reference * double(options.targetRatio.value_or(1.0f)));
    const bool moved = gui()
                           .add(Slider{.label = "Export.Topology.TargetPolyCount",
                                       .value = &value,
                                       .min = float(totals->min),
                                       .max = float(std::max(totals->max, totals->min)),
                                       .formatter = &formatter,
                                       .labelStyle = Slider::LabelStyle::Side,
                                       .zone = {.enabled = !raw}})
                           .triggered &&
                       !raw;
    guiExportInfo("Export.Topology.TargetPolyCount", "Export.Topology.TargetPolyCount.Tooltip");
    // The slider works in polygons, so its position is turned back into a share: 5,000 of 20,000
    // gives 0.25. At a share of one half, defaults for a scene that shrinks from 10,000 to 8,000
    // triangles move their count from 5,000 to 4,000 without any drag.
    if (moved) options.targetRatio = float(double(value) / reference);
    // The defaults' count follows what there is to reduce; an asset's moves only with the slider, as any other change
    // of it is an undo step.
    if (moved || single.usesSceneDefaults) count = uint32_t(std::max(std::trunc(value), 0.0f));
}

void ExportSettingsView::guiExportUvMapping(const GuiAccessibleState& state) {
    const std::vector<ExportOptions*> all = targets();
    const std::optional<FileFormat> format = sharedFormat(all);
    // Raw meshes and volumes get no UV section at all, header and spacing included. With mixed
    // topologies or formats it stays.
    if (sharedTopologyIs(all, meshio::ExportTopology::RawMesh) || format == FileFormat::vdb) return;
    // The legacy settings offer UVs only where there are sculpted polygons to unwrap: the selection's, or else the
    // scene's.
    bool unwrappable = true;
    if (legacy && state.editor) {
        const exporter::ExportPolygonCounts found =
            exporter::countExportPolygons(state.editor->instanceCache(), single.target());
        unwrappable = (found.selectedTriangles != 0 ? found.selectedTriangles : found.triangles) != 0;
    }
    guiExportSectionHeader("Export.UvMapping.Header");
    optionCheckbox<bool>(all, "Export.UvMapping.GenerateUvs", "Export.UvMapping.GenerateUvs.Tooltip",
                         &ExportOptions::enableUv, true, false, unwrappable);
    // Read after the checkbox, so that the rows depending on it appear or go in the frame of the
    // click. They need every target to have UVs on.
    const bool uvs = !isMixed(all, &ExportOptions::enableUv) && firstValue(all, &ExportOptions::enableUv) == true;
    if (uvs)
        optionCheckbox<bool>(all, "Export.UvMapping.GenerateUdims", "Export.UvMapping.GenerateUdims.Tooltip",
                             &ExportOptions::enableUdims, true, false, unwrappable);
    // Needs `uvs` as well, because `enableUdims` keeps its value while UV generation is off.
    const bool udims =
        uvs && !isMixed(all, &ExportOptions::enableUdims) && firstValue(all, &ExportOptions::enableUdims) == true;
    if (udims) {
        const bool mixed = isMixed(all, &ExportOptions::additionalUvTiles);
        // Disagreeing targets sit at 0 with the text saying so; their own tile counts stay until
        // the slider is moved.
        float tiles = mixed ? 0 : float(firstValue(all, &ExportOptions::additionalUvTiles).value_or(0));
        const auto row = gui().add(Row{.spacing = 4, .hugV = true});
        if (gui()
                .add(Slider{
                    .label = "Export.UvMapping.AdditionalUvTiles",
                    .value = &tiles,
                    .min = 0,
                    .max = 10,
                    // The legacy settings round a tile count to the nearest whole one, dragged or typed.
                    .snap = legacy ? static_cast<const FloatFunctor*>(&roundToNearestInteger) : &truncateToInteger,
                    .entryFilter = legacy ? static_cast<const FloatFunctor*>(&roundToNearestInteger) : &identityRemap,
                    .valueText = mixed ? kMultipleValues : LocString(),
                    .formatter = &formatInteger,
                    .labelStyle = Slider::LabelStyle::Side})
                .triggered)
            writeAll(all, &ExportOptions::additionalUvTiles, int32_t(std::clamp(std::trunc(tiles), 0.0f, 10.0f)));
        guiExportInfo("Export.UvMapping.AdditionalUvTiles", "Export.UvMapping.AdditionalUvTiles.Tooltip");
    }
    gui().add(Spacer{.size = 8});
}

void ExportSettingsView::guiExportOptions() {
    const std::vector<ExportOptions*> all = targets();
    const std::optional<FileFormat> format = sharedFormat(all);
    // All three are false when the targets differ in format or have none, so no control is held
    // back on behalf of just some of them.
    const bool obj = format == FileFormat::obj, stl = format == FileFormat::stl, vdb = format == FileFormat::vdb;
    guiExportSectionHeader("Export.Options.Header");
    optionCheckbox<bool>(all, "Export.Options.IncludeHidden", "Export.Options.IncludeHidden.Tooltip",
                         &ExportOptions::includeHidden, true, false);
    optionCheckbox<bool>(all, "Export.Options.FlattenHierarchy", "Export.Options.FlattenHierarchy.Tooltip",
                         &ExportOptions::flattenHierarchy, true, false, !(obj || stl || vdb));
    // The legacy settings explain every option, this one too.
    optionCheckbox<meshio::ColorFormat>(
        all, "Export.Options.VertexColor", legacy ? LocString("Export.Options.VertexColor.Tooltip") : LocString(),
        &ExportOptions::colorFormat, meshio::ColorFormat::VertexOrMesh, meshio::ColorFormat::None, !stl);
    // For these two formats the picker shows linear and is locked. The stored encoding is not
    // changed by that.
    optionPicker<meshio::ColorEncoding>(all, "Export.Options.ColorEncoding", "Export.Options.ColorEncoding.Tooltip",
                                        kEncodingLabels, kEncodings, &ExportOptions::colorEncoding, 0, true,
                                        stl || vdb ? std::optional<size_t>(0) : std::nullopt);
    // Goes by the numeric order of the enumerators: everything up to `gltf`, and the range from
    // `usd` to `usdc`. Reordering or inserting formats changes which of them offer instancing.
    // Without a shared format the row is absent.
    const bool instancing =
        format && (int32_t(*format) <= int32_t(FileFormat::gltf) ||
                   (int32_t(*format) >= int32_t(FileFormat::usd) && int32_t(*format) <= int32_t(FileFormat::usdc)));
    if (instancing)
        optionPicker<meshio::InstancingMode>(all, "Export.Options.Instancing", "Export.Options.Instancing.Tooltip",
                                             kInstancingLabels, kInstancing, &ExportOptions::instancingMode, 0);
    optionCheckbox<meshio::FixNormals>(all, "Export.Options.FixNormals", "Export.Options.FixNormals.Tooltip",
                                       &ExportOptions::fixNormals, meshio::FixNormals::Enabled,
                                       meshio::FixNormals::Disabled);
    optionCheckbox<bool>(all, "Export.Options.DumpLog", "Export.Options.DumpLog.Tooltip",
                         &ExportOptions::dumpSettingsAndStatsToFile, true, false);
}

// Stores the edited copies in the document and returns whether it did. All changed assets go into
// one group, so that one undo takes back an edit made to several of them.
bool ExportSettingsView::commit(const GuiAccessibleState& state) {
    if (!state.editor) return false;
    Editor& editor = *state.editor;
    bool anyChanged = false;
    for (AssetExportRecord& record : records) {
        // Scene defaults are not stored in an asset, an unloaded copy was not edited, and an entry
        // without a record has nowhere to store options.
        if (record.usesSceneDefaults || !record.loaded || !record.asset.record) continue;
        // Without this comparison every frame in which the panel is drawn would open a group and
        // store the same options again.
        if (record.options == record.asset.record->exportOptions) continue;
        record.asset.record.write().exportOptions = record.options;
        // Marks the record for the second loop, which runs inside the group and writes the marked
        // ones to the graph.
        record.asset.changed = true;
        anyChanged = true;
    }
    // Asked only once there is something to store. If no group can be opened the document stays as
    // it was, and as the records are read from it again in the next frame, the edit is not kept.
    if (!anyChanged || !editor.canOpenXaGroup(true)) return false;
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, "Assets export settings change", TransactionFlag::Exclusive);
    if (!group) return false;
    group->checkpoint();
    for (AssetExportRecord& record : records)
        if (record.asset.changed) record.asset.commit(editor.graph());
    group->commit();
    return true;
}

namespace {

// Collects the assets marked as chosen, each with its own options in place of the scene defaults.
// The entries are moved out of the list, which is not used afterwards.
std::vector<AssetExportRecord> chosenAssetRecords(const Editor& editor) {
    std::vector<AssetExportRecord> records;
    for (assets::AssetEntry& entry : assets::listAssets(editor.graph()).entries)
        if (entry.record && entry.record->isChosen)
            records.push_back({.usesSceneDefaults = false, .asset = std::move(entry)});
    return records;
}

} // namespace

// Depends on the `multiAssetChoice` flag being on, where `hasLegacyExportSettings` needs it off,
// so the two panels do not appear together. A true result also means at least one chosen asset,
// which `guiAssetExportSettings` builds on.
bool hasAssetExportSettings(const GuiAccessibleState& state) {
    if (!state.editor || !state.editor->hasDocument() || !feature::multiAssetChoice.get() || isExportSceneDialogOpen())
        return false;
    for (const assets::AssetEntry& entry : assets::listAssets(state.editor->graph()).entries)
        if (entry.record && entry.record->isChosen) return true;
    return false;
}

void guiAssetExportSettings(const GuiAccessibleState& state) {
    if (!hasAssetExportSettings(state)) return;
    ExportSettingsView view{.multi = true, .records = chosenAssetRecords(*state.editor)};

    // A new, renamed or removed asset makes every remembered count and estimate stale.
    static std::vector<std::tuple<std::string, uint32_t, uint32_t>> seen;
    // The generation is compared along with the index, so that a new node at a reused index counts
    // as another asset. A different choice of assets differs from the list last seen as well.
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> now;
    for (const AssetExportRecord& record : view.records)
        now.emplace_back(record.asset.name, record.asset.node.index, record.asset.node.generation);
    if (now != seen) {
        assetCounts() = {};
        discardExportEstimates();
    }
    seen = std::move(now);

    // The list is not empty here, so the other branch means two or more assets.
    if (view.records.size() == 1) {
        view.assetName = view.records.front().asset.name;
        view.title = LocString::format("Zq.Name_s", view.assetName);
    } else {
        view.assetName = kSeveralAssets;
        view.title = LocString::format("Export.MultipleAssetSettings_i", int(view.records.size()));
    }
    // Drawing edits the records' copies and `commit` stores them right after. The order matters,
    // because the view and its copies are gone when the function returns.
    view.draw(state);
    view.commit(state);
}

namespace {

/// What the legacy settings' controls write as they show it: a value that no entry offers becomes the entry shown.
void writeShownValues(ExportOptions& options) {
    // False for an unset option as well, so that missing values are filled in like unknown ones.
    const auto offered = [](const auto& values, const auto& current) {
        return current && std::ranges::find(values, *current) != values.end();
    };
    if (!offered(kFormats, options.fileFormat)) options.fileFormat = FileFormat::usd;
    if (!offered(kUnits, options.unit)) options.unit = meshio::Unit::Meters;
    // Cannot be empty, as the line for the format above has just filled it.
    const FileFormat format = *options.fileFormat;
    // A format that fixes its axis leaves the stored one alone, because the picker shows the fixed
    // entry and not the stored value. The encoding below is skipped for its locked formats in the
    // same way.
    if (!fixedAxisOf(format) && !offered(kAxes, options.axisConvention))
        options.axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward;
    // Anything but the checked value, unset included, shows as an unchecked box and is stored as
    // that.
    if (options.colorFormat != meshio::ColorFormat::VertexOrMesh) options.colorFormat = meshio::ColorFormat::None;
    if (format != FileFormat::stl && format != FileFormat::vdb && !offered(kEncodings, options.colorEncoding))
        options.colorEncoding = meshio::ColorEncoding::Linear;
    if (options.fixNormals != meshio::FixNormals::Enabled) options.fixNormals = meshio::FixNormals::Disabled;
}

// Follows the topology at the moment of the call. After the topology may have changed it has to be
// called again, or the count goes to the field of the old one.
std::optional<uint32_t>& targetField(ExportOptions& options) {
    return options.topology == meshio::ExportTopology::Quads ? options.targetQuadCount : options.targetTris;
}

/// The row that puts back the built-in default options and the target count that every run starts with.
void guiExportReset(uint32_t& target, ExportOptions& options) {
    const auto row = gui().add(Row{.alignH = Align::End, .hugV = true, .zone = {.padding = Insets::all(8)}});
    if (gui().add(Button{.label = "Dialog.Reset",
                         .variant = Button::Variant::Secondary,
                         .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Tt.Export/Reset"}}})) {
        // The options come first: the reset may change the topology, and with it the field that
        // `targetField` picks for the count.
        options = ExportOptions();
        target = kLegacyTargetCount;
        targetField(options) = target;
    }
}

} // namespace

// The counterpart of `hasAssetExportSettings` for when assets cannot be chosen. It needs no asset,
// since these settings can also edit the scene defaults.
bool hasLegacyExportSettings(const GuiAccessibleState& state) {
    return state.editor && state.editor->hasDocument() && !feature::multiAssetChoice.get() &&
           !isExportSceneDialogOpen();
}

void guiExportSettingsLegacy(const GuiAccessibleState& state) {
    if (!hasLegacyExportSettings(state)) return;
    Editor& editor = *state.editor;
    // Not kept between runs.
    static uint32_t globalTarget = kLegacyTargetCount;
    ExportSettingsView view{.legacy = true, .title = "Label.SupportExport", .sceneName = exportSceneName(&editor)};
    // Stays empty unless exactly one node is selected and it is an asset with a record. The panel
    // then edits the scene defaults.
    std::optional<assets::AssetEntry> asset;
    if (feature::multiAsset.get())
        if (const NodeRef selected = editor.getSoleSelectedChild())
            if (std::optional<assets::AssetEntry> entry = assets::getAssetEntry(editor.graph(), selected);
                entry && entry->record)
                asset = std::move(entry);
    uint32_t assetTarget = 0;
    // The asset's options as the controls show them before any change: what a change is measured against.
    ExportOptions shown;
    if (asset) {
        view.single = {.usesSceneDefaults = false, .asset = *asset};
        ExportOptions& options = view.single.target();
        // Options stored before some existed: the defaults stand in for the missing ones.
        if (!options.isComplete()) {
            ExportOptions completed = meshio::exportDefaults();
            completed.mergeFrom(options);
            options = std::move(completed);
        }
        // An asset is exported as a selection, whatever its record or the defaults say.
        options.content = meshio::Content::Selection;
        assetTarget = targetField(options).value_or(kLegacyTargetCount);
        targetField(options) = assetTarget;
        view.assetName = asset->name;
        // Taken once the gaps are filled, and put through the same corrections that the edited
        // options get during and after drawing. Otherwise a value that is merely tidied up would
        // pass for a change by the user and create an undo step just by showing the panel.
        shown = options;
        writeShownValues(shown);
        normaliseAssetFileName(shown);
    }
    // A reference to what the controls edit: the asset's copy, or the scene defaults themselves.
    ExportOptions& options = view.single.target();
    uint32_t& target = asset ? assetTarget : globalTarget;
    // The row edits the panel's count; a preset applied above it in this frame sets that count too.
    targetField(options) = target;
    view.draw(state);
    writeShownValues(options);
    // Read back by the topology as it is now. If the user switched to quads, this picks up the
    // quad count, and keeps the previous number when that one is unset.
    target = targetField(options).value_or(target);
    gui().add(Divider{});
    guiExportReset(target, options);
    // Repeated after drawing because a reset replaces all options, the content among them.
    if (asset) options.content = meshio::Content::Selection;
    // Defaults belong to no document, so they are stored to the settings in every frame, with no
    // undo step.
    if (!asset) {
        meshio::storeExportDefaultsToSettings();
        return;
    }
    // The first comparison asks whether a control changed anything, the second whether the result
    // differs from what the document holds. If the group cannot be opened, nothing is stored and
    // the next frame starts from the record again.
    if (options == shown || options == asset->record->exportOptions || !editor.canOpenXaGroup(true)) return;
    std::optional<EditorXaGroup> group =
        EditorXaGroup::openWithFlag(editor, "Asset export settings change", TransactionFlag::Exclusive);
    if (!group) return;
    group->checkpoint();
    // Marked as changed and committed to the graph between the checkpoint and the group's commit,
    // so that the edit becomes part of that group.
    asset->record.write().exportOptions = options;
    asset->changed = true;
    asset->commit(editor.graph());
    group->commit();
}

} // namespace zq
