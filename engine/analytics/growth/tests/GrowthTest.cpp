#include "engine/analytics/growth/Bridge.h"
#include "engine/analytics/growth/Lorvik.h"
#include "engine/analytics/growth/SdkLog.h"
#include "engine/analytics/lorvik/testing/RecordingLibrary.h"
#include "engine/platform/FileOperationHook.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace morvane::zrp {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Each row is read into an error that starts as unknown and is then written back by name. A number
// past the table, 21, becomes -1, while -5 stays -5 and just its written name falls back. Inside
// an object the code has to be a name, so {"code": 5} is unknown, yet an object with no code at
// all reads as none.
TEST(GrowthRecords, ErrorCodesReadAndWriteByTheirTable) {
    struct Case {
        json read;
        int code;
        const char* written;
    };
    const Case cases[] = {
        {json(7), 7, "invalidResponse"},
        {json(21), -1, "unknown"},
        {json(-5), -5, "unknown"},
        {json("callbackTimeout"), 1, "callbackTimeout"},
        {json("CallbackTimeout"), -1, "unknown"},
        {json("unknown"), -1, "unknown"},
        {json{{"code", 5}}, -1, "unknown"},
        {json{{"message", "m"}}, 0, "none"},
        {json(true), -1, "unknown"},
        {json(2.5), -1, "unknown"},
        {json::array(), -1, "unknown"},
    };
    for (const auto& c : cases) {
        ZRPError error = ZRPError::unread();
        from_json(c.read, error);
        EXPECT_EQ(static_cast<int>(error.code), c.code) << c.read.dump();
        EXPECT_EQ(json(error)["code"], c.written) << c.read.dump();
    }
    EXPECT_STREQ(errorCodeName(static_cast<ErrorCode>(9)), "unknown");

    // One target takes all the reads that follow, so each shows what a read replaces and what it
    // leaves alone. A message that is a number leaves the text empty, and an underlying error that
    // is mere text still creates one with its default code 0.
    ZRPError kept = ZRPError::unread();
    from_json(json{{"code", "serverError"}, {"message", 3}}, kept);
    EXPECT_EQ(kept.code, ErrorCode::serverError);
    EXPECT_EQ(kept.message, "");
    from_json(json{{"code", "none"}, {"underlyingError", "text"}}, kept);
    ASSERT_TRUE(kept.underlyingError);
    EXPECT_EQ(kept.underlyingError->code, 0);
    from_json(json{{"underlyingError", {{"code", 3}, {"type", "io"}}}}, kept);
    EXPECT_EQ(kept.underlyingError->code, 3);
    EXPECT_EQ(kept.underlyingError->type, "io");
    // An explicit null removes the underlying error that the read before it stored.
    from_json(json{{"underlyingError", nullptr}}, kept);
    EXPECT_FALSE(kept.underlyingError);
    // Of the three fields the default error writes two, because an absent underlying error gets no
    // member.
    EXPECT_EQ(json(ZRPError{}).size(), 2u);

    // Starting from Production makes the fallback visible: the lower-case name matches no row, so
    // the first row, Development, replaces it.
    Environment environment = Environment::Production;
    from_json(json("production"), environment);
    EXPECT_EQ(environment, Environment::Development);
}

