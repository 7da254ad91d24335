#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/growth/Bridge.h"
#include "engine/analytics/ingest/IngestLibrary.h"
#include "engine/analytics/ingest/LorvikClient.h"
#include "engine/analytics/ingest/LorvikSystem.h"
#include "engine/analytics/ingest/ParvoBackend.h"
#include "engine/analytics/lorvik/testing/RecordingLibrary.h"
#include "engine/analytics/tests/LogCapture.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/support/http/FaultServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace morvane::analytics {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The loopback endpoint, the spool file and a fast schedule of batches and retries.
class Ingest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("analytics-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        // Just the path is made here, not the file: the tests take the file's existence as the
        // sign that events were spooled.
        m_spool = (m_folder / "spool.jsonl").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The schedule is short so that several tries fit into a test. The pauses of 300 ms that look
    // for a surplus request are longer than both the batch interval of 200 ms and the first
    // backoff of 50 ms, so keep them longer when changing either.
    IngestService::Config config(bool consent = true) const {
        IngestService::Config result;
        result.clientKey = "00000000-0000-0000-0000-000000000001";
        result.service = "formwell-win-service";
        result.url = m_server.url("/ingest");
        result.spoolPath = m_spool;
        result.consent = consent;
        result.limits.batchInterval = 200ms;
        result.limits.firstBackoff = 50ms;
        result.limits.longestBackoff = 400ms;
        return result;
    }
    /// The process's ingestion client posts to the loopback endpoint, with consent.
    void useLoopbackEndpoint() {
        LorvikClient::Endpoint endpoint;
        endpoint.url = m_server.url("/ingest");
        endpoint.consent = true;
        endpoint.spoolPath = m_spool;
        endpoint.limits = config().limits;
        LorvikClient::instance().setEndpoint(endpoint);
    }
    // The service owns its backend, which is built for it alone and touches none of the
    // process-wide callbacks. The null last argument is the status callback; the consent test
    // passes a real one in its place.
    std::unique_ptr<IngestService> start(const IngestService::Config& with) {
        return std::make_unique<IngestService>(with, std::make_unique<ParvoBackend>(false), nullptr);
    }

    /// The batches that reached the endpoint, parsed.
    std::vector<nlohmann::json> batches() {
        // The server's log is a JSON array whose entries hold the request body as text, hence a
        // second parse for each body. An entry is there whatever the server answered, so a batch
        // that was tried twice appears twice: the stalled-request test finds two equal entries for
        // its one event.
        std::vector<nlohmann::json> result;
        for (const auto& entry : nlohmann::json::parse(m_server.log()))
            if (entry["target"] == "/ingest") result.push_back(nlohmann::json::parse(entry["body"].get<std::string>()));
        return result;
    }
    // Counts tries, not deliveries: a batch that met three failures before it was taken counts 4.
    // The count starts again from zero after the server's reset, which the tests with several
    // cases rely on.
    int requests() {
        int count = 0;
        for (const auto& entry : nlohmann::json::parse(m_server.log()))
            count += entry["target"] == "/ingest";
        return count;
    }
    // Polls on the test's own thread every 20 ms. The condition is evaluated before the clock is
    // looked at, so it runs at least once even with a limit of zero. It may run many times, so one
    // that collects results must clear them first, and one that sends something sends it again at
    // each poll. The long default costs a passing test nothing, as the wait ends with the first
    // success.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5min) {
        const auto end = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The number marks the event, so that a test can tell from a received batch which submissions
    // arrived and in what order.
    static std::string eventText(int number) {
        Event event("APP", "Testing", "success", "number");
        event.addMeasure("x4r.number", number);
        return event.toJson();
    }

    // GoogleTest makes a new fixture object for each test, so a test begins with a server that has
    // an empty log and no rules.
    morvane::test::FaultServer m_server;
    std::filesystem::path m_folder;
    std::string m_spool;
};

TEST_F(Ingest, ABatchCarriesTheKeyTheAttributesAndTheEventsInOrder) {
    auto service = start(config());
    service->addCommonAttribute("source.name", "Formwell");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service->submit(eventText(i), false), kIngestOk);
    // Until the service has the answer, the batch is still its own: a stop then would keep it for the next run.
    ASSERT_TRUE(waitFor([&] { return !batches().empty() && service->heldEvents() == 0; }));
    // Expecting all three events in the first batch relies on the submissions, made back to back,
    // falling within one batch interval.
    const auto batch = batches().front();
    EXPECT_EQ(batch["clientKey"], "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(batch["service"], "formwell-win-service");
    EXPECT_EQ(batch["attributes"]["source.name"], "Formwell");
    ASSERT_EQ(batch["events"].size(), 3u);
    // The measures travel as JSON text inside the event, hence the second parse, and lose their
    // prefix on the way: the measure "x4r.number" with value 2 is read back as "number" equal to
    // 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nlohmann::json::parse(batch["events"][i]["x4r.measures"].get<std::string>())["number"], i);
    // The service has to be gone before these checks: its end is when leftover events would be
    // written to the spool and when its session is freed, with any request still open.
    service.reset();
    EXPECT_FALSE(std::filesystem::exists(m_spool));
    EXPECT_EQ(ParvoBackend::openRequests(), 0);
}

