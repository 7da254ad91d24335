/*
 * Drives crash capture through its own calls and checks what it leaves behind: options, event
 * files, reports, dumps and redacted logs. Events are read back with plain MessagePack calls, so
 * the encoder is not checked against itself. Tests that use `SentryCrashReporter::instance()`
 * share one reporter and the process-wide settings, so they put changed settings back and shut
 * down a capture they started. Others build an `Impl` or a `CrashDatabase` of their own in a named
 * folder below the temporary directory, and several count on that folder being empty at first.
 * Small core files, whole or cut short, play the dumps.
 */
#include "engine/core/PathRoots.h"
#include "engine/crash/CrashDatabase.h"
#include "engine/crash/CrashReporterImpl.h"
#include "engine/crash/ReportLog.h"
#include "engine/crash/SentryCrashReporter.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/SystemInfo.h"
#include "engine/platform/testing/SmallCore.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <msgpack.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace morvane::crash {
namespace {

namespace fs = std::filesystem;

/// The event as another reader sees it: a MessagePack map, looked up key by key.
class DecodedEvent {
public:
    /// The decoded strings point into the bytes, which it keeps.
    explicit DecodedEvent(std::string bytes) : m_bytes(std::move(bytes)) {
        // Comes before the decoding, because the destructor destroys `m_unpacked` even when the
        // bytes could not be read.
        msgpack_unpacked_init(&m_unpacked);
        size_t offset = 0;
        m_valid = msgpack_unpack_next(&m_unpacked, m_bytes.data(), m_bytes.size(), &offset) == MSGPACK_UNPACK_SUCCESS;
    }
    // Frees the decoded objects, so a pointer from `at` is good only while this object lives.
    // `text` and `keysOf` return copies and may be called on a temporary.
    ~DecodedEvent() { msgpack_unpacked_destroy(&m_unpacked); }

