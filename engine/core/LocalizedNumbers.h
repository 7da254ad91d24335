#pragma once

#include <cstdint>
#include <string>

#include "engine/core/LocId.h"

// Numbers with the punctuation of the current language. A text of more than 30 bytes becomes "overflow".

namespace morvane {

namespace wqt {
class LoadedLanguage;
}

/// With its digits in groups of three.
std::string formatIntLocalized(int64_t value);

/// With exactly `precision` decimals, rounded to nearest whatever the thread's rounding mode.
std::string formatFloatLocalized(double value, int precision, bool grouped = true);
std::string formatFloatLocalized(double value, int precision, bool grouped, const wqt::LoadedLanguage& language);

/// "999", "~1.5k", "~2.5M", "~3.0B".
LocId formatApproximateCount(int64_t count);

} // namespace morvane
