#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "libs/parvo/cloud/AzureCloud.h"
#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ClientRecorder.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"
#include "tests/support/http/FaultServer.h"

namespace parvo {
namespace {

constexpr uint64_t kFileBytes = (12 << 20) + 12345;

/// One upload through the C API, as a client does it: every callback registered, the server type chosen by the
/// client, and the finalisation's answer collected.
struct Upload {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool completed = false;
    std::string error;
    std::string body;
    parvo_server_type serverType = PARVO_SERVER_TYPE_DEFAULT;
    std::string initialisation;
    /// The Content-MD5 header that the client sets on the upload, none when empty.
    std::string contentMD5;
    /// The Authorization header that the client sets on the upload's requests to the service, none when empty.
    std::string authorization;
    /// Headers that the client adds to each chunk request.
    std::vector<std::pair<std::string, std::string>> chunkHeaders;
    /// A file that the client changes when the first chunk asks for its headers.
    std::string touchOnProgress;
    std::atomic<bool> touched{false};

    void finish(bool ok, std::string message) {
        std::lock_guard lock(mutex);
        done = true;
        completed = ok;
        error = std::move(message);
        ended.notify_all();
    }
};

Upload* of(void* context) {
    return static_cast<Upload*>(context);
}

class ServiceUploads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new morvane::test::FaultServer(
            morvane::test::FaultServer::Options{.extensions = {PARVO_TEST_FOLDER "/services/service_stores.py"}});
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("service-upload-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
        m_file = (m_folder / "upload.bin").string();
        std::mt19937 bytes(9);
        std::string content(kFileBytes, '\0');
        for (auto& c : content)
            c = static_cast<char>(bytes());
        std::ofstream(m_file, std::ios::binary) << content;
        m_md5 = getMD5ChecksumOfBuffer(content.data(), content.size(), false);

        parvoRegisterLoggingCallback(
            [](parvo_log_level, const char* message, const char* tag, const char*, int, void*) {
                std::lock_guard lock(s_logMutex);
                s_log += std::string(tag) + ": " + message + "\n";
            },
            nullptr);
        parvoSetLogLevel(PARVO_LOG_TRACE);
        makeEngine();
    }

    /// An engine over the fixture's folder, with every callback of a client registered.
    void makeEngine() {
        parvo_configuration configuration{};
        configuration.chunkSize = m_chunkSize;
        configuration.workerPoolLowerLimit = 3;
        configuration.workerPoolUpperLimit = 3;
        configuration.activeQueueLimit = 3;
        configuration.chunkedUploads = 1;
        configuration.resumableTransfers = 1;
        configuration.logOutputOff = 1;
        configuration.defaultTimeoutSeconds = 20;
        const std::string folder = (m_folder / "state").string();
        configuration.folder = folder.c_str();
        m_engine = parvoCreate(&configuration);
        ASSERT_TRUE(m_engine);
        parvoRegisterCompletionCallback(m_engine, [](parvo_handle, void* context) { of(context)->finish(true, ""); });
        parvoRegisterErrorCallback(m_engine, [](parvo_handle, parvo_error code, const char* message, void* context) {
            of(context)->finish(false, std::to_string(code) + " " + message);
        });
        parvoRegisterCancellationCallback(m_engine,
                                          [](parvo_handle, void* context) { of(context)->finish(false, "cancelled"); });
        parvoRegisterStatusLineCallback(m_engine,
                                        [](parvo_handle, const char*, parvo_http_status, const char*, void*) {});
        parvoRegisterResponseBodyCallback(m_engine,
                                          [](parvo_handle, uint64_t, const void* data, uint64_t length, void* context) {
                                              of(context)->body.append(static_cast<const char*>(data), length);
                                          });
        parvoRegisterAddChunkHeaderCallback(
            m_engine, [](parvo_handle, parvo_chunk_type type, const char*, unsigned, parvo_pair* entries,
                         unsigned capacity, unsigned* count, void* context) {
                *count = 0;
                Upload& upload = *of(context);
                if (type == PARVO_CHUNK_TYPE_CHUNK) {
                    for (const auto& [name, value] : upload.chunkHeaders) {
                        if (*count == capacity) break;
                        std::snprintf(entries[*count].name, sizeof entries[*count].name, "%s", name.c_str());
                        std::snprintf(entries[*count].value, sizeof entries[*count].value, "%s", value.c_str());
                        ++*count;
                    }
                }
                if (upload.touchOnProgress.empty() || type != PARVO_CHUNK_TYPE_CHUNK || upload.touched.exchange(true))
                    return;
                const auto later = std::filesystem::last_write_time(upload.touchOnProgress) + std::chrono::seconds(30);
                std::filesystem::last_write_time(upload.touchOnProgress, later);
            });
        parvoRegisterAddHeaderCallback(
            m_engine, [](parvo_handle, parvo_pair* entries, unsigned capacity, unsigned* count, void* context) {
                const Upload& upload = *of(context);
                *count = 0;
                for (const auto& [name, value] :
                     {std::pair<const char*, const std::string&>("Content-MD5", upload.contentMD5),
                      {"Authorization", upload.authorization}}) {
                    if (value.empty() || *count == capacity) continue;
                    std::snprintf(entries[*count].name, sizeof entries[*count].name, "%s", name);
                    std::snprintf(entries[*count].value, sizeof entries[*count].value, "%s", value.c_str());
                    ++*count;
                }
            });
        parvoRegisterSetServerTypeCallback(
            m_engine, [](parvo_handle, parvo_server_type* type, void* context) { *type = of(context)->serverType; });
        parvoRegisterRequestBodyCallback(
            m_engine,
            [](parvo_handle, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size, void* context) {
                const std::string& text = of(context)->initialisation;
                const uint64_t n = position < text.size() ? std::min<uint64_t>(size, text.size() - position) : 0;
                std::memcpy(buffer, text.data() + position, n);
                *supplied = n;
            },
            [](parvo_handle, uint64_t* length, void* context) { *length = of(context)->initialisation.size(); });
    }

    void TearDown() override {
        if (m_engine) parvoDestroy(&m_engine);
        std::filesystem::remove_all(m_folder);
    }

