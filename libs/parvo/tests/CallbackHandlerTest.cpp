#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/SerialTransfer.h"

using namespace parvo;

namespace {

struct Calls {
    std::atomic<int> headers = 0;
    std::atomic<int> completions = 0;
    std::atomic<int> errors = 0;
    std::atomic<int> cancellations = 0;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    std::mutex mutex;
};

/// A handler over an engine of its own whose registry holds functions that count into `Calls`.
class CallbackHandler : public testing::Test {
protected:
    void SetUp() override {
        parvo_configuration configuration{};
        configuration.logOutputOff = 1;
        configuration.strategyIntervalMs = 2000;
        engine = std::make_shared<ParvoEngineImpl>(&configuration);
        auto registry = engine->callbackRegistry();
        registry->set<CallbackSlot::addHeader>(
            [](parvo_handle, parvo_pair* entries, unsigned, unsigned* count, void* context) {
                ++static_cast<Calls*>(context)->headers;
                std::strcpy(entries[0].name, "X-Once");
                std::strcpy(entries[0].value, "1");
                *count = 1;
            });
        registry->set<CallbackSlot::completion>(
            [](parvo_handle, void* context) { ++static_cast<Calls*>(context)->completions; });
        registry->set<CallbackSlot::error>(
            [](parvo_handle, parvo_error, const char*, void* context) { ++static_cast<Calls*>(context)->errors; });
        registry->set<CallbackSlot::cancellation>(
            [](parvo_handle, void* context) { ++static_cast<Calls*>(context)->cancellations; });
        registry->set<CallbackSlot::progress>([](parvo_handle, uint64_t done, uint64_t total, void* context) {
            auto* calls = static_cast<Calls*>(context);
            std::lock_guard lock(calls->mutex);
            calls->progress.emplace_back(done, total);
        });
        handler = std::make_shared<ClientCallbackHandler>(engine.get(), registry, &calls);
    }

    Calls calls;
    std::shared_ptr<ParvoEngineImpl> engine;
    std::shared_ptr<ClientCallbackHandler> handler;
};

TEST_F(CallbackHandler, OnceOnlyQuestionsAskTheClientOnceEvenFromManyThreads) {
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i)
        askers.emplace_back([&] { EXPECT_EQ(handler->invokeRequestHeadersCallback().size(), 1u); });
    for (auto& asker : askers)
        asker.join();
    EXPECT_EQ(calls.headers, 1);
}

/// A handler whose client has no headers for the first question, and has them from the second on.
class LateHeaders : public ClientCallbackHandler {
public:
    using ClientCallbackHandler::ClientCallbackHandler;
    HeaderList invokeRequestHeadersCallback() override {
        return ++asked == 1 ? HeaderList{} : HeaderList{{"X-Late", "ready"}, {"accept-encoding", "identity"}};
    }
    int asked = 0;
};

TEST_F(CallbackHandler, ATransferAsksForTheRequestHeadersAgainWhileItHasNone) {
    const auto late = std::make_shared<LateHeaders>(engine.get(), engine->callbackRegistry(), &calls);
    const auto transfer =
        std::make_shared<SerialTransfer>(engine.get(), &engine->sharedConnection(), PARVO_HTTP_GET, "http://127.0.0.1/",
                                         PARVO_TRANSFER_TYPE_SERIAL, PARVO_PRIORITY_NORMAL, true, late);
    EXPECT_TRUE(transfer->getRequestHeaders().empty());
    EXPECT_TRUE(transfer->shouldRequestCompression());
    const HeaderList expected{{"X-Late", "ready"}, {"accept-encoding", "identity"}};
    EXPECT_EQ(transfer->getRequestHeaders(), expected);
    EXPECT_FALSE(transfer->shouldRequestCompression()) << "the client's own Accept-Encoding is sent in place of gzip";
    // Once the transfer holds headers, it keeps them.
    EXPECT_EQ(transfer->getRequestHeaders(), expected);
    EXPECT_EQ(late->asked, 2);
}

