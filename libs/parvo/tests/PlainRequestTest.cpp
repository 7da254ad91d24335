#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/http/WinHttpErrors.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ClientRecorder.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/tests/SilentListener.h"
#include "tests/support/http/FaultServer.h"

using namespace parvo;
using namespace parvo::test;
using morvane::test::FaultServer;
using testing::HasSubstr;
using Outcome = ClientRecorder::Outcome;

namespace {

/// An engine with every callback of the recorder, and no proxy of the machine it runs on.
class PlainRequest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"})
            unsetenv(name);
        parvo_configuration configuration{};
        configuration.workerPoolLowerLimit = 1;
        configuration.workerPoolUpperLimit = 2;
        configuration.logOutputOff = 1;
        configuration.appName = "plain-request-test";
        engine = parvoCreate(&configuration);
        ASSERT_NE(engine, nullptr);
        registerRecorderCallbacks(engine);
    }

    void TearDown() override {
        if (engine) EXPECT_EQ(parvoDestroy(&engine), PARVO_ERROR_NONE);
    }

    Outcome send(parvo_http_verb verb, const std::string& url, ClientRecorder& client, bool compression = false) {
        parvo_async_token token = 0;
        EXPECT_EQ(parvoSendRequest(engine, verb, url.c_str(), PARVO_PRIORITY_NORMAL, compression, &client, &token),
                  PARVO_ERROR_NONE);
        EXPECT_NE(token, NOTHING_ASYNC_TOKEN);
        return client.wait();
    }

    static nlohmann::json serverLog(FaultServer& server) { return nlohmann::json::parse(server.log()); }

    parvo_handle engine = nullptr;
};

TEST_F(PlainRequest, PostsItsBodyAndHandsTheReplyToTheClient) {
    FaultServer server;
    ClientRecorder client;
    client.requestBody = std::string(1024, 'p');
    client.requestHeaders = {{"X-Test", "one"}, {"content-type", "text/plain"}};
    ASSERT_EQ(send(PARVO_HTTP_POST, server.url("/ingest?session=7"), client), Outcome::completed);
    EXPECT_EQ(client.terminalCalls, 1);
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(nlohmann::json::parse(client.body)["body_size"], 1024);

    const nlohmann::json log = serverLog(server);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["target"], "/ingest?session=7");
    EXPECT_EQ(log[0]["body"], client.requestBody);
    EXPECT_EQ(log[0]["headers"]["X-Test"], "one");
    EXPECT_EQ(log[0]["headers"]["Content-Type"], "text/plain");
    EXPECT_EQ(log[0]["headers"]["User-Agent"], "WinPARVO Lib/1.1");
}

TEST_F(PlainRequest, EveryVerbReachesTheServerWithItsBodyOrNone) {
    FaultServer server;
    const struct {
        parvo_http_verb verb;
        const char* method;
        size_t bodySize;
    } cases[] = {{PARVO_HTTP_GET, "GET", 0},       {PARVO_HTTP_PUT, "PUT", 300},       {PARVO_HTTP_PATCH, "PATCH", 20},
                 {PARVO_HTTP_DELETE, "DELETE", 0}, {PARVO_HTTP_OPTIONS, "OPTIONS", 0}, {PARVO_HTTP_HEAD, "HEAD", 0}};
    for (const auto& [verb, method, bodySize] : cases) {
        server.reset();
        ClientRecorder client;
        client.requestBody = std::string(bodySize, 'b');
        EXPECT_EQ(send(verb, server.url("/verb"), client), Outcome::completed) << method;
        const nlohmann::json log = serverLog(server);
        ASSERT_EQ(log.size(), 1u) << method;
        EXPECT_EQ(log[0]["method"], method);
        EXPECT_EQ(log[0]["body_size"], bodySize) << method;
    }
}

TEST_F(PlainRequest, KeepAliveFollowsTheConfiguration) {
    FaultServer server;
    for (int i = 0; i < 3; ++i) {
        ClientRecorder client;
        ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/a"), client), Outcome::completed);
    }
    parvo_configuration configuration{};
    configuration.persistentConnections = 1;
    configuration.workerPoolUpperLimit = 1;
    configuration.workerPoolLowerLimit = 1;
    configuration.logOutputOff = 1;
    parvo_handle keepAlive = parvoCreate(&configuration);
    registerRecorderCallbacks(keepAlive);
    for (int i = 0; i < 3; ++i) {
        ClientRecorder client;
        parvo_async_token token = 0;
        ASSERT_EQ(parvoSendRequest(keepAlive, PARVO_HTTP_GET, server.url("/b").c_str(), 0, 0, &client, &token), 0);
        ASSERT_EQ(client.wait(), Outcome::completed);
    }
    parvoDestroy(&keepAlive);
    std::set<int> closing;
    std::set<int> reused;
    for (const auto& entry : serverLog(server)) {
        (entry["target"] == "/a" ? closing : reused).insert(entry["connection"].get<int>());
    }
    EXPECT_EQ(closing.size(), 3u);
    EXPECT_EQ(reused.size(), 1u);
}

TEST_F(PlainRequest, ASubmitWaitsForTheFourRequiredCallbacksInTheirOrder) {
    parvo_configuration configuration{};
    configuration.logOutputOff = 1;
    parvo_handle bare = parvoCreate(&configuration);
    parvo_async_token token = 9;
    auto submit = [&] { return parvoSendRequest(bare, PARVO_HTTP_GET, "http://127.0.0.1:9/", 0, 0, nullptr, &token); };
    EXPECT_EQ(submit(), PARVO_ERROR_NO_COMPLETION_CALLBACK);
    parvoRegisterCompletionCallback(bare, [](parvo_handle, void*) {});
    EXPECT_EQ(submit(), PARVO_ERROR_NO_STATUS_LINE_CALLBACK);
    parvoRegisterStatusLineCallback(bare, [](parvo_handle, const char*, parvo_http_status, const char*, void*) {});
    EXPECT_EQ(submit(), PARVO_ERROR_NO_ERROR_CALLBACK);
    parvoRegisterErrorCallback(bare, [](parvo_handle, parvo_error, const char*, void*) {});
    // Every submit reports whether its result and its token agree, refused or accepted.
    static std::vector<bool> tokenChecks;
    tokenChecks.clear();
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (std::string_view(text) ==
            "!((parvoError == PARVO_ERROR_NONE && *asyncToken == NOTHING_ASYNC_TOKEN) || (parvoError != "
            "PARVO_ERROR_NONE && *asyncToken != NOTHING_ASYNC_TOKEN))")
            tokenChecks.push_back(holds);
    });
    EXPECT_EQ(submit(), PARVO_ERROR_NO_CANCELLATION_CALLBACK);
    EXPECT_EQ(token, NOTHING_ASYNC_TOKEN);
    EXPECT_EQ(parvoSendRequest(bare, PARVO_HTTP_GET, nullptr, 0, 0, nullptr, &token), PARVO_ERROR_NO_URL);
    parvoRegisterCancellationCallback(bare, [](parvo_handle, void*) {});
    EXPECT_EQ(submit(), PARVO_ERROR_NONE);
    EXPECT_NE(token, NOTHING_ASYNC_TOKEN);
    parvoRegisterAssertCallback(nullptr);
    EXPECT_EQ(tokenChecks, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(parvoDestroy(&bare), PARVO_ERROR_NONE);
}