    /// Uploads `file` to `path` on a fresh server and waits for the upload's end.
    void send(Upload& upload, const std::string& path, const std::string& file) {
        s_server->reset();
        parvo_async_token token = 0;
        ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url(path).c_str(), file.c_str(),
                              PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token),
                  0);
        wait(upload);
    }

    void wait(Upload& upload) {
        std::unique_lock lock(upload.mutex);
        ASSERT_TRUE(upload.ended.wait_for(lock, std::chrono::minutes(5), [&] { return upload.done; }));
    }

    /// The finalisation's answer: the parts that the store assembled, and the digest of what they make.
    void expectAssembled(const Upload& upload, size_t parts) {
        ASSERT_TRUE(upload.completed) << upload.error;
        const auto answer = nlohmann::json::parse(upload.body, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << upload.body;
        EXPECT_EQ(answer["parts"].size(), parts) << upload.body;
        EXPECT_EQ(answer["bytes"], kFileBytes);
        EXPECT_EQ(answer["md5"], m_md5);
    }

    /// What Debian's sqlite3 prints for `sql` on the fixture's resume cache. The engine may still be writing to it
    /// after it has reported an upload, so the reader waits for the engine's lock to go.
    std::string sqlite(const std::string& sql) {
        return zq::test::run("sqlite3 -batch -cmd '.timeout 60000' '" +
                             (m_folder / "state" / "sqliteResumeTransfer.db").string() + "' \"" + sql + "\"");
    }

    std::string resumeCacheText() {
        std::ifstream in(m_folder / "state" / "sqliteResumeTransfer.db", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    /// Every line of the engine log at every level, the trace included.
    static std::string engineLog() {
        std::lock_guard lock(s_logMutex);
        return s_log;
    }

    // Four parts: the store takes the first and the third, and holds the second and the fourth back until it is told
    // to let them go; they fail then, as parts do that a store drops while it restarts.
    static constexpr uint64_t kFourPartBytes = (15 << 20) + 12345;

    nlohmann::json store(const std::string& method, const std::string& path, const std::string& body = "") {
        return nlohmann::json::parse(morvane::test::plainHttpExchange(s_server->port(), method, path, body), nullptr,
                                     false);
    }

    /// Waits, bounded far above the time that it takes, until `condition` holds.
    static void waitUntil(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!condition() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    /// Waits until the store tells that it holds `state` of the parts that it was told to hold back.
    void waitForHeldParts(const char* state) {
        const nlohmann::json expected = nlohmann::json::parse(state);
        waitUntil([&] { return store("GET", "/hold/state") == expected; });
        ASSERT_EQ(store("GET", "/hold/state"), expected);
    }

    /// Starts a storage-service upload of `file` on the server as it is.
    void startStorageUpload(Upload& upload, const std::string& file, parvo_async_token& token) {
        upload.serverType = PARVO_SERVER_TYPE_STORAGE_SERVICE;
        ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url("/storage/upload").c_str(), file.c_str(),
                              PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token),
                  0);
    }

    /// Cancels the upload while the store holds parts of it, lets them fail and waits for the cancellation.
    void cancelWhileHeld(Upload& upload, parvo_async_token token) {
        ASSERT_EQ(parvoCancel(m_engine, token), PARVO_ERROR_NONE);
        store("POST", "/hold/release");
        wait(upload);
        ASSERT_EQ(upload.error, "cancelled");
    }

    /// Starts the upload and returns once the store holds the second and fourth parts and has stored the others.
    void startWithTwoPartsHeld(Upload& upload, parvo_async_token& token) {
        const std::string file = (m_folder / "four.bin").string();
        std::mt19937 bytes(4);
        m_content.assign(kFourPartBytes, '\0');
        for (auto& c : m_content)
            c = static_cast<char>(bytes());
        std::ofstream(file, std::ios::binary) << m_content;
        s_server->reset();
        store("PUT", "/hold/parts", R"(["2","4"])");
        startStorageUpload(upload, file, token);
        if (HasFatalFailure()) return;
        waitForHeldParts(R"({"stored":["1","3"],"waiting":["2","4"]})");
    }

    /// How many lines of the engine log hold `text`.
    static int logged(const char* text) {
        const std::string log = engineLog();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    /// How often the engine has taken a failed part back to send it again.
    static int rolledBack() { return logged("rollbackWork deleting active work"); }

    /// The store assembled all four parts, and only the two held ones went out twice.
    void expectTheHeldPartsSentAgainAndNothingElse(const Upload& upload) {
        ASSERT_TRUE(upload.completed) << upload.error;
        const auto answer = nlohmann::json::parse(upload.body, nullptr, false);
        EXPECT_EQ(answer["parts"], nlohmann::json::parse(R"(["1","2","3","4"])")) << upload.body;
        EXPECT_EQ(answer["bytes"], kFourPartBytes);
        EXPECT_EQ(answer["md5"], getMD5ChecksumOfBuffer(m_content.data(), m_content.size(), false));

        EXPECT_EQ(partsSent(), (std::map<std::string, int>{{"1", 1}, {"2", 2}, {"3", 1}, {"4", 2}}));
    }

    struct ContentRequests {
        int initialisations = 0;
        std::map<std::string, int> blocks;
    };

    /// Marks each block request of an upload sent again, so that a block of the cancelled upload that the server reads
    /// only after the cancellation (the socket still held it, or its connection was cut) is not counted as sent again.
    static constexpr const char* kSentAgainHeader = "X-Sent-Again";

    /// The content service's initialisations in the whole server log, and how often each block of the upload sent
    /// again went out.
    static ContentRequests contentRequests() {
        const auto log = nlohmann::json::parse(s_server->log());
        ContentRequests requests;
        for (const auto& request : log) {
            const std::string target = request["target"];
            if (target.starts_with("/content/init")) ++requests.initialisations;
            if (target.starts_with("/content/block/") && request["headers"].contains(kSentAgainHeader))
                ++requests.blocks[target.substr(target.rfind('/') + 1)];
        }
        return requests;
    }

    /// Sends the fixture's file through the content service to one destination.
    parvo_error submitContentUpload(Upload& upload, parvo_priority priority, parvo_async_token& token) {
        upload.serverType = PARVO_SERVER_TYPE_CONTENT_SERVICE;
        upload.initialisation = "{\"size\":" + std::to_string(kFileBytes) + "}";
        return parvoUploadRAPI(m_engine, PARVO_HTTP_PUT, s_server->url("/content/init").c_str(), m_file.c_str(),
                               PARVO_TRANSFER_TYPE_CHUNKED, priority, R"({"href":"/remote/resumed.bin"})", &upload,
                               &token);
    }

    /// Sends the file to the same destination again, expects the store to assemble it whole, and tells what reached
    /// the service on the way.
    ContentRequests sendContentUploadAgain(parvo_priority priority, parvo_async_token& token) {
        Upload again;
        again.chunkHeaders = {{kSentAgainHeader, "1"}};
        const parvo_error submitted = submitContentUpload(again, priority, token);
        EXPECT_EQ(submitted, PARVO_ERROR_NONE);
        if (submitted == PARVO_ERROR_NONE) wait(again);
        expectAssembled(again, 4);
        return contentRequests();
    }

    /// Starts a content-service upload, waits until the engine has recorded `recorded` blocks while the store holds
    /// back those that it was told to, and cancels it.
    void cancelContentUploadWithBlocksOnRecord(Upload& upload, parvo_priority priority, int recorded,
                                               parvo_async_token& token) {
        const int recordedBefore = logged("SQL success inserting for targetFilepath");
        ASSERT_EQ(submitContentUpload(upload, priority, token), PARVO_ERROR_NONE);
        waitUntil([&] {
            return logged("SQL success inserting for targetFilepath") >= recordedBefore + recorded &&
                   !store("GET", "/hold/state?store=content")["waiting"].empty();
        });
        ASSERT_FALSE(store("GET", "/hold/state?store=content")["waiting"].empty());
        ASSERT_EQ(logged("SQL success inserting for targetFilepath"), recordedBefore + recorded);
        cancelWhileHeld(upload, token);
    }

    /// Starts the upload of four parts, waits until the engine has recorded the first and the third (it has them once
    /// it has read their entity tags) while the store holds the others, and cancels it.
    void cancelWithTwoPartsOnRecord(parvo_async_token& token) {
        Upload first;
        const int recordedBefore = logged("SQL success inserting etag");
        startWithTwoPartsHeld(first, token);
        if (HasFatalFailure()) return;
        waitUntil([&] { return logged("SQL success inserting etag") >= recordedBefore + 2; });
        ASSERT_EQ(logged("SQL success inserting etag"), recordedBefore + 2);
        cancelWhileHeld(first, token);
    }

    /// How many initialisations reached the storage service, counted from the `from`th request in the server's log.
    static int initialisationsSince(size_t from) {
        const auto log = nlohmann::json::parse(s_server->log());
        int initialisations = 0;
        for (size_t i = from; i < log.size(); ++i)
            if (log[i]["target"].get<std::string>().find("mode=initiate") != std::string::npos) ++initialisations;
        return initialisations;
    }

    /// How often each part went to the S3-style store, counted from the `from`th request in the server's log.
    static std::map<std::string, int> partsSent(size_t from = 0) {
        const auto log = nlohmann::json::parse(s_server->log());
        std::map<std::string, int> sent;
        for (size_t i = from; i < log.size(); ++i) {
            const std::string target = log[i]["target"];
            const size_t at = target.find("partNumber=");
            if (target.starts_with("/s3/") && at != std::string::npos)
                ++sent[target.substr(at + 11, target.find('&', at) - at - 11)];
        }
        return sent;
    }

    static morvane::test::FaultServer* s_server;
    static std::mutex s_logMutex;
    static std::string s_log;
    std::filesystem::path m_folder;
    std::string m_file;
    std::string m_md5;
    parvo_handle m_engine = nullptr;
    std::string m_content;
    /// The chunk size of the engines that `makeEngine` makes.
    uint64_t m_chunkSize = 5 << 20;
};

morvane::test::FaultServer* ServiceUploads::s_server = nullptr;
std::mutex ServiceUploads::s_logMutex;
std::string ServiceUploads::s_log;

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

/// The names that an Authorization header of the signing scheme says it signed, in lower case.
std::vector<std::string> signedHeaderNames(const std::string& authorization) {
    const size_t begin = authorization.find("SignedHeaders=");
    const size_t end = authorization.find(",Signature=");
    std::vector<std::string> names;
    if (begin == std::string::npos || end == std::string::npos || end < begin) return names;
    std::string list = authorization.substr(begin + 14, end - begin - 14);
    for (size_t at = 0; at <= list.size();) {
        const size_t next = std::min(list.find(';', at), list.size());
        names.push_back(list.substr(at, next - at));
        at = next + 1;
    }
    return names;
}

/// The signature that Debian's botocore computes over the headers of `sent` that the request says it signed.
std::string botocoreSignature(const std::string& method, const std::string& url, const HeaderPairs& sent) {
    std::string authorization, amzDate;
    for (const auto& [name, value] : sent) {
        if (PARVOUtils::equalsIgnoreCase(name, "Authorization")) authorization = value;
        if (PARVOUtils::equalsIgnoreCase(name, "x-amz-date")) amzDate = value;
    }
    std::string command = "/usr/bin/python3 " PARVO_TEST_FOLDER "/botocore_signature.py " + method + " '" + url + "' " +
                          amzDate + " eu-test-1 AKIDLOOPBACK 'loopback/secret+key'";
    for (const std::string& signedName : signedHeaderNames(authorization)) {
        for (const auto& [name, value] : sent)
            if (PARVOUtils::equalsIgnoreCase(name, signedName)) command += " '" + name + "=" + value + "'";
    }
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output.substr(0, output.find('\n'));
}

/// Every part request to the S3-style store is signed by what it sends: botocore agrees with its signature over the
/// values that went out, and it leaves none of its Content-Type or x-amz- headers unsigned, which a store refuses.
/// Returns how many part requests there were.
int expectPartsSignedAsSent(morvane::test::FaultServer& server) {
    int parts = 0;
    for (const auto& request : nlohmann::json::parse(server.log())) {
        const std::string target = request["target"];
        if (!target.starts_with("/s3/")) continue;
        ++parts;
        const auto sent = request["header_list"].get<HeaderPairs>();
        std::string authorization;
        for (const auto& [name, value] : sent)
            if (PARVOUtils::equalsIgnoreCase(name, "Authorization")) authorization = value;
        const std::vector<std::string> names = signedHeaderNames(authorization);
        for (const auto& [name, value] : sent) {
            const bool mustBeSigned = PARVOUtils::equalsIgnoreCase(name, "Content-Type") ||
                                      (name.size() > 6 && PARVOUtils::equalsIgnoreCase(name.substr(0, 6), "x-amz-"));
            if (!mustBeSigned) continue;
            const bool isSigned = std::any_of(names.begin(), names.end(), [&](const std::string& signedName) {
                return PARVOUtils::equalsIgnoreCase(name, signedName);
            });
            EXPECT_TRUE(isSigned) << target << " sends " << name << " unsigned: " << authorization;
        }
        const std::string signature = botocoreSignature("PUT", server.url(target), sent);
        EXPECT_NE(authorization.find(",Signature=" + signature), std::string::npos)
            << target << "\nours: " << authorization << "\nbotocore: " << signature;
    }
    return parts;
}

TEST_F(ServiceUploads, StorageServiceUploadsSignedPartsToTheS3StyleStore) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_STORAGE_SERVICE;
    send(upload, "/storage/upload", m_file);
    expectAssembled(upload, 3);
    EXPECT_EQ(expectPartsSignedAsSent(*s_server), 3);
    const std::string stored = resumeCacheText();
    const std::string log = engineLog();
    ASSERT_NE(log.find("Finalization request constructed"), std::string::npos) << "the trace was not captured";
    for (const char* secret : {"loopback/secret+key", "AKIDLOOPBACK", "session/token+=", "session%2Ftoken"}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " is in the resume cache";
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the engine log";
    }
}

TEST_F(ServiceUploads, APartsSignatureCoversTheContentTypeAndStoreHeadersThatTheClientSets) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_STORAGE_SERVICE;
    upload.chunkHeaders = {{"Content-Type", "model/vnd.usdz+zip"}, {"x-amz-meta-origin", "sculpt"}};
    send(upload, "/storage/upload", m_file);
    expectAssembled(upload, 3);
    EXPECT_EQ(expectPartsSignedAsSent(*s_server), 3);
    for (const auto& request : nlohmann::json::parse(s_server->log())) {
        const std::string target = request["target"];
        if (target.starts_with("/s3/")) EXPECT_EQ(request["headers"].value("Content-Type", ""), "model/vnd.usdz+zip");
    }
}

