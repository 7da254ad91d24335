// A download reports completion only when its target holds the resource as the server holds it, whole and of one
// version: through the public interface, against the fault server, for a resource that changes between chunks, a
// resume that the server answers with the whole body or refuses, and two downloads to one target. A killed download
// leaves no staging file for ever, and queued downloads hold no descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xxhash.h>
#include <nlohmann/json.hpp>

#include "engine/platform/FileClaim.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ClientRecorder.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/tests/ResourceBytes.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/http/FaultServer.h"

namespace parvo::test {
namespace {

namespace fs = std::filesystem;
using Outcome = ClientRecorder::Outcome;

constexpr uint64_t kChunkBytes = 256 << 10;
constexpr uint64_t kResourceBytes = 10 * kChunkBytes;
constexpr auto kLongestRun = std::chrono::seconds(60);

struct EngineOptions {
    fs::path state;
    uint32_t workers = 1;
    uint64_t chunkSize = kChunkBytes;
    uint32_t timeoutSeconds = 5;
    /// Progress reaches the client this often; never for 0.
    uint32_t progressIntervalMs = 0;
};

/// An engine whose downloads report to the recorder in their context.
class Engine {
public:
    explicit Engine(const EngineOptions& options) {
        parvo_configuration configuration{};
        configuration.chunkSize = options.chunkSize;
        configuration.workerPoolLowerLimit = options.workers;
        configuration.workerPoolUpperLimit = options.workers;
        configuration.activeQueueLimit = options.workers;
        configuration.chunkedDownloads = 1;
        configuration.resumableTransfers = 1;
        configuration.logOutputOff = 1;
        configuration.defaultTimeoutSeconds = options.timeoutSeconds;
        configuration.strategyIntervalMs = options.progressIntervalMs;
        const std::string state = options.state.string();
        configuration.folder = state.c_str();
        m_engine = parvoCreate(&configuration);
        if (m_engine) registerRecorderCallbacks(m_engine);
    }
    ~Engine() { parvoDestroy(&m_engine); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool valid() const { return m_engine != nullptr; }
    parvo_handle handle() const { return m_engine; }
    /// Downloads `url` to `target`; the recorder keeps what the target holds when the completion arrives.
    parvo_async_token start(const std::string& url, const fs::path& target, ClientRecorder& recorder,
                            parvo_transfer_type type = PARVO_TRANSFER_TYPE_CHUNKED) {
        recorder.snapshotOnCompletion = target.string();
        parvo_async_token token = NOTHING_ASYNC_TOKEN;
        EXPECT_EQ(parvoDownload(m_engine, url.c_str(), recorder.snapshotOnCompletion.c_str(), type,
                                PARVO_PRIORITY_NORMAL, &recorder, &token),
                  PARVO_ERROR_NONE);
        return token;
    }
    void cancel(parvo_async_token token) { EXPECT_EQ(parvoCancel(m_engine, token), PARVO_ERROR_NONE); }
    void limitDownloadRate(uint64_t kibibytesPerSecond) {
        EXPECT_EQ(parvoSetTargetDataRates(m_engine, 0, kibibytesPerSecond), PARVO_ERROR_NONE);
    }

private:
    parvo_handle m_engine = nullptr;
};

class DownloadIntegrity : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("download-integrity-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder / "www");
        fs::create_directories(m_folder / "out");
        m_server = std::make_unique<morvane::test::FaultServer>(
            morvane::test::FaultServer::Options{.root = (m_folder / "www").string()});
    }
    void TearDown() override {
        m_server.reset();
        fs::remove_all(m_folder);
    }

    /// Puts `bytes` on the server as `name`, last written `age` seconds ago.
    void publish(const std::string& name, const std::string& bytes, int age = 0) {
        const fs::path path = m_folder / "www" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }

