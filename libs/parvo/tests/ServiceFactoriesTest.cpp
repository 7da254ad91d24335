/*
 * Checks how the service source factories turn a server's answers into chunk sizes, URLs, headers
 * and a finalisation, and how the sources that carry the bodies deliver their bytes. A typical
 * test builds a factory, hands it an answer or a response header, and then asks for URLs or sizes;
 * the order matters, because those values come from what was read before. Two things outlive a
 * single factory: the upload threshold, which all sync factories share, and the assertion hook,
 * which a test that registers one takes off again with nullptr. Expected refusals are checked
 * through the return value together with the captured log or the hook's texts.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/service/ContentServiceSourceFactory.h"
#include "libs/parvo/service/MimeSources.h"
#include "libs/parvo/service/OrvelServiceSourceFactory.h"
#include "libs/parvo/service/StoredAnswer.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {
namespace {

// Wraps a body and a provider name as the cache data that the factories read, so that no test here
// needs a real request to produce an answer.
std::shared_ptr<IUploadCacheData> answer(const std::string& text, const std::string& provider = "") {
    auto data = std::make_shared<UploadCacheDataLegacy>();
    data->setResponse(text);
    data->setCloudProvider(provider);
    return data;
}

std::string contentDocument(const std::string& blockSize, int links) {
    std::string hrefs;
    for (int i = 0; i < links; ++i)
        hrefs += (i ? "," : "") + std::string("{\"href\":\"https://s/b") + char('1' + i) + "\"}";
    return "{\"repo:blocksize\":" + blockSize + ",\"repo:expires\":\"2099-01-01T00:00:00Z\",\"_links\":{\"" +
           ContentServiceSourceFactory::kFinalizeRelation + "\":{\"href\":\"https://s/finalize{?repoMetaPatch}\"},\"" +
           ContentServiceSourceFactory::kTransferRelation + "\":[" + hrefs + "]}}";
}

TEST(ServiceFactories, EveryOtherServerTypeGetsThePlainFactoryThatLeavesRequestsAlone) {
    const struct {
        int type;
        // True when create() must fall back to NoMimeSourceFactory; types 2, 3 and 4 get a factory
        // of another class.
        bool plain;
    } types[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {7, true}};
    for (const auto& [type, plain] : types) {
        const auto factory = MimeSourceFactory::create(static_cast<parvo_server_type>(type), nullptr, "/t", 1, 0);
        // The cast gives null for a factory of another class, so the comparison checks both
        // directions: plain where expected, and not plain elsewhere.
        EXPECT_EQ(dynamic_cast<NoMimeSourceFactory*>(factory.get()) != nullptr, plain) << type;
    }

    // A lambda without captures can use this vector only because it is static. Being static it
    // also keeps its content between runs in one process, hence the clear().
    static std::vector<std::string> failed;
    failed.clear();
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (!holds) failed.emplace_back(text);
    });
    NoMimeSourceFactory factory;
    // The plain factory hands back the requested chunk size and does not derive one from the
    // file's 5000000 bytes.
    EXPECT_EQ(factory.getChunkSize(5000000, 1048576), 1048576u);
    EXPECT_EQ(factory.getUrl("https://h/p?q=1", 7, true), "https://h/p?q=1");
    // The bodies of the requests that the plain protocol never sends are empty sources, never missing ones.
    for (const auto& empty : {factory.createInitialisationSource(makeStringSource("body", "x"), nullptr),
                              factory.createFinalisationSource("/a/file", "text/plain", 10)}) {
        // ASSERT and not EXPECT, since the next lines dereference the pointer.
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->getLength(), 0u);
        EXPECT_FALSE(empty->hasMoreData());
    }
    EXPECT_FALSE(factory.isChunkedUploadAllowed(true));
    HeaderList headers;
    factory.addRequestHeaders(PARVO_CHUNK_TYPE_INIT, "x", "https://h", 0, headers);
    EXPECT_TRUE(headers.empty());
    // Starts as true so that the check below proves the call wrote false. Even a 500 with no data
    // counts as processed here: the plain factory does not judge an initialisation answer.
    bool complete = true;
    EXPECT_TRUE(factory.processInitialisationResponse(500, nullptr, complete));
    EXPECT_FALSE(complete);
    // Called out of order, each still answers and only tells the assertion hook.
    EXPECT_EQ(factory.getFinalisationMethod(), PARVO_HTTP_GET);
    // The order of these calls is the order of the texts expected in failed below, so moving one
    // means moving its text too.
    EXPECT_EQ(factory.getInitialisationUrl("u"), "u");
    EXPECT_EQ(factory.getFinalisationUrl("u", "q"), "u");
    EXPECT_FALSE(factory.initialisationWillCompleteTransfer());
    EXPECT_EQ(factory.getInitialisationMethod(), PARVO_HTTP_HEAD);
    // Taken off before the comparison, so that checks failing in later tests do not reach this
    // vector.
    parvoRegisterAssertCallback(nullptr);
    // Compares the whole list, so an extra, missing or reordered text fails. The fourth text is
    // two adjacent literals that the compiler joins into one.
    EXPECT_EQ(failed,
              (std::vector<std::string>{
                  R"(false && "getFinalisationMethod() called when isFinalisationNeeded() returns false")",
                  R"(false && "getInitialisationUrl() called when isInitialisationNeeded() returns false")",
                  R"(false && "getFinalisationUrl() called when isFinalisationNeeded() returns false")",
                  R"(false && "initialisationWillCompleteTransfer() called when isInitialisationNeeded() )"
                  R"(returns false")",
                  R"(false && "getInitialisationMethod() called when isInitialisationNeeded() returns false")"}));

    // The lower-case name must still be recognised as an entity header; a list without one gives
    // the end iterator, as the next pair shows.
    HeaderList entity{{"content-md5", "x"}, {"Accept", "*/*"}};
    EXPECT_EQ(findEntityHeader(entity.begin(), entity.end()), entity.begin());
    HeaderList plainHeaders{{"Accept", "*/*"}};
    EXPECT_EQ(findEntityHeader(plainHeaders.begin(), plainHeaders.end()), plainHeaders.end());
    EXPECT_TRUE(PARVOUtils::equalsIgnoreCase("ETag", std::string("etag")));
    // A common beginning is not enough: "ETags" is one character longer and must differ.
    EXPECT_FALSE(PARVOUtils::equalsIgnoreCase(std::string("ETag"), "ETags"));
    EXPECT_TRUE(PARVOUtils::equalsIgnoreCase("", std::string()));
}