TEST_F(ServiceUploads, TheClientsContentMD5IsSentOnceByTheServiceAndNamedInTheManifest) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_STORAGE_SERVICE;
    std::ifstream in(m_file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    upload.contentMD5 = getMD5ChecksumOfBuffer(content.data(), content.size(), true);
    send(upload, "/storage/upload", m_file);
    expectAssembled(upload, 3);
    const auto answer = nlohmann::json::parse(upload.body);
    EXPECT_EQ(answer["manifestMd5"], upload.contentMD5);
    int serviceRequests = 0;
    for (const auto& request : nlohmann::json::parse(s_server->log())) {
        const std::string target = request["target"];
        std::vector<std::string> digests;
        for (const auto& [name, value] : request["header_list"].get<std::vector<std::pair<std::string, std::string>>>())
            if (PARVOUtils::equalsIgnoreCase(name, "Content-MD5")) digests.push_back(value);
        if (target.starts_with("/storage/")) {
            ++serviceRequests;
            EXPECT_EQ(digests, std::vector<std::string>{upload.contentMD5}) << target;
        } else {
            EXPECT_TRUE(digests.empty()) << target << " carries the whole file's digest";
        }
    }
    EXPECT_EQ(serviceRequests, 2);
}

TEST_F(ServiceUploads, SyncServiceUploadsBlocksToTheAzureStyleStore) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_SYNC_SERVICE;
    parvo_async_token token = 0;
    ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url("/sync/upload").c_str(), m_file.c_str(),
                          PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token),
              0);
    wait(upload);
    expectAssembled(upload, 3);
    EXPECT_EQ(resumeCacheText().find("loopback%2Bsignature"), std::string::npos) << "the SAS token reached the disk";
    EXPECT_EQ(engineLog().find("loopback%2Bsignature"), std::string::npos) << "the SAS token reached the log";
}