    bool valid() const { return m_valid; }
    // Walks down one map for each key and returns the value under the last; no keys at all give
    // the root. The result is null as soon as a key is missing or a value on the way is no map.
    const msgpack_object* at(std::initializer_list<std::string_view> keys) const {
        const msgpack_object* object = &m_unpacked.data;
        for (const std::string_view key : keys) {
            if (object->type != MSGPACK_OBJECT_MAP) return nullptr;
            const msgpack_object* found = nullptr;
            for (uint32_t i = 0; i < object->via.map.size; ++i) {
                const msgpack_object& entry = object->via.map.ptr[i].key;
                if (std::string_view(entry.via.str.ptr, entry.via.str.size) == key) found = &object->via.map.ptr[i].val;
            }
            if (!found) return nullptr;
            object = found;
        }
        return object;
    }
    std::string text(std::initializer_list<std::string_view> keys) const {
        const msgpack_object* object = at(keys);
        return object && object->type == MSGPACK_OBJECT_STR ? std::string(object->via.str.ptr, object->via.str.size)
                                                            : "<none>";
    }
    // Names come in the order in which they were written, so comparing them with a list also
    // checks the encoder's order. A missing map and an empty one both give no names.
    std::vector<std::string> keysOf(std::initializer_list<std::string_view> keys) const {
        std::vector<std::string> names;
        if (const msgpack_object* object = at(keys); object && object->type == MSGPACK_OBJECT_MAP)
            for (uint32_t i = 0; i < object->via.map.size; ++i)
                names.emplace_back(object->via.map.ptr[i].key.via.str.ptr, object->via.map.ptr[i].key.via.str.size);
        return names;
    }

private:
    std::string m_bytes;
    msgpack_unpacked m_unpacked;
    bool m_valid = false;
};

// The fixed time keeps the encoded event independent of the clock. The result is built directly in
// the caller's object, which matters because its decoded strings point into its own bytes and its
// destructor frees the decoded data.
DecodedEvent decode(const CrashEvent& event) {
    return DecodedEvent(event.encode("2026-01-01T00:00:00Z"));
}

TEST(CrashReporterConfiguration, TagsSplitAtTheFirstEqualsAndAMissingLogIsNotAttached) {
    SentryCrashReporter& reporter = SentryCrashReporter::instance();
    // The texts "x" and "" have no "=" and are skipped. "key=a=b" is cut at index 3 and keeps
    // "a=b" as its value, and the second "key2" overwrites the first.
    reporter.configure({.release = "1.0+b",
                        .logFile = Path::external("/nonexistent/formwell.log"),
                        .tags = {"key=a=b", "x", "", "key2=1", "key2=2"}});
    const CrashReporterOptions& options = reporter.options();
    EXPECT_EQ(options.tags, (std::map<std::string, std::string>{{"key", "a=b"}, {"key2", "2"}}));
    EXPECT_TRUE(options.attachments.empty());
    EXPECT_TRUE(options.requireUserConsent);
    EXPECT_EQ(options.release, "1.0+b");
    EXPECT_TRUE(options.dsn.empty());
    EXPECT_EQ(fs::path(options.databasePath).filename(), "minidumps");
    EXPECT_EQ(fs::path(options.databasePath).parent_path(), fs::path(rootDirectory(PathRoot::LogDirectory)));

    // Now the log exists, so only the setting decides whether it is attached.
    const fs::path log = fs::path(rootDirectory(PathRoot::LogDirectory)) / "attached.log";
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "line\n";
    reporter.configure({.logFile = Path::external(log.string())});
    // Exactly one entry: each `configure` starts from new options, so attachments do not add up
    // over calls.
    EXPECT_EQ(reporter.options().attachments, std::vector<std::string>{log.string()});
    settings::crashReporterIncludeLog.set(false);
    reporter.configure({.logFile = Path::external(log.string())});
    EXPECT_TRUE(reporter.options().attachments.empty());
    // Put back because the setting outlives this test and the other tests share it.
    settings::crashReporterIncludeLog.set(true);
}

TEST(CrashReporterConfiguration, TurnedOffFeaturesOrConsentStartNothing) {
    SentryCrashReporter& reporter = SentryCrashReporter::instance();
    {
        const test::ScopedVariable off("CASTRELLE_DISABLE_SPECIFIC_FEATURES", "1");
        // With the variable set, `configure` itself turns the enable setting off, and `initialize`
        // then returns at its first check.
        reporter.configure({});
        EXPECT_FALSE(settings::crashReporterEnable.get());
        reporter.initialize();
        EXPECT_FALSE(reporter.isInitialized());
        // The setting stays off when the variable's scope ends, so it is turned on again by hand.
        settings::crashReporterEnable.set(true);
    }
    settings::crashReporterUserEnable.set(false);
    reporter.configure({});
    reporter.initialize();
    EXPECT_FALSE(reporter.isInitialized());
    // A process id of 0 shows that no handler was started, beyond the flag saying so.
    EXPECT_EQ(reporter.implementation().handlerProcessId(), 0);
    settings::crashReporterUserEnable.set(true);

    // Two are expected because both calls below run without a capture: neither opens a database,
    // each raises the assertion once, and each returns 0.
    const test::ExpectAssertion precondition("precondition", 2);
    EXPECT_EQ(reporter.pendingReports(), 0u);
    EXPECT_EQ(reporter.erasePendingReports(0), 0u);
}

TEST(CrashReporterEnvironment, AnInternalBuildIsStagingOnlyWithExactlyOneAndNoEnvironmentVariable) {
    // The names that deployments and the developers' shells set.
    constexpr const char* internalName = "ORVEL_INTERNAL";
    constexpr const char* environmentName = "SENTRY_ENVIRONMENT";
    // In each row a null pointer leaves the variable unset, while "" sets it to an empty value.
    // The fifth row shows the difference: an empty `SENTRY_ENVIRONMENT` is still present and so
    // keeps "staging" away. The last two rows show that a name given in the options wins over both
    // variables.
    const struct {
        const char* internal;
        const char* environment;
        const char* options;
        const char* expected;
    } cases[] = {{"1", nullptr, "", "staging"},
                 {"01", nullptr, "", ""},
                 {"true", nullptr, "", ""},
                 {"1", "production", "", ""},
                 {"1", "", "", ""},
                 {nullptr, nullptr, "", ""},
                 {"1", nullptr, "beta", "beta"},
                 {nullptr, "x", "nightly", "nightly"}};
    for (const auto& [internal, environment, options, expected] : cases) {
        // Both are cleared in every round, so that a row with a null pointer does not inherit the
        // value of the row before, or of the shell that runs the tests.
        unsetenv(internalName);
        unsetenv(environmentName);
        if (internal) setenv(internalName, internal, 1);
        if (environment) setenv(environmentName, environment, 1);
        EXPECT_EQ(chooseEnvironment(options), expected)
            << (internal ? internal : "unset") << " / " << (environment ? environment : "unset");
    }
    // The last row leaves `SENTRY_ENVIRONMENT` set, which later tests in this process would
    // otherwise see.
    unsetenv(internalName);
    unsetenv(environmentName);
}

TEST(CrashContexts, TheAppContextWritesOnlyWhatWasSetAndAlwaysItsPermissions) {
    CrashEvent event;
    orvel::sentry::applySentryApplicationContext(event, {.appStartTime = "2026-01-01 10:00:00 UTC",
                                                         .appName = "Formwell",
                                                         .appVersion = "0.1.0",
                                                         .appBuild = "0.1.0+abc"});
    const DecodedEvent decoded = decode(event);
    // The order counts as well. "permissions" is there although none was given, and the next check
    // finds no entry in it.
    EXPECT_EQ(decoded.keysOf({"contexts", "app"}),
              (std::vector<std::string>{"app_start_time", "app_name", "app_version", "app_build", "permissions"}));
    EXPECT_TRUE(decoded.keysOf({"contexts", "app", "permissions"}).empty());

    // The second call replaces the context instead of adding to it: the name and version from
    // above are gone. A negative memory size is left out like one that was never set.
    orvel::sentry::applySentryApplicationContext(
        event, {.appMemory = -3,
                .inForeground = orvel::sentry::Tristate::False,
                .permissions = {{"camera", orvel::sentry::PermissionState::NotGranted}},
                .viewNames = {"main"}});
    const DecodedEvent second = decode(event);
    EXPECT_EQ(second.keysOf({"contexts", "app"}),
              (std::vector<std::string>{"in_foreground", "permissions", "view_names"}));
    // `Tristate::False` is a value of its own and is written as false; the first event, where the
    // field was not set, has no such key.
    EXPECT_EQ(second.at({"contexts", "app", "in_foreground"})->via.boolean, false);
    EXPECT_EQ(second.text({"contexts", "app", "permissions", "camera"}), "not_granted");
}

TEST(CrashContexts, TheGpuContextFollowsTheValueRulesAndItsTagsDescribeTheMemory) {
    CrashEvent event;
    // A version without a name is not enough for a context: the call is refused, and the event
    // gains neither a context nor a tag.
    EXPECT_FALSE(orvel::sentry::applySentryGpuContext(event, {.version = "1.2"}, true));
    EXPECT_TRUE(event.contexts.empty() && event.tags.empty());

    ASSERT_TRUE(orvel::sentry::applySentryGpuContext(event,
                                                     {.name = "llvmpipe",
                                                      .version = "22.3",
                                                      .vendorId = 0x10de,
                                                      .vendorName = "NVIDIA",
                                                      .memorySizeMiB = 8192,
                                                      .apiType = uint64_t(orvel::sentry::GraphicsApi::Vulkan),
                                                      .supportsRayTracing = orvel::sentry::Tristate::False,
                                                      .gpuCount = 1},
                                                     true));
    const DecodedEvent decoded = decode(event);
    // The vendor id is written as decimal text: 0x10de is 4096 + 13 * 16 + 14 = 4318. The memory
    // size below stays a number.
    EXPECT_EQ(decoded.text({"contexts", "gpu", "vendor_id"}), "4318");
    EXPECT_EQ(decoded.text({"contexts", "gpu", "api_type"}), "Vulkan");
    EXPECT_EQ(decoded.at({"contexts", "gpu", "memory_size"})->via.u64, 8192u);
    EXPECT_EQ(decoded.at({"contexts", "gpu", "supports_ray_tracing"})->via.boolean, false);
    // 8192 MiB divided by 1024 gives "8.00GiB". The discrete and integrated counts were not set
    // and still appear, as "0".
    EXPECT_EQ(event.tags, (std::map<std::string, std::string>{{"orvel.x4r.gpu_count", "1"},
                                                              {"orvel.x4r.gpu_discrete_count", "0"},
                                                              {"orvel.x4r.gpu_driver_version", "22.3"},
                                                              {"orvel.x4r.gpu_integrated_count", "0"},
                                                              {"orvel.x4r.gpu_memory_size", "8.00GiB"}}));

    CrashEvent bare;
    // A size of 0 and an API type without a name are both dropped, so the name alone remains, and
    // no memory tag is made from the 0.
    orvel::sentry::applySentryGpuContext(bare, {.name = "gpu", .memorySizeMiB = 0, .apiType = 9}, true);
    EXPECT_EQ(decode(bare).keysOf({"contexts", "gpu"}), std::vector<std::string>{"name"});
    EXPECT_EQ(bare.tags.count("orvel.x4r.gpu_memory_size"), 0u);
    CrashEvent half;
    // 1536 / 1024 is 1.5, written with two decimals.
    orvel::sentry::applySentryGpuContext(half, {.name = "gpu", .memorySizeMiB = 1536}, true);
    EXPECT_EQ(half.tags.at("orvel.x4r.gpu_memory_size"), "1.50GiB");
    // 7 still has a name while 8 gives an empty text, as a number without a name does.
    EXPECT_EQ(orvel::sentry::apiTypeName(7), "MoltenVK");
    EXPECT_EQ(orvel::sentry::apiTypeName(8), "");
}

TEST(CrashReporterRunning, TheEventFileIsPrivateAndFollowsTheUserAndContexts) {
    const fs::path database = fs::temp_directory_path() / "events";
    // An `Impl` of its own, so the options and the event file are this test's alone and the shared
    // instance stays stopped.
    SentryCrashReporter::Impl reporter;
    // The link /proc/self/exe leads to the running test program, so the handler is found beside it
    // whatever the working directory is.
    const CrashReporterOptions options{
        .handlerPath = (fs::read_symlink("/proc/self/exe").parent_path() / "crash_handler").string(),
        .databasePath = database.string(),
        .release = "r1"};
    ASSERT_TRUE(reporter.initialize(options));
    // `Impl` refuses a second start while it runs, which is why `SentryCrashReporter::initialize`
    // shuts a running capture down first.
    EXPECT_FALSE(reporter.initialize(options));
    // Opens the file afresh on each call, since the setters below change its content while the
    // capture runs.
    const auto read = [&] {
        std::ifstream file(reporter.eventPath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    // The mask keeps just the read, write and execute bits. What must remain is 0600: reading and
    // writing for the owner, nothing for group and others.
    EXPECT_EQ(fs::status(reporter.eventPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        const DecodedEvent first(read());
        ASSERT_TRUE(first.valid());
        EXPECT_EQ(first.text({"level"}), "fatal");
        EXPECT_EQ(first.text({"release"}), "r1");
        // Before a user is set, the event already has a user entry with an empty email in it.
        EXPECT_EQ(first.keysOf({"user"}), (std::vector<std::string>{"ip_address", "email"}));
        EXPECT_EQ(first.text({"user", "email"}), "");
        EXPECT_EQ(first.text({"user", "ip_address"}), "{{auto}}");
    }
    // A user with neither name, email nor id is refused. One with an id alone is taken, and the
    // empty email then vanishes from the event instead of staying beside the id.
    EXPECT_FALSE(reporter.setUser("", "", ""));
    EXPECT_TRUE(reporter.setUser("", "", "u-7"));
    EXPECT_EQ(DecodedEvent(read()).keysOf({"user"}), (std::vector<std::string>{"ip_address", "id"}));
    EXPECT_EQ(DecodedEvent(read()).text({"user", "ip_address"}), "{{auto}}");
    // Setting a context reaches the file at once, with no crash or shutdown in between.
    reporter.setAppContext({.appName = "Formwell"});
    EXPECT_EQ(DecodedEvent(read()).text({"contexts", "app", "app_name"}), "Formwell");

    // Copied before the shutdown, so that the check for the deleted file does not rely on what
    // `eventPath` returns afterwards.
    const std::string eventPath = reporter.eventPath();
    EXPECT_TRUE(reporter.shutdown());
    EXPECT_FALSE(fs::exists(eventPath));
    // Once stopped, the reporter refuses a further shutdown as well as a new user.
    EXPECT_FALSE(reporter.shutdown());
    EXPECT_FALSE(reporter.setUser("", "", "u-8"));
}

// The log callback is a plain function pointer that cannot carry an object along, so the messages
// are kept in this static list. It outlives a test, and a test that reads it clears it first.
std::vector<std::pair<int32_t, std::string>>& reporterMessages() {
    static std::vector<std::pair<int32_t, std::string>> messages;
    return messages;
}

// The pair makes its own `std::string`, so nothing depends on how long the caller's text lives.
void keepReporterMessage(int32_t level, const char* message) {
    reporterMessages().emplace_back(level, message);
}

TEST(CrashReporterRunning, RefusalsAndAFailedStartReachTheLogCallbackAsErrors) {
    reporterMessages().clear();
    SentryCrashReporter::Impl reporter;
    reporter.setLogCallback(&keepReporterMessage);
    // Shutting down what never started gives the first expected message.
    EXPECT_FALSE(reporter.shutdown());

    // A file where the folder should be: the database cannot be made.
    const fs::path blocker = fs::temp_directory_path() / "folder-blocker";
    std::ofstream(blocker).put('x');
    CrashReporterOptions options{
        .handlerPath = (fs::read_symlink("/proc/self/exe").parent_path() / "crash_handler").string(),
        .databasePath = (blocker / "database").string()};
    EXPECT_FALSE(reporter.initialize(options));
    // A folder that can be made takes this start past the database, so that it fails at the
    // handler instead.
    options.databasePath = (fs::temp_directory_path() / "messages").string();
    const std::string handler = options.handlerPath;
    options.handlerPath = (fs::temp_directory_path() / "no-such-handler").string();
    EXPECT_FALSE(reporter.initialize(options));
    // With the right handler the same object starts, which shows that the two failed starts left
    // nothing in its way.
    options.handlerPath = handler;
    ASSERT_TRUE(reporter.initialize(options));
    EXPECT_FALSE(reporter.initialize(options));
    EXPECT_TRUE(reporter.shutdown());

    // The capture layer's own lines come at its error level, which is the reporter's error level.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {3, "Calling crash reporter shutdown when it has not been initialized"},
        {3, "the crash database folder cannot be made or written to"},
        {3, "Failed to initialize sentry crash report SDK"},
        {3, "failed to start the crash handler"},
        {3, "Failed to initialize sentry crash report SDK"},
        {3, "Calling crash reporter initialize when the system has already been initialized"}};
    // The whole list is compared, so an additional message or another order fails as well. Each
    // failed start gives two lines, the cause and then the general refusal, while the good start
    // and the last shutdown give none.
    EXPECT_EQ(reporterMessages(), expected);
}

TEST(CrashReporterRunning, TheCaptureLayersLevelsBecomeTheReportersOneHigherAndOthersInfo) {
    // The levels from -1 to 3 move up by one. Outside that range, as with 4, 7 and -2, the result
    // is 1, the same as for the capture layer's 0.
    const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {7, 1}, {-2, 1}};
    for (const auto& [capture, reporter] : cases)
        EXPECT_EQ(reporterLogLevel(capture), reporter) << capture;
}

TEST(CrashDatabaseQueries, CompletedReportsAreListedAndErasedFromAFirstIndex) {
    EXPECT_TRUE(listCompletedCrashReports("").empty());
    const fs::path fresh = fs::temp_directory_path() / "fresh-database";
    // Asking for the list makes the folder when it is not there yet, as the next check shows.
    EXPECT_TRUE(listCompletedCrashReports(fresh.string()).empty());
    EXPECT_TRUE(fs::is_directory(fresh));

    const fs::path folder = fs::temp_directory_path() / "queried";
    // The three indexes erase all, all but the first, and none, 5 being past the end of the list.
    for (const int firstIndex : {0, 1, 5}) {
        // Removed in each round, so the counts below cover only the four reports made in it.
        fs::remove_all(folder);
        CrashDatabase database = *CrashDatabase::open(folder.string());
        std::vector<CrashReport> made;
        for (int i = 0; i < 4; ++i)
            made.push_back(*database.create());
        // Three of the four are completed. The last stays new, and neither the listing nor the
        // erasing may touch it.
        for (int i = 0; i < 3; ++i)
            database.setState(made[size_t(i)], ReportState::Completed, "remote-" + std::to_string(i));
        // The path ends at its first NUL: the text behind it is ignored and the same folder is
        // read.
        const std::string withNul = folder.string() + std::string(1, '\0') + "ignored";
        const auto completed = listCompletedCrashReports(withNul);
        ASSERT_EQ(completed.size(), 3u);
        EXPECT_EQ(completed[0].remoteId, "remote-0");
        EXPECT_EQ(completed[0].filePath, made[0].dumpPath());

        // With three completed reports, the indexes 0, 1 and 5 erase 3, 2 and 0 of them, and so
        // leave 0, 1 and 3.
        EXPECT_EQ(eraseCompletedCrashReports(folder.string(), uint8_t(firstIndex)),
                  uint64_t(std::max(0, 3 - firstIndex)));
        const auto left = listCompletedCrashReports(folder.string());
        EXPECT_EQ(left.size(), size_t(std::min(firstIndex, 3)));
        if (firstIndex == 1) EXPECT_EQ(left[0].remoteId, "remote-0");
        // What is left is the completed reports that stayed and the one that was never completed.
        EXPECT_EQ(database.reports().size(), left.size() + 1) << "the new report stays";
    }
}

TEST(ReportLog, TheHomeFoldersAndTheUserNameAreRedactedInEveryLineAndNothingElse) {
    // Written longest first, in the order that `ofThisUser` produces.
    const UserDetails ana{.homeFolders = {"/srv/users/ana", "/home/ana"}, .name = "ana"};
    // In "/home/ana.old" the dot keeps the folder from matching, since it is another folder, yet
    // the name in it is a whole word and is replaced. A "-" bounds the name as well, so "ana-1"
    // changes. "banana" and "anaconda" go on with letters, and "Ana" differs in case, so these
    // stay.
    const struct {
        const char* line;
        const char* redacted;
    } cases[] = {
        {"Reading properties from /home/ana/.local/share/pref",
         "Reading properties from REDACTED_USER_FOLDER/.local/share/pref"},
        {"Saved /srv/users/ana/a.zelt; home is /home/ana",
         "Saved REDACTED_USER_FOLDER/a.zelt; home is REDACTED_USER_FOLDER"},
        {"Opened /home/anabel/b.zelt and /home/ana.old/c",
         "Opened /home/anabel/b.zelt and /home/REDACTED_USER_NAME.old/c"},
        {"Signed in as ana, temp /tmp/ana-1", "Signed in as REDACTED_USER_NAME, temp /tmp/REDACTED_USER_NAME-1"},
        {"banana anaconda Ana", "banana anaconda Ana"},
    };
    // The lines are also joined into one log, to show that the file copy treats every line and not
    // just the first.
    std::string log, expected;
    for (const auto& [line, redacted] : cases) {
        EXPECT_EQ(redactUserDetails(line, ana), redacted) << line;
        log += std::string(line) + "\n";
        expected += std::string(redacted) + "\n";
    }
    const fs::path from = fs::temp_directory_path() / "app.log", to = fs::temp_directory_path() / "report.log";
    // The temporary stream closes at the end of this statement, so the log is complete on disk
    // before it is copied.
    std::ofstream(from) << log;
    ASSERT_TRUE(copyRedactedLog(from.string(), to.string(), ana));
    std::ifstream copied(to);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copied)), {}), expected);
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A log that cannot be opened is reported as false.
    EXPECT_FALSE(copyRedactedLog((fs::temp_directory_path() / "absent.log").string(), to.string(), ana));
}