TEST_F(PlainRequest, DestroyedHandlesAndNullArgumentsAreRefused) {
    parvo_configuration configuration{};
    configuration.logOutputOff = 1;
    parvo_handle other = parvoCreate(&configuration);
    const parvo_handle stale = other;
    EXPECT_EQ(parvoDestroy(&other), PARVO_ERROR_NONE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(parvoDestroy(&other), PARVO_ERROR_INSTANCE_RELEASED);
    EXPECT_EQ(parvoDestroy(nullptr), PARVO_ERROR_INVALID_PARAMETERS);
    parvo_async_token token = 5;
    EXPECT_EQ(parvoSendRequest(stale, PARVO_HTTP_GET, "http://127.0.0.1:9/", 0, 0, nullptr, &token),
              PARVO_ERROR_INSTANCE_RELEASED);
    EXPECT_EQ(token, NOTHING_ASYNC_TOKEN);
    EXPECT_EQ(parvoCancel(stale, 1), PARVO_ERROR_INSTANCE_RELEASED);
    EXPECT_EQ(parvoCancel(nullptr, 1), PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoRegisterCompletionCallback(stale, nullptr), PARVO_ERROR_INSTANCE_RELEASED);
    EXPECT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, "http://127.0.0.1:9/", 0, 0, nullptr, nullptr),
              PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoCancel(engine, 12345), PARVO_ERROR_INVALID_PARAMETERS);
}

TEST_F(PlainRequest, ASubmitWithoutAnEngineIsRefusedWithoutATokenCheck) {
    static int checks = 0;
    checks = 0;
    parvoRegisterAssertCallback([](bool, const char*) { ++checks; });
    parvo_async_token token = 5;
    EXPECT_EQ(parvoSendRequest(nullptr, PARVO_HTTP_GET, "http://127.0.0.1:9/", 0, 0, nullptr, &token),
              PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoDownloadToMemory(nullptr, "http://127.0.0.1:9/", PARVO_TRANSFER_TYPE_DEFAULT, PARVO_PRIORITY_LOW,
                                    nullptr, &token),
              PARVO_ERROR_INVALID_PARAMETERS);
    parvoRegisterAssertCallback(nullptr);
    EXPECT_EQ(token, NOTHING_ASYNC_TOKEN);
    EXPECT_EQ(checks, 0);
}

TEST_F(PlainRequest, ARegistrationLogsItsCallAndItsReturnOnceWhateverItRegisters) {
    test::ParvoLogCapture log;
    EXPECT_EQ(parvoRegisterCompletionCallback(engine, [](parvo_handle, void*) {}), PARVO_ERROR_NONE);
    EXPECT_EQ(parvoRegisterRequestBodyCallback(
                  engine, [](parvo_handle, uint64_t, void*, uint64_t* supplied, uint64_t, void*) { *supplied = 0; },
                  [](parvo_handle, uint64_t* length, void*) { *length = 0; }),
              PARVO_ERROR_NONE);
    for (const std::string name : {"parvoRegisterCompletionCallback", "parvoRegisterRequestBodyCallback"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(log.count(name + " called for instance: "), 1);
        EXPECT_EQ(log.count(name + " returned for instance: "), 1);
    }
}

TEST_F(PlainRequest, ControlCallsKeepTheirBounds) {
    EXPECT_EQ(parvoSetWorkerPoolUpperLimit(engine, 0), PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoSetWorkerPoolUpperLimit(engine, 100), PARVO_ERROR_NONE);
    EXPECT_EQ(parvoSetTargetDataRates(engine, 100, 0), PARVO_ERROR_NONE);
    EXPECT_EQ(parvoSetSystemProxyCredentials(engine, "", "x"), PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoSetSystemProxyCredentials(engine, nullptr, nullptr), PARVO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(parvoClearCache(engine), PARVO_ERROR_NONE);
    parvoSetMultipartUploadThreshold(engine, 1 << 20);
    parvoSetMacNetworkStack(engine, true);
    parvoSetMultipartUploadThreshold(nullptr, 1);
    EXPECT_EQ(parvoClearCache(nullptr), PARVO_ERROR_INVALID_PARAMETERS);
}

TEST_F(PlainRequest, ACancelledRequestEndsWithOneCancellationAtOnce) {
    FaultServer server;
    server.setRules(R"([{"path": "/hang", "fault": {"hang": true}}])");
    ClientRecorder client;
    parvo_async_token token = 0;
    ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/hang").c_str(), 0, 0, &client, &token), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parvoCancel(engine, token), PARVO_ERROR_NONE);
    EXPECT_EQ(client.wait(), Outcome::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(client.terminalCalls, 1);
    EXPECT_EQ(parvoCancel(engine, token), PARVO_ERROR_INVALID_PARAMETERS);
}

TEST_F(PlainRequest, DestroyingTheEngineEndsARequestThatNeverGetsAReply) {
    FaultServer server;
    server.setRules(R"([{"path": "/hang", "fault": {"hang": true}}])");
    ClientRecorder client;
    parvo_async_token token = 0;
    ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/hang").c_str(), 0, 0, &client, &token), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parvoDestroy(&engine), PARVO_ERROR_NONE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The request ends as cancelled before the engine lets go of the client's callbacks.
    EXPECT_EQ(client.terminalCalls, 1);
    EXPECT_EQ(client.outcome, Outcome::cancelled);
}

/// A status-line callback that does not return until the test lets it.
struct BlockedCallback {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool entered = false;
    static inline bool released = false;

    static void block(parvo_handle, const char*, parvo_http_status, const char*, void*) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [] { return released; });
    }
    static void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST_F(PlainRequest, DestroyingTheEngineWaitsForABlockedCallbackNoLongerThanTheTimeOut) {
    FaultServer server;
    parvo_configuration configuration{};
    configuration.logOutputOff = 1;
    configuration.defaultTimeoutSeconds = 1;
    parvo_handle blocked = parvoCreate(&configuration);
    ASSERT_NE(blocked, nullptr);
    registerRecorderCallbacks(blocked);
    parvoRegisterStatusLineCallback(blocked, &BlockedCallback::block);
    const std::weak_ptr<ParvoEngine> object = static_cast<ParvoEngine*>(blocked)->shared_from_this();
    ClientRecorder client;
    parvo_async_token token = 0;
    ASSERT_EQ(parvoSendRequest(blocked, PARVO_HTTP_GET, server.url("/ok").c_str(), 0, 0, &client, &token), 0);
    {
        std::unique_lock lock(BlockedCallback::mutex);
        ASSERT_TRUE(
            BlockedCallback::changed.wait_for(lock, std::chrono::minutes(5), [] { return BlockedCallback::entered; }));
    }
    // Releases the callback long after the bound, so that a destroy that waited for it is seen.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        BlockedCallback::release();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parvoDestroy(&blocked), PARVO_ERROR_NONE);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the callback had its time-out to return";
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(blocked, nullptr);
    releaser.join();
    // Once the callback returned, the engine finishes its teardown and goes, and the client hears nothing more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!object.expired() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(object.expired());
    EXPECT_EQ(client.terminalCalls, 0);
}

TEST_F(PlainRequest, APostWhoseStatusArrivedIsTooLateToCancel) {
    FaultServer server;
    server.setRules(R"([{"path": "/slow", "fault": {"status": 200, "body": "0123456789", "rate": 4}}])");
    ClientRecorder client;
    client.requestBody = "x";
    parvo_async_token token = 0;
    ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_POST, server.url("/slow").c_str(), 0, 0, &client, &token), 0);
    ASSERT_TRUE(client.waitForStatusLine());
    EXPECT_EQ(parvoCancel(engine, token), PARVO_ERROR_TOO_LATE_TO_CANCEL);
    EXPECT_EQ(client.wait(), Outcome::completed);
    EXPECT_EQ(client.body, "0123456789");
}

