// How transfers end, seen by a client of the public header alone against servers started on 127.0.0.1: every file
// size downloads whole in every mode, an HTTP error never touches the target, a damaged partial is never trusted,
// destroying an engine ends what it carries, and turning chain validation off keeps the host-name check.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ClientRecorder.h"
#include "libs/parvo/tests/ResourceBytes.h"
#include "tests/support/http/FaultServer.h"

using namespace parvo::test;
using morvane::test::FaultServer;
using testing::HasSubstr;
using Outcome = ClientRecorder::Outcome;
namespace fs = std::filesystem;

namespace {

/// Small chunks keep the files of the tests small; the cases are the same at the default size.
constexpr uint64_t kChunkBytes = 64 << 10;

/// The platform's status for a redirect that cannot be followed.
constexpr parvo_error kRedirectFailure = PARVO_ERROR_PLATFORM_STATUS + 12156;

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns and the server or the engine can read the file at once.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names also become part of target file names, so two modes must not share one.
const char* modeName(parvo_transfer_type type) {
    switch (type) {
        case PARVO_TRANSFER_TYPE_SERIAL: return "serial";
        case PARVO_TRANSFER_TYPE_CHUNKED: return "chunked";
        default: return "default";
    }
}

/// A folder of served files, a folder for the client's files and the engine's state, and an engine configured as a
/// client would, with every callback of the recorder.
class TransferOutcomes : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            unsetenv(name);
        // The random suffix keeps test processes that run side by side out of each other's
        // folders.
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("transfer-outcomes-" + std::to_string(random()));
        fs::create_directories(www());
        fs::create_directories(client());
    }
    // The engine goes first because its state lies inside the folder that is removed next. The
    // test that destroys the engine itself relies on parvoDestroy clearing the handle through its
    // address; otherwise this would destroy it a second time.
    void TearDown() override {
        if (engine) parvoDestroy(&engine);
        fs::remove_all(m_folder);
    }

    fs::path www() const { return m_folder / "www"; }
    fs::path client() const { return m_folder / "client"; }

    /// Progress reaches the client every `progressIntervalMs`; never for 0.
    void createEngine(unsigned workers = 2, uint32_t progressIntervalMs = 0) {
        // Value initialisation leaves the settings that are not named below at zero.
        parvo_configuration configuration{};
        configuration.strategyIntervalMs = progressIntervalMs;
        configuration.chunkSize = kChunkBytes;
        // Equal limits fix the size of the pool. The test of damaged partials needs exactly one
        // worker, so that its chunks come in a known order.
        configuration.workerPoolLowerLimit = workers;
        configuration.workerPoolUpperLimit = workers;
        configuration.activeQueueLimit = 8;
        configuration.defaultTimeoutSeconds = 5;
        configuration.chunkedDownloads = 1;
        configuration.resumableTransfers = 1;
        configuration.logOutputOff = 1;
        // The configuration holds a bare pointer into this string. As a member it outlives the
        // call and the engine's use of it.
        m_state = (m_folder / "state").string();
        configuration.folder = m_state.c_str();
        configuration.appName = "transfer-outcomes-test";
        engine = parvoCreate(&configuration);
        ASSERT_NE(engine, nullptr);
        registerRecorderCallbacks(engine);
    }

    // Submits one download and blocks until it ends or 60 seconds pass. A negative expectedSize
    // selects the call that declares no size; 0 is a real size and is declared. The engine gets
    // the recorder's address, so the recorder must live until the transfer is over.
    Outcome download(const std::string& url, const fs::path& target, parvo_transfer_type type, ClientRecorder& recorder,
                     int64_t expectedSize = -1) {
        parvo_async_token token = 0;
        const parvo_error submitted =
            expectedSize < 0
                ? parvoDownload(engine, url.c_str(), target.c_str(), type, PARVO_PRIORITY_NORMAL, &recorder, &token)
                : parvoDownloadWithSize(engine, url.c_str(), target.c_str(), type, PARVO_PRIORITY_NORMAL, expectedSize,
                                        &recorder, &token);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(submitted, PARVO_ERROR_NONE);
        return recorder.wait(std::chrono::seconds(60));
    }

    parvo_handle engine = nullptr;

private:
    fs::path m_folder;
    std::string m_state;
};

