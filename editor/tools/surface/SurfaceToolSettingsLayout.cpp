// The settings panels of the surface tools: each lays out its own settings in the open column of the tool options,
// and each control writes the tool's live setting at once.

#include <initializer_list>

#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/surface/CreaseTool.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SmoothTool.h"
#include "engine/gpu/Texture.h"
#include "engine/xr/VrUtil.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;
using SurfaceDeformation::DeformationMode;

/// The side of an alpha's picture in the settings and in the grid, and in the tooltip that enlarges it.
constexpr float kAlphaPictureSize = 48;
constexpr float kAlphaTooltipSize = 256;
/// The box of the page number between the page buttons.
constexpr float kPageNumberWidth = 38;
/// Intensities beyond this exaggerate any alpha into spikes.
constexpr double kMostAlphaIntensity = 100;
constexpr double kTilingStep = 0.05;
constexpr double kIntensityStep = 1;

/// One button of a mode row: its icon, its tooltip and the mode it chooses.
template <class Mode>
struct ModeButton {
    SvgIcon icon;
    LocString tooltip;
    Mode mode;
};

/// A heading over a row of buttons, one for each mode, the one in force shown selected.
template <class Mode>
void guiModeRow(LocString heading, Mode& mode, std::initializer_list<ModeButton<Mode>> buttons) {
    gui().add(Detail{.label = std::move(heading)});
    const auto row = gui().add(Row{.spacing = 4, .hugV = true});
    for (const ModeButton<Mode>& button : buttons)
        if (gui().add(ActionButton{
                .icon = button.icon,
                .selected = mode == button.mode,
                .zone = {.id = ZoneGui::idOf() + uint64_t(button.mode), .tooltip = Tooltip{.title = button.tooltip}}}))
            mode = button.mode;
}

/// The alpha's picture, with its file name and a larger picture as its tooltip.
void guiAlphaPicture(const AlphaTexturesManager& alphas) {
    Texture* picture = alphas.selectedThumbnail();
    if (!picture) return;
    const std::string name = alphas.selectedPath()->filename();
    gui().add(Image{.picture = {.texture = picture},
                    .zone = {.width = kAlphaPictureSize,
                             .height = kAlphaPictureSize,
                             .tooltip = Tooltip{.body = [picture, name] {
                                 gui().add(Body{.label = LocId::format("Zq.File_s", name)});
                                 gui().add(Image{.picture = {.texture = picture},
                                                 .zone = {.width = kAlphaTooltipSize, .height = kAlphaTooltipSize}});
                             }}}});
}

} // namespace

void SurfaceTool::layoutSettingsUI(Coordinator& coordinator) {
    AlphaTexturesManager& alphas = coordinator.toolShared().alphaTextures;
    guiModeRow<int32_t>(
        "Tool.Buildup.Mode", polarityInverted,
        {{SvgIcon::SmoothFlatten, "Tool.Buildup.AddMode", 0}, {SvgIcon::SmoothFill, "Tool.Buildup.SubMode", 1}});
    gui().add(Detail{.label = "Tool.Buildup.Textures"});
    gui().add(
        Switch{.label = "Tool.Buildup.UseTexture",
               .value = &settings.useAlpha,
               .stretchy = true,
               .zone = {.tooltip = guiTitledTooltip("Setting.UseTexture.Tooltip", "Setting.UseTexture.Tooltip.Body")}});
    if (!settings.useAlpha) return;
    {
        const auto row = gui().add(Row{.spacing = 8, .hugV = true});
        guiAlphaPicture(alphas);
        // A file dialog on the desktop cannot be worked from the headset while the user wears it.
        gui().add(ActionButton{
            .icon = SvgIcon::MoreHorizontal,
            .zone = {.popover =
                         Popover{.content =
                                     [&alphas] { _showTexturesPopover(alphas, !morvane::VrUtil::hasFocusedSession()); },
                                 .placement = Placement::Below,
                                 .open = opensOn(TriggerEvent::OnPrimaryRelease)},
                     .tooltip = Tooltip{.title = "Action.SelectTexture.Tooltip"}}});
    }
    gui().add(NumericInput{.label = "Tool.Buildup.Tiling",
                           .value = &settings.alphaTiling,
                           .min = 0,
                           .max = std::numeric_limits<float>::max(),
                           .step = kTilingStep});
    // Paint moves nothing, so its alpha has no heights to set.
    if (toolName() == ToolName::Paint) return;
    gui().add(Slider{.label = "Tool.Buildup.HeightPosition", .value = &settings.alphaMidValue});
    gui().add(NumericInput{.label = "Tool.Buildup.HeightIntensity",
                           .value = &settings.alphaIntensity,
                           .min = 1,
                           .max = kMostAlphaIntensity,
                           .step = kIntensityStep});
}