// Covers both ways an answer other than success can go: a 503 leaves the batch with the service
// for another try, while a 400 or a 302 makes the service let go of it.
TEST_F(Ingest, ServerFailuresAreRetriedUntilTheBatchArrivesOnceAndRefusalsDropIt) {
    m_server.setRules(R"([{"method": "POST", "path": "/ingest", "count": 3, "fault": {"status": 503}}])");
    auto service = start(config());
    service->submit(eventText(1), false);
    // The rule is used up after three requests, so tries 1 to 3 get a 503 and try 4 is taken,
    // which makes 4 requests. The held count is needed as well, since the server logs the request
    // before the service has dealt with the answer.
    ASSERT_TRUE(waitFor([&] { return requests() == 4 && service->heldEvents() == 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests(), 4);

    m_server.reset();
    // After the reset the count starts at zero. Event 2 is then request 1 and meets the 400, and
    // event 3 is request 2 and meets the 302. Each wait sees the held count fall to zero without a
    // further request, so the refused batch was dropped and not queued again.
    m_server.setRules(R"([{"method": "POST", "path": "/ingest", "count": 1, "fault": {"status": 400}},
                          {"method": "POST", "path": "/ingest", "count": 1, "fault": {"status": 302}}])");
    service->submit(eventText(2), false);
    ASSERT_TRUE(waitFor([&] { return requests() == 1 && service->heldEvents() == 0; }));
    service->submit(eventText(3), false);
    ASSERT_TRUE(waitFor([&] { return requests() == 2 && service->heldEvents() == 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests(), 2);
}

TEST_F(Ingest, AReplyOfAHundredMebibytesOrOfNothingAtAllIsReadOnceAndHeldNowhere) {
    // 100 shifted left by 20 is 104857600, the same number as the body_bytes in the cases below;
    // the two must change together.
    constexpr std::uint64_t kHugeBody = 100ull << 20;
    const struct {
        const char* fault;
        /// The requests that it takes for the batch to arrive.
        int requests;
    } cases[] = {
        {R"({"status": 200, "body_bytes": 104857600})", 1},
        {R"({"status": 503, "body_bytes": 104857600})", 2},
        {R"({"status": 200})", 1},
        {R"({"close": true})", 2},
    };
    // The fault hits just the first request of a case. An answer of 200 settles the batch whatever
    // the size of its body, so one request is expected; a 503 or a closed connection costs a
    // second one.
    for (const auto& [fault, expected] : cases) {
        m_server.reset();
        m_server.setRules(std::string(R"([{"method": "POST", "path": "/ingest", "count": 1, "fault": )") + fault +
                          "}]");
        // The peak is the high-water mark of the whole process and does not fall, so the
        // difference taken after the case is the growth during it, and the unsigned subtraction
        // does not wrap. Where no reading is to be had, both values are the default and the
        // difference is zero.
        const std::uint64_t peakBefore = platform::processMemory().value_or(platform::ProcessMemory{}).peakResident;
        auto service = start(config());
        service->submit(eventText(1), false);
        service->flush();
        ASSERT_TRUE(waitFor([&] { return requests() == expected && service->heldEvents() == 0; }, 5min)) << fault;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(requests(), expected) << fault;
        // The last batch is the one that was taken. In the cases with two tries it shows that the
        // second try still carries the one event.
        EXPECT_EQ(batches().back()["events"].size(), 1u) << fault;
        const std::uint64_t peakAfter = platform::processMemory().value_or(platform::ProcessMemory{}).peakResident;
        // A quarter of the body is 26214400 bytes. A reply collected in memory would add about
        // four times that, while the margin leaves room for the ordinary growth of the process.
        EXPECT_LT(peakAfter - peakBefore, kHugeBody / 4) << fault;
        service.reset();
        EXPECT_FALSE(std::filesystem::exists(m_spool)) << fault;
    }
}

TEST_F(Ingest, AQuitWhileTheEndpointIsDownSpoolsTheEventsForTheNextRunWhichSendsThemOnce) {
    m_server.setRules(R"([{"method": "POST", "path": "/ingest", "fault": {"status": 500}}])");
    auto service = start(config());
    for (int i = 0; i < 5; ++i)
        service->submit(eventText(i), false);
    service->flush();
    // Waiting for a second request makes sure that the batch has already failed once and is being
    // retried when the stop comes, so the spooled events are ones that went through a failure.
    ASSERT_TRUE(waitFor([&] { return requests() >= 2; }));
    // The rule has no count, so the endpoint keeps failing and the deadline of 200 ms passes
    // without a delivery. What is still held then has to be in the spool file once the service is
    // gone.
    service->stop(Clock::now() + 200ms);
    service.reset();
    ASSERT_TRUE(std::filesystem::exists(m_spool));
    // The spool holds the users' events in plain text, so the file must be readable and writable
    // by its owner alone, mode 0600. The mask leaves just the nine permission bits to compare.
    EXPECT_EQ(std::filesystem::status(m_spool).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Half a line of damage at the end, as a kill during a write would leave it.
    {
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before the next service reads it. The line has neither its closing quote nor a line
        // break, so it cannot be parsed as an event.
        std::ofstream(m_spool, std::ios::app) << "{\"event.workflow\": \"AP";
    }
    // The reset takes away the failing rule along with the log, so the endpoint answers again and
    // the batches counted below belong to the second run.
    m_server.reset();
    // The capture has to exist before the service, because the damaged line is reported while the
    // new service takes in the spool.
    test::LogCapture log;
    service = start(config());
    ASSERT_TRUE(waitFor([&] { return !batches().empty(); }));
    EXPECT_EQ(log.count("1 damaged lines"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_spool));
    // Ending the service before the final count rules out a later sending. One batch with five
    // events then shows that the damaged line cost none of the intact ones and that nothing was
    // sent twice.
    service.reset();
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["events"].size(), 5u);
}

TEST_F(Ingest, WithoutConsentOrAddressNothingIsKeptSentOrSpooled) {
    // The first round has an address but no consent, the second has consent but no address. Both
    // refuse events, with the same kIngestOptOut, though the status reported differs: opt-out in
    // the first round and opt-in in the second.
    for (const bool consent : {false, true}) {
        auto with = config(consent);
        if (consent) with.url.clear();
        // The start value lets the check tell a callback that was not called from one that
        // reported a status. The status is compared right after construction with no wait, so it
        // has to be reported before the constructor returns. The callback refers to this variable,
        // which therefore must outlive the service; the reset at the end of the round sees to
        // that.
        int status = -1;
        auto service = std::make_unique<IngestService>(with, std::make_unique<ParvoBackend>(false),
                                                       [&](int code) { status = code; });
        EXPECT_EQ(status, consent ? kIngestStatusOptIn : kIngestStatusOptOut);
        EXPECT_EQ(service->submit(eventText(1), false), kIngestOptOut);
        EXPECT_EQ(service->heldEvents(), 0u);
        service.reset();
    }
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_spool));
}

// When discard() is called, events are in three places: one in a request that hangs, ten in the
// service's hands, and one in a spool file as an earlier run would leave it. None of them may
// survive.
TEST_F(Ingest, DiscardingEndsAHungRequestAtOnceAndKeepsNothingNorTheEarlierSpool) {
    m_server.setRules(R"([{"method": "POST", "path": "/ingest", "fault": {"hang": true}}])");
    auto service = start(config());
    service->submit(eventText(1), false);
    service->flush();
    ASSERT_TRUE(waitFor([&] { return requests() == 1; }));
    for (int i = 0; i < 10; ++i)
        service->submit(eventText(i), false);
    // Written after the service has started, so the service has not read it in. That makes the
    // final check on the file one of discard() deleting it, not of the start consuming it.
    std::ofstream(m_spool) << eventText(0) << "\n";
    const auto withdrawn = Clock::now();
    service->discard();
    // The server never answers, so a discard that waited for the request to finish would run into
    // the engine's time-out. The bound of 3 s is far below that but leaves room for a slow
    // machine.
    EXPECT_LT(Clock::now() - withdrawn, 3s);
    EXPECT_EQ(service->heldEvents(), 0u);
    EXPECT_EQ(service->submit(eventText(11), false), kIngestOptOut);
    service.reset();
    EXPECT_EQ(ParvoBackend::openRequests(), 0);
    // Still the one request that hung: neither the ten waiting events nor the one submitted after
    // the discard led to another.
    EXPECT_EQ(requests(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_spool));
}

TEST_F(Ingest, OversizedEventsAreRefusedAndLargeBacklogsLeaveInSeveralBatches) {
    auto with = config();
    with.limits.batchBytes = 4096;
    auto service = start(with);
    // This text is 65537 characters long, one above 64 KiB, with the limit for an event left at
    // its default. It is not JSON either, but the size is what the answer names.
    EXPECT_EQ(service->submit(std::string(64 * 1024 + 1, 'x'), false), kIngestEventTooBig);
    const std::string big = eventText(0);
    int submitted = 0;
    // Submits events until their sizes add up to at least 10000 bytes; with events of 400 bytes,
    // for instance, that would be 25. The size is taken from event 0, and later ones are no
    // shorter, as their numbers have at least as many digits.
    for (std::size_t bytes = 0; bytes < 10'000; bytes += big.size(), ++submitted)
        service->submit(eventText(submitted), false);
    service->flush();
    ASSERT_TRUE(waitFor([&] { return service->heldEvents() == 0; }));
    const auto sent = batches();
    // At least 10000 bytes in batches of 4096 need three, as two hold 8192. The check is a lower
    // bound because the timing of the sender and the wrapping of a batch can make it more.
    EXPECT_GE(sent.size(), 3u);
    std::size_t events = 0;
    for (const auto& batch : sent)
        events += batch["events"].size();
    EXPECT_EQ(events, static_cast<std::size_t>(submitted));
}

TEST_F(Ingest, AStalledOrEndlessReplyNeverHoldsUpTheCallerAndQuitsWithinItsDeadline) {
    // The two faults differ in where the reply stops being useful: the first sends nothing, the
    // second keeps sending without end. In both cases the batch must count as undelivered.
    for (const char* fault : {R"({"hang": true})", R"({"endless": true})"}) {
        m_server.reset();
        m_server.setRules(std::string(R"([{"method": "POST", "path": "/ingest", "fault": )") + fault + "}]");
        auto service = start(config());
        service->submit(eventText(1), false);
        service->flush();
        ASSERT_TRUE(waitFor([&] { return requests() == 1; }));
        const auto before = Clock::now();
        // One request is stuck at this point. A hundred submissions within 100 ms leave 1 ms for
        // each, so submit() cannot be waiting for the network.
        for (int i = 0; i < 100; ++i)
            service->submit(eventText(i), false);
        EXPECT_LT(Clock::now() - before, 100ms);
        const auto quit = Clock::now();
        // The deadline is 300 ms ahead and the check allows 3 s, so the margin is for scheduling
        // and not for the request, which would not end by itself in that time.
        service->stop(quit + 300ms);
        EXPECT_LT(Clock::now() - quit, 3s) << fault;
        service.reset();
        // The request given up on is freed with its session.
        EXPECT_EQ(ParvoBackend::openRequests(), 0) << fault;
        EXPECT_TRUE(std::filesystem::exists(m_spool)) << fault;
        // Without this the second round would start with the first round's events in its spool,
        // and its check that the file exists would prove nothing.
        std::filesystem::remove(m_spool);
    }
}

TEST_F(Ingest, ARequestThatStallsFailsInTheEnginesTimeAndItsEventsArriveWithTheNextTry) {
    m_server.setRules(R"([{"method": "POST", "path": "/ingest", "count": 1, "fault": {"hang": true}}])");
    auto service = start(config());
    service->submit(eventText(7), false);
    service->flush();
    // Far above the engine's request time-out, which ends the first try.
    ASSERT_TRUE(waitFor([&] { return requests() == 2; }, 4min)) << "the stalled request never ended";
    // The log holds the stalled request as well, so the two entries are the two tries. Comparing
    // them whole covers the attributes and the key, not just the events.
    ASSERT_TRUE(waitFor([&] { return !batches().empty(); }));
    const std::vector<nlohmann::json> arrived = batches();
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0], arrived[1]) << "the second try carries the same events";
    // The second try may still be waiting for its answer here. The 2 s let it come in; a service
    // ended before that would still hold the event and spool it, and the last check would fail.
    service->stop(Clock::now() + 2s);
    service.reset();
    EXPECT_EQ(ParvoBackend::openRequests(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_spool)) << "delivered events are not kept for the next run";
}