TEST(GrowthRecords, TimestampsRoundTripInUtc) {
    // In ticks of 100 ns this is 1'700'000'000 seconds after 1970. One millisecond is 10'000
    // ticks, so the 1'230'000 added below come out as ".123".
    const std::int64_t base = 17'000'000'000'000'000;
    EXPECT_EQ(timestampToJson(base), "2023-11-14T22:13:20Z");
    EXPECT_EQ(timestampToJson(base + 1'230'000), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(timestampToJson(base + 10'000), "2023-11-14T22:13:20.001Z");
    EXPECT_EQ(timestampToJson(-1), "1970-01-01T00:00:00Z");
    EXPECT_EQ(timestampFromText("2023-11-14T22:13:20.123Z"), base + 1'230'000);
    EXPECT_EQ(timestampFromText("2023-11-14T23:13:20+01:00"), base);
    // The digits after the point count as whole milliseconds: ".5" adds 5 ms, which is 50'000
    // ticks.
    EXPECT_EQ(timestampFromText("2023-11-14T22:13:20.5Z"), base + 50'000);
    EXPECT_EQ(timestampFromText("not a date"), -10'000'000);
    // An offset whose hours are not two digits counts as zero hours.
    for (const char* offset : {"+", "-", "+1", "+xy:30", "-a5"})
        EXPECT_EQ(timestampFromText(std::string("2023-11-14T22:13:20") + offset), base) << offset;
    // The colon in the offset may be missing. Five and a half hours are 330 minutes, or 19'800
    // seconds, and they are subtracted because a clock with a positive offset runs ahead of UTC.
    EXPECT_EQ(timestampFromText("2023-11-14T22:13:20+0530"), base - (5 * 60 + 30) * 60 * 10'000'000LL);
}

TEST(GrowthRecords, EventsKeepTheirDataAsJsonText) {
    const auto read = eventFromJson(json{{"name", "n"}, {"data", {{"a", 1}}}, {"id", "7"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data.text, R"({"a":1})");
    EXPECT_EQ(json(read)["data"], json({{"a", 1}}));
    // Data that is a JSON string keeps its quotes, since the field holds JSON text and not the
    // string's content.
    EXPECT_EQ(eventFromJson(json{{"data", "text"}})->data.text, "\"text\"");
    EXPECT_FALSE(eventFromJson(json()));
    // An array has no named members to read, yet it still yields an event, whose data stays at the
    // default "{}".
    EXPECT_EQ(eventFromJson(json::array())->data.text, "{}");

    InternalEvent broken;
    broken.data.text = "{not json";
    const json written = broken;
    EXPECT_FALSE(written.contains("data"));
    EXPECT_EQ(written["id"], "");
    EXPECT_EQ(written["responseId"], "");
    // Reached as an event, an internal event still writes its identifiers; a plain event has none.
    const Event& asEvent = broken;
    EXPECT_EQ(json(asEvent), written);
    // The text "[1]" is written as a real array, which the initializer {1} below stands for, and
    // not as a quoted string.
    const json plain = Event("n", "t", "s", JsonAsString{"[1]"}, 17'000'000'000'000'000);
    EXPECT_EQ(
        plain,
        json({{"name", "n"}, {"type", "t"}, {"source", "s"}, {"data", {1}}, {"timestamp", "2023-11-14T22:13:20Z"}}));
    EXPECT_EQ(eventToJsonText(nullptr), "{}");
    // A default event is stamped with the current time. The tolerance of 1'000'000 ticks is 100
    // ms.
    EXPECT_LT(std::llabs(Event().timestamp - nowTicks()), 1'000'000);
}

TEST(GrowthRecords, DefaultStartupConfigurationWritesTheDefaults) {
    StartupConfig config;
    const json written = config;
    EXPECT_EQ(written["runMode"], "regular");
    EXPECT_EQ(written["apiVersion"], "1.4.0.206");
    EXPECT_EQ(written["additionalOptions"], json::object());
    EXPECT_EQ(written["sharedLibrary"], json({{"enabled", false}, {"extraValidationEnabled", true}}));
    EXPECT_EQ(written["autoTrackMau"], true);
    EXPECT_EQ(written["autoFetchRavoInAppMesssges"], false);
    EXPECT_EQ(written["zrpAppIds"], json::object());
    EXPECT_EQ(written["loadLibraryPaths"], json::array());
    EXPECT_TRUE(config.monitoringBridge);

    config.zrpAppIds = {{Environment::Development, "d"}, {Environment::Production, "p"}};
    // Options that are not JSON are left out of the written configuration altogether, while the
    // rest of it is still written.
    config.additionalOptions = "{oops";
    const json changed = config;
    EXPECT_EQ(changed["zrpAppIds"], json({{"Development", "d"}, {"Production", "p"}}));
    EXPECT_FALSE(changed.contains("additionalOptions"));
    LogRecord record;
    record.line = 12;
    // The line number is a double and must appear as "12.0" in the text. The test searches the
    // text because the JSON library compares 12 and 12.0 as equal.
    EXPECT_EQ(json(record).dump().find("\"line\":12.0") != std::string::npos, true);
}

// Counts the lines of the file exactly, so the shared writer must hold no lines from earlier in
// the process when this test starts.
TEST(GrowthLog, LinesWaitForTheFileAndKeepTheirOrder) {
    EXPECT_EQ(LogWriter::shortFileName("a/b/exactly_twenty_ch.cc").size(), 20u);
    // The name has 21 characters and loses its last one, whereas the 20 of the case above fit
    // whole.
    EXPECT_EQ(LogWriter::shortFileName("twenty_one_characters"), "twenty_one_character");
    EXPECT_EQ(LogWriter::shortFileName("folder/"), "");
    auto& writer = LogWriter::instance();
    // The final argument keeps these lines local, so that no "Log" event is sent and each line has
    // to take the way through the queue.
    for (int i = 0; i < 10; ++i)
        writer.log("x.cpp", i, "f", LogLevel::debug, "line " + std::to_string(i), true);
    const auto file = std::filesystem::temp_directory_path() / ("growth-log-" + std::to_string(::getpid()));
    writer.setFilePath(file);
    // Setting the path wrote nothing yet. This eleventh line opens the file and takes the ten held
    // ones out ahead of itself.
    writer.log("x.cpp", 10, "f", LogLevel::debug, "line 10", true);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(file);
    ASSERT_EQ(lines.size(), 11u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find("| line " + std::to_string(i)), std::string::npos);
    // The level is right-aligned in eight columns, so "debug" gets three spaces of padding after
    // the one that follows the bar.
    EXPECT_NE(lines[0].find("|    debug | f |"), std::string::npos) << lines[0];

    ::setenv("TZ", "UTC-05:30", 1);
    ::tzset();
    // POSIX zone texts count hours west of UTC, so "UTC-05:30" lies east and prints as "+05:30".
    // The second zone, "UTC+08", turns into "-08:00" for the same reason.
    EXPECT_TRUE(LogWriter::localTimestamp(std::chrono::system_clock::now()).ends_with("+05:30"));
    ::setenv("TZ", "UTC+08", 1);
    ::tzset();
    EXPECT_TRUE(LogWriter::localTimestamp(std::chrono::system_clock::now()).ends_with("-08:00"));
    ::unsetenv("TZ");
    ::tzset();
}

TEST(GrowthLog, BufferedLinesAreBounded) {
    auto& writer = LogWriter::instance();
    // An empty path sends lines back into the queue. Of the 1500 logged next, the oldest 500 are
    // dropped.
    writer.setFilePath({});
    for (int i = 0; i < 1500; ++i)
        writer.log("x.cpp", i, "f", LogLevel::debug, "m", true);
    EXPECT_EQ(writer.bufferedLines(), LogWriter::kMaxBuffered);
}

// Expects the first token of the process, so no other test may register a callback before this one
// runs.
TEST(GrowthCallbacks, TokensStartAt1234AndAnswerOnce) {
    int runs = 0;
    const auto first = CallbackTable::registerCallback([&](const char*) { ++runs; });
    const auto second = CallbackTable::registerCallback([&](const char*) { ++runs; });
    EXPECT_EQ(first, 1234u);
    EXPECT_EQ(second, 1235u);
    // A callback's token is used up by its first answer, so the second call changes nothing and
    // the count stays at 1. The listener's token survives, and its two calls bring the count to 3.
    CallbackTable::invokeCallback("x", first);
    CallbackTable::invokeCallback("x", first);
    EXPECT_EQ(runs, 1);
    CallbackTable::invokeListener("x", second);
    CallbackTable::invokeListener("x", second);
    EXPECT_EQ(runs, 3);
    // A token that was not handed out has to be ignored without harm; the test passes by returning
    // from this call.
    CallbackTable::invokeCallback("x", 99);
}

/// An Ed25519 key of the test's own, and signatures made with it.
struct TestSigner {
    TestSigner() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        // The key member is still null here, which makes OpenSSL allocate the new key pair; the
        // destructor frees it.
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        // On input the length is the room in the buffer, and a raw Ed25519 public key fills
        // exactly 32 bytes.
        std::size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, signer.publicKey.data(), &length);
        signer.name = "Orvel Test Signing";
    }
    ~TestSigner() { EVP_PKEY_free(key); }
    // Writes the raw 64-byte signature next to the file, under the file's full name plus ".sig".
    // It covers the content as it is now, so any later change to the file makes it invalid.
    void sign(const std::filesystem::path& file) const {
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, hence the null, and signs in one call, which is why
        // the whole file is read into memory first.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
        EVP_MD_CTX_free(context);
        std::ofstream(file.string() + ".sig", std::ios::binary).write(reinterpret_cast<char*>(signature), 64);
    }
    EVP_PKEY* key = nullptr;
    TrustedSigner signer;
};

/// Shared folders with signed copies of the stand-in library, its script and the record of its calls.
class GrowthBridge : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("growth-" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder under the same process number, and
        // copy_file below refuses to overwrite.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "user");
        std::filesystem::create_directories(m_folder / "local");
        m_record = m_folder / "record.jsonl";
        ::setenv("GROWTH_DOUBLE_RECORD", m_record.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        // This copy gets no signature. It is the local library that a start falls back on, while
        // candidate() puts its copies in "user", the folder that is searched.
        std::filesystem::copy_file(GROWTH_DOUBLE_LIBRARY, m_folder / "local" / kLibraryFileName);
        ZRP::instance()->setLibraryFolders({m_folder / "user"});
        // The fixture makes a new key for each test, so a signature from another test's signer
        // does not count here.
        ZRP::instance()->setTrustedSigners({m_signer.signer});
    }
    void TearDown() override {
        // A start-up that the library was told never to answer is answered now: under way, it would keep the library
        // loaded and hold every later shutdown for its whole wait.
        const auto local = m_folder / "local" / kLibraryFileName;
        // RTLD_NOLOAD gives a handle just when the library is already loaded, so a test that has
        // none does not load one here. The handle counts as a further reference and has to be
        // closed again.
        if (void* library = ::dlopen(local.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            if (const auto answerHeld =
                    reinterpret_cast<bool (*)()>(::dlsym(library, "growth_double_answer_held_startup")))
                answerHeld();
            ::dlclose(library);
        }
        // The library has to be gone before the folder is removed, since its file and its record
        // lie in there.
        shutdown("test over");
        LogWriter::instance().setInstallerMarker(std::nullopt);
        ::unsetenv("GROWTH_DOUBLE_SCRIPT");
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path candidate(const std::string& name, bool sign = true) {
        const auto path = m_folder / "user" / name;
        std::filesystem::copy_file(GROWTH_DOUBLE_LIBRARY, path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        if (sign) m_signer.sign(path);
        return path;
    }
    // Has to be called before the start whose behaviour it describes.
    static void script(const json& text) { ::setenv("GROWTH_DOUBLE_SCRIPT", text.dump().c_str(), 1); }

    // With shared off, a start goes straight to the copy in "local"; with shared on, the
    // candidates in "user" are considered first.
    StartupConfig config(bool shared) const {
        StartupConfig result;
        result.application.name = "Formwell";
        result.sharedLibrary.enabled = shared;
        result.loadLibraryPaths = {(m_folder / "local").string()};
        return result;
    }

    /// Starts and waits for the completion's text; "timeout" when none came.
    std::string start(const StartupConfig& with, std::chrono::milliseconds wait = 5min) {
        // The promise is shared with the completion because that may still be called after this
        // function gave up waiting. TearDown does so when it answers a held start-up.
        auto reply = std::make_shared<std::promise<std::string>>();
        auto future = reply->get_future();
        startup(with, [reply](const char* error) { reply->set_value(error ? error : "ok"); });
        return future.wait_for(wait) == std::future_status::ready ? future.get() : "timeout";
    }

    std::vector<json> calls() const {
        std::vector<json> result;
        std::ifstream in(m_record);
        // The library may be writing its last line while this reads.
        for (std::string line; std::getline(in, line);)
            if (auto entry = json::parse(line, nullptr, false); !entry.is_discarded())
                result.push_back(std::move(entry));
        return result;
    }
    // Lines without a "call" member, such as those that note an answer, read as an empty kind and
    // are left out.
    std::vector<json> calls(const std::string& kind) const {
        std::vector<json> result;
        for (auto& entry : calls())
            if (entry.value("call", "") == kind) result.push_back(entry);
        return result;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_record;
    TestSigner m_signer;
};

TEST_F(GrowthBridge, SignaturesMustBeTheMakersAndFilesNotWritableByOthers) {
    const auto signed_ = candidate("lib_a.so");
    EXPECT_TRUE(isMakerSignedLibrary(signed_, {m_signer.signer}));
    const auto unsigned_ = candidate("lib_b.so", false);
    EXPECT_FALSE(isMakerSignedLibrary(unsigned_, {m_signer.signer}));

    TestSigner other;
    EXPECT_FALSE(isMakerSignedLibrary(signed_, {other.signer}));
    // The key is the right one here, and only the letter case of the name differs, so the refusal
    // shows that names are compared exactly.
    TrustedSigner lowerCase = m_signer.signer;
    lowerCase.name = "orvel test signing";
    EXPECT_FALSE(isMakerSignedLibrary(signed_, {lowerCase}));

    // Mode 0757 lets others write the file, and that alone is enough to refuse it. The next line
    // restores 0755, so that the last refusal can come from nothing but the changed content.
    std::filesystem::permissions(signed_, std::filesystem::perms(0757));
    EXPECT_FALSE(isMakerSignedLibrary(signed_, {m_signer.signer}));
    std::filesystem::permissions(signed_, std::filesystem::perms(0755));
    std::ofstream(signed_, std::ios::app) << "changed";
    EXPECT_FALSE(isMakerSignedLibrary(signed_, {m_signer.signer}));
}

// Each extra entry has its own reason to be left out: "x.SO" has the wrong letter case, "y.so" is
// a folder, and the "lib_2.so" of the second folder repeats a name already taken from the first. A
// folder that does not exist is passed over without an error.
TEST_F(GrowthBridge, CandidatesAreSortedByNameAndTakenOnce) {
    std::filesystem::create_directories(m_folder / "machine");
    candidate("lib_2.so");
    candidate("lib_10.so");
    std::ofstream(m_folder / "user" / "x.SO");
    std::filesystem::create_directories(m_folder / "user" / "y.so");
    std::ofstream(m_folder / "machine" / "lib_2.so");
    std::vector<std::string> names;
    for (const auto& entry : candidateLibraries({m_folder / "user", m_folder / "machine", m_folder / "missing"}))
        names.push_back(entry.path().parent_path().filename().string() + "/" + entry.path().filename().string());
    // "lib_2" comes before "lib_10", which is not the order that a plain ascending comparison of
    // characters would give.
    EXPECT_EQ(names, (std::vector<std::string>{"user/lib_2.so", "user/lib_10.so"}));
}

TEST_F(GrowthBridge, UseOlderFromEveryCandidateEndsInTheLocalLibrary) {
    candidate("lib_2.so");
    candidate("lib_10.so");
    candidate("lib_unsigned.so", false);
    script({{"check", "useOlder"}});
    auto with = config(true);
    with.monitoringBridge.reset();
    EXPECT_EQ(start(with), "ok");
    // Three candidates lie in the folder but two are asked, because the unsigned one is dropped
    // before its check. Both answer "useOlder", which leaves the single start-up to the local
    // copy.
    EXPECT_EQ(calls("check").size(), 2u);
    ASSERT_EQ(calls("startup").size(), 1u);
    EXPECT_TRUE(ZRP::instance()->started());
    EXPECT_TRUE(ZRP::instance()->libraryLoaded());
    const auto configuration = json::parse(calls("startup")[0]["text"].get<std::string>());
    EXPECT_EQ(configuration["application"]["name"], "Formwell");
    EXPECT_EQ(startupCalls(), 1);
}

TEST_F(GrowthBridge, ListenersAndDispatchesWaitForTheStartInOrder) {
    // The answer to the start is delayed by 100 ms, so the listener and both dispatches are handed
    // in before the library is ready and have to wait.
    script({{"startup", nullptr}, {"delayMs", 100}, {"reply", "not json"}});
    auto with = config(false);
    // A monitoring bridge would add listeners and dispatches of its own, and the exact counts
    // below would no longer hold.
    with.monitoringBridge.reset();
    registerEventListener("t", "s", [](std::shared_ptr<Event>) {});
    std::promise<bool> replied;
    auto started = std::make_shared<std::promise<void>>();
    ZRP::instance()->startup(json(with).dump(), [started](const char*) { started->set_value(); }, nullptr);
    dispatchEvent(std::make_shared<Event>("first", "t", "s", JsonAsString{"{}"}, 0));
    // Covers two edge cases at once: an empty event travels as "{}", and the scripted reply "not
    // json" reaches the callback as a null event.
    dispatchEvent(nullptr, [&](std::shared_ptr<Event> event) { replied.set_value(event == nullptr); }, 250);
    auto answered = replied.get_future();
    ASSERT_EQ(answered.wait_for(5min), std::future_status::ready);
    EXPECT_TRUE(answered.get());
    ASSERT_EQ(started->get_future().wait_for(5min), std::future_status::ready);

    // The glue's own lines travel as "Log" events: those of the start wait in the queue with the rest.
    std::vector<json> dispatches;
    struct LogLine {
        std::string message, function;
        bool logToDisk = false;
    };
    std::vector<LogLine> logLines;
    for (const auto& call : calls("dispatch")) {
        const auto event = json::parse(call["text"].get<std::string>());
        if (event.value("name", "") != "Log") {
            dispatches.push_back(call);
            continue;
        }
        const auto& record = event["data"]["message"];
        logLines.push_back({record["message"].get<std::string>(), record["function"].get<std::string>(),
                            record["logToDisk"].get<bool>()});
    }
    // Lines that the glue logs during a start show up in this count, so adding or removing one
    // there changes this test too.
    ASSERT_EQ(logLines.size(), 3u);
    EXPECT_EQ(logLines[0].message, "Loading bundled library");
    EXPECT_TRUE(logLines[1].message.starts_with("Bundled library loaded in ")) << logLines[1].message;
    EXPECT_EQ(logLines[2].message, "Startup callback to client called");
    // Each line names the bare function that wrote it, a lambda as the call operator.
    for (const auto& line : logLines)
        EXPECT_EQ(line.function, "operator ()") << line.message;
    // logToDisk copies the forwarding flag at the time of logging: still off while the library is
    // loading, on once the start has succeeded.
    EXPECT_FALSE(logLines[0].logToDisk);
    EXPECT_TRUE(logLines[2].logToDisk);
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(json::parse(dispatches[0]["text"].get<std::string>())["name"], "first");
    // A dispatch without a callback carries timeout -1 and token 0. The second one, which wants an
    // answer, passes its 250 through unchanged.
    EXPECT_EQ(dispatches[0]["timeout"], -1);
    EXPECT_EQ(dispatches[0]["token"], 0);
    EXPECT_EQ(dispatches[1]["text"], "{}");
    EXPECT_EQ(dispatches[1]["timeout"], 250);
    ASSERT_EQ(calls("listener").size(), 1u);
    EXPECT_EQ(calls("listener")[0]["type"], "t");
}

// Unloading on the thread that brought the library's answer would take away the code which that
// thread still has to return into. The test therefore compares the thread of the shutdown with the
// answering thread and with its own.
TEST_F(GrowthBridge, AFailedStartUnloadsTheLibraryOnAThreadOfItsOwn) {
    script({{"startup", "invalidResponse"}});
    int heard = 0;
    registerEventListener("t", "s", [&](std::shared_ptr<Event>) { ++heard; });
    auto with = config(false);
    with.monitoringBridge.reset();
    EXPECT_EQ(start(with), "invalidResponse");
    // The completion may come before the unloading has finished, so the state is examined after
    // this wait.
    ASSERT_TRUE(ZRP::instance()->waitForFailureShutdown(5min));
    EXPECT_TRUE(ZRP::instance()->startupFailed());
    EXPECT_FALSE(ZRP::instance()->libraryLoaded());
    const auto shutdowns = calls("shutdown");
    ASSERT_EQ(shutdowns.size(), 1u);
    EXPECT_EQ(json::parse(shutdowns[0]["text"].get<std::string>())["cause"], "startupFailed");
    long answeredOn = 0;
    for (const auto& entry : calls())
        if (entry.value("answer", "") == "startup") answeredOn = entry["thread"];
    EXPECT_NE(shutdowns[0]["thread"], answeredOn);
    EXPECT_NE(shutdowns[0]["thread"].get<long>(), static_cast<long>(::gettid()));
    // The listener was waiting for a successful start and is not passed on after the failure. An
    // event dispatched afterwards does not reach the library either.
    EXPECT_TRUE(calls("listener").empty());
    dispatchEvent(std::make_shared<Event>());
    EXPECT_TRUE(calls("dispatch").empty());
    EXPECT_EQ(heard, 0);
}

// A null reply and the name "none" both mean success. Text that cannot be read as a known name
// counts as an unknown error, so a garbled reply is not mistaken for a successful start.
TEST_F(GrowthBridge, StartupRepliesAreReadAsErrorNames) {
    EXPECT_FALSE(startupReplyError(nullptr));
    EXPECT_FALSE(startupReplyError("none"));
    EXPECT_EQ(startupReplyError("invalidResponse")->code, ErrorCode::invalidResponse);
    EXPECT_EQ(startupReplyError("{bad json")->code, ErrorCode::unknown);
    EXPECT_EQ(startupReplyError("noSuchError")->code, ErrorCode::unknown);
}

TEST_F(GrowthBridge, AStartThatAnswersTwiceCompletesOnce) {
    script({{"startup", "twice"}});
    auto with = config(false);
    with.monitoringBridge.reset();
    std::atomic<int> completions{0};
    std::promise<void> first;
    startup(with, [&](const char*) {
        // A second set_value on the same promise would throw, so just the first completion sets it
        // and the counter reports any further one.
        if (completions.fetch_add(1) == 0) first.set_value();
    });
    ASSERT_EQ(first.get_future().wait_for(5min), std::future_status::ready);
    // Leaves time for a second completion to arrive before the count is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(completions.load(), 1);
}

TEST_F(GrowthBridge, AShutdownDuringAStartWaitsForIt) {
    script({{"startup", nullptr}, {"delayMs", 300}});
    auto with = config(false);
    with.monitoringBridge.reset();
    startup(with, [](const char*) {});
    shutdown("quit");
    const auto all = calls();
    // Both positions start at the size of the list, which means not found. A missing answer
    // therefore fails the comparison below, as its position could not be less than that of the
    // shutdown.
    std::size_t answer = all.size(), stop = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].value("answer", "") == "startup") answer = i;
        if (all[i].value("call", "") == "shutdown") stop = i;
    }
    ASSERT_LT(stop, all.size());
    EXPECT_LT(answer, stop);
    EXPECT_FALSE(ZRP::instance()->libraryLoaded());
}

TEST_F(GrowthBridge, AStartThatNeverAnswersDoesNotHoldShutdownForEver) {
    script({{"startup", "never"}});
    auto with = config(false);
    with.monitoringBridge.reset();
    EXPECT_EQ(start(with, 200ms), "timeout");
    const auto began = std::chrono::steady_clock::now();
    shutdown("quit");
    // The extra second allows for scheduling on top of the longest wait that the bridge permits
    // itself. When that wait runs out, the library is not told to shut down, as the next check
    // shows.
    EXPECT_LT(std::chrono::steady_clock::now() - began, ZRP::kShutdownWait + 1s);
    EXPECT_TRUE(calls("shutdown").empty());
}

TEST_F(GrowthBridge, AConfigurationThatCannotBeWrittenIsRefusedBeforeAnyLibraryStarts) {
    auto with = config(false);
    with.monitoringBridge.reset();
    // The two bytes cannot occur in UTF-8, so the strict writing of the configuration fails and
    // the start ends as an invalid request.
    with.application.version = "bad \xff\xfe version";
    EXPECT_EQ(start(with), "invalidRequest");
    EXPECT_TRUE(calls("startup").empty());
    EXPECT_FALSE(ZRP::instance()->libraryLoaded());
}

TEST_F(GrowthBridge, AStartDuringAShutdownIsRefused) {
    // The shutdown waits for the start-up that is never answered; a start asked for meanwhile is refused at once.
    script({{"startup", "never"}});
    auto with = config(false);
    with.monitoringBridge.reset();
    EXPECT_EQ(start(with, 200ms), "timeout");
    auto unwritable = config(false);
    unwritable.monitoringBridge.reset();
    unwritable.application.version = "bad \xff version";
    // The shutdown blocks for its whole wait, so it runs on another thread while this one keeps
    // asking for starts.
    auto stopping = std::async(std::launch::async, [] { shutdown("quit"); });
    // Until the shutdown is under way a start of this configuration ends as an invalid request without starting.
    bool refused = false;
    while (!refused && stopping.wait_for(1ms) != std::future_status::ready)
        refused = start(unwritable) == "shutdownInProgress";
    stopping.get();
    EXPECT_TRUE(refused);
    // The single start-up is the unanswered one from the beginning, which shows that none of the
    // attempts in the loop reached the library.
    EXPECT_EQ(calls("startup").size(), 1u);
}

TEST_F(GrowthBridge, ACauseThatIsNotUtf8ArrivesAsTheFixedObject) {
    auto with = config(false);
    with.monitoringBridge.reset();
    ASSERT_EQ(start(with), "ok");
    shutdown("bad \xff\xfe cause");
    const auto shutdowns = calls("shutdown");
    ASSERT_EQ(shutdowns.size(), 1u);
    // The space after the colon shows that this is a fixed text, since a compactly written object
    // would have none.
    EXPECT_EQ(shutdowns[0]["text"], R"({"cause": "Error converting cause to string"})");
    EXPECT_FALSE(ZRP::instance()->libraryLoaded());
    // With the library unloaded, a second shutdown has nothing to call, and the count stays at 1.
    shutdown("again");
    EXPECT_EQ(calls("shutdown").size(), 1u);
}

/// The stand-in that names the bridge's two callbacks.
struct BridgeLibrary : lorvik::testing::RecordingLibrary {
    // Gives the two function addresses readable names, so that recorded calls can be compared as
    // text from one run to the next.
    BridgeLibrary() {
        name(reinterpret_cast<void*>(&Lorvik::onIngestCallback), "onIngestCallback");
        name(reinterpret_cast<void*>(&Lorvik::permissionCallback), "permissionCallback");
    }
};

TEST(GrowthMonitoring, TheBridgeRegistersItsCallbacksAndStopsItsInstanceBeforeUnregisteringThem) {
    BridgeLibrary library;
    for (const bool ingesting : {false, true}) {
        library.clear();
        auto bridge = Lorvik::create();
        // create() has already registered the callbacks with this pointer, yet the expectation
        // below shows it by name: names are filled in when the record is read, not when the call
        // is made.
        library.name(bridge.get(), "bridge");
        EXPECT_EQ(library.recorded(), (std::vector<std::string>{"setCallback(0, onIngestCallback, bridge, 1, 0)",
                                                                "setCallback(0, permissionCallback, bridge, 2, 0)"}));
        // An empty value is enough to start an instance. In the first round no parameters arrive,
        // so there is no instance to stop.
        if (ingesting) bridge->onMonitoringParameters(readMonitoringParameters(R"({"value": {}})"));
        library.clear();
        bridge.reset();
        std::vector<std::string> expected = {"unsetCallback(0, onIngestCallback, bridge, 1)",
                                             "unsetCallback(0, permissionCallback, bridge, 2)"};
        if (ingesting) expected.insert(expected.begin(), "ingest_stop(instance 1)");
        EXPECT_EQ(library.recorded(), expected) << ingesting;
    }
}

// The second argument of setIngestConfig is 0 for Production and 1 for Staging, and a missing or
// unknown environment such as "Moon" also gives 1. Text that is not JSON acts like an empty value
// and still starts an instance with empty names. An answer with an error starts nothing, and its
// flush and submission reach no library.
TEST(GrowthMonitoring, TheParametersConfigureAndStartTheInstanceAndTheFlushAndSubmissionsCarryItsHandle) {
    struct Case {
        const char* answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {R"({"value": {"lorvik": {"configurationGuid": "g", "projectKey": "p", "apiKey": "k",
             "environment": "Production"}}})",
         {R"(setIngestConfig("g", 0, "p", "k", 1, 0, 0))", R"(ingest_start("g", "{}", null))"}},
        {R"({"value": {"lorvik": {"configurationGuid": "g", "environment": "Staging"}}})",
         {R"(setIngestConfig("g", 1, "", "", 1, 0, 0))", R"(ingest_start("g", "{}", null))"}},
        {R"({"value": {"lorvik": {"environment": "Moon"}}})",
         {R"(setIngestConfig("", 1, "", "", 1, 0, 0))", R"(ingest_start("", "{}", null))"}},
        {R"({"value": {}})", {R"(setIngestConfig("", 1, "", "", 1, 0, 0))", R"(ingest_start("", "{}", null))"}},
        {"not json", {R"(setIngestConfig("", 1, "", "", 1, 0, 0))", R"(ingest_start("", "{}", null))"}},
        {R"({"error": {"code": "networkError"}})", {}},
    };
    for (const auto& [answer, calls] : cases) {
        BridgeLibrary library;
        const auto bridge = Lorvik::create();
        // A flush before any parameters must be harmless. The record is cleared after it, so that
        // the calls compared next come from the parameters alone.
        bridge->flush();
        library.clear();
        bridge->onMonitoringParameters(readMonitoringParameters(answer));
        EXPECT_EQ(library.recorded(), calls) << answer;
        library.clear();
        bridge->flush();
        bridge->submitEvent(R"({"e":1})");
        const std::vector<std::string> ingesting = {"ingest_flush(instance 1, 0, 0)",
                                                    R"(ingest_submitEvent(instance 1, "{"e":1}", 0, 0, 0))"};
        EXPECT_EQ(library.recorded(), calls.empty() ? std::vector<std::string>{} : ingesting) << answer;
    }

    // A second answer replaces the handle without stopping the first instance; the bridge stops only the second.
    BridgeLibrary library;
    auto bridge = Lorvik::create();
    bridge->onMonitoringParameters(readMonitoringParameters(R"({"value": {}})"));
    bridge->onMonitoringParameters(readMonitoringParameters(R"({"value": {}})"));
    bridge.reset();
    const auto calls = library.recorded();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("ingest_stop"); }),
              1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ingest_stop(instance 2)"), calls.end());
}