void CreaseTool::layoutSettingsUI(Coordinator&) {
    guiModeRow<int32_t>(
        "Tool.Crease.Mode", polarityInverted,
        {{SvgIcon::SmoothFlatten, "Tool.Crease.CreaseFlatten", 0}, {SvgIcon::SmoothFill, "Tool.Crease.CreaseFill", 1}});
}

void FlattenTool::layoutSettingsUI(Coordinator&) {
    guiModeRow<DeformationMode>("Tool.Smooth.Mode", mode,
                                {{SvgIcon::SmoothFill, "Tool.Flatten.FlattenDown", DeformationMode::FlattenAbove},
                                 {SvgIcon::SmoothFlatten, "Tool.Flatten.FlattenUp", DeformationMode::FlattenBelow}});
    gui().add(Switch{.label = "Tool.Flatten.LockFlatteningPlane", .value = &lockPlane, .stretchy = true});
    gui().add(Switch{.label = "Tool.Flatten.VisualizeFlatteningPlane",
                     .value = &visualizePlane,
                     .stretchy = true,
                     .zone = {.tooltip = Tooltip{.title = "Setting.VisualizeFlatteningPlane.Tooltip"}}});
    gui().add(Slider{.label = "Tool.Flatten.AreaRadius", .value = &planeAreaRadius});
    gui().add(Slider{.label = "Tool.Flatten.NormalRadius", .value = &planeNormalRadius});
}

/// What the stroke smooths, and whether it is paced by the distance that the brush travels or by time. The level-set
/// smoothing instead offers which way the surface may move.
void SmoothTool::layoutSettingsUI(Coordinator& coordinator) {
    using SmoothUtils::Direction;
    if (!settings::enableNewSmooth.get())
        return guiModeRow<Direction>("Tool.Smooth.Mode", mode,
                                     {{SvgIcon::SmoothFill, "Tool.Smooth.SmoothFill", Direction::Fill},
                                      {SvgIcon::SmoothAverage, "Tool.Smooth.SmoothAverage", Direction::Average},
                                      {SvgIcon::SmoothFlatten, "Tool.Smooth.SmoothFlatten", Direction::Flatten}});
    static const LocString kEffects[] = {"Tool.Smooth.EffectSurfaceAndColor", "Tool.Smooth.EffectSurfaceOnly",
                                         "Tool.Smooth.EffectColorOnly"};
    static const LocString kPacings[] = {"Tool.Smooth.ModeMovementBased", "Tool.Smooth.RateMovementBased"};
    gui().add(Detail{.label = "Tool.Smooth.StrokeHeading"});
    auto chosen = int32_t(effect);
    gui().add(Picker{.label = "Tool.Smooth.EffectHeading", .value = &chosen, .labels = kEffects, .stretchy = true});
    if (chosen >= 0 && chosen < int32_t(std::size(kEffects))) effect = SurfaceDeformation::SmoothEffect(chosen);

    int32_t* pacing = coordinator.strokeMode.entry(ToolName::Smooth, coordinator.inputType());
    if (!pacing) return;
    gui().add(
        Picker{.label = "Tool.Mode",
               .value = pacing,
               .labels = kPacings,
               .stretchy = true,
               .zone = {.tooltip = guiTitledTooltip("Setting.SmoothMode.Tooltip", "Setting.SmoothMode.Tooltip.Body")}});
    if (*pacing != 0)
        gui().add(Slider{
            .label = "Setting.Rate",
            .value = &applyRate,
            .min = 1,
            .max = 120,
            .formatter = &formatHertz,
            .zone = {.tooltip = guiTitledTooltip("Setting.SmoothRate.Tooltip", "Setting.SmoothRate.Tooltip.Body")}});
    else
        gui().add(Slider{.label = "Setting.Spacing", .value = &moveSpacing});
}

