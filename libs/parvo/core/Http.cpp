#include "libs/parvo/core/Http.h"

#include <algorithm>
#include <stdexcept>

#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

constexpr const char* kVerbNames[] = {"PUT", "POST", "GET", "DELETE", "HEAD", "OPTIONS", "PATCH"};
constexpr const char* kRangeUnit = "bytes";

bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// As std::stoull, with its exception texts: "invalid stoull argument", "stoull argument out of range".
bool toUnsigned(const std::string& text, uint64_t& value, const std::string& header, const char* tag) {
    try {
        value = std::stoull(text);
        return true;
    } catch (const std::invalid_argument&) {
        if (parvoLogIsEnabled(PARVO_LOG_ERROR))
            parvoLog(tag, __FILE__, __LINE__, PARVO_LOG_ERROR,
                     "Failed to parse content-range header value: %s. Exception: %s", header.c_str(),
                     "invalid stoull argument");
    } catch (const std::out_of_range&) {
        if (parvoLogIsEnabled(PARVO_LOG_ERROR))
            parvoLog(tag, __FILE__, __LINE__, PARVO_LOG_ERROR,
                     "Failed to parse content-range header value: %s. Exception: %s", header.c_str(),
                     "stoull argument out of range");
    }
    return false;
}

} // namespace

const char* verbName(parvo_http_verb verb) {
    const bool known = verb >= PARVO_HTTP_PUT && verb <= PARVO_HTTP_PATCH;
    if (!known) {
        PARVO_ASSERT_TEXT(false, "FALSE");
        return "GET";
    }
    return kVerbNames[verb];
}

namespace ParvoHttpUtils {

bool isBodyVerb(parvo_http_verb verb) {
    return verb == PARVO_HTTP_PUT || verb == PARVO_HTTP_POST || verb == PARVO_HTTP_PATCH;
}

bool isBodylessVerb(parvo_http_verb verb) {
    return verb == PARVO_HTTP_GET || verb == PARVO_HTTP_HEAD || verb == PARVO_HTTP_OPTIONS;
}

bool isSuccessStatus(parvo_http_status status) {
    return status >= 200 && status <= 299;
}

bool isErrorStatus(parvo_http_status status) {
    return status >= 400 && status <= 599;
}

std::string joinHeaders(const HeaderList& headers) {
    std::string text;
    for (const auto& [name, value] : headers) {
        if (!text.empty()) text += "\r\n";
        text += name + ": " + value;
    }
    return text;
}

bool validateContentRangeHeader(const std::string& header, uint64_t start, uint64_t length) {
    std::string value = header;
    PARVOUtils::trim(value);
    if (value.rfind(kRangeUnit, 0) != 0) return false;
    uint64_t first = 0;
    uint64_t last = 0;
    std::string total;
    if (!parseContentRangeHeader(value, first, last, total)) return false;
    uint64_t totalValue = 0;
    // The parse lets any total that starts with "*" through; only "*" itself leaves the total open.
    const bool open = total == "*";
    if (!open && !toUnsigned(total, totalValue, header, "parvo::ParvoHttpUtils::validateContentRangeHeader"))
        return false;
    return first == start && last >= start && (length == 0 || last < start + length) && (open || last < totalValue);
}

} // namespace ParvoHttpUtils

bool parseContentRangeHeader(const std::string& value, uint64_t& first, uint64_t& last, std::string& total) {
    const size_t slash = value.find('/');
    if (slash == std::string::npos) return false;
    total = value.substr(slash + 1);
    PARVOUtils::trim(total);
    const bool totalOk = allDigits(total) || total[0] == '*';
    std::string range = value.substr(0, slash);
    PARVOUtils::trim(range);
    const size_t dash = range.find('-');
    if (dash == std::string::npos) return false;
    const size_t unit = std::string(kRangeUnit).size();
    std::string firstText = dash > unit ? range.substr(unit, dash - unit) : std::string();
    std::string lastText = range.substr(dash + 1);
    PARVOUtils::trim(firstText);
    PARVOUtils::trim(lastText);
    const bool digitsOk = allDigits(firstText) && allDigits(lastText);
    const bool converted = toUnsigned(firstText, first, value, "parseContentRangeHeader") &&
                           toUnsigned(lastText, last, value, "parseContentRangeHeader");
    return totalOk && digitsOk && converted;
}

} // namespace parvo