/// Every file and folder below `folder`, as paths relative to it, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, and the listings are compared as a whole.
    std::ranges::sort(entries);
    return entries;
}

/// A process id above any that the system hands out: no process of it lives.
constexpr int kGoneProcess = 0x7fff'fff0;
/// The first process, which lives as long as the system.
constexpr int kLivingProcess = 1;

/// A dump that a full disk ended `keep` bytes in.
void writeCutCore(const fs::path& path, uintmax_t keep) {
    // A failed `ASSERT_TRUE` leaves only this helper, not the test that called it.
    ASSERT_TRUE(platform::test::writeSmallCore(path.string()));
    // `keep` has to be smaller than the core, since `resize_file` would lengthen a shorter file
    // with zeros.
    fs::resize_file(path, keep);
}

TEST(CrashReporterRunning, ErasingTheWaitingReportsLeavesNoFileOfThemNorTheSentPayloadNorWhatCouldNotBeWritten) {
    // Any value but "1" lets capture start, so this holds even where the test run itself is
    // started with the variable at "1".
    const test::ScopedVariable capture(kCaptureOffVariable, "0");
    SentryCrashReporter& reporter = SentryCrashReporter::instance();
    reporter.configure({});
    reporter.initialize();
    ASSERT_TRUE(reporter.isInitialized());
    const fs::path folder = reporter.options().databasePath;
    // A second view of the folder that the running capture uses, for placing files there as
    // crashes would.
    CrashDatabase database = *CrashDatabase::open(folder.string());
    // A process that is dying now writes its own dump; it stays.
    const fs::path writing = database.fallbackDumpPath(kLivingProcess) + ".part";
    writeCutCore(writing, 100);
    // Taken with the capture running and the living process's unfinished dump in place. The
    // erasing must bring the folder back to exactly this list.
    const std::vector<std::string> before = listing(folder);

    // One report that the user sent and that waits for its upload, with the window's payload; one never answered.
    for (const ReportState state : {ReportState::Queued, ReportState::New}) {
        const CrashReport report = *database.create();
        // Only a dump that was written whole makes a report count as pending, so a complete small
        // core is needed here.
        ASSERT_TRUE(platform::test::writeSmallCore(report.dumpPath()));
        std::ofstream(fs::path(report.folder) / "event.mp", std::ios::binary) << "event";
        std::ofstream(fs::path(report.folder) / "Formwell.log") << "log";
        database.setState(report, state);
    }
    // This payload lies outside the two reports, so removing their folders alone would not take it
    // away.
    fs::create_directories(database.pendingPayloadFolder());
    std::ofstream(fs::path(database.pendingPayloadFolder()) / "payload.json") << R"({"desc": "it crashed"})";
    // What a full disk or a killed writer leaves: a report whose dump ends early, one that never got a dump, and the
    // dumps of a process that is gone, cut and unfinished.
    writeCutCore(database.create()->dumpPath(), 300);
    database.create();
    writeCutCore(database.fallbackDumpPath(kGoneProcess), 300);
    writeCutCore(database.fallbackDumpPath(kGoneProcess + 1) + ".part", 300);
    // Four reports exist by now, but the one with the cut dump and the one without a dump do not
    // count.
    ASSERT_EQ(reporter.pendingReports(), 2u);

    // The result counts the two pending reports only; the leftovers are removed too without being
    // counted.
    EXPECT_EQ(reporter.erasePendingReports(0), 2u);
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(reporter.pendingReports(), 0u);
    EXPECT_TRUE(reporter.shutdown());
}

