/*
 * Runs ParvoBackend against a local fault server, a port with no listener, or no network at all,
 * and compares what it reports with what went out. In most tests a session gets a RecordedReports
 * object, requests go out through sendRequest, and the engine's callbacks fill that object's lists
 * while the test thread blocks in waitFor. The last test goes through the C callbacks installed in
 * the library instead, and reads the recorded calls back as text. The address given as the request
 * pointer ties an ending to its send, and the session is deleted once the endings are in.
 */
#include "engine/analytics/ingest/ParvoBackend.h"
#include "engine/analytics/lorvik/testing/RecordingLibrary.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "tests/support/http/FaultServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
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

    // Stores the ending and wakes waitFor while still holding the lock, so a waiting test sees the
    // new entry as soon as it can check its condition.
    void onCompletion(void*, HttpOutcome outcome, const std::string& message, void* request) override {
        std::lock_guard lock(m_mutex);
        endings.push_back({outcome, message, request});
        m_changed.notify_all();
    }
    unsigned onRequestHeaders(void*, std::string*, std::string*, unsigned, void*) override { return 0; }
    // Has to agree with what onRequestBody hands out: both take the 14 bytes of kBody.
    std::uint64_t onRequestBodyLength(void*, void*) override { return kBody.size(); }
    std::uint64_t onRequestBody(void*, std::uint64_t position, void* buffer, std::uint64_t size, void*) override {
        // Serves the body in pieces: with a size of 10, position 0 gives 10 bytes, position 10
        // gives the last 4 and position 14 gives 0. The position must not exceed 14, because the
        // subtraction is unsigned.
        const std::uint64_t count = std::min<std::uint64_t>(size, kBody.size() - position);
        std::memcpy(buffer, kBody.data() + position, count);
        return count;
    }
    void onResponseStatus(void*, const char* httpVersion, int status, const char* reason, void*) override {
        std::lock_guard lock(m_mutex);
        statuses.push_back(status);
        // Joins the three parts back into one line, such as "HTTP/1.1 202 Accepted", so a test can
        // compare the whole of it at once.
        statusLines.push_back(std::string(httpVersion) + " " + std::to_string(status) + " " + reason);
        m_changed.notify_all();
    }
    // Copies names and values into strings of its own, so they can be read after the callback has
    // returned. It wakes nobody: a test that wants the headers waits for the ending instead.
    void onResponseHeaders(void*, const HeaderText* headers, unsigned count, void*) override {
        std::lock_guard lock(m_mutex);
        for (unsigned i = 0; i < count; ++i)
            replyHeaders.emplace_back(headers[i].name, headers[i].value);
    }
    void onResponseBody(void*, std::uint64_t, const void*, std::uint64_t, void*) override {}

    /// Waits until `condition` holds under the lock; a bound far above any quiet time.
    template <class Condition>
    bool waitFor(Condition condition) {
        // The condition is checked before the first sleep, so a report that came earlier is not
        // missed. It runs with m_mutex held and may read the lists, but must not call a method of
        // this class that locks. The result is false if five minutes pass and the condition still
        // does not hold.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5min, condition);
    }

    static constexpr std::string_view kBody = "{\"events\": []}";
    // The callbacks write these lists under m_mutex. Outside waitFor the tests read them without
    // the lock, once the ending they need has been reported.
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
    // Only the addresses matter: two backends with two requests each need four distinct ones, and
    // the size of ids picks the next, from 0 to 3.
    int requests[4];
    for (int backendNumber = 0; backendNumber < 2; ++backendNumber) {
        ParvoBackend backend(true);
        void* session = backend.newSession(reports);
        ASSERT_NE(session, nullptr);
        for (int i = 0; i < 2; ++i) {
            void* request = &requests[ids.size()];
            std::uint32_t id = 0;
            ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, "http://127.0.0.1:9/ingest", kRequestPriority,
                                          request, &id),
                      SendResult::Started);
            // Ended before the send returned, as finished and with nothing to say.
            ASSERT_EQ(reports.endings.size(), ids.size() + 1);
            EXPECT_EQ(reports.endings.back().outcome, HttpOutcome::Finished);
            EXPECT_EQ(reports.endings.back().message, "");
            EXPECT_EQ(reports.endings.back().request, request);
            // The first id has nothing to be compared with, as the numbering belongs to the
            // process and other tests may have moved it on. The third id, the first of the second
            // backend, must still follow the second.
            if (!ids.empty()) EXPECT_EQ(id, ids.back() + 1) << "backend " << backendNumber;
            ids.push_back(id);
            // With networking disabled a cancel succeeds even though the request has already
            // ended.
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
        // The capture covers only newSession, so the engine must have logged both lines by the
        // time that call returns.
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
    // The rate stretches out the ten-byte body, which leaves time for a cancel between the status
    // line and the ending.
    server.setRules(R"([{"path": "/slow", "fault": {"status": 200, "body": "0123456789", "rate": 4}}])");
    RecordedReports reports;
    ParvoBackend backend(false);
    void* session = backend.newSession(reports);
    ASSERT_NE(session, nullptr);

    int refused = 0;
    std::uint32_t id = 0;
    // Port 9 of the loopback has no listener: the engine's own error ends the request.
    ASSERT_EQ(
        backend.sendRequest(session, HttpMethod::Post, "http://127.0.0.1:9/ingest", kRequestPriority, &refused, &id),
        SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 1; }));
    EXPECT_EQ(reports.endings[0].outcome, HttpOutcome::Failed);
    // The wording is the engine's own, so the test asks only that there is some.
    EXPECT_NE(reports.endings[0].message, "");
    EXPECT_EQ(reports.endings[0].request, &refused);

    int slow = 0;
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, server.url("/slow"), kRequestPriority, &slow, &id),
              SendResult::Started);
    // The refused request never got a reply, so the first status to appear belongs to the slow
    // one. By now id holds the slow request's number too, since the second send overwrote it.
    ASSERT_TRUE(reports.waitFor([&] { return !reports.statuses.empty(); }));
    EXPECT_EQ(backend.cancelRequest(session, id), CancelResult::TooLate);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 2; }));
    // A cancel that came too late leaves the request alone: it runs to its normal end and is
    // reported as finished.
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
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, server.url("/ingest"), kRequestPriority, &request, &id),
              SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 1; }));
    EXPECT_EQ(reports.endings[0].outcome, HttpOutcome::Finished);
    EXPECT_EQ(reports.statusLines, std::vector<std::string>{"HTTP/1.1 202 Accepted"});
    // Looks for the one pair the rule set, so further headers in the reply do not matter.
    EXPECT_NE(std::find(reports.replyHeaders.begin(), reports.replyHeaders.end(),
                        std::pair<std::string, std::string>("X-Batch", "7")),
              reports.replyHeaders.end());
    backend.deleteSession(session);
}

