/*
 * Registers the project statistics panel under its support menu entry and draws its two sections,
 * performance above scene. Both take their figures from the state passed to the draw, turn them
 * into localized text and lay them out through the same row and heading helpers.
 */
#include "editor/panels/stats/GuiSupportProjectStats.h"

#include <fmt/format.h>

#include "editor/document/graph/NodeKindCounts.h"
#include "editor/editing/Editor.h"
#include "editor/panels/preferences/PreferencesTabs.h"
#include "engine/core/LocalizedNumbers.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kSpacing = 12, kMargin = 12;
constexpr float kLabelToValue = 64;

// Nothing reads this object: constructing it during static initialization hands over the factory,
// which makes a new panel at each call.
const SupportPanelRegistration registration{SupportMenu::ProjectStats, []() -> std::unique_ptr<IGuiSupport> {
                                                return std::make_unique<GuiSupportProjectStats>();
                                            }};

/// A label on the left and its figure on the right.
void addStatRow(LocString label, const std::string& value) {
    const auto row = gui().add(Row{.spacing = kLabelToValue, .alignH = Align::Justify});
    gui().add(Body{
        .label = std::move(label), .color = StateTokens::all(ColorToken::gray_700), .zone = {.size = Size::Small}});
    gui().add(Body{.label = LocString::format("Zq.Localized_s", value), .zone = {.size = Size::Small}});
}

void addSectionHeading(LocString title) {
    {
        // The inner block ends the row before the divider is added, so the divider lands below the
        // heading and not beside it.
        const auto row = gui().add(Row{.alignH = Align::Justify});
        gui().add(Heading{.label = std::move(title), .zone = {.size = Size::XXSmall}});
        gui().add(
            Icon{.icon = SvgIcon::Blank,
                 .color = {ColorToken::gray_800, ColorToken::gray_900, ColorToken::gray_900, ColorToken::gray_400}});
    }
    gui().add(Divider{});
}

void addPerformance(const GuiAccessibleState& state) {
    const auto section = gui().add(Col{.spacing = kSpacing});
    addSectionHeading("Label.Performance");
    const auto rows = gui().add(Col{});
    // The cast drops the fraction: 0.0169 seconds shows as 16ms, and anything under a millisecond
    // as 0ms.
    const auto milliseconds = static_cast<int64_t>(state.averageFrameSeconds * 1000);
    addStatRow("Label.FrameTime", fmt::format("{}ms", formatIntLocalized(milliseconds)));
    if (feature::desktopFrameRateThrottle.get()) guiFrameRateLimit(Slider::LabelStyle::Top);
}

void addScene(const GuiAccessibleState& state) {
    const auto section = gui().add(Col{.spacing = kSpacing});
    addSectionHeading("Label.Scene");
    const auto rows = gui().add(Col{});
    // Null without an editor or an open document, so the graph and the instance cache are not
    // touched and all three figures show zero.
    const Editor* editor = state.editor && state.editor->hasDocument() ? state.editor : nullptr;
    NodeKindCounts counts;
    if (editor) {
        // The scene's root is a group that the user never made.
        const NodeGraph& graph = editor->graph();
        graph.forEachNode([&](NodeRef node) {
            if (node != graph.root()) counts.add(graph, node);
        });
    }
    // What the scene shows, through links and repetitions, as of the instance cache's last update.
    const int32_t instances = editor ? editor->instanceCache().count() : 0;
    addStatRow("Label.TotalLayers", formatIntLocalized(instances));
    addStatRow("Label.Groups", formatIntLocalized(counts.groups));
    // Counts nodes of the graph, so a layer that repetitions show six times adds one here but six
    // to the total above.
    addStatRow("Label.UniqueMorvaneLayers", formatIntLocalized(counts.layers));
}

} // namespace

// The call below needs its `zgui::` prefix, since inside this class the plain name `gui` finds
// this method first.
void GuiSupportProjectStats::gui(const GuiAccessibleState& state) {
    const auto column = zgui::gui().add(Col{.spacing = kSpacing, .zone = {.margin = Insets::all(kMargin)}});
    addPerformance(state);
    addScene(state);
}

} // namespace zq