TEST_F(PlainRequest, ACancelFromInsideTheStatusLineIsTakenAndFromInsideTheCompletionIsTooLate) {
    FaultServer server;
    server.setRules(R"([{"path": "/reply", "fault": {"status": 200, "body": "0123456789"}}])");
    for (const bool fromCompletion : {false, true}) {
        SCOPED_TRACE(fromCompletion ? "from the completion" : "from the status line");
        ClientRecorder client;
        std::atomic<parvo_async_token> token = NOTHING_ASYNC_TOKEN;
        std::atomic<parvo_error> cancelled = -1;
        const auto cancel = [&] {
            while (token == NOTHING_ASYNC_TOKEN)
                std::this_thread::yield();
            cancelled = parvoCancel(engine, token);
        };
        if (fromCompletion) {
            client.onCompletion = cancel;
        } else {
            client.onStatusLine = [&](parvo_http_status) { cancel(); };
        }
        parvo_async_token submitted = 0;
        ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/reply").c_str(), 0, 0, &client, &submitted), 0);
        token = submitted;
        EXPECT_EQ(client.wait(), fromCompletion ? Outcome::completed : Outcome::cancelled);
        EXPECT_EQ(client.terminalCalls, 1);
        EXPECT_EQ(cancelled.load(), fromCompletion ? PARVO_ERROR_TOO_LATE_TO_CANCEL : PARVO_ERROR_NONE);
    }
}

/// Each fault of the server ends the request with exactly one terminal callback and its code.
TEST_F(PlainRequest, EveryServerFaultEndsWithOneCallbackAndItsCode) {
    FaultServer server;
    // One header line longer than a reply's whole header block may be.
    const std::string longHeader =
        R"({"status": 200, "headers": {"X-Long": ")" + std::string(300 * 1024, 'h') + R"("}})";
    // A failure names the step of the exchange at which it came: the wait for the reply, or the reading of its body.
    const struct {
        const char* name;
        const char* fault;
        Outcome outcome;
        parvo_error error;
        parvo_http_status status;
        const char* message;
    } cases[] = {
        {"connection dropped mid-body", R"({"status": 200, "body": "0123456789abcdef", "drop_after": 5})",
         Outcome::failed, PARVO_ERROR_NOT_ENOUGH_DATA, 200, "Read Data Failed: "},
        {"Content-Length longer than the body", R"({"status": 200, "body": "short", "length_extra": 100})",
         Outcome::failed, PARVO_ERROR_NOT_ENOUGH_DATA, 200, "Read Data Failed: "},
        {"a chunked body cut off inside a chunk",
         R"({"status": 200, "body": "0123456789abcdef0123456789", "chunked": 8, "drop_after": 12})", Outcome::failed,
         PARVO_ERROR_NOT_ENOUGH_DATA, 200, "Read Data Failed: "},
        {"a chunked body cut off before its last chunk",
         R"({"status": 200, "body": "0123456789abcdef", "chunked": 8, "drop_after": 16})", Outcome::failed,
         PARVO_ERROR_NOT_ENOUGH_DATA, 200, "Read Data Failed: "},
        {"closed without a reply", R"({"close": true})", Outcome::failed, PARVO_ERROR_NETWORK, 0,
         "Receive Response Failed: "},
        {"closed inside the status line", R"({"status": 200, "body": "x", "cut_headers": -6})", Outcome::failed,
         PARVO_ERROR_NETWORK, 0, "Receive Response Failed: "},
        {"closed inside the headers",
         R"({"status": 200, "body": "x", "headers": {"X-Long": "0123456789"}, "cut_headers": 10})", Outcome::failed,
         PARVO_ERROR_NETWORK, 0, "Failed to Receive HTTP Response"},
        {"a reply that never comes", R"({"hang": true})", Outcome::failed, PARVO_ERROR_TIMEOUT, 0,
         "Receive Response Failed: "},
        {"a body that stalls", R"({"status": 200, "body": "0123456789", "stall_after": 3})", Outcome::failed,
         PARVO_ERROR_TIMEOUT, 200, "Read Data Failed: "},
        {"a body that never ends", R"({"status": 200, "endless": true})", Outcome::failed, PARVO_ERROR_TIMEOUT, 200,
         "Read Data Failed: "},
        {"a server error", R"({"status": 503, "body": "later"})", Outcome::completed, PARVO_ERROR_NONE, 503, ""},
        {"too many requests", R"({"status": 429, "headers": {"Retry-After": "1"}})", Outcome::completed,
         PARVO_ERROR_NONE, 429, ""},
        {"a redirect loop", R"({"redirect": "/fault"})", Outcome::failed, PARVO_ERROR_PLATFORM_STATUS + 12156, 0,
         "Receive Response Failed"},
        {"a flood of headers", R"({"status": 200, "header_flood": 5000})", Outcome::failed,
         PARVO_ERROR_PLATFORM_STATUS + 12181, 0, "Receive Response Failed"},
        {"one header line too long", longHeader.c_str(), Outcome::failed, PARVO_ERROR_PLATFORM_STATUS + 12182, 0,
         "Receive Response Failed"},
        {"a status beyond the known classes", R"({"status": 600})", Outcome::failed, PARVO_ERROR_OPERATION, 0,
         "Unexpected HTTP status 600"},
    };
    for (const auto& [name, fault, outcome, error, status, message] : cases) {
        server.setRules(std::string(R"([{"path": "/fault", "fault": )") + fault + "}]");
        ClientRecorder client;
        client.timeoutSeconds = 1;
        client.resourceTimeoutSeconds = 3;
        EXPECT_EQ(send(PARVO_HTTP_GET, server.url("/fault"), client), outcome) << name;
        EXPECT_EQ(client.terminalCalls, 1) << name;
        EXPECT_EQ(client.error, error) << name << ": " << client.errorMessage;
        if (status) EXPECT_EQ(client.status, status) << name;
        EXPECT_THAT(client.errorMessage, testing::StartsWith(message)) << name;
    }
}

