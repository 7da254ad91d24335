/*
 * Draws the controls for shape parameters and writes what the user enters straight into the
 * records, params or formula passed in. A table of rows pairs a slider with its field, its range
 * and a test on the class; the panel for selected primitives and the one for the brush both walk
 * it, while sides, pinch, radius and size are handled outside it. guiSlider reduces the widget's
 * flags to changed and finished, and in those two panels a finished edit sends the edit event. No
 * state is kept here between calls.
 */
#include "editor/panels/primitives/ShapeParameters.h"

#include <algorithm>
#include <cmath>

#include "editor/panels/GuiBrushShape.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Slider.h"

namespace zq {

using namespace zgui;

namespace {

constexpr int32_t kLeastSides = ShapeParams::kLeastSides, kMostSides = ShapeParams::kMostSides;
/// The least radius of a curve's tube, in its own units.
constexpr float kLeastRadius = 0.001f;

/// One slider of a shape parameter, shared by the brush and the primitive panel.
struct ParameterRow {
    LocId label;
    // Null where the value is not simply one field, as for the radius. guiSlider takes its value
    // by reference and ignores this, but rows given to `shared` or put into kClassParameters are
    // dereferenced through it and need a real field.
    float ShapeParams::* field;
    float min, max;
    std::optional<LocId> tooltip;
    bool (*has)(PrimClass);
};

bool isPrism(PrimClass type) {
    return type == PrimClass::TrianglePrism;
}
bool isCurve(PrimClass type) {
    return type == PrimClass::CubicBezier;
}

// A row added here appears in both panels and counts in hasVolumeShapeParameters without further
// code. The order of the rows is the order in which the sliders are drawn.
const ParameterRow kClassParameters[] = {
    {"ShapeParams.Taper", &ShapeParams::taper, -1, 1, "Setting.BrushTaper.Tooltip", primitiveHasTaper},
    {"ShapeParams.Round", &ShapeParams::round, 0, 1, "Setting.BrushRound.Tooltip", primitiveHasRound},
    {"ShapeParams.Fillet", &ShapeParams::fillet, 0, 1, "Setting.BrushFillet.Tooltip", primitiveHasFillet},
    {"ShapeParams.Chamfer", &ShapeParams::chamfer, 0, 1, "Setting.BrushChamfer.Tooltip", primitiveHasChamfer},
    {"ShapeParams.Thickness", &ShapeParams::thickness, 0, 1, "Setting.BrushThickness.Tooltip", primitiveHasThickness},
    {"ShapeParams.Shear", &ShapeParams::shear, 0, 1, std::nullopt, isPrism},
};
/// The brush bends a curve both ways; a primitive only outwards.
const ParameterRow kBrushPinch{"ShapeParams.Pinch", &ShapeParams::pinch, -1, 1, "Setting.BrushPinch.Tooltip", isCurve};
const ParameterRow kPrimitivePinch{
    "ShapeParams.Pinch", &ShapeParams::pinch, 0, 1, "Setting.BrushPinch.Tooltip", isCurve};

/// A share of the longest radius that the curve's length allows.
const ParameterRow kRadius{"ShapeParams.Radius", nullptr, 0, 1, "Setting.BrushRadius.Tooltip", isCurve};

struct RowResult {
    bool changed = false, finished = false;
};

RowResult guiSlider(const ParameterRow& row, float& value) {
    std::optional<Tooltip> tooltip;
    if (row.tooltip) tooltip = Tooltip{.title = *row.tooltip};
    // The zone's id is the address of the row, so a row must be an object that stays in place
    // between frames. A temporary or a copy would give the slider a different id.
    const ZoneFlags flags =
        gui().add(Slider{.label = row.label,
                         .value = &value,
                         .min = row.min,
                         .max = row.max,
                         .labelStyle = Slider::LabelStyle::Side,
                         .trackWidth = kCompactTrackWidth,
                         .zone = {.id = ZoneId(reinterpret_cast<uintptr_t>(&row)), .tooltip = tooltip}});
    // A change that arrives while the slider is not held has no release to wait for, so it counts
    // as finished at once. A change during a drag is only changed, until the release.
    return {.changed = flags.triggered, .finished = flags.released || (flags.triggered && !flags.held)};
}

/// Whether the sides input was used.
bool guiSides(int32_t& sides) {
    return gui().add(
        NumericInput{.label = "ShapeParams.Sides", .value = &sides, .min = kLeastSides, .max = kMostSides, .step = 1}
            .setTooltips(Tooltip{.title = "Setting.BrushSides.Tooltip"}));
}

// True for an empty span, so callers rule that out first.
bool allOf(std::span<const PrimitiveEdit> records, bool (*has)(PrimClass)) {
    return std::ranges::all_of(records, [&](const PrimitiveEdit& record) { return has(record.type); });
}

bool isStampClass(PrimClass type) {
    return type == PrimClass::Stamp || type == PrimClass::ParametricStamp;
}

/// The full size shared by the records, when they agree exactly.
std::optional<Vec3> sharedSize(std::span<const PrimitiveEdit> records, float across) {
    const Vec3 size = across * records.front().params.halfExtent;
    for (const PrimitiveEdit& record : records)
        if (!(across * record.params.halfExtent == size)) return std::nullopt;
    return size;
}

// Edits the full size, which is the half extent times twice the scale. With half extent 0.5 and
// scale 2, `across` is 4 and the field shows 2; typing 3 stores 3 / 4 = 0.75. When the sizes
// differ, no fields are drawn.
bool guiSize(std::span<PrimitiveEdit> records, float scale) {
    // A size in the scene needs a scale to divide by.
    const float across = 2 * scale;
    if (!std::isfinite(across) || across == 0) return false;
    const std::optional<Vec3> shared = sharedSize(records, across);
    if (!shared) return false;
    static constexpr FormatAndParseUnit kLength{Unit::Metre, kEverydayLengthPrefixes};
    static const LocId kAxes[] = {"@X", "@Y", "@Z"};
    Vec3 size = *shared;
    const auto column = gui().add(Col{.hugV = true});
    gui().add(Body{.label = "ShapeParams.Size", .zone = {.size = Size::Small}});
    const auto row = gui().add(Row{.alignV = Align::Center});
    for (int axis = 0; axis < 3; ++axis)
        gui().add(NumericInput{
            .label = kAxes[axis],
            .value = &size[axis],
            .min = -kInfinity,
            .max = kInfinity,
            .step = 0,
            .compact = true,
            .formatter = &kLength,
            .parser = &kLength,
            .zone = {.id = uint64_t(axis + 1), .size = Size::Small, .tooltip = Tooltip{.title = kAxes[axis]}}});
    // A typed text that reads as no finite length changes nothing.
    if (size == *shared || !std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z)) return false;
    // All three axes are written, though usually one was typed. The records agreed on the size
    // beforehand, so the other two keep their values up to rounding.
    for (PrimitiveEdit& record : records)
        record.params.halfExtent = size / across;
    return true;
}

} // namespace

