#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace parvo::PARVOUtils {

/// Wall-clock milliseconds since 1970: the engine clock of rates, strategy intervals and monitoring.
uint64_t nowMs();
/// `nowMs` less `seconds`.
uint64_t msSince(uint64_t seconds);
/// Wall-clock seconds since 1970, for dates that are stored or sent.
int64_t currentTime();
/// 100-ns units, those of `parseIso8601`.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
/// Wall-clock 100-ns ticks since 1970.
int64_t currentTicks();
inline int64_t nowSeconds() {
    return currentTime();
}

/// The broken-down UTC calendar time of `seconds` since 1970.
void utcTime(int64_t seconds, std::tm& calendar);
/// "%a, %d %b %Y %H:%M:%S GMT" with English names.
std::string httpDate(int64_t seconds);
std::string formatUtcTime(int64_t seconds, const char* pattern);

/// Whether two file times differ by less than two seconds; a difference beyond 32 bits is logged and false.
bool datesAreWithinTwoSeconds(int64_t time1, int64_t time2);

/// An ISO 8601 time into 100-ns ticks since 1970.
bool parseIso8601(const std::string& text, int64_t& ticks);

/// A linear blend from `from` to `to` over `span`; `to` from `span` on.
double blend(double from, double span, double to, double position);

} // namespace parvo::PARVOUtils
