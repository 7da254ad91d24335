#pragma once

#include "ui/units/FormatFloat.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/zone/ValueDrag.h"

namespace zgui {

/// Holds a dragged value until the drag ends. The caller keeps it from frame to frame.
struct PendingFloat {
    float value = 0;
    bool active = false;
};

enum class UpdatePolicy { Continuous, OnRelease };

/// The track of a slider alone.
struct SliderAtom {
    float* value = nullptr;
    ValueMapping mapping;
    /// For dragged values between the ends.
    const FloatFunctor* snap = nullptr;
    UpdatePolicy updatePolicy = UpdatePolicy::Continuous;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

/// A label, a track, and the value as a text that can be typed over. Of its result, `triggered` says that the value was
/// written or an edit of the text ended, `held` that the user is dragging or typing, and `released` that this ended.
struct Slider {
    enum class LabelStyle { Top, Side };

    LocString label;
    float* value = nullptr;
    float min = 0, max = 1;
    bool logarithmic = false;
    const InvertibleFloatFunctor* remap = &identityRemap;
    const FloatFunctor* snap = nullptr;
    /// These two treat typed values.
    const FloatFunctor* entryFilter = &identityRemap;
    DragWrap wrap = DragWrap::Clamp;
    UpdatePolicy updatePolicy = UpdatePolicy::Continuous;
    /// With OnRelease, lets the text follow the drag.
    PendingFloat* pending = nullptr;
    /// Shown in place of the formatted value.
    LocString valueText;
    /// Otherwise whole percent for the ranges 0..1 and -1..1, and two decimals for others.
    const FormatFloat* formatter = nullptr;
    const FormatFloat* editFormatter = nullptr;
    /// Otherwise the one for the formatter's dimension.
    const ParseFloat* parser = nullptr;
    bool editable = true;
    bool stretchy = true;
    LabelStyle labelStyle = LabelStyle::Top;
    /// 0 lets the track fill.
    float trackWidth = 0;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    Slider& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    ZoneFlags addTo(ZoneGui& gui, ZoneId id);
};

/// A track beside its label that leaves room for a long label and a value with its unit in a narrow panel's column.
inline constexpr float kCompactTrackWidth = 80;

/// The formatter's text for a value, in the punctuation that the parser reads.
std::string textForEditing(float value, const FormatFloat& formatter, const ParseFloat& parser);

} // namespace zgui
