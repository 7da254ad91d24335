/*
 * Checks URL handling and TLS verification, the latter with real requests to a fault server.
 * `tlsServer` starts one with a chosen leaf certificate, and `get` makes one request through a
 * fresh handle, so no connection or TLS session carries over from an earlier call. Trust in the
 * tests' CA lasts for the whole process, so the request that expects it to be untrusted must run
 * before any test that trusts it.
 */
#include <string>

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "engine/net/CurlHandle.h"
#include "engine/net/testing/TrustTestRoot.h"
#include "tests/support/http/FaultServer.h"

namespace morvane::net {
namespace {

// Claims every byte as taken: a smaller count would make libcurl abort the transfer with
// CURLE_WRITE_ERROR.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

/// The code of one GET of `url` through a handle with the program's defaults.
CURLcode get(const std::string& url, long* status = nullptr) {
    curlGlobalInit();
    CurlHandle handle(curl_easy_init());
    EXPECT_TRUE(handle);
    EXPECT_EQ(handle.setUrl(url), CURLE_OK);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 10L);
    const CURLcode code = curl_easy_perform(handle.get());
    if (status) curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, status);
    return code;
}

test::FaultServer tlsServer(const std::string& leaf) {
    const std::string folder = test::FaultServer::certificateFolder();
    return test::FaultServer({.certificate = folder + "/" + leaf + ".pem", .key = folder + "/" + leaf + ".key"});
}

TEST(RootCertificates, TheCarriedBundleIsMozillasSetOfAuthorities) {
    const RootCertificates& roots = curlGlobalInit();
    // Debian 12's ca-certificates carries 140 or so; a bundle cut short or unreadable falls far below.
    EXPECT_GT(roots.certificates.size(), 100u);
    // OpenSSL answers 1 only for a CA marked by its basic constraints; other non-zero values stand
    // for weaker evidence, such as a self-signed version 1 certificate.
    for (X509* certificate : roots.certificates)
        EXPECT_EQ(X509_check_ca(certificate), 1);
    // The same address shows that a second call returns the existing set.
    EXPECT_EQ(&curlGlobalInit(), &roots);
}

TEST(CurlHandle, KeepsOnlyAUrlThatLibcurlTook) {
    curlGlobalInit();
    CurlHandle handle(curl_easy_init());
    ASSERT_EQ(handle.setUrl("http://127.0.0.1:1/a"), CURLE_OK);
    EXPECT_EQ(handle.url(), "http://127.0.0.1:1/a");
    // libcurl refuses string options above 8,000,000 bytes, so these 9,000,000 fail on length and
    // the earlier URL must remain.
    const std::string tooLong(9'000'000, 'a');
    EXPECT_NE(handle.setUrl(tooLong), CURLE_OK);
    EXPECT_EQ(handle.url(), "http://127.0.0.1:1/a");
    const CurlHandle empty(nullptr);
    EXPECT_FALSE(empty);
}

TEST(CurlHandle, VerifiesThePeerAgainstTheCarriedRootsAndNothingElse) {
    auto server = tlsServer("good");
    // The tests' CA is in no trust store of the machine: until it is trusted here the handshake fails.
    EXPECT_EQ(get(server.url("/file")), CURLE_PEER_FAILED_VERIFICATION);
    ASSERT_TRUE(testing::trustTestRoot(test::FaultServer::certificateFolder() + "/ca.pem"));
    long status = 0;
    EXPECT_EQ(get(server.url("/file"), &status), CURLE_OK);
    EXPECT_EQ(status, 200);
}

TEST(CurlHandle, RefusesAPeerOfAnotherNameOrAnUntrustedAuthority) {
    // Needed even when an earlier test did it, so that this one can run alone: with the CA
    // untrusted, a leaf could fail for its issuer before its name or date mattered.
    ASSERT_TRUE(testing::trustTestRoot(test::FaultServer::certificateFolder() + "/ca.pem"));
    for (const char* leaf : {"wrong-name", "unknown-ca", "expired"}) {
        auto server = tlsServer(leaf);
        EXPECT_EQ(get(server.url("/file")), CURLE_PEER_FAILED_VERIFICATION) << leaf;
    }
}

TEST(CurlHandle, AFileWithoutACertificateTrustsNothing) {
    EXPECT_FALSE(testing::trustTestRoot("/nonexistent/ca.pem"));
    EXPECT_FALSE(testing::trustTestRoot(test::FaultServer::certificateFolder() + "/ca.key"));
}

} // namespace
} // namespace morvane::net
