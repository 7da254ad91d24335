#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ClientRecorder.h"
#include "libs/parvo/tests/SilentListener.h"
#include "tests/support/http/FaultServer.h"
#include "tests/support/http/TinyProxy.h"

using namespace parvo;
using namespace parvo::test;
using morvane::test::FaultServer;
using morvane::test::TinyProxy;
using testing::HasSubstr;
using testing::Not;
using Outcome = ClientRecorder::Outcome;

namespace {

constexpr const char* kProxyUser = "loopback-user";
constexpr const char* kProxyPassword = "pr0xy-s3cret-passw0rd";

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::mutex g_linesMutex;
std::string g_lines;

/// Requests through tinyproxy, named by the environment or by a PAC file; every log line of the engine is kept.
class ProxiedRequest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"})
            unsetenv(name);
        g_lines.clear();
        parvoSetLogLevel(PARVO_LOG_TRACE);
        parvoRegisterLoggingCallback(
            [](parvo_log_level, const char* message, const char* tag, const char*, int, void*) {
                std::lock_guard lock(g_linesMutex);
                g_lines += std::string(tag) + " " + message + "\n";
            },
            nullptr);
    }

    void TearDown() override {
        if (engine) parvoDestroy(&engine);
        parvoRegisterLoggingCallback(nullptr, nullptr);
        parvoSetLogLevel(PARVO_LOG_WARN);
        for (const char* name : {"http_proxy", "https_proxy"})
            unsetenv(name);
    }

    void makeEngine(bool withCredentials) {
        parvo_configuration configuration{};
        configuration.logOutputOff = 1;
        engine = parvoCreate(&configuration);
        registerRecorderCallbacks(engine);
        if (withCredentials) ASSERT_EQ(parvoSetSystemProxyCredentials(engine, kProxyUser, kProxyPassword), 0);
    }

    Outcome send(const std::string& url, ClientRecorder& client) {
        parvo_async_token token = 0;
        EXPECT_EQ(parvoSendRequest(engine, PARVO_HTTP_POST, url.c_str(), 0, 0, &client, &token), PARVO_ERROR_NONE);
        return client.wait();
    }

    /// A chunked download of `url` to memory.
    Outcome download(const std::string& url, ClientRecorder& client) {
        parvo_async_token token = 0;
        EXPECT_EQ(parvoDownloadToMemory(engine, url.c_str(), PARVO_TRANSFER_TYPE_CHUNKED, 0, &client, &token),
                  PARVO_ERROR_NONE);
        return client.wait();
    }

    static std::string logLines() {
        std::lock_guard lock(g_linesMutex);
        return g_lines;
    }

    parvo_handle engine = nullptr;
};

TEST_F(ProxiedRequest, SucceedsAfterOneChallengeWithTheClientsCredentials) {
    FaultServer server;
    TinyProxy proxy(kProxyUser, kProxyPassword, server.port());
    setenv("http_proxy", proxy.url().c_str(), 1);
    makeEngine(true);
    // An empty user name is refused and leaves the credentials given before in use.
    EXPECT_EQ(parvoSetSystemProxyCredentials(engine, "", "another password"), PARVO_ERROR_INVALID_PARAMETERS);
    ClientRecorder client;
    client.requestBody = "through the proxy";
    ASSERT_EQ(send(server.url("/via-proxy"), client), Outcome::completed);
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(client.statusLines, 1);
    const auto log = nlohmann::json::parse(server.log());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["body"], client.requestBody);
    EXPECT_THAT(logLines(), HasSubstr("Using proxy"));
    EXPECT_EQ(occurrences(logLines(), "after status 407"), 1);
    EXPECT_THAT(logLines(), Not(HasSubstr(kProxyPassword)));
}

TEST_F(ProxiedRequest, WithoutCredentialsTheChallengeIsTheAnswer) {
    FaultServer server;
    TinyProxy proxy(kProxyUser, kProxyPassword, server.port());
    setenv("http_proxy", proxy.url().c_str(), 1);
    makeEngine(false);
    ClientRecorder client;
    ASSERT_EQ(send(server.url("/via-proxy"), client), Outcome::completed);
    EXPECT_EQ(client.status, 407);
    EXPECT_TRUE(nlohmann::json::parse(server.log()).empty());
}