    /// The files of the output folder, which only the downloads write.
    std::vector<std::string> outputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder / "out"))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    /// Waits until the server has seen `count` requests for `path`.
    bool requestsArrive(const std::string& path, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
        while (std::chrono::steady_clock::now() < deadline) {
            size_t seen = 0;
            for (const auto& request : nlohmann::json::parse(m_server->log()))
                seen += request["target"] == path;
            if (seen >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    EngineOptions options(uint32_t workers = 1, uint32_t timeoutSeconds = 5) const {
        return {.state = m_folder / "state", .workers = workers, .timeoutSeconds = timeoutSeconds};
    }

    /// Downloads `url` to `target` from a server that sends four chunks of `path` and then fails with an error that
    /// may pass, so that the run stops and keeps its partial. `name` tells the case apart in a failure.
    void stopAfterFourChunks(const std::string& path, const std::string& url, const fs::path& target,
                             const std::string& name) {
        m_server->reset();
        m_server->setRules(nlohmann::json::array(
                               {{{"method", "GET"}, {"path", path}, {"count", 4}, {"fault", nlohmann::json::object()}},
                                {{"method", "GET"}, {"path", path}, {"fault", {{"status", 503}}}}})
                               .dump());
        ClientRecorder stopped;
        {
            Engine engine(options());
            engine.start(m_server->url(url), target, stopped);
            ASSERT_EQ(stopped.wait(kLongestRun), Outcome::failed) << name;
        }
        ASSERT_TRUE(fs::exists(target.string() + ".partial")) << name << ": " << stopped.errorMessage;
    }

    fs::path m_folder;
    std::unique_ptr<morvane::test::FaultServer> m_server;
};

TEST_F(DownloadIntegrity, AResourceThatChangesBetweenChunksFailsAndNeverEndsAsAMix) {
    const std::string before = randomBytes(kResourceBytes, 1);
    const std::string after = randomBytes(kResourceBytes, 2);
    publish("resource.bin", before, 100);
    publish("changed.bin", after);
    // With one worker the chunks go in order: the fourth request and those after it see the new version.
    const std::string otherTotal = "bytes " + std::to_string(3 * kChunkBytes) + "-" +
                                   std::to_string(4 * kChunkBytes - 1) + "/" + std::to_string(kResourceBytes + 1);
    const struct {
        const char* name;
        std::string unchanged;
        std::string changed;
        parvo_error code;
    } cases[] = {
        {"a new entity tag, If-Range ignored", "{}", R"({"serve":"/changed.bin","ignore_if_range":true})",
         PARVO_ERROR_FILE_CHANGED},
        {"a new Last-Modified without entity tags, If-Range ignored", R"({"no_etag":true})",
         R"({"serve":"/changed.bin","ignore_if_range":true,"no_etag":true})", PARVO_ERROR_FILE_CHANGED},
        {"another total size", "{}", R"({"content_range":")" + otherTotal + R"("})", PARVO_ERROR_FILE_CHANGED},
        {"a new entity tag, If-Range honoured", "{}", R"({"serve":"/changed.bin"})", PARVO_ERROR_DOWNLOAD_FAILED},
        {"a new Last-Modified, If-Range honoured", R"({"no_etag":true})", R"({"serve":"/changed.bin","no_etag":true})",
         PARVO_ERROR_DOWNLOAD_FAILED},
    };
    for (const auto& test : cases) {
        m_server->reset();
        m_server->setRules(R"([{"method":"GET","path":"/resource.bin","count":3,"fault":)" + test.unchanged +
                           R"(},{"method":"GET","path":"/resource.bin","fault":)" + test.changed + "}]");
        ClientRecorder download;
        {
            Engine engine(options());
            ASSERT_TRUE(engine.valid());
            engine.start(m_server->url("/resource.bin"), m_folder / "out" / "resource.bin", download);
            EXPECT_EQ(download.wait(kLongestRun), Outcome::failed) << test.name;
        }
        EXPECT_EQ(download.terminalCalls, 1) << test.name;
        EXPECT_EQ(download.error, test.code) << test.name << ": " << download.errorMessage;
        if (test.code == PARVO_ERROR_DOWNLOAD_FAILED)
            EXPECT_THAT(download.errorMessage,
                        testing::HasSubstr("with 200 OK instead of that range: the resource on the server is no longer "
                                           "the version that the download began with"));
        EXPECT_TRUE(outputFiles().empty()) << test.name << ": the target and its staging file are gone";

        // Every chunk after the first names the version whose bytes the first brought.
        std::string firstValidator;
        for (const auto& request : nlohmann::json::parse(m_server->log())) {
            if (request["target"] != "/resource.bin" || !request["headers"].contains("If-Range")) continue;
            const std::string validator = request["headers"]["If-Range"];
            if (firstValidator.empty()) firstValidator = validator;
            EXPECT_EQ(validator, firstValidator) << test.name << ": a later version's validator was taken up";
        }
        EXPECT_FALSE(firstValidator.empty()) << test.name;
    }
}

TEST_F(DownloadIntegrity, AResumeAnsweredWithTheWholeBodyTakesItFromTheFirstByte) {
    const std::string resource = randomBytes(kResourceBytes, 3);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    // The server answers every range of the resumed download with 200 and the whole body, or refuses every range
    // with 416 and gives the whole body only to a plain GET: the download takes the first whole body from byte 0, and
    // nothing of the partial file. Or it answers with the whole body only the ranges after the probe that found the
    // partial file's version, where a whole body cannot stand for a later chunk: the download fails, and leaves the
    // target alone.
    // A failure says that the server ignored the range, for the resource is the version that the chunks named.
    const struct {
        const char* name;
        const char* rules;
        bool completes;
    } servers[] = {
        {"every range", R"([{"method":"GET","path":"/resource.bin","fault":{"ignore_range":true}}])", true},
        {"every range refused", R"([{"method":"GET","path":"/resource.bin","fault":{"refuse_ranges":true}}])", true},
        {"the ranges after the probe", R"([{"method":"GET","path":"/resource.bin","count":1,"fault":{}},
                                           {"method":"GET","path":"/resource.bin","fault":{"ignore_range":true}}])",
         false},
    };
    for (const auto& server : servers) {
        fs::remove_all(m_folder / "state");
        // A first run brings three chunks and is cancelled while the fourth hangs: the partial file stays.
        m_server->reset();
        m_server->setRules(R"([{"method":"GET","path":"/resource.bin","count":3,"fault":{}},
                               {"method":"GET","path":"/resource.bin","fault":{"hang":true}}])");
        {
            ClientRecorder first;
            Engine engine(options());
            const parvo_async_token token = engine.start(m_server->url("/resource.bin"), target, first);
            ASSERT_TRUE(requestsArrive("/resource.bin", 4));
            engine.cancel(token);
            ASSERT_EQ(first.wait(kLongestRun), Outcome::cancelled);
        }
        ASSERT_EQ(fs::file_size(target.string() + ".partial"), 3 * kChunkBytes) << server.name;

        m_server->reset();
        m_server->setRules(server.rules);
        ClientRecorder resumed;
        ParvoLogCapture log;
        {
            Engine engine(options());
            engine.start(m_server->url("/resource.bin"), target, resumed);
            EXPECT_EQ(resumed.wait(kLongestRun), server.completes ? Outcome::completed : Outcome::failed)
                << server.name << ": " << resumed.errorMessage;
        }
        EXPECT_EQ(resumed.terminalCalls, 1) << server.name;
        if (resumed.outcome == Outcome::completed) {
            EXPECT_TRUE(resumed.snapshot == resource)
                << server.name << ": completed with " << resumed.snapshot.size() << " bytes";
        } else {
            EXPECT_EQ(resumed.error, PARVO_ERROR_DOWNLOAD_FAILED) << server.name << ": " << resumed.errorMessage;
            EXPECT_THAT(resumed.errorMessage,
                        testing::HasSubstr("with 200 OK instead of that range: the server ignored the range"))
                << server.name;
            const std::string wholeRange = "Transfer Range 0:" + std::to_string(resource.size()) + " Request Range ";
            EXPECT_TRUE(log.contains("Ignoring full resource transfer for out of range request. " + wholeRange))
                << server.name;
            EXPECT_FALSE(fs::exists(target)) << server.name;
        }
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
    }
}

