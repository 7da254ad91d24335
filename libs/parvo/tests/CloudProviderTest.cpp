#include <gtest/gtest.h>

#include <cstdio>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/cloud/AmazonCloud.h"
#include "libs/parvo/cloud/AzureCloud.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"

namespace parvo {
namespace {

std::shared_ptr<IUploadCacheData> response(const std::string& text) {
    auto data = std::make_shared<UploadCacheDataLegacy>();
    data->setResponse(text);
    return data;
}

/// Python's own JSON reader, as an independent check of the manifests: it prints each segment's number or id.
std::string readWithPython(const std::string& manifest, const char* key) {
    const std::string path = testing::TempDir() + "manifest.json";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(manifest.data(), 1, manifest.size(), file);
        std::fclose(file);
    }
    const std::string command = std::string(
                                    "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(' '.join(str(s['") +
                                key + "']) for s in d['segments']), d['contentLength'])\" " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

TEST(CloudProviders, CreateCloudFallsBackToTheS3StyleStore) {
    test::ParvoLogCapture log;
    EXPECT_TRUE(dynamic_cast<AzureCloud*>(CloudProvider::CreateCloud("azure").get()));
    for (const char* name : {"aws", "AWS", ""}) {
        EXPECT_TRUE(dynamic_cast<AmazonCloud*>(CloudProvider::CreateCloud(name).get())) << name;
    }
    EXPECT_EQ(log.count("CreateCloudProvider is neither aws or azure. Falling back to AmazonServer"), 2);
}

TEST(CloudProviders, AmazonPartsCarryEncodedQueriesAndAnEscapedManifest) {
    test::ParvoLogCapture log;
    AmazonCloud cloud;
    cloud.configure("https://bucket.s3.example.test/object", PARVO_SERVER_TYPE_STORAGE_SERVICE, "/local/file", nullptr,
                    false, "1B2M2Y8AsgTpgAmY7PhCfg==");
    ASSERT_TRUE(cloud.processResponse(response(
        R"({"assetARN":"arn:a\"b","uploadId":"up+id/=","accessKey":"AK","secretKey":"S\\K","sessionToken":"","region":"r"})")));
    EXPECT_EQ(cloud.getChunkUrl("ignored", 0, false),
              "https://bucket.s3.example.test/object?partNumber=1&uploadId=up%2Bid%2F%3D");

    HeaderList headers;
    cloud.addChunkHeaders(PARVO_CHUNK_TYPE_CHUNK, cloud.getChunkUrl("", 0, false), 0, "application/octet-stream",
                          headers);
    std::vector<std::string> names;
    for (const auto& [name, value] : headers)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Date", "Host", "x-amz-content-sha256", "x-amz-date", "Authorization"}))
        << "an empty session token sends no token header";

    ErrorPtr error;
    for (const auto& [index, tag] :
         std::vector<std::pair<int32_t, std::string>>{{1, "\"b\""}, {0, "\"a\""}, {1, "\"x\""}}) {
        cloud.processChunkResponseHeader(index, {"etag", tag}, error);
    }
    EXPECT_FALSE(error);
    for (const std::string bad : {"unquoted", "\"in\"side\"", "\"\r\nX-Injected: 1\""}) {
        cloud.processChunkResponseHeader(2, {"ETag", bad}, error);
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->code(), PARVO_ERROR_OPERATION);
        error.reset();
    }
    std::string message;
    ASSERT_TRUE(cloud.verifyChunks(message, 2)) << message;
    const std::string manifest = cloud.getFinaliseBody("", 12345);
    EXPECT_EQ(readWithPython(manifest, "segmentNumber"), "1 2 12345\n") << manifest;
    EXPECT_NE(manifest.find(R"("entityTag":"a")"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(R"("assetARN":"arn:a\"b")"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(R"("type":"application/octet-stream")"), std::string::npos);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("S\\K"), std::string::npos) << "a secret was logged";
}

TEST(CloudProviders, AzureBlocksAreRecordedOnceTheStoreAnswers) {
    AzureCloud cloud;
    cloud.configure("https://account.blob.example.test/container/blob", PARVO_SERVER_TYPE_SYNC_SERVICE, "/f", nullptr,
                    false, "md5");
    ASSERT_TRUE(cloud.processResponse(
        response(R"({"azure":{"token":"sv=2020&sig=abc%2Bd","bucketName":"b","objectId":"o"}})")));
    std::string one;
    for (int i = 0; i < 21; ++i)
        one += "MDAw";
    EXPECT_EQ(AzureCloud::blockId(1), one + "MQ==");
    EXPECT_EQ(AzureCloud::blockId(1).size(), 88u);
    const std::string url = cloud.getChunkUrl("", 0, false);
    cloud.getChunkUrl("", 0, false);
    EXPECT_EQ(url, "https://account.blob.example.test/container/blob?sv=2020&sig=abc%2Bd&comp=block&blockid=" + one +
                       "MQ%3D%3D");
    ErrorPtr error;
    // Chunk 2 has no URL built yet, so its answer records nothing.
    cloud.processChunkResponseHeader(1, {"x-ms-request-id", "r"}, error);
    cloud.processChunkResponseHeader(0, {"x-ms-request-id", "r1"}, error);
    cloud.processChunkResponseHeader(0, {"x-ms-request-id", "r2"}, error);
    ASSERT_EQ(cloud.chunks().size(), 1u);
    std::string message;
    EXPECT_TRUE(cloud.verifyChunks(message, 1)) << message;
    EXPECT_EQ(readWithPython(cloud.getFinaliseBody("text/plain", 7), "blockId"), one + "MQ== 7\n");
}

TEST(CloudProviders, VerificationNamesRepeatedAndMissingChunks) {
    test::ParvoLogCapture log;
    const struct {
        std::vector<int32_t> chunks;
        uint64_t expected;
        bool passes;
        std::string message;
    } cases[] = {
        {{1, 2, 3}, 3, true, ""},
        {{}, 0, true, ""},
        {{1, 2, 3}, 4, false, "Missing chunks"},
        {{1, 4}, 4, false, "Chunks: 2 3 found missing\nMissing chunks"},
    };
    for (const auto& [chunks, expected, passes, text] : cases) {
        AmazonCloud cloud;
        ErrorPtr error;
        for (const int32_t number : chunks) {
            cloud.processChunkResponseHeader(number - 1, {"ETag", "\"e" + std::to_string(number) + "\""}, error);
        }
        std::string message;
        const bool verified = cloud.verifyChunks(message, expected);
        EXPECT_EQ(verified, passes) << text;
        EXPECT_EQ(message, text);
    }
    // Repetitions reach the list only from the resume cache, whose unique constraint refuses them; the text is checked
    // on its own.
    EXPECT_EQ(CloudProvider::generateErrorMsg({2}, {3}, 3, 4),
              "Chunks: 2 found duplicated.\nChunks: 3 found missing\nMissing chunks");
}

class CloudChunkRecords : public test::ResumeCacheFixture {};

TEST_F(CloudChunkRecords, AChunkThatTheCacheCannotHoldFailsWithItsCodeAndStaysRecorded) {
    std::shared_ptr<SqliteResumeCache> cache =
        SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true, [] { return int64_t{1'700'000'000}; });
    ASSERT_TRUE(cache);
    AmazonCloud cloud;
    cloud.configure("https://b.s3.test/o", PARVO_SERVER_TYPE_STORAGE_SERVICE, path("file"), cache, true, "md5");
    // No initialisation answer is stored for the file, so the cache refuses rows of its chunks.
    ErrorPtr error;
    cloud.processChunkResponseHeader(0, {"ETag", "\"a\""}, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    EXPECT_EQ(cloud.chunks(), (CloudProvider::ChunkList{{1, "\"a\""}}));

    auto answer = std::make_shared<UploadCacheDataLegacy>();
    answer->setResponse("{}");
    answer->setCloudProvider("aws");
    cache->insertResponse(path("file"), answer, "md5", nullptr);
    error.reset();
    cloud.processChunkResponseHeader(1, {"etag", "\"b\""}, error);
    EXPECT_FALSE(error) << error->message();
    EXPECT_EQ(sqlite("SELECT chunkNumber, eTag FROM UploadChunkStatus"), "2|\"b\"\n");
}

} // namespace
} // namespace parvo