TEST_F(CallbackHandler, OnlyTheFirstTerminalCallbackReachesTheClient) {
    handler->invokeErrorCallback(makeParvoError(PARVO_ERROR_NETWORK, "first"));
    handler->invokeCompletionCallback();
    handler->invokeCancellationCallback();
    EXPECT_EQ(calls.errors, 1);
    EXPECT_EQ(calls.completions + calls.cancellations, 0);

    auto other = std::make_shared<ClientCallbackHandler>(engine.get(), engine->callbackRegistry(), &calls);
    EXPECT_TRUE(other->markCancelled(true));
    EXPECT_TRUE(other->markCancelled(false));
    EXPECT_FALSE(other->markCancelled(true));
    auto errorCancelled = std::make_shared<ClientCallbackHandler>(engine.get(), engine->callbackRegistry(), &calls);
    errorCancelled->markCancelled(true);
    errorCancelled->invokeCancellationCallback();
    EXPECT_EQ(calls.cancellations, 0);
}

/// A plain request cancelled or failed before the scheduler took it sends nothing: it hands out one item that does
/// nothing, so that it still hears its end, and that end tells the client why.
TEST_F(CallbackHandler, APlainRequestEndedBeforeItWasTakenSendsNothingAndEndsOnce) {
    const struct {
        const char* name;
        parvo_http_verb verb;
        bool userCancel;
        int cancellations, errors;
    } cases[] = {
        {"a user cancel of a GET", PARVO_HTTP_GET, true, 1, 0},
        {"a user cancel of a POST", PARVO_HTTP_POST, true, 1, 0},
        {"an error", PARVO_HTTP_GET, false, 0, 1},
    };
    for (const auto& test : cases) {
        Calls ended;
        const auto own = std::make_shared<ClientCallbackHandler>(engine.get(), engine->callbackRegistry(), &ended);
        const auto transfer = std::make_shared<SerialTransfer>(engine.get(), &engine->sharedConnection(), test.verb,
                                                               "http://127.0.0.1:9/", PARVO_TRANSFER_TYPE_SERIAL,
                                                               PARVO_PRIORITY_NORMAL, false, own);
        EXPECT_TRUE(transfer->isCancellable()) << test.name;
        if (test.userCancel)
            EXPECT_EQ(transfer->cancel(false), PARVO_ERROR_NONE) << test.name;
        else
            transfer->setError(makeParvoError(PARVO_ERROR_NETWORK, "gone"));
        // Still one item to hand out, so that the scheduler comes back for it.
        EXPECT_EQ(transfer->getAvailableWorkCount(), 1u) << test.name;
        Work* work = transfer->getNextWork();
        EXPECT_NE(dynamic_cast<NullWork*>(work), nullptr) << test.name << ": no request is made";
        EXPECT_EQ(transfer->getAvailableWorkCount(), 0u) << test.name;
        EXPECT_FALSE(transfer->isCancellable()) << test.name;
        EXPECT_FALSE(transfer->isFinished()) << test.name;
        work->run();
        EXPECT_TRUE(transfer->onFinish(work)) << test.name;
        EXPECT_EQ(transfer->getActiveWorkCount(), 0u) << test.name;
        EXPECT_EQ(transfer->getAvailableWorkCount(), 0u) << test.name;
        EXPECT_EQ(ended.cancellations, test.cancellations) << test.name;
        EXPECT_EQ(ended.errors, test.errors) << test.name;
        EXPECT_EQ(ended.completions, 0) << test.name;
    }
}

/// A client whose completion callback throws, and whose error callback records what it is told.
class ThrowingCompletion : public ClientCallbackHandler {
public:
    ThrowingCompletion(ParvoEngineImpl* engine, std::shared_ptr<CallbackRegistry> registry, bool standard)
        : ClientCallbackHandler(engine, std::move(registry), nullptr), m_standard(standard) {}
    void invokeCompletionCallback() override {
        if (m_standard) throw std::runtime_error("disk full");
        throw 7;
    }
    void invokeErrorCallback(const ErrorPtr& error) override { told.emplace_back(error->code(), error->message()); }
    std::vector<std::pair<parvo_error, std::string>> told;

private:
    bool m_standard;
};

