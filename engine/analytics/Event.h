#pragma once

// A usage-analytics event: four classification texts, top-level fields, scoped dimensions and measures, and
// categorical counts, written as one flat JSON text whose scopes travel as embedded JSON texts.

#include "engine/analytics/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace morvane::analytics {

/// Wall-clock time in 100-nanosecond units since 1970-01-01 00:00 UTC.
struct TimePoint {
    std::int64_t ticks = 0;
    static TimePoint now();
};

/// A field value; every alternative may hold nothing, which is written "null".
using EventValue =
    std::variant<std::optional<std::string_view>, std::optional<std::string>, std::optional<std::int32_t>,
                 std::optional<std::uint32_t>, std::optional<bool>, std::optional<float>, std::optional<Uuid>,
                 std::optional<std::uint64_t>, std::optional<TimePoint>>;

enum class DurationUnit { Milliseconds = 0, Seconds = 1 };

using FieldMap = std::unordered_map<std::string, std::string>;
using CategoricalCounts = std::unordered_map<std::string, std::unordered_map<std::string, std::int32_t>>;

inline constexpr std::string_view kDimensionsScope = "x4r.dimensions";
inline constexpr std::string_view kMeasuresScope = "x4r.measures";

class Event {
public:
    Event(const char* workflow, const char* subcategory, const char* type, const char* subtype, bool stampStart);
    /// The form the application uses.
    Event(std::string_view workflow, std::string_view subcategory, std::string_view type, std::string_view subtype);

    /// Stores the value's text under `key`, at the top level when `scope` is empty. A scoped key "prefix.name" is
    /// stored as "name".
    void add(std::string_view key, const EventValue& value, std::string_view scope = {});
    void addMeasure(const std::string& key, std::int32_t value);
    void addMeasure(const std::string& key, float value);
    void addDuration(double seconds, const std::optional<std::string>& key = std::nullopt,
                     DurationUnit unit = DurationUnit::Milliseconds);
    void addDurationSinceStart(const std::optional<std::string>& key = std::nullopt,
                               DurationUnit unit = DurationUnit::Milliseconds);
    /// A JSON object of texts and booleans, added to "x4r.dimensions"; bad members are logged and skipped.
    void setDimensionsJson(std::string json);
    /// A JSON object of numbers, added to "x4r.measures"; bad members are logged and skipped.
    void setMeasuresJson(std::string json);
    void stampStartTime();
    bool hasKey(const std::string& key) const;

    void setWorkflow(const char* text);
    void setSubcategory(const char* text);
    void setType(const char* text);
    void setSubtype(const char* text);
    void setClassification(const char* workflow, const char* subcategory, const char* type, const char* subtype);

    std::string toJson() const;

    TimePoint startTime() const { return m_startTime; }
    const FieldMap& fields() const { return m_fields; }
    const std::unordered_map<std::string, FieldMap>& scopes() const { return m_scopes; }
    /// Null when the scope holds nothing.
    const std::string* find(std::string_view key, std::string_view scope = {}) const;
    CategoricalCounts& categoricals() { return m_categoricals; }

private:
    void store(std::string_view key, std::string value, std::string_view scope);
    void setClassificationField(const char* key, const char* text, const char* nullCondition,
                                const char* lengthCondition, const char* caseCondition);

    TimePoint m_startTime;
    FieldMap m_fields;
    std::unordered_map<std::string, FieldMap> m_scopes;
    CategoricalCounts m_categoricals;
};

bool isLowerSnakeCase(const char* text);
std::string toLower(std::string text);
/// The "%g" form with 6 significant digits, in the C locale whatever the process's locale.
std::string toString(double value);
std::string toString(const EventValue& value);
/// Local time as "2026-12-21T06:16:37.045+0100".
std::string formatTimePoint(TimePoint time);
/// "{"key": value, ...}"; nested writes values that are whole JSON numbers bare. Invalid UTF-8 is replaced.
std::string mapToJson(const FieldMap& map, bool nested);
std::string categoricalsToJson(const CategoricalCounts& counts);

} // namespace morvane::analytics