TEST(CrashReporterRunning, ASecondStartStopsTheRunningCaptureAndStartsAFreshOne) {
    const test::ScopedVariable capture(kCaptureOffVariable, "0");
    SentryCrashReporter& reporter = SentryCrashReporter::instance();
    reporter.configure({});
    reporter.initialize();
    ASSERT_TRUE(reporter.isInitialized());
    // Remembered because the second start replaces the handler, and the end of this very process
    // is checked below.
    const int firstHandler = reporter.implementation().handlerProcessId();
    ASSERT_NE(firstHandler, 0);

    reporter.initialize();
    EXPECT_TRUE(reporter.isInitialized());
    EXPECT_TRUE(reporter.implementation().isRunning());
    const int secondHandler = reporter.implementation().handlerProcessId();
    EXPECT_NE(secondHandler, 0);
    // A new process id proves a real restart; a call that left the running capture alone would
    // pass the checks before it.
    EXPECT_NE(secondHandler, firstHandler);
    // The first handler was let go: it ends once its link is closed, and is not left running beside the second.
    const fs::path firstProgram = fs::path("/proc") / std::to_string(firstHandler) / "exe";
    // The handler ends in its own time, so the test polls for up to 30 seconds. It looks at "exe"
    // because an ended process that nobody has waited for keeps its folder in /proc, while its
    // program can no longer be resolved.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(firstProgram) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(firstProgram));
    EXPECT_TRUE(reporter.shutdown());
}