TEST_F(CallbackHandler, WhatAClientsEndingCallbackThrowsEndsThePlainRequestWithAnOperationError) {
    const struct {
        bool standard;
        const char* message;
    } cases[] = {
        {true, "onFinish - Unexpected exception caught: disk full"},
        {false, "onFinish - Unknown exception caught"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        const auto client =
            std::make_shared<ThrowingCompletion>(engine.get(), engine->callbackRegistry(), test.standard);
        const auto transfer = std::make_shared<SerialTransfer>(
            engine.get(), &engine->sharedConnection(), PARVO_HTTP_GET, "http://127.0.0.1:9/",
            PARVO_TRANSFER_TYPE_SERIAL, PARVO_PRIORITY_NORMAL, false, client);
        Work* request = transfer->getNextWork();
        ASSERT_EQ(dynamic_cast<NullWork*>(request), nullptr);
        EXPECT_TRUE(transfer->onFinish(request)) << "the transfer still ends";
        EXPECT_EQ(transfer->getActiveWorkCount(), 0u);
        EXPECT_EQ(client->told,
                  (std::vector<std::pair<parvo_error, std::string>>{{PARVO_ERROR_OPERATION, test.message}}));
    }
}

TEST_F(CallbackHandler, ProgressIsThrottledAndCompletionReportsTheRest) {
    handler->setExpectedBytes(1000);
    for (int i = 0; i < 5; ++i)
        handler->invokeProgressCallback(100, false);
    handler->invokeCompletionCallback();
    std::lock_guard lock(calls.mutex);
    ASSERT_EQ(calls.progress.size(), 2u);
    EXPECT_EQ(calls.progress[0], (std::pair<uint64_t, uint64_t>{100, 1000}));
    EXPECT_EQ(calls.progress[1], (std::pair<uint64_t, uint64_t>{1000, 1000}));
    EXPECT_EQ(calls.completions, 1);
}

TEST_F(CallbackHandler, AProgressCallbackRegisteredDuringATransferCountsFromItsStart) {
    auto registry = engine->callbackRegistry();
    const auto progress = registry->get<CallbackSlot::progress>();
    registry->set<CallbackSlot::progress>(nullptr);
    handler->setExpectedBytes(1000);
    for (int i = 0; i < 3; ++i)
        handler->invokeProgressCallback(100, false);
    registry->set<CallbackSlot::progress>(progress);
    handler->invokeProgressCallback(100, false);
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{400, 1000}}));
}

TEST_F(CallbackHandler, TheLastProgressBeforeCompletionTellsWhatWasTransferred) {
    using Report = std::pair<uint64_t, uint64_t>;
    const struct {
        const char* name;
        uint64_t expected;
        int reads;
        uint64_t bytes;
        std::vector<Report> reports;
    } cases[] = {
        {"every byte counted while the reports waited", 1000, 10, 100, {{100, 1000}, {1000, 1000}}},
        {"a body of unknown size", 0, 3, 100, {{100, 0}, {300, 0}}},
        {"the first report was the whole", 1000, 1, 1000, {{1000, 1000}}},
    };
    for (const auto& [name, expected, reads, bytes, reports] : cases) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(calls.mutex);
            calls.progress.clear();
        }
        auto transfer = std::make_shared<ClientCallbackHandler>(engine.get(), engine->callbackRegistry(), &calls);
        transfer->setExpectedBytes(expected);
        for (int read = 0; read < reads; ++read)
            transfer->invokeProgressCallback(bytes, false);
        transfer->invokeCompletionCallback();
        std::lock_guard lock(calls.mutex);
        EXPECT_EQ(calls.progress, reports);
    }
}

TEST_F(CallbackHandler, NothingReachesTheClientOnceTheEngineRanDown) {
    engine->deinit();
    handler->invokeCompletionCallback();
    EXPECT_TRUE(handler->invokeRequestHeadersCallback().empty());
    EXPECT_EQ(calls.completions, 0);
}