TEST_F(Ingest, TheSystemSendsHeldEventsThenTheSessionAndClosesWithTimedAndEndEvents) {
    // The setting remembers a partner launch beyond a single system, so it is put into a known
    // state for the check of the session's dimensions.
    settings::kwez.set(false);
    useLoopbackEndpoint();
    {
        LorvikSystem system;
        system.submit(Event("APP", "Testing", "early", "first"));
        system.submit(Event("APP", "Testing", "early", "second"));
        // The timed event is begun before the system starts and closed by the system's end. Its
        // duration is compared exactly, 3600 s as 3.6e6 ms, so the accumulated seconds alone
        // decide it and not the time the test takes.
        auto timed = system.beginTimedEvent(Event("APP", "Desktop", "usage", "time"));
        timed->accumulatedSeconds = 3600;
        test::LogCapture log;
        system.initialize(true, false, false, "Desktop", "");
        EXPECT_TRUE(LorvikClient::instance().isInitialized());
        // The client starts with the growth SDK skipped and its cache of the consent status kept.
        EXPECT_EQ(log.count("Skipping Brio SDK initialization as requested"), 1);
        EXPECT_EQ(log.count("Disabling lorvik piip caching"), 0);
        system.submit(Event("APP", "Testing", "late", "third"));
    }
    // The end of the block destroyed the system, which sent its closing events and shut the client
    // down before returning. That is why the batches can be read at once, without polling.
    EXPECT_FALSE(LorvikClient::instance().isInitialized());
    std::vector<nlohmann::json> events;
    // The user's identifier was passed as an empty string, and it reaches the endpoint as
    // "unknown_empty". The attributes belong to the batch and not to the event, so they are
    // checked once for each batch.
    for (const auto& batch : batches()) {
        EXPECT_EQ(batch["attributes"]["event.user_guid"], "unknown_empty");
        EXPECT_EQ(batch["attributes"]["x4r.interface"], "Desktop");
        for (const auto& event : batch["events"])
            events.push_back(event);
    }
    const auto names = [&] {
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(event["event.type"].get<std::string>() + "/" + event["event.subtype"].get<std::string>());
        return result;
    }();
    // The order is the contract: the held events in the order of submission, then the session's
    // start, then what was submitted while running, then the timed event, and last the two end
    // events of the session. The checks below address the events by these positions.
    EXPECT_EQ(names, (std::vector<std::string>{"early/first", "early/second", "start/session", "late/third",
                                               "usage/time", "success/session", "success/session"}));
    ASSERT_EQ(events.size(), 7u);
    const auto measures = nlohmann::json::parse(events[4]["x4r.measures"].get<std::string>());
    EXPECT_EQ(measures["event_duration_ms"], 3.6e6);
    const auto dimensions = nlohmann::json::parse(events[2]["x4r.dimensions"].get<std::string>());
    EXPECT_EQ(dimensions["vantor_launch"], "false");
    // The two end events are tied together by their context identifier; the check after this one
    // finds the duration on the first of them.
    EXPECT_EQ(events[5]["event.context_guid"], events[6]["event.context_guid"]);
    EXPECT_TRUE(nlohmann::json::parse(events[5]["x4r.measures"].get<std::string>()).contains("event_duration_ms"));
    LorvikClient::instance().setEndpoint({});
}

TEST_F(Ingest, APartnerLaunchIsRememberedAndLaterLaunchesCountAsConversions) {
    useLoopbackEndpoint();
    /// The dimensions of the session's start event of one launch.
    const auto launch = [&](bool partnerLaunch, bool paidConversion) {
        // Emptying the log for each launch makes the start event found below the one of this
        // launch. The inner block ends the system, and so delivers its events, before the log is
        // read.
        m_server.reset();
        {
            LorvikSystem system;
            system.initialize(true, partnerLaunch, paidConversion, "Desktop", "guid-1");
        }
        for (const auto& batch : batches())
            for (const auto& event : batch["events"])
                if (event["event.type"] == "start" && event["event.subtype"] == "session")
                    return nlohmann::json::parse(event["x4r.dimensions"].get<std::string>());
        return nlohmann::json();
    };
    settings::kwez.set(false);
    // The rows build on one another through the setting, so their order matters. Row 1 has no
    // partner launch behind it, so even a paid conversion reports false. Row 2 is the partner
    // launch itself, which is no conversion. Rows 3 and 4 come after it and count as conversions,
    // and just row 3 is a paid one. The values are the strings "true" and "false", not JSON
    // booleans.
    const struct {
        bool partnerLaunch, paidConversion;
        const char *launch, *conversion, *paid;
    } launches[] = {
        {false, true, "false", "false", "false"},
        {true, true, "true", "false", "false"},
        {false, true, "false", "true", "true"},
        {false, false, "false", "true", "false"},
    };
    for (const auto& [partnerLaunch, paidConversion, launched, conversion, paid] : launches) {
        const auto dimensions = launch(partnerLaunch, paidConversion);
        EXPECT_EQ(dimensions["vantor_launch"], launched) << partnerLaunch << paidConversion;
        EXPECT_EQ(dimensions["vantor_conversion"], conversion) << partnerLaunch << paidConversion;
        EXPECT_EQ(dimensions["vantor_paid_conversion"], paid) << partnerLaunch << paidConversion;
    }
    // The last two launches were no partner launches, so the setting keeps its value once made. It
    // is put back afterwards because it would turn the launches of other tests into conversions.
    EXPECT_TRUE(settings::kwez.get());
    settings::kwez.set(false);
    LorvikClient::instance().setEndpoint({});
}

TEST_F(Ingest, ASystemNeverStartedHasTheClientReportItsFlushAndShutdownAndSendsNothing) {
    useLoopbackEndpoint();
    test::LogCapture log;
    {
        LorvikSystem system;
        system.submit(Event("APP", "Testing", "early", "event"));
        EXPECT_TRUE(system.hasPendingEvents());
    }
    // The system's destructor asks the client to flush and shut down even though neither was
    // started. The two lines are the client's refusals, and the event that was held is dropped
    // with the system.
    EXPECT_EQ(log.count("Unable to flush lorvik system because it was never initialized"), 1);
    EXPECT_EQ(log.count("Unable to shutdown lorvik system because it was never initialized"), 1);
    EXPECT_FALSE(LorvikClient::instance().isInitialized());
    EXPECT_EQ(requests(), 0);
    LorvikClient::instance().setEndpoint({});
}

