#pragma once

#include <limits>

#include "ui/units/NumberText.h"

// The formatters and parsers that numeric widgets point to. A "source" unit says what the stored float means.
namespace zgui {

class FormatFloat {
public:
    virtual LocString format(float value) const = 0;
    virtual Dimension dimension() const = 0;
    constexpr virtual ~FormatFloat() = default;
};

class ParseFloat {
public:
    /// What most parsers give for text that they cannot read; the widget then keeps its value.
    static constexpr float kUnreadable = std::numeric_limits<float>::quiet_NaN();

    virtual float parse(std::string_view text) const = 0;
    virtual Punctuation punctuation() const { return Punctuation::FromSetting; }
    constexpr virtual ~ParseFloat() = default;
};

/// Always shows the same unit.
class FormatFloatWithUnit : public FormatFloat {
public:
    constexpr FormatFloatWithUnit(ScaledUnit shown, NumberStyle style, ScaledUnit source)
        : m_shown(shown), m_style(style), m_source(source) {}
    constexpr FormatFloatWithUnit(ScaledUnit unit, NumberStyle style) : FormatFloatWithUnit(unit, style, unit.unit) {}

    LocString format(float value) const override;
    Dimension dimension() const override;

private:
    ScaledUnit m_shown;
    NumberStyle m_style;
    ScaledUnit m_source;
};

/// Shows a base unit with the prefix that suits the value.
class FormatFloatWithVariableMetricUnit : public FormatFloat {
public:
    /// Zero is shown in `unit` with its prefix, which is also the source unless another is given.
    constexpr FormatFloatWithVariableMetricUnit(ScaledUnit unit, Prefixes prefixes, NumberStyle style,
                                                std::optional<ScaledUnit> source = {})
        : m_unit(unit), m_prefixes(prefixes), m_style(style), m_source(source.value_or(unit)) {}

    LocString format(float value) const override;
    Dimension dimension() const override;

    /// The value in the unit that it is shown in.
    Quantity shown(float value) const;
    ScaledUnit source() const { return m_source; }

private:
    ScaledUnit m_unit;
    Prefixes m_prefixes;
    NumberStyle m_style;
    ScaledUnit m_source;
};

/// Shows the largest of some units of which the value makes at least one.
class FormatFloatWithVariableNonMetricUnits : public FormatFloat {
public:
    /// Zero is shown in the unit of the source.
    constexpr FormatFloatWithVariableNonMetricUnits(Units units, NumberStyle style, ScaledUnit source)
        : m_units(units), m_style(style), m_source(source) {}

    LocString format(float value) const override;
    Dimension dimension() const override;

private:
    Units m_units;
    NumberStyle m_style;
    ScaledUnit m_source;
};

/// Reads any unit of the target's dimension.
class ParseFloatForDimension : public ParseFloat {
public:
    constexpr ParseFloatForDimension(ScaledUnit bareNumbers, ScaledUnit target)
        : m_bareNumbers(bareNumbers), m_target(target) {}
    constexpr explicit ParseFloatForDimension(ScaledUnit unit) : ParseFloatForDimension(unit, unit) {}

    float parse(std::string_view text) const override;

private:
    ScaledUnit m_bareNumbers;
    ScaledUnit m_target;
};

/// A length whose field reads a bare number in the prefix that it last showed, and unreadable text as the last value.
/// Until it has shown one, that is `initial`, which by default tells the widget to keep its value, in `retained`.
class FormatAndParseFloatWithRetainedVariableMetricUnit : public FormatFloat, public ParseFloat {
public:
    explicit FormatAndParseFloatWithRetainedVariableMetricUnit(Prefixes prefixes = infoOf(Unit::Metre).prefixes,
                                                               Prefix fallback = Prefix::None,
                                                               std::optional<Prefix> retained = {},
                                                               float initial = kUnreadable,
                                                               std::optional<ScaledUnit> source = {})
        : m_format({Unit::Metre, fallback}, prefixes, {}, source),
          m_last{initial, {Unit::Metre, retained.value_or(fallback)}} {}

    LocString format(float value) const override;
    Dimension dimension() const override { return Dimension::Length; }
    float parse(std::string_view text) const override;

private:
    FormatFloatWithVariableMetricUnit m_format;
    /// The stored value that was last shown, and the unit that it was shown in.
    mutable struct {
        float value;
        ScaledUnit unit;
    } m_last;
};

/// Shows a base unit with the prefix that suits the value, and reads a bare number in that unit without a prefix.
class FormatAndParseUnit : public FormatFloat, public ParseFloat {
public:
    constexpr FormatAndParseUnit(Unit unit, Prefixes prefixes) : m_format(unit, prefixes, {}), m_parse(unit) {}

    LocString format(float value) const override { return m_format.format(value); }
    Dimension dimension() const override { return m_format.dimension(); }
    float parse(std::string_view text) const override { return m_parse.parse(text); }

private:
    FormatFloatWithVariableMetricUnit m_format;
    ParseFloatForDimension m_parse;
};

/// A plain number followed by where it lies in a range, as in "250 (25%)". It reads either form back: a percentage of
/// the range, or the number itself; anything else gives the fallback value. The owner may move the range's top.
class FormatAndParseFloatWithUnitAndPercentage : public FormatFloat, public ParseFloat {
public:
    FormatAndParseFloatWithUnitAndPercentage(float fallback, NumberStyle style, NumberStyle percentageStyle,
                                             float rangeLow, float rangeHigh)
        : m_fallback(fallback),
          m_style(style),
          m_percentageStyle(percentageStyle),
          m_rangeLow(rangeLow),
          m_rangeHigh(rangeHigh) {}

    LocString format(float value) const override;
    Dimension dimension() const override;
    float parse(std::string_view text) const override;

    void setRangeHigh(float high) { m_rangeHigh = high; }
    float rangeHigh() const { return m_rangeHigh; }

private:
    float m_fallback;
    NumberStyle m_style, m_percentageStyle;
    float m_rangeLow, m_rangeHigh;
};

extern const FormatFloatWithUnit formatDecimal, formatInteger;
/// These show the ratio 0.5 as "50.0%" and "50%".
extern const FormatFloatWithUnit formatPercent, formatPercentInteger;
extern const FormatFloatWithUnit formatDegrees, formatKelvin, formatHertz;
/// These take metres.
extern const FormatFloatWithVariableMetricUnit formatMetricLength, formatLargeMetricLength;
extern const FormatFloatWithVariableNonMetricUnits formatImperialLength;
/// Takes seconds.
extern const FormatFloat& formatTime;

inline constexpr const FormatFloat* defaultFloatFormat = &formatDecimal;
inline constexpr const FormatFloat* defaultIntFormat = &formatInteger;

extern const ParseFloat& parseWithoutUnits;
/// Reads "50" as the ratio 0.5.
extern const ParseFloatForDimension parsePercent;
extern const ParseFloatForDimension parseRatio, parseLength, parseTime, parseDegrees, parseRadians, parseKelvin,
    parseHertz, parseBytes;

/// The parser of a widget that names only a formatter.
const ParseFloat& parserForDimension(Dimension dimension);

} // namespace zgui