/// What one client answers to the questions of its transfer, and what it has been told.
struct Answers {
    parvo_server_type serverType = PARVO_SERVER_TYPE_DEFAULT;
    unsigned timeout = 0;
    unsigned resourceTimeout = 0;
    std::atomic<int> asked = 0;
    std::vector<std::vector<std::string>> headerSets;
    std::vector<parvo_http_status> statusLines;
};

Answers& answersOf(void* context) {
    return *static_cast<Answers*>(context);
}

TEST_F(CallbackHandler, OnceOnlyAnswersAreTakenByTheirRules) {
    auto registry = engine->callbackRegistry();
    registry->set<CallbackSlot::setServerType>([](parvo_handle, parvo_server_type* type, void* context) {
        ++answersOf(context).asked;
        *type = answersOf(context).serverType;
    });
    registry->set<CallbackSlot::setTimeout>([](parvo_handle, unsigned* seconds, void* context) {
        ++answersOf(context).asked;
        *seconds = answersOf(context).timeout;
    });
    registry->set<CallbackSlot::setTimeoutResource>([](parvo_handle, unsigned* seconds, void* context) {
        ++answersOf(context).asked;
        *seconds = answersOf(context).resourceTimeout;
    });
    const auto makeHandler = [&](Answers& answers) {
        return std::make_shared<ClientCallbackHandler>(engine.get(), registry, &answers);
    };

    // Only the four server types that exist are taken; any other answer stands for the default, with a warning.
    const struct {
        parvo_server_type answer;
        parvo_server_type taken;
    } serverTypes[] = {{PARVO_SERVER_TYPE_DEFAULT, PARVO_SERVER_TYPE_DEFAULT},
                       {static_cast<parvo_server_type>(1), PARVO_SERVER_TYPE_DEFAULT},
                       {PARVO_SERVER_TYPE_SYNC_SERVICE, PARVO_SERVER_TYPE_SYNC_SERVICE},
                       {PARVO_SERVER_TYPE_STORAGE_SERVICE, PARVO_SERVER_TYPE_STORAGE_SERVICE},
                       {PARVO_SERVER_TYPE_CONTENT_SERVICE, PARVO_SERVER_TYPE_CONTENT_SERVICE},
                       {static_cast<parvo_server_type>(7), PARVO_SERVER_TYPE_DEFAULT}};
    for (const auto& [answer, taken] : serverTypes) {
        Answers answers;
        answers.serverType = answer;
        const auto asking = makeHandler(answers);
        EXPECT_EQ(asking->invokeSetServerTypeCallback(), taken) << answer;
        EXPECT_EQ(asking->invokeSetServerTypeCallback(), taken) << answer;
        EXPECT_EQ(answers.asked, 1) << answer;
    }

    // A time-out of 0 keeps the engine's default; another answer holds for every later question.
    const uint32_t defaultTimeout = engine->defaultTimeout();
    for (const unsigned answer : {0u, 12u}) {
        Answers answers;
        answers.timeout = answer;
        const auto asking = makeHandler(answers);
        const uint32_t expected = answer != 0 ? answer : defaultTimeout;
        EXPECT_EQ(asking->invokeSetTimeoutCallback(), expected) << answer;
        EXPECT_EQ(asking->invokeSetTimeoutCallback(), expected) << answer;
        EXPECT_EQ(answers.asked, 1) << answer;
    }

    // The resource time-out answers the asking call alone; every later question gets the configured one.
    const uint32_t configured = engine->configuration().resourceTimeoutSeconds;
    ASSERT_NE(configured, 5u);
    for (const unsigned answer : {0u, 5u}) {
        Answers answers;
        answers.resourceTimeout = answer;
        const auto asking = makeHandler(answers);
        EXPECT_EQ(asking->invokeSetTimeoutResourceCallback(), answer != 0 ? answer : configured) << answer;
        EXPECT_EQ(asking->invokeSetTimeoutResourceCallback(), configured) << answer;
        EXPECT_EQ(answers.asked, 1) << answer;
    }

    // A cancelled transfer asks nothing, and asks later neither.
    Answers cancelledAnswers;
    cancelledAnswers.serverType = PARVO_SERVER_TYPE_SYNC_SERVICE;
    const auto cancelled = makeHandler(cancelledAnswers);
    cancelled->markCancelled(false);
    EXPECT_EQ(cancelled->invokeSetServerTypeCallback(), PARVO_SERVER_TYPE_DEFAULT);
    EXPECT_EQ(cancelledAnswers.asked, 0);
}