TEST_F(Ingest, ADisabledSystemDropsWhatItHeldAndStartsNothing) {
    LorvikClient::instance().setEndpoint({});
    test::LogCapture log;
    {
        LorvikSystem system;
        // Goes five events beyond the limit, while the line about dropping is expected once: it is
        // logged when the limit is first met and not again for each further event.
        for (std::size_t i = 0; i < LorvikSystem::kMaxPendingEvents + 5; ++i)
            system.submit(Event("APP", "Testing", "early", "event"));
        EXPECT_TRUE(system.hasPendingEvents());
        EXPECT_EQ(log.count("dropping later ones"), 1);
        // The first argument disables the system. This settles the fate of the events: those held
        // are let go at once, and later ones are no longer held, since no start is to be waited
        // for.
        system.initialize(false, false, false, "Desktop", "");
        EXPECT_FALSE(system.hasPendingEvents());
        system.submit(Event("APP", "Testing", "late", "event"));
        EXPECT_FALSE(system.hasPendingEvents());
        EXPECT_FALSE(LorvikClient::instance().isInitialized());
    }
    EXPECT_EQ(requests(), 0);
}

} // namespace
} // namespace morvane::analytics

namespace morvane::analytics {
namespace {

TEST(IngestCodes, EachCodeIsLoggedByItsNameAndAnUnknownOneAsMissing) {
    // The last rows are the edges of the table: 29 is a gap just before the last code, 30 is the
    // last one, and 31 and -1 lie beyond either end. The unnamed ones share one text, so a log
    // line can be built from whatever number arrives.
    const std::pair<int, const char*> cases[] = {{0, "LORVIK_ERROR_NONE"},
                                                 {3, "LORVIK_ERROR_INVALID_EVENT_FORMAT"},
                                                 {5, "LORVIK_ERROR_JOX_UNAUTHORIZED"},
                                                 {14, "LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND"},
                                                 {15, "LORVIK_ERROR_EVENT_TOO_BIG"},
                                                 {22, "LORVIK_ERROR_OPT_OUT"},
                                                 {23, "LORVIK_ERROR_PRECONDITION_FAILED_RETRY_LATER"},
                                                 {27, "LORVIK_STATUS_AUTH_UNKNOWN"},
                                                 {28, "LORVIK_ERROR_MEMORY_ALLOCATION_FAILED"},
                                                 {29, "Missing Error String"},
                                                 {30, "LORVIK_ERROR_LAST"},
                                                 {31, "Missing Error String"},
                                                 {-1, "Missing Error String"}};
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(LorvikClient::errorName(code), name) << code;
}

TEST_F(Ingest, TheClientRefusesWorkBeforeItStartsAndASecondStart) {
    auto& client = LorvikClient::instance();
    client.setEndpoint({});
    test::LogCapture log;
    EXPECT_FALSE(client.flush());
    EXPECT_FALSE(client.addCommonAttribute("source.name", "Formwell"));
    EXPECT_FALSE(client.submit(Event("APP", "Testing", "early", "event")));
    EXPECT_FALSE(client.shutdown());
    EXPECT_EQ(log.count("Unable to flush lorvik system because it was never initialized"), 1);
    EXPECT_EQ(log.count("Unable to shutdown lorvik system because it was never initialized"), 1);

    IngestOptions options{.cacheUntilAuth = true};
    const BrioClientConfig brio;
    // Without an address, or without consent, the library does not come online and the client starts nothing.
    EXPECT_FALSE(client.initialize("key", "service", "service", nullptr, 1, {}, options, 0, brio, false, false));
    // An address is asked for before consent: with neither set, the failure is that of the
    // session. The next attempt has an address but leaves consent at its default, and then the
    // refusal is the opt-out.
    EXPECT_EQ(log.count("Error calling bring lorvik online LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED"), 1);
    client.setEndpoint({.url = m_server.url("/ingest")});
    EXPECT_FALSE(client.initialize("key", "service", "service", nullptr, 1, {}, options, 0, brio, false, false));
    EXPECT_EQ(log.count("Error calling bring lorvik online LORVIK_ERROR_OPT_OUT"), 1);
    EXPECT_FALSE(client.isInitialized());

    LorvikClient::Endpoint endpoint;
    endpoint.url = m_server.url("/ingest");
    endpoint.consent = true;
    endpoint.spoolPath = m_spool;
    client.setEndpoint(endpoint);
    analytics_auth_status heard = analytics_auth_status::Unknown;
    options = {.cacheUntilAuth = true};
    EXPECT_TRUE(client.initialize(
        "key", "service", "service", [&](analytics_auth_status status) { heard = status; }, 1, {}, options, 0, brio,
        true, false));
    // The options are taken by reference, and the client has written to them: holding events for a
    // status that cannot arrive without networking would hold them for good, so the hold is
    // switched off and the caller can see it.
    EXPECT_FALSE(options.cacheUntilAuth);
    EXPECT_EQ(log.count("Cannot cache events until auth when networking is disabled"), 1);
    // Three starts have got this far, the two refused ones and the one that succeeded, so the
    // growth SDK is dealt with before the library goes online. The start that follows is refused
    // earlier, because the client already runs.
    EXPECT_EQ(log.count("Skipping Brio SDK initialization as requested"), 3);
    EXPECT_FALSE(client.initialize("key", "service", "service", nullptr, 1, {}, options, 0, brio, false, false));
    EXPECT_EQ(log.count("already been initalized"), 1);
    EXPECT_FALSE(client.addCommonAttribute("", "nameless"));
    EXPECT_EQ(log.count("Error adding common data to Lorvik LORVIK_ERROR_INVALID_ARGUMENT"), 1);
    // Called here as the library would call it. A consent status goes on to the callback given at
    // the start, while another code, such as 5 below, is logged as an error by its name.
    client.onIngestStatus(kIngestStatusOptIn);
    EXPECT_EQ(heard, analytics_auth_status::OptIn);
    client.onIngestStatus(5);
    EXPECT_EQ(log.count("Received lorvik error LORVIK_ERROR_JOX_UNAUTHORIZED"), 1);
    EXPECT_TRUE(client.shutdown());
    EXPECT_FALSE(client.shutdown());
    client.setEndpoint({});
    EXPECT_FALSE(client.isInitialized());
}

/// The client over the library's stand-in.
class ClientCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The process's library exists before the stand-in takes its place.
        LorvikClient::instance();
        m_library.emplace();
        // Gives the function pointer a name in the recorded calls. Without it the expected text of
        // ingest_start would have to contain an address, which changes from run to run.
        m_library->name(reinterpret_cast<void*>(&LorvikClient::onIngestStatus), "onIngestStatus");
    }
    void TearDown() override {
        LorvikClient::instance().shutdown();
        m_library.reset();
    }
    // The argument after the display of the second key is the status callback, left null here. The
    // options are new for each call because the client may write to them.
    bool initialize(int environment = 1, bool disablePiipCaching = false) {
        IngestOptions options;
        return LorvikClient::instance().initialize("key", "service", "second", nullptr, environment, {{"tier", "3"}},
                                                   options, 0, {}, false, disablePiipCaching);
    }
    // Optional so that SetUp decides when it is built: a plain member would come into being with
    // the fixture, before the process's library exists.
    std::optional<lorvik::testing::RecordingLibrary> m_library;
};

