/*
 * Gathers an event's data as text and writes it out as one JSON object. Added values are turned
 * into strings, and store files them at the top level or under a scope; classification texts and
 * the start stamp go straight into the top-level fields. toJson then renders each scope as its own
 * JSON text and embeds it as a string. Broken rules are logged rather than thrown: empty values
 * and unusable JSON members are dropped, while duplicates and badly formed names are still stored.
 * Nothing here locks, so an event shared between threads needs outside synchronisation.
 */
#include "engine/analytics/Event.h"

#include "engine/analytics/AnalyticsLog.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace morvane::analytics {
namespace {

// One tick is 100 nanoseconds, so a millisecond holds 10,000 of them.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The doubles nearest to ±3.4028234e38, just inside the largest float.
constexpr double kLargestFloat = 3.4028234e38;

/// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // These bound the second byte only. Leads e0 and f0 raise low to refuse overlong forms, ed
    // lowers high to refuse surrogates, and f4 lowers it to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else
        return 0;
    // Must come before the reads below: a sequence cut off by the end of the text, such as e2 82
    // alone, gives 0 instead of reading past it.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

/// A JSON string of RFC 8259; bytes that are not UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = sequenceLength(text, i)) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                // Only one byte is skipped, so decoding resumes at the next one and a valid
                // character after a stray byte survives.
                out += "\xef\xbf\xbd";
                ++i;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJsonString(out, text);
    return out;
}

/// Whether the whole text is a number of JSON's grammar.
bool isJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    // A leading zero must stand alone: of "012" only the 0 is taken, and the final length check
    // fails. "-0.5e+3" passes, "1." and ".5" do not.
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

template <class T>
std::string decimal(T value) {
    // Enough for the integer types used here: the longest 64-bit decimal has 20 characters, so
    // to_chars cannot run out of room.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

} // namespace

TimePoint TimePoint::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100};
}

// At least one letter is required: "x4r" passes, while "_1", "a.b", an empty text and null do not.
bool isLowerSnakeCase(const char* text) {
    if (!text || !*text) return false;
    bool letter = false;
    for (const char* c = text; *c; ++c) {
        if (*c >= 'a' && *c <= 'z')
            letter = true;
        else if (!(*c >= '0' && *c <= '9') && *c != '_')
            return false;
    }
    return letter;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string toLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string toString(double value) {
    char buffer[64];
    // Six significant digits survive, so 1234567 becomes "1.23457e+06".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
    return std::string(buffer, end);
}

std::string formatTimePoint(TimePoint time) {
    const std::time_t seconds = static_cast<std::time_t>(time.ticks / kTicksPerSecond);
    std::int64_t rest = time.ticks % kTicksPerSecond;
    std::time_t whole = seconds;
    // Division truncates toward zero, so a time before 1970 can leave a negative rest. For -1 tick
    // the quotient is 0 and the rest -1; this makes them second -1 and rest 9,999,999, printed as
    // .999.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --whole;
    }
    std::tm local{};
    localtime_r(&whole, &local);
    char date[64];
    std::strftime(date, sizeof date, "%FT%T.", &local);
    char zone[16];
    std::strftime(zone, sizeof zone, "%z", &local);
    const int milliseconds = static_cast<int>(rest / 10'000);
    // Pads to three digits: 45 gives '0', '4', '5'. The rest is below ten million by now, so
    // milliseconds stays within 0 to 999.
    char millis[4] = {static_cast<char>('0' + milliseconds / 100), static_cast<char>('0' + milliseconds / 10 % 10),
                      static_cast<char>('0' + milliseconds % 10), 0};
    return std::string(date) + millis + zone;
}

std::string toString(const EventValue& value) {
    return std::visit(
        [](const auto& held) -> std::string {
            using T = typename std::decay_t<decltype(held)>::value_type;
            // An empty optional becomes the word null, which store accepts; an optional holding an
            // empty string becomes empty text, which store drops.
            if (!held) return "null";
            if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>)
                return std::string(*held);
            else if constexpr (std::is_same_v<T, bool>)
                return *held ? "true" : "false";
            else if constexpr (std::is_same_v<T, float>)
                return toString(static_cast<double>(*held));
            else if constexpr (std::is_same_v<T, Uuid>)
                return held->toString();
            else if constexpr (std::is_same_v<T, TimePoint>)
                return formatTimePoint(*held);
            else
                return decimal(*held);
        },
        value);
}