ShapeParameterEdit guiPrimitivesParameters(std::span<PrimitiveEdit> records, std::optional<float> worldScale) {
    ShapeParameterEdit edit;
    // The empty check also protects the `records.front()` calls below. One stamp among the records
    // hides the controls for all of them.
    if (records.empty() || std::ranges::any_of(records, [](const auto& record) { return isStampClass(record.type); }))
        return edit;
    // Draws one row if every record's class has it. With round at 0.2 and 0.6 the slider starts
    // from 0.2, and dragging it to 0.3 sets both records to 0.3.
    const auto shared = [&](const ParameterRow& row) {
        if (!allOf(records, row.has)) return;
        float value = records.front().params.*row.field;
        const RowResult result = guiSlider(row, value);
        edit.finished |= result.finished;
        // While the value equals the first record's, the others keep their own differing values. A
        // release without a new value therefore still reports finished, but writes nothing.
        if (value == records.front().params.*row.field) return;
        for (PrimitiveEdit& record : records)
            record.params.*row.field = value;
        edit.changed = true;
    };
    for (const ParameterRow& row : kClassParameters)
        shared(row);
    if (allOf(records, [](PrimClass type) { return type == PrimClass::Ngon; })) {
        auto sides = int32_t(records.front().params.sideCount);
        edit.finished |= guiSides(sides);
        // A count outside the range is not written, so the records keep what they have.
        if (sides != int32_t(records.front().params.sideCount) && sides >= kLeastSides && sides <= kMostSides) {
            for (PrimitiveEdit& record : records)
                record.params.sideCount = uint32_t(sides);
            edit.changed = true;
        }
    }
    shared(kPrimitivePinch);
    // A new size is a complete edit in one call, with no drag, so both flags are set together.
    if (worldScale && guiSize(records, *worldScale)) edit.finished = edit.changed = true;
    if (edit.finished) sendBrushEditEvent("primitive");
    return edit;
}

