#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

#include <gmock/gmock.h>

#include "libs/parvo/cloud/AmazonCloud.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Http.h"
#include "libs/parvo/core/Seal.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/http/WinHttpErrors.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "tests/support/ReaderPrograms.h"

using namespace parvo;

namespace {

TEST(ContentRange, RepliesAreCheckedAgainstTheRequestedRange) {
    const struct {
        const char* value;
        uint64_t start;
        uint64_t length;
        bool valid;
    } cases[] = {
        {"bytes 0-99/100", 0, 100, true},
        {"bytes 0-99/100", 0, 99, false},
        {"bytes 0-99/100", 1, 100, false},
        {"bytes 0-99/*", 0, 100, true},
        {"bytes 0-99/*", 0, 0, true},
        {"bytes 0-99/*5", 0, 100, false},
        {"  bytes 100-199/1000 ", 100, 100, true},
        {"bytes 0-99/100", 0, 0, true},
        {"bytes 0-100/100", 0, 0, false},
        {"items 0-99/100", 0, 100, false},
        {"bytes 0-99", 0, 100, false},
        {"bytes a-99/100", 0, 100, false},
        {"bytes 5-3/100", 5, 0, false},
        {"bytes 0-99/99999999999999999999999", 0, 100, false},
    };
    for (const auto& [value, start, length, valid] : cases)
        EXPECT_EQ(ParvoHttpUtils::validateContentRangeHeader(value, start, length), valid) << value << " " << start;
}

TEST(Clock, DatesWithinTwoSecondsAndIso8601) {
    EXPECT_TRUE(PARVOUtils::datesAreWithinTwoSeconds(1001, 1000));
    EXPECT_TRUE(PARVOUtils::datesAreWithinTwoSeconds(1000, 1001));
    EXPECT_FALSE(PARVOUtils::datesAreWithinTwoSeconds(1002, 1000));
    EXPECT_FALSE(PARVOUtils::datesAreWithinTwoSeconds(int64_t{1} << 40, 0));
    {
        // Times as far apart as a damaged record can hold are no match, in either order, and are logged as such.
        test::ParvoLogCapture log;
        constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
        constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
        EXPECT_FALSE(PARVOUtils::datesAreWithinTwoSeconds(kLatest, kEarliest));
        EXPECT_FALSE(PARVOUtils::datesAreWithinTwoSeconds(kEarliest, kLatest));
        EXPECT_TRUE(log.contains("Reason: bad numeric conversion: positive overflow"));
        EXPECT_TRUE(log.contains("Reason: bad numeric conversion: negative overflow"));
        EXPECT_EQ(log.tagOf("Failed to get time difference between"), "parvo::PARVOUtils::datesAreWithinTwoSeconds");
    }

    const struct {
        std::string text;
        int64_t ticks;
    } cases[] = {
        {"2024-02-29T23:59:60Z", 1709251200LL * 10000000},
        {"2024-01-01T00:00:00.5+01:00", 1704063600LL * 10000000 + 500 * 10000},
        {"2024-01-01T00:00:00-00:30", 1704069000LL * 10000000},
        {"2024-01-01T00:00:0023:00", 1703984400LL * 10000000},
        // A fraction counts its whole milliseconds, however many digits it has.
        {"2024-01-01T00:00:00.2999Z", 1704067200LL * 10000000 + 299 * 10000},
        {"2024-01-01T00:00:00." + std::string(400, '0') + "1Z", 1704067200LL * 10000000},
    };
    for (const auto& [text, ticks] : cases) {
        int64_t parsed = 0;
        ASSERT_TRUE(PARVOUtils::parseIso8601(text, parsed)) << text;
        EXPECT_EQ(parsed, ticks) << text;
    }
    // A text of the right shape whose numbers do not fit is no time: a month 13, a year beyond 32 bits, a time beyond
    // the 64 bits of ticks.
    for (const char* text : {"2024-13-01T00:00:00Z", "99999999999-01-01T00:00:00Z", "99999-01-01T00:00:00Z"}) {
        int64_t ignored = 0;
        EXPECT_FALSE(PARVOUtils::parseIso8601(text, ignored)) << text;
    }
    EXPECT_EQ(PARVOUtils::httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(Clock, TheEngineClockIsWallClockMilliseconds) {
    // Rates, strategy intervals and elapsed times all read the same calendar clock as the seconds that `msSince` takes.
    const auto wallMs = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const uint64_t before = wallMs();
    const uint64_t now = PARVOUtils::nowMs();
    const uint64_t after = wallMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    const uint64_t since = PARVOUtils::msSince(static_cast<uint64_t>(PARVOUtils::currentTime()));
    EXPECT_LT(since, 2000u);
}

TEST(Text, EncodingsAndHeaderChecks) {
    EXPECT_EQ(PARVOUtils::urlEncode("a-z.0_9~ /+\xC3\xBC"), "a-z.0_9~%20%2F%2B%C3%BC");
    EXPECT_EQ(PARVOUtils::base64OfText("parvo"), "cGFydm8=");
    // Signatures, tokens and the password of a link's user stay out of what a log line shows.
    for (const auto& [url, shown] : std::initializer_list<std::pair<const char*, const char*>>{
             {"https://s3.example/b/k?X-Amz-Signature=abc#f", "https://s3.example/b/k"},
             {"https://user:pass@s3.example:8443/b/k?token=t", "https://s3.example:8443/b/k"},
             {"http://user@127.0.0.1/x", "http://127.0.0.1/x"},
             {"http://a:b@c@host", "http://host"},
             {"http://host/mail@example?x=1", "http://host/mail@example"},
             {"http://host?next=http://u:p@h/", "http://host"},
             {"no scheme@all", "no scheme@all"}})
        EXPECT_EQ(PARVOUtils::urlForLog(url), shown) << url;
    EXPECT_TRUE(PARVOUtils::equalsIgnoreCase("ETag", "etag"));
    EXPECT_FALSE(PARVOUtils::equalsIgnoreCase("ETag", "ETags"));
    EXPECT_FALSE(PARVOUtils::isSafeHeaderValue("a\r\nb"));
    EXPECT_FALSE(PARVOUtils::isSafeHeaderName("Na:me"));
    EXPECT_TRUE(PARVOUtils::isSecretHeader("proxy-authorization"));
    EXPECT_EQ(ParvoHttpUtils::joinHeaders({{"A", "1"}, {"B", "2"}}), "A: 1\r\nB: 2");
    EXPECT_STREQ(verbName(7), "GET");
}

TEST(Digests, KnownAnswers) {
    EXPECT_EQ(getMD5ChecksumOfBuffer("", 0, false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(PARVOUtils::toHex(sha256Digest("", "", false)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231, test case 2.
    EXPECT_EQ(PARVOUtils::toHex(sha256Digest("Jefe", "what do ya want for nothing?", true)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(AmazonCloud::payloadHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(AmazonCloud::payloadHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

/// What Python's `cryptography` opens of `sealed` as AES-GCM with a 12-byte nonce first: the plain text, or "refused".
std::string openedByPython(const std::string& key, const std::string& context, const std::string& sealed) {
    const std::string command =
        "python3 -c \"import sys; from cryptography.hazmat.primitives.ciphers.aead import "
        "AESGCM; k, a, s = (bytes.fromhex(x) for x in sys.argv[1:4]); print(AESGCM(k).decrypt("
        "s[:12], s[12:], a).hex())\" " +
        PARVOUtils::toHex(reinterpret_cast<const uint8_t*>(key.data()), key.size()) + " " +
        PARVOUtils::toHex(reinterpret_cast<const uint8_t*>(context.data()), context.size()) + " " +
        PARVOUtils::toHex(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size()) +
        " 2>/dev/null || echo refused";
    const std::string output = zq::test::run(command);
    return output.substr(0, output.find('\n'));
}

TEST(Seal, OpensOnlyUnderItsKeyAndContextAndAgreesWithAnotherImplementation) {
    const std::string key = makeSealKey();
    ASSERT_EQ(key.size(), kSealKeyBytes);
    const std::string plain = R"({"accessKey":"AK","secretKey":"S/K+"})";
    const std::string sealed = sealText(key, "upload:/a", plain);
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find("S/K+"), std::string::npos);
    EXPECT_NE(sealText(key, "upload:/a", plain), sealed) << "every seal takes a fresh nonce";
    EXPECT_EQ(openSealedText(key, "upload:/a", sealed), plain);
    EXPECT_EQ(openedByPython(key, "upload:/a", sealed),
              PARVOUtils::toHex(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    EXPECT_EQ(openSealedText(key, "upload:", sealText(key, "upload:", "")), "");

    std::string changed = sealed;
    changed[changed.size() / 2] ^= 1;
    const struct {
        const char* name;
        std::string key;
        std::string context;
        std::string sealed;
    } refused[] = {
        {"another key", makeSealKey(), "upload:/a", sealed},
        {"another upload", key, "upload:/b", sealed},
        {"a changed byte", key, "upload:/a", changed},
        {"cut short", key, "upload:/a", sealed.substr(0, 27)},
        {"a key of the wrong size", key.substr(1), "upload:/a", sealed},
    };
    for (const auto& [name, otherKey, context, text] : refused)
        EXPECT_FALSE(openSealedText(otherKey, context, text)) << name;
    EXPECT_EQ(openedByPython(key, "upload:/b", sealed), "refused");
    EXPECT_TRUE(sealText(key.substr(1), "upload:/a", plain).empty());
}

TEST(Errors, DescriptionsAndFileErrorMapping) {
    auto timeout = makeParvoError(PARVO_ERROR_TIMEOUT, "no bytes");
    EXPECT_EQ(timeout->describe(), "Timeout, no bytes");
    timeout->setElapsedMs(1500);
    EXPECT_EQ(timeout->describe(), "Timeout, no bytes t=1500");
    std::string message = "write";
    EXPECT_EQ(WParvoRequest::handleError(FileErrorKind::diskFull, PARVO_ERROR_WRITE_STREAM, message),
              PARVO_ERROR_DISK_FULL);
    EXPECT_EQ(message, "write: Insufficient disk space to write to file");
    message = "open";
    EXPECT_EQ(WParvoRequest::handleError(FileErrorKind::accessDenied, PARVO_ERROR_WRITE_STREAM, message),
              PARVO_ERROR_WRITE_STREAM);
    EXPECT_EQ(fileErrorFromErrno(ENAMETOOLONG, "/x"), FileErrorKind::pathTooLong);
    EXPECT_EQ(fileErrorFromErrno(ENOENT, "/no/such/folder/file"), FileErrorKind::parentMissing);
    EXPECT_EQ(fileErrorFromErrno(ENOENT, "/tmp/no-such-file"), FileErrorKind::notFound);
    EXPECT_FALSE(isWinHttpError(12000));
    EXPECT_TRUE(isWinHttpError(12188));
    EXPECT_STREQ(winHttpErrorName(12002), "Unmapped WinHTTP Error Code");
    using WindowsPARVOUtils::getErrorString;
    // A WinHTTP number is named from the engine's own table, whoever asks for its text.
    EXPECT_EQ(getErrorString("Resolve", 12007), "Resolve. WinHTTP Name Not Resolved. last error code = 12007 ");
    EXPECT_EQ(getErrorString("Wait", 12002), "Wait. Unmapped WinHTTP Error Code. last error code = 12002 ");
    // A number the system has no text for says so, straight after the prefix.
    EXPECT_EQ(getErrorString("Open", 100000), "OpenUnmapped Error Code. last error code = 100000 ");
    EXPECT_EQ(getErrorString("Open", 0), "OpenUnmapped Error Code. last error code = 0 ");
    const std::string known = getErrorString("Open", ENOENT);
    EXPECT_EQ(known.rfind("Open. ", 0), 0u) << known;
    EXPECT_NE(known.find(", last error code = " + std::to_string(ENOENT) + " "), std::string::npos) << known;
}

TEST(Configuration, CallerValuesAreTakenWithinTheirBounds) {
    const parvo_configuration defaults = effectiveConfiguration(nullptr);
    EXPECT_EQ(defaults.policy, static_cast<uint32_t>(POLICY_USER));
    EXPECT_EQ(defaults.activeQueueLimit, 2u);
    EXPECT_EQ(defaults.workerPoolLowerLimit, 1u);
    EXPECT_EQ(defaults.workerPoolUpperLimit, 2u);
    EXPECT_EQ(defaults.chunkSize, 2u << 20);
    EXPECT_EQ(defaults.chunkedDownloads, 1u);
    EXPECT_EQ(defaults.resourceTimeoutSeconds, 86400u);
    EXPECT_STREQ(defaults.appName, "parvo");

    parvo_configuration requested{};
    requested.policy = 2;
    requested.chunkSize = 52428801;
    requested.workerPoolUpperLimit = 65;
    requested.workerPoolLowerLimit = 3;
    requested.chunkedUploads = 2;
    requested.persistentConnections = 1;
    parvo_configuration effective = effectiveConfiguration(&requested);
    EXPECT_EQ(effective.policy, static_cast<uint32_t>(POLICY_USER));
    EXPECT_EQ(effective.chunkSize, 2u << 20);
    EXPECT_EQ(effective.workerPoolUpperLimit, 2u);
    EXPECT_EQ(effective.workerPoolLowerLimit, 1u);
    EXPECT_EQ(effective.chunkedUploads, 0u);
    EXPECT_EQ(effective.persistentConnections, 1u);
    requested.chunkSize = 52428800;
    EXPECT_EQ(effectiveConfiguration(&requested).chunkSize, 52428800u);
}

TEST(Configuration, TheEngineKeepsItsOwnFolderUntilItEnds) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("parvo-engine-folder-" + std::to_string(::getpid())) / "nested";
    std::string given = folder.string();
    parvo_configuration requested{};
    requested.folder = given.c_str();
    requested.logOutputOff = 1;
    requested.resumableTransfers = 0;
    ParvoEngineImpl engine(&requested);
    // The caller's text may go as soon as the engine is made.
    given.assign(given.size(), 'x');
    ASSERT_NE(engine.configuration().folder, nullptr);
    EXPECT_EQ(std::string(engine.configuration().folder), folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_STREQ(engine.configuration().appName, "parvo");
    engine.deinit();
    EXPECT_EQ(engine.configuration().folder, nullptr);
    std::filesystem::remove_all(folder.parent_path());

    // Without a folder there is none to keep.
    ParvoEngineImpl bare(nullptr);
    EXPECT_EQ(bare.configuration().folder, nullptr);
}

} // namespace