TEST_F(DownloadIntegrity, A416ToTheWholeResourceAsWellAsToItsFirstRangeFailsTheDownloadAfterOneRequestWithoutARange) {
    // A 416 to the first range is taken for a server that serves no ranges, and the whole resource is asked for once;
    // a 416 to that request too is the server's answer, not a reason to ask again.
    const fs::path target = m_folder / "out" / "refused.bin";
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "to a file" : "to memory");
        m_server->reset();
        m_server->setRules(R"([{"method":"GET","path":"/refused.bin",
                                "fault":{"status":416,"headers":{"Content-Range":"bytes */1000"},"body":"no"}}])");
        ClientRecorder client;
        {
            Engine engine(options());
            const std::string url = m_server->url("/refused.bin");
            if (toFile) {
                engine.start(url, target, client);
            } else {
                parvo_async_token token = NOTHING_ASYNC_TOKEN;
                ASSERT_EQ(parvoDownloadToMemory(engine.handle(), url.c_str(), PARVO_TRANSFER_TYPE_CHUNKED,
                                                PARVO_PRIORITY_NORMAL, &client, &token),
                          PARVO_ERROR_NONE);
            }
            EXPECT_EQ(client.wait(kLongestRun), Outcome::failed) << client.errorMessage;
        }
        EXPECT_EQ(client.terminalCalls, 1);
        EXPECT_EQ(client.status, 416);
        EXPECT_THAT(client.errorMessage, testing::HasSubstr("416")) << client.errorMessage;
        std::vector<bool> ranged;
        for (const auto& request : nlohmann::json::parse(m_server->log()))
            if (request["target"] == "/refused.bin") ranged.push_back(request["headers"].contains("Range"));
        EXPECT_EQ(ranged, (std::vector<bool>{true, false}));
        EXPECT_EQ(outputFiles(), std::vector<std::string>{});
    }
}