void SurfaceTool::_showTexturesPopover(AlphaTexturesManager& alphas, bool importOffered) {
    const auto column = gui().add(Col{.spacing = 8, .hugV = true});
    gui().add(Detail{.label = "Tool.Buildup.Textures"});
    {
        const auto navigation = gui().add(Row{.spacing = 4, .hugV = true});
        if (gui().add(ActionButton{.icon = SvgIcon::ChevronLeft})) alphas.previousPage();
        {
            const auto number = gui().add(Row{.alignH = Align::Center, .zone = {.width = kPageNumberWidth}});
            gui().add(Body{.label = LocId::format("Zq.SmallInt_s",
                                                  fmt::format("{} / {}", alphas.page() + 1, alphas.pageCount()))});
        }
        if (gui().add(ActionButton{.icon = SvgIcon::ChevronRight})) alphas.nextPage();
    }
    {
        const auto tools = gui().add(Row{.spacing = 4, .hugV = true});
        if (importOffered &&
            gui().add(ActionButton{.icon = SvgIcon::Plus,
                                   .zone = {.tooltip = Tooltip{.title = "Action.ImportTexture.Tooltip"}}}))
            alphas.importFromDialog();
        // Kept beside the import for the layout of the row; it acts on nothing.
        gui().add(ActionButton{.icon = SvgIcon::PanelClose});
    }
    gui().add(Divider{});
    const auto grid = gui().add(Col{.spacing = 8, .hugV = true, .zone = {.margin = Insets::all(12)}});
    const auto [columns, rows] = AlphaTexturesManager::gridSize();
    for (int row = 0; row < rows; ++row) {
        const auto cells = gui().add(Row{.spacing = 8, .hugV = true, .zone = {.id = ZoneGui::idOf() + uint64_t(row)}});
        for (int column = 0; column < columns; ++column) {
            const size_t index = size_t(column + columns * row + columns * rows * alphas.page());
            const ZoneId id = ZoneGui::idOf() + index;
            if (index >= alphas.count()) {
                // As large as a picture, so that the columns of a short last page line up.
                gui().add(ActionButton{
                    .icon = SvgIcon::Blank,
                    .zone = {.id = id, .enabled = false, .width = kAlphaPictureSize, .height = kAlphaPictureSize}});
                continue;
            }
            const BrushAlpha* alpha = alphas.alpha(index);
            if (!alpha || !alpha->thumbnail) continue;
            std::optional<Popover> remove;
            if (!alphas.isShipped(index))
                remove = Popover{.content = [&alphas, index] {
                    if (gui().add(ActionButton{.icon = SvgIcon::Delete, .closePopup = true})) alphas.remove(index);
                }};
            gui().add(Image{
                .picture = {.texture = alpha->thumbnail.get()},
                .selected = index == alphas.selectedIndex(),
                .onClick = [&alphas, index] { alphas.select(index); },
                .zone = {
                    .id = id, .width = kAlphaPictureSize, .height = kAlphaPictureSize, .popover = std::move(remove)}});
        }
    }
}

} // namespace zq
