#pragma once

#include <string>

#include "engine/core/LocId.h"
#include "ui/units/Units.h"

// Numbers with units, to and from the text that the user sees and types. Main thread only.
namespace zgui {

struct NumberStyle {
    /// 0 to 8.
    int maxDecimals = 2;
    /// Shows trailing zeros.
    bool exactDecimals = true;
    bool groupDigits = true;
};

/// Whose decimal point and grouping character typed text is read with. Shown text always has the language's.
enum class Punctuation { FromSetting, Language, UnitedStates };

/// What Punctuation::FromSetting follows.
void setForceUSPunctuation(bool force);

struct NumberSeparators {
    char32_t decimalPoint;
    char32_t grouping;
};
NumberSeparators numberSeparators(Punctuation punctuation);

/// Rewrites a text in the language's punctuation for a parser that reads that of the United States.
void convertToUSPunctuation(std::string& text);

/// `value` is already expressed in `unit`.
LocString formatNumberWithUnit(float value, ScaledUnit unit, NumberStyle style);

struct NumberAndUnitText {
    /// ASCII digits, signs and ".".
    std::string number;
    /// A view into the typed text.
    std::string_view unit;

    /// None unless all of `number` is one float.
    std::optional<float> value() const;
};
NumberAndUnitText splitNumberAndUnit(std::string_view text, Punctuation punctuation);

struct Quantity {
    float value;
    ScaledUnit unit;

    float in(ScaledUnit other) const { return convertUnits(value, unit, other); }
};

/// A bare number is in `defaultUnit`; without one it can only be a ratio. None when the number or the unit is not
/// valid.
std::optional<Quantity> parseNumberWithUnit(std::string_view text, std::optional<Dimension> dimension,
                                            Punctuation punctuation, std::optional<ScaledUnit> defaultUnit);

} // namespace zgui