/// A challenge that the credentials do not answer is replayed once; the second one is the answer: a plain request
/// completes with it, a chunked download fails with it. The server challenges itself: a 407 is judged the same from
/// wherever it comes.
TEST_F(ProxiedRequest, AChallengeIsAnsweredOnceAndTheNextOneEndsTheRequest) {
    FaultServer server;
    // A redirect to the challenging target changes nothing: the hop that it leads to is answered once as well.
    constexpr const char* kRules =
        R"([{"path": "/hop", "fault": {"redirect": "/challenge"}}, {"path": "/challenge", "fault": {"proxy_auth": true}}])";
    const struct {
        const char* password;
        const char* path;
        size_t requests;
        const char* reason;
    } cases[] = {
        {"not-the-password", "/challenge", 2, "407 Proxy Authentication Required. Retry Limit Exceeded"},
        {nullptr, "/challenge", 1, "407 Proxy Authentication Required. Initial Request Failed (No Retry Attempted)"},
        {"not-the-password", "/hop", 3, "407 Proxy Authentication Required. Retry Limit Exceeded"},
        {nullptr, "/hop", 2, "407 Proxy Authentication Required. Initial Request Failed (No Retry Attempted)"},
    };
    for (const auto& [password, path, requests, reason] : cases) {
        SCOPED_TRACE(std::string(password ? "with credentials to " : "without credentials to ") + path);
        parvo_configuration configuration{};
        configuration.logOutputOff = 1;
        engine = parvoCreate(&configuration);
        registerRecorderCallbacks(engine);
        if (password) ASSERT_EQ(parvoSetSystemProxyCredentials(engine, kProxyUser, password), 0);
        const std::string url = server.url(path);

        server.reset();
        server.setRules(kRules);
        ClientRecorder request;
        request.requestBody = "challenged";
        EXPECT_EQ(send(url, request), Outcome::completed);
        EXPECT_EQ(request.status, 407);
        EXPECT_EQ(request.statusLines, 1);
        EXPECT_EQ(nlohmann::json::parse(server.log()).size(), requests);

        server.reset();
        server.setRules(kRules);
        ClientRecorder fetched;
        EXPECT_EQ(download(url, fetched), Outcome::failed);
        EXPECT_EQ(fetched.errorMessage, reason);
        EXPECT_EQ(nlohmann::json::parse(server.log()).size(), requests);
        parvoDestroy(&engine);
    }
}

/// A server's own challenge is its answer: the request is never sent again, with the proxy's credentials or without,
/// so that no credential of one party goes to another.
TEST_F(ProxiedRequest, AServersOwnChallengeIsNeverReplayed) {
    FaultServer server;
    constexpr const char* kRules =
        R"([{"path": "/login", "fault": {"status": 401, "headers": {"WWW-Authenticate": "Basic realm=\"store\""}}}])";
    makeEngine(true);
    const std::string url = server.url("/login");

    server.setRules(kRules);
    ClientRecorder request;
    EXPECT_EQ(send(url, request), Outcome::completed);
    EXPECT_EQ(request.status, 401);
    EXPECT_EQ(nlohmann::json::parse(server.log()).size(), 1u);

    server.reset();
    server.setRules(kRules);
    ClientRecorder fetched;
    EXPECT_EQ(download(url, fetched), Outcome::failed);
    EXPECT_EQ(fetched.errorMessage, "401 Unauthorized. Initial Request Failed (No Retry Attempted)");
    const auto log = nlohmann::json::parse(server.log());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0]["headers"].contains("Authorization"));
}

/// Every hop of a redirected request is challenged once and answered with the credentials. Redirects spend none of
/// the request's replays, and an answer that came after a redirect may be replayed while the request has made fewer
/// than five: five challenged hops reach their target, a sixth challenge is the answer.
TEST_F(ProxiedRequest, RedirectsEachChallengedOnceReachTheirTargetWithinTheReplaysOfARedirectedRequest) {
    const struct {
        int hops;
        parvo_http_status status;
        const char* body;
    } cases[] = {{5, 200, "arrived"}, {6, 407, "proxy authentication"}};
    makeEngine(true);
    FaultServer server;
    for (const auto& [hops, status, body] : cases) {
        SCOPED_TRACE(std::to_string(hops) + " challenged hops");
        std::string rules = "[";
        for (int hop = 0; hop < hops; ++hop) {
            const std::string path = "/hop" + std::to_string(hop);
            rules += R"({"path": ")" + path + R"(", "count": 1, "fault": {"proxy_auth": true}}, )";
            rules +=
                R"({"path": ")" + path + R"(", "fault": {"redirect": "/hop)" + std::to_string(hop + 1) + R"("}}, )";
        }
        rules += R"({"path": "/hop)" + std::to_string(hops) + R"(", "fault": {"status": 200, "body": "arrived"}}])";
        server.reset();
        server.setRules(rules);
        ClientRecorder client;
        client.requestBody = "hopping";
        ASSERT_EQ(send(server.url("/hop0"), client), Outcome::completed);
        EXPECT_EQ(client.status, status);
        EXPECT_EQ(client.statusLines, 1);
        EXPECT_EQ(client.body, body);
        // Each of the first five hops is asked twice; the last target, or the sixth challenge, once.
        EXPECT_EQ(nlohmann::json::parse(server.log()).size(), 11u);
    }
}