TEST(GrowthMonitoring, TheLibrarysLogLinesReachTheSinkInOrderAndWaitForIt) {
    BridgeLibrary library;
    {
        const auto bridge = Lorvik::create();
        ASSERT_TRUE(library.registered(LORVIK_CALLBACK_MONITORING));
        for (int i = 0; i < 150; ++i)
            library.report(LORVIK_CALLBACK_MONITORING, "line " + std::to_string(i));
        EXPECT_EQ(bridge->pendingMonitoringTexts(), 100u);

        // The library logs again while the held lines are being delivered: the new line comes after them.
        std::vector<std::string> heard;
        bridge->setMonitoringListener([&](JsonAsString text) {
            // Reports before it stores the first line. If the new line were delivered at once, it
            // would find the list still empty and report again without end, so the bridge has to
            // queue it behind the held ones.
            if (heard.empty()) library.report(LORVIK_CALLBACK_MONITORING, "while delivering");
            heard.push_back(std::move(text.text));
        });
        // The 100 held lines and the one reported during the delivery.
        ASSERT_EQ(heard.size(), 101u);
        EXPECT_EQ(heard.front(), "line 50");
        EXPECT_EQ(heard[99], "line 149");
        EXPECT_EQ(heard.back(), "while delivering");
        library.report(LORVIK_CALLBACK_MONITORING, "later");
        EXPECT_EQ(heard.back(), "later");
        EXPECT_EQ(bridge->pendingMonitoringTexts(), 0u);

        // Three lines held for a second listener, before any new one.
        bridge->setMonitoringListener(nullptr);
        for (const char* line : {"a", "b", "c"})
            library.report(LORVIK_CALLBACK_MONITORING, line);
        std::vector<std::string> second;
        bridge->setMonitoringListener([&](JsonAsString text) { second.push_back(std::move(text.text)); });
        library.report(LORVIK_CALLBACK_MONITORING, "d");
        EXPECT_EQ(second, (std::vector<std::string>{"a", "b", "c", "d"}));

        int changes = 0;
        bridge->setPermissionChangedHandler([&] { ++changes; });
        library.report(LORVIK_CALLBACK_PERMISSION);
        EXPECT_EQ(changes, 1);
    }
    // The inner block has destroyed the bridge by now, while the library outlives it and can tell
    // whether a callback is still registered.
    EXPECT_FALSE(library.registered(LORVIK_CALLBACK_MONITORING)) << "a bridge that is gone hears nothing more";
}