TEST_F(PlainRequest, AnUploadThatTheServerStopsTakingTimesOutWritingItsBody) {
    const SilentListener peer;
    ASSERT_NE(peer.port(), 0);
    ClientRecorder client;
    client.timeoutSeconds = 1;
    client.requestBody = std::string(64 << 20, 'u');
    EXPECT_EQ(send(PARVO_HTTP_PUT, peer.url() + "/stuck", client), Outcome::failed);
    EXPECT_EQ(client.error, PARVO_ERROR_TIMEOUT) << client.errorMessage;
    EXPECT_THAT(client.errorMessage, testing::StartsWith("WriteData Failed: ")) << client.errorMessage;
}

/// A range of a file served with faults of the range protocol: each ends with one callback and its code.
TEST_F(PlainRequest, RangeRepliesThatDoNotFitFailTheRange) {
    char pattern[] = "/tmp/parvo-range-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(root + "/file.bin", std::ios::binary) << content;
    FaultServer server({.root = root});
    const struct {
        const char* name;
        const char* fault;
        Outcome outcome;
        parvo_error error;
    } cases[] = {
        {"a true range", "", Outcome::completed, PARVO_ERROR_NONE},
        {"a wrong Content-Range", R"({"content_range": "bytes 0-49/1000"})", Outcome::failed, PARVO_ERROR_OPERATION},
        {"a part without Content-Range", R"({"status": 206, "body_bytes": 50})", Outcome::failed,
         PARVO_ERROR_OPERATION},
        // The transfer's first range: the whole resource is accepted, from offset 0.
        {"200 to the range", R"({"ignore_range": true})", Outcome::completed, PARVO_ERROR_NONE},
        {"a range cut short", R"({"drop_after": 20})", Outcome::failed, PARVO_ERROR_NOT_ENOUGH_DATA},
    };
    for (const auto& [name, fault, outcome, error] : cases) {
        server.setRules(*fault ? std::string(R"([{"path": "/file.bin", "fault": )") + fault + "}]" : "[]");
        ClientRecorder client;
        client.timeoutSeconds = 2;
        parvo_async_token token = 0;
        ASSERT_EQ(parvoDownloadRangeToMemory(engine, server.url("/file.bin").c_str(), 100, 50, 0, 0, &client, &token),
                  0);
        EXPECT_EQ(client.wait(), outcome) << name << ": " << client.error << " " << client.errorMessage;
        EXPECT_EQ(client.terminalCalls, 1) << name;
        EXPECT_EQ(client.error, error) << name;
        if (outcome == Outcome::completed) EXPECT_EQ(client.body.substr(100, 50), content.substr(100, 50)) << name;
    }
    std::remove((root + "/file.bin").c_str());
    std::remove(root.c_str());
}

TEST_F(PlainRequest, ADownloadToMemoryChecksThatItsOperationFitsItsRange) {
    FaultServer server;
    static std::vector<std::pair<bool, std::string>> checks;
    checks.clear();
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (std::string_view(text).starts_with("_operation == ")) checks.emplace_back(holds, text);
    });
    const struct {
        const char* name;
        bool ranged;
        const char* check;
    } cases[] = {{"the whole resource", false, "_operation == OP_DOWNLOAD"},
                 {"a range", true, "_operation == OP_DOWNLOAD_RANGE"}};
    for (const auto& [name, ranged, check] : cases) {
        checks.clear();
        ClientRecorder client;
        parvo_async_token token = 0;
        const std::string url = server.url("/bytes");
        ASSERT_EQ(ranged ? parvoDownloadRangeToMemory(engine, url.c_str(), 100, 50, PARVO_TRANSFER_TYPE_SERIAL, 0,
                                                      &client, &token)
                         : parvoDownloadToMemory(engine, url.c_str(), PARVO_TRANSFER_TYPE_SERIAL, 0, &client, &token),
                  PARVO_ERROR_NONE)
            << name;
        EXPECT_EQ(client.wait(), Outcome::completed) << name << ": " << client.errorMessage;
        EXPECT_EQ(checks, (std::vector<std::pair<bool, std::string>>{{true, check}})) << name;
    }
    parvoRegisterAssertCallback(nullptr);
}

TEST_F(PlainRequest, NothingListeningIsACannotConnect) {
    ClientRecorder client;
    ASSERT_EQ(send(PARVO_HTTP_GET, "http://127.0.0.1:9/", client), Outcome::failed);
    EXPECT_EQ(client.error, PARVO_ERROR_PLATFORM_STATUS + 12029);
    EXPECT_THAT(client.errorMessage, testing::StartsWith("Send Request Failed: "));
    EXPECT_THAT(client.errorMessage, HasSubstr("WinHTTP Cannot Connect"));
}