TEST_F(ServiceUploads, ASyncServiceThresholdThatIsNoNumberFailsTheUpload) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_SYNC_SERVICE;
    send(upload, "/sync/threshold/many%20bytes/upload", m_file);
    EXPECT_FALSE(upload.completed);
    // The client is told that the request failed on an exception; what it was is in the engine log.
    EXPECT_EQ(upload.error, "19 Parvo Request failed with std::exception");
    EXPECT_EQ(logged("Parvo Request failed with std::exception: invalid stoull argument"), 1) << engineLog();
    for (const auto& request : nlohmann::json::parse(s_server->log()))
        EXPECT_FALSE(std::string(request["target"]).starts_with("/azure/")) << "a block went out after the failure";
}

TEST_F(ServiceUploads, ASmallSyncUploadGoesWholeInItsInitialisationUnlessTheServiceRefusesIt) {
    const std::string file = (m_folder / "small.bin").string();
    const std::string content(1 << 20, 's');
    std::ofstream(file, std::ios::binary) << content;
    const std::string md5 = getMD5ChecksumOfBuffer(content.data(), content.size(), false);
    const struct {
        const char* path;
        std::vector<std::string> parts;
        size_t requests;
    } cases[] = {{"/sync/upload", {"whole"}, 1},
                 // Refused as too large, the file goes in one block to the store and is finalised.
                 {"/sync/refuse-whole/upload", {AzureCloud::blockId(1)}, 3}};
    for (const auto& [path, parts, requests] : cases) {
        Upload upload;
        upload.serverType = PARVO_SERVER_TYPE_SYNC_SERVICE;
        send(upload, path, file);
        ASSERT_TRUE(upload.completed) << path << ": " << upload.error;
        const auto log = nlohmann::json::parse(s_server->log());
        EXPECT_EQ(log.size(), requests) << path << ": " << log.dump();
        // A whole-file initialisation's answer stays with the engine; the store tells what it holds.
        const auto answer = parts.size() == 1 && parts[0] == "whole"
                                ? store("GET", "/sync/stored")
                                : nlohmann::json::parse(upload.body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << path << ": " << upload.body;
        EXPECT_EQ(answer["parts"], nlohmann::json(parts)) << path << ": " << upload.body;
        EXPECT_EQ(answer["bytes"], content.size()) << path;
        EXPECT_EQ(answer["md5"], md5) << path;
    }
}

TEST_F(ServiceUploads, ContentServiceUploadsEachBlockToItsLink) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_CONTENT_SERVICE;
    upload.initialisation = "{\"size\":" + std::to_string(kFileBytes) + "}";
    parvo_async_token token = 0;
    ASSERT_EQ(parvoUploadRAPI(m_engine, PARVO_HTTP_PUT, s_server->url("/content/init").c_str(), m_file.c_str(),
                              PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL,
                              R"({"href":"/remote/upload.bin","repoMetaPatch":"repo:metaPatch=x"})", &upload, &token),
              0);
    wait(upload);
    expectAssembled(upload, 4);
}