bool _guiParametricStampParameters(morvane::ParametricStampFormula* formula) {
    if (!formula || !formula->isValid()) return false;
    bool changed = false;
    // Limited to the length of the formula's parameter array, whatever count the module reports.
    const int count = std::min(formula->getParameterCount(), morvane::SdFormula::kParameterCount);
    for (int index = 0; index < count; ++index) {
        float& value = formula->params[size_t(index)];
        // The slider works directly on the formula's own value. Adding the index gives each pass
        // of the loop a separate id.
        const ZoneFlags flags =
            gui().add(Slider{.label = LocString::format("Xxx.Unlocalized_s", formula->parameterName(index)),
                             .value = &value,
                             .min = formula->parameterMin(index),
                             .max = formula->parameterMax(index),
                             .labelStyle = Slider::LabelStyle::Side,
                             .trackWidth = kCompactTrackWidth,
                             .zone = {.id = ZoneGui::idOf() + uint64_t(index)}});
        // Reacts to each change, also in the middle of a drag, where guiSlider's callers wait for
        // the end of the edit to send their event.
        if (!flags.triggered) continue;
        formula->parametersDirty = true;
        sendBrushEditEvent("parametricStamp");
        changed = true;
    }
    return changed;
}

// Ngon and CubicBezier are named because their sides, pinch and radius are not in the table. A
// control added to guiVolumeShapeParameters outside the table must be added here too.
bool hasVolumeShapeParameters(PrimClass type) {
    if (isStampClass(type)) return false;
    return type == PrimClass::Ngon || type == PrimClass::CubicBezier ||
           std::ranges::any_of(kClassParameters, [&](const ParameterRow& row) { return row.has(type); });
}

// Values change in `params` during a drag, while the result turns true only when an edit ends. A
// caller that must follow the drag has to look at `params`.
bool guiVolumeShapeParameters(PrimClass type, ShapeParams& params) {
    if (isStampClass(type)) return false;
    bool finished = false;
    for (const ParameterRow& row : kClassParameters)
        if (row.has(type)) finished |= guiSlider(row, params.*row.field).finished;
    if (type == PrimClass::Ngon) {
        auto sides = int32_t(params.sideCount);
        finished |= guiSides(sides);
        // Written on each call, so a count outside the range is brought into it as soon as the
        // control is drawn, even without an edit.
        params.sideCount = uint32_t(std::clamp(sides, kLeastSides, kMostSides));
    }
    if (type == PrimClass::CubicBezier) {
        finished |= guiSlider(kBrushPinch, params.pinch).finished;
        // The radius is shown as a share of what the curve's length allows, and kept within it.
        const float halfLength = length(params.endpoint.position) / 2;
        // With an endpoint 2 away, the half length is 1 and the span 0.999, so a radius of 0.5005
        // shows as 0.5. A curve no longer than twice the least radius has span 0; the test below
        // then avoids a division by zero.
        const float span = std::max(kLeastRadius, halfLength) - kLeastRadius;
        float share = span > 0 ? std::clamp((params.radius - kLeastRadius) / span, 0.f, 1.f) : 0;
        finished |= guiSlider(kRadius, share).finished;
        // Also runs without an edit, so shortening the curve reduces the radius: at length 1, a
        // radius of 1 is clamped to share 1 and becomes 0.5. Lengthening it later does not bring
        // the old radius back.
        params.radius = share * span + kLeastRadius;
    }
    if (finished) sendBrushEditEvent("primitive");
    return finished;
}

} // namespace zq