TEST_F(PlainRequest, GzipBodiesAreInflatedAndBrokenOnesFail) {
    FaultServer server;
    const struct {
        const char* kind;
        Outcome outcome;
    } cases[] = {{"valid", Outcome::completed},
                 {"corrupt", Outcome::failed},
                 {"truncated", Outcome::failed},
                 {"trailing", Outcome::failed}};
    for (const auto& [kind, outcome] : cases) {
        server.setRules(std::string(R"([{"path": "/gz", "fault": {"status": 200, "body": "inflate me", "gzip": ")") +
                        kind + R"("}}])");
        ClientRecorder client;
        EXPECT_EQ(send(PARVO_HTTP_GET, server.url("/gz"), client, true), outcome) << kind;
        EXPECT_EQ(client.terminalCalls, 1) << kind;
        if (outcome == Outcome::completed) EXPECT_EQ(client.body, "inflate me");
        if (outcome == Outcome::failed) EXPECT_EQ(client.error, PARVO_ERROR_OPERATION) << kind << client.errorMessage;
    }
    const nlohmann::json log = serverLog(server);
    EXPECT_EQ(log[0]["headers"]["Accept-Encoding"], "gzip");
}

TEST_F(PlainRequest, RedirectsAreFollowedWithoutCarryingCredentialsToAnotherHost) {
    FaultServer server;
    const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/landed";
    server.setRules(
        R"([{"path": "/moved", "fault": {"redirect": ")" + elsewhere +
        R"(", "redirect_status": 307}}, {"path": "/to-http", "fault": {"redirect": "http://127.0.0.1:9/"}}])");
    ClientRecorder client;
    client.requestBody = "kept across a 307";
    client.requestHeaders = {{"Authorization", "Bearer secret-token"}, {"X-Plain", "stays"}};
    ASSERT_EQ(send(PARVO_HTTP_POST, server.url("/moved"), client), Outcome::completed);
    const nlohmann::json log = serverLog(server);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["target"], "/landed");
    EXPECT_EQ(log[1]["method"], "POST");
    EXPECT_EQ(log[1]["body"], client.requestBody);
    EXPECT_EQ(log[1]["headers"].count("Authorization"), 0u);
    EXPECT_EQ(log[1]["headers"]["X-Plain"], "stays");
}

TEST_F(PlainRequest, TheUserAndPasswordOfALinkReachItsServerAndNoLogLine) {
    FaultServer server;
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    server.setRules(R"([{"path": "/moved", "fault": {"redirect": "http://other:pass-two@)" + authority +
                    R"(/landed"}}])");
    ParvoLogCapture log;
    ClientRecorder client;
    ASSERT_EQ(send(PARVO_HTTP_GET, "http://user:pass-one@" + authority + "/moved", client), Outcome::completed);
    const nlohmann::json requests = serverLog(server);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["headers"]["Authorization"], "Basic dXNlcjpwYXNzLW9uZQ==");
    EXPECT_EQ(requests[1]["target"], "/landed");
    // The link is logged, without what would let a reader of the log sign in.
    EXPECT_TRUE(log.contains("http://" + authority + "/moved"));
    for (const char* secret : {"pass-one", "pass-two"})
        EXPECT_EQ(log.count(secret), 0) << secret;
}

/// Ten redirects are followed; the eleventh ends the request with a redirect failure, named as the failed receipt of
/// the answer.
TEST_F(PlainRequest, TenRedirectsAreFollowedAndAnEleventhFails) {
    FaultServer server;
    for (const int redirects : {10, 11}) {
        SCOPED_TRACE(std::to_string(redirects) + " redirects");
        std::string rules = "[";
        for (int hop = 0; hop < redirects; ++hop)
            rules += R"({"path": "/r)" + std::to_string(hop) + R"(", "fault": {"redirect": "/r)" +
                     std::to_string(hop + 1) + R"("}}, )";
        rules += R"({"path": "/r)" + std::to_string(redirects) + R"(", "fault": {"status": 200, "body": "end"}}])";
        server.reset();
        server.setRules(rules);
        ClientRecorder client;
        const Outcome outcome = send(PARVO_HTTP_GET, server.url("/r0"), client);
        if (redirects == 10) {
            EXPECT_EQ(outcome, Outcome::completed) << client.errorMessage;
            EXPECT_EQ(client.body, "end");
        } else {
            EXPECT_EQ(outcome, Outcome::failed);
            EXPECT_EQ(int(client.error), PARVO_ERROR_PLATFORM_STATUS + kWinHttpRedirectFailure);
            EXPECT_EQ(client.errorMessage,
                      "Receive Response Failed. WinHTTP Redirect Failure. last error code = 12156 ");
        }
        // The eleventh redirect is not followed.
        EXPECT_EQ(serverLog(server).size(), 11u);
    }
}

TEST_F(PlainRequest, AnIfMatchDecoupledFromItsUrlStaysBehindOnARedirect) {
    FaultServer server;
    for (const bool decoupled : {false, true}) {
        server.reset();
        server.setRules(R"([{"path": "/moved", "fault": {"redirect": "/landed"}}])");
        ClientRecorder client;
        client.requestHeaders = {{"If-Match", "\"version-7\""}};
        if (decoupled) client.requestHeaders.emplace_back("DecoupleSyncServiceIfMatchHeader", "1");
        ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/moved"), client), Outcome::completed) << client.errorMessage;
        const nlohmann::json log = serverLog(server);
        ASSERT_EQ(log.size(), 2u) << decoupled;
        EXPECT_EQ(log[0]["headers"]["If-Match"], "\"version-7\"") << decoupled;
        EXPECT_EQ(log[1]["target"], "/landed") << decoupled;
        EXPECT_EQ(log[1]["headers"].count("If-Match"), decoupled ? 0u : 1u) << decoupled;
        for (const auto& request : log)
            EXPECT_EQ(request["headers"].count("DecoupleSyncServiceIfMatchHeader"), 0u) << decoupled;
    }
}

TEST_F(PlainRequest, ParametersJoinTheQueryOrBecomeTheBodyOfAnEmptyPost) {
    FaultServer server;
    const std::vector<std::pair<std::string, std::string>> parameters = {{"x", "1"}, {"y", ""}, {"a b", "c&d/e"}};
    const std::string encoded = "x=1&a%20b=c%26d%2Fe";
    // A form body writes its blanks as plus signs.
    const std::string form = "x=1&a+b=c%26d%2Fe";
    const struct {
        const char* name;
        parvo_http_verb verb;
        std::string url;
        std::string body;
        std::string target;
        std::string sentBody;
    } cases[] = {
        {"a query", PARVO_HTTP_GET, server.url("/p?a=1"), "", "/p?a=1&" + encoded, ""},
        {"a path", PARVO_HTTP_GET, server.url("/p"), "", "/p?" + encoded, ""},
        {"no path", PARVO_HTTP_GET, server.url(""), "", "/?" + encoded, ""},
        {"an empty post", PARVO_HTTP_POST, server.url("/form"), "", "/form", form},
        {"a post with a body", PARVO_HTTP_POST, server.url("/form"), "kept", "/form?" + encoded, "kept"},
    };
    for (const auto& test : cases) {
        server.reset();
        ClientRecorder client;
        client.requestParameters = parameters;
        client.requestBody = test.body;
        ASSERT_EQ(send(test.verb, test.url, client), Outcome::completed) << test.name << ": " << client.errorMessage;
        const nlohmann::json log = serverLog(server);
        ASSERT_EQ(log.size(), 1u) << test.name;
        EXPECT_EQ(log[0]["target"], test.target) << test.name;
        EXPECT_EQ(log[0]["body"], test.sentBody) << test.name;
    }
}