std::string mapToJson(const FieldMap& map, bool nested) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) text += ", ";
        first = false;
        appendJsonString(text, key);
        text += ": ";
        // Maps hold only text, so the type is judged from the characters: 5 goes out bare, true
        // and null stay quoted, and a text value of "42" becomes a number too.
        if (nested && isJsonNumber(value))
            text += value;
        else
            appendJsonString(text, value);
    }
    return text + "}";
}

// Counts are written as bare numbers, as in {"mode": {"fast": 2}}, before toJson embeds the whole
// as a string.
std::string categoricalsToJson(const CategoricalCounts& counts) {
    std::string text = "{";
    bool first = true;
    for (const auto& [name, categories] : counts) {
        if (!first) text += ", ";
        first = false;
        text += jsonString(name) + ": {";
        bool firstCategory = true;
        for (const auto& [category, count] : categories) {
            if (!firstCategory) text += ", ";
            firstCategory = false;
            text += jsonString(category) + ": " + decimal(count);
        }
        text += "}";
    }
    return text + "}";
}

Event::Event(const char* workflow, const char* subcategory, const char* type, const char* subtype, bool stampStart) {
    setWorkflow(workflow);
    setSubcategory(subcategory);
    setType(type);
    setSubtype(subtype);
    // Recorded even without a stamp, because addDurationSinceStart and a later stampStartTime read
    // it. It must be set before the stamp below.
    m_startTime = TimePoint::now();
    if (stampStart) stampStartTime();
}

// A string_view need not end in a null character, so each is copied into a std::string that lives
// until the delegated constructor returns.
Event::Event(std::string_view workflow, std::string_view subcategory, std::string_view type, std::string_view subtype)
    : Event(std::string(workflow).c_str(), std::string(subcategory).c_str(), std::string(type).c_str(),
            std::string(subtype).c_str(), false) {}

// Covers the top level, the categoricals and every scope, so a name used in one scope counts as
// taken in the others.
bool Event::hasKey(const std::string& key) const {
    if (m_fields.contains(key) || m_categoricals.contains(key)) return true;
    for (const auto& [scope, fields] : m_scopes)
        if (fields.contains(key)) return true;
    return false;
}

// The result points into the event's own map: storing the same key again changes the text behind
// it, and it must not outlive the event.
const std::string* Event::find(std::string_view key, std::string_view scope) const {
    const FieldMap* map = &m_fields;
    if (!scope.empty()) {
        const auto found = m_scopes.find(std::string(scope));
        if (found == m_scopes.end()) return nullptr;
        map = &found->second;
    }
    const auto value = map->find(std::string(key));
    return value == map->end() ? nullptr : &value->second;
}

void Event::store(std::string_view keyView, std::string value, std::string_view scope) {
    std::string key(keyView);
    // A duplicate is only reported; the write below still goes ahead and replaces an older value
    // under the same scope and key.
    if (hasKey(key)) analyticsLogger().error("Attempting to add data with already existing key {}", key);
    if (value.empty()) {
        analyticsLogger().error(
            "Attempting to add data field {} with empty value which is not allowed and will cause "
            "parsing issues downstream, data field will not be added.  Use the constant "
            "kNoValueString if you wish to pass a no-value data field",
            key);
        return;
    }
    if (scope.empty()) {
        m_fields[key] = std::move(value);
        return;
    }
    // Only scoped keys get here, and the split is at the first period: "x4r.event_duration_ms" is
    // stored as "event_duration_ms", and "a.b.c" as "b.c", which is logged for its remaining
    // period but kept.
    if (const auto dot = key.find('.'); dot != std::string::npos) {
        analyticsLogger().trace(
            "Nested scope key {} contains period and will assumed to be a formatted scope key, key "
            "will be stripped from this format and sent without the scope",
            key);
        const std::string prefix = key.substr(0, dot);
        std::string name = key.substr(dot + 1);
        if (!isLowerSnakeCase(prefix.c_str()))
            analyticsLogger().error("SDM format is incorrect {}", "IsLowerSnakeCase(scope.c_str())");
        if (!isLowerSnakeCase(name.c_str()))
            analyticsLogger().error("SDM format is incorrect {}", "IsLowerSnakeCase(key.c_str())");
        key = std::move(name);
    }
    m_scopes[std::string(scope)][key] = std::move(value);
}