/// The engine's queue puts a waiting request of a higher priority first: the priority and the method that the send
/// names reach the engine as they are, whatever the service sends.
TEST(ParvoBackend, TheSendsMethodAndPriorityReachTheEngineAsTheyCame) {
    morvane::test::FaultServer server;
    // The first two hold the engine's two places while the others wait in its queue.
    server.setRules(R"([{"path": "/busy", "fault": {"status": 200, "delay": 3}}, {"path": "/low", "fault": {"status":
        200}}, {"path": "/high", "fault": {"status": 200}}])");
    RecordedReports reports;
    ParvoBackend backend(false);
    void* session = backend.newSession(reports);
    ASSERT_NE(session, nullptr);
    int requests[4] = {};
    std::uint32_t id = 0;
    // Fetches and parses the server's log anew on each call; its entries stand in order of
    // arrival.
    const auto arrived = [&] { return nlohmann::json::parse(server.log()); };
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(
            backend.sendRequest(session, HttpMethod::Post, server.url("/busy"), kRequestPriority, &requests[i], &id),
            SendResult::Started);
    const auto until = std::chrono::steady_clock::now() + 5min;
    // Both busy requests must have reached the server before the next sends, or a place might
    // still be free and the low request could start without queueing.
    while (arrived().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(arrived().size(), 2u);
    // Low goes in before high, so a plain first-in, first-out queue would put "/low" at index 2 of
    // the log. Finding "/high" there shows that the priority decided.
    ASSERT_EQ(backend.sendRequest(session, HttpMethod::Post, server.url("/low"), PARVO_PRIORITY_LOW, &requests[2], &id),
              SendResult::Started);
    ASSERT_EQ(
        backend.sendRequest(session, HttpMethod::Get, server.url("/high"), PARVO_PRIORITY_HIGH, &requests[3], &id),
        SendResult::Started);
    ASSERT_TRUE(reports.waitFor([&] { return reports.endings.size() == 4; }));
    const auto log = arrived();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2]["target"], "/high");
    EXPECT_EQ(log[2]["method"], "GET");
    EXPECT_EQ(log[3]["target"], "/low");
    EXPECT_EQ(log[3]["method"], "POST");
    backend.deleteSession(session);
}

