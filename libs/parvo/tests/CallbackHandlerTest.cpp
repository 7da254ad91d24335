#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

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

TEST_F(CallbackHandler, NothingReachesTheClientOnceTheEngineRanDown) {
    engine->deinit();
    handler->invokeCompletionCallback();
    EXPECT_TRUE(handler->invokeRequestHeadersCallback().empty());
    EXPECT_EQ(calls.completions, 0);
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