void Event::add(std::string_view key, const EventValue& value, std::string_view scope) {
    store(key, toString(value), scope);
}

void Event::addMeasure(const std::string& key, std::int32_t value) {
    store(key, decimal(value), kMeasuresScope);
}

void Event::addMeasure(const std::string& key, float value) {
    store(key, toString(static_cast<double>(value)), kMeasuresScope);
}

// Seconds keep their fraction as a float, while milliseconds are cut to a whole number: 0.0129 s
// is stored as 12. The default key follows the unit.
void Event::addDuration(double seconds, const std::optional<std::string>& key, DurationUnit unit) {
    if (unit == DurationUnit::Seconds) {
        analyticsLogger().info("Adding duration {} seconds to event measures", seconds);
        addMeasure(key.value_or("x4r.event_duration_s"), static_cast<float>(seconds));
    } else if (unit == DurationUnit::Milliseconds) {
        const double milliseconds = seconds * 1000;
        // Saturates rather than overflowing for durations beyond 24 days.
        const std::int32_t whole =
            std::isfinite(milliseconds)
                ? static_cast<std::int32_t>(std::clamp(std::trunc(milliseconds), -2147483648.0, 2147483647.0))
                : 0;
        analyticsLogger().info("Adding duration {} milliseconds to event measures", whole);
        addMeasure(key.value_or("x4r.event_duration_ms"), whole);
    }
}

void Event::addDurationSinceStart(const std::optional<std::string>& key, DurationUnit unit) {
    // Subtracts as integers before converting, since present-day tick counts exceed 2^53 and a
    // double would round them. A difference of 25,000,000 ticks gives 2.5 s, or 2500 in the
    // default unit.
    addDuration(static_cast<double>(TimePoint::now().ticks - m_startTime.ticks) / kTicksPerSecond, key, unit);
}

// Bypasses store, so stamping again replaces the field without a duplicate report.
void Event::stampStartTime() {
    m_fields["event.dts_start"] = formatTimePoint(m_startTime);
}

void Event::setDimensionsJson(std::string json) {
    // The false argument turns parse exceptions off; malformed text gives a discarded value
    // instead, which is tested next.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded()) {
        analyticsLogger().error("Failed to parse dimensions json blob: {}", json);
        return;
    }
    if (!document.is_object()) {
        analyticsLogger().error("Dimensions json blob is not an object: {}", json);
        return;
    }
    // Members are added one by one, so a bad one does not hold back the others. Each goes through
    // store, which drops empty strings and strips dotted prefixes.
    for (const auto& [name, value] : document.items()) {
        if (value.is_string())
            add(name, std::optional<std::string>(value.get<std::string>()), kDimensionsScope);
        else if (value.is_boolean())
            add(name, std::optional<bool>(value.get<bool>()), kDimensionsScope);
        else
            analyticsLogger().error(
                "Dimensions json blob contains non-valid value type for key {}, only string or "
                "boolean values are allowed, will skip this key and value",
                name);
    }
}