// Parsing and writing again drops the spaces and sorts the members by key, so "a" comes before
// "b". A text that fails to parse, the empty one included, turns into "<discarded>", which is how
// the JSON library writes a failed parse.
TEST(GrowthMonitoring, TheSdksEventDataReachesTheIngestionLibraryAsCompactJson) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({ "b": 1, "a": [1, 2] })", R"({"a":[1,2],"b":1})"},
        {"\"text\"", "\"text\""},
        {"null", "null"},
        {"{not json", "<discarded>"},
        {"", "<discarded>"},
    };
    for (const auto& [data, expected] : cases) {
        Event event;
        event.data.text = data;
        EXPECT_EQ(ingestionEventText(event), expected) << data;
    }
}

TEST(GrowthMonitoring, HeldTextsKeepTheNewestHundred) {
    BridgeLibrary library;
    const auto bridge = Lorvik::create();
    for (int i = 0; i < 150; ++i)
        bridge->submitEvent("event " + std::to_string(i));
    EXPECT_EQ(bridge->pendingEventTexts(), 100u);

    // An error answer creates no instance and must not lose the held texts; they go out after the
    // good answer that follows.
    bridge->onMonitoringParameters(readMonitoringParameters(R"({"error": {"code": "networkError"}})"));
    EXPECT_EQ(bridge->ingestHandle(), nullptr);
    bridge->onMonitoringParameters(readMonitoringParameters(R"({"value": {}})"));
    ASSERT_EQ(library.started(), 1);
    // Starting the instance sends nothing by itself. This submission takes the 100 held texts
    // along, starting at "event 50", and arrives last as number 101.
    bridge->submitEvent("event 150");
    ASSERT_EQ(library.submitted().size(), 101u);
    EXPECT_EQ(library.submitted().front(), "event 50");
    EXPECT_EQ(library.submitted().back(), "event 150");
    bridge->submitEvent("event 151");
    EXPECT_EQ(library.submitted().size(), 102u);

    // An empty error object beside a value does not turn the answer into a failure.
    const auto production = readMonitoringParameters(
        R"({"value": {"lorvik": {"configurationGuid": "g", "environment": "Production"}}, "error": {}})");
    ASSERT_TRUE(production.has_value());
    EXPECT_EQ(production.value().environment, Environment::Production);
    EXPECT_EQ(production.value().configurationGuid, "g");
    EXPECT_TRUE(readMonitoringParameters("not json").has_value());
    // An error given as bare text counts as an error, so asking for the value throws.
    EXPECT_THROW(readMonitoringParameters(R"({"error": "networkError"})").value(), unexpected<ZRPError>);
}