TEST(ServiceFactories, ChunkSizesKeepAStoresLimits) {
    SyncServiceSourceFactory sync(nullptr, "/target", 1, 0);
    // The request for 1 MiB is raised to 5242880 bytes, which cuts these 100 MiB into 20 chunks.
    EXPECT_EQ(sync.getChunkSize(100 << 20, 1 << 20), 5242880u);
    // One byte more than 1000 chunks of 5242880 needs a 1001st chunk, and the size still does not
    // grow.
    EXPECT_EQ(sync.getChunkSize(1000ull * 5242880 + 1, 0), 5242880u);
    // At 5242880 bytes this file would need 11,445 chunks, so the size grows. 60,000,000,000 /
    // 9,999 is 6,000,600.06, rounded down to 6,000,600: 9,999 such chunks leave 600 bytes for the
    // 10,000th.
    EXPECT_EQ(sync.getChunkSize(60'000'000'000ull, 5242880), 6000600u);
}

// The steps build on each other through the shared threshold, which goes from 5242880 to 1048576,
// to 7 and back to 5242880. Reordering them changes what the later checks see.
TEST(ServiceFactories, SyncSendsSmallFilesWholeAndTakesTheServersThresholdForEveryLaterUpload) {
    test::ParvoLogCapture log;
    SyncServiceSourceFactory sync(nullptr, "/target", 1, 5242880);
    EXPECT_EQ(SyncServiceSourceFactory::uploadThreshold(), 5242880u);
    // Exactly the threshold still goes whole with the initialisation; the limit is inclusive, and
    // one byte more below switches to chunks.
    sync.createInitialisationSource(makeStringSource(std::string(5242880, 'x'), "x"), nullptr);
    EXPECT_TRUE(sync.initialisationWillCompleteTransfer());
    EXPECT_FALSE(sync.isFinalisationNeeded());
    // The same factory is used again, so each new initialisation source must replace the decision
    // made for the one before.
    auto body = sync.createInitialisationSource(makeStringSource(std::string(5242881, 'x'), "x"), nullptr);
    EXPECT_EQ(body->getLength(), 0u) << "a larger file goes in chunks after an empty initialisation";
    EXPECT_TRUE(sync.isFinalisationNeeded());
    HeaderList headers;
    // The initialisation body is empty now, so the real size of the file travels in a header:
    // 5242881 and not 0.
    sync.addRequestHeaders(PARVO_CHUNK_TYPE_INIT, "", "", -1, headers);
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"X-Content-Length", "5242881"}));

    ErrorPtr error;
    // The header name arrives in lower case and must be recognised all the same.
    sync.processResponseHeader(-1, {"x-upload-threshold", "1048576"}, error);
    EXPECT_EQ(SyncServiceSourceFactory::uploadThreshold(), 1048576u);
    // A threshold of 0 means that the engine brings none: it leaves the shared 1048576 in place
    // instead of overwriting it.
    SyncServiceSourceFactory later(nullptr, "/other", 1, 0);
    EXPECT_EQ(later.createInitialisationSource(makeStringSource(std::string(1048577, 'x'), "x"), nullptr)->getLength(),
              0u)
        << "a later upload that brings no threshold of its own goes in chunks above the server's";
    // Blanks before the number and text after it are tolerated, as std::stoull does: " 7 bytes"
    // reads as 7.
    later.processResponseHeader(0, {"X-Upload-Threshold", " 7 bytes"}, error);
    EXPECT_EQ(SyncServiceSourceFactory::uploadThreshold(), 7u) << "what one factory reads, every factory takes";

    // Values that give no number. The last exceeds the largest 64-bit value, 18446744073709551615.
    // The failure texts are the wording that Microsoft's standard library uses for std::stoull;
    // what() differs between libraries.
    const struct {
        const char* value;
        const char* failure;
    } refused[] = {{"none", "invalid stoull argument"},
                   {"", "invalid stoull argument"},
                   {"99999999999999999999", "stoull argument out of range"}};
    for (const auto& [value, failure] : refused) {
        std::string thrown;
        try {
            sync.processResponseHeader(-1, {"X-Upload-Threshold", value}, error);
        } catch (const std::exception& reason) {
            // Stays empty when nothing is thrown, so a value that is quietly accepted fails the
            // comparison below.
            thrown = reason.what();
        }
        EXPECT_EQ(thrown, failure) << value;
        // A refused value must leave the shared threshold as it was, so parsing has to succeed
        // before anything is stored.
        EXPECT_EQ(SyncServiceSourceFactory::uploadThreshold(), 7u) << value;
    }
    EXPECT_FALSE(error) << "the threshold header goes to no store";
    SyncServiceSourceFactory fresh(nullptr, "/t", 1, 5242880);
    EXPECT_EQ(SyncServiceSourceFactory::uploadThreshold(), 5242880u)
        << "an engine's own threshold replaces the server's";

    // The server's "too large" is turned into 202, the status that starts the chunks, so that a
    // refused whole upload can go on in pieces.
    EXPECT_EQ(sync.mapInitialisationStatus(413), 202);
    EXPECT_FALSE(sync.initialisationWillCompleteTransfer());
    bool complete = false;
    EXPECT_FALSE(sync.processInitialisationResponse(201, answer("{}", "aws"), complete));
    EXPECT_TRUE(complete) << "only 202 starts the chunks";
}