TEST(CrashDatabaseFallbacks, OnlyWholeDumpsOfEndedProcessesBecomeReports) {
    const fs::path folder = fs::temp_directory_path() / "fallbacks";
    CrashDatabase database = *CrashDatabase::open(folder.string());
    // This process is alive, so its dump below is not adopted although it is whole.
    const int self = int(platform::processId());
    // Of the five dumps placed here only this one is both whole and from a process that is gone.
    // The others are cut short, still named ".part", or belong to a living process.
    ASSERT_TRUE(platform::test::writeSmallCore(database.fallbackDumpPath(kGoneProcess)));
    std::ofstream(database.eventPath(kGoneProcess), std::ios::binary) << "event";
    writeCutCore(database.fallbackDumpPath(kGoneProcess + 1), 300);
    writeCutCore(database.fallbackDumpPath(kGoneProcess + 2) + ".part", 300);
    writeCutCore(database.fallbackDumpPath(kLivingProcess) + ".part", 300);
    ASSERT_TRUE(platform::test::writeSmallCore(database.fallbackDumpPath(self)));

    database.adoptFallbackDumps(self);
    const std::vector<CrashReport> reports = database.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].whole);
    EXPECT_EQ(reports[0].state, ReportState::New);
    // The event file that lay beside the dump under the gone process's id has moved into the
    // report with it.
    EXPECT_TRUE(fs::exists(fs::path(reports[0].folder) / "event.mp"));
    EXPECT_EQ(database.pending().size(), 1u);
    std::vector<std::string> left = listing(folder);
    // The adopted report's own files are taken out of the list, so that what remains is what the
    // adoption left lying in the folder.
    std::erase_if(left, [](const std::string& entry) { return entry.starts_with("reports"); });
    std::vector<std::string> staying{fs::path(database.fallbackDumpPath(kLivingProcess)).filename().string() + ".part",
                                     fs::path(database.fallbackDumpPath(self)).filename().string()};
    // `listing` returns its entries sorted, so the expected names have to be sorted too.
    std::ranges::sort(staying);
    EXPECT_EQ(left, staying) << "the dying process's unfinished dump and this process's own stay";
}