TEST_F(ClientCalls, TheClientConfiguresBringsOnlineStartsUsesAndStopsItsInstanceInOrder) {
    auto& client = LorvikClient::instance();
    ASSERT_TRUE(initialize(1, true));
    // The backend registers its HTTP side first, its own object as the user data of each callback.
    auto calls = m_library->recorded();
    ASSERT_GE(calls.size(), 4u);
    // The text after the first comma of a recorded registration is the user data, closing bracket
    // included. The loop below compares it with the end of each registration, so all four must
    // pass the same object, and that object must not be null.
    const std::string backend = calls[0].substr(calls[0].find(", ") + 2);
    EXPECT_EQ(backend.find("null"), std::string::npos);
    for (const char* registered : {"http_setNewSessionCallback(", "http_setDeleteSessionCallback(",
                                   "http_setSendRequestCallback(", "http_setCancelRequestCallback("}) {
        EXPECT_TRUE(calls.front().starts_with(registered)) << calls.front();
        EXPECT_TRUE(calls.front().ends_with(", " + backend)) << calls.front();
        // Removing the checked registration keeps the next one at the front, and leaves just the
        // calls of the configuration and the start for the comparison after the loop.
        calls.erase(calls.begin());
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(setIngestConfig("key", 0, "service", "second", 0, 0, 0))",
                         R"(setConfig("key", 8, "1"))",
                         R"(setConfig("key", 10, "1"))",
                         "online()",
                         R"(ingest_start("key", "{"tier": "3"}", onIngestStatus))",
                     }));
    m_library->clear();
    EXPECT_TRUE(client.addCommonAttribute("source.name", "Formwell"));
    EXPECT_TRUE(client.flush());
    const Event event("APP", "Testing", "success", "call");
    EXPECT_TRUE(client.submit(event, LorvikClient::kAnonymousMode));
    EXPECT_TRUE(client.shutdown());
    // A shutdown is two calls, in this order: the instance is stopped first and the library is
    // left after that.
    EXPECT_EQ(m_library->recorded(),
              (std::vector<std::string>{R"(ingest_addCommonAttribute(instance 1, "source.name", "Formwell"))",
                                        "ingest_flush(instance 1, 0, 0)",
                                        fmt::format(R"(ingest_submitEvent(instance 1, "{}", 0, 0, 0))", event.toJson()),
                                        "ingest_stop(instance 1)", "exit()"}));

    // Only the environment 1 is not marked as test traffic.
    for (const auto& [environment, staging] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}}) {
        m_library->clear();
        ASSERT_TRUE(initialize(environment));
        // Index 4 is the first call after the four HTTP registrations, so this also shows that
        // they are made again at each start. A shutdown between the rounds is needed, since a
        // running client refuses a second start.
        EXPECT_EQ(m_library->recorded()[4],
                  fmt::format(R"(setIngestConfig("key", {}, "service", "second", 0, 0, 0))", staging))
            << environment;
        client.shutdown();
    }
}

TEST_F(ClientCalls, EachRefusalOfTheLibraryIsLoggedByItsNameAndStopsTheClientWhereItIs) {
    struct Case {
        const char* call;
        int32_t code;
        const char* line;
        /// The calls made, the refused one last.
        std::size_t calls;
    };
    // The counts follow from the order of the calls. The four registrations, setIngestConfig and
    // the two caching options make 7; online() makes it 8 and ingest_start 9. A refused
    // configuration also ends at 7, as the two options are still set before the client gives up.
    const Case cases[] = {
        {"setIngestConfig", LORVIK_ERROR_INVALID_ARGUMENT,
         "Error setting lorvik ingest configuration LORVIK_ERROR_INVALID_ARGUMENT", 7},
        {"online", LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED,
         "Error calling bring lorvik online LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED", 8},
        {"ingest_start", LORVIK_ERROR_MEMORY_ALLOCATION_FAILED,
         "Failed to create lorvik::Ingest object LORVIK_ERROR_MEMORY_ALLOCATION_FAILED", 9},
    };
    for (const auto& [call, code, line, calls] : cases) {
        // Stands in front of the fixture's own double for one round, with an empty record. Once it
        // is gone, the fixture's double answers again, which the code after the loop depends on.
        lorvik::testing::RecordingLibrary library;
        library.answer(call, code);
        test::LogCapture log;
        // The caching options are set whatever the configuration's answer.
        EXPECT_FALSE(initialize(1, true)) << call;
        EXPECT_EQ(log.count(line), 1) << call;
        EXPECT_EQ(library.recorded().size(), calls) << call;
        EXPECT_FALSE(LorvikClient::instance().isInitialized()) << call;
        EXPECT_FALSE(LorvikClient::instance().flush());
    }

    // A refused attribute leaves the instance running.
    ASSERT_TRUE(initialize());
    // Unlike the refusals above, this one comes after the start. The flush that still succeeds
    // shows that the client kept its instance.
    m_library->answer("ingest_addCommonAttribute", LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND);
    test::LogCapture log;
    EXPECT_FALSE(LorvikClient::instance().addCommonAttribute("source.name", "Formwell"));
    EXPECT_EQ(log.count("Error adding common data to Lorvik LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND"), 1);
    EXPECT_TRUE(LorvikClient::instance().flush());
}

TEST_F(Ingest, TheModeOfASubmissionDecidesWhetherItLeavesAndEachOutcomeLogsTheWholeEvent) {
    auto& client = LorvikClient::instance();
    LorvikClient::Endpoint endpoint;
    endpoint.url = m_server.url("/ingest");
    endpoint.consent = true;
    endpoint.spoolPath = m_spool;
    // Room for the ordinary events here, but not for the padded one further down, whose padding
    // alone is already 512 characters.
    endpoint.limits.eventBytes = 512;
    client.setEndpoint(endpoint);
    test::LogCapture log;
    // Without the hold on the consent status its arrival is not noted: no event can go out authenticated.
    IngestOptions options;
    ASSERT_TRUE(client.initialize("key", "service", "service", nullptr, 1, {}, options, 0, {}, false, false));

    Event ordinary("APP", "Testing", "success", "ordinary");
    EXPECT_TRUE(client.submit(ordinary, LorvikClient::kOrdinaryMode));
    EXPECT_EQ(log.count("info: [Analytics] Event submitted to lorvik " + ordinary.toJson()), 1);

    Event signedIn("APP", "Testing", "success", "signed-in");
    EXPECT_FALSE(client.submit(signedIn, LorvikClient::kAuthenticatedMode));
    EXPECT_EQ(log.count("error: Requested to send an authenticated event but authentication has not been "
                        "established yet, call setKWOToken has not been called and wait for the result first"),
              1);
    // This refusal does not write the event's contents to the log, in contrast to the refusal for
    // size below, whose line carries the whole event.
    EXPECT_EQ(log.count(signedIn.toJson()), 0);

    EXPECT_TRUE(client.submit(Event("APP", "Testing", "success", "anonymous"), LorvikClient::kAnonymousMode));

    Event tooBig("APP", "Testing", "success", "too-big");
    tooBig.add("x4r.padding", std::optional<std::string>(std::string(endpoint.limits.eventBytes, 'x')));
    EXPECT_FALSE(client.submit(tooBig, LorvikClient::kOrdinaryMode));
    EXPECT_EQ(log.count("error: [Analytics] Error submitting event to lorvik LORVIK_ERROR_EVENT_TOO_BIG, contents of "
                        "suppressed event were " +
                        tooBig.toJson()),
              1);
    client.flush();
    std::vector<std::string> sent;
    // The log is read from its start at each poll, hence the clear. The events may come in one
    // batch or in two, so the wait counts events. What the last poll collected stays in the vector
    // and is compared after it.
    ASSERT_TRUE(waitFor([&] {
        sent.clear();
        for (const auto& batch : batches())
            for (const auto& event : batch["events"])
                sent.push_back(event.value("event.subtype", ""));
        return sent.size() >= 2;
    }));
    EXPECT_EQ(sent, (std::vector<std::string>{"ordinary", "anonymous"}));
    client.shutdown();
    client.setEndpoint({});
}