TEST(ServiceFactories, SyncAndStorageReadTheirStoresAndBuildSignedChunks) {
    test::ParvoLogCapture log;
    SyncServiceSourceFactory sync(nullptr, "/target", 1, 0);
    // 6 MiB is 6291456 bytes, more than a threshold of 5242880, and the factory above passes 0 and
    // so sets none of its own.
    sync.createInitialisationSource(makeStringSource(std::string(6 << 20, 'x'), "x"), nullptr);
    bool complete = true;
    ASSERT_TRUE(sync.processInitialisationResponse(
        202,
        answer(
            R"({"cloudProvider":"aws","_links":{"multipart":{"href":"https://b.s3.test/o"},"finalize":{"href":"https://sync.test/fin"}},
                  "aws":{"assetARN":"arn","uploadId":"u1","region":"eu","authentication":{"accessKey":"AK","secretKey":"SK","sessionToken":"T"}}})",
            "aws"),
        complete));
    EXPECT_FALSE(complete);
    // The chunk index counts from 0 and the store's part numbers from 1, so index 1 asks for
    // partNumber=2. The address passed in is ignored once the answer has brought a multipart link.
    EXPECT_EQ(sync.getUrl("ignored", 1, false), "https://b.s3.test/o?partNumber=2&uploadId=u1");
    EXPECT_EQ(sync.getFinalisationUrl("x", "y"), "https://sync.test/fin");
    HeaderList chunk;
    // The headers are built for the URL of the same chunk, index 0 in both calls; a signature
    // covers the address it was made for. Authorization is expected as the last header added.
    sync.addRequestHeaders(PARVO_CHUNK_TYPE_CHUNK, "application/octet-stream", sync.getUrl("", 0, false), 0, chunk);
    EXPECT_EQ(chunk.back().first, "Authorization");

    StorageServiceSourceFactory storage(nullptr, "/target", 1);
    // The mode is joined with '?' to an address without a query and with '&' to one that has a
    // query, as the next line shows.
    EXPECT_EQ(storage.getInitialisationUrl("https://st.test/up"), "https://st.test/up?mode=initiate");
    EXPECT_EQ(storage.getFinalisationUrl("https://st.test/up?a=1", ""), "https://st.test/up?a=1&mode=finalize");
    ErrorPtr error;
    // The store is recognised by the media type of the answer. This must come before
    // getCloudProvider(), which gets no cache data here and can answer only from what the header
    // left behind.
    storage.processResponseHeader(-1, {"Content-Type", "application/vnd.orvel.azurecredentials+json"}, error);
    std::string name;
    ASSERT_TRUE(storage.getCloudProvider(nullptr, name));
    EXPECT_EQ(name, "azure");
    storage.createInitialisationSource(makeNullSource(), nullptr);
    ASSERT_TRUE(storage.processInitialisationResponse(
        202,
        answer(
            R"({"multipart-href":"https://acct.blob.test/c/o","token":"sv=1&sig=s","bucketName":"c","objectId":"o"})",
            "azure"),
        complete));
    // rfind with position 0 tests only the beginning of the URL: link, then token, then the block
    // parameters. The block id that follows is left open.
    EXPECT_EQ(storage.getUrl("", 0, false).rfind("https://acct.blob.test/c/o?sv=1&sig=s&comp=block&blockid=", 0), 0u);
    HeaderList finalise;
    storage.addRequestHeaders(PARVO_CHUNK_TYPE_FINALISE, "", "", -1, finalise);
    EXPECT_TRUE(finalise.empty()) << "no digest, none of the three finalisation headers";
}