/// A 303 to any request of a service upload, the initialisation that carries its size, a part or block of the file,
/// or the finalisation that assembles it, would turn that request into a GET without its body: the redirect is not
/// followed, nothing goes where it points, and the upload fails instead of being reported done.
TEST_F(ServiceUploads, ARedirectThatWouldTurnARequestOfTheUploadIntoAGetFailsTheUpload) {
    const test::FailedAssertions assertions;
    const struct {
        const char* name;
        parvo_server_type service;
        const char* path;
    } cases[] = {
        {"a storage-service part", PARVO_SERVER_TYPE_STORAGE_SERVICE, "/s3/bucket/object"},
        {"the content service's initialisation", PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/init"},
        {"a content-service block", PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/block/*"},
        {"the content service's finalisation", PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/finalize"},
    };
    int number = 0;
    for (const auto& [name, service, path] : cases) {
        SCOPED_TRACE(name);
        // A file of its own, so that nothing of an earlier case is resumed.
        const std::string file = (m_folder / ("redirected-" + std::to_string(++number) + ".bin")).string();
        std::filesystem::copy_file(m_file, file);
        s_server->reset();
        s_server->setRules(std::string(R"([{"path": ")") + path +
                           R"(", "count": 1, "fault": {"redirect": "/elsewhere", "redirect_status": 303}}])");
        Upload upload;
        upload.serverType = service;
        parvo_async_token token = 0;
        if (service == PARVO_SERVER_TYPE_CONTENT_SERVICE) {
            upload.initialisation = "{\"size\":" + std::to_string(kFileBytes) + "}";
            const std::string target = R"({"href":"/remote/redirected-)" + std::to_string(number) +
                                       R"(.bin","repoMetaPatch":"repo:metaPatch=x"})";
            ASSERT_EQ(
                parvoUploadRAPI(m_engine, PARVO_HTTP_PUT, s_server->url("/content/init").c_str(), file.c_str(),
                                PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, target.c_str(), &upload, &token),
                PARVO_ERROR_NONE);
        } else {
            ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url("/storage/upload").c_str(), file.c_str(),
                                  PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token),
                      PARVO_ERROR_NONE);
        }
        wait(upload);
        EXPECT_FALSE(upload.completed) << upload.body;
        EXPECT_EQ(upload.error.rfind(std::to_string(PARVO_ERROR_PLATFORM_STATUS + 12156) + " ", 0), 0u) << upload.error;
        EXPECT_NE(upload.error.find("303"), std::string::npos) << upload.error;
        for (const auto& request : nlohmann::json::parse(s_server->log()))
            EXPECT_NE(request["target"], "/elsewhere") << request["method"] << " sent where the redirect pointed";
    }
    EXPECT_TRUE(assertions.list().empty()) << testing::PrintToString(assertions.list());
}

TEST_F(ServiceUploads, AFileChangedBeforeFinalisationFailsTheUpload) {
    Upload upload;
    upload.serverType = PARVO_SERVER_TYPE_STORAGE_SERVICE;
    upload.touchOnProgress = m_file;
    s_server->reset();
    parvo_async_token token = 0;
    ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url("/storage/upload").c_str(), m_file.c_str(),
                          PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token),
              0);
    wait(upload);
    ASSERT_TRUE(upload.touched);
    EXPECT_FALSE(upload.completed);
    EXPECT_EQ(upload.error.rfind(std::to_string(PARVO_ERROR_FILE_CHANGED) + " ", 0), 0u) << upload.error;
    EXPECT_NE(upload.error.find(m_file), std::string::npos) << upload.error;
    for (const auto& request : nlohmann::json::parse(s_server->log())) {
        EXPECT_EQ(request["target"].get<std::string>().find("mode=finalize"), std::string::npos)
            << "a changed file was finalised";
    }
}

TEST_F(ServiceUploads, AContentServiceUploadSentAgainGoesOnUnlessItIsAUserRequestWithNoBlockOnRecord) {
    // A user's request whose cancelled upload left no block on record starts afresh; any other goes on from the answer
    // that the engine kept, with the blocks that the store did not confirm, also when it is sent in a later run.
    const struct {
        parvo_priority priority;
        const char* held;
        int recorded;
        bool laterRun;
        int initialisations;
        std::map<std::string, int> sentAgain;
    } cases[] = {
        {PARVO_PRIORITY_NORMAL, R"(["2","4"])", 2, false, 1, {{"2", 1}, {"4", 1}}},
        {PARVO_PRIORITY_NORMAL, R"(["2","4"])", 2, true, 1, {{"2", 1}, {"4", 1}}},
        {PARVO_PRIORITY_USER_REQUEST, R"(["1","2","3","4"])", 0, false, 2, {{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}},
    };
    for (const auto& [priority, held, recorded, laterRun, initialisations, sentAgain] : cases) {
        SCOPED_TRACE(testing::Message() << priority << (laterRun ? " in a later run" : ""));
        s_server->reset();
        store("PUT", "/hold/parts", held);
        Upload first;
        parvo_async_token token = 0;
        cancelContentUploadWithBlocksOnRecord(first, priority, recorded, token);
        if (HasFatalFailure()) return;
        if (laterRun) {
            ASSERT_EQ(parvoDestroy(&m_engine), PARVO_ERROR_NONE);
            makeEngine();
        }

        const ContentRequests requests = sendContentUploadAgain(priority, token);
        if (HasFatalFailure()) return;
        EXPECT_EQ(requests.initialisations, initialisations);
        EXPECT_EQ(requests.blocks, sentAgain);
    }
}

TEST_F(ServiceUploads, AFileBelowTheResumeThresholdIsSentAgainWholeAfterACancel) {
    // Too small to resume, the file is initialised afresh each time; what its cancelled upload left on record must not
    // stand in the way of the new answer.
    const std::string file = (m_folder / "small.bin").string();
    const std::string content(1 << 20, 'c');
    std::ofstream(file, std::ios::binary) << content;
    s_server->reset();
    store("PUT", "/hold/parts", R"(["1"])");
    Upload first;
    parvo_async_token token = 0;
    startStorageUpload(first, file, token);
    if (HasFatalFailure()) return;
    waitForHeldParts(R"({"stored":[],"waiting":["1"]})");
    if (HasFatalFailure()) return;
    cancelWhileHeld(first, token);
    if (HasFatalFailure()) return;

    Upload again;
    startStorageUpload(again, file, token);
    if (HasFatalFailure()) return;
    wait(again);
    ASSERT_TRUE(again.completed) << again.error;
    const auto answer = nlohmann::json::parse(again.body, nullptr, false);
    EXPECT_EQ(answer["parts"], nlohmann::json::parse(R"(["1"])")) << again.body;
    EXPECT_EQ(answer["md5"], getMD5ChecksumOfBuffer(content.data(), content.size(), false));
}

TEST_F(ServiceUploads, AMissingFileOrAnAnswerThatTheServiceCannotUseFailsTheUpload) {
    const std::string missing = (m_folder / "gone.bin").string();
    const struct {
        parvo_server_type type;
        const char* path;
        std::string file;
        std::string error;
        size_t requests;
    } cases[] = {
        {PARVO_SERVER_TYPE_STORAGE_SERVICE, "/storage/upload", missing, "36 File does not exist at path: " + missing,
         0},
        // Any other path answers 200 with a body that names no store: no initialisation that a storage upload can use.
        {PARVO_SERVER_TYPE_STORAGE_SERVICE, "/elsewhere/upload", m_file,
         "19 Failed to process upload initialisation response: ", 1},
        // An answer without the link for the finalisation: the parts go out, and then the upload cannot be finished.
        {PARVO_SERVER_TYPE_SYNC_SERVICE, "/sync/upload?no-finalize", m_file, "112005 Failed to crack URL: ", 4},
    };
    for (const auto& [type, path, file, error, requests] : cases) {
        Upload upload;
        upload.serverType = type;
        send(upload, path, file);
        EXPECT_FALSE(upload.completed) << path;
        EXPECT_EQ(upload.error.rfind(error, 0), 0u) << path << ": " << upload.error;
        EXPECT_EQ(nlohmann::json::parse(s_server->log()).size(), requests) << path;
    }
}

TEST_F(ServiceUploads, APausedUploadSendsOnlyThePartsThatDidNotReachTheStore) {
    Upload upload;
    parvo_async_token token = 0;
    startWithTwoPartsHeld(upload, token);
    if (HasFatalFailure()) return;

    const int before = rolledBack();
    ParvoEngine& engine = *static_cast<ParvoEngine*>(m_engine);
    ASSERT_EQ(engine.suspendTransfer(token, false), PARVO_ERROR_NONE);
    store("POST", "/hold/release");
    // The held parts fail while the upload pauses: both go back to be sent again, and nothing else goes out.
    waitUntil([&] { return rolledBack() >= before + 2; });
    EXPECT_EQ(rolledBack(), before + 2) << "the two held parts went back";
    {
        std::lock_guard lock(upload.mutex);
        ASSERT_FALSE(upload.done) << "a pause ended the upload: " << upload.error;
    }
    parvo_async_token resumed = 0;
    ASSERT_EQ(engine.resumeTransfer(token, &resumed), PARVO_ERROR_NONE);
    wait(upload);
    expectTheHeldPartsSentAgainAndNothingElse(upload);
}

TEST_F(ServiceUploads, AResumeWhileThePauseWaitsForItsPartsEndsInTheResumedUpload) {
    // The client resumes while the two held parts are still out: the pause still takes them back when they fail,
    // and the upload then goes on by itself.
    Upload upload;
    parvo_async_token token = 0;
    startWithTwoPartsHeld(upload, token);
    if (HasFatalFailure()) return;

    const int before = rolledBack();
    ParvoEngine& engine = *static_cast<ParvoEngine*>(m_engine);
    ASSERT_EQ(engine.suspendTransfer(token, false), PARVO_ERROR_NONE);
    parvo_async_token resumed = 0;
    ASSERT_EQ(engine.resumeTransfer(token, &resumed), PARVO_ERROR_NONE);
    EXPECT_EQ(resumed, token);
    store("POST", "/hold/release");
    wait(upload);
    EXPECT_EQ(rolledBack(), before + 2) << "the two held parts went back";
    expectTheHeldPartsSentAgainAndNothingElse(upload);
}

TEST_F(ServiceUploads, ACancelledUploadSentAgainSendsOnlyThePartsThatDidNotReachTheStore) {
    // The client cancels while two parts are out and sends the same file again: the engine still holds the service's
    // answer, so the upload goes on where it stopped, without a second initialisation.
    parvo_async_token token = 0;
    cancelWithTwoPartsOnRecord(token);
    if (HasFatalFailure()) return;

    Upload again;
    startStorageUpload(again, (m_folder / "four.bin").string(), token);
    if (HasFatalFailure()) return;
    wait(again);
    expectTheHeldPartsSentAgainAndNothingElse(again);
    EXPECT_EQ(initialisationsSince(0), 1);
    for (const char* secret : {"loopback/secret+key", "AKIDLOOPBACK", "session/token+="})
        EXPECT_EQ(resumeCacheText().find(secret), std::string::npos) << secret << " is in the resume cache";
}

TEST_F(ServiceUploads, AnUploadCancelledInOneRunGoesOnInTheNextUnlessItsSealedAnswerWasChanged) {
    // The next run is another engine over the same folder, with nothing of the first in memory: the service's answer
    // reaches it only sealed in the database, under the key that the user's login holds, and the upload goes on where
    // it stopped. An answer whose sealed bytes were changed on the disk does not open, and that upload initialises
    // again and sends every part.
    const struct {
        const char* name;
        bool changed;
    } cases[] = {{"as sealed", false}, {"changed on the disk", true}};
    for (const auto& [name, changed] : cases) {
        SCOPED_TRACE(name);
        parvo_async_token token = 0;
        cancelWithTwoPartsOnRecord(token);
        if (HasFatalFailure()) return;
        ASSERT_EQ(parvoDestroy(&m_engine), PARVO_ERROR_NONE);
        for (const char* secret : {"loopback/secret+key", "AKIDLOOPBACK", "session/token+="})
            EXPECT_EQ(resumeCacheText().find(secret), std::string::npos) << secret << " is in the resume cache";
        if (changed) {
            const std::string sealedBefore = sqlite("SELECT hex(sealed) FROM SealedResponse");
            sqlite("UPDATE SealedResponse SET sealed = randomblob(length(sealed))");
            ASSERT_NE(sqlite("SELECT hex(sealed) FROM SealedResponse"), sealedBefore);
        }

        makeEngine();
        const size_t before = nlohmann::json::parse(s_server->log()).size();
        Upload again;
        startStorageUpload(again, (m_folder / "four.bin").string(), token);
        if (HasFatalFailure()) return;
        wait(again);
        if (!changed) {
            expectTheHeldPartsSentAgainAndNothingElse(again);
            EXPECT_EQ(initialisationsSince(0), 1);
        } else {
            ASSERT_TRUE(again.completed) << again.error;
            EXPECT_EQ(initialisationsSince(before), 1);
            EXPECT_EQ(partsSent(before), (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));
        }
        EXPECT_EQ(sqlite("SELECT count(*) FROM SealedResponse"), "0\n") << "a finished upload keeps no answer";
    }
}

TEST_F(ServiceUploads, AnUploadWhoseFileChangedSinceItsCancelStartsAnewAndSendsEveryPart) {
    // The parts on record were read from the file as it was: once it has changed, at a later time or with a time set
    // back to before the record, the upload initialises again and the store assembles the new content only.
    const struct {
        const char* name;
        bool timeSetBack;
    } cases[] = {{"rewritten", false}, {"rewritten with an older time", true}};
    for (const auto& [name, timeSetBack] : cases) {
        SCOPED_TRACE(name);
        parvo_async_token token = 0;
        cancelWithTwoPartsOnRecord(token);
        if (HasFatalFailure()) return;

        const std::filesystem::path file = m_folder / "four.bin";
        const auto written = std::filesystem::last_write_time(file);
        for (size_t at = 0; at < m_content.size(); at += 4096)
            m_content[at] = static_cast<char>(~m_content[at]);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << m_content;
        if (timeSetBack) std::filesystem::last_write_time(file, written - std::chrono::hours(1));

        const size_t before = nlohmann::json::parse(s_server->log()).size();
        Upload again;
        startStorageUpload(again, file.string(), token);
        if (HasFatalFailure()) return;
        wait(again);
        ASSERT_TRUE(again.completed) << again.error;
        const auto answer = nlohmann::json::parse(again.body, nullptr, false);
        EXPECT_EQ(answer["parts"], nlohmann::json::parse(R"(["1","2","3","4"])")) << again.body;
        EXPECT_EQ(answer["md5"], getMD5ChecksumOfBuffer(m_content.data(), m_content.size(), false));
        EXPECT_EQ(initialisationsSince(before), 1);
        EXPECT_EQ(partsSent(before), (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));
    }
}

TEST_F(ServiceUploads, AnUploadResumedWithAnotherChunkSizeSendsEveryPartAgain) {
    // The parts on record cover the bytes of the chunk size that the first run cut the file in. A later run that cuts
    // it otherwise has parts of the same numbers over other bytes: it goes on from the service's answer but sends every
    // part again, or the store assembles a file with bytes missing or twice over, or finds parts that do not count.
    const struct {
        const char* name;
        uint64_t firstChunkSize;
        uint64_t laterChunkSize;
        const char* held;
        const char* stored;
        int recorded;
        const char* parts;
    } cases[] = {
        {"smaller chunks", 8 << 20, 5 << 20, R"(["2"])", R"(["1"])", 1, R"(["1","2","3","4"])"},
        {"larger chunks", 5 << 20, 8 << 20, R"(["2","4"])", R"(["1","3"])", 2, R"(["1","2"])"},
    };
    const std::string file = (m_folder / "four.bin").string();
    for (const auto& [name, firstChunkSize, laterChunkSize, held, stored, recorded, parts] : cases) {
        SCOPED_TRACE(name);
        std::mt19937 bytes(4);
        m_content.assign(kFourPartBytes, '\0');
        for (auto& c : m_content)
            c = static_cast<char>(bytes());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << m_content;
        ASSERT_EQ(parvoDestroy(&m_engine), PARVO_ERROR_NONE);
        m_chunkSize = firstChunkSize;
        makeEngine();

        s_server->reset();
        store("PUT", "/hold/parts", held);
        Upload first;
        parvo_async_token token = 0;
        const int recordedBefore = logged("SQL success inserting etag");
        startStorageUpload(first, file, token);
        if (HasFatalFailure()) return;
        waitForHeldParts((std::string(R"({"stored":)") + stored + R"(,"waiting":)" + held + "}").c_str());
        if (HasFatalFailure()) return;
        waitUntil([&] { return logged("SQL success inserting etag") >= recordedBefore + recorded; });
        ASSERT_EQ(logged("SQL success inserting etag"), recordedBefore + recorded);
        cancelWhileHeld(first, token);
        if (HasFatalFailure()) return;

        ASSERT_EQ(parvoDestroy(&m_engine), PARVO_ERROR_NONE);
        m_chunkSize = laterChunkSize;
        makeEngine();
        const size_t before = nlohmann::json::parse(s_server->log()).size();
        Upload again;
        startStorageUpload(again, file, token);
        if (HasFatalFailure()) return;
        wait(again);
        ASSERT_TRUE(again.completed) << again.error;
        const auto answer = nlohmann::json::parse(again.body, nullptr, false);
        EXPECT_EQ(answer["parts"], nlohmann::json::parse(parts)) << again.body;
        EXPECT_EQ(answer["bytes"], kFourPartBytes) << again.body;
        EXPECT_EQ(answer["md5"], getMD5ChecksumOfBuffer(m_content.data(), m_content.size(), false));
        EXPECT_EQ(initialisationsSince(before), 0) << "the service's answer still holds";
        std::map<std::string, int> everyPart;
        for (const auto& part : nlohmann::json::parse(parts))
            everyPart[part.get<std::string>()] = 1;
        EXPECT_EQ(partsSent(before), everyPart);
        EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkSize"), "0\n") << "a finished upload keeps no record";
    }
}

TEST_F(ServiceUploads, ABlockThatTheStoreRefusedIsSentAgainWhenTheUploadIsSentAgain) {
    // The store fails the second block with a 503 that carries its request id, as an Azure-style store answers every
    // request. The upload fails and keeps its record, as for any passing failure; sent again, it goes on from the
    // record, which must not count the refused block as stored, or the store finalises a file without it.
    const struct {
        const char* name;
        parvo_server_type serverType;
        const char* url;
        size_t blocks;
    } cases[] = {{"content service", PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/init", 4},
                 {"sync service", PARVO_SERVER_TYPE_SYNC_SERVICE, "/sync/upload", 3}};
    for (const auto& [name, serverType, url, blocks] : cases) {
        SCOPED_TRACE(name);
        s_server->reset();
        store("PUT", "/hold/parts", "[]");
        store("PUT", "/hold/refuse", R"(["2"])");
        const auto submit = [&](Upload& upload) {
            upload.serverType = serverType;
            upload.initialisation = "{\"size\":" + std::to_string(kFileBytes) + "}";
            parvo_async_token token = 0;
            const parvo_error submitted =
                serverType == PARVO_SERVER_TYPE_CONTENT_SERVICE
                    ? parvoUploadRAPI(m_engine, PARVO_HTTP_PUT, s_server->url(url).c_str(), m_file.c_str(),
                                      PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL,
                                      R"({"href":"/remote/refused.bin"})", &upload, &token)
                    : parvoUpload(m_engine, PARVO_HTTP_PUT, s_server->url(url).c_str(), m_file.c_str(),
                                  PARVO_TRANSFER_TYPE_CHUNKED, PARVO_PRIORITY_NORMAL, &upload, &token);
            ASSERT_EQ(submitted, PARVO_ERROR_NONE);
            wait(upload);
        };
        Upload first;
        submit(first);
        if (HasFatalFailure()) return;
        ASSERT_FALSE(first.completed) << "the store refused a block";
        EXPECT_NE(first.error.find("503"), std::string::npos) << first.error;

        Upload again;
        submit(again);
        if (HasFatalFailure()) return;
        expectAssembled(again, blocks);
    }
}

TEST_F(ServiceUploads, AContentServiceUploadWhoseFileChangedSinceItsCancelStartsAnew) {
    // The blocks on record for the destination were read from the file as it was: the upload of the rewritten file
    // initialises again and sends every block.
    s_server->reset();
    store("PUT", "/hold/parts", R"(["2","4"])");
    Upload first;
    parvo_async_token token = 0;
    cancelContentUploadWithBlocksOnRecord(first, PARVO_PRIORITY_NORMAL, 2, token);
    if (HasFatalFailure()) return;

    std::ifstream in(m_file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    in.close();
    for (size_t at = 0; at < content.size(); at += 4096)
        content[at] = static_cast<char>(~content[at]);
    std::ofstream(m_file, std::ios::binary | std::ios::trunc) << content;
    m_md5 = getMD5ChecksumOfBuffer(content.data(), content.size(), false);

    const ContentRequests requests = sendContentUploadAgain(PARVO_PRIORITY_NORMAL, token);
    if (HasFatalFailure()) return;
    EXPECT_EQ(requests.initialisations, 2);
    EXPECT_EQ(requests.blocks, (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));
}

/// A service reached over https hands out links for the parts and for the finalisation. The parts carry the file, a
/// store's security token and signature or its access token; the finalisation carries the client's Authorization and
/// a manifest with the store's keys. None of it goes to a plain http link: the upload fails, and the plain server that
/// the link names is never reached. The same service with https links completes.
TEST_F(ServiceUploads, AnHttpsServiceSendsNothingToAPlainHttpLinkThatItHandsOut) {
    const std::string folder = morvane::test::FaultServer::certificateFolder();
    morvane::test::FaultServer service({.certificate = folder + "/good.pem",
                                        .key = folder + "/good.key",
                                        .extensions = {PARVO_TEST_FOLDER "/services/service_stores.py"}});
    morvane::test::FaultServer plain;
    const std::string plainOrigin = plain.url("");
    SharedConnection::setTrustedCertificateFile(folder + "/ca.pem");
    struct TrustEnds {
        ~TrustEnds() { SharedConnection::setTrustedCertificateFile(""); }
    } trustEnds;
    const struct {
        parvo_server_type type;
        const char* path;
        const char* links;
    } cases[] = {
        {PARVO_SERVER_TYPE_STORAGE_SERVICE, "/storage/upload", ""},
        {PARVO_SERVER_TYPE_STORAGE_SERVICE, "/storage/upload", "parts"},
        {PARVO_SERVER_TYPE_SYNC_SERVICE, "/sync/upload", ""},
        {PARVO_SERVER_TYPE_SYNC_SERVICE, "/sync/upload", "parts"},
        {PARVO_SERVER_TYPE_SYNC_SERVICE, "/sync/upload", "finalize"},
        {PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/init", ""},
        {PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/init", "parts"},
        {PARVO_SERVER_TYPE_CONTENT_SERVICE, "/content/init", "finalize"},
    };
    for (const auto& [type, path, links] : cases) {
        SCOPED_TRACE(std::string(path) + " with plain links for: " + links);
        service.reset();
        plain.reset();
        Upload upload;
        upload.serverType = type;
        upload.authorization = "Bearer loopback-session-secret";
        upload.initialisation = "{\"size\":" + std::to_string(kFileBytes) + "}";
        std::string url = service.url(path);
        if (*links) url += std::string("?") + links + "-origin=" + plainOrigin;
        // Each case uploads to a target of its own, so that none resumes from what an earlier one left on record.
        const std::string description =
            std::string(R"({"href":"/remote/upload-)") + links + R"(.bin","repoMetaPatch":"repo:metaPatch=x"})";
        parvo_async_token token = 0;
        if (type == PARVO_SERVER_TYPE_CONTENT_SERVICE) {
            ASSERT_EQ(
                parvoUploadRAPI(m_engine, PARVO_HTTP_PUT, url.c_str(), m_file.c_str(), PARVO_TRANSFER_TYPE_CHUNKED,
                                PARVO_PRIORITY_NORMAL, description.c_str(), &upload, &token),
                0);
        } else {
            ASSERT_EQ(parvoUpload(m_engine, PARVO_HTTP_PUT, url.c_str(), m_file.c_str(), PARVO_TRANSFER_TYPE_CHUNKED,
                                  PARVO_PRIORITY_NORMAL, &upload, &token),
                      0);
        }
        wait(upload);
        if (!*links) {
            expectAssembled(upload, type == PARVO_SERVER_TYPE_CONTENT_SERVICE ? 4 : 3);
            continue;
        }
        EXPECT_FALSE(upload.completed);
        EXPECT_EQ(upload.error.rfind("112006 Refused a plain http link of a service reached over https: ", 0), 0u)
            << upload.error;
        std::string reached;
        for (const auto& request : nlohmann::json::parse(plain.log()))
            reached += request["method"].get<std::string>() + " " + request["target"].get<std::string>() + "\n";
        EXPECT_EQ(reached, "") << "the plain link's server was sent these";
        for (const char* secret : {"loopback-session-secret", "loopback%2Bsignature", "session/token+="})
            EXPECT_EQ(engineLog().find(secret), std::string::npos) << secret << " is in the engine log";
    }
}

} // namespace
} // namespace parvo
