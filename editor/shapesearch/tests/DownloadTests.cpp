/*
 * Exercises the two-step asset fetch, first asking a service for a link and then downloading that
 * link to a file, against a local server that can speak plain HTTP or TLS and misbehave on
 * request. Most tests start a service holding one stored file, fetch it into a fixed target path,
 * then compare the target's bytes and count leftover temporary files. The storage folder and the
 * target have the same paths in every test, so a test that checks that an old file survives writes
 * that file itself first. Failures are recognised by fragments of their error text, so changed
 * wording in the downloader shows up here.
 */
#include <fstream>
#include <random>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "editor/shapesearch/AssetDownload.h"
#include "engine/net/testing/TrustTestRoot.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/FileFault.h"
#include "tests/support/http/FaultServer.h"

namespace zq::shape_search {
namespace {

using morvane::Path;
using morvane::test::FaultServer;

const std::string kKey = "v2/vdbs/chairs/chair_01.vdb";
const std::string kContent = "volume bytes of chair one";

/// The asset service over the storage folder it makes, by plain HTTP or with the tests' certificate `leaf`.
class AssetService {
public:
    // Every instance uses the same storage folder and empties it first, so two services must not
    // be alive together: the second would wipe the files of the first.
    explicit AssetService(const std::string& leaf = {}, const std::string& content = kContent)
        : m_storage(Path(morvane::PathRoot::TempDirectory, "storage")) {
        m_storage.deleteDirectory();
        (m_storage / "v2/vdbs/chairs").createDirectory();
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the server starts. The folder created just above must match the directory
        // part of `kKey`, or the open fails silently.
        std::ofstream((m_storage / kKey).toString(), std::ios::binary) << content;
        FaultServer::Options options{.root = m_storage.toString(), .extensions = {ASSET_SERVICE_SCRIPT}};
        // With an empty `leaf` the certificate and key stay unset and the service speaks plain
        // HTTP.
        if (!leaf.empty()) {
            const std::string folder = FaultServer::certificateFolder();
            options.certificate = folder + "/" + leaf + ".pem";
            options.key = folder + "/" + leaf + ".key";
        }
        m_server = std::make_unique<FaultServer>(options);
    }

