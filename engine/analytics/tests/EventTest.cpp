/*
 * Exercises how analytics events check, store and print their values, and how a GPU record becomes
 * the JSON that an event takes in. Most tests build an event, feed it ordinary and odd input, then
 * read the stored texts with `find` and count messages through a `LogCapture`. The capture must
 * exist before the call whose message is counted, because it sees only what is logged while it
 * lives. A serialised event is parsed at two levels, since each scope is a JSON text held as a
 * string in the outer object. The tests that change the locale or the time zone put the process's
 * own setting back.
 */
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/analytics/Event.h"
#include "engine/analytics/GpuInfo.h"
#include "engine/analytics/tests/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>

namespace morvane::analytics {
namespace {

using test::LogCapture;

// Gives the four top-level texts and no scope, so a scope seen in a test comes from what that test
// added.
Event toolEvent() {
    return Event("AUTHORING", "Tools", "select", "tool");
}

// In a scope, "x4r.tool_name" is stored as "tool_name"; without one the whole key stays. Only the
// scoped call logs the message about the period, hence a count of 1 after two calls.
TEST(AnalyticsEvent, ScopedKeysLoseTheirPrefixAndTopLevelKeysKeepIt) {
    LogCapture log;
    Event event = toolEvent();
    event.add("x4r.tool_name", std::optional<std::string_view>("move"), kDimensionsScope);
    event.add("x4r.tool_name", std::optional<std::string_view>("move"));
    ASSERT_NE(event.find("tool_name", kDimensionsScope), nullptr);
    EXPECT_EQ(*event.find("tool_name", kDimensionsScope), "move");
    EXPECT_EQ(*event.find("x4r.tool_name"), "move");
    EXPECT_EQ(log.count("Nested scope key x4r.tool_name contains period"), 1);

    // The two sides of the period are checked separately: "Bad" fails as a scope and "Key" as a
    // key. Both are only reported, and the value is still stored under "Key".
    event.add("Bad.Key", std::optional<bool>(true), kDimensionsScope);
    EXPECT_EQ(log.count("IsLowerSnakeCase(scope.c_str())"), 1);
    EXPECT_EQ(log.count("IsLowerSnakeCase(key.c_str())"), 1);
    EXPECT_EQ(*event.find("Key", kDimensionsScope), "true");
}

TEST(AnalyticsEvent, TheExistingKeyCheckLooksForTheKeyAsGiven) {
    LogCapture log;
    Event event = toolEvent();
    event.add("x4r.avx", std::optional<bool>(true), kDimensionsScope);
    // The lookup is for "x4r.avx" while the stored key is "avx", so nothing is reported and the
    // value is silently replaced.
    event.add("x4r.avx", std::optional<bool>(false), kDimensionsScope);
    EXPECT_EQ(log.count("already existing key"), 0);
    EXPECT_EQ(*event.find("avx", kDimensionsScope), "false");
    // Without a prefix the given key equals the stored one, so the replacement is reported this
    // time.
    event.add("avx", std::optional<bool>(true), kDimensionsScope);
    EXPECT_EQ(log.count("already existing key avx"), 1);
    // The same key in another scope is reported and stored in both.
    event.addMeasure("avx", 3);
    // Counts cover the whole life of the capture: 2 means one more message since the last check.
    EXPECT_EQ(log.count("already existing key avx"), 2);
    EXPECT_EQ(*event.find("avx", kMeasuresScope), "3");
    EXPECT_EQ(*event.find("avx", kDimensionsScope), "true");
}

TEST(AnalyticsEvent, EmptyValuesAreRefusedAndAbsentOnesAreNull) {
    LogCapture log;
    Event event = toolEvent();
    // An empty text is reported and dropped before its scope is created, whereas an absent
    // optional is stored as the text "null".
    event.add("x4r.empty", std::optional<std::string_view>(""), kDimensionsScope);
    EXPECT_EQ(log.count("with empty value"), 1);
    EXPECT_TRUE(event.scopes().empty());
    event.add("x4r.nothing", std::optional<std::int32_t>(), kDimensionsScope);
    EXPECT_EQ(*event.find("nothing", kDimensionsScope), "null");
}

TEST(AnalyticsEvent, ClassificationTextsAreCheckedButStored) {
    LogCapture log;
    // The empty workflow fails the length check and "Start" the lower-case check, yet both are
    // kept as given.
    Event event("", "Lifecycle", "Start", "session");
    EXPECT_EQ(log.count("strlen(inWorkflowP) > 1"), 1);
    EXPECT_EQ(log.count("toLower(inTypeP) == inTypeP"), 1);
    EXPECT_EQ(*event.find("event.workflow"), "");
    EXPECT_EQ(*event.find("event.type"), "Start");
    // A null argument leaves its field alone, so the type changes and the subtype stays "session".
    event.setClassification(nullptr, nullptr, "success", nullptr);
    EXPECT_EQ(*event.find("event.type"), "success");
    EXPECT_EQ(*event.find("event.subtype"), "session");
    event.setWorkflow(nullptr);
    EXPECT_EQ(log.count("inWorkflowP != NULL"), 1);
}

TEST(AnalyticsEvent, DurationsAndFloatsUseTheCLocaleWhateverTheProcessLocale) {
    // A locale with a decimal comma, where the machine has one.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later `setlocale` may overwrite the text that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // Where this locale is not installed the call changes nothing, and the checks then run on
    // values made under the old locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    Event event = toolEvent();
    // 1.2345 seconds are 1234.5 ms, stored as the whole number 1234; milliseconds are the default
    // unit.
    event.addDuration(1.2345);
    event.addDuration(0.5, std::nullopt, DurationUnit::Seconds);
    event.addMeasure("x4r.big", 1234567.0f);
    // A unit outside the enumeration must store nothing, which the size of 3 below confirms:
    // milliseconds, seconds and "big".
    event.addDuration(1.0, std::nullopt, static_cast<DurationUnit>(7));
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(*event.find("event_duration_ms", kMeasuresScope), "1234");
    EXPECT_EQ(*event.find("event_duration_s", kMeasuresScope), "0.5");
    // A float is printed with six significant digits, so 1234567 becomes 1.23457e+06.
    EXPECT_EQ(*event.find("big", kMeasuresScope), "1.23457e+06");
    EXPECT_EQ(event.scopes().at(std::string(kMeasuresScope)).size(), 3u);
}

// In each case `measures` picks the setter, `logged` is a message that must appear, and `stored`
// is the full list of members kept. Among measures, a text and the integers of five thousand
// million, which 32 bits cannot hold, are left out, while 1e300 is kept although it exceeds a
// float. Among dimensions, texts and booleans are kept, and numbers and objects are not.
TEST(AnalyticsEvent, BlobsKeepTheirGoodMembersAndLogTheRest) {
    struct Case {
        const char* blob;
        bool measures;
        const char* logged;
        std::vector<std::pair<const char*, const char*>> stored;
    } cases[] = {
        {R"({"a": 3, "b": 2.5, "c": "text", "d": 5000000000, "e": -5000000000})",
         true,
         "Should never reach here",
         {{"a", "3"}, {"b", "2.5"}}},
        {R"({"huge": 1e300, "tiny": -3e39})", true, "", {{"huge", "1e+300"}, {"tiny", "-3e+39"}}},
        {R"([1, 2])", false, "Dimensions json blob is not an object", {}},
        {R"("text")", true, "Measures json blob is not an object", {}},
        {R"({"a": NaN})", true, "Failed to parse measures json blob", {}},
        {R"({"a": Infinity})", false, "Failed to parse dimensions json blob", {}},
        {R"({"name": "x", "on": true, "n": 3, "o": {}})",
         false,
         "non-valid value type for key n",
         {{"name", "x"}, {"on", "true"}}},
        {"{\"bad\": \"\xff\xfe\"}", false, "Failed to parse dimensions json blob", {}},
        {"not json at all", true, "Failed to parse measures json blob", {}},
    };
    for (const auto& c : cases) {
        // A new capture and a new event for each case, so that no message or key of one counts for
        // the next.
        LogCapture log;
        Event event = toolEvent();
        if (c.measures)
            event.setMeasuresJson(c.blob);
        else
            event.setDimensionsJson(c.blob);
        SCOPED_TRACE(c.blob);
        // An empty `logged` asks for no message, but does not require silence either.
        if (*c.logged) EXPECT_GE(log.count(c.logged), 1);
        const std::string_view scope = c.measures ? kMeasuresScope : kDimensionsScope;
        for (const auto& [key, value] : c.stored) {
            ASSERT_NE(event.find(key, scope), nullptr) << key;
            EXPECT_EQ(*event.find(key, scope), value);
        }
        // A scope that received nothing may not exist at all, which counts as size 0. Comparing
        // sizes also catches members that were kept but not listed.
        const auto found = event.scopes().find(std::string(scope));
        EXPECT_EQ(found == event.scopes().end() ? 0u : found->second.size(), c.stored.size());
        // Whatever went in, the text is JSON.
        EXPECT_NO_THROW((void)nlohmann::json::parse(event.toJson()));
    }
}

TEST(AnalyticsEvent, TheTextParsesAtBothLevelsWithQuotesControlsAndInvalidBytes) {
    Event event = toolEvent();
    event.add("x4r.label", std::optional<std::string_view>("say \"hi\"\n\x01"), kDimensionsScope);
    // The byte \xc3 starts a two-byte UTF-8 sequence, but a space follows. The output must put
    // U+FFFD, the bytes EF BF BD, in its place, or the JSON would not parse.
    event.add("title", std::optional<std::string_view>("a \"quoted\" \xc3 title"));
    event.addMeasure("x4r.count", 42);
    // Written straight into the map, so this key keeps its prefix even inside its scope.
    event.categoricals()["x4r.tools"]["move"] = 3;
    const std::string text = event.toJson();
    const auto outer = nlohmann::json::parse(text);
    EXPECT_EQ(outer["event.workflow"], "AUTHORING");
    EXPECT_EQ(outer["title"], "a \"quoted\" \xef\xbf\xbd title");
    const auto dimensions = nlohmann::json::parse(outer["x4r.dimensions"].get<std::string>());
    EXPECT_EQ(dimensions["label"], "say \"hi\"\n\x01");
    const auto measures = nlohmann::json::parse(outer["x4r.measures"].get<std::string>());
    // Measures come out as JSON numbers, although `find` gives them as text.
    EXPECT_EQ(measures["count"], 42);
    const auto categoricals = nlohmann::json::parse(outer["x4r.categoricals"].get<std::string>());
    EXPECT_EQ(categoricals["x4r.tools"]["move"], 3);
    // The quotation mark inside a scope is escaped twice in the final text.
    EXPECT_NE(text.find(R"(say \\\"hi\\\")"), std::string::npos);

    // Without scopes only the four classification keys are written; an empty scope must not appear
    // as a key.
    Event plain = toolEvent();
    EXPECT_EQ(nlohmann::json::parse(plain.toJson()).size(), 4u);
}

TEST(AnalyticsEvent, ValueTextsAndTimeStamps) {
    EXPECT_EQ(toString(EventValue(std::optional<std::int32_t>(-5))), "-5");
    EXPECT_EQ(toString(EventValue(std::optional<std::uint64_t>(18446744073709551615ull))), "18446744073709551615");
    EXPECT_EQ(toString(EventValue(std::optional<float>(1.5f))), "1.5");
    EXPECT_EQ(toString(EventValue(std::optional<bool>())), "null");
    // The bytes are printed in the order given, in groups of 4, 2, 2, 2 and 6.
    Uuid ordered(std::array<std::uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                              0xcc, 0xdd, 0xee, 0xff});
    EXPECT_EQ(ordered.toString(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(Uuid(std::array<std::uint8_t, 16>{}).toString(), "00000000-0000-0000-0000-000000000000");
    const std::string generated = Uuid().toString();
    EXPECT_EQ(generated.size(), 36u);
    // Position 14 opens the third group and holds the version, 4 for a random UUID. Position 19
    // opens the fourth, where the variant bits allow only 8, 9, a or b.
    EXPECT_EQ(generated[14], '4');
    EXPECT_NE(std::string("89ab").find(generated[19]), std::string::npos);
    EXPECT_NE(generated, Uuid().toString());

    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    // POSIX counts offsets westwards, so "-1" is one hour east of UTC, without daylight saving.
    setenv("TZ", "<+01>-1", 1);
    tzset();
    // 2026-12-21 05:16:37.045 UTC.
    const TimePoint time{(1'797'830'197LL * 1000 + 45) * 10'000};
    // The time counts ticks of 100 ns, 10,000 to a millisecond. 05:16 UTC reads 06:16 here.
    EXPECT_EQ(formatTimePoint(time), "2026-12-21T06:16:37.045+0100");
    // An unset TZ is not the same as an empty one, so a variable that was absent is removed again.
    if (zone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(AnalyticsSystemHelpers, WithoutASystemNothingIsSentAndTimedEventsAreUntracked) {
    // The rest holds only with no system registered; a `RecordingAnalytics` still alive would make
    // this stop here.
    ASSERT_EQ(g_analyticsSystem, nullptr);
    sendAnalyticsEvent(toolEvent());
    const auto timed = beginTimedAnalyticsEvent(toolEvent());
    // The caller still gets an object it can use, but the event passed in is dropped: the workflow
    // is empty, not "AUTHORING".
    EXPECT_EQ(*timed->event.find("event.workflow"), "");
    EXPECT_EQ(*timed->event.find("timed_evt_type", kDimensionsScope), "aggregate");
    EXPECT_EQ(timed->accumulatedSeconds, 0);

    LogCapture log;
    Event marked = toolEvent();
    marked.add("timed_evt_type", std::optional<std::string_view>("other"), kDimensionsScope);
    // The constructor sets the mark itself, so a value that the caller had put there is reported
    // and replaced by "aggregate".
    AggregateTimedEvent again(marked);
    EXPECT_EQ(log.count("already existing key timed_evt_type"), 1);
    EXPECT_EQ(*again.event.find("timed_evt_type", kDimensionsScope), "aggregate");
}

// Fields left unset become the text "null" in the dimensions, while numbers become decimal texts:
// 0x10DE is "4318".
TEST(GpuDescription, ARecordAsTheDeviceFillsItGivesNullTextsAndIntegerMeasures) {
    GpuInfo info;
    info.name = "Test \"GPU\"";
    info.vendorId = 0x10DE;
    info.vendorName = "NVIDIA";
    info.memorySizeMb = 8192;
    std::string dimensions, measures;
    collectGpuInfo(info, dimensions, measures);
    const auto described = nlohmann::json::parse(dimensions);
    EXPECT_EQ(described["gpu_name"], "Test \"GPU\"");
    EXPECT_EQ(described["gpu_version"], "null");
    EXPECT_EQ(described["gpu_id"], "0");
    EXPECT_EQ(described["gpu_vendor_id"], "4318");
    for (const char* key : {"gpu_api_type", "gpu_npot_support", "gpu_graphics_shader_level", "gpu_supports_dci",
                            "gpu_supports_ray_tracing", "gpu_supports_compute_shaders", "gpu_supports_geometry_shaders",
                            "gpu_multi_threaded_rendering"})
        EXPECT_EQ(described[key], "null") << key;
    // The first space of the text must be the one after "Test", so no white space is written
    // before it.
    EXPECT_EQ(dimensions.find(' '), dimensions.find("Test \\\"GPU") + 4);
    EXPECT_EQ(measures, R"({"gpu_memory_size_mb":8192,"gpu_max_texture_size":0})");

    Event event("APP", "Lifecycle", "startup", "gpu");
    event.setDimensionsJson(dimensions);
    event.setMeasuresJson(measures);
    EXPECT_EQ(*event.find("gpu_memory_size_mb", kMeasuresScope), "8192");
    EXPECT_EQ(*event.find("gpu_supports_dci", kDimensionsScope), "null");
    // The size goes from a JSON number to the stored text "8192" and back to a number.
    EXPECT_EQ(nlohmann::json::parse(
                  nlohmann::json::parse(event.toJson())["x4r.measures"].get<std::string>())["gpu_memory_size_mb"],
              8192);

    info.apiType = GpuApi::Vulkan;
    info.supportsRayTracing = TriState::True;
    info.supportsComputeShaders = TriState::False;
    info.name.clear();
    // The same two strings are passed again and must be replaced, not appended to, or the parse
    // below would throw.
    collectGpuInfo(info, dimensions, measures);
    const auto filled = nlohmann::json::parse(dimensions);
    EXPECT_EQ(filled["gpu_name"], "null");
    EXPECT_EQ(filled["gpu_api_type"], "Vulkan");
    EXPECT_EQ(filled["gpu_supports_ray_tracing"], "true");
    EXPECT_EQ(filled["gpu_supports_compute_shaders"], "false");
}

} // namespace
} // namespace morvane::analytics