// The rule under test is that one thread at a time sends and others add their text to the queue
// and return. "second" is thus delivered after "first", though its caller did not wait for that.
TEST(GrowthMonitoring, ATextSubmittedWhileTheHeldTextsGoOutComesAfterThem) {
    BridgeLibrary library;
    const auto bridge = Lorvik::create();
    bridge->submitEvent("held 1");
    bridge->submitEvent("held 2");
    bridge->onMonitoringParameters(readMonitoringParameters(R"({"value": {}})"));

    // The thread that sends the held texts is still inside the library with the first of them when another thread
    // submits a text of its own.
    std::promise<void> inside, release;
    const auto released = release.get_future().share();
    library.whileSubmitting = [&](const std::string& text) {
        // Blocks on the first held text alone; a second set_value on the same promise would throw.
        if (text != "held 1") return;
        inside.set_value();
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] { bridge->submitEvent("first"); });
    const bool entered = inside.get_future().wait_for(5min) == std::future_status::ready;
    std::future<void> second;
    bool returned = false;
    if (entered) {
        second = std::async(std::launch::async, [&] { bridge->submitEvent("second"); });
        returned = second.wait_for(5min) == std::future_status::ready;
    }
    // The release comes before every assertion. An assertion that returned early would leave the
    // sending thread waiting, and the destructor of its future would then block the test for good.
    release.set_value();
    first.get();
    if (second.valid()) second.get();
    ASSERT_TRUE(entered);
    EXPECT_TRUE(returned) << "a submit waited for another thread's texts to reach the library";
    EXPECT_EQ(library.submitted(), (std::vector<std::string>{"held 1", "held 2", "first", "second"}));
    EXPECT_EQ(bridge->pendingEventTexts(), 0u);
}