TEST_F(CallbackHandler, HeadersOfOneSuccessAndOneFailureAndOneStatusLineReachTheClient) {
    auto registry = engine->callbackRegistry();
    registry->set<CallbackSlot::responseHeader>(
        [](parvo_handle, const parvo_const_char_pair* headers, unsigned count, void* context) {
            std::vector<std::string> names;
            for (unsigned i = 0; i < count; ++i)
                names.emplace_back(headers[i].name);
            answersOf(context).headerSets.push_back(names);
        });
    registry->set<CallbackSlot::statusLine>([](parvo_handle, const char*, parvo_http_status status, const char*,
                                               void* context) { answersOf(context).statusLines.push_back(status); });
    const HeaderList success = {{"X-Success", "1"}};
    const HeaderList failure = {{"X-Failure", "1"}};

    // A success's headers, then a failure's: both. Two more of either: neither.
    Answers successFirst;
    const auto first = std::make_shared<ClientCallbackHandler>(engine.get(), registry, &successFirst);
    for (const bool failed : {false, true, false, true})
        first->invokeResponseHeaderCallback(failed ? failure : success, failed);
    EXPECT_EQ(successFirst.headerSets, (std::vector<std::vector<std::string>>{{"X-Success"}, {"X-Failure"}}));

    // A failure's headers first: no success's after them.
    Answers failureFirst;
    const auto second = std::make_shared<ClientCallbackHandler>(engine.get(), registry, &failureFirst);
    for (const bool failed : {true, false})
        second->invokeResponseHeaderCallback(failed ? failure : success, failed);
    EXPECT_EQ(failureFirst.headerSets, (std::vector<std::vector<std::string>>{{"X-Failure"}}));

    // The status line arrives once, also after a cancel, and no header does then.
    Answers cancelledAnswers;
    const auto cancelled = std::make_shared<ClientCallbackHandler>(engine.get(), registry, &cancelledAnswers);
    cancelled->markCancelled(false);
    cancelled->invokeResponseHeaderCallback(success, false);
    cancelled->invokeStatusLineCallback("HTTP/1.1", 206, "Partial Content");
    cancelled->invokeStatusLineCallback("HTTP/1.1", 200, "OK");
    EXPECT_EQ(cancelledAnswers.statusLines, (std::vector<parvo_http_status>{206}));
    EXPECT_TRUE(cancelledAnswers.headerSets.empty());
}

/// Thrown by the client functions of the test below: a std::exception, or something else.
bool g_throwStandard = true;

[[noreturn]] void clientFails() {
    if (g_throwStandard) throw std::runtime_error("the client failed");
    throw 7;
}