TEST_F(Ingest, EventsHeldForTheConsentStatusLeaveBehindTheStartEventOnceItArrives) {
    auto& client = LorvikClient::instance();
    useLoopbackEndpoint();
    test::LogCapture log;
    IngestOptions options{.cacheUntilAuth = true};
    std::vector<analytics_auth_status> heard;
    ASSERT_TRUE(client.initialize(
        "key", "service", "service", [&](analytics_auth_status status) { heard.push_back(status); }, 1, {}, options, 0,
        {}, false, false));
    EXPECT_TRUE(options.cacheUntilAuth);
    // The status is heard before initialize() returns, so the hold ends within the start. Nothing
    // was submitted by then, which is why the line below names 0 pending events.
    EXPECT_EQ(heard, std::vector<analytics_auth_status>{analytics_auth_status::OptIn});
    EXPECT_EQ(log.count("info: Flushing 0 number of pending events that were queued before flush conditions were met"),
              1);
    // A second status still reaches the callback, so two have been heard, but the release of held
    // events happens once and is not repeated.
    client.onAuthStatus(analytics_auth_status::OptIn);
    EXPECT_EQ(log.count("checkFlushPendingEvents called after pending events have already been flushed, ignoring"), 1);
    EXPECT_EQ(heard.size(), 2u);

    EXPECT_TRUE(client.submit(Event("APP", "Testing", "success", "after")));
    client.flush();
    std::vector<nlohmann::json> sent;
    ASSERT_TRUE(waitFor([&] {
        sent.clear();
        for (const auto& batch : batches())
            for (const auto& event : batch["events"])
                sent.push_back(event);
        return sent.size() >= 2;
    }));
    // The test submitted one event. The other, which comes first, is the client's own start event,
    // sent ahead of whatever the application adds.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["event.workflow"], "LIFECYCLE");
    EXPECT_EQ(sent[0]["event.subcategory"], "Host");
    EXPECT_EQ(sent[0]["event.type"], "success");
    EXPECT_EQ(sent[0]["event.subtype"], "init");
    EXPECT_EQ(sent[1]["event.subtype"], "after");
    client.shutdown();
    client.setEndpoint({});
}

TEST_F(Ingest, EveryBridgeHearsTheLinesOfTheGrowthSdksIngestionInOrderUntilItLeaves) {
    LorvikClient::Endpoint endpoint;
    endpoint.url = m_server.url("/ingest");
    endpoint.consent = true;
    endpoint.limits = config().limits;
    // Batches leave when asked to, so that each holds what was submitted before the asking.
    endpoint.limits.batchInterval = 10min;
    auto& library = IngestLibrary::instance();
    library.setEndpoint(endpoint);
    // Without the host's HTTP side the library neither comes online nor starts an instance.
    for (auto* reset : {+[] { lorvik_http_setNewSessionCallback(nullptr, nullptr); },
                        +[] { lorvik_http_setDeleteSessionCallback(nullptr, nullptr); },
                        +[] { lorvik_http_setSendRequestCallback(nullptr, nullptr); },
                        +[] { lorvik_http_setCancelRequestCallback(nullptr, nullptr); }}) {
        ParvoBackend backend;
        backend.installCallbacks(false);
        reset();
        ASSERT_EQ(lorvik_setIngestConfig("cfg-1", 0, "growth-project", "growth-key", 1, 0, 0), LORVIK_ERROR_NONE);
        lorvik_ingest_handle none = nullptr;
        EXPECT_EQ(lorvik_online(), LORVIK_ERROR_HTTP_CALLBACK_NOT_SET);
        EXPECT_EQ(lorvik_ingest_start("cfg-1", "{}", nullptr, &none), LORVIK_ERROR_HTTP_CALLBACK_NOT_SET);
        // A failed start must leave the caller's handle as it was, so that it is not mistaken for
        // an instance to stop.
        EXPECT_EQ(none, nullptr);
    }
    // Registered as the user data of the callbacks, so it has to live until the instance is
    // stopped and the callbacks are cleared at the end of the test.
    ParvoBackend backend;
    backend.installCallbacks(false);
    // The lines are delivered on the ingestion's side while the test polls, so both go through the
    // mutex, and heard() returns a copy that can be compared without holding it.
    struct Bridge {
        std::mutex mutex;
        std::vector<nlohmann::json> lines;
        std::vector<nlohmann::json> heard() {
            std::lock_guard lock(mutex);
            return lines;
        }
    } leaving, staying;
    const lorvik_callback hear = [](const lorvik_callback_data* data, void* user) {
        auto& bridge = *static_cast<Bridge*>(user);
        std::lock_guard lock(bridge.mutex);
        // Parsed without exceptions: a line that is not JSON becomes a discarded value, which
        // fails the comparison later, rather than an exception thrown through the library's C
        // interface.
        bridge.lines.push_back(nlohmann::json::parse(lorvik_callback_getEvent(data), nullptr, false));
    };
    EXPECT_EQ(lorvik_setCallback(0, hear, &leaving, LORVIK_CALLBACK_MONITORING, 0), LORVIK_ERROR_NONE);
    // Both registrations use the same function and differ in the user pointer alone. The later
    // call that removes one must name the same pointer, and must leave the other in place.
    EXPECT_EQ(lorvik_setCallback(0, hear, &staying, LORVIK_CALLBACK_MONITORING, 0), LORVIK_ERROR_NONE);
    // A monitoring configuration starts without the library being brought online.
    ASSERT_EQ(lorvik_setIngestConfig("cfg-1", 0, "growth-project", "growth-key", 1, 0, 0), LORVIK_ERROR_NONE);
    lorvik_ingest_handle instance = nullptr;
    ASSERT_EQ(lorvik_ingest_start("cfg-1", "{}", nullptr, &instance), LORVIK_ERROR_NONE);
    ASSERT_NE(instance, nullptr);

    // The expected line names the number of events in the batch. With the interval at 10 minutes a
    // flush decides the grouping: one event before the first gives "1 events", two before the
    // second give "2 events".
    const nlohmann::json first = {{"level", "debug"}, {"message", "Analytics sent a batch of 1 events"}};
    lorvik_ingest_submitEvent(instance, eventText(1).c_str(), 0, 0, 0);
    lorvik_ingest_flush(instance, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !leaving.heard().empty(); }));
    EXPECT_EQ(leaving.heard(), std::vector<nlohmann::json>{first});

    // Lines go to every bridge in one pass, so once the one that stays hears the next, the one that left would have.
    lorvik_unsetCallback(0, hear, &leaving, LORVIK_CALLBACK_MONITORING);
    lorvik_ingest_submitEvent(instance, eventText(2).c_str(), 0, 0, 0);
    lorvik_ingest_submitEvent(instance, eventText(3).c_str(), 0, 0, 0);
    lorvik_ingest_flush(instance, 0, 0);
    const nlohmann::json second = {{"level", "debug"}, {"message", "Analytics sent a batch of 2 events"}};
    ASSERT_TRUE(waitFor([&] { return staying.heard().size() == 2; }));
    EXPECT_EQ(staying.heard(), (std::vector<nlohmann::json>{first, second}));
    EXPECT_EQ(leaving.heard().size(), 1u);
    // The bridge is a local variable, so it is taken off before the instance stops and could log
    // again.
    lorvik_unsetCallback(0, hear, &staying, LORVIK_CALLBACK_MONITORING);
    EXPECT_EQ(lorvik_ingest_stop(instance), LORVIK_ERROR_NONE);
    // A stopped handle is no longer known to the library, and a second stop gets an error code as
    // its answer.
    EXPECT_EQ(lorvik_ingest_stop(instance), LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND);
    library.setEndpoint({});
    // The backend goes with this test.
    lorvik_http_setNewSessionCallback(nullptr, nullptr);
    lorvik_http_setDeleteSessionCallback(nullptr, nullptr);
    lorvik_http_setSendRequestCallback(nullptr, nullptr);
    lorvik_http_setCancelRequestCallback(nullptr, nullptr);
}

/// What the status callback of an instance heard, and what the library answered it from there.
std::atomic<int32_t> s_statusHeard = -1;
// The status callback is a plain function pointer without user data, so its results need static
// storage. They are atomic because the callback sets them while another thread makes the instance.
// The start value of -1 marks a callback that was not called.
std::atomic<int32_t> s_answeredWithin = -1;

