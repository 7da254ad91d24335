/*
 * Checks the lifetime of the engine context, which starts the runtime client and the log together
 * and ends both when it is destroyed. Each test makes its contexts in a scope of its own, because
 * the client and the log are global and one left alive would make the next context fail.
 * Redirected log statements are collected in `g_kept`.
 */
#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/models/MLEngineContext.h"
#include "libs/ml/runtime/QuorraClient.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"

using namespace ml_engine;

namespace {

// Outlives the tests, so a test that compares its content clears it first.
std::vector<std::string> g_kept;

void keep(const std::string& text) {
    g_kept.push_back(text);
}

} // namespace

TEST(EngineContext, StartsTheRuntimeAndTheLogForItsLifetime) {
    EXPECT_FALSE(OrvelQuorra::QuorraClient::isInitialized());
    {
        const MLEngineContext context;
        EXPECT_TRUE(OrvelQuorra::QuorraClient::isInitialized());
        EXPECT_NO_THROW(ML_LOG_INFO << "alive");
    }
    EXPECT_FALSE(OrvelQuorra::QuorraClient::isInitialized());
    EXPECT_THROW(ML_LOG_INFO << "gone", std::runtime_error);
}

TEST(EngineContext, SecondContextIsRefusedAndTheFirstKeepsItsSinks) {
    g_kept.clear();
    const MLEngineContext context;
    context.set_log_sink_error(keep);
    try {
        const MLEngineContext second;
        ADD_FAILURE() << "a second context started";
    } catch (const OrvelQuorra::Exception& failure) {
        EXPECT_STREQ(failure.what(), "Quorra client failed to initialize. It may be already initialized.");
        EXPECT_EQ(failure.getStatusCode(), OrvelQuorra::UNKNOWN_ERROR);
    }
    // The refused constructor must not shut down the client that the first context still uses.
    EXPECT_TRUE(OrvelQuorra::QuorraClient::isInitialized());
    ML_LOG_ERROR << "still " << 1;
    EXPECT_EQ(g_kept, std::vector<std::string>{"still 1"});
}

TEST(EngineContext, LogContextMadeElsewhereUndoesTheClient) {
    // Declared outside the try block, so it is still alive when the context tries to make its own
    // log context.
    const nerisupport::MLLogContextInit foreign;
    try {
        const MLEngineContext context;
        ADD_FAILURE() << "a context started beside another log context";
    } catch (const nerisupport::PreconditionViolated& failure) {
        EXPECT_STREQ(failure.what(),
                     "Global LogContextSingleton instance is not meant to be initialized multiple times");
    }
    EXPECT_FALSE(OrvelQuorra::QuorraClient::isInitialized());
}

TEST(EngineContext, SinksTakeWholeStatementsAndANewContextStartsOnTheConsole) {
    g_kept.clear();
    {
        const MLEngineContext context;
        context.set_log_sink_info(keep);
        context.set_log_sink_warning({});
        ML_LOG_INFO << "two\nlines\n";
        ML_LOG_WARNING << "silenced";
        // One statement arrives as one entry with its line breaks kept, and the warning sent to
        // the empty sink adds none.
        EXPECT_EQ(g_kept, std::vector<std::string>{"two\nlines\n"});
    }
    const MLEngineContext renewed;
    testing::internal::CaptureStdout();
    ML_LOG_INFO << "to the console";
    ML_LOG_WARNING << "warned";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\nwarned\n");
    // Still the one entry from the first context: its sinks ended with it.
    EXPECT_EQ(g_kept.size(), 1u);
}