TEST_F(ProxiedRequest, ATunnelForTlsIsOpenedAfterOneChallenge) {
    const std::string folder = FaultServer::certificateFolder();
    SharedConnection::setTrustedCertificateFile(folder + "/ca.pem");
    FaultServer server({.certificate = folder + "/good.pem", .key = folder + "/good.key"});
    TinyProxy proxy(kProxyUser, kProxyPassword, server.port());
    setenv("https_proxy", proxy.url().c_str(), 1);
    makeEngine(true);
    ClientRecorder client;
    client.requestBody = "tunnelled";
    EXPECT_EQ(send(server.url("/tunnel"), client), Outcome::completed) << client.errorMessage;
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(nlohmann::json::parse(server.log()).size(), 1u);
    EXPECT_EQ(occurrences(logLines(), "after status 407"), 1);
    EXPECT_THAT(logLines(), Not(HasSubstr(kProxyPassword)));
    SharedConnection::setTrustedCertificateFile("");
}

TEST_F(ProxiedRequest, AProxyThatNeverOpensTheTunnelFailsTheSendingOfTheRequest) {
    // The proxy takes the request for a tunnel and never answers: nothing of the request itself has gone, though the
    // proxy was sent its own.
    const SilentListener proxy;
    ASSERT_NE(proxy.port(), 0);
    setenv("https_proxy", proxy.url().c_str(), 1);
    makeEngine(false);
    ClientRecorder client;
    client.timeoutSeconds = 1;
    client.requestBody = "tunnelled";
    EXPECT_EQ(send("https://127.0.0.1:9/tunnel", client), Outcome::failed);
    EXPECT_EQ(client.error, PARVO_ERROR_TIMEOUT) << client.errorMessage;
    EXPECT_THAT(client.errorMessage, testing::StartsWith("Send Request Failed: ")) << client.errorMessage;
}

TEST_F(ProxiedRequest, AProxyScriptThatNeverArrivesHoldsARequestNoLongerThanItsTimeOutAndTheNextOnesNotAtAll) {
    // The script's server takes the request for it and never answers. The first requests wait their own time-out for
    // the answer and then go without a proxy; the engine's requests after them go at once, even one without a
    // time-out. In another engine, whose requests have not yet failed to make out the settings, one without a time-out
    // waits until the engine ends it.
    FaultServer server;
    FaultServer scripts;
    scripts.setRules(R"([{"path": "/proxy.pac", "fault": {"hang": true}}])");
    setenv("http_proxy", ("pac+" + scripts.url("/proxy.pac")).c_str(), 1);
    makeEngine(false);
    ClientRecorder first;
    ClientRecorder second;
    first.timeoutSeconds = second.timeoutSeconds = 1;
    parvo_async_token token = 0;
    for (auto [client, path] : {std::pair{&first, "/first"}, {&second, "/second"}})
        ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url(path).c_str(), 0, 0, client, &token), 0);
    for (ClientRecorder* client : {&first, &second}) {
        EXPECT_EQ(client->wait(std::chrono::seconds(60)), Outcome::completed) << client->errorMessage;
        EXPECT_EQ(client->status, 200);
    }
    EXPECT_THAT(logLines(), HasSubstr("proxy setting delay exceeds threshold: "));
    EXPECT_THAT(logLines(), HasSubstr("Failed to get system proxy configuration"));

    ClientRecorder later;
    ASSERT_EQ(parvoSendRequest(engine, PARVO_HTTP_GET, server.url("/later").c_str(), 0, 0, &later, &token), 0);
    EXPECT_EQ(later.wait(std::chrono::seconds(60)), Outcome::completed) << later.errorMessage;
    EXPECT_EQ(later.status, 200);
    std::vector<std::string> reached;
    for (const auto& request : nlohmann::json::parse(server.log()))
        reached.push_back(request["target"]);
    std::ranges::sort(reached);
    EXPECT_EQ(reached, (std::vector<std::string>{"/first", "/later", "/second"}));

    parvo_configuration configuration{};
    configuration.logOutputOff = 1;
    parvo_handle other = parvoCreate(&configuration);
    registerRecorderCallbacks(other);
    ClientRecorder unbounded;
    ASSERT_EQ(parvoSendRequest(other, PARVO_HTTP_GET, server.url("/unbounded").c_str(), 0, 0, &unbounded, &token), 0);
    EXPECT_EQ(parvoDestroy(&other), PARVO_ERROR_NONE);
    EXPECT_EQ(unbounded.wait(std::chrono::seconds(60)), Outcome::cancelled);
    EXPECT_EQ(unbounded.terminalCalls, 1);
    EXPECT_THAT(server.log(), Not(HasSubstr("/unbounded")));
}