TEST_F(Ingest, AnInstanceWhoseStatusCallbackCallsTheLibraryAgainStarts) {
    LorvikClient::Endpoint endpoint;
    endpoint.url = m_server.url("/ingest");
    endpoint.consent = true;
    endpoint.limits = config().limits;
    auto& library = IngestLibrary::instance();
    library.setEndpoint(endpoint);
    ParvoBackend backend;
    backend.installCallbacks(false);
    ASSERT_EQ(lorvik_setIngestConfig("cfg-again", 0, "growth-project", "growth-key", 1, 0, 0), LORVIK_ERROR_NONE);
    // The consent status arrives while the instance is being made, and its host asks the library again at once.
    const lorvik_status_callback status = [](int32_t code) {
        s_statusHeard = code;
        // Calling the library from within its own callback is the point of the test: if the start
        // held a lock that lorvik_online() needs too, the start would not return.
        s_answeredWithin = lorvik_online();
    };
    // The start runs on a detached thread, and the promise is shared with it. A start that hangs
    // then fails the test after five minutes, where a join would block for good, and the promise
    // stays alive for a thread that outlasts the test.
    auto started = std::make_shared<std::promise<std::pair<int32_t, lorvik_ingest_handle>>>();
    std::thread([started, status] {
        lorvik_ingest_handle instance = nullptr;
        const int32_t result = lorvik_ingest_start("cfg-again", "{}", status, &instance);
        started->set_value({result, instance});
    }).detach();
    auto future = started->get_future();
    ASSERT_EQ(future.wait_for(5min), std::future_status::ready) << "the start never returned";
    const auto [result, instance] = future.get();
    EXPECT_EQ(result, LORVIK_ERROR_NONE);
    EXPECT_EQ(s_statusHeard, kIngestStatusOptIn);
    EXPECT_EQ(s_answeredWithin, LORVIK_ERROR_NONE);
    EXPECT_EQ(lorvik_ingest_stop(instance), LORVIK_ERROR_NONE);
    library.setEndpoint({});
    lorvik_http_setNewSessionCallback(nullptr, nullptr);
    lorvik_http_setDeleteSessionCallback(nullptr, nullptr);
    lorvik_http_setSendRequestCallback(nullptr, nullptr);
    lorvik_http_setCancelRequestCallback(nullptr, nullptr);
}

TEST_F(Ingest, TheClientStartsTheGrowthSdkWhenAskedAndOnlyLogsAStartThatFails) {
    // The growth SDK's double writes its calls to this file, and it finds the path through the
    // environment, so the variables have to be set before the client starts it. The cache is moved
    // into the test's folder too, which keeps the run out of the user's own.
    const auto record = m_folder / "growth-calls.jsonl";
    ::setenv("GROWTH_DOUBLE_RECORD", record.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
    auto& client = LorvikClient::instance();
    LorvikClient::Endpoint endpoint;
    endpoint.url = m_server.url("/ingest");
    endpoint.consent = true;
    endpoint.spoolPath = m_spool;
    client.setEndpoint(endpoint);
    test::LogCapture log;
    IngestOptions options;
    const int start = static_cast<int>(BrioMode::Start);

    // Nowhere to find the library: the start fails, and ingestion starts all the same.
    BrioClientConfig missing{.applicationName = "Formwell", .extraLibraryFolder = m_folder.string()};
    EXPECT_TRUE(client.initialize("key", "service", "service", nullptr, 1, {}, options, start, missing, false, false));
    EXPECT_EQ(log.count(R"(Error starting up ZRP: {"code":"extensionNotInitialized","message":""})"), 1);
    client.shutdown();

    // The macro names the library file of the double, while the client wants the folder to search,
    // hence the parent path.
    const BrioClientConfig found{
        .applicationName = "Formwell",
        .applicationId = "FWL",
        .version = "3.1",
        .locale = "en_US",
        .developmentId = "dev",
        .stagingId = "stage",
        .productionId = "prod",
        .extraLibraryFolder = std::filesystem::path(GROWTH_DOUBLE_LIBRARY).parent_path().string()};
    EXPECT_TRUE(client.initialize("key", "service", "service", nullptr, 1, {}, options, start, found, false, false));
    // Still the one line from the first attempt, so the second start added no failure.
    EXPECT_EQ(log.count("Error starting up ZRP"), 1);
    client.shutdown();
    client.setEndpoint({});

    std::vector<nlohmann::json> startups, shutdowns;
    std::ifstream in(record);
    // Each line is a JSON object, and its "text" may be JSON once more: the startup's is parsed
    // again so that it can be compared by key, while the shutdown's is kept as text.
    for (std::string line; std::getline(in, line);) {
        const auto call = nlohmann::json::parse(line);
        const std::string kind = call.value("call", "");
        if (kind == "startup") startups.push_back(nlohmann::json::parse(call.value("text", "")));
        if (kind == "shutdown") shutdowns.push_back(call.value("text", ""));
    }
    // There were two starts of the client, but the one without a library to load did not get as
    // far as the double.
    ASSERT_EQ(startups.size(), 1u);
    EXPECT_EQ(startups[0]["application"],
              nlohmann::json(
                  {{"code", "FWL"}, {"name", "Formwell"}, {"version", "3.1"}, {"language", "en_US"}, {"apiKey", ""}}));
    EXPECT_EQ(startups[0]["zrpAppIds"],
              nlohmann::json({{"Development", "dev"}, {"Staging", "stage"}, {"Production", "prod"}}));
    EXPECT_EQ(startups[0]["loadLibraryPaths"], nlohmann::json::array({*found.extraLibraryFolder}));
    // The client's stop takes the growth SDK down with it.
    EXPECT_EQ(shutdowns, std::vector<nlohmann::json>{R"({"cause":"App Exit"})"});
    ::unsetenv("GROWTH_DOUBLE_RECORD");
}

/// The client starts the stand-in growth SDK, which answers the parameters request with its own keys and sends one
/// event for ingestion as soon as it is listened for.
class GrowthIngestion : public Ingest {
protected:
    // The base comes first because the record and the cache lie in the folder that it creates.
    void SetUp() override {
        Ingest::SetUp();
        m_record = m_folder / "growth-calls.jsonl";
        ::setenv("GROWTH_DOUBLE_RECORD", m_record.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        const nlohmann::json parameters = {{"lorvik",
                                            {{"configurationGuid", "cfg-1"},
                                             {"projectKey", "growth-project"},
                                             {"apiKey", "growth-key"},
                                             {"environment", "Production"}}}};
        // The reply is JSON text inside the JSON script, as the double hands it on as a string.
        // The event under "fire" is number 1, so the tests count their own from 2.
        const nlohmann::json script = {{"reply", nlohmann::json{{"data", {{"value", parameters}}}}.dump()},
                                       {"fire",
                                        {{{"type", "com.orvel.eventType.brioCore"},
                                          {"source", "com.orvel.eventSource.lorvik"},
                                          {"text", eventText(1)}}}}};
        ::setenv("GROWTH_DOUBLE_SCRIPT", script.dump().c_str(), 1);
    }
    // The SDK is ended first, while the endpoint, the variables and the folder with its record are
    // still there. The base goes last, as it deletes that folder.
    void TearDown() override {
        zrp::shutdown("test over");
        LorvikClient::instance().setEndpoint({});
        ::unsetenv("GROWTH_DOUBLE_SCRIPT");
        ::unsetenv("GROWTH_DOUBLE_RECORD");
        Ingest::TearDown();
    }

    // Returns nothing because the fatal assertions need that. Such a failure leaves just this
    // function, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to end with it.
    void startClient(LorvikClient::Endpoint endpoint, bool networkingDisabled) {
        auto& client = LorvikClient::instance();
        endpoint.url = m_server.url("/ingest");
        endpoint.limits.batchInterval = 200ms;
        client.setEndpoint(std::move(endpoint));
        IngestOptions options;
        const BrioClientConfig found{
            .applicationName = "Formwell",
            .extraLibraryFolder = std::filesystem::path(GROWTH_DOUBLE_LIBRARY).parent_path().string()};
        ASSERT_TRUE(client.initialize("key", "service", "service", nullptr, 1, {}, options,
                                      static_cast<int>(BrioMode::Start), found, networkingDisabled, false));
        // The token of the listener for ingestion events is what fire() needs later. It is looked
        // up right after the start without waiting, so the listeners must be registered by the
        // time initialize() returns. A token still at 0 means that none was found.
        for (const auto& call : calls("listener"))
            if (call["source"] == "com.orvel.eventSource.lorvik") m_listener = call["token"];
        ASSERT_NE(m_listener, 0u);
    }
    std::vector<nlohmann::json> calls(const std::string& kind) const { return recorded("call", kind); }
    /// The entries of the stand-in's record whose `key` is `value`.
    std::vector<nlohmann::json> recorded(const std::string& key, const std::string& value) const {
        // The double writes this file while the test reads it, so a line may be incomplete. Such a
        // line is skipped rather than thrown on, and a later poll finds it whole. An entry without
        // the key yields null, which equals no string, and is left out.
        std::vector<nlohmann::json> result;
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);)
            if (auto entry = nlohmann::json::parse(line, nullptr, false); !entry.is_discarded() && entry[key] == value)
                result.push_back(std::move(entry));
        return result;
    }
    /// As the SDK sends an event of its own for ingestion.
    void fire(int number) const {
        const std::string text = eventText(number);
        zrp::CallbackTable::invokeListener(text.c_str(), m_listener);
    }
    // Hides the base's function of the same name, as the SDK's events have another shape. What
    // reaches the endpoint is the part under "data": event 3 arrives as {"n": 3}.
    static std::string eventText(int number) { return nlohmann::json{{"data", {{"n", number}}}}.dump(); }
    /// The SDK's events that reached the endpoint, in the order they arrived.
    std::vector<nlohmann::json> growthEvents() {
        // The application's own batches go to the same endpoint, under another client key, and are
        // passed over. Those of the SDK must carry the project and the configuration that the
        // scripted parameters named.
        std::vector<nlohmann::json> events;
        for (const auto& batch : batches()) {
            if (batch["clientKey"] != "growth-key") continue;
            EXPECT_EQ(batch["service"], "growth-project");
            EXPECT_EQ(batch["attributes"]["configurationGuid"], "cfg-1");
            for (const auto& event : batch["events"])
                events.push_back(event);
        }
        return events;
    }

    std::filesystem::path m_record;
    std::uint64_t m_listener = 0;
};