    FaultServer& server() { return *m_server; }
    std::string base() const { return m_server->url(""); }
    const Path& storage() const { return m_storage; }

private:
    Path m_storage;
    // Held by pointer because the server can only be built once the folder is filled and the
    // options are complete. Declared after the path, it is destroyed first; the folder itself
    // stays on disk until the next service clears it.
    std::unique_ptr<FaultServer> m_server;
};

Path destination() {
    const Path path(morvane::PathRoot::MiscDirectory, "shape_search_data/vdbs/6e09546bchair_01.vdb");
    path.parent().createDirectory();
    return path;
}

// A missing file reads as a marker text, so a comparison fails with a readable value instead of
// dereferencing an empty result.
std::string contentOf(const Path& path) {
    return path.readAll().value_or("<missing>");
}

// Counts leftovers by name pattern, adding 1 for a listed file that still exists and 0 for one
// that has gone. Callers expect exactly zero, not an unchanged count, so a stray match from
// elsewhere would fail them too.
size_t temporaryFiles() {
    size_t count = 0;
    for (const Path& file : Path(morvane::PathRoot::TempDirectory).listFiles("shape_search*.tmp"))
        count += file.exists();
    return count;
}

// The prefix of the result tells which step failed: "link: " means no download was tried. `limits`
// applies to the download only; the link request is made without it. The `true` lets plain HTTP
// links through, as the services used with this helper need.
std::string fetch(AssetService& service, const Path& target, const TransferLimits& limits = {.maxBytes = 1 << 20}) {
    const auto link = requestLinkForAsset(service.base(), kKey);
    if (!link.ok()) return std::string("link: ") + link.error().text();
    const auto downloaded = downloadAsset(link->c_str(), target, true, limits);
    return downloaded.ok() ? "ok" : std::string("download: ") + downloaded.error().text();
}

/// Runs the curl program with `arguments`, no shell between; its exit status.
int runCurl(std::vector<std::string> arguments) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier pointers dangling. Taking the vector by value gives writable buffers
    // that live until the call returns.
    arguments.insert(arguments.begin(), "curl");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // This returns an error number rather than setting -1, hence the test against zero. The -1
    // handed back here and below cannot be confused with an exit status, which lies between 0 and
    // 255.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/// Bytes of every value, line ends and NULs among them, the same in every run.
std::string binaryContent(size_t size) {
    // The fixed seed gives one sequence on every platform, as the standard defines this
    // generator's output. The cast below keeps the low eight bits of each number.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

TEST(AssetDownload, TheLinkRequestCarriesTheEscapedCompactDocument) {
    const auto url = linkRequestUrl("https://assets.test", "v2/thumbs/a-b_c.d~e/f.png");
    ASSERT_TRUE(url.ok());
    // Unescaped, the parameter is {"data":[{"remote_path":"v2/thumbs/a-b_c.d~e/f.png"}]} without
    // spaces. Slashes become %2F, while the hyphen, underscore, dot and tilde stay as they are.
    EXPECT_EQ(*url,
              "https://assets.test/download?data="
              "%7B%22data%22%3A%5B%7B%22remote_path%22%3A%22v2%2Fthumbs%2Fa-b_c.d~e%2Ff.png%22%7D%5D%7D");
}

TEST(AssetDownload, ALinkAndItsPresignedDownloadBringTheStoredFile) {
    AssetService service;
    const Path target = destination();
    EXPECT_EQ(fetch(service, target), "ok");
    EXPECT_EQ(contentOf(target), kContent);
    EXPECT_EQ(temporaryFiles(), 0u);
    const std::string log = service.server().log();
    EXPECT_NE(log.find("/download?data=%7B%22data%22%3A%5B%7B%22remote_path%22%3A%22v2%2Fvdbs%2Fchairs%2Fchair_01.vdb"),
              std::string::npos);
    EXPECT_NE(log.find("/v2/vdbs/chairs/chair_01.vdb?expires="), std::string::npos);
    // The link is signed: the same path without its signature is refused.
    const auto unsigned_ = downloadAsset(service.server().url("/" + kKey).c_str(), target, true, {.maxBytes = 1 << 20});
    EXPECT_FALSE(unsigned_.ok());
    // The refused reply must neither truncate the target nor put an error body in it.
    EXPECT_EQ(contentOf(target), kContent);
}

TEST(AssetDownload, OverTlsThePeerMustChainToATrustedRoot) {
    ASSERT_TRUE(morvane::net::testing::trustTestRoot(FaultServer::certificateFolder() + "/ca.pem"));
    {
        AssetService service("good");
        const Path target = destination();
        const auto link = requestLinkForAsset(service.base(), kKey);
        ASSERT_TRUE(link.ok()) << link.error().text();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(link->rfind("https://127.0.0.1:", 0), 0u);
        // A service reached over HTTPS gets no plain HTTP link through: nothing is sent to one, and the file stays.
        ASSERT_TRUE(downloadAsset(link->c_str(), target, false, {.maxBytes = 1 << 20}).ok());
        EXPECT_EQ(contentOf(target), kContent);
        FaultServer plain;
        EXPECT_FALSE(downloadAsset(plain.url("/" + kKey).c_str(), target, false, {.maxBytes = 1 << 20}).ok());
        // An empty log proves the refusal came before any request, not from the server's answer.
        EXPECT_EQ(plain.log(), "[]");
        EXPECT_EQ(contentOf(target), kContent);
    }
    // The test root is trusted by now, yet both certificates must fail. The link request is
    // already refused, so no download is attempted.
    for (const char* leaf : {"wrong-name", "unknown-ca"}) {
        AssetService service(leaf);
        const auto link = requestLinkForAsset(service.base(), kKey);
        ASSERT_FALSE(link.ok()) << leaf;
        EXPECT_NE(std::string(link.error().text()).find("No result given within the timeout"), std::string::npos);
    }
}

TEST(AssetDownload, CurlGivenTheSamePresignedLinkGetsTheSameBytesOverHttpAndTls) {
    ASSERT_TRUE(morvane::net::testing::trustTestRoot(FaultServer::certificateFolder() + "/ca.pem"));
    // 300,000 bytes stay under the 1,048,576 allowed below, so the size bound plays no part.
    const std::string content = binaryContent(300'000);
    for (const std::string leaf : {"", "good"}) {
        AssetService service(leaf, content);
        const Path target = destination();
        const auto link = requestLinkForAsset(service.base(), kKey);
        ASSERT_TRUE(link.ok()) << leaf << ": " << link.error().text();
        EXPECT_EQ(link->rfind(service.base() + "/" + kKey + "?expires=", 0), 0u) << *link;
        // Plain HTTP is allowed only in the round without a certificate.
        ASSERT_TRUE(downloadAsset(link->c_str(), target, leaf.empty(), {.maxBytes = 1 << 20}).ok()) << leaf;

        const Path byCurl(morvane::PathRoot::TempDirectory, "curl-copy.vdb");
        // `--fail` turns an HTTP error status into a nonzero exit, so an error page cannot pass
        // for the file.
        std::vector<std::string> arguments{"--silent", "--show-error", "--fail", "--output", byCurl.toString()};
        if (!leaf.empty())
            arguments.insert(arguments.end(), {"--cacert", FaultServer::certificateFolder() + "/ca.pem"});
        arguments.push_back(*link);
        ASSERT_EQ(runCurl(arguments), 0) << leaf;
        const std::string ours = contentOf(target);
        EXPECT_EQ(ours.size(), content.size()) << leaf;
        // Compared as a boolean so that a mismatch does not print 300,000 raw bytes; the size
        // check above gives the readable hint.
        EXPECT_TRUE(ours == content) << leaf;
        EXPECT_TRUE(contentOf(byCurl) == ours) << leaf;
    }
}

TEST(AssetDownload, EveryMisbehaviourOfTheServiceIsOneFailureAndKeepsTheOldFile) {
    const struct {
        const char* name;
        std::string rules;
        const char* expected;
    } cases[] = {
        {"404 for the file", R"([{"path": "/v2/*", "fault": {"status": 404}}])", "Error downloading asset 404"},
        {"a reply that is not JSON", R"([{"path": "/download", "fault": {"body": "<html>"}}])",
         "Unexpected response: "},
        {"empty data", R"([{"path": "/download", "fault": {"body": "{\"data\": []}"}}])", "Unexpected json response"},
        {"data that is not a list",
         R"([{"path": "/download", "fault": {"body": "{\"data\": {\"presigned_url\": \"http://127.0.0.1/\"}}"}}])",
         "Unexpected json response"},
        {"a link that is not a string",
         R"([{"path": "/download", "fault": {"body": "{\"data\": [{\"presigned_url\": 7}]}"}}])",
         "Unexpected json response"},
        {"a file link",
         R"([{"path": "/download", "fault": {"body": "{\"data\": [{\"presigned_url\": \"file:///etc/passwd\"}]}"}}])",
         "No result given within the timeout"},
        {"an ftp link",
         R"([{"path": "/download", "fault": {"body": "{\"data\": [{\"presigned_url\": \"ftp://127.0.0.1/x\"}]}"}}])",
         "No result given within the timeout"},
        {"a redirect to a file", R"([{"path": "/v2/*", "fault": {"redirect": "file:///etc/passwd"}}])",
         "Error downloading asset 302"},
        {"a file past the size bound", R"([{"path": "/v2/*", "fault": {"endless": true}}])",
         "No result given within the timeout"},
        {"a reply past its bound", R"([{"path": "/download", "fault": {"endless": true}}])",
         "No result given within the timeout"},
        {"a file that drips past the time limit", R"([{"path": "/v2/*", "fault": {"rate": 4}}])",
         "No result given within the timeout"},
        {"a file cut off mid-way", R"([{"path": "/v2/*", "fault": {"drop_after": 5}}])",
         "No result given within the timeout"},
        {"a file shorter than announced", R"([{"path": "/v2/*", "fault": {"length_extra": 10}}])",
         "No result given within the timeout"},
        {"a chunked file without its last chunk", R"([{"path": "/v2/*", "fault": {"chunked": 4, "drop_after": 1000}}])",
         "No result given within the timeout"},
        {"a chunked file cut inside a chunk", R"([{"path": "/v2/*", "fault": {"chunked": 4, "drop_after": 6}}])",
         "No result given within the timeout"},
        {"headers cut off", R"([{"path": "/v2/*", "fault": {"cut_headers": 20}}])",
         "No result given within the timeout"},
        {"a link reply cut inside its chunks",
         R"([{"path": "/download", "fault": {"body": "{\"data\": []}", "chunked": 3, "drop_after": 5}}])",
         "No result given within the timeout"},
    };
    AssetService service;
    const Path target = destination();
    for (const auto& [name, rules, expected] : cases) {
        // Rewritten for each case, so damage done by one cannot carry into the next.
        std::ofstream(target.toString(), std::ios::binary) << "old file";
        service.server().setRules(rules);
        // Two seconds bound the slow cases, and one mebibyte bounds the endless file.
        const std::string outcome = fetch(service, target, {.timeoutSeconds = 2, .maxBytes = 1 << 20});
        EXPECT_NE(outcome.find(expected), std::string::npos) << name << ": " << outcome;
        EXPECT_EQ(contentOf(target), "old file") << name;
        EXPECT_EQ(temporaryFiles(), 0u) << name;
    }
    // Nothing but loopback was asked.
    for (const char* host : {"etc/passwd\"", "ftp://"})
        EXPECT_EQ(service.server().log().find(host), std::string::npos);
}

TEST(AssetDownload, ADiskThatFillsKeepsTheOldFileAndLeavesNoTemporaryFile) {
    AssetService service;
    const Path target = destination();
    int failures = 0;
    // Each round lets the fault strike one step later, starting with the creation of the temporary
    // file, until a download finishes without being struck.
    for (int passing = 0;; ++passing) {
        std::ofstream(target.toString(), std::ios::binary) << "old file";
        // The link is fetched before the fault is set up, so only the download can meet it.
        const auto link = requestLinkForAsset(service.base(), kKey);
        ASSERT_TRUE(link.ok());
        // The first strike takes the temporary file's creation, which the path type reports.
        const morvane::test::ExpectAssertion noTemporary("Failed to create temp file", passing == 0 ? 1 : 0);
        morvane::test::FileFault fault(morvane::test::FileFault::Kind::FullDisk, passing);
        const auto downloaded = downloadAsset(link->c_str(), target, true, {.maxBytes = 1 << 20});
        // Read straight after the download, so the file access of the checks below cannot enter
        // into it.
        const bool struck = fault.struck();
        // Either the whole new file or the whole old one, and never a leftover.
        EXPECT_EQ(contentOf(target), downloaded.ok() ? kContent : "old file") << passing;
        EXPECT_EQ(temporaryFiles(), 0u) << passing;
        failures += !downloaded.ok();
        if (!struck) {
            EXPECT_TRUE(downloaded.ok());
            break;
        }
        // Stops the loop if the fault would strike in every round.
        ASSERT_LT(passing, 50);
    }
    // Ensures that several separate steps of the download were really hit; a first round that
    // passed unstruck would otherwise end the test with nothing proved.
    EXPECT_GE(failures, 3);
}

TEST(AssetDownload, AFolderIsNeverOverwritten) {
    const Path folder(morvane::PathRoot::MiscDirectory, "shape_search_data/vdbs/folder.vdb");
    folder.createDirectory();
    // The expected text names the existing directory, so the folder check must decide the outcome
    // and not a failed connection to this address.
    const auto refused = downloadAsset("http://127.0.0.1:9/x", folder, true, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(std::string(refused.error().text()).find("cannot download file to overwrite existing directory"),
              std::string::npos);
}

} // namespace
} // namespace zq::shape_search
