/*
 * Writes numbers with their units in the separators of the language or of the United States, and
 * reads typed text back. For reading, splitNumberAndUnit reduces the number to plain digits, signs
 * and a dot, which NumberAndUnitText::value can convert, and parseNumberWithUnit then looks up the
 * unit. The forced US setting acts on both through numberSeparators.
 */
#include "ui/units/NumberText.h"

#include <charconv>
#include <cmath>

#include "engine/core/LocalizedNumbers.h"
#include "engine/core/Utf8.h"

namespace zgui {
namespace {

bool g_forceUSPunctuation = false;

constexpr NumberSeparators kUSSeparators{U'.', U','};

bool isBlank(char32_t c) {
    // No-break spaces are not included, so convertToUSPunctuation turns them into commas when they
    // group digits, but leaves ordinary spaces alone.
    return c == U' ' || c == U'\t' || (c >= U'\u2000' && c <= U'\u200A') || c == U'\u3000';
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    // Byte offset just past the last code point that is not blank; it stays 0 for text of blanks,
    // which gives an empty result.
    size_t end = 0;
    for (CodePointIterator at{text}; !at.atEnd();) {
        const bool blank = isBlank(*at);
        ++at;
        if (!blank) end = at.offset();
    }
    return text.substr(0, end);
}

/// The fewest decimals that show the value as well as `maxDecimals` would.
int significantDecimals(float value, int maxDecimals) {
    float scale = 1;
    for (int decimals = 0; decimals < maxDecimals; ++decimals, scale *= 10) {
        const float scaled = value * scale;
        // The allowed error grows with the scale. With at most 3 decimals, 1.9996 is 0.0004 from
        // 2, under 0.0005, and needs none, while 2.5 needs one.
        if (std::abs(std::round(scaled) - scaled) < halfOfLastDecimal(maxDecimals - decimals)) return decimals;
    }
    return maxDecimals;
}

std::string numberText(float value, NumberStyle style) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+∞" : "-∞";
    const int decimals = style.exactDecimals ? style.maxDecimals : significantDecimals(value, style.maxDecimals);
    return formatFloatLocalized(value, decimals, style.groupDigits);
}

} // namespace

void setForceUSPunctuation(bool force) {
    g_forceUSPunctuation = force;
}

NumberSeparators numberSeparators(Punctuation punctuation) {
    // The setting counts only for FromSetting; Language ignores it, which convertToUSPunctuation
    // relies on.
    if (punctuation == Punctuation::FromSetting ? g_forceUSPunctuation : punctuation == Punctuation::UnitedStates)
        return kUSSeparators;
    return {*CodePointIterator{LocId("Display.DecimalSeparator").text()},
            *CodePointIterator{LocId("Display.DigitGrouping").text()}};
}

void convertToUSPunctuation(std::string& text) {
    const NumberSeparators language = numberSeparators(Punctuation::Language);
    std::u32string converted;
    // Both separators are exchanged in one pass. Replacing the dots of "1.234,5" first would make
    // them look like its decimal comma; this way it becomes "1,234.5".
    for (CodePointIterator at{text}; !at.atEnd(); ++at) {
        const char32_t c = *at;
        if (c == language.decimalPoint)
            converted += kUSSeparators.decimalPoint;
        else
            converted += c == language.grouping && !isBlank(c) ? kUSSeparators.grouping : c;
    }
    text = utf32ToUtf8(converted);
}

LocString formatNumberWithUnit(float value, ScaledUnit unit, NumberStyle style) {
    const UnitInfo& info = infoOf(unit.unit);
    return LocString::fromFormatted("Display.AlreadyLocalized",
                                    fmt::format("{}{}{}{}", numberText(value, style), info.attached ? "" : " ",
                                                infoOf(unit.prefix).symbol, info.symbol));
}

std::optional<float> NumberAndUnitText::value() const {
    float parsed = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, parsed);
    // The whole text must be used up, so "1-2" gives nothing, as do an empty number and one out of
    // range.
    return error == std::errc{} && stop == end ? std::optional(parsed) : std::nullopt;
}

NumberAndUnitText splitNumberAndUnit(std::string_view text, Punctuation punctuation) {
    const NumberSeparators separators = numberSeparators(punctuation);
    NumberAndUnitText split;
    for (CodePointIterator at{text}; !at.atEnd(); ++at) {
        const char32_t c = *at;
        const bool groupsDigits = c == separators.grouping || isBlank(c) || c == U'_' || c == U'.' || c == U',';
        // Tested before grouping, which also covers dot and comma. With a decimal comma "1.234,5"
        // becomes "1234.5", and a lone dot is dropped.
        if (c == separators.decimalPoint) {
            split.number += '.';
        } else if ((c >= U'0' && c <= U'9') || c == U'-' || c == U'+') {
            split.number += static_cast<char>(c);
        } else if (!groupsDigits) {
            split.unit = withoutTrailingBlanks(text.substr(at.offset()));
            break;
        }
    }
    return split;
}

std::optional<Quantity> parseNumberWithUnit(std::string_view text, std::optional<Dimension> dimension,
                                            Punctuation punctuation, std::optional<ScaledUnit> defaultUnit) {
    const NumberAndUnitText split = splitNumberAndUnit(text, punctuation);
    // For other dimensions a bare number without a default unit stays unreadable.
    if (!defaultUnit && dimension.value_or(Dimension::Ratio) == Dimension::Ratio) defaultUnit = Unit::None;

    const std::optional<float> value = split.value();
    const std::optional<ScaledUnit> unit = split.unit.empty() ? defaultUnit : findUnit(dimension, split.unit);
    if (!value || !unit) return std::nullopt;
    return Quantity{*value, *unit};
}

} // namespace zgui
