/*
 * Builds the controls that choose the brush's shape and size, drawn afresh on each call from what
 * BrushState and ToolShared hold. The brush's format decides between the palette of primitives and
 * the stamp browser, and a pick in either one sets the brush's source kind. The size slider works
 * on a local copy and hands the brush a scale factor only when the value has changed. A click on a
 * primitive is reported to analytics here, while a finished edit is reported only when a caller
 * asks for it.
 */
#include "editor/panels/GuiBrushShape.h"

#include <cmath>
#include <utility>

#include "editor/panels/GuiVolumeShapeBrowser.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/value/Slider.h"

namespace zq {

using namespace zgui;

namespace {

constexpr int kPaletteColumns = 4;
/// In scene units, across.
constexpr float kSmallestBrush = 1.f / 256, kLargestBrush = 2;
// Goes around the tabs and the primitives; the stamp browser is added without it.
constexpr Insets kPalettePadding = Insets::symmetric(16, 0);

/// The formats of the tabs; a brush whose shape is a parametric stamp shows the stamps' tab.
constexpr int32_t kPrimitiveFormat = 0, kStampFormat = 1;

void addFormatTabs(BrushState& brush) {
    const auto row = gui().add(Row{.hugV = true});
    if (gui().add(
            DetailTab{.label = "Palette.Tool.BrushFormat.Prim", .selected = brush.brushFormat() == kPrimitiveFormat}))
        brush.setBrushFormat(kPrimitiveFormat);
    if (gui().add(
            DetailTab{.label = "Palette.Tool.BrushFormat.Stamp", .selected = brush.brushFormat() != kPrimitiveFormat}))
        brush.setBrushFormat(kStampFormat);
}

} // namespace

void _guiBrushFormat(BrushState& brush, ToolShared& shared, bool tabs) {
    if (tabs) {
        const auto padded = gui().add(Col{.hugV = true, .zone = {.padding = kPalettePadding}});
        addFormatTabs(brush);
    }
    // The format is read after the tabs have run, so a click on a tab can already change what is
    // drawn below it in this frame.
    if (brush.brushFormat() == kPrimitiveFormat) {
        const auto padded = gui().add(Col{.hugV = true, .zone = {.padding = kPalettePadding}});
        // The palette call stands first because it also draws the buttons; with the operands
        // swapped, a brush without a stamp source would show no shapes.
        if (!guiBrushPrimitives(brush) || !brush.usesStampSource()) return;
        // The tools that stamp with this brush would otherwise still find the source's stamp.
        switch (shared.shapeSource.getSelectedItem().m_kind) {
            case VolumeShapeKind::StaticStamp: shared.stampCache.clearActive(); break;
            case VolumeShapeKind::ParametricPlugin: shared.parametricStampCache.clear(); break;
            case VolumeShapeKind::None:
            case VolumeShapeKind::Folder: break;
        }
        // Must follow the switch, which reads the kind of the old selection to know which cache to
        // empty.
        shared.shapeSource.selectItem({});
        return;
    }
    if (!GuiVolumeShapeBrowser(shared.shapeSource)) return;
    // A true result from the browser is taken to mean that a stamp was picked, so each kind other
    // than StaticStamp counts as parametric.
    const bool staticStamp = shared.shapeSource.getSelectedItem().m_kind == VolumeShapeKind::StaticStamp;
    brush.setSourceKind(staticStamp ? BrushSource::Stamp : BrushSource::ParametricStamp);
}

// The loop runs on after a click, so the palette is complete in that frame too.
bool guiBrushPrimitives(BrushState& brush) {
    bool clicked = false;
    const auto row = gui().add(Row{.hugV = true});
    const auto table = gui().add(Table{.columns = kPaletteColumns, .spacing = 4});
    const auto& entries = brush.primitives();
    for (int32_t index = 0; index < int32_t(entries.size()); ++index) {
        const BrushShapeEntry& entry = entries[size_t(index)];
        // While a stamp is the source no primitive is lit, although the brush still remembers the
        // last one selected.
        const bool selected = brush.sourceKind() == BrushSource::Primitive && index == brush.selectedPrimitive();
        if (!gui().add(ActionButton{
                .icon = SvgIcon(entry.icon),
                .selected = selected,
                .zone = {.id = ZoneGui::idOf() + uint64_t(index), .tooltip = Tooltip{.title = entry.name}}}))
            continue;
        clicked = true;
        // The palette's choice outlasts a stamp: coming back to it from one is a second click too.
        const bool again = index == brush.selectedPrimitive();
        brush.setSourceKind(BrushSource::Primitive);
        // With index 2 remembered, a click on 2 resets the parameters and a click on 3 selects 3.
        // A brush without parameters has nothing to reset and takes the selecting branch in both
        // cases.
        if (again && brush.shapeParams())
            *brush.shapeParams() = ShapeParams{};
        else
            brush.selectPrimitive(index);
        // Sent on a resetting click as well, not only when the shape changes.
        analytics::sendAnalyticsEvent(makeBrushSelectEvent("primitive"));
    }
    return clicked;
}

namespace {

analytics::Event makeBrushEvent(const char* type, std::optional<std::string> brushType) {
    analytics::Event event("AUTHORING", "Tools", type, "brush");
    event.add("x4r.brush_type", std::move(brushType), analytics::kDimensionsScope);
    return event;
}

} // namespace

analytics::Event makeBrushSelectEvent(std::optional<std::string> brushType) {
    return makeBrushEvent("select", std::move(brushType));
}

// The name must not be null, since it is converted to a std::string.
void sendBrushEditEvent(const char* brushType) {
    analytics::sendAnalyticsEvent(makeBrushEvent("edit", brushType));
}

// Shows nothing for a brush without shape parameters.
void _guiShapeSize(BrushState& brush) {
    ShapeParams* params = brush.shapeParams();
    if (!params) return;
    // The extent is half the size: 0.25 shows as 0.5 across.
    float across = 2 * getPrimitiveExtent(brush.primClass(), *params);
    // A NaN size cannot be shown or scaled, so the brush's own parameters go back to their
    // defaults, even if the user touches nothing.
    if (std::isnan(across)) {
        *params = ShapeParams{};
        across = 2 * getPrimitiveExtent(brush.primitives()[size_t(brush.selectedPrimitive())].primClass, *params);
    }
    // The field reads a bare number in the unit that it showed last, for the whole run.
    static const FormatAndParseFloatWithRetainedVariableMetricUnit length;
    const float before = across;
    gui().add(Slider{.label = "ShapeParams.Size",
                     .value = &across,
                     .min = kSmallestBrush,
                     .max = kLargestBrush,
                     .logarithmic = true,
                     .formatter = &length,
                     .editFormatter = &length,
                     .parser = &length,
                     .labelStyle = Slider::LabelStyle::Side,
                     .trackWidth = kCompactTrackWidth});
    // Without a new value from the slider, the copy still equals the number it started from, so an
    // exact comparison is enough.
    if (across == before) return;
    const float extent = getPrimitiveExtent(brush.primClass(), *params);
    // Halved again to match the extent: a move from 0.5 to 1 across with an extent of 0.25 gives 1
    // / 2 / 0.25 = 2. An extent of zero gives infinity, which the next check drops.
    const float ratio = across / 2 / extent;
    if (std::isfinite(ratio) && ratio > 0) brush.scaleShape(ratio);
}

} // namespace zq