TEST_F(TransferOutcomes, FilesOfEverySizeDownloadWholeInEveryMode) {
    createEngine();
    FaultServer server({.root = www().string()});
    // The sizes sit around the chunk boundary: empty, tiny, then 65535, 65536 and 65537 bytes,
    // which are one chunk less a byte, exactly one, and one with a single byte left over. The
    // last, 196625, is three full chunks and a tail of 17 bytes.
    const uint64_t sizes[] = {0, 1, 1000, kChunkBytes - 1, kChunkBytes, kChunkBytes + 1, 3 * kChunkBytes + 17};
    for (const uint64_t size : sizes) {
        const std::string name = "file-" + std::to_string(size) + ".bin";
        writeFile(www() / name, randomBytes(size, static_cast<unsigned>(size)));
    }
    // Also from a server whose ranges do not tell the size ("bytes 0-65535/*"), which only the end of the resource
    // shows.
    for (const bool sizeUntold : {false, true}) {
        // The rules can change while the server runs, so both rounds use the same server and
        // files: 2 rounds * 7 sizes * 3 modes * 2 expected sizes make 84 downloads.
        server.setRules(sizeUntold ? R"([{"path": "*", "fault": {"unknown_total": true}}])" : "[]");
        for (const uint64_t size : sizes) {
            const std::string name = "file-" + std::to_string(size) + ".bin";
            const std::string content = contentOf(www() / name);
            for (const auto type :
                 {PARVO_TRANSFER_TYPE_DEFAULT, PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
                // -1 declares no size and the other value declares the true one. For the empty
                // file that is 0, which still goes through parvoDownloadWithSize.
                for (const int64_t expected : {int64_t{-1}, static_cast<int64_t>(size)}) {
                    const fs::path target = client() / (std::string(modeName(type)) + "-" + name);
                    ClientRecorder recorder;
                    EXPECT_EQ(download(server.url("/" + name), target, type, recorder, expected), Outcome::completed)
                        << size << " bytes, " << modeName(type) << ", expected size " << expected
                        << (sizeUntold ? ", size untold: " : ": ") << recorder.errorMessage;
                    EXPECT_EQ(recorder.terminalCalls, 1);
                    // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the sizes
                    // and not up to 196625 random bytes.
                    EXPECT_TRUE(contentOf(target) == content)
                        << size << " bytes, " << modeName(type) << ", expected size " << expected
                        << (sizeUntold ? ", size untold: " : ": ") << contentOf(target).size() << " bytes";
                    // The next download uses the same path and must not find the file of this one.
                    // The check for an empty folder at the end depends on it too.
                    fs::remove(target);
                }
            }
        }
    }
    // What a finished download leaves is the target alone.
    EXPECT_TRUE(fs::is_empty(client()));
}

// The missing parent folder has to be noticed from the client's side alone. The server really has
// the resource, so the failure cannot come from there.
TEST_F(TransferOutcomes, ADownloadIntoAMissingFolderFailsWithItsReasonBeforeAnyRequest) {
    createEngine();
    FaultServer server({.root = www().string()});
    const std::string content = randomBytes(3 * kChunkBytes + 17, 9);
    writeFile(www() / "r.bin", content);
    const fs::path folder = client() / "missing";
    // With an expected size above a chunk, a chunked download would first send its two-byte probe.
    for (const auto type : {PARVO_TRANSFER_TYPE_DEFAULT, PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
        for (const int64_t expected : {int64_t{-1}, static_cast<int64_t>(content.size())}) {
            // Empties the server's log, so the request count below belongs to this one download.
            server.reset();
            ClientRecorder recorder;
            EXPECT_EQ(download(server.url("/r.bin"), folder / "r.bin", type, recorder, expected), Outcome::failed)
                << modeName(type) << ", expected size " << expected;
            EXPECT_EQ(recorder.terminalCalls, 1) << modeName(type);
            EXPECT_EQ(recorder.error, PARVO_ERROR_NO_PARENT_FOLDER) << modeName(type) << ": " << recorder.errorMessage;
            // The expected prefix stops after the folder's slash, which leaves open the name of
            // the file that could not be created, such as a partial beside the target.
            EXPECT_THAT(recorder.errorMessage, testing::StartsWith("Unable to create file: " + folder.string() + "/"))
                << modeName(type);
            EXPECT_THAT(recorder.errorMessage, testing::HasSubstr(" Reason: ")) << modeName(type);
            // The log is a JSON array with one entry for a request, so size 0 means that the
            // server was never asked, not even by a probe.
            EXPECT_EQ(nlohmann::json::parse(server.log()).size(), 0u)
                << modeName(type) << ", expected size " << expected << ": " << server.log();
            // The engine must not make the missing folder on the client's behalf.
            EXPECT_FALSE(fs::exists(folder)) << modeName(type);
        }
    }
}

// Chunks are fetched with range requests, which a server answers with 206. The client must not see
// those inner replies: it gets one status for the transfer as a whole, 200 when it asked for the
// whole resource and 206 when it asked for a part.
TEST_F(TransferOutcomes, AWholeDownloadReportsOneStatusLineOf200AndARangeOneOf206) {
    // The resource takes four chunks, three full ones and 17 bytes, so with four workers the
    // replies can overlap. That is when a status line reported twice would be likeliest.
    createEngine(4);
    FaultServer server({.root = www().string()});
    const std::string content = randomBytes(3 * kChunkBytes + 17, 21);
    writeFile(www() / "resource.bin", content);
    const std::string url = server.url("/resource.bin");
    const struct {
        const char* name;
        uint64_t start;
        uint64_t length; ///< 0: the whole resource
        bool toFile;
        parvo_http_status status;
    } cases[] = {
        {"the whole resource in chunks, to a file", 0, 0, true, 200},
        {"the whole resource in chunks, to memory", 0, 0, false, 200},
        {"100 bytes from 50", 50, 100, false, 206},
        {"two chunks' worth from the middle of the first", kChunkBytes / 2, 2 * kChunkBytes, false, 206},
    };
    // The last case starts at 32768 and is 131072 bytes long, so it ends at 163840 and crosses the
    // resource's chunk boundaries at 65536 and 131072.
    for (const auto& test : cases) {
        ClientRecorder recorder;
        parvo_async_token token = 0;
        const fs::path target = client() / "resource.bin";
        parvo_error submitted;
        // The three cases go through three calls: a file target, the whole resource to memory, and
        // a range to memory. A length of 0 never reaches the range call.
        if (test.toFile) {
            submitted = parvoDownload(engine, url.c_str(), target.c_str(), PARVO_TRANSFER_TYPE_CHUNKED,
                                      PARVO_PRIORITY_NORMAL, &recorder, &token);
        } else if (test.length == 0) {
            submitted = parvoDownloadToMemory(engine, url.c_str(), PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL,
                                              &recorder, &token);
        } else {
            submitted =
                parvoDownloadRangeToMemory(engine, url.c_str(), test.start, test.length, PARVO_TRANSFER_TYPE_CHUNKED,
                                           PARVO_PRIORITY_NORMAL, &recorder, &token);
        }
        // Fatal, because waiting on a transfer that was not accepted would only use up the 60
        // seconds.
        ASSERT_EQ(submitted, PARVO_ERROR_NONE) << test.name;
        ASSERT_EQ(recorder.wait(std::chrono::seconds(60)), Outcome::completed)
            << test.name << ": " << recorder.errorMessage;
        EXPECT_EQ(recorder.statusLines, 1) << test.name;
        EXPECT_EQ(recorder.status, test.status) << test.name;
        // For "100 bytes from 50" this is bytes 50 to 149 of the content. The recorder's body must
        // then be 150 long, and its first 50 places are skipped in the comparison.
        const std::string expected = test.length == 0 ? content : content.substr(test.start, test.length);
        // The client hears each byte at its place in the resource.
        const std::string received = test.toFile ? contentOf(target) : recorder.body.substr(test.start);
        EXPECT_TRUE(received == expected) << test.name << ": received " << received.size() << " bytes";
        fs::remove(target);
    }
}

// The engine may learn of the error only after it has prepared to write, so both starting states
// are tried: a target that exists must keep its bytes, and one that does not must not appear.
TEST_F(TransferOutcomes, AnHttpErrorFailsTheTransferAndLeavesTheTargetAsItWas) {
    createEngine();
    FaultServer server({.root = www().string()});
    writeFile(www() / "resource.bin", randomBytes(3 * kChunkBytes, 1));
    const std::string precious = "the user's own file, which a failed download must not touch";
    for (const int status : {400, 403, 404, 410, 500, 503}) {
        // The reply has a body of its own, "refused", which would show up in the target if an
        // error's body were written like a resource.
        server.setRules(R"([{"path": "/resource.bin", "fault": {"status": )" + std::to_string(status) +
                        R"(, "body": "refused"}}])");
        for (const auto type : {PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
            for (const bool existing : {true, false}) {
                const fs::path target = client() / "resource.bin";
                // Written again in each round, since the end of the loop body removes the target.
                if (existing) writeFile(target, precious);
                ClientRecorder recorder;
                EXPECT_EQ(download(server.url("/resource.bin"), target, type, recorder), Outcome::failed)
                    << status << " " << modeName(type);
                EXPECT_EQ(recorder.terminalCalls, 1);
                // The client gets the status in two ways, as a number in the text, such as "404",
                // and as the value checked next.
                EXPECT_THAT(recorder.errorMessage, HasSubstr(std::to_string(status))) << modeName(type);
                EXPECT_EQ(recorder.status, status) << modeName(type);
                if (existing) {
                    EXPECT_EQ(contentOf(target), precious) << status << " " << modeName(type);
                } else {
                    EXPECT_FALSE(fs::exists(target)) << status << " " << modeName(type);
                }
                // Removing a path that does not exist is no error for fs::remove, so this serves
                // both starting states.
                fs::remove(target);
            }
        }
    }

    // An upload that the server refuses fails as well, whether it goes whole or in chunks.
    const fs::path upload = client() / "upload.bin";
    // Two full chunks, so the chunked upload has more than one piece to send.
    writeFile(upload, randomBytes(2 * kChunkBytes, 2));
    for (const int status : {405, 413, 501}) {
        // The rule is tied to PUT on this path. The statuses differ from those above, so an
        // upload's refusal is checked on its own codes.
        server.setRules(R"([{"method": "PUT", "path": "/upload", "fault": {"status": )" + std::to_string(status) +
                        "}}]");
        for (const auto type : {PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
            ClientRecorder recorder;
            parvo_async_token token = 0;
            ASSERT_EQ(parvoUpload(engine, PARVO_HTTP_PUT, server.url("/upload").c_str(), upload.c_str(), type,
                                  PARVO_PRIORITY_NORMAL, &recorder, &token),
                      PARVO_ERROR_NONE);
            EXPECT_EQ(recorder.wait(std::chrono::seconds(60)), Outcome::failed) << status << " " << modeName(type);
            EXPECT_EQ(recorder.terminalCalls, 1);
            EXPECT_THAT(recorder.errorMessage, HasSubstr(std::to_string(status))) << modeName(type);
        }
    }
}

TEST_F(TransferOutcomes, AnUploadWhoseFileIsRewrittenAtItsSizeWhileItIsSentFails) {
    // The first progress comes from the first read of the file, while the rest of it is still to be read.
    createEngine(2, 100);
    FaultServer server;
    const fs::path upload = client() / "upload.bin";
    // 32 chunks are 2 MiB, enough for much of the file to be unread when the first progress
    // arrives. A smaller file could be read whole before the rewrite and the upload would rightly
    // complete.
    const std::string original = randomBytes(32 * kChunkBytes, 3);
    const std::string rewritten = randomBytes(original.size(), 4);
    for (const auto type : {PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
        // The round without a rewrite is the control: the same upload must complete when the file
        // is left alone, so the failure in the other round can be laid to the rewrite.
        for (const bool rewrite : {false, true}) {
            writeFile(upload, original);
            ClientRecorder recorder;
            // Atomic because the progress callback may run on another thread than the test, which
            // reads the flag afterwards.
            std::atomic<bool> done = false;
            if (rewrite) {
                // In place: the same file and the same size, other bytes.
                recorder.onProgress = [&](uint64_t) {
                    // Progress is reported repeatedly; the exchange lets the first call through
                    // and turns back the later ones.
                    if (done.exchange(true)) return;
                    // Opening for both in and out keeps the existing file. With out alone it would
                    // be cut to zero first, and the change could be noticed by its size.
                    std::fstream file(upload, std::ios::in | std::ios::out | std::ios::binary);
                    file.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
                };
            }
            parvo_async_token token = 0;
            ASSERT_EQ(parvoUpload(engine, PARVO_HTTP_PUT, server.url("/upload").c_str(), upload.c_str(), type,
                                  PARVO_PRIORITY_NORMAL, &recorder, &token),
                      PARVO_ERROR_NONE);
            const Outcome outcome = recorder.wait(std::chrono::seconds(60));
            EXPECT_EQ(recorder.terminalCalls, 1);
            if (!rewrite) {
                EXPECT_EQ(outcome, Outcome::completed) << modeName(type) << ": " << recorder.errorMessage;
                continue;
            }
            // Without a progress call there was no rewrite, and the expectations below would say
            // nothing about one.
            ASSERT_TRUE(done) << modeName(type);
            // The size is the same as before, so comparing sizes could not have found the change.
            EXPECT_EQ(fs::file_size(upload), original.size());
            EXPECT_EQ(outcome, Outcome::failed) << modeName(type);
            EXPECT_EQ(recorder.error, PARVO_ERROR_FILE_CHANGED) << modeName(type) << ": " << recorder.errorMessage;
            EXPECT_THAT(recorder.errorMessage, HasSubstr(upload.string())) << modeName(type);
        }
    }
}

// The body is 196613 bytes, three chunks and 5 bytes, so a final report that stops at a chunk
// boundary or counts whole chunks would differ from it.
TEST_F(TransferOutcomes, AnUploadsProgressEndsAtTheSizeOfItsBody) {
    createEngine(2, 100);
    FaultServer server;
    const std::string body = randomBytes(3 * kChunkBytes + 5, 5);
    const fs::path upload = client() / "upload.bin";
    writeFile(upload, body);
    const struct {
        const char* name;
        bool fromMemory;
        parvo_transfer_type type;
    } cases[] = {{"file, serial", false, PARVO_TRANSFER_TYPE_SERIAL},
                 {"file, chunked", false, PARVO_TRANSFER_TYPE_CHUNKED},
                 {"client memory", true, PARVO_TRANSFER_TYPE_SERIAL}};
    // parvoUploadFromMemory takes no transfer type, so the type in the last case has no effect on
    // the call.
    for (const auto& [name, fromMemory, type] : cases) {
        ClientRecorder recorder;
        // The body for the upload from client memory. The file cases read the same bytes from
        // upload.bin, so one expected size holds for all three.
        recorder.requestBody = body;
        parvo_async_token token = 0;
        const std::string url = server.url("/upload");
        ASSERT_EQ(fromMemory ? parvoUploadFromMemory(engine, PARVO_HTTP_PUT, url.c_str(), PARVO_PRIORITY_NORMAL,
                                                     &recorder, &token)
                             : parvoUpload(engine, PARVO_HTTP_PUT, url.c_str(), upload.c_str(), type,
                                           PARVO_PRIORITY_NORMAL, &recorder, &token),
                  PARVO_ERROR_NONE)
            << name;
        ASSERT_EQ(recorder.wait(std::chrono::seconds(60)), Outcome::completed) << name << ": " << recorder.errorMessage;
        // The progress callback and this check share the recorder's fields, so they are read under
        // its mutex.
        std::lock_guard lock(recorder.mutex);
        // Both halves of the last report must be 196613. The interval of 100 ms alone would not
        // ensure this, as a transfer can end between two reports.
        EXPECT_EQ(recorder.lastProgress, std::make_pair(uint64_t{body.size()}, uint64_t{body.size()})) << name;
    }
}

/// A redirect that keeps the verb brings the upload's body to its target again from the start, from the file or from
/// the client. One that would turn the upload into a GET (303, and 301 or 302 after a POST) is not followed: the upload
/// fails with the redirect's status and sends nothing to where it points.
TEST_F(TransferOutcomes, AnUploadFollowsARedirectWithItsBodyOrFailsWhereTheRedirectWouldDropIt) {
    createEngine();
    FaultServer server;
    const std::string body = randomBytes(2 * kChunkBytes + 7, 6);
    const fs::path upload = client() / "upload.bin";
    writeFile(upload, body);
    const FailedAssertions assertions;
    // The verb decides as much as the status does: a 302 is followed for a PUT and refused for a
    // POST, while 307 and 308 keep the verb by definition and are followed for either.
    const struct {
        int status;
        parvo_http_verb verb;
        bool fromMemory;
        bool follows;
    } cases[] = {
        {303, PARVO_HTTP_PUT, false, false},  {303, PARVO_HTTP_POST, false, false},
        {302, PARVO_HTTP_POST, false, false}, {301, PARVO_HTTP_POST, false, false},
        {303, PARVO_HTTP_PUT, true, false},   {307, PARVO_HTTP_PUT, false, true},
        {308, PARVO_HTTP_POST, false, true},  {302, PARVO_HTTP_PUT, false, true},
        {307, PARVO_HTTP_PUT, true, true},
    };
    for (const auto& test : cases) {
        const char* verb = test.verb == PARVO_HTTP_PUT ? "PUT" : "POST";
        for (const auto type : {PARVO_TRANSFER_TYPE_SERIAL, PARVO_TRANSFER_TYPE_CHUNKED}) {
            // An upload from memory has no chunked form, so a second round would repeat the first.
            if (test.fromMemory && type == PARVO_TRANSFER_TYPE_CHUNKED) continue;
            const std::string name = std::to_string(test.status) + " to a " + verb + " from " +
                                     (test.fromMemory ? "the client" : "a file") + ", " + modeName(type);
            // The reset comes before the new rules because it drops rules as well as the log; the
            // other way round the redirect would be lost.
            server.reset();
            // The redirect applies to /upload alone, so a request that reaches /landed is answered
            // normally and the chain ends there.
            server.setRules(R"([{"path": "/upload", "fault": {"redirect": "/landed", "redirect_status": )" +
                            std::to_string(test.status) + "}}]");
            ClientRecorder recorder;
            recorder.requestBody = body;
            parvo_async_token token = 0;
            const std::string url = server.url("/upload");
            ASSERT_EQ(test.fromMemory ? parvoUploadFromMemory(engine, test.verb, url.c_str(), PARVO_PRIORITY_NORMAL,
                                                              &recorder, &token)
                                      : parvoUpload(engine, test.verb, url.c_str(), upload.c_str(), type,
                                                    PARVO_PRIORITY_NORMAL, &recorder, &token),
                      PARVO_ERROR_NONE)
                << name;
            const Outcome outcome = recorder.wait(std::chrono::seconds(60));
            EXPECT_EQ(recorder.terminalCalls, 1) << name;
            const nlohmann::json log = nlohmann::json::parse(server.log());
            // Fatal, because the lines below index the first entry, which an empty array does not
            // have.
            ASSERT_FALSE(log.empty()) << name;
            EXPECT_EQ(log[0]["target"], "/upload") << name;
            // The server has taken all 131079 bytes before it redirects. The source is therefore
            // at its end, and following the redirect means reading it again from the start.
            EXPECT_EQ(log[0]["body_size"], body.size()) << name;
            if (test.follows) {
                EXPECT_EQ(outcome, Outcome::completed) << name << ": " << recorder.errorMessage;
                ASSERT_EQ(log.size(), 2u) << name;
                EXPECT_EQ(log[1]["target"], "/landed") << name;
                EXPECT_EQ(log[1]["method"], verb) << name;
                EXPECT_EQ(log[1]["body_size"], body.size()) << name;
                // The log gives a digest of the body. Equal sizes alone would accept a second body
                // with the right length but the wrong bytes.
                EXPECT_EQ(log[1]["body_md5"], log[0]["body_md5"]) << name;
            } else {
                EXPECT_EQ(outcome, Outcome::failed) << name;
                // One entry is the request to /upload itself, so nothing was sent to /landed, not
                // even a GET without a body.
                EXPECT_EQ(log.size(), 1u) << name << ": " << log.dump();
                // The error code is the same for the refused redirects; the server's own status,
                // such as 303, has to be in the message.
                EXPECT_EQ(recorder.error, kRedirectFailure) << name << ": " << recorder.errorMessage;
                EXPECT_THAT(recorder.errorMessage, HasSubstr(std::to_string(test.status))) << name;
            }
        }
    }
    EXPECT_TRUE(assertions.list().empty()) << testing::PrintToString(assertions.list());
}

/// A chunked download that a server error stops after four chunks leaves a partial beside the target, with the
/// chunks recorded for resumption; the partial is then damaged before the download starts again.
TEST_F(TransferOutcomes, ADamagedPartialFetchesAgainOnlyTheChunksThatItNoLongerHolds) {
    // With one worker the chunks are fetched one after another, so the four that succeed are
    // chunks 0 to 3. The `held` sets below count on that.
    createEngine(1);
    FaultServer server({.root = www().string()});
    constexpr uint64_t kChunks = 8;
    const std::string content = randomBytes(kChunks * kChunkBytes, 3);
    writeFile(www() / "resource.bin", content);
    const fs::path target = client() / "resource.bin";
    const fs::path partial = client() / "resource.bin.partial";

    // Cut to 131172 bytes, the partial keeps chunks 0 and 1 whole and 100 bytes of chunk 2, which
    // no longer counts. Overwriting chunk 1 leaves 0, 2 and 3. Growth by 524295 bytes, 7 more than
    // the whole resource, harms none of the four but puts the file's end beyond the resource
    // whatever size the partial had.
    const struct {
        const char* name;
        uint64_t keptBytes;      ///< the partial is cut to this size; none when 0
        uint64_t overwrittenAt;  ///< this chunk of the partial is overwritten with zeros; none when 0
        std::set<uint64_t> held; ///< the chunks of the first run that the second must not fetch again
        uint64_t appendedBytes;  ///< bytes that another program adds at the end, beyond the resource
    } cases[] = {{"truncated", 2 * kChunkBytes + 100, 0, {0, 1}, 0},
                 {"overwritten", 0, 1, {0, 2, 3}, 0},
                 {"grown beyond the resource", 0, 0, {0, 1, 2, 3}, kChunks * kChunkBytes + 7}};
    for (const auto& [name, keptBytes, overwrittenAt, held, appendedBytes] : cases) {
        // The first rule has an empty fault and lets four GETs through; after its count is used up
        // the second answers with 503. This stops the download at a fixed point.
        server.setRules(R"([{"method": "GET", "path": "/resource.bin", "count": 4, "fault": {}},
                            {"method": "GET", "path": "/resource.bin", "fault": {"status": 503}}])");
        ClientRecorder stopped;
        ASSERT_EQ(download(server.url("/resource.bin"), target, PARVO_TRANSFER_TYPE_CHUNKED, stopped), Outcome::failed)
            << name;
        // Fatal, as the damage below needs a partial to work on.
        ASSERT_TRUE(fs::exists(partial)) << name << ": " << stopped.errorMessage;
        ASSERT_GE(fs::file_size(partial), 4 * kChunkBytes) << name;
        EXPECT_FALSE(fs::exists(target)) << name;
        if (keptBytes) fs::resize_file(partial, keptBytes);
        // 0 stands for no overwriting, so this table cannot ask for damage to chunk 0.
        if (overwrittenAt) {
            // Another program writes over a chunk that is recorded as downloaded; the size stays.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Opened for in and out so that the other chunks stay. Opening for out alone would
            // empty the partial and turn this case into a truncation.
            std::fstream file(partial, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(overwrittenAt * kChunkBytes));
            const std::string zeros(kChunkBytes, '\0');
            file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        if (appendedBytes) {
            // The pause gives the foreign write a later modification time than the engine's last
            // one, also where the file system keeps time coarsely.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ofstream(partial, std::ios::binary | std::ios::app) << std::string(appendedBytes, 'J');
        }

        // Removes the 503 rule, so the second run can finish, and clears the log, so that it lists
        // the second run's requests alone.
        server.reset();
        ClientRecorder resumed;
        EXPECT_EQ(download(server.url("/resource.bin"), target, PARVO_TRANSFER_TYPE_CHUNKED, resumed),
                  Outcome::completed)
            << name << ": " << resumed.errorMessage;
        // The truncated and overwritten cases would fail here if a recorded chunk were taken as
        // present without a look at the partial; the grown one would if the surplus stayed at the
        // end.
        EXPECT_TRUE(contentOf(target) == content)
            << name << ": the resumed file of " << contentOf(target).size() << " bytes differs from the resource";
        EXPECT_FALSE(fs::exists(partial)) << name;

        // The chunks that the partial still held are not fetched again; the damaged ones and those never written are.
        std::set<uint64_t> fetched;
        for (const auto& entry : nlohmann::json::parse(server.log())) {
            const auto& headers = entry["headers"];
            if (!headers.contains("Range")) continue;
            const std::string range = headers["Range"];
            // "bytes=65536-131071" gives 65536 after the six characters of "bytes=", as stoull
            // stops at the dash, and 131071 after the dash. 65536 / 65536 makes it chunk 1.
            const uint64_t first = std::stoull(range.substr(6));
            const uint64_t last = std::stoull(range.substr(range.find('-') + 1));
            // A probe asks for two bytes, for example 0-1, and is not a fetch of chunk 0. Counting
            // it would make a held chunk look fetched again.
            if (last - first + 1 > 2) fetched.insert(first / kChunkBytes);
        }
        // Checks both directions: a held chunk must not be requested, and one that is not held
        // must be. For "truncated" the requests must cover chunks 2 to 7.
        for (uint64_t chunk = 0; chunk < kChunks; ++chunk)
            EXPECT_EQ(fetched.contains(chunk), !held.contains(chunk)) << name << ": chunk " << chunk;
        // The next case has to start without a target; the partial is already gone by now.
        fs::remove(target);
    }
}

TEST_F(TransferOutcomes, DestroyingTheEngineEndsEveryTransferInFlightOnce) {
    createEngine(4);
    FaultServer server({.root = www().string()});
    writeFile(www() / "slow.bin", randomBytes(4 * kChunkBytes, 4));
    // The three rules keep the transfers from ending by themselves: no reply at all, a reply held
    // to a low rate, and a reply without an end. A transfer that finished early would be counted
    // as completed.
    server.setRules(R"([{"path": "/hang", "fault": {"hang": true}},
                        {"path": "/slow.bin", "fault": {"rate": 20000}},
                        {"method": "PUT", "path": "/endless", "fault": {"status": 200, "endless": true}}])");
    const fs::path upload = client() / "upload.bin";
    writeFile(upload, "a small upload whose reply never ends");
    // An upload whose reply has begun, which is too far along for a cancel and fails instead; a whole download and a
    // chunked one; three requests that get no reply.
    constexpr int kTransfers = 6;
    // The engine keeps pointers to these until it is destroyed, so the array must outlive the
    // parvoDestroy call below.
    ClientRecorder recorders[kTransfers];
    for (int i = 0; i < kTransfers; ++i) {
        parvo_async_token token = 0;
        const fs::path target = client() / ("slow-" + std::to_string(i) + ".bin");
        parvo_error submitted = PARVO_ERROR_NONE;
        // Index 0 is the upload; 1, 3 and 5 are the requests without a reply; 2 is the serial
        // download and 4 the chunked one. The checks at the end use the same numbering.
        if (i == 0) {
            submitted = parvoUpload(engine, PARVO_HTTP_PUT, server.url("/endless").c_str(), upload.c_str(),
                                    PARVO_TRANSFER_TYPE_SERIAL, PARVO_PRIORITY_NORMAL, &recorders[i], &token);
        } else if (i % 2) {
            submitted = parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/hang").c_str(), PARVO_PRIORITY_NORMAL, 0,
                                         &recorders[i], &token);
        } else {
            submitted = parvoDownload(engine, server.url("/slow.bin").c_str(), target.c_str(),
                                      i == 2 ? PARVO_TRANSFER_TYPE_SERIAL : PARVO_TRANSFER_TYPE_CHUNKED,
                                      PARVO_PRIORITY_NORMAL, &recorders[i], &token);
        }
        ASSERT_EQ(submitted, PARVO_ERROR_NONE);
    }
    // The upload's reply begins once the server has its body.
    const auto uploaded = [&] {
        for (const auto& entry : nlohmann::json::parse(server.log()))
            if (entry["method"] == "PUT") return true;
        return false;
    };
    // Polls for at most 300 * 20 ms, about 6 seconds, and stops as soon as the PUT is in the log.
    for (int i = 0; i < 300 && !uploaded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(uploaded());
    // The log tells what the server has received, not what the client has. The pause lets the
    // start of the reply reach the engine, since the upload is expected to fail and not be
    // cancelled only once its reply has begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The results are checked straight after this without a wait, so parvoDestroy must have
    // delivered the final callbacks before it returns.
    ASSERT_EQ(parvoDestroy(&engine), PARVO_ERROR_NONE);
    for (int i = 0; i < kTransfers; ++i) {
        std::lock_guard lock(recorders[i].mutex);
        EXPECT_EQ(recorders[i].terminalCalls, 1) << "transfer " << i;
        EXPECT_EQ(recorders[i].outcome, i == 0 ? Outcome::failed : Outcome::cancelled) << "transfer " << i;
    }
    // The code tells the client that the engine went away, as opposed to a fault of the server or
    // the network.
    EXPECT_EQ(recorders[0].error, PARVO_ERROR_INSTANCE_RELEASED) << recorders[0].errorMessage;
    // Nothing arrives after the engine is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < kTransfers; ++i)
        EXPECT_EQ(recorders[i].terminalCalls, 1) << "transfer " << i;
    // Steps over the even indices from 2, which are the two downloads. A download that was cut off
    // must not leave a file under the target's name.
    for (int i = 2; i < kTransfers; i += 2)
        EXPECT_FALSE(fs::exists(client() / ("slow-" + std::to_string(i) + ".bin"))) << "transfer " << i;
}

/// The tests' authority is nobody's: its servers are a private CA's, which only a client that turns chain validation
/// off can reach. The host name is checked all the same.
TEST_F(TransferOutcomes, ChainValidationOffStillChecksTheHostName) {
    createEngine();
    const std::string folder = FaultServer::certificateFolder();
    // The first case shows that turning chain validation off lets the private authority through;
    // the second changes nothing but the certificate's name and must fail. The third shows that
    // the same good certificate is refused with validation on.
    const struct {
        const char* certificate;
        bool validateChain;
        Outcome outcome;
        const char* detail;
    } cases[] = {{"good", false, Outcome::completed, ""},
                 {"wrong-name", false, Outcome::failed, "CERT_CN_INVALID."},
                 {"good", true, Outcome::failed, "INVALID_CA."},
                 {"wrong-name", true, Outcome::failed, ""}};
    for (const auto& [certificate, validateChain, outcome, detail] : cases) {
        // The certificate belongs to the server from its construction, so each case starts a
        // server of its own.
        FaultServer server(
            {.certificate = folder + "/" + certificate + ".pem", .key = folder + "/" + certificate + ".key"});
        ClientRecorder recorder;
        // The choice is made on the recorder and not in the engine's configuration, so one engine
        // serves cases with and without validation.
        recorder.validateCertificates = validateChain;
        parvo_async_token token = 0;
        ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/secure").c_str(), PARVO_PRIORITY_NORMAL, 0,
                                   &recorder, &token),
                  PARVO_ERROR_NONE);
        EXPECT_EQ(recorder.wait(std::chrono::seconds(60)), outcome) << certificate << " " << validateChain;
        if (outcome == Outcome::failed) {
            // A wrong name and an unknown authority give the same error code. The message alone
            // tells them apart, which is why the table has a detail to look for.
            EXPECT_EQ(recorder.error, PARVO_ERROR_PLATFORM_STATUS + 12175) << certificate << recorder.errorMessage;
            EXPECT_THAT(recorder.errorMessage, HasSubstr(detail)) << certificate;
        }
    }
}

} // namespace