TEST_F(GrowthIngestion, TheSdksOwnEventsLeaveOnlyWithConsentAndItHearsWhenConsentIsWithdrawn) {
    LorvikClient::Endpoint endpoint;
    endpoint.consent = true;
    ASSERT_NO_FATAL_FAILURE(startClient(endpoint, false));
    const auto startups = calls("startup");
    ASSERT_EQ(startups.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(startups[0]["text"].get<std::string>())["monitoring"]["monitoringPermission"],
              nlohmann::json({{"status", "LORVIK_STATUS_AUTH_OPTIN"}}));

    // The SDK's first event waits for its ingestion, which its answer to the parameters request starts; the events
    // that it sends meanwhile and after go out in order, under its own keys. The first comes from the SDK's thread
    // and the later ones from this one, so these follow it only once it was handed over.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& answer : recorded("answered", "listener"))
            if (answer["token"] == m_listener) return true;
        return false;
    }));
    // Starts at 1 for the event that the double sends by itself. Each poll sends one more until
    // something arrives, so events fall both before and after the start of the SDK's ingestion. If
    // the third poll is the one that succeeds, 2, 3 and 4 were sent and four events are expected.
    int sent = 1;
    ASSERT_TRUE(waitFor([&] {
        fire(++sent);
        return !growthEvents().empty();
    }));
    ASSERT_TRUE(waitFor([&] { return growthEvents().size() == static_cast<std::size_t>(sent); }));
    const auto events = growthEvents();
    // Event n must be at index n - 1, which rules out loss, repetition and a change of order in
    // one comparison.
    for (int n = 1; n <= sent; ++n)
        EXPECT_EQ(events[static_cast<std::size_t>(n - 1)], nlohmann::json({{"n", n}}));

    // Withdrawn consent ends the SDK's ingestion at once and tells the SDK.
    LorvikClient::instance().withdraw();
    const auto dispatches = calls("dispatch");
    ASSERT_FALSE(dispatches.empty());
    const auto update = nlohmann::json::parse(dispatches.back()["text"].get<std::string>());
    EXPECT_EQ(update["name"], "Update Monitoring Permission");
    EXPECT_EQ(update["data"], nlohmann::json({{"permission", {{"status", "LORVIK_STATUS_AUTH_OPTOUT"}}}}));
    // Taken after the withdrawal, so a request that was already under way does not count against
    // the check. The event that follows has the number 0, used nowhere else in this test.
    const int before = requests();
    fire(0);
    // The shutdown stops the SDK's ingestion after sending what it holds, so an event still held would arrive here.
    zrp::shutdown("test over");
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(growthEvents().size(), static_cast<std::size_t>(sent));
}

TEST_F(GrowthIngestion, OnceTheSdkAsksToListenItHearsWhatItsIngestionLogs) {
    LorvikClient::Endpoint endpoint;
    endpoint.consent = true;
    ASSERT_NO_FATAL_FAILURE(startClient(endpoint, false));
    // The SDK listens for several kinds of event, and this one is found by its type. Its token is
    // a different one from that of fire().
    std::uint64_t enable = 0;
    for (const auto& call : calls("listener"))
        if (call["type"] == "com.orvel.eventType.enableMonitoringListener") enable = call["token"];
    ASSERT_NE(enable, 0u);
    // The empty object is spelled out so that "data" is an object in the request, where empty
    // braces would give null.
    const std::string request = nlohmann::json{
        {"name", "Enable Monitoring Listener"},
        {"type", "com.orvel.eventType.enableMonitoringListener"},
        {"source", "com.orvel.eventSource.vuskuser"},
        {"id", "request-1"},
        {"data",
         nlohmann::json::object()}}.dump();
    zrp::CallbackTable::invokeListener(request.c_str(), enable);

    int sent = 1;
    ASSERT_TRUE(waitFor([&] {
        fire(++sent);
        return !growthEvents().empty();
    }));
    // The line of the batch that arrived reaches the SDK as a monitoring event of the ingestion's format.
    ASSERT_TRUE(waitFor([&] {
        // The SDK dispatches other events too, so the name is checked before the nested fields are
        // read. The message is compared up to the number alone, because the size of the batch
        // depends on how many polls came before it.
        for (const auto& call : calls("dispatch")) {
            const auto event = nlohmann::json::parse(call["text"].get<std::string>(), nullptr, false);
            if (!event.is_object() || event.value("name", "") != "Dispatch Monitoring Event") continue;
            const auto& data = event["data"];
            if (data["format"] == "com.orvel.lorvik" && data["monitoringEvent"]["level"] == "debug" &&
                data["monitoringEvent"]["message"].get<std::string>().starts_with("Analytics sent a batch of "))
                return true;
        }
        return false;
    }));
    zrp::shutdown("test over");
    LorvikClient::instance().shutdown();
}

TEST_F(GrowthIngestion, TheSdksOwnEventsStayOnTheMachineWhenNetworkingIsDisabled) {
    LorvikClient::Endpoint endpoint;
    endpoint.consent = true;
    ASSERT_NO_FATAL_FAILURE(startClient(endpoint, true));
    // The application's instance, and the SDK's, which its answer to the parameters request starts; both go through
    // the one offline backend.
    ASSERT_TRUE(waitFor([&] { return IngestLibrary::instance().instances() == 2; }));
    // Sent once both instances exist, so they go to the SDK's running ingestion and do not just
    // wait for it. The shutdown would then send what is held, and the count of zero shows that the
    // offline backend kept it from the network.
    for (int n = 2; n <= 5; ++n)
        fire(n);
    zrp::shutdown("test over");
    EXPECT_EQ(requests(), 0);
    LorvikClient::instance().shutdown();
}

} // namespace
} // namespace morvane::analytics
