#include "engine/analytics/ingest/ParvoBackend.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "tests/support/http/FaultServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace morvane::analytics {
namespace {

using namespace std::chrono_literals;

/// What the service hears of its requests, from whichever thread reports it.
class RecordedReports : public HttpReports {
public:
    struct Ending {
        HttpOutcome outcome;
        std::string message;
        void* request;
    };

    void onCompletion(void*, HttpOutcome outcome, const std::string& message, void* request) override {
        std::lock_guard lock(m_mutex);
        endings.push_back({outcome, message, request});
        m_changed.notify_all();
    }
    unsigned onRequestHeaders(void*, std::string*, std::string*, unsigned, void*) override { return 0; }
    std::uint64_t onRequestBodyLength(void*, void*) override { return kBody.size(); }
    std::uint64_t onRequestBody(void*, std::uint64_t position, void* buffer, std::uint64_t size, void*) override {
        const std::uint64_t count = std::min<std::uint64_t>(size, kBody.size() - position);
        std::memcpy(buffer, kBody.data() + position, count);
        return count;
    }
    void onResponseStatus(void*, const char* httpVersion, int status, const char* reason, void*) override {
        std::lock_guard lock(m_mutex);
        statuses.push_back(status);
        statusLines.push_back(std::string(httpVersion) + " " + std::to_string(status) + " " + reason);
        m_changed.notify_all();
    }
    void onResponseHeaders(void*, const HeaderText* headers, unsigned count, void*) override {
        std::lock_guard lock(m_mutex);
        for (unsigned i = 0; i < count; ++i)
            replyHeaders.emplace_back(headers[i].name, headers[i].value);
    }
    void onResponseBody(void*, std::uint64_t, const void*, std::uint64_t, void*) override {}

    /// Waits until `condition` holds under the lock; a bound far above any quiet time.
    template <class Condition>
    bool waitFor(Condition condition) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5min, condition);
    }

    static constexpr std::string_view kBody = "{\"events\": []}";
    std::vector<Ending> endings;
    std::vector<int> statuses;
    std::vector<std::string> statusLines;
    std::vector<std::pair<std::string, std::string>> replyHeaders;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

TEST(ParvoBackend, WithNetworkingDisabledRequestsEndAtOnceEmptyAndAreNumberedAcrossTheProcess) {
    RecordedReports reports;
    std::vector<std::uint32_t> ids;
    int requests[4];
    for (int backendNumber = 0; backendNumber < 2; ++backendNumber) {
        ParvoBackend backend(true);
        void* session = backend.newSession(reports);
        ASSERT_NE(session, nullptr);
        for (int i = 0; i < 2; ++i) {
            void* request = &requests[ids.size()];
            std::uint32_t id = 0;
            ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, "http://127.0.0.1:9/ingest", request, &id),
                      SendResult::Started);
            // Ended before the send returned, as finished and with nothing to say.
            ASSERT_EQ(reports.endings.size(), ids.size() + 1);
            EXPECT_EQ(reports.endings.back().outcome, HttpOutcome::Finished);
            EXPECT_EQ(reports.endings.back().message, "");
            EXPECT_EQ(reports.endings.back().request, request);
            if (!ids.empty()) EXPECT_EQ(id, ids.back() + 1) << "backend " << backendNumber;
            ids.push_back(id);
            EXPECT_EQ(backend.cancelRequest(session, id), CancelResult::Cancelled);
        }
        backend.deleteSession(session);
    }
    EXPECT_TRUE(reports.statuses.empty());
}

TEST(ParvoBackend, ASessionsEngineRunsOnTheEngineDefaultsUnderTheEngineOwnName) {
    RecordedReports reports;
    ParvoBackend backend(false);
    void* session = nullptr;
    {
        parvo::test::ParvoLogCapture log;
        session = backend.newSession(reports);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(log.contains("Initialized -- parvo-lib version: v0.17.6 app: parvo"));
        EXPECT_TRUE(log.contains("parvo policy POLICY_USER limit (2,2,1) chunk 2097152, chunking (UL 0 DL 1)"));
    }
    backend.deleteSession(session);
}

TEST(ParvoBackend, AnEngineErrorCarriesItsMessageAndACancelAfterTheStatusLineIsTooLate) {
    morvane::test::FaultServer server;
    server.setRules(R"([{"path": "/slow", "fault": {"status": 200, "body": "0123456789", "rate": 4}}])");
    RecordedReports reports;
    ParvoBackend backend(false);
    void* session = backend.newSession(reports);
    ASSERT_NE(session, nullptr);

    int refused = 0;
    std::uint32_t id = 0;
    // Port 9 of the loopback has no listener: the engine's own error ends the request.
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, "http://127.0.0.1:9/ingest", &refused, &id),
              SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 1; }));
    EXPECT_EQ(reports.endings[0].outcome, HttpOutcome::Failed);
    EXPECT_NE(reports.endings[0].message, "");
    EXPECT_EQ(reports.endings[0].request, &refused);

    int slow = 0;
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, server.url("/slow"), &slow, &id), SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return !reports.statuses.empty(); }));
    EXPECT_EQ(backend.cancelRequest(session, id), CancelResult::TooLate);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 2; }));
    EXPECT_EQ(reports.endings[1].outcome, HttpOutcome::Finished);
    EXPECT_EQ(reports.endings[1].request, &slow);

    backend.deleteSession(session);
    EXPECT_EQ(ParvoBackend::openRequests(), 0);
}

TEST(ParvoBackend, TheReplysStatusLineAndHeadersReachTheServiceAsTheyCame) {
    morvane::test::FaultServer server;
    server.setRules(R"([{"path": "/ingest", "fault": {"status": 202, "headers": {"X-Batch": "7"}, "body": "{}"}}])");
    RecordedReports reports;
    ParvoBackend backend(false);
    void* session = backend.newSession(reports);
    ASSERT_NE(session, nullptr);
    int request = 0;
    std::uint32_t id = 0;
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, server.url("/ingest"), &request, &id),
              SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 1; }));
    EXPECT_EQ(reports.endings[0].outcome, HttpOutcome::Finished);
    EXPECT_EQ(reports.statusLines, std::vector<std::string>{"HTTP/1.1 202 Accepted"});
    EXPECT_NE(std::find(reports.replyHeaders.begin(), reports.replyHeaders.end(),
                        std::pair<std::string, std::string>("X-Batch", "7")),
              reports.replyHeaders.end());
    backend.deleteSession(session);
}

} // namespace
} // namespace morvane::analytics