/// 307 and 308 keep the verb and the body, also over two hops: an empty post whose parameters became its body brings
/// them to the target, as a post brings its own body. 301, 302 and 303 turn the post into a get without a body.
TEST_F(PlainRequest, TheParametersOfAFormPostFollowARedirectThatKeepsItsVerb) {
    FaultServer server;
    const std::string form = "x=1&a+b=c";
    const struct {
        int status;
        bool secondHop;
        std::string body;
        const char* method;
        std::string sentBody;
    } cases[] = {
        {307, false, "", "POST", form},       {308, false, "", "POST", form}, {307, true, "", "POST", form},
        {307, false, "kept", "POST", "kept"}, {303, false, "", "GET", ""},    {302, false, "", "GET", ""},
        {301, false, "", "GET", ""},
    };
    for (const auto& test : cases) {
        const std::string name = std::to_string(test.status) + (test.secondHop ? " twice" : "") + " " + test.body;
        server.reset();
        const std::string first = test.secondHop ? "/hop" : "/landed";
        server.setRules(R"([{"path": "/form", "fault": {"redirect": ")" + first + R"(", "redirect_status": )" +
                        std::to_string(test.status) + R"(}}, {"path": "/hop", "fault": {"redirect": "/landed", )" +
                        R"("redirect_status": 308}}])");
        ClientRecorder client;
        client.requestParameters = {{"x", "1"}, {"a b", "c"}};
        client.requestBody = test.body;
        ASSERT_EQ(send(PARVO_HTTP_POST, server.url("/form"), client), Outcome::completed)
            << name << ": " << client.errorMessage;
        const nlohmann::json log = serverLog(server);
        ASSERT_EQ(log.size(), test.secondHop ? 3u : 2u) << name;
        EXPECT_EQ(log[0]["body"], test.body.empty() ? form : test.body) << name;
        const nlohmann::json& landed = log.back();
        EXPECT_EQ(landed["target"], "/landed") << name;
        EXPECT_EQ(landed["method"], test.method) << name;
        EXPECT_EQ(landed["body"], test.sentBody) << name;
    }
}

TEST_F(PlainRequest, HeadersThatCouldInjectAnotherAreRefused) {
    FaultServer server;
    ClientRecorder client;
    client.requestHeaders = {{"X-Evil", "value\r\nInjected: yes"}};
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/h"), client), Outcome::failed);
    EXPECT_EQ(client.error, PARVO_ERROR_PLATFORM_STATUS + 12153);
    EXPECT_TRUE(serverLog(server).empty());
}

TEST_F(PlainRequest, APairCountAboveTheCapacityIsClamped) {
    FaultServer server;
    ClientRecorder client;
    for (int i = 0; i < PARVO_HEADER_CAPACITY; ++i)
        client.requestHeaders.emplace_back("X-H" + std::to_string(i), "v");
    client.requestHeaderCount = 100000;
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/many"), client), Outcome::completed);
    const nlohmann::json headers = serverLog(server)[0]["headers"];
    EXPECT_EQ(headers.count("X-H63"), 1u);
}

TEST_F(PlainRequest, AResponseBodyReachesTheClientInPiecesOfAtMostAMegabyte) {
    FaultServer server;
    server.setRules(R"([{"path": "/large", "fault": {"body_bytes": 2621440}}])");
    ClientRecorder client;
    std::vector<uint64_t> pieces;
    uint64_t before = 0;
    client.onBody = [&](uint64_t received) {
        pieces.push_back(received - before);
        before = received;
    };
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/large"), client), Outcome::completed);
    EXPECT_EQ(pieces, (std::vector<uint64_t>{1048576, 1048576, 524288}));
    EXPECT_EQ(client.body, std::string(2621440, 'x'));
}

TEST_F(PlainRequest, AThrottledResponseIsReadInBlocksOfTheRatesShareSoThatNoPauseOutlastsASecond) {
    // At 1 KiB a second a block is the smallest receive buffer, 1 KiB, which the throttle pays for with at most a
    // second's pause; a read of a larger buffer would hold the worker, and a cancellation, for many seconds. A request
    // that began unthrottled reads 32 KiB at a time, and a rate set before its body came is paid for in blocks of the
    // new rate's share all the same.
    for (const bool rateSetWhileRunning : {false, true}) {
        ASSERT_EQ(parvoSetTargetDataRates(engine, 0, 0), PARVO_ERROR_NONE);
        ParvoLogCapture log;
        FaultServer server;
        // The server holds its answer until it is released, so that the rate is set before the body comes.
        server.setRules(R"([{"path": "/slow", "fault": {"hold": true, "body_bytes": 65536}}])");
        if (!rateSetWhileRunning) ASSERT_EQ(parvoSetTargetDataRates(engine, 0, 1), PARVO_ERROR_NONE);
        ClientRecorder client;
        parvo_async_token token = 0;
        ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/slow").c_str(), PARVO_PRIORITY_NORMAL, 0,
                                   &client, &token),
                  PARVO_ERROR_NONE);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        if (rateSetWhileRunning) {
            while (serverLog(server).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(parvoSetTargetDataRates(engine, 0, 1), PARVO_ERROR_NONE);
        }
        server.release();
        const std::string pause = "StatsAggregator sleeping for ";
        while (log.count(pause) < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<long> pauses;
        for (const auto& line : log.lines()) {
            if (line.starts_with(pause)) pauses.push_back(std::stol(line.substr(pause.size())));
        }
        ASSERT_GE(pauses.size(), 3u) << rateSetWhileRunning;
        for (const long milliseconds : pauses)
            EXPECT_LE(milliseconds, 1000) << "a pause of the throttle outlasts the second that one block is worth"
                                          << (rateSetWhileRunning ? ", for a rate set while the request ran" : "");
        EXPECT_EQ(parvoCancel(engine, token), PARVO_ERROR_NONE);
        EXPECT_EQ(client.wait(), Outcome::cancelled);
    }
}

