#include "engine/core/LocalizedNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/Translations.h"

namespace morvane {

namespace {

constexpr size_t kMaxBytes = 30;
constexpr size_t kGroupSize = 3;
constexpr const char* kOverflow = "overflow";

/// `plain` is a number as the C locale writes it.
std::string punctuate(std::string plain, bool grouped, const wqt::LoadedLanguage& language) {
    const size_t firstDigit = plain.starts_with('-') ? 1 : 0;
    const size_t integerEnd = std::min(plain.find_first_not_of("0123456789", firstDigit), plain.size());
    if (plain[integerEnd] == '.') plain.replace(integerEnd, 1, language.decimalSeparator());
    for (size_t end = integerEnd; grouped && end > firstDigit + kGroupSize; end -= kGroupSize)
        plain.insert(end - kGroupSize, language.digitGrouping());
    return plain.size() > kMaxBytes ? kOverflow : plain;
}

} // namespace

std::string formatIntLocalized(int64_t value) {
    return punctuate(std::to_string(value), true, wqt::currentLanguage());
}

std::string formatFloatLocalized(double value, int precision, bool grouped) {
    return formatFloatLocalized(value, precision, grouped, wqt::currentLanguage());
}

std::string formatFloatLocalized(double value, int precision, bool grouped, const wqt::LoadedLanguage& language) {
    char plain[kMaxBytes];
    const auto [end, error] = std::to_chars(plain, std::end(plain), value, std::chars_format::fixed, precision);
    return error == std::errc{} ? punctuate({plain, end}, grouped, language) : kOverflow;
}

LocId formatApproximateCount(int64_t count) {
    constexpr struct {
        double unit;
        char suffix;
    } kMagnitudes[] = {{1e9, 'B'}, {1e6, 'M'}, {1e3, 'k'}};

    const auto value = static_cast<double>(count);
    for (const auto& [unit, suffix] : kMagnitudes) {
        if (std::abs(value) >= unit) return LocId::literal('~' + formatFloatLocalized(value / unit, 1) + suffix);
    }
    return LocId::literal(formatIntLocalized(count));
}

} // namespace morvane
