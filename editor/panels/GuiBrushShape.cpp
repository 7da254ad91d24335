#include "editor/panels/GuiBrushShape.h"

#include <cmath>

#include "editor/tools/brush/BrushState.h"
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

} // namespace

void guiBrushPrimitives(BrushState& brush) {
    const auto row = gui().add(Row{.hugV = true});
    const auto table = gui().add(Table{.columns = kPaletteColumns, .spacing = 4});
    const auto& entries = brush.primitives();
    for (int32_t index = 0; index < int32_t(entries.size()); ++index) {
        const BrushShapeEntry& entry = entries[size_t(index)];
        const bool selected = brush.sourceKind() == BrushSource::Primitive && index == brush.selectedPrimitive();
        if (!gui().add(ActionButton{
                .icon = SvgIcon(entry.icon),
                .selected = selected,
                .zone = {.id = ZoneGui::idOf() + uint64_t(index), .tooltip = Tooltip{.title = entry.name}}}))
            continue;
        if (selected && brush.shapeParams())
            *brush.shapeParams() = ShapeParams{};
        else
            brush.selectPrimitive(index);
    }
}

void guiShapeSize(BrushState& brush) {
    ShapeParams* params = brush.shapeParams();
    if (!params) return;
    float across = 2 * getPrimitiveExtent(brush.primClass(), *params);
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
                     .labelStyle = Slider::LabelStyle::Side});
    if (across == before) return;
    const float extent = getPrimitiveExtent(brush.primClass(), *params);
    const float ratio = across / 2 / extent;
    if (std::isfinite(ratio) && ratio > 0) brush.scaleShape(ratio);
}

} // namespace zq