TEST_F(CallbackHandler, AClientFunctionThatThrowsIsLoggedWithItsOperationsLineAndGivesTheDefault) {
    auto registry = engine->callbackRegistry();
    registry->set<CallbackSlot::setTimeout>([](parvo_handle, unsigned*, void*) { clientFails(); });
    registry->set<CallbackSlot::setTimeoutResource>([](parvo_handle, unsigned*, void*) { clientFails(); });
    registry->set<CallbackSlot::setServerType>([](parvo_handle, parvo_server_type*, void*) { clientFails(); });
    registry->set<CallbackSlot::monitor>(
        [](parvo_handle, parvo_monitor_callback_selector, const void*, uint64_t, void*) { clientFails(); });
    registry->set<CallbackSlot::sslCertificatePolicy>([](parvo_handle, const char*, int* validate, void*) {
        *validate = 0;
        clientFails();
    });
    registry->set<CallbackSlot::chunkErrorRetry>([](parvo_handle, parvo_chunk_type, unsigned, parvo_error,
                                                    parvo_http_status, const char*, void*) -> int { clientFails(); });
    registry->set<CallbackSlot::addHeader>(
        [](parvo_handle, parvo_pair*, unsigned, unsigned*, void*) { clientFails(); });
    registry->set<CallbackSlot::progress>([](parvo_handle, uint64_t, uint64_t, void*) { clientFails(); });

    const auto line = [&](const char* format) {
        char text[512];
        std::snprintf(text, sizeof text, format, static_cast<void*>(engine.get()), static_cast<void*>(&calls));
        return std::string(text);
    };
    const auto chunkLine = [&](const char* format, const char* what = nullptr) {
        char text[512];
        if (what) {
            std::snprintf(text, sizeof text, format, what, static_cast<void*>(engine.get()), static_cast<void*>(&calls),
                          3, static_cast<int>(PARVO_ERROR_NETWORK));
        } else {
            std::snprintf(text, sizeof text, format, static_cast<void*>(engine.get()), static_cast<void*>(&calls), 3,
                          static_cast<int>(PARVO_ERROR_NETWORK));
        }
        return std::string(text);
    };
    const std::string what = "the client failed";
    const auto standard = [&](const char* name) {
        return line((name + (" returned with std::exception " + what) + " for instance %p context %p").c_str());
    };
    const struct {
        const char* operation;
        bool throwsStandard;
        std::function<void(ClientCallbackHandler&)> invoke;
        std::string logged;
    } cases[] = {
        {"invokeSetTimeoutCallback", true,
         [&](ClientCallbackHandler& h) { EXPECT_EQ(h.invokeSetTimeoutCallback(), engine->defaultTimeout()); },
         line("setTimeoutCallback returned with unknown error for instance %p context %p")},
        {"invokeSetTimeoutResourceCallback", false,
         [](ClientCallbackHandler& h) { EXPECT_EQ(h.invokeSetTimeoutResourceCallback(), 0u); },
         line("setTimeoutResourceCallback returned with unknown error for instance %p context %p")},
        {"invokeSetServerTypeCallback", true,
         [](ClientCallbackHandler& h) { EXPECT_EQ(h.invokeSetServerTypeCallback(), PARVO_SERVER_TYPE_DEFAULT); },
         line("setServerTypeCallback returned with unknown error for instance %p context %p")},
        {"invokeMonitorCallback", true,
         [](ClientCallbackHandler& h) { h.invokeMonitorCallback(PARVO_MONITOR_FIXED_THREADS_STRATEGY, "", 1); },
         line("monitorCallback returned with unknown error for instance %p context %p")},
        {"invokeShouldValidateCertificateChain", false,
         [](ClientCallbackHandler& h) { EXPECT_TRUE(h.invokeShouldValidateCertificateChain("https://127.0.0.1/")); },
         line("sslCertificatePolicyCallback returned with unknown exceptionfor instance %p context %p")},
        {"invokeChunkErrorRetryCallback", true,
         [](ClientCallbackHandler& h) {
             EXPECT_FALSE(h.invokeChunkErrorRetryCallback(PARVO_CHUNK_TYPE_CHUNK, 3,
                                                          makeParvoError(PARVO_ERROR_NETWORK, "down"), "down", 0));
         },
         chunkLine("chunkerrorRetryCallback returned with std::exception %s for instance %p context %p chunk %d "
                   "error %d",
                   what.c_str())},
        {"invokeChunkErrorRetryCallback", false,
         [](ClientCallbackHandler& h) {
             EXPECT_FALSE(h.invokeChunkErrorRetryCallback(PARVO_CHUNK_TYPE_CHUNK, 3,
                                                          makeParvoError(PARVO_ERROR_NETWORK, "down"), "down", 0));
         },
         chunkLine("chunkErrorRetryCallbackCallback returned with unknown exception for instance %p context %p chunk "
                   "%d error %d")},
        {"invokeRequestHeadersCallback", true,
         [](ClientCallbackHandler& h) { EXPECT_TRUE(h.invokeRequestHeadersCallback().empty()); },
         standard("requestHeaderCallback")},
        {"invokeProgressCallback", false, [](ClientCallbackHandler& h) { h.invokeProgressCallback(10, true); },
         line("progressCallback returned with unknown exception for instance %p context %p")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.logged);
        g_throwStandard = test.throwsStandard;
        test::ParvoLogCapture log;
        const auto asking = std::make_shared<ClientCallbackHandler>(engine.get(), registry, &calls);
        test.invoke(*asking);
        EXPECT_EQ(log.count(test.logged), 1) << testing::PrintToString(log.lines());
        EXPECT_EQ(log.tagOf(test.logged), std::string("parvo::ClientCallbackHandler::") + test.operation);
        // A call that threw did not return: no line says it did.
        EXPECT_EQ(log.count(" returned for instance "), 0) << testing::PrintToString(log.lines());
    }
}