TEST_F(PlainRequest, AnAnswerThatComesBeforeTheWholeBodyWentReachesTheClientAsTheServerSentIt) {
    FaultServer server;
    server.setRules(R"([{"path": "/early", "fault": {"answer_unread": true, "status": 413, "body": "too large"}}])");
    ClientRecorder client;
    client.requestBody = std::string(8 << 20, 'p');
    ASSERT_EQ(send(PARVO_HTTP_POST, server.url("/early"), client), Outcome::completed);
    EXPECT_EQ(client.status, 413);
    EXPECT_EQ(client.body.size(), 9u);
    EXPECT_EQ(client.body, "too large");
}

TEST_F(PlainRequest, ABodyThatIsNotWhatTheClientAnnouncedFailsTheRequestWithoutSendingIt) {
    FaultServer server;
    const struct {
        parvo_http_verb verb;
        size_t bodySize;
        uint64_t announced;
        uint64_t reported; ///< what the body callback claims to have written, 0 for the truth
        parvo_error error;
        const char* message;
    } cases[] = {
        {PARVO_HTTP_PUT, 4096, 4096, 64ull << 20, PARVO_ERROR_TOO_MUCH_DATA,
         "Data source failed with reason: Request body callback reported 67108864 bytes for a buffer of 4096"},
        {PARVO_HTTP_POST, 10, 10, 11, PARVO_ERROR_TOO_MUCH_DATA,
         "Data source failed with reason: Request body callback reported 11 bytes for a buffer of 10"},
        {PARVO_HTTP_POST, 10, 20, 0, PARVO_ERROR_NOT_ENOUGH_DATA,
         "Data Source incomplete: 10 bytes received from 20 expected.\n"},
        {PARVO_HTTP_POST, 20, 10, 0, PARVO_ERROR_TOO_MUCH_DATA,
         "Data Source provided too much data: 11 bytes received but 10 expected.\n"},
    };
    for (const auto& [verb, bodySize, announced, reported, error, message] : cases) {
        server.reset();
        ClientRecorder client;
        client.requestBody = std::string(bodySize, 'o');
        client.announcedBodyLength = announced;
        client.overstatedBodyCount = reported;
        EXPECT_EQ(send(verb, server.url("/announced"), client), Outcome::failed) << bodySize << " for " << announced;
        EXPECT_EQ(client.terminalCalls, 1);
        EXPECT_EQ(client.error, error) << client.errorMessage;
        EXPECT_EQ(client.errorMessage, message);
        for (const auto& request : serverLog(server))
            EXPECT_NE(request["body_size"], announced) << "a body of the announced length reached the server";
    }
}