// Each case runs one call on a factory of its own, which must return false and log the line that
// names the cause.
TEST(ServiceFactories, AnswersWithoutTheirDataFailTheInitialisationWithTheirLine) {
    const struct {
        const char* name;
        std::function<bool()> read;
        const char* line;
    } cases[] = {
        {"sync provider without data",
         [] {
             std::string name;
             return SyncServiceSourceFactory(nullptr, "/t", 1, 0).getCloudProvider(nullptr, name);
         },
         "SyncServiceSourceFactory Failed to cloud provide as cacheData is nullptr"},
        {"sync answer without data",
         [] { return SyncServiceSourceFactory(nullptr, "/t", 1, 0).processResponse(nullptr); },
         "SyncServiceSourceFactory Failed to parse Sync Service JSON response as cacheData is nullptr"},
        {"storage answer without a store",
         [] {
             // This answer has its link but names no provider, while the next one names a provider
             // but has no multipart-href, so the two reach different refusals.
             return StorageServiceSourceFactory(nullptr, "/t", 1).processResponse(answer("{\"multipart-href\":\"u\"}"));
         },
         "StorageServiceSourceFactory Failed to parse StorageService JSON response"},
        {"storage answer without its link",
         [] {
             return StorageServiceSourceFactory(nullptr, "/t", 1).processResponse(answer("{\"href\":\"u\"}", "aws"));
         },
         "StorageServiceSourceFactory failed to parse initialisation multipart href JSON"},
    };
    for (const auto& [name, read, line] : cases) {
        // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
        // check.
        test::ParvoLogCapture log;
        EXPECT_FALSE(read()) << name;
        EXPECT_TRUE(log.contains(line)) << name;
    }
}