TEST_F(GrowthBridge, TheMonitoringBridgeIsWiredAtStart) {
    BridgeLibrary library;
    // A permission text that is not JSON.
    library.permission = "{bad";
    const json enable = {{"name", "Enable"}, {"id", "req-7"}, {"data", json::object()}};
    const json submitted = {{"data", {{"x", 1}}}};
    // The reply answers the request for the monitoring parameters, and the fired events play the
    // SDK's side: a request to enable the listener, with an identifier to be echoed, and an event
    // meant for the ingestion library.
    script({{"reply", json{{"data", {{"value", {{"lorvik", {{"projectKey", "p"}}}}}}}}.dump()},
            {"fire",
             {{{"type", "com.orvel.eventType.enableMonitoringListener"},
               {"source", "com.orvel.eventSource.vuskuser"},
               {"text", enable.dump()}},
              {{"type", "com.orvel.eventType.brioCore"},
               {"source", "com.orvel.eventSource.lorvik"},
               {"text", submitted.dump()}}}}});
    auto with = config(false);
    const auto bridge = std::static_pointer_cast<Lorvik>(with.monitoringBridge);
    ASSERT_EQ(start(with), "ok");
    const auto configuration = json::parse(calls("startup")[0]["text"].get<std::string>());
    // A permission text that cannot be parsed is written as null, and the configuration is still
    // sent.
    EXPECT_TRUE(configuration["monitoring"]["monitoringPermission"].is_null());
    // The parameters and the fired events arrive on the library's own time, so the test polls
    // until the instance exists and two dispatches are recorded, with a deadline in place of an
    // endless wait.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         (bridge->ingestHandle() == nullptr || calls("dispatch").size() < 2) &&
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(library.started(), 1);
    const auto configured = library.recorded();
    EXPECT_NE(std::find(configured.begin(), configured.end(), R"(setIngestConfig("", 1, "p", "", 1, 0, 0))"),
              configured.end());
    // The listeners are registered before the parameters are asked for, so the first text waits for the next.
    EXPECT_EQ(bridge->pendingEventTexts(), 1u);
    bridge->submitEvent("next");
    EXPECT_EQ(library.submitted(), (std::vector<std::string>{R"({"x":1})", "next"}));
    bool answered = false;
    for (const auto& dispatch : calls("dispatch")) {
        const auto event = json::parse(dispatch["text"].get<std::string>());
        if (event.value("name", "") != "Enable Monitoring Listener") continue;
        answered = true;
        EXPECT_EQ(event["id"], "req-7");
        EXPECT_EQ(event["parentId"], "req-7");
        EXPECT_EQ(event["responseId"], "req-7");
        EXPECT_EQ(event["type"], "com.orvel.eventType.enableMonitoringListenerResponse");
        // The answer names the bridge as its source, which is not the source that the request came from.
        EXPECT_EQ(event["source"], "com.orvel.eventSource.kwluser");
        EXPECT_EQ(event["data"], json::object());
    }
    EXPECT_TRUE(answered);
    // The answered request set the monitoring listener: the ingestion library's lines go to the SDK.
    library.report(LORVIK_CALLBACK_MONITORING, R"({"m": 1})");
    // Looks at the newest dispatch, so the check has to follow the report directly, before
    // anything else is dispatched.
    const auto relayed = json::parse(calls("dispatch").back()["text"].get<std::string>());
    EXPECT_EQ(relayed["name"], "Dispatch Monitoring Event");
    EXPECT_EQ(relayed["data"]["monitoringEvent"], json({{"m", 1}}));
    EXPECT_EQ(relayed["data"]["format"], "com.orvel.lorvik");
    library.report(LORVIK_CALLBACK_PERMISSION);
    const auto last = json::parse(calls("dispatch").back()["text"].get<std::string>());
    EXPECT_EQ(last["name"], "Update Monitoring Permission");
    EXPECT_EQ(last["data"], json({{"permission", nullptr}}));
}

