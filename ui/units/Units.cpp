/*
 * Keeps the units and prefixes in two constant tables and builds lookup, conversion and prefix
 * choice on them. Enumerators index the tables, and a lookup by text turns a row's position back
 * into its enumerator, so the tables and the enums must change together. Conversions go through
 * the base unit of the dimension by multiplying and dividing factors.
 */
#include "ui/units/Units.h"

#include <cmath>
#include <numbers>

#include "engine/core/Text.h"

namespace zgui {
namespace {

using enum Dimension;
using enum Prefix;

constexpr PrefixInfo kPrefixes[] = {{"p", 1e-12f, -12}, {"n", 1e-9f, -9}, {"μ", 1e-6f, -6}, {"m", 1e-3f, -3},
                                    {"c", 1e-2f, -2},   {"d", 1e-1f, -1}, {"", 1, 0},       {"da", 10, 1},
                                    {"h", 100, 2},      {"k", 1e3f, 3},   {"M", 1e6f, 6},   {"G", 1e9f, 9},
                                    {"T", 1e12f, 12}};
// Catches a missing row but not two that are swapped, which would give a prefix the wrong factor.
static_assert(std::size(kPrefixes) == static_cast<size_t>(Tera) + 1);

constexpr Prefix kPlain[] = {None};
constexpr Prefix kAll[] = {Pico, Nano, Micro, Milli, Centi, Deci, None, Deca, Hecto, Kilo, Mega, Giga, Tera};
constexpr Prefix kFractions[] = {Pico, Nano, Micro, Milli, None};
// Bytes scale by thousands, so 2 kB is 2000 bytes and not 2048.
constexpr Prefix kMultiples[] = {None, Kilo, Mega, Giga, Tera};

constexpr double kInch = 0.0254;
constexpr double kHalfTurn = std::numbers::pi;
constexpr bool kAttached = true;

// Row order settles clashes when no dimension is given: "m" is read as the metre, whose row comes
// before the minute's.
constexpr UnitInfo kUnits[] = {
    {Ratio, "", "", 1, kPlain, kAttached},
    {Ratio, "%", "~pc;~pcs", 0.01f, kPlain, kAttached},
    {Length, "m", "", 1, kAll},
    {Length, "pt", "p;Q;~pt;~pts", kInch / 72, kPlain},
    {Length, "P", "", kInch / 6, kPlain},
    {Length, "in", "i;~in;~ins;~in's;\";”;❞;❝;'';``;′′;‘‘;‛‛;❛❛;❜❜;＂;＇＇", kInch, kPlain},
    {Length, "ft", "~ft;~fts;';`;′;‘;‛;❛;❜;＇", 0.3048f, kPlain},
    {Length, "yd", "~y;~yd;~yds", 0.9144f, kPlain},
    {Length, "mi", "~mi;~mil;~mils", 1609.344f, kPlain},
    {Length, "lea", "~le;~lea;~leas", 4828.032f, kPlain},
    {Time, "s", "~sec;~secs", 1, kFractions},
    {Time, "min", "m;~min;~mins", 60, kPlain},
    {Time, "h", "H;~hs;~hr;~hrs", 3600, kPlain},
    {Time, "d", "D;~ds", 86400, kPlain},
    {Temperature, "K", "~°k;~° k", 1, kPlain},
    {Angle, "", "~rad;~rads", 1, kPlain},
    {Angle, "π", "~pi;~pi rad;~pi rads;~πrad;~πrads;~π rad;~π rads", kHalfTurn, kPlain},
    {Angle, "°", "~deg;~degs", kHalfTurn / 180, kPlain, kAttached},
    {Angle, "gon", "~gon;~gons;~grad;~grads", kHalfTurn / 200, kPlain},
    {Angle, "tr", "~tr;~trs;~pla;~rev;~revs;~cyc;~cycs", 2 * kHalfTurn, kPlain},
    {Frequency, "Hz", "~hz", 1, kAll},
    {DataSize, "B", "~o", 1, kMultiples},
    {DataSize, "b", "~bit;~bits", 0.125f, kPlain},
};
static_assert(std::size(kUnits) == static_cast<size_t>(Unit::Bit) + 1);

bool isSpellingOf(const UnitInfo& unit, std::string_view text) {
    if (text == unit.symbol) return true;
    for (const std::string_view spelling : splitString(unit.alternatives, ';')) {
        if (spelling.starts_with('~') ? equalsIgnoreCase(spelling.substr(1), text) : spelling == text) return true;
    }
    return false;
}

} // namespace

const UnitInfo& infoOf(Unit unit) {
    return kUnits[static_cast<size_t>(unit)];
}

const PrefixInfo& infoOf(Prefix prefix) {
    return kPrefixes[static_cast<size_t>(prefix)];
}

float ScaledUnit::factor() const {
    return infoOf(unit).factor * infoOf(prefix).factor;
}

// Both units must share a dimension, since factors alone cannot tell metres from seconds. Equal
// units return the value untouched, without the rounding that the arithmetic can add.
float convertUnits(float value, ScaledUnit from, ScaledUnit to) {
    return from == to ? value : value * from.factor() / to.factor();
}

std::optional<ScaledUnit> findUnit(std::optional<Dimension> dimension, std::string_view text) {
    for (const UnitInfo& unit : kUnits) {
        if (dimension && unit.dimension != dimension) continue;
        for (const Prefix prefix : unit.prefixes) {
            const std::string_view symbol = infoOf(prefix).symbol;
            // The whole rest after the prefix must be a spelling, so "dam" fails as deci with "am"
            // and matches later as deca with "m".
            if (text.starts_with(symbol) && isSpellingOf(unit, text.substr(symbol.size())))
                return ScaledUnit{static_cast<Unit>(&unit - kUnits), prefix};
        }
    }
    return std::nullopt;
}

float halfOfLastDecimal(int decimals) {
    return static_cast<float>(0.5 * std::pow(10.0, -decimals));
}

PrefixedValue chooseMetricPrefix(float value, Prefixes allowed, Prefix fallback, int maxDecimals) {
    // Casting the logarithm of an infinity or NaN to int would be undefined.
    if (!std::isfinite(value)) return {value, fallback};
    // Zero ends here too, before its logarithm is taken. With pico first and two decimals the
    // limit is 5e-15, so 4e-15 becomes 0 in the fallback.
    if (std::abs(value) <= infoOf(allowed.front()).factor * halfOfLastDecimal(maxDecimals)) return {0, fallback};

    // On a tie the earlier prefix stays, which keeps the value at 1 or above.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    Prefix best = allowed.front();
    for (const Prefix prefix : allowed) {
        const int exponent = infoOf(prefix).exponent;
        const bool showsADigit = exponent - magnitude <= maxDecimals;
        // With the everyday length prefixes, 150 has magnitude 2, one step from kilo and two from
        // none, so two decimals give 0.15 km. With no decimals kilo is refused, as it would show
        // 0, and 150 m stays.
        if (showsADigit && std::abs(magnitude - exponent) < std::abs(magnitude - infoOf(best).exponent)) best = prefix;
    }
    return {value / infoOf(best).factor, best};
}

} // namespace zgui