/// The calls of `library` whose name starts with `prefix`, once the last call is one of them.
std::vector<std::string> reportsOnceEnded(const lorvik::testing::RecordingLibrary& library, const std::string& prefix) {
    // Once the time is up the caller gets whatever has been recorded so far, so its checks fail
    // with a list to show instead of hanging.
    const auto until = std::chrono::steady_clock::now() + 5min;
    for (;;) {
        std::vector<std::string> reports;
        for (const auto& call : library.recorded())
            if (call.starts_with(prefix)) reports.push_back(call);
        // The prefix has to match the completion call as well, as "http_on" does; with a narrower
        // one such as "http_onResponse" the loop would run until its time limit.
        const bool ended = !reports.empty() && reports.back().starts_with("http_onCompletion");
        if (ended || std::chrono::steady_clock::now() > until) return reports;
        std::this_thread::sleep_for(20ms);
    }
}

TEST(ParvoBackend, TheLibrarysSessionsReportEachEngineCallbackThroughTheLibrarysReportFunctions) {
    morvane::test::FaultServer server;
    server.setRules(R"([{"path": "/ingest", "fault": {"status": 202, "headers": {"X-Batch": "7"}, "body": "{}"}}])");
    const struct {
        const char* name;
        bool offline;
        std::string url;
        // Beginnings of the expected calls, which is why some stop in the middle of an argument.
        // The last must be the completion, because it is compared with the final recorded call.
        std::vector<std::string> reports;
    } cases[] = {
        {"networking disabled", true, server.url("/ingest"), {"http_onCompletion(session, 0, \"\", request)"}},
        {"a reply",
         false,
         server.url("/ingest"),
         {"http_onRequestHeaders(session, 64, 0, request)", "http_onRequestBodyLength(session, request)",
          "http_onResponseStatus(session, \"HTTP/1.1\", 202, \"Accepted\", request)",
          "http_onResponseHeaders(session, [", "http_onResponseBody(session, 0, \"{}\", request)",
          "http_onCompletion(session, 0, \"\", request)"}},
        // Port 9 of the loopback has no listener: the engine's own error, with its message.
        {"an engine error", false, "http://127.0.0.1:9/ingest", {"http_onCompletion(session, 1, \""}},
    };
    for (const auto& [name, offline, url, expected] : cases) {
        SCOPED_TRACE(name);
        lorvik::testing::RecordingLibrary library;
        ParvoBackend backend;
        backend.installCallbacks(offline);
        const auto http = library.httpCallbacks();
        ASSERT_TRUE(http.newSession.first && http.deleteSession.first && http.sendRequest.first &&
                    http.cancelRequest.first);
        void* session = http.newSession.first(http.newSession.second);
        ASSERT_NE(session, nullptr);
        int request = 0;
        // The two names stand in for the pointers in the recorded text, which lets the table spell
        // out "session" and "request".
        library.name(session, "session");
        library.name(&request, "request");
        std::uint32_t id = 0;
        // Drops the calls recorded during set-up, so the list starts with this send.
        library.clear();
        ASSERT_EQ(http.sendRequest.first(session, static_cast<int32_t>(HttpMethod::Post), url.c_str(), kRequestPriority,
                                         &request, &id, http.sendRequest.second),
                  0);
        // Every engine callback reaches the library, and the completion comes last and once.
        const std::vector<std::string> reports = reportsOnceEnded(library, "http_on");
        for (const std::string& report : expected)
            EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                    [&](const std::string& made) { return made.starts_with(report); }))
                << report << " in " << testing::PrintToString(reports);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().starts_with(expected.back())) << reports.back();
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                [](const std::string& made) { return made.starts_with("http_onCompletion"); }),
                  1);
        // Asked only of the offline case, where a cancel after the ending still succeeds, as in
        // the first test.
        if (offline) EXPECT_EQ(http.cancelRequest.first(session, id, http.cancelRequest.second), 0);
        http.deleteSession.first(session, http.deleteSession.second);
    }
    EXPECT_EQ(ParvoBackend::openRequests(), 0);
    // The callbacks are registered with the library itself and outlast the loop, while the
    // backends that installed them are gone. Clearing all four leaves none of them behind for
    // later tests.
    lorvik_http_setNewSessionCallback(nullptr, nullptr);
    lorvik_http_setDeleteSessionCallback(nullptr, nullptr);
    lorvik_http_setSendRequestCallback(nullptr, nullptr);
    lorvik_http_setCancelRequestCallback(nullptr, nullptr);
}

} // namespace
} // namespace morvane::analytics