TEST(ServiceFactories, ContentServiceDocumentsOfEveryShape) {
    test::ParvoLogCapture log;
    // A block size must be a positive number. The 10,000 open brackets are deeply nested and never
    // closed: parsing them must end in a refusal, not in an exhausted stack.
    const struct {
        std::string document;
        bool accepted;
        uint64_t blockSize;
    } cases[] = {
        {contentDocument("8388608", 3), true, 8388608},
        {contentDocument("0", 3), false, ContentServiceSourceFactory::kDefaultBlockSize},
        {contentDocument("-4", 3), false, ContentServiceSourceFactory::kDefaultBlockSize},
        {"not json", false, ContentServiceSourceFactory::kDefaultBlockSize},
        {std::string(10'000, '['), false, ContentServiceSourceFactory::kDefaultBlockSize},
    };
    for (const auto& [document, accepted, blockSize] : cases) {
        // A new factory for each case; otherwise the 8388608 accepted in the first would hide
        // whether a refused document leaves the default block size.
        ContentServiceSourceFactory content(nullptr, "/remote/target", 1);
        bool complete = false;
        EXPECT_EQ(content.processInitialisationResponse(200, answer(document), complete), accepted)
            << document.substr(0, 40);
        // A refused document also ends the upload, so complete is the opposite of accepted.
        EXPECT_EQ(complete, !accepted);
        // The arguments 1 and 1 play no part: the block size comes from the document or is the
        // default.
        EXPECT_EQ(content.getChunkSize(1, 1), blockSize);
    }
    // Only a 200 brings a transfer document: any other answer ends the upload, even with a document it could use.
    for (const parvo_http_status status : {201, 202, 204}) {
        ContentServiceSourceFactory content(nullptr, "/remote/target", 1);
        bool complete = false;
        EXPECT_FALSE(content.processInitialisationResponse(status, answer(contentDocument("8388608", 3)), complete))
            << status;
        EXPECT_TRUE(complete) << status;
        // No URL shows that the links of the refused answer were not kept.
        EXPECT_EQ(content.getUrl("", 0, false), "") << status;
    }

    ContentServiceSourceFactory content(nullptr, "/remote/target", 1);
    bool complete = false;
    ASSERT_TRUE(content.processInitialisationResponse(200, answer(contentDocument("4", 2)), complete));
    // Index 1 picks the second link of the two, b2.
    EXPECT_EQ(content.getUrl("", 1, true), "https://s/b2");
    EXPECT_EQ(content.getUrl("", 2, true), "") << "fewer links than chunks: the chunk gets no URL";
    // The template {?repoMetaPatch} at the end of the link gives way to '?' and the query, and
    // disappears altogether when the query is empty.
    EXPECT_EQ(content.getFinalisationUrl("", "repo:metaPatch=x"), "https://s/finalize?repo:metaPatch=x");
    EXPECT_EQ(content.getFinalisationUrl("", ""), "https://s/finalize");
    std::string expiry;
    // No cache data is passed, so the time comes from the document processed above.
    EXPECT_TRUE(content.getExpireTime(nullptr, expiry));
    EXPECT_EQ(expiry, "2099-01-01T00:00:00Z");
}

TEST(ServiceFactories, ContentServiceChecksEveryChunkOnceBeforeFinalising) {
    test::ParvoLogCapture log;
    // With 1 and 4 of four, the gap is reported by number before the general message. With 1, 2
    // and 3 there is no gap between the numbers, only a count that falls short, so the message
    // names no chunk.
    const struct {
        std::vector<int32_t> answered;
        uint64_t expected;
        std::string message;
    } cases[] = {
        {{1, 2, 3, 4}, 4, ""},
        {{1, 4}, 4, "Chunks: 2 3 found missing\nMissing chunks"},
        {{1, 2, 3}, 4, "Missing chunks"},
    };
    for (const auto& [answered, expected, text] : cases) {
        ContentServiceSourceFactory content(nullptr, "/remote/target", 1);
        ErrorPtr error;
        for (const int32_t number : answered) {
            // The answered numbers count from 1 and the header call takes an index from 0. The
            // ETag is what marks the chunk as uploaded; the second header of the same response
            // must not record it again.
            content.processResponseHeader(number - 1, {"ETag", "\"x\""}, error);
            content.processResponseHeader(number - 1, {"x-ms-request-id", "r"}, error);
        }
        // Index -1 belongs to no chunk. Were this ETag recorded, it would add a chunk 0 and spoil
        // even the complete case.
        content.processResponseHeader(-1, {"ETag", "\"init\""}, error);
        std::string message;
        // An empty expected message stands for success, so one field gives both the result and the
        // text.
        EXPECT_EQ(content.processChunks(message, expected), text.empty()) << text;
        EXPECT_EQ(message, text);
    }
}

/// The texts that the client's assertion hook receives from the service factories, each a failed condition joined to
/// its message.
std::vector<std::string> failedChecksOf(const std::function<void()>& calls) {
    // Static for the lambda without captures. The caller gets a copy, which a later call does not
    // change, but a call nested inside another would clear the outer one's texts.
    static std::vector<std::string> failed;
    failed.clear();
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (!holds) failed.emplace_back(text);
    });
    calls();
    parvoRegisterAssertCallback(nullptr);
    return failed;
}

// Each case makes one call that must return false and fail exactly one check.
TEST(ServiceFactories, CallsThatAServiceDoesNotAnswerTellTheAssertionHookAndStillAnswer) {
    const struct {
        const char* name;
        std::function<bool()> call;
        const char* text;
    } cases[] = {
        {"content cloud provider",
         [] {
             std::string name;
             return ContentServiceSourceFactory(nullptr, "/t", 1).getCloudProvider(answer("{}"), name);
         },
         R"(false && "getCloudProvider() called on ContentServiceSourceFactory")"},
        {"sync expiry",
         [] {
             std::string expiry;
             return SyncServiceSourceFactory(nullptr, "/t", 1, 0).getExpireTime(answer("{}"), expiry);
         },
         R"(false && "getExpireTime() called on SyncServiceSourceFactory")"},
        {"storage expiry",
         [] {
             std::string expiry;
             return StorageServiceSourceFactory(nullptr, "/t", 1).getExpireTime(answer("{}"), expiry);
         },
         R"(false && "getExpireTime() called on StorageServiceSourceFactory")"},
        {"storage answer without data",
         [] { return StorageServiceSourceFactory(nullptr, "/t", 1).processResponse(nullptr); },
         R"(false && "'cacheData' pointer is null")"},
    };
    for (const auto& [name, call, text] : cases) {
        bool answered = true;
        // call is a structured binding, which lambdas cannot capture by name before C++20; the
        // initialiser makes a reference that they can.
        EXPECT_EQ(failedChecksOf([&, &call = call] { answered = call(); }), std::vector<std::string>{text}) << name;
        EXPECT_FALSE(answered) << name;
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own together with the
// folder, the clock and the database access.
class ContentServiceChunkRecords : public test::ResumeCacheFixture {};

TEST_F(ContentServiceChunkRecords, AChunkNumberThatNoChunkCanHaveFailsTheCheckAsARepetition) {
    // The clock reads m_now at each call, so the cache follows the fixture's time and not the
    // system's.
    std::shared_ptr<SqliteResumeCache> cache =
        SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true, [this] { return m_now; });
    ASSERT_TRUE(cache);
    auto record = std::make_shared<UploadCacheDataRAPI>();
    record->setResponse("{}");
    record->setExpiredTime("2099-01-01T00:00:00Z");
    cache->insertResponseRAPI("/remote/target", record, "md5", nullptr);
    for (const int32_t number : {1, 2, 3, 4})
        ASSERT_TRUE(cache->insertUploadedChunkRAPI("/remote/target", static_cast<uint32_t>(number), nullptr));
    // The cache refuses a chunk 0 itself; a database written by something else may still hold one.
    ASSERT_EQ(sqlite("INSERT INTO UploadChunkStatus_RAPI VALUES ('/remote/target', 0)"), "");

    // Same cache and same target as the rows above. No response header reaches this factory, so
    // the chunks it checks come from the database.
    ContentServiceSourceFactory content(cache, "/remote/target", 1);
    std::string message;
    bool passed = true;
    // Rows 0 to 4 stand against four expected chunks. The 0 is reported as a repetition although
    // it is stored once, and the message says nothing of missing chunks.
    EXPECT_EQ(failedChecksOf([&] { passed = content.processChunks(message, 4); }),
              std::vector<std::string>{R"(false && "Duplicate chunks found in DB. DB schema doesn't allow this.")"});
    EXPECT_FALSE(passed);
    EXPECT_EQ(message, "Chunks: 0 found duplicated.\n");
}

TEST(ServiceSources, PrefixAndWrappedBytesTravelInReadsOfTheirOwn) {
    // With nothing behind the prefix, the length is that of the body text alone.
    ServiceSource manifest(makeNullSource(), "/f");
    manifest.setBodyText(std::string(300, 'm'));
    EXPECT_EQ(manifest.getBytesRead(), 0u);
    EXPECT_EQ(manifest.getLength(), 300u);
    std::vector<char> buffer(1 << 20);
    uint64_t delivered = 0;
    ASSERT_TRUE(manifest.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(delivered, 300u);
    EXPECT_FALSE(manifest.hasMoreData());
    delivered = 0;
    // Reading past the end succeeds with 0 bytes; a false return is kept for real failures.
    EXPECT_TRUE(manifest.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(manifest.getBytesRead(), 300u);

    // A manifest longer than the read buffer goes out whole, over reads of its own, never cut at the buffer's end.
    std::string text;
    // Ten segments of 10 characters and twenty of 11 make 320, which is five full reads of 64.
    for (int i = 0; i < 30; ++i)
        text += "segment " + std::to_string(i) + ";";
    ServiceSource longManifest(makeNullSource(), "/f");
    longManifest.setBodyText(text);
    std::string sent;
    std::vector<uint64_t> reads;
    char small[64];
    while (longManifest.hasMoreData()) {
        delivered = 0;
        ASSERT_TRUE(longManifest.read(small, sizeof small, delivered));
        // Also ends the loop: a source that claims more data but delivers none would otherwise
        // keep it running forever.
        ASSERT_NE(delivered, 0u) << "a source with more data delivered none";
        sent.append(small, delivered);
        reads.push_back(delivered);
        EXPECT_EQ(longManifest.getBytesRead(), sent.size());
    }
    EXPECT_EQ(sent, text);
    // Rounds up: (320 + 63) / 64 is 5. A larger count would mean that some read left the buffer
    // partly empty.
    EXPECT_EQ(reads.size(), (text.size() + sizeof small - 1) / sizeof small);

    ContentServiceSource chunk(makeStringSource("12345", "x"), "/f");
    // The content type is the wrapper's own and not the "x" of the source inside.
    EXPECT_EQ(chunk.getContentType(), "application/vnd.orvelcloud.bulk-transfer+json");
    ASSERT_TRUE(chunk.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(std::string(buffer.data(), delivered), "12345");
    // The read after the last byte delivers nothing, whatever count the caller's variable still holds.
    EXPECT_TRUE(chunk.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_FALSE(chunk.hasMoreData());
    EXPECT_EQ(chunk.getBytesRead(), 5u);
    EXPECT_TRUE(chunk.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(delivered, 0u);
}

/// Delivers nothing and fails every read, as a file that vanished under an upload does, with a digest of its own.
class BrokenSource final : public DataSource {
public:
    // Claims more data for ever, so that a caller goes on to the read that fails instead of taking
    // the source for finished.
    bool hasMoreData() const override { return true; }
    bool read(void*, uint64_t, uint64_t&) override { return false; }
    uint64_t getBytesRead() const override { return 0; }
    uint64_t getLength() const override { return 10; }
    std::string getMD5() const override { return "digest"; }
    // Gives both a code and a text, so that a test can tell this error from one the wrapper might
    // produce itself.
    int32_t getError(std::string& message) const override {
        message = "gone";
        return 7;
    }
};

TEST(ServiceSources, AFailingWrappedSourceFailsTheReadAndGivesItsOwnErrorAndDigest) {
    std::vector<char> buffer(64);
    uint64_t delivered = 0;
    // The wrapper takes ownership of the source, so the error and digest below can be reached only
    // through it.
    ContentServiceSource chunk(std::make_unique<BrokenSource>(), "/f");
    EXPECT_FALSE(chunk.read(buffer.data(), buffer.size(), delivered));
    std::string message;
    EXPECT_EQ(chunk.getError(message), 7);
    EXPECT_EQ(message, "gone");
    EXPECT_EQ(chunk.getMD5(), "digest");

    // Behind a prefix the failure comes with the first read of the wrapped source, after the prefix's own.
    ServiceSource manifest(std::make_unique<BrokenSource>(), "/f");
    manifest.setBodyText("manifest");
    // The prefix fills 8 of the 64 bytes, and the read stops there. Going on into the wrapped
    // source in the same read would mix delivered bytes with a failure.
    ASSERT_TRUE(manifest.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(std::string(buffer.data(), delivered), "manifest");
    EXPECT_FALSE(manifest.read(buffer.data(), buffer.size(), delivered));
    EXPECT_EQ(manifest.getError(message), 7);
}

TEST(StoredAnswers, KeepNoKeyTokenOrSignedLink) {
    // The secrets sit at different places: in a nested object, as a plain member, in a link, and
    // in a link within an array.
    const std::string stored = answerWithoutSecrets(
        R"({"cloudProvider":"aws","aws":{"uploadId":"u","authentication":{"accessKey":"AKID","secretKey":"SECRET","sessionToken":"TOKEN"}},
            "token":"sv=1&sig=SAS","_links":{"multipart":{"href":"https://signed?X-Amz-Signature=SIG"}},"list":[{"href":"https://b?sig=B"}]})");
    // Searches the whole text, so a secret that survives under any key or at any depth is found.
    for (const char* secret : {"AKID", "SECRET", "TOKEN", "SAS", "SIG", "sig=B"}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in " << stored;
    }
    // The result must still be valid JSON, and the members that are no secret, such as the upload
    // id, must keep their values.
    const auto document = nlohmann::json::parse(stored);
    EXPECT_EQ(document["cloudProvider"], "aws");
    EXPECT_EQ(document["aws"]["uploadId"], "u");
    // Text that cannot be parsed cannot be searched for secrets by member, so none of it is kept
    // and an empty object takes its place.
    EXPECT_EQ(answerWithoutSecrets("no json"), "{}");
}

} // namespace
} // namespace parvo
