/*
 * Turns stored floats into text with a unit, and typed text back into floats. A formatter converts
 * from its source unit, picks the unit to show and leaves the writing to formatNumberWithUnit;
 * most parsers hand the text to parseNumberWithUnit and convert the result to their target unit.
 * Text that cannot be read becomes NaN, a fallback or the last value shown. The shared instances
 * near the end keep no state between calls, unlike the formatter with a retained unit, which
 * remembers what it last showed.
 */
#include "ui/units/FormatFloat.h"

#include <cmath>

namespace zgui {
namespace {

constexpr NumberStyle kOneDecimal{.maxDecimals = 1};

constexpr Prefix kLargePrefixes[] = {Prefix::None, Prefix::Kilo, Prefix::Mega, Prefix::Giga, Prefix::Tera};
// Must run from small to large, as must kTimes: the search in
// FormatFloatWithVariableNonMetricUnits lets a later unit replace an earlier one, and falls back
// to the first for small values.
constexpr Unit kImperialLengths[] = {Unit::Point, Unit::Pica, Unit::Inch,  Unit::Foot,
                                     Unit::Yard,  Unit::Mile, Unit::League};
constexpr Unit kTimes[] = {Unit::Second, Unit::Minute, Unit::Hour, Unit::Day};

class FormatSimpleTime : public FormatFloat {
public:
    LocString format(float seconds) const override {
        // Below one second the second takes a metric prefix; from there on larger units take over,
        // so 90 shows as 1.5 minutes. NaN fails this test and is handled by the second formatter.
        if (std::abs(seconds) < 1)
            return FormatFloatWithVariableMetricUnit(Unit::Second, infoOf(Unit::Second).prefixes, kOneDecimal)
                .format(seconds);
        return FormatFloatWithVariableNonMetricUnits(kTimes, kOneDecimal, Unit::Second).format(seconds);
    }
    Dimension dimension() const override { return Dimension::Time; }
};

class ParseFloatWithoutUnits : public ParseFloat {
public:
    float parse(std::string_view text) const override {
        const NumberAndUnitText split = splitNumberAndUnit(text, punctuation());
        // A number with any unit after it is refused whole, so "12 mm" gives NaN and not 12.
        return split.unit.empty() ? split.value().value_or(kUnreadable) : kUnreadable;
    }
};

constexpr FormatSimpleTime kSimpleTime;
constexpr ParseFloatWithoutUnits kWithoutUnits;

} // namespace

LocString FormatFloatWithUnit::format(float value) const {
    return formatNumberWithUnit(convertUnits(value, m_source, m_shown), m_shown, m_style);
}

Dimension FormatFloatWithUnit::dimension() const {
    return infoOf(m_shown.unit).dimension;
}

LocString FormatAndParseFloatWithUnitAndPercentage::format(float value) const {
    const float percent = (value - m_rangeLow) / (m_rangeHigh - m_rangeLow) / 0.01f;
    return LocString::format("Format.UnitAndAnotherUnitUnderParentheses_ss",
                             formatNumberWithUnit(value, Unit::None, m_style).text(),
                             formatNumberWithUnit(percent, Unit::Percent, m_percentageStyle).text());
}

Dimension FormatAndParseFloatWithUnitAndPercentage::dimension() const {
    return infoOf(Unit::None).dimension;
}

float FormatAndParseFloatWithUnitAndPercentage::parse(std::string_view text) const {
    // Without a dimension or a default unit, a bare number comes back as Unit::None. In a range of
    // 0 to 1000, "25%" gives 25 * 0.01 * 1000 = 250, and so does "250".
    const std::optional<Quantity> read = parseNumberWithUnit(text, std::nullopt, punctuation(), std::nullopt);
    if (!read) return m_fallback;
    if (read->unit.unit == Unit::Percent) return read->value * 0.01f * (m_rangeHigh - m_rangeLow) + m_rangeLow;
    if (read->unit.unit == Unit::None) return read->value;
    return m_fallback;
}

Quantity FormatFloatWithVariableMetricUnit::shown(float value) const {
    // The factor brings the value to the unprefixed unit first: 1500 from a source in millimetres
    // is 1.5 before a prefix is chosen.
    const auto [scaled, prefix] =
        chooseMetricPrefix(value * m_source.factor(), m_prefixes, m_unit.prefix, m_style.maxDecimals);
    return {scaled, {m_unit.unit, prefix}};
}

LocString FormatFloatWithVariableMetricUnit::format(float value) const {
    const Quantity quantity = shown(value);
    return formatNumberWithUnit(quantity.value, quantity.unit, m_style);
}

Dimension FormatFloatWithVariableMetricUnit::dimension() const {
    return infoOf(m_unit.unit).dimension;
}

LocString FormatFloatWithVariableNonMetricUnits::format(float value) const {
    constexpr float kNegligible = 1e-15f;
    const float base = value * m_source.factor();
    // Infinity would pass every comparison below and end up in the largest unit, so it is shown in
    // the source's unit instead.
    if (!std::isfinite(base)) return formatNumberWithUnit(base, m_source.unit, m_style);
    // Writes a plain 0, so a tiny negative value shows no minus sign.
    if (std::abs(base) < kNegligible) return formatNumberWithUnit(0, m_source.unit, m_style);

    Unit best = m_units.front();
    for (const Unit unit : m_units) {
        const float bestFactor = infoOf(best).factor;
        // Moves up as soon as the value would round to the next unit. With one decimal, 59.97
        // seconds exceeds 60 - 0.05 and shows as 1.0 minutes, not as 60.0 seconds.
        const float roundsUpToOne = infoOf(unit).factor / bestFactor - halfOfLastDecimal(m_style.maxDecimals);
        if (std::abs(base / bestFactor) > roundsUpToOne) best = unit;
    }
    return formatNumberWithUnit(base / infoOf(best).factor, best, m_style);
}

Dimension FormatFloatWithVariableNonMetricUnits::dimension() const {
    return infoOf(m_source.unit).dimension;
}

float ParseFloatForDimension::parse(std::string_view text) const {
    const auto typed = parseNumberWithUnit(text, infoOf(m_target.unit).dimension, punctuation(), m_bareNumbers);
    return typed ? typed->in(m_target) : kUnreadable;
}

LocString FormatAndParseFloatWithRetainedVariableMetricUnit::format(float value) const {
    // Kept for the next parse. As this changes on each call, fields that shared one instance would
    // read bare numbers in each other's units.
    m_last = {value, m_format.shown(value).unit};
    return m_format.format(value);
}

float FormatAndParseFloatWithRetainedVariableMetricUnit::parse(std::string_view text) const {
    // After 5 mm was shown, a typed "7" means 7 mm and is returned in the source unit.
    const float typed = ParseFloatForDimension(m_last.unit, m_format.source()).parse(text);
    return std::isnan(typed) ? m_last.value : typed;
}

// Initialised at compile time, so static objects in other files can use these whatever order they
// are constructed in.
constinit const FormatFloatWithUnit formatDecimal{Unit::None, {}};
constinit const FormatFloatWithUnit formatInteger{Unit::None, {.maxDecimals = 0}};
constinit const FormatFloatWithUnit formatPercent{Unit::Percent, kOneDecimal, Unit::None};
constinit const FormatFloatWithUnit formatPercentInteger{Unit::Percent, {.maxDecimals = 0}, Unit::None};
constinit const FormatFloatWithUnit formatDegrees{Unit::Degree, kOneDecimal};
constinit const FormatFloatWithUnit formatKelvin{Unit::Kelvin, kOneDecimal};
constinit const FormatFloatWithUnit formatHertz{Unit::Hertz, {}};
constinit const FormatFloatWithVariableMetricUnit formatMetricLength{Unit::Metre, kEverydayLengthPrefixes, {}};
constinit const FormatFloatWithVariableMetricUnit formatLargeMetricLength{
    Unit::Metre, kLargePrefixes, {.maxDecimals = 1, .exactDecimals = false}};
// Metre is the source but not among the units shown, so zero and values that are not finite appear
// in metres.
constinit const FormatFloatWithVariableNonMetricUnits formatImperialLength{kImperialLengths, {}, Unit::Metre};
constinit const FormatFloat& formatTime = kSimpleTime;

constinit const ParseFloat& parseWithoutUnits = kWithoutUnits;
constinit const ParseFloatForDimension parsePercent{Unit::Percent, Unit::None};
constinit const ParseFloatForDimension parseRatio{Unit::None};
constinit const ParseFloatForDimension parseLength{Unit::Metre};
constinit const ParseFloatForDimension parseTime{Unit::Second};
constinit const ParseFloatForDimension parseDegrees{Unit::Degree};
constinit const ParseFloatForDimension parseRadians{Unit::Radian};
constinit const ParseFloatForDimension parseKelvin{Unit::Kelvin};
constinit const ParseFloatForDimension parseHertz{Unit::Hertz};
constinit const ParseFloatForDimension parseBytes{Unit::Byte};

const ParseFloat& parserForDimension(Dimension dimension) {
    switch (dimension) {
        // A bare 50 is the ratio 50 here; parsePercent is the parser that reads it as 0.5.
        case Dimension::Ratio: return parseRatio;
        case Dimension::Length: return parseLength;
        case Dimension::Time: return parseTime;
        case Dimension::Temperature: return parseKelvin;
        case Dimension::Angle: return parseDegrees;
        case Dimension::Frequency: return parseHertz;
        case Dimension::DataSize: return parseBytes;
    }
    // Reached by a dimension that has no case above; its widget then accepts bare numbers only.
    return parseWithoutUnits;
}

} // namespace zgui
