// Building and submitting 10,000 events to a started analytics system on the main thread, with the ingestion
// endpoint on loopback answering every batch, and with it stalling every reply.
#include "bench/analytics/AnalyticsWorkload.h"
#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/ingest/LorvikClient.h"
#include "engine/analytics/ingest/LorvikSystem.h"
#include "tests/support/http/FaultServer.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace morvane::bench {
namespace {

using namespace analytics;

/// Counts what the analytics logger writes in place of its usual sinks while it lives: a full queue or a refused
/// batch writes a line per event, which would bury the results.
class CountedLog {
public:
    CountedLog() : m_sink(std::make_shared<Sink>()) {
        m_previous.swap(analyticsLogger().sinks());
        analyticsLogger().sinks().push_back(m_sink);
    }
    ~CountedLog() { analyticsLogger().sinks().swap(m_previous); }
    CountedLog(const CountedLog&) = delete;
    CountedLog& operator=(const CountedLog&) = delete;

    double warnings() const { return double(m_sink->warnings.load()); }
    double errors() const { return double(m_sink->errors.load()); }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::atomic<std::size_t> warnings{0};
        std::atomic<std::size_t> errors{0};
        void sink_it_(const spdlog::details::log_msg& message) override {
            ++(message.level >= spdlog::level::err ? errors : warnings);
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> m_sink;
    std::vector<spdlog::sink_ptr> m_previous;
};

void submitEvents(benchmark::State& state, bool stalled) {
    // As in the application, whose analytics logger writes only warnings and errors at most.
    analyticsLogger().set_level(spdlog::level::warn);
    const CountedLog log;
    test::FaultServer server;
    if (stalled) server.setRules(R"([{"method": "POST", "path": "/ingest", "fault": {"hang": true}}])");
    const auto spool = std::filesystem::temp_directory_path() / "formwell-bench-analytics-spool.jsonl";
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LorvikClient::Endpoint endpoint;
        endpoint.url = server.url("/ingest");
        endpoint.consent = true;
        endpoint.spoolPath = spool.string();
        LorvikClient::instance().setEndpoint(endpoint);
        auto system = std::make_unique<LorvikSystem>();
        system->initialize(true, false, false, "Desktop", "");
        std::vector<EventTexts> inputs;
        for (int i = 0; i < kEvents; ++i)
            inputs.push_back(eventTexts(i));
        state.ResumeTiming();
        for (const auto& texts : inputs) {
            Event event(texts.workflow, texts.subcategory, texts.type, texts.subtype);
            for (int i = 0; i < kDimensions; ++i)
                event.add(texts.names[i], std::optional<std::string_view>(texts.values[i]), kDimensionsScope);
            system->submit(event);
        }
        state.PauseTiming();
        held = std::max(held, LorvikClient::instance().service()->heldBytes());
        // The quit is not timed, nor its wait for a stalled endpoint.
        LorvikClient::instance().service()->stop(std::chrono::steady_clock::now());
        system.reset();
        std::filesystem::remove(spool);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(held);
    state.counters["warnings"] = log.warnings();
    state.counters["errors"] = log.errors();
}

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(submitEvents, answering, false)->Name("analytics_submit/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(submitEvents, stalled, true)->Name("analytics_stalled/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(submitEvents, answering, false)->Name("analytics_stalled/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