TEST_F(CallbackHandler, ParametersAreLoggedByNameWithTheirValuesWithheld) {
    engine->callbackRegistry()->set<CallbackSlot::addParameters>(
        [](parvo_handle, parvo_pair* entries, unsigned, unsigned* count, void*) {
            std::strcpy(entries[0].name, "client_secret");
            std::strcpy(entries[0].value, "s3cr3t-value");
            *count = 1;
        });
    test::ParvoLogCapture log;
    ASSERT_EQ(handler->invokeAddParametersCallback().size(), 1u);
    char expected[256];
    std::snprintf(expected, sizeof expected, "Parameter for instance %p context %p parameter: client_secret = (hidden)",
                  static_cast<void*>(engine.get()), static_cast<void*>(&calls));
    EXPECT_EQ(log.count(expected), 1) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("s3cr3t-value"), 0);
}

TEST(EngineLog, LevelsGateEntriesAndTheClientCallbackTakesThemAll) {
    static std::atomic<int> received;
    received = 0;
    parvoRegisterLoggingCallback([](parvo_log_level, const char*, const char*, const char*, int, void*) { ++received; },
                                 nullptr);
    const struct {
        parvo_log_level set;
        parvo_log_level asked;
        bool admitted;
    } cases[] = {{PARVO_LOG_NONE, PARVO_LOG_ALWAYS, false},
                 {PARVO_LOG_ALWAYS, PARVO_LOG_ALWAYS, true},
                 {PARVO_LOG_ALWAYS, PARVO_LOG_CRITICAL, false},
                 {9, PARVO_LOG_ALWAYS, false},
                 {PARVO_LOG_TRACE, PARVO_LOG_TRACE, true}};
    for (const auto& [set, asked, admitted] : cases) {
        parvoSetLogLevel(set);
        EXPECT_EQ(parvoLogIsEnabled(asked), admitted) << set << " " << asked;
    }
    PARVO_LOG(PARVO_LOG_ERROR, "an entry for the client, %d", 1);
    parvoRegisterLoggingCallback(nullptr, nullptr);
    parvoSetLogLevel(PARVO_LOG_WARN);
    EXPECT_EQ(received, 1);
    EXPECT_STREQ(logLevelName(8), "UNDEFINED");
    EXPECT_EQ(functionTag("void parvo::ParvoEngineImpl::deinit(int)"), "parvo::ParvoEngineImpl::deinit");
}

TEST(EngineLog, AssertCallbackSeesEveryCheckHeldOrNot) {
    static std::vector<std::pair<bool, std::string>> checks;
    checks.clear();
    parvoRegisterAssertCallback([](bool holds, const char* text) { checks.emplace_back(holds, text); });
    PARVO_ASSERT(1 + 1 == 2);
    PARVO_ASSERT_TEXT(false, "false");
    parvoRegisterAssertCallback(nullptr);
    PARVO_ASSERT(false);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0], (std::pair<bool, std::string>{true, "1 + 1 == 2"}));
    EXPECT_EQ(checks[1], (std::pair<bool, std::string>{false, "false"}));
}

} // namespace
