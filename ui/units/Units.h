#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/Namespaces.h"

namespace zgui {

/// What a unit measures.
enum class Dimension { Ratio, Length, Time, Temperature, Angle, Frequency, DataSize };

/// Typed text is matched against the units in this order.
enum class Unit {
    None,
    Percent,
    Metre,
    Point,
    Pica,
    Inch,
    Foot,
    Yard,
    Mile,
    League,
    Second,
    Minute,
    Hour,
    Day,
    Kelvin,
    Radian,
    PiRadian,
    Degree,
    Gradian,
    Turn,
    Hertz,
    Byte,
    Bit
};

enum class Prefix { Pico, Nano, Micro, Milli, Centi, Deci, None, Deca, Hecto, Kilo, Mega, Giga, Tera };

/// Sets of prefixes and runs of units are lists in ascending order.
using Prefixes = std::span<const Prefix>;
using Units = std::span<const Unit>;

inline constexpr Prefix kEverydayLengthPrefixes[] = {Prefix::Pico,  Prefix::Nano, Prefix::Micro, Prefix::Milli,
                                                     Prefix::Centi, Prefix::None, Prefix::Kilo};

/// A unit with its prefix, such as the centimetre.
struct ScaledUnit {
    Unit unit;
    Prefix prefix;

    constexpr ScaledUnit(Unit unit = Unit::None, Prefix prefix = Prefix::None) : unit(unit), prefix(prefix) {}
    bool operator==(const ScaledUnit&) const = default;

    /// Its size in metres, seconds, kelvin, radians, hertz or bytes.
    float factor() const;
};

struct UnitInfo {
    Dimension dimension;
    std::string_view symbol;
    /// Other spellings that are read, between ";". One that starts with "~" is read in either case.
    std::string_view alternatives;
    float factor;
    Prefixes prefixes;
    /// The symbol follows the number without a space.
    bool attached = false;
};

struct PrefixInfo {
    std::string_view symbol;
    float factor;
    int exponent;
};

const UnitInfo& infoOf(Unit unit);
const PrefixInfo& infoOf(Prefix prefix);

float convertUnits(float value, ScaledUnit from, ScaledUnit to);

/// The first unit that is spelled `text`, within the dimension if one is given.
std::optional<ScaledUnit> findUnit(std::optional<Dimension> dimension, std::string_view text);

struct PrefixedValue {
    float value;
    Prefix prefix;
};

/// Expresses a value in base units with the allowed prefix that is nearest to its magnitude. One that is not finite, or
/// that would show as zero in all of them, takes the fallback.
PrefixedValue chooseMetricPrefix(float value, Prefixes allowed, Prefix fallback, int maxDecimals);

/// The magnitude below which a value shows as zero with this many decimals.
float halfOfLastDecimal(int decimals);

} // namespace zgui