void Event::setMeasuresJson(std::string json) {
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded()) {
        analyticsLogger().error("Failed to parse measures json blob: {}", json);
        return;
    }
    if (!document.is_object()) {
        analyticsLogger().error("Measures json blob is not an object: {}", json);
        return;
    }
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The order of the tests matters: the parser holds non-negative whole numbers as unsigned, and
    // is_number_integer is true for those too. So 5 takes the unsigned branch, -5 the signed one
    // and 5.0 the last.
    for (const auto& [name, value] : document.items()) {
        if (!value.is_number()) {
            analyticsLogger().error(
                "Measures json blob contains non-number value for key {}, will skip this key and "
                "value",
                name);
        } else if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            // 2147483647 is the largest whole number kept; 2147483648 is logged and skipped,
            // whereas 2147483648.0 counts as floating point and is stored as "2.14748e+09".
            if (number <= static_cast<std::uint64_t>(kMax))
                addMeasure(name, static_cast<std::int32_t>(number));
            else
                analyticsLogger().error(
                    "Should never reach here, measures json blob contains non-number value for "
                    "key {}, will skip this key and value",
                    name);
        } else if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number >= kMin && number <= kMax)
                addMeasure(name, static_cast<std::int32_t>(number));
            else
                analyticsLogger().error(
                    "Should never reach here, measures json blob contains non-number value for "
                    "key {}, will skip this key and value",
                    name);
        } else {
            const double number = value.get<double>();
            // Converting a double beyond float's range is undefined, so such a value skips the
            // cast and is formatted as a double: 1e300 is stored as "1e+300".
            if (number >= -kLargestFloat && number <= kLargestFloat)
                addMeasure(name, static_cast<float>(number));
            else
                store(name, toString(number), kMeasuresScope);
        }
    }
}

void Event::setClassificationField(const char* key, const char* text, const char* nullCondition,
                                   const char* lengthCondition, const char* caseCondition) {
    // Null leaves any earlier text in place, while a short or mixed-case text is reported and then
    // stored. Writing m_fields directly lets a field be set again without a duplicate report.
    if (!text) {
        analyticsLogger().error("SDM format is incorrect {}", nullCondition);
        return;
    }
    if (std::strlen(text) <= 1) analyticsLogger().error("SDM format is incorrect {}", lengthCondition);
    if (caseCondition && toLower(text) != text) analyticsLogger().error("SDM format is incorrect {}", caseCondition);
    m_fields[key] = text;
}

// The null case condition turns the lower-case check off, so capitals are accepted here and in
// setSubcategory but reported for type and subtype.
void Event::setWorkflow(const char* text) {
    setClassificationField("event.workflow", text, "inWorkflowP != NULL", "strlen(inWorkflowP) > 1", nullptr);
}
void Event::setSubcategory(const char* text) {
    setClassificationField("event.subcategory", text, "inSubcategoryP != NULL", "strlen(inSubcategoryP) > 1", nullptr);
}
void Event::setType(const char* text) {
    setClassificationField("event.type", text, "inTypeP != NULL", "strlen(inTypeP) > 1", "toLower(inTypeP) == inTypeP");
}
void Event::setSubtype(const char* text) {
    setClassificationField("event.subtype", text, "inSubtypeP != NULL", "strlen(inSubtypeP) > 1",
                           "toLower(inSubtypeP) == inSubtypeP");
}

// Null means keep the present text; testing here avoids the error the setters log for null.
void Event::setClassification(const char* workflow, const char* subcategory, const char* type, const char* subtype) {
    if (workflow) setWorkflow(workflow);
    if (subcategory) setSubcategory(subcategory);
    if (type) setType(type);
    if (subtype) setSubtype(subtype);
}

std::string Event::toJson() const {
    // Works on a copy, so the event stays unchanged and can be written again. A scope replaces a
    // top-level field of the same name.
    FieldMap flat = m_fields;
    for (const auto& [scope, fields] : m_scopes)
        flat[scope] = mapToJson(fields, true);
    if (!m_categoricals.empty()) flat["x4r.categoricals"] = categoricalsToJson(m_categoricals);
    // Every value is quoted at this level, scopes included: a measure n of 5 appears as
    // "x4r.measures": "{\"n\": 5}", which a reader must parse a second time. Member order is
    // unspecified, as the maps are unordered.
    return mapToJson(flat, false);
}

} // namespace morvane::analytics