/// Runs a small Python script with `paths` as its arguments, and waits for it.
void runOnPaths(const char* script, const std::vector<std::string>& paths) {
    // With "-c" the arguments after the script become `sys.argv[1:]`, so paths reach it unchanged
    // and need no quoting.
    std::vector<std::string> arguments{"python3", "-c", script};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const auto child = platform::ChildProcess::start({.arguments = arguments});
    ASSERT_TRUE(child);
    // The script's error output is shown if it ends with anything but 0.
    ASSERT_EQ(child->wait(std::chrono::minutes(5)), 0) << child->errorOutput();
}

TEST(CrashDatabaseFallbacks, PipesInPlaceOfDumpsOrStatesNeitherHoldUpTheStartNorBecomeReports) {
    const fs::path folder = fs::temp_directory_path() / "piped";
    CrashDatabase database = *CrashDatabase::open(folder.string());
    const std::optional<CrashReport> report = database.create();
    ASSERT_TRUE(report);
    const fs::path state = fs::path(report->folder) / "state";
    // `os.mkfifo` fails on a path that exists, so the state file has to make room for the pipe.
    fs::remove(state);
    const std::vector<std::string> pipes{database.fallbackDumpPath(kGoneProcess), report->dumpPath(), state.string()};
    runOnPaths("import os, sys\nfor path in sys.argv[1:]: os.mkfifo(path)", pipes);

    // Opening a pipe for reading waits until something opens it for writing. The reading therefore
    // runs on a thread of its own, and the test can notice that it hangs.
    auto read = std::async(std::launch::async, [&database] {
        database.adoptFallbackDumps(int(platform::processId()));
        return std::pair(database.reports(), database.pending());
    });
    // The outcome is noted and not asserted: an `ASSERT` would return here, and the future of
    // `std::async` waits in its destructor for the thread, so the test itself would hang.
    const bool finished = read.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "opening a pipe waits for a writer";
    // A writer that comes and goes lets a read that waits go on.
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        runOnPaths(
            "import os, sys\nfor path in sys.argv[1:]:\n try: os.close(os.open(path, os.O_WRONLY | "
            "os.O_NONBLOCK))\n except OSError: pass",
            pipes);
    // Both lists were read on the other thread, after the adoption had finished.
    const auto [reports, pending] = read.get();
    ASSERT_EQ(reports.size(), 1u) << "the pipe named as a fallback dump is no dump";
    // The one report is that of `create`. A pipe as its dump makes it not whole, and a pipe as its
    // state reads as new, so it is listed but does not wait to be sent.
    EXPECT_FALSE(reports[0].whole);
    EXPECT_EQ(reports[0].state, ReportState::New);
    EXPECT_TRUE(pending.empty());
    // The pipe under the gone process's id is cleared away like a dump that is of no use.
    EXPECT_FALSE(fs::exists(database.fallbackDumpPath(kGoneProcess)));
}

} // namespace
} // namespace morvane::crash
