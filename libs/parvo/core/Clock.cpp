#include "libs/parvo/core/Clock.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <regex>

#include <boost/numeric/conversion/cast.hpp>

#include "libs/parvo/core/Log.h"

namespace parvo::PARVOUtils {

int64_t currentTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

uint64_t nowMs() {
    return static_cast<uint64_t>(currentTicks()) / (kTicksPerSecond / 1000);
}

uint64_t msSince(uint64_t seconds) {
    return nowMs() - seconds * 1000;
}

int64_t currentTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void utcTime(int64_t seconds, std::tm& calendar) {
    const std::time_t time = seconds;
    gmtime_r(&time, &calendar);
}

std::string formatUtcTime(int64_t seconds, const char* pattern) {
    std::tm calendar{};
    utcTime(seconds, calendar);
    char text[128];
    const size_t length = std::strftime(text, sizeof text, pattern, &calendar);
    return std::string(text, length);
}

std::string httpDate(int64_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm calendar{};
    utcTime(seconds, calendar);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[calendar.tm_wday], calendar.tm_mday,
                  kMonths[calendar.tm_mon], calendar.tm_year + 1900, calendar.tm_hour, calendar.tm_min,
                  calendar.tm_sec);
    return text;
}

bool datesAreWithinTwoSeconds(int64_t time1, int64_t time2) {
    // Taken apart before the subtraction: two times far apart, as a damaged record may hold, overflow no integer.
    const double difference = static_cast<double>(time1) - static_cast<double>(time2);
    try {
        const int32_t seconds = boost::numeric_cast<int32_t>(difference);
        return std::abs(seconds) < 2;
    } catch (const boost::numeric::bad_numeric_cast& failure) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to get time difference between %ld and %ld Reason: %s",
                  static_cast<long>(time1), static_cast<long>(time2), failure.what());
        return false;
    }
}

bool parseIso8601(const std::string& text, int64_t& ticks) {
    static const std::regex pattern(
        R"(^([0-9]+)-(0[1-9]|1[012])-(0[1-9]|[12][0-9]|3[01])[Tt]([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]|60)(\.[0-9]+)?(([Zz])|(([\+|\-][01][0-9]|2[0-3]):([0-5][0-9])))$)",
        std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return false;
    // The times come from services and from stored records: a year of more digits than an int holds is no time.
    int year = 0;
    const std::string yearText = match[1].str();
    if (std::from_chars(yearText.data(), yearText.data() + yearText.size(), year).ec != std::errc()) return false;
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = std::stoi(match[2].str()) - 1;
    calendar.tm_mday = std::stoi(match[3].str());
    calendar.tm_hour = std::stoi(match[4].str());
    calendar.tm_min = std::stoi(match[5].str());
    calendar.tm_sec = std::stoi(match[6].str());
    calendar.tm_isdst = 0;
    const std::string zone = match[8].str();
    if (zone != "Z" && zone != "z") {
        const std::string hours = match[11].str();
        const bool negative = !hours.empty() && hours[0] == '-';
        const int offsetHours =
            std::stoi(hours[0] == '+' || hours[0] == '-' || hours[0] == '|' ? hours.substr(1) : hours);
        const int offsetMinutes = std::stoi(match[12].str());
        calendar.tm_hour -= negative ? -offsetHours : offsetHours;
        calendar.tm_min -= negative ? -offsetMinutes : offsetMinutes;
    }
    const int64_t seconds = timegm(&calendar);
    // The whole seconds and a fraction of below one must fit the 64 bits of ticks.
    if (seconds > std::numeric_limits<int64_t>::max() / kTicksPerSecond - 1) return false;
    ticks = seconds * kTicksPerSecond;
    if (match[7].matched) {
        // The fraction's first three digits are its whole milliseconds; read as digits, a fraction of any length
        // neither rounds nor underflows.
        const std::string fraction = match[7].str().substr(1) + "00";
        ticks += std::stoi(fraction.substr(0, 3)) * (kTicksPerSecond / 1000);
    }
    return true;
}

double blend(double from, double span, double to, double position) {
    if (position < span) return (1 - position / span) * from + (position / span) * to;
    return to;
}

} // namespace parvo::PARVOUtils