TEST_F(PlainRequest, CallbacksThatThrowOrDestroyTheEngineLeaveItWhole) {
    FaultServer server;
    ClientRecorder thrower;
    thrower.throwOnCompletion = true;
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/t"), thrower), Outcome::completed);
    ClientRecorder next;
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/t"), next), Outcome::completed);

    ClientRecorder destroyer;
    destroyer.destroyOnCompletion = true;
    destroyer.engineToDestroy = &engine;
    ASSERT_EQ(send(PARVO_HTTP_GET, server.url("/t"), destroyer), Outcome::completed);
    EXPECT_EQ(destroyer.destroyResult, PARVO_ERROR_NONE);
    EXPECT_EQ(engine, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

/// TLS through a CA made for the test: the engine trusts it through its internal hook, and each broken certificate
/// fails with its own detail.
TEST_F(PlainRequest, TlsFailuresNameTheirCause) {
    const std::string folder = FaultServer::certificateFolder();
    SharedConnection::setTrustedCertificateFile(folder + "/ca.pem");
    // The engine speaks TLS 1.2 alone: neither the older protocols nor 1.3.
    const struct {
        const char* certificate;
        const char* tlsMin;
        const char* tlsMax;
        Outcome outcome;
        const char* detail;
    } cases[] = {{"good", "", "1.3", Outcome::completed, ""},
                 {"unknown-ca", "", "1.3", Outcome::failed, "INVALID_CA."},
                 {"expired", "", "1.3", Outcome::failed, "CERT_DATE_INVALID."},
                 {"wrong-name", "", "1.3", Outcome::failed, "CERT_CN_INVALID."},
                 // A handshake that fails on the protocol is no fault of the certificate.
                 {"good", "", "1.1", Outcome::failed, "SECURITY_CHANNEL_ERROR."},
                 {"good", "1.3", "1.3", Outcome::failed, "SECURITY_CHANNEL_ERROR."}};
    for (const auto& [certificate, tlsMin, tlsMax, outcome, detail] : cases) {
        FaultServer server({.certificate = folder + "/" + certificate + ".pem",
                            .key = folder + "/" + certificate + ".key",
                            .tlsMax = tlsMax,
                            .tlsMin = tlsMin});
        ClientRecorder client;
        ParvoLogCapture log;
        EXPECT_EQ(send(PARVO_HTTP_GET, server.url("/secure"), client), outcome)
            << certificate << " " << tlsMin << "-" << tlsMax;
        if (outcome == Outcome::failed) {
            EXPECT_EQ(client.error, PARVO_ERROR_PLATFORM_STATUS + 12175) << certificate << client.errorMessage;
            EXPECT_THAT(client.errorMessage, testing::StartsWith(std::string(detail) + " ")) << certificate;
            EXPECT_EQ(log.count(std::string("WinHTTP Secure failure. ") + detail), 1) << certificate;
        }
        // An authority that nobody trusts is worth its own warning; other failures are not that.
        EXPECT_EQ(log.count("SSL certificate signed by unknown CA"), std::string(detail) == "INVALID_CA." ? 1 : 0)
            << certificate;
    }
    FaultServer downgrade({.certificate = folder + "/good.pem", .key = folder + "/good.key"});
    downgrade.setRules(R"([{"path": "/down", "fault": {"redirect": "http://127.0.0.1:9/plain"}}])");
    ClientRecorder refused;
    EXPECT_EQ(send(PARVO_HTTP_GET, downgrade.url("/down"), refused), Outcome::failed);
    EXPECT_EQ(refused.error, PARVO_ERROR_PLATFORM_STATUS + 12156);

    FaultServer untrusted({.certificate = folder + "/unknown-ca.pem", .key = folder + "/unknown-ca.key"});
    ClientRecorder relaxed;
    relaxed.validateCertificates = false;
    EXPECT_EQ(send(PARVO_HTTP_GET, untrusted.url("/secure"), relaxed), Outcome::completed);
    SharedConnection::setTrustedCertificateFile("");
}

TEST(ConnectionPool, AnEntryIsSharedWhileHeldAndMadeAnewAfter) {
    ConnectionPool pool;
    auto first = pool.getPoolEntry("127.0.0.1", 80);
    EXPECT_EQ(pool.getPoolEntry("127.0.0.1", 80), first);
    EXPECT_TRUE(first->isConnected());
    EXPECT_EQ(first->key(), "127.0.0.1:80");
    // Another port, or the same host written otherwise, is another server.
    const auto secure = pool.getPoolEntry("127.0.0.1", 443);
    const auto named = pool.getPoolEntry("localhost", 80);
    EXPECT_NE(secure, first);
    EXPECT_NE(named, first);
    EXPECT_EQ(pool.size(), 3u);

    const std::weak_ptr<PoolEntry> released = first;
    first.reset();
    EXPECT_TRUE(released.expired());
    const auto again = pool.getPoolEntry("127.0.0.1", 80);
    EXPECT_EQ(again->key(), "127.0.0.1:80");
    EXPECT_EQ(pool.size(), 3u);

    for (const int32_t port : {-1, 65536})
        EXPECT_THROW(pool.getPoolEntry("127.0.0.1", port), std::overflow_error) << port;
    EXPECT_EQ(pool.size(), 3u);

    // An entry that cannot connect is handed out all the same, for its request to fail with.
    test::ParvoLogCapture log;
    const auto unconnected = pool.getPoolEntry("", 8080);
    ASSERT_NE(unconnected, nullptr);
    EXPECT_FALSE(unconnected->isConnected());
    EXPECT_EQ(log.count("Failed to connect Pool Entry to: :8080"), 1);
    EXPECT_EQ(log.tagOf("Failed to connect Pool Entry to:"), "parvo::ConnectionPool::createNewPoolEntry");
}

TEST(RequestTimeouts, EveryTimeOutWhoseMillisecondsFitThirtyTwoBitsIsALimit) {
    const struct {
        uint32_t seconds;
        std::optional<std::chrono::seconds> limit;
    } cases[] = {{0, std::nullopt},
                 {1, std::chrono::seconds(1)},
                 {30, std::chrono::seconds(30)},
                 {4294967, std::chrono::seconds(4294967)},
                 {4294968, std::nullopt},
                 {UINT32_MAX, std::nullopt}};
    for (const auto& [seconds, limit] : cases)
        EXPECT_EQ(WParvoRequest::timeoutLimit(seconds), limit) << seconds;
}

TEST(ParvoTexts, ErrorAndStatusTextsFollowTheirTables) {
    // 31 and 39 are produced, and their messages say what happened, but the table gives them no text.
    for (const parvo_error unnamed : {30, 31, 38, 39, 43, -1, 99999})
        EXPECT_STREQ(parvoErrorString(unnamed), "Unrecognised parvo_error") << unnamed;
    EXPECT_STREQ(parvoErrorString(100000), "Platform Status");
    EXPECT_STREQ(parvoErrorString(PARVO_ERROR_SQLITE_FOREIGN_KEY), "SQLite foreign key check failed");
    EXPECT_STREQ(parvoHTTPStatusString(199), "Unrecognised parvo_http_status");
    EXPECT_STREQ(parvoHTTPStatusString(600), "Unrecognised parvo_http_status");
    EXPECT_STREQ(parvoHTTPStatusString(299), "HTTP Status 2xx (Success)");
    EXPECT_STREQ(parvoHTTPStatusString(404), "HTTP Status 4xx (Client Error)");
    EXPECT_STREQ(parvoVersion(), "0.17.6");
}

} // namespace

TEST_F(PlainRequest, AnErrorAfterTheFirstOfAnAttemptIsOnlyLogged) {
    FaultServer server;
    server.setRules(R"([{"path": "/cut", "fault": {"status": 503, "body": "0123456789abcdef", "drop_after": 5}}])");
    ParvoLogCapture log;
    ClientRecorder client;
    client.timeoutSeconds = 1;
    EXPECT_EQ(send(PARVO_HTTP_GET, server.url("/cut"), client), Outcome::completed) << client.errorMessage;
    EXPECT_EQ(client.terminalCalls, 1);
    EXPECT_EQ(client.status, 503);
    EXPECT_EQ(log.count("ParvoRequest (GET to " + server.url("/cut") + ") Secondary Error: 27 Read Data Failed: "), 1)
        << testing::PrintToString(log.lines());
}

TEST_F(PlainRequest, ACompressedDownloadIsInflatedAndOnlyAWholeFileKeepsItsEntityHeaders) {
    FaultServer server;
    // Many times longer than its compressed form, which is all that the reply's Content-Length tells.
    std::string body;
    for (int copy = 0; copy < 200; ++copy)
        body += "inflate me ";
    server.setRules(R"([{"path": "/gz", "fault": {"status": 200, "body": ")" + body +
                    R"(", "gzip": "valid", "headers": {"ETag": "\"v1\""}}}])");
    // The headers of a chunk describe the compressed reply, not the file that the chunks make.
    const struct {
        const char* name;
        parvo_transfer_type type;
        bool entityHeadersKept;
    } cases[] = {{"a whole file", PARVO_TRANSFER_TYPE_SERIAL, true}, {"in chunks", PARVO_TRANSFER_TYPE_CHUNKED, false}};
    for (const auto& [name, type, entityHeadersKept] : cases) {
        char pattern[] = "/tmp/parvo-gz-XXXXXX";
        const std::string root = ::mkdtemp(pattern);
        const std::string target = root + "/out.bin";
        ClientRecorder client;
        client.timeoutSeconds = 2;
        parvo_async_token token = 0;
        ASSERT_EQ(parvoDownloadWithSizeAndCompression(engine, server.url("/gz").c_str(), target.c_str(), type,
                                                      PARVO_PRIORITY_NORMAL, -1, true, &client, &token),
                  PARVO_ERROR_NONE);
        EXPECT_EQ(client.wait(), Outcome::completed) << name << ": " << client.errorMessage;
        std::ifstream file(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), body) << name;
        for (const char* header : {"ETag", "Content-Encoding", "Content-Length"}) {
            const bool kept =
                std::ranges::any_of(client.responseHeaders, [&](const auto& pair) { return pair.first == header; });
            EXPECT_EQ(kept, entityHeadersKept) << name << ": " << header;
        }
        EXPECT_TRUE(std::ranges::any_of(client.responseHeaders, [](const auto& pair) {
            return pair.first == "Server";
        })) << name;
        std::remove(target.c_str());
        std::remove(root.c_str());
    }
}
