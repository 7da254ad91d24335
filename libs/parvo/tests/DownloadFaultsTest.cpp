/*
 * Downloads a 4 MiB resource in 1 MiB chunks from a local server that spoils chosen requests, and
 * checks how the download ends and what it leaves on disk. SetUp() writes the resource and starts
 * the server; download() sets the fault rules, creates an engine, starts the transfer, waits for a
 * terminal callback and destroys the engine. The callbacks get the caller's Outcome as their
 * context and count into it, and the tests read those counts once download() has returned. A test
 * that runs several downloads has to clear the output between them, since they share one folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "tests/support/http/FaultServer.h"

namespace parvo {
namespace {

// 4 << 20 is 4194304 bytes, four chunks of the size set in download(). The faults' literal sizes
// and the expected request counts below depend on both numbers.
constexpr uint64_t kResourceBytes = 4 << 20;

// Callbacks may arrive on another thread than the one that waits, so the counters are atomic. The
// plain code field is written before errors is raised, so a waiter that has seen the error also
// sees its code.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    std::atomic<int> completions{0};
    std::atomic<int> errors{0};
    std::atomic<int> cancellations{0};
    std::atomic<int> retriesAsked{0};
    parvo_error code = 0;

    // The callback raises its counter before it calls this. Taking the mutex here means that a
    // waiter has either seen the new count or is already asleep when the notification comes, so no
    // wake-up is lost.
    void end() {
        std::lock_guard lock(mutex);
        ended.notify_all();
    }
    // A sum above 1 shows a download that reported its end more than once.
    int terminals() const { return completions + errors + cancellations; }
};

Outcome* of(void* context) {
    return static_cast<Outcome*>(context);
}

/// A chunked download from the fault server whose third request misbehaves ends with one error callback, never with
/// a completion, within its time-out.
class DownloadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("download-faults-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder / "www");
        // A fixed seed gives the same bytes in every run. Irregular content also makes a chunk
        // written at the wrong offset show up in a comparison.
        std::mt19937 bytes(5);
        std::string content(kResourceBytes, '\0');
        for (auto& c : content)
            c = static_cast<char>(bytes());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the server starts.
        std::ofstream(m_folder / "www" / "resource.bin", std::ios::binary) << content;
        m_server = std::make_unique<morvane::test::FaultServer>(morvane::test::FaultServer::Options{
            .root = (m_folder / "www").string(), .extensions = {PARVO_TEST_FOLDER "/services/weak_tag_files.py"}});
    }
    void TearDown() override {
        // The server stops before the folder that it serves is removed.
        m_server.reset();
        std::filesystem::remove_all(m_folder);
    }

    /// Runs one download of `path` with `fault` on the request after the `untouched` first ones and, when `failures`
    /// is given, on as many requests after it; `retry` registers a chunk-error callback that asks for every failed
    /// chunk again.
    void download(const std::string& fault, Outcome& outcome, const std::string& path = "/resource.bin",
                  int failures = 1, bool retry = false, uint32_t workers = 1, int untouched = 2) {
        // With the defaults, requests 1 and 2 are served normally and request 3 gets the fault.
        // The rules name /resource.bin whatever path is downloaded, so a download of another path
        // meets no fault.
        m_server->setRules(R"([{"method":"GET","path":"/resource.bin","count":)" + std::to_string(untouched) +
                           R"(,"fault":{}}, {"method":"GET","path":"/resource.bin","count":)" +
                           std::to_string(failures) + R"(,"fault":)" + fault + "}]");
        parvo_configuration configuration{};
        configuration.chunkSize = 1 << 20;
        // Equal limits fix the number of workers. One worker asks for the chunks in order, so the
        // third request is the third chunk; with four, it may be any of them.
        configuration.workerPoolLowerLimit = workers;
        configuration.workerPoolUpperLimit = workers;
        configuration.activeQueueLimit = workers;
        configuration.chunkedDownloads = 1;
        configuration.resumableTransfers = 1;
        configuration.logOutputOff = 1;
        // A stalled body runs into this time-out long before the five-minute wait below gives up.
        configuration.defaultTimeoutSeconds = 2;
        // The configuration holds only a pointer to the text, so the string needs a name that
        // outlives the call to parvoCreate().
        const std::string state = (m_folder / "state").string();
        configuration.folder = state.c_str();
        parvo_handle engine = parvoCreate(&configuration);
        ASSERT_TRUE(engine);
        // The lambdas capture nothing, so that they convert to plain function pointers; what they
        // need comes through the context.
        parvoRegisterCompletionCallback(engine, [](parvo_handle, void* context) {
            ++of(context)->completions;
            of(context)->end();
        });
        parvoRegisterErrorCallback(engine, [](parvo_handle, parvo_error code, const char*, void* context) {
            of(context)->code = code;
            ++of(context)->errors;
            of(context)->end();
        });
        parvoRegisterCancellationCallback(engine, [](parvo_handle, void* context) {
            ++of(context)->cancellations;
            of(context)->end();
        });
        parvoRegisterStatusLineCallback(engine,
                                        [](parvo_handle, const char*, parvo_http_status, const char*, void*) {});
        // Without this callback the first failed chunk ends the download, which is what the tests
        // that pass no retry rely on.
        if (retry)
            parvoRegisterChunkErrorRetryCallback(engine, [](parvo_handle, parvo_chunk_type, unsigned, parvo_error,
                                                            parvo_http_status, const char*, void* context) {
                ++of(context)->retriesAsked;
                return 1;
            });
        parvo_async_token token = 0;
        const std::string output = (m_folder / "resource.bin").string();
        ASSERT_EQ(parvoDownload(engine, m_server->url(path).c_str(), output.c_str(), PARVO_TRANSFER_TYPE_CHUNKED,
                                PARVO_PRIORITY_NORMAL, &outcome, &token),
                  0);
        {
            std::unique_lock lock(outcome.mutex);
            // The predicate is checked before the first sleep, so a download that ended before
            // this line is not waited for.
            EXPECT_TRUE(outcome.ended.wait_for(lock, std::chrono::minutes(5), [&] { return outcome.terminals(); }))
                << fault << ": no terminal callback";
        }
        parvoDestroy(&engine);
    }

    /// Whether the downloaded file holds the server's bytes.
    bool downloadedAsServed() const {
        std::ifstream got(m_folder / "resource.bin", std::ios::binary),
            want(m_folder / "www" / "resource.bin", std::ios::binary);
        // Both ends are given, so files of different length are unequal too. An output file that
        // is absent reads as empty and does not match.
        return std::equal(std::istreambuf_iterator<char>(got), {}, std::istreambuf_iterator<char>(want),
                          std::istreambuf_iterator<char>());
    }
    /// Removes the downloaded file and the engine's records of it.
    void startAfresh() const {
        std::filesystem::remove(m_folder / "resource.bin");
        std::filesystem::remove_all(m_folder / "state");
    }

    std::filesystem::path m_folder;
    std::unique_ptr<morvane::test::FaultServer> m_server;
};

TEST_F(DownloadFaults, AChunkThatFailsEndsTheDownloadWithOneErrorAndNoCompleteFile) {
    // No retry is asked for here, so the one spoiled request has to end the download.
    const char* faults[] = {
        R"({"drop_after":1000})",                   // the connection drops inside the chunk
        R"({"length_extra":5000})",                 // Content-Length longer than the body
        R"({"content_range":"bytes 0-9/4194304"})", // a Content-Range for other bytes
        R"({"ignore_range":true})",                 // the whole resource for a later range
        R"({"status":500,"body":"down"})",          // a server error
        R"({"stall_after":1000})",                  // the body stops coming
    };
    for (const char* fault : faults) {
        Outcome outcome;
        download(fault, outcome);
        EXPECT_EQ(outcome.terminals(), 1) << fault;
        EXPECT_EQ(outcome.completions, 0) << fault;
        EXPECT_EQ(outcome.errors, 1) << fault;
        EXPECT_NE(outcome.code, 0) << fault;
        std::filesystem::remove(m_folder / "resource.bin");
    }
}

TEST_F(DownloadFaults, APartThatDoesNotSayWhichPartItIsFailsTheDownloadAtAnyChunk) {
    // A 206 without Content-Range, of the length asked for or not: its bytes are no known part of the resource.
    for (const char* fault : {R"({"status":206,"body_bytes":1048576})", R"({"status":206,"body":"short"})"}) {
        // 0 spoils the very first request, and 2 spoils the third, when two chunks have already
        // arrived.
        for (int untouched : {0, 2}) {
            Outcome outcome;
            download(fault, outcome, "/resource.bin", 1, false, 1, untouched);
            EXPECT_EQ(outcome.terminals(), 1) << fault << " after " << untouched;
            EXPECT_EQ(outcome.completions, 0) << fault << " after " << untouched;
            EXPECT_EQ(outcome.errors, 1) << fault << " after " << untouched;
            EXPECT_FALSE(std::filesystem::exists(m_folder / "resource.bin")) << fault << " after " << untouched;
            startAfresh();
        }
    }
}

TEST_F(DownloadFaults, AFailedChunkIsRetriedWhileTheClientAsksAndAtMostFiveTimes) {
    const char* faults[] = {R"({"status":500,"body":"down"})", R"({"drop_after":1000})"};
    for (const char* fault : faults) {
        // Five is the last number of failures that still completes: the chunk is asked for once
        // and then five times more, and the sixth request succeeds.
        for (int failures : {1, 5}) {
            Outcome outcome;
            download(fault, outcome, "/resource.bin", failures, true);
            EXPECT_EQ(outcome.retriesAsked, failures) << fault;
            EXPECT_EQ(outcome.terminals(), 1) << fault;
            EXPECT_EQ(outcome.completions, 1) << fault << " failing " << failures << " times";
            ASSERT_TRUE(std::filesystem::exists(m_folder / "resource.bin")) << fault;
            EXPECT_TRUE(downloadedAsServed()) << fault << ": the retried chunk reached the file";
            startAfresh();
        }
        Outcome outcome;
        test::ParvoLogCapture log;
        // 1000 is far more failures than the retries can use up, so the chunk never succeeds and
        // the limit itself ends the download.
        download(fault, outcome, "/resource.bin", 1000, true);
        EXPECT_EQ(outcome.retriesAsked, 5) << fault << ": the sixth failure is not offered for a retry";
        EXPECT_EQ(log.count("failed - Retrying"), 5) << fault << ": the log tells of a retry that did not happen";
        EXPECT_EQ(outcome.terminals(), 1) << fault;
        EXPECT_EQ(outcome.errors, 1) << fault;
        EXPECT_EQ(outcome.code, PARVO_ERROR_CHUNK_RETRY) << fault;
        startAfresh();
    }
}

TEST_F(DownloadFaults, AChunkThatFailsHalfwayBesideOthersInFlightIsFetchedAgainIntoAWholeFile) {
    const char* faults[] = {R"({"drop_after":100000})", R"({"status":503,"body":"busy"})", R"({"stall_after":100000})"};
    for (const char* fault : faults) {
        Outcome outcome;
        // Four workers can have all four chunks on their way at once. The failed one may already
        // have written 100000 of its 1048576 bytes, and its retry must leave neither a gap nor
        // damage to its neighbours.
        download(fault, outcome, "/resource.bin", 1, true, 4);
        EXPECT_EQ(outcome.retriesAsked, 1) << fault;
        EXPECT_EQ(outcome.terminals(), 1) << fault;
        ASSERT_EQ(outcome.completions, 1) << fault << ": ended with " << outcome.code;
        EXPECT_TRUE(downloadedAsServed()) << fault << ": the file differs from the server's";
        startAfresh();
    }
}

TEST_F(DownloadFaults, AnUntouchedRunStillCompletes) {
    m_server->reset();
    Outcome outcome;
    download("{}", outcome);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.terminals(), 1);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "resource.bin"), kResourceBytes);
    int validated = 0;
    for (const auto& request : nlohmann::json::parse(m_server->log()))
        validated += request["headers"].contains("If-Range");
    // Of the four requests, the first goes out before any version is known and so carries no
    // If-Range; the other three do.
    EXPECT_EQ(validated, 3) << "every chunk after the first names the version whose bytes are in the file";
}

TEST_F(DownloadFaults, AWeakEntityTagIsNotSentAsAValidator) {
    m_server->reset();
    Outcome outcome;
    download("{}", outcome, "/weak/" + std::to_string(kResourceBytes));
    ASSERT_EQ(outcome.completions, 1);
    std::string expected;
    // The server is expected to send byte i as i modulo 256, so byte 257 is 1.
    for (uint64_t i = 0; i < kResourceBytes; ++i)
        expected += static_cast<char>(i % 256);
    std::ifstream in(m_folder / "resource.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == expected)
        << "the file differs from the server's";
    int chunks = 0;
    for (const auto& request : nlohmann::json::parse(m_server->log())) {
        if (!request["target"].get<std::string>().starts_with("/weak/")) continue;
        ++chunks;
        EXPECT_FALSE(request["headers"].contains("If-Range")) << "a weak tag cannot vouch for a range";
    }
    // 4194304 / 1048576 = 4. Without this count the loop above would also pass if it had met no
    // request for the resource.
    EXPECT_EQ(chunks, 4);
}

} // namespace
} // namespace parvo
