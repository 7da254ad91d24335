/*
 * Checks the request signer in two ways: against signatures that botocore computes for the same
 * requests, and against fixed texts for the intermediate forms. The comparison runs a Python
 * script through the shell for each case, so it needs that interpreter and the script in the test
 * folder. The time and the keys are constants shared by both sides, since a signature depends on
 * them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "libs/parvo/cloud/AwsSignatureV4.h"
#include "libs/parvo/core/Clock.h"

namespace parvo {
namespace {

constexpr int64_t kTime = 1'718'000'123; // 2024-06-10T06:15:23Z
const std::string kAccessKey = "AKIDEXAMPLE";
const std::string kSecretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// Wraps the text as one shell word. A quote inside closes the word, adds an escaped quote and
// opens it again, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Debian's botocore, run by Debian's Python, as the independent signer.
std::string botocoreSignature(const std::string& method, const std::string& url, const HeaderList& headers) {
    const auto script = std::filesystem::path(PARVO_TEST_FOLDER) / "botocore_signature.py";
    std::string command = "/usr/bin/python3 " + quoted(script.string()) + " " + method + " " + quoted(url) + " " +
                          PARVOUtils::formatUtcTime(kTime, "%Y%m%dT%H%M%SZ") + " eu-west-1 " + kAccessKey + " " +
                          quoted(kSecretKey);
    for (const auto& [name, value] : headers)
        command += " " + quoted(name + "=" + value);
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[1024];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Compares names with their exact case and returns the first match, or an empty text if there is
// none.
std::string headerValue(const HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return {};
}

TEST(AwsSignatureV4, ChunkSignaturesEqualBotocores) {
    const HeaderList base = {{"Date", PARVOUtils::httpDate(kTime)},
                             {"Host", "bucket.s3.example.test"},
                             {"x-amz-security-token", "FQoGZXIvYXdzE+token/with=reserved"}};
    // The cases cover escapes inside a query value, parameters out of alphabetical order, a
    // parameter without a value, and a header value with blanks around it.
    const struct {
        parvo_http_verb verb;
        const char* method;
        std::string url;
        HeaderList headers;
    } cases[] = {
        {PARVO_HTTP_PUT, "PUT", "https://bucket.s3.example.test/uploads/part?partNumber=3&uploadId=Xb%2Bq%3D%3D7",
         base},
        {PARVO_HTTP_PUT, "PUT", "https://bucket.s3.example.test/a%20b/c~d_e.bin?uploadId=z&partNumber=12", base},
        {PARVO_HTTP_POST, "POST", "https://bucket.s3.example.test/object?uploads", base},
        {PARVO_HTTP_PUT,
         "PUT",
         "https://bucket.s3.example.test/object",
         {{"Date", PARVOUtils::httpDate(kTime)}, {"host", "bucket.s3.example.test"}, {"X-Meta", "  padded value "}}},
    };
    for (const auto& [verb, method, url, headers] : cases) {
        const HeaderList added = AwsSignatureV4::sign(verb, kAccessKey, kSecretKey, url, kTime,
                                                      "application/octet-stream", headers, "eu-west-1");
        // The other signer has to see the same headers, including those that sign adds itself.
        // Authorization is left out because it holds the result.
        HeaderList sent = headers;
        sent.emplace_back("Content-Type", "application/octet-stream");
        for (const auto& header : added) {
            if (header.first != "Authorization") sent.push_back(header);
        }
        const std::string authorization = headerValue(added, "Authorization");
        const std::string expected = botocoreSignature(method, url, sent);
        // The script's output is read as the signature on the first line and the signed header
        // names on the second. Without a line break there is nothing to compare, so the test stops
        // and prints the output.
        const size_t line = expected.find('\n');
        ASSERT_NE(line, std::string::npos) << expected;
        EXPECT_NE(authorization.find(",Signature=" + expected.substr(0, line)), std::string::npos)
            << url << "\nours: " << authorization << "\nbotocore: " << expected;
        // The length leaves out the first line, its break and the final break: in "ab\nhost\n", of
        // size 8 with the break at 2, 4 characters from position 3 give "host". The comma added
        // behind it makes sure that the list ends there too.
        EXPECT_NE(authorization.find("SignedHeaders=" + expected.substr(line + 1, expected.size() - line - 2) + ","),
                  std::string::npos)
            << authorization;
    }
}

TEST(AwsSignatureV4, TemporaryCredentialsSignSixHeadersInOrder) {
    const HeaderList added = AwsSignatureV4::sign(
        PARVO_HTTP_PUT, kAccessKey, kSecretKey, "https://b.example.test/k?partNumber=1&uploadId=u", kTime,
        "application/octet-stream",
        {{"Date", PARVOUtils::httpDate(kTime)}, {"Host", "b.example.test"}, {"x-amz-security-token", "t"}},
        "us-east-1");
    // The signer returns only what it adds. The six signed names are the three given headers, the
    // content type and the first two added ones.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], (std::pair<std::string, std::string>{"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}));
    EXPECT_EQ(added[1], (std::pair<std::string, std::string>{"x-amz-date", "20240610T061523Z"}));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // and leaves the signature open.
    EXPECT_EQ(added[2].second.rfind("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240610/us-east-1/s3/aws4_request,"
                                    "SignedHeaders=content-type;date;host;x-amz-content-sha256;x-amz-date;"
                                    "x-amz-security-token,Signature=",
                                    0),
              0u)
        << added[2].second;
}

TEST(AwsSignatureV4, CanonicalPathsAndQueries) {
    EXPECT_EQ(AwsSignatureV4::canonicalUri(""), "/");
    // A percent sign that starts no escape is encoded, while the existing escapes in the next case
    // are not encoded twice.
    EXPECT_EQ(AwsSignatureV4::canonicalUri("/a b/100%/c"), "/a%20b/100%25/c");
    EXPECT_EQ(AwsSignatureV4::canonicalUri("/a%20b/x%2Fy"), "/a%20b/x%2Fy");
    EXPECT_EQ(AwsSignatureV4::canonicalQuery("partNumber=1&uploadId=u"), "partNumber=1&uploadId=u");
    EXPECT_EQ(AwsSignatureV4::canonicalQuery("uploadId=u&partNumber=1"), "partNumber=1&uploadId=u");
    EXPECT_EQ(AwsSignatureV4::canonicalQuery("uploads"), "uploads=");
    // A plus sign is taken literally and becomes %2B, not a blank. Empty pairs and a pair without
    // a name are dropped.
    EXPECT_EQ(AwsSignatureV4::canonicalQuery("v=a+b&w=c%2Bd&x=e f&&=y"), "v=a%2Bb&w=c%2Bd&x=e%20f");
    AwsSignatureV4 signer(PARVO_HTTP_GET, kSecretKey, "https://h.example.test", kTime, "r", "s3",
                          {{"Host", "h.example.test"}, {"X-Padded", " \t v a l \r\n"}});
    const std::string canonical = signer.canonicalRequest();
    // A URL without a path is signed as "/".
    EXPECT_EQ(canonical.substr(0, 6), "GET\n/\n");
    EXPECT_NE(canonical.find("\nx-padded:v a l\n"), std::string::npos) << canonical;
}

} // namespace
} // namespace parvo