// Of the three fired texts the first is no event and is dropped. The second arrives with its data
// written compactly, and the third, which has no data, arrives as the default "{}".
TEST_F(GrowthBridge, TheSdksOwnEventsReachTheIngestionLibraryAsCompactJsonOrAsDiscarded) {
    BridgeLibrary library;
    const auto fired = [](const char* text) {
        return json{
            {"type", "com.orvel.eventType.brioCore"}, {"source", "com.orvel.eventSource.lorvik"}, {"text", text}};
    };
    // The SDK's texts, spaced as it may write them: one that is no event, an event with data, and one without.
    script({{"reply", json{{"data", {{"value", {{"lorvik", json::object()}}}}}}.dump()},
            {"fire",
             {fired("{not an event"), fired(R"({ "name": "e", "data": { "b" : 1, "a" : [ 1, 2 ] } })"),
              fired(R"({"name": "no data"})")}}});
    auto with = config(false);
    const auto bridge = std::static_pointer_cast<Lorvik>(with.monitoringBridge);
    ASSERT_EQ(start(with), "ok");
    // The SDK answers in order: once the last event has arrived, held or submitted, so have the others.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         (bridge->ingestHandle() == nullptr || bridge->pendingEventTexts() + library.submitted().size() < 2) &&
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(bridge->ingestHandle(), nullptr);
    bridge->submitEvent("next");
    EXPECT_EQ(library.submitted(), (std::vector<std::string>{R"({"a":[1,2],"b":1})", "{}", "next"}));

    // Reading the SDK's text already leaves every event's data parsable; data handed to the bridge that is not
    // arrives as the JSON library's text for a failed parse.
    const auto forward = ingestionEventForwarder(bridge);
    // An empty pointer submits nothing, so the three texts of the loop are the only additions to
    // the record.
    forward(nullptr);
    for (const char* data : {"{ \"b\" : [ 1 ] }", "{not json", ""}) {
        auto event = std::make_shared<Event>();
        event->data.text = data;
        forward(event);
    }
    EXPECT_EQ(library.submitted(), (std::vector<std::string>{R"({"a":[1,2],"b":1})", "{}", "next", R"({"b":[1]})",
                                                             "<discarded>", "<discarded>"}));
}