TEST_F(DownloadIntegrity, A206ToTheRequestForTheWholeResourceCompletesOnlyWhenItsRangeIsTheWholeResource) {
    // A download that asks for no range and gets a part of the resource has not got the resource.
    const fs::path target = m_folder / "out" / "part.bin";
    const struct {
        const char* name;
        const char* headers;
        bool completes;
    } answers[] = {
        {"the first ten bytes of a thousand", R"({"Content-Range": "bytes 0-9/1000"})", false},
        {"ten bytes of a size untold", R"({"Content-Range": "bytes 0-9/*"})", false},
        {"ten bytes from the middle", R"({"Content-Range": "bytes 500-509/1000"})", false},
        {"no Content-Range", "{}", false},
        {"every byte of the resource", R"({"Content-Range": "bytes 0-9/10"})", true},
    };
    for (const auto& answer : answers) {
        for (const bool toFile : {true, false}) {
            SCOPED_TRACE(std::string(answer.name) + (toFile ? ", to a file" : ", to memory"));
            m_server->reset();
            m_server->setRules(std::string(R"([{"method":"GET","path":"/part.bin","fault":{"status":206,"headers":)") +
                               answer.headers + R"(,"body":"0123456789"}}])");
            ClientRecorder client;
            {
                Engine engine(options());
                const std::string url = m_server->url("/part.bin");
                if (toFile) {
                    engine.start(url, target, client, PARVO_TRANSFER_TYPE_SERIAL);
                } else {
                    parvo_async_token token = NOTHING_ASYNC_TOKEN;
                    ASSERT_EQ(parvoDownloadToMemory(engine.handle(), url.c_str(), PARVO_TRANSFER_TYPE_SERIAL,
                                                    PARVO_PRIORITY_NORMAL, &client, &token),
                              PARVO_ERROR_NONE);
                }
                EXPECT_EQ(client.wait(kLongestRun), answer.completes ? Outcome::completed : Outcome::failed)
                    << client.errorMessage;
            }
            EXPECT_EQ(client.terminalCalls, 1);
            if (answer.completes) {
                EXPECT_EQ(toFile ? client.snapshot : client.body, "0123456789");
                fs::remove(target);
            } else {
                EXPECT_EQ(client.error, PARVO_ERROR_DOWNLOAD_FAILED) << client.errorMessage;
                EXPECT_THAT(client.errorMessage, testing::HasSubstr("with 206 Partial Content and "));
                EXPECT_EQ(outputFiles(), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(DownloadIntegrity, TwoDownloadsToOneTargetEachPlaceTheWholeFileThatTheyReport) {
    const std::string quick = randomBytes(4 * kChunkBytes, 4);
    const std::string slow = randomBytes(6 * kChunkBytes, 5);
    publish("quick.bin", quick);
    publish("slow.bin", slow);
    // Both run at once, and the quick one ends while the slow one is still writing.
    m_server->setRules(R"([{"method":"GET","path":"/quick.bin","fault":{"rate":4000000}},
                           {"method":"GET","path":"/slow.bin","fault":{"rate":1500000}}])");
    for (const parvo_transfer_type type : {PARVO_TRANSFER_TYPE_CHUNKED, PARVO_TRANSFER_TYPE_SERIAL}) {
        const fs::path target = m_folder / "out" / "shared.bin";
        ClientRecorder first;
        ClientRecorder second;
        {
            Engine engine(options(4));
            engine.start(m_server->url("/quick.bin"), target, first, type);
            engine.start(m_server->url("/slow.bin"), target, second, type);
            for (ClientRecorder* download : {&first, &second})
                EXPECT_EQ(download->wait(kLongestRun), Outcome::completed) << type << ": " << download->errorMessage;
        }
        EXPECT_TRUE(first.snapshot == quick) << type << ": the quick download reported another file";
        EXPECT_TRUE(second.snapshot == slow) << type << ": the slow download reported another file";
        EXPECT_TRUE(contentOf(target) == slow) << type;
        EXPECT_EQ(outputFiles(), std::vector<std::string>{"shared.bin"}) << type << ": a staging file was left";
        fs::remove(target);
        fs::remove_all(m_folder / "state");
    }
}

TEST_F(DownloadIntegrity, NoFileIsPlacedFromAnAnswerWithoutItsBytesNorOverALinkOrAFolder) {
    publish("resource.bin", randomBytes(kResourceBytes, 6));
    const fs::path elsewhere = m_folder / "elsewhere.bin";
    std::ofstream(elsewhere) << "the user's own file";
    const fs::path target = m_folder / "out" / "resource.bin";
    enum class AtTarget { nothing, link, folder, folderDuringTheDownload };
    const struct {
        const char* name;
        const char* rules;
        AtTarget atTarget;
        parvo_error code;
        const char* said;
    } cases[] = {
        {"204 No Content", R"([{"method":"GET","path":"/resource.bin","fault":{"status":204}}])", AtTarget::nothing,
         PARVO_ERROR_DOWNLOAD_FAILED, "without the resource"},
        {"a later chunk redirected to an answer without its range",
         R"([{"method":"GET","path":"/resource.bin","count":3,"fault":{}},
             {"method":"GET","path":"/resource.bin","fault":{"redirect":"/elsewhere"}}])",
         AtTarget::nothing, PARVO_ERROR_DOWNLOAD_FAILED,
         "with 200 OK instead of that range, after a redirect to http://127.0.0.1"},
        {"a target that is a link", "[]", AtTarget::link, PARVO_ERROR_INVALID_OUTPUT_FILE,
         "the target is a symbolic link"},
        {"a target that is a folder", "[]", AtTarget::folder, PARVO_ERROR_INVALID_OUTPUT_FILE, "a folder is there"},
        {"a target that becomes a folder", "[]", AtTarget::folderDuringTheDownload, PARVO_ERROR_INVALID_OUTPUT_FILE,
         "a folder is there"},
    };
    for (const auto& test : cases) {
        m_server->setRules(test.rules);
        if (test.atTarget == AtTarget::link) fs::create_symlink(elsewhere, target);
        if (test.atTarget == AtTarget::folder) fs::create_directory(target);
        ClientRecorder download;
        if (test.atTarget == AtTarget::folderDuringTheDownload)
            download.onProgress = [&](uint64_t) { fs::create_directory(target); };
        {
            EngineOptions engineOptions = options();
            engineOptions.progressIntervalMs = 100;
            Engine engine(engineOptions);
            engine.start(m_server->url("/resource.bin"), target, download);
            EXPECT_EQ(download.wait(kLongestRun), Outcome::failed) << test.name;
        }
        EXPECT_EQ(download.error, test.code) << test.name << ": " << download.errorMessage;
        EXPECT_NE(download.errorMessage.find(test.said), std::string::npos)
            << test.name << ": " << download.errorMessage;
        EXPECT_EQ(fs::is_symlink(target), test.atTarget == AtTarget::link) << test.name;
        EXPECT_EQ(fs::is_directory(target), test.atTarget >= AtTarget::folder) << test.name;
        EXPECT_EQ(contentOf(elsewhere), "the user's own file") << test.name;
        fs::remove_all(target);
        EXPECT_TRUE(outputFiles().empty()) << test.name;
    }
}

TEST_F(DownloadIntegrity, AKilledDownloadLeavesNoStagingFileForEver) {
    const std::string resource = randomBytes(kResourceBytes, 10);
    publish("resource.bin", resource);
    m_server->setRules(R"([{"method":"GET","path":"/resource.bin","fault":{"rate":200000}}])");
    const fs::path target = m_folder / "out" / "resource.bin";
    const auto stagingFiles = [&] {
        std::vector<std::string> names = outputFiles();
        std::erase(names, target.filename().string());
        return names;
    };
    // A process downloads the resource twice to one target, and is killed while both write.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ClientRecorder first;
        ClientRecorder second;
        Engine engine(options(4));
        engine.start(m_server->url("/resource.bin"), target, first);
        engine.start(m_server->url("/resource.bin"), target, second);
        first.wait(kLongestRun);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    bool bothWrite = false;
    while (!bothWrite && std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> names = stagingFiles();
        bothWrite = names.size() == 2 && std::ranges::all_of(names, [&](const std::string& name) {
                        std::error_code missing;
                        const auto size = fs::file_size(m_folder / "out" / name, missing);
                        return !missing && size > 0;
                    });
        if (!bothWrite) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(bothWrite) << "the two downloads did not both write";
    // Beside them: a file of the user's whose name only looks alike, and the staging file of a download that still
    // runs, which holds its claim.
    std::ofstream(m_folder / "out" / "resource.bin.partial-notes") << "the user's own notes";
    const std::string running = target.string() + ".partial-0000BEEF";
    const morvane::platform::FileClaim stillRunning(running);
    ASSERT_EQ(stillRunning.outcome(), morvane::platform::FileClaim::Outcome::Claimed);

    m_server->reset();
    ClientRecorder again;
    {
        Engine engine(options());
        engine.start(m_server->url("/resource.bin"), target, again);
        ASSERT_EQ(again.wait(kLongestRun), Outcome::completed) << again.errorMessage;
    }
    EXPECT_TRUE(again.snapshot == resource);
    EXPECT_EQ(stagingFiles(),
              (std::vector<std::string>{"resource.bin.partial-0000BEEF", "resource.bin.partial-notes"}));
}

TEST_F(DownloadIntegrity, ACancelFromInsideAProgressReportEndsTheDownloadOnceAndLeavesAPartialThatResumes) {
    const std::string resource = randomBytes(kResourceBytes, 11);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    // Slow enough that the cancel comes while chunks are on their way, on the engine's threads.
    m_server->setRules(R"([{"method":"GET","path":"/resource.bin","fault":{"rate":4000000}}])");
    ClientRecorder first;
    std::atomic<parvo_async_token> token = NOTHING_ASYNC_TOKEN;
    std::atomic<int> cancels = 0;
    {
        // One worker: the reports come from one thread, so whatever reaches the client after the cancel came after it.
        EngineOptions engineOptions = options(1);
        engineOptions.progressIntervalMs = 1;
        Engine engine(engineOptions);
        first.onProgress = [&](uint64_t transferred) {
            if (transferred < 3 * kChunkBytes || token == NOTHING_ASYNC_TOKEN || cancels++ != 0) return;
            engine.cancel(token);
        };
        token = engine.start(m_server->url("/resource.bin"), target, first);
        ASSERT_EQ(first.wait(kLongestRun), Outcome::cancelled) << first.errorMessage;
    }
    EXPECT_EQ(cancels.load(), 1) << "no progress reached the client after the cancel";
    EXPECT_EQ(first.terminalCalls, 1);
    // The client hears the status of the chunks as they came: a cancelled download has no whole resource to tell of.
    EXPECT_EQ(first.statusLines, 1);
    EXPECT_EQ(first.status, 206);
    EXPECT_FALSE(fs::exists(target)) << "a cancelled download placed its file";
    ASSERT_TRUE(fs::exists(target.string() + ".partial"));

    m_server->reset();
    ClientRecorder resumed;
    {
        Engine engine(options(4));
        engine.start(m_server->url("/resource.bin"), target, resumed);
        ASSERT_EQ(resumed.wait(kLongestRun), Outcome::completed) << resumed.errorMessage;
    }
    EXPECT_TRUE(resumed.snapshot == resource) << "completed with " << resumed.snapshot.size() << " bytes";
    size_t chunkRequests = 0;
    for (const auto& request : nlohmann::json::parse(m_server->log()))
        chunkRequests += request["target"] == "/resource.bin" && request["headers"].contains("If-Range");
    EXPECT_LT(chunkRequests, kResourceBytes / kChunkBytes) << "the resumed download fetched every chunk again";
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"resource.bin"});
}

/// An entity tag names a version of one resource only: a server that makes its tags of the size and the time of the
/// last change gives two files written together the same one. A partial of one is never continued as the other; a
/// renewed link to the same resource, which differs only in its query, still continues it.
TEST_F(DownloadIntegrity, APartialContinuesOnlyAsTheResourceThatItCameFrom) {
    const std::string first = randomBytes(kResourceBytes, 21);
    const std::string other = randomBytes(kResourceBytes, 22);
    publish("first.bin", first, 100);
    publish("other.bin", other, 100);
    fs::last_write_time(m_folder / "www" / "other.bin", fs::last_write_time(m_folder / "www" / "first.bin"));
    const fs::path target = m_folder / "out" / "resource.bin";
    const struct {
        const char* name;
        const char* resumedPath;
        const std::string& expected;
        bool continues;
    } cases[] = {{"another resource with the same entity tag", "/other.bin", other, false},
                 {"the same resource by a renewed link", "/first.bin?link=renewed", first, true}};
    for (const auto& [name, resumedPath, expected, continues] : cases) {
        ASSERT_NO_FATAL_FAILURE(stopAfterFourChunks("/first.bin", "/first.bin?link=first", target, name));

        m_server->reset();
        ClientRecorder resumed;
        {
            Engine engine(options());
            engine.start(m_server->url(resumedPath), target, resumed);
            ASSERT_EQ(resumed.wait(kLongestRun), Outcome::completed) << name << ": " << resumed.errorMessage;
        }
        EXPECT_TRUE(resumed.snapshot == expected) << name << ": completed with a file of another resource's chunks";
        size_t chunkRequests = 0;
        for (const auto& request : nlohmann::json::parse(m_server->log()))
            chunkRequests += request["headers"].contains("If-Range");
        EXPECT_EQ(chunkRequests < kResourceBytes / kChunkBytes, continues) << name << ": " << chunkRequests;
        fs::remove(target);
    }
}

/// A file whose name ends in ".kzrtmp" is another program's temporary file: a download to it never asks the resume
/// cache about an earlier partial, and so fetches the first chunk again where a download to any other name continues.
TEST_F(DownloadIntegrity, ADownloadToAForeignTemporaryFileStartsOverWhereAnyOtherContinues) {
    const std::string resource = randomBytes(kResourceBytes, 31);
    publish("resource.bin", resource, 100);
    const std::string firstChunk = "bytes=0-" + std::to_string(kChunkBytes - 1);
    const struct {
        const char* name;
        bool continues;
    } cases[] = {{"resource.bin", true}, {"resource.kzrtmp", false}};
    for (const auto& [name, continues] : cases) {
        const fs::path target = m_folder / "out" / name;
        ASSERT_NO_FATAL_FAILURE(stopAfterFourChunks("/resource.bin", "/resource.bin", target, name));

        m_server->reset();
        ClientRecorder second;
        {
            Engine engine(options());
            engine.start(m_server->url("/resource.bin"), target, second);
            ASSERT_EQ(second.wait(kLongestRun), Outcome::completed) << name << ": " << second.errorMessage;
        }
        EXPECT_TRUE(second.snapshot == resource) << name << ": completed with " << second.snapshot.size() << " bytes";
        size_t firstChunkRequests = 0;
        for (const auto& request : nlohmann::json::parse(m_server->log()))
            firstChunkRequests += request["headers"].value("Range", "") == firstChunk;
        EXPECT_EQ(firstChunkRequests, continues ? 0u : 1u) << name;
        fs::remove(target);
    }
}

TEST_F(DownloadIntegrity, ADownloadThatFailsOnAnErrorThatMayPassKeepsItsPartialForTheNextRunAndOtherwiseNot) {
    const std::string resource = randomBytes(kResourceBytes, 12);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    const fs::path partial = target.string() + ".partial";
    const struct {
        const char* name;
        const char* fault;
        bool kept;
    } cases[] = {
        {"503 Service Unavailable", R"({"status":503,"body":"busy"})", true},
        {"429 Too Many Requests", R"({"status":429,"body":"slow down"})", true},
        {"a time-out", R"({"hang":true})", true},
        {"404 Not Found", R"({"status":404,"body":"gone"})", false},
        {"500 Internal Server Error", R"({"status":500,"body":"broken"})", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(m_folder / "state");
        // Three chunks arrive, then the fourth fails.
        m_server->reset();
        m_server->setRules(std::string(R"([{"method":"GET","path":"/resource.bin","count":3,"fault":{}},
                                           {"method":"GET","path":"/resource.bin","count":1,"fault":)") +
                           test.fault + "}]");
        ClientRecorder failed;
        {
            Engine engine(options(1, 2));
            engine.start(m_server->url("/resource.bin"), target, failed);
            ASSERT_EQ(failed.wait(kLongestRun), Outcome::failed);
        }
        EXPECT_EQ(failed.terminalCalls, 1);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(fs::exists(partial), test.kept) << failed.errorMessage;

        m_server->reset();
        ClientRecorder again;
        {
            Engine engine(options());
            engine.start(m_server->url("/resource.bin"), target, again);
            ASSERT_EQ(again.wait(kLongestRun), Outcome::completed) << again.errorMessage;
        }
        EXPECT_TRUE(again.snapshot == resource) << "completed with " << again.snapshot.size() << " bytes";
        // A run that continues the partial asks again only for the chunks that did not arrive, after its probe.
        size_t requests = 0;
        for (const auto& request : nlohmann::json::parse(m_server->log()))
            requests += request["target"] == "/resource.bin";
        const size_t chunks = kResourceBytes / kChunkBytes;
        EXPECT_EQ(requests, test.kept ? 1 + chunks - 3 : chunks);
        fs::remove(target);
    }
}

/// An engine of another configuration cuts the resource in chunks of another size. A range that starts where a
/// recorded chunk did asks for other bytes than that chunk holds: it is fetched, and the file completes whole, also
/// when the partial was left as its records say.
TEST_F(DownloadIntegrity, APartialResumedInAnotherChunkSizeCompletesWithoutAHole) {
    const std::string resource = randomBytes(kResourceBytes, 41);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    const std::string database = (m_folder / "state" / "sqliteResumeTransfer.db").string();
    const auto recordedStarts = [&] {
        return sqliteOutput(database,
                            "SELECT group_concat(firstByte) FROM (SELECT firstByte FROM "
                            "DownloadChunkStatus ORDER BY firstByte)");
    };

    // Two workers: the second chunk is held and then refused with an error that may pass, while the chunks after it
    // arrive. The partial keeps a gap after its first chunk.
    const std::string second = "bytes=" + std::to_string(kChunkBytes) + "-" + std::to_string(2 * kChunkBytes - 1);
    m_server->setRules(nlohmann::json::array({{{"method", "GET"},
                                               {"path", "/resource.bin"},
                                               {"range", second},
                                               {"fault", {{"hold", true}, {"status", 503}}}}})
                           .dump());
    ClientRecorder stopped;
    {
        Engine engine(options(2));
        engine.start(m_server->url("/resource.bin"), target, stopped);
        const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
        while (recordedStarts().find(std::to_string(2 * kChunkBytes)) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_server->release();
        ASSERT_EQ(stopped.wait(kLongestRun), Outcome::failed);
    }
    const std::string starts = recordedStarts();
    ASSERT_TRUE(starts.starts_with("0," + std::to_string(2 * kChunkBytes))) << starts;

    // Chunks of twice the size: the first range starts at the first recorded chunk and takes in the gap.
    m_server->reset();
    EngineOptions larger = options();
    larger.chunkSize = 2 * kChunkBytes;
    ClientRecorder resumed;
    {
        Engine engine(larger);
        engine.start(m_server->url("/resource.bin"), target, resumed);
        ASSERT_EQ(resumed.wait(kLongestRun), Outcome::completed) << resumed.errorMessage;
    }
    ASSERT_EQ(resumed.snapshot.size(), resource.size());
    EXPECT_TRUE(resumed.snapshot == resource) << "completed with bytes that the server never sent";
}

/// A server that names no entity tag gives a download nothing to file its chunks under: a run that stops on an error
/// that may pass leaves no digest and no file state behind for a later run to weigh.
TEST_F(DownloadIntegrity, ADownloadWithoutAnEntityTagLeavesNoChunkDigestsOrFileState) {
    const std::string resource = randomBytes(kResourceBytes, 42);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    const std::string database = (m_folder / "state" / "sqliteResumeTransfer.db").string();
    m_server->setRules(
        nlohmann::json::array(
            {{{"method", "GET"}, {"path", "/resource.bin"}, {"count", 4}, {"fault", {{"no_etag", true}}}},
             {{"method", "GET"}, {"path", "/resource.bin"}, {"fault", {{"no_etag", true}, {"status", 503}}}}})
            .dump());
    ClientRecorder stopped;
    {
        Engine engine(options());
        engine.start(m_server->url("/resource.bin"), target, stopped);
        ASSERT_EQ(stopped.wait(kLongestRun), Outcome::failed);
    }
    EXPECT_EQ(sqliteOutput(database, "SELECT count(*) FROM DownloadChunkStatus"), "0\n");
    EXPECT_EQ(sqliteOutput(database, "SELECT count(*) FROM DownloadChunkDigest"), "0\n");
    EXPECT_EQ(sqliteOutput(database, "SELECT count(*) FROM DownloadFileState"), "0\n");
}

/// Each chunk on record carries the digest of the bytes that the server sent for it, read back from the file in as
/// many blocks as it takes.
TEST_F(DownloadIntegrity, ARecordedChunkCarriesTheDigestOfItsWholeBytes) {
    const std::string resource = randomBytes(kResourceBytes, 43);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    stopAfterFourChunks("/resource.bin", "/resource.bin", target, "stopped");
    const std::string database = (m_folder / "state" / "sqliteResumeTransfer.db").string();
    std::string expected;
    for (uint64_t chunk = 0; chunk < 4; ++chunk) {
        const uint64_t digest = XXH3_64bits(resource.data() + chunk * kChunkBytes, kChunkBytes);
        expected += std::to_string(chunk * kChunkBytes) + "|" + std::to_string(kChunkBytes) + "|" +
                    std::to_string(static_cast<int64_t>(digest)) + "\n";
    }
    EXPECT_EQ(sqliteOutput(database, "SELECT firstByte, length, digest FROM DownloadChunkDigest ORDER BY firstByte"),
              expected);
}

TEST_F(DownloadIntegrity, ACancelFromInsideTheResponseBodyOfADownloadToMemoryEndsItOnce) {
    const std::string resource = randomBytes(kResourceBytes, 14);
    publish("resource.bin", resource);
    m_server->setRules(R"([{"method":"GET","path":"/resource.bin","fault":{"rate":4000000}}])");
    for (const auto type : {PARVO_TRANSFER_TYPE_CHUNKED, PARVO_TRANSFER_TYPE_SERIAL}) {
        SCOPED_TRACE(type == PARVO_TRANSFER_TYPE_CHUNKED ? "chunked" : "serial");
        ClientRecorder download;
        std::atomic<parvo_async_token> token = NOTHING_ASYNC_TOKEN;
        std::atomic<int> cancels = 0;
        std::atomic<uint64_t> receivedAtCancel = 0;
        {
            // One worker: the body arrives on one thread, so whatever reaches the client after the cancel came after
            // it.
            Engine engine(options(1));
            download.onBody = [&](uint64_t received) {
                if (received < 2 * kChunkBytes || token == NOTHING_ASYNC_TOKEN || cancels++ != 0) return;
                receivedAtCancel = received;
                EXPECT_EQ(parvoCancel(engine.handle(), token), PARVO_ERROR_NONE);
                EXPECT_EQ(parvoCancel(engine.handle(), token), PARVO_ERROR_CANCELLED) << "a second cancel is refused";
            };
            parvo_async_token submitted = NOTHING_ASYNC_TOKEN;
            ASSERT_EQ(parvoDownloadToMemory(engine.handle(), m_server->url("/resource.bin").c_str(), type,
                                            PARVO_PRIORITY_NORMAL, &download, &submitted),
                      PARVO_ERROR_NONE);
            token = submitted;
            EXPECT_EQ(download.wait(kLongestRun), Outcome::cancelled) << download.errorMessage;
        }
        EXPECT_EQ(download.terminalCalls, 1);
        EXPECT_EQ(cancels.load(), 1) << "body reached the client after the cancel";
        EXPECT_LT(download.bodyBytes, resource.size());
    }
}

TEST_F(DownloadIntegrity, ACancelFromInsideTheCallbacksThatTellTheEndIsTooLateAndTheDownloadCompletes) {
    // A download tells its status line only at its end, with its completion: a cancel from either comes when the file
    // is already in place.
    const std::string resource = randomBytes(kResourceBytes, 13);
    publish("resource.bin", resource, 100);
    const fs::path target = m_folder / "out" / "resource.bin";
    enum class Where { statusLine, completion };
    for (const auto type : {PARVO_TRANSFER_TYPE_CHUNKED, PARVO_TRANSFER_TYPE_SERIAL}) {
        for (const Where where : {Where::statusLine, Where::completion}) {
            SCOPED_TRACE(std::string(type == PARVO_TRANSFER_TYPE_CHUNKED ? "chunked" : "serial") +
                         (where == Where::statusLine ? ", from the status line" : ", from the completion"));
            ClientRecorder download;
            std::atomic<parvo_async_token> token = NOTHING_ASYNC_TOKEN;
            std::atomic<parvo_error> cancelled = -1;
            {
                Engine engine(options(4));
                const auto cancel = [&] {
                    while (token == NOTHING_ASYNC_TOKEN)
                        std::this_thread::yield();
                    cancelled = parvoCancel(engine.handle(), token);
                };
                if (where == Where::statusLine) download.onStatusLine = [&](parvo_http_status) { cancel(); };
                if (where == Where::completion) download.onCompletion = cancel;
                token = engine.start(m_server->url("/resource.bin"), target, download, type);
                download.wait(kLongestRun);
            }
            EXPECT_EQ(download.terminalCalls, 1);
            EXPECT_EQ(download.outcome, Outcome::completed) << download.errorMessage;
            EXPECT_EQ(cancelled.load(), PARVO_ERROR_TOO_LATE_TO_CANCEL);
            EXPECT_TRUE(contentOf(target) == resource);
            fs::remove_all(m_folder / "state");
            fs::remove_all(m_folder / "out");
            fs::create_directories(m_folder / "out");
        }
    }
}

/// The descriptors that the process holds open: all that its limit allows when none is left to count them with.
size_t openDescriptors() {
    std::error_code error;
    fs::directory_iterator entries("/proc/self/fd", error);
    if (error) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        return limit.rlim_cur;
    }
    return static_cast<size_t>(std::distance(entries, fs::directory_iterator()));
}

using morvane::test::DescriptorLimit;

TEST_F(DownloadIntegrity, QueuedDownloadsHoldNoDescriptorUntilTheyRun) {
    constexpr size_t kDownloads = 10'000;
    // Far below one descriptor for each download, and far above what two running downloads need.
    constexpr rlim_t kDescriptorLimit = 256;
    const std::string resource = randomBytes(100, 9);
    publish("small.bin", resource);
    std::vector<std::unique_ptr<ClientRecorder>> downloads;
    size_t peak = 0;
    {
        const DescriptorLimit limit(kDescriptorLimit);
        ASSERT_TRUE(limit.set());
        Engine engine(options(2));
        ASSERT_TRUE(engine.valid());
        for (size_t index = 0; index < kDownloads; ++index) {
            downloads.push_back(std::make_unique<ClientRecorder>());
            engine.start(m_server->url("/small.bin"), m_folder / "out" / ("small-" + std::to_string(index)),
                         *downloads.back());
        }
        peak = openDescriptors();
        for (const auto& download : downloads) {
            std::unique_lock lock(download->mutex);
            download->changed.wait_for(lock, kLongestRun, [&] { return download->outcome != Outcome::pending; });
            peak = std::max(peak, openDescriptors());
        }
    }
    size_t completed = 0;
    std::string firstFailure;
    for (const auto& download : downloads) {
        if (download->outcome == Outcome::completed && download->snapshot == resource) {
            ++completed;
        } else if (firstFailure.empty()) {
            firstFailure = download->errorMessage;
        }
    }
    EXPECT_EQ(completed, kDownloads) << "first failure: " << firstFailure;
    EXPECT_LT(peak, kDescriptorLimit / 2) << "descriptors open at the peak";
    std::printf("descriptors open at the peak with %zu downloads queued: %zu\n", kDownloads, peak);
}

using DownloadTiming = DownloadIntegrity;
using Clock = std::chrono::steady_clock;

TEST_F(DownloadTiming, AStallFailsTheDownloadWhenItsTimeOutRunsOut) {
    publish("resource.bin", randomBytes(kResourceBytes, 7));
    constexpr uint32_t kTimeoutSeconds = 3;
    // A stall ends the download once, within the time-out's own period: not a second period later, as a time-out
    // restarted by the stalled connection, or a retry after it, would. The slack is wide for a machine under load.
    constexpr auto kLatest = 2 * std::chrono::seconds(kTimeoutSeconds);
    const struct {
        const char* name;
        const char* fault;
    } stalls[] = {
        {"before the body", R"({"hang":true})"},
        {"after some body bytes", R"({"stall_after":100000})"},
        {"a Content-Length longer than the body on a kept connection",
         R"({"length_extra":5000,"stall_after":1000000000})"},
    };
    for (const auto& stall : stalls) {
        m_server->setRules(std::string(R"([{"method":"GET","path":"/resource.bin","count":1,"fault":)") + stall.fault +
                           "}]");
        ClientRecorder download;
        Clock::duration took{};
        {
            Engine engine(options(1, kTimeoutSeconds));
            const Clock::time_point start = Clock::now();
            engine.start(m_server->url("/resource.bin"), m_folder / "out" / "resource.bin", download);
            EXPECT_EQ(download.wait(kLongestRun), Outcome::failed) << stall.name;
            took = Clock::now() - start;
        }
        EXPECT_EQ(download.error, PARVO_ERROR_TIMEOUT) << stall.name << ": " << download.errorMessage;
        EXPECT_GE(took, std::chrono::seconds(kTimeoutSeconds)) << stall.name;
        EXPECT_LT(took, kLatest) << stall.name << ": failed after " << std::chrono::duration<double>(took).count()
                                 << " s";
        fs::remove_all(m_folder / "state");
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
    }
}

TEST_F(DownloadTiming, TheDownloadRateLimitHoldsFromTheFirstByte) {
    constexpr uint64_t kKibibytesPerSecond = 512;
    constexpr uint64_t kBytes = 4 * kChunkBytes;
    const std::string resource = randomBytes(kBytes, 8);
    publish("resource.bin", resource);
    const double expected = static_cast<double>(kBytes) / (kKibibytesPerSecond * 1024);
    ClientRecorder download;
    Clock::duration took{};
    {
        Engine engine(options());
        engine.limitDownloadRate(kKibibytesPerSecond);
        const Clock::time_point start = Clock::now();
        engine.start(m_server->url("/resource.bin"), m_folder / "out" / "resource.bin", download);
        ASSERT_EQ(download.wait(kLongestRun), Outcome::completed) << download.errorMessage;
        took = Clock::now() - start;
    }
    EXPECT_TRUE(download.snapshot == resource);
    const double seconds = std::chrono::duration<double>(took).count();
    // The budget lends the first tenth of a second.
    EXPECT_GT(seconds, expected - 0.15) << "the limit let the download run ahead";
    EXPECT_LT(seconds, expected * 1.25 + 0.25) << "the limit held the download back beyond its rate";
}

TEST_F(DownloadIntegrity, AnErrorAfterTheFirstOfARequestIsLoggedAndTheFirstIsTheOneReported) {
    // A 500 whose error body breaks off: the body's read fails after the HTTP error was taken, and only the HTTP
    // error reaches the client, once.
    publish("resource.bin", randomBytes(3 * kChunkBytes + 5, 3));
    m_server->setRules(R"([{"method":"GET","path":"/resource.bin",
                            "fault":{"status":500,"body_bytes":100000,"drop_after":10}}])");
    const fs::path target = m_folder / "out" / "resource.bin";
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "to a file" : "to memory");
        ClientRecorder client;
        ParvoLogCapture log;
        {
            Engine engine(options());
            if (toFile) {
                engine.start(m_server->url("/resource.bin"), target, client);
            } else {
                parvo_async_token token = NOTHING_ASYNC_TOKEN;
                ASSERT_EQ(parvoDownloadToMemory(engine.handle(), m_server->url("/resource.bin").c_str(),
                                                PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &client, &token),
                          PARVO_ERROR_NONE);
            }
            ASSERT_EQ(client.wait(kLongestRun), Outcome::failed);
        }
        EXPECT_EQ(client.terminalCalls, 1);
        EXPECT_EQ(client.error, PARVO_ERROR_CHUNK_RETRY) << client.errorMessage;
        EXPECT_EQ(client.errorMessage, "500 Internal Server Error. Initial Request Failed (No Retry Attempted)");
        EXPECT_EQ(log.count(") Secondary Error: " + std::to_string(PARVO_ERROR_NOT_ENOUGH_DATA) +
                            " Read Data Failed: the response body ended early."),
                  1);
        EXPECT_TRUE(outputFiles().empty());
    }
}

} // namespace
} // namespace parvo::test