TEST_F(ProxiedRequest, AProxyAnswerThatCameAfterItsRequestStoppedWaitingServesTheNextRequests) {
    // The script takes longer than the first request waits: that one goes without a proxy, and the requests after it
    // go at once until the answer has come; from then on they go through the proxy that it names.
    FaultServer server;
    TinyProxy proxy(kProxyUser, kProxyPassword, server.port());
    char pattern[] = "/tmp/parvo-pac-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/late.pac") << "function FindProxyForURL(url, host) {\n"
                                           "  var end = Date.now() + 1500;\n"
                                           "  while (Date.now() < end) {}\n"
                                           "  return \"PROXY 127.0.0.1:"
                                        << proxy.port() << "\";\n}\n";
    setenv("http_proxy", ("pac+file://" + folder + "/late.pac").c_str(), 1);
    makeEngine(true);
    ClientRecorder first;
    first.timeoutSeconds = 1;
    ASSERT_EQ(send(server.url("/first"), first), Outcome::completed) << first.errorMessage;
    EXPECT_THAT(proxy.log(), Not(HasSubstr("/first")));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (proxy.log().find("/next") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        ClientRecorder next;
        next.timeoutSeconds = 1;
        ASSERT_EQ(send(server.url("/next"), next), Outcome::completed) << next.errorMessage;
        EXPECT_EQ(next.status, 200);
    }
    EXPECT_THAT(proxy.log(), HasSubstr("/next"));
    // Each request went on at once: none waited for the script again, which would have made each of them miss it.
    EXPECT_EQ(occurrences(logLines(), "Failed to get system proxy configuration"), 1);
    std::remove((folder + "/late.pac").c_str());
    std::remove(folder.c_str());
}

TEST_F(ProxiedRequest, APacFileNamesTheProxy) {
    FaultServer server;
    TinyProxy proxy(kProxyUser, kProxyPassword, server.port());
    char pattern[] = "/tmp/parvo-pac-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/proxy.pac") << "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:"
                                         << proxy.port() << "\"; }\n";
    setenv("http_proxy", ("pac+file://" + folder + "/proxy.pac").c_str(), 1);
    makeEngine(true);
    ClientRecorder client;
    ASSERT_EQ(send(server.url("/pac"), client), Outcome::completed);
    EXPECT_EQ(client.status, 200);
    EXPECT_THAT(proxy.log(), HasSubstr("/pac"));
    std::remove((folder + "/proxy.pac").c_str());
    std::remove(folder.c_str());
}

TEST_F(ProxiedRequest, AProxyScriptThatTakesLongIsReportedAndItsAnswerStillHolds) {
    FaultServer server;
    char pattern[] = "/tmp/parvo-pac-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/slow.pac") << "function FindProxyForURL(url, host) {\n"
                                           "  var end = Date.now() + 800;\n"
                                           "  while (Date.now() < end) {}\n"
                                           "  return \"DIRECT\";\n"
                                           "}\n";
    setenv("http_proxy", ("pac+file://" + folder + "/slow.pac").c_str(), 1);
    makeEngine(false);
    ClientRecorder client;
    ASSERT_EQ(send(server.url("/slow-script"), client), Outcome::completed);
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(occurrences(logLines(), "proxy setting delay exceeds threshold: "), 1);
    std::remove((folder + "/slow.pac").c_str());
    std::remove(folder.c_str());
}

} // namespace