TEST_F(GrowthBridge, AListingThatFailsPartWayEndsTheStartWithThePathLibrarysError) {
    candidate("lib_a.so");
    candidate("lib_b.so");
    auto with = config(true);
    with.monitoringBridge.reset();
    {
        const std::string user = (m_folder / "user").string();
        // The hook makes directory reads of this one folder fail for as long as it lives. Its end
        // at the closing brace is what lets the second start succeed.
        const platform::FileOperationHook failing([&](platform::FileOperation operation, std::string_view path) {
            return operation != platform::FileOperation::ReadDirectory || path != user;
        });
        try {
            candidateLibraries({m_folder / "user"});
            ADD_FAILURE() << "the listing went on";
        } catch (const std::filesystem::filesystem_error& error) {
            // The code and the path have to come through unchanged, because the start below
            // reports them in the text it gives to its completion.
            EXPECT_EQ(error.code(), std::error_code(ENOSPC, std::generic_category()));
            EXPECT_EQ(error.path1(), m_folder / "user");
        }
        const std::string reply = start(with);
        EXPECT_NE(reply.find("directory_iterator::operator++"), std::string::npos) << reply;
        EXPECT_NE(reply.find(user), std::string::npos) << reply;
        EXPECT_TRUE(calls("check").empty()) << "no candidate is tried, nor the local library";
        EXPECT_FALSE(ZRP::instance()->started());
        EXPECT_FALSE(ZRP::instance()->libraryLoaded());
    }
    // The same folders list whole once the listing can go on.
    EXPECT_EQ(start(with), "ok");
    // Two signed candidates are there, but the first passes its check and the second is not asked.
    EXPECT_EQ(calls("check").size(), 1u);
    EXPECT_TRUE(ZRP::instance()->started());
}

// The marker decides just for an empty environment name: "Development" keeps its own folder
// although the marker exists, and "Staging" shares the folder "Stage".
TEST_F(GrowthBridge, TheLogLiesInTheFolderOfItsEnvironmentAndAMarkerThatCannotBeToldEndsTheStart) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const auto logOf = [&](const char* environment) {
        return m_folder / "cache" / "Orvel" / "BrioSDK" / environment / (std::string("App_") + date + ".log");
    };
    auto& writer = LogWriter::instance();
    const auto marker = m_folder / "installer" / "marker";
    writer.setInstallerMarker(marker);
    const struct {
        const char* given;
        bool marked;
        const char* folder;
    } cases[] = {
        {"", false, "Production"},
        {"", true, "Stage"},
        {"Staging", false, "Stage"},
        {"Stage", false, "Stage"},
        {"Development", true, "Development"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given) + (c.marked ? " with the marker" : " without the marker"));
        // The marker of the previous row is removed first, so each row starts without one.
        std::filesystem::remove_all(m_folder / "installer");
        if (c.marked) {
            std::filesystem::create_directories(marker.parent_path());
            std::ofstream(marker).put('1');
        }
        writer.setLogPath("App", c.given);
        EXPECT_EQ(writer.filePath(), logOf(c.folder));
        EXPECT_TRUE(std::filesystem::is_regular_file(logOf(c.folder)));
    }
    // A file that is there is kept as it is.
    std::ofstream(logOf("Development"), std::ios::app) << "kept\n";
    writer.setLogPath("App", "Development");
    // The five bytes are "kept" and its line end, so setting the path again neither emptied the
    // file nor added to it.
    EXPECT_EQ(std::filesystem::file_size(logOf("Development")), 5u);

    // Whether a marker behind a loop of links exists cannot be told.
    std::filesystem::remove_all(m_folder / "installer");
    std::filesystem::create_directories(m_folder / "installer");
    // The link points at itself, so resolving any path through it fails with ELOOP instead of
    // reporting a missing file.
    std::filesystem::create_directory_symlink("loop", m_folder / "installer" / "loop");
    const auto looped = m_folder / "installer" / "loop" / "marker";
    writer.setInstallerMarker(looped);
    try {
        writer.setLogPath("App", "");
        ADD_FAILURE() << "the marker was taken as missing";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::error_code(ELOOP, std::generic_category()));
    }
    // The rows above left a path set. It is cleared so that the last check can tell that the
    // failed start chose none.
    writer.setFilePath({});
    candidate("lib_a.so");
    auto with = config(true);
    with.monitoringBridge.reset();
    const std::string reply = start(with);
    // The completion receives the text of the path library's exception, which names the failed
    // operation and the marker's path.
    EXPECT_NE(reply.find("exists"), std::string::npos) << reply;
    EXPECT_NE(reply.find(looped.string()), std::string::npos) << reply;
    EXPECT_TRUE(calls("check").empty());
    EXPECT_FALSE(ZRP::instance()->started());
    EXPECT_TRUE(writer.filePath().empty()) << "no log file is known";
}

} // namespace
} // namespace morvane::zrp
