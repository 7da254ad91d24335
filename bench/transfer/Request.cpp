// Sequential 1 KiB POSTs through the engine's C interface, as the analytics transport sends them, with and without
// keep-alive.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackNginx.h"
#include "libs/parvo/parvo.h"

namespace morvane::bench {
namespace {

// Shared between the sending loop and the engine's callbacks, which receive it as their context
// pointer. One object serves all the requests of a benchmark, so the counts add up across them.
struct Exchange {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    int failed = 0;
    parvo_http_status status = 0;
};

// Completion, error and cancellation all end here. Failures raise the finished count too, so the
// sending loop wakes up whatever the outcome.
void endExchange(void* context, bool failed) {
    auto& exchange = *static_cast<Exchange*>(context);
    std::lock_guard lock(exchange.mutex);
    exchange.finished += 1;
    exchange.failed += failed;
    exchange.done.notify_one();
}

const std::string& requestBody() {
    static const std::string body(kRequestBodyBytes, 'r');
    return body;
}

// Builds an engine with every callback the benchmark relies on. The lambdas capture nothing, since
// a C interface takes plain function pointers; what they need comes through the context.
parvo_handle makeEngine(bool keepAlive) {
    // The braces zero every field that is not set below.
    parvo_configuration configuration{};
    configuration.workerPoolLowerLimit = 1;
    configuration.workerPoolUpperLimit = 2;
    configuration.persistentConnections = keepAlive ? 1 : 0;
    configuration.logOutputOff = 1;
    parvo_handle engine = parvoCreate(&configuration);
    parvoRegisterCompletionCallback(engine, [](parvo_handle, void* context) { endExchange(context, false); });
    parvoRegisterErrorCallback(
        engine, [](parvo_handle, parvo_error, const char*, void* context) { endExchange(context, true); });
    parvoRegisterCancellationCallback(engine, [](parvo_handle, void* context) { endExchange(context, true); });
    parvoRegisterStatusLineCallback(engine, [](parvo_handle, const char*, parvo_http_status status, const char*,
                                               void* context) { static_cast<Exchange*>(context)->status = status; });
    parvoRegisterResponseBodyCallback(engine, [](parvo_handle, uint64_t, const void*, uint64_t, void*) {});
    parvoRegisterRequestBodyCallback(
        engine,
        [](parvo_handle, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size, void*) {
            // Supplies the part of the body from position onwards, at most size bytes. For the
            // 1024-byte body, position 1000 with a 4096-byte buffer gives 24 bytes, and position
            // 1024 gives 0.
            const std::string& body = requestBody();
            *supplied = std::min<uint64_t>(size, body.size() - std::min<uint64_t>(position, body.size()));
            std::memcpy(buffer, body.data() + position, *supplied);
        },
        [](parvo_handle, uint64_t* length, void*) { *length = requestBody().size(); });
    return engine;
}

void request(benchmark::State& state, bool keepAlive) {
    LoopbackNginx server;
    if (!server.running()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    parvo_handle engine = makeEngine(keepAlive);
    const std::string url = server.url("/ingest");
    Exchange exchange;
    for (auto _ : state) {
        for (int i = 0; i < kSequentialRequests; ++i) {
            parvo_async_token token = 0;
            parvoSendRequest(engine, PARVO_HTTP_POST, url.c_str(), PARVO_PRIORITY_NORMAL, 0, &exchange, &token);
            std::unique_lock lock(exchange.mutex);
            // Waits for request i to end before the next is sent, which keeps the requests
            // sequential. The count is tested under the lock, so an end that comes before the wait
            // is not missed.
            exchange.done.wait(lock, [&] { return exchange.finished > i; });
        }
        state.PauseTiming();
        // Without this reset the count would still be 2000 in the next iteration, and every wait
        // would pass at once.
        exchange.finished = 0;
        state.ResumeTiming();
    }
    // Destroyed while the exchange is still in scope, since the callbacks hold a pointer to it.
    parvoDestroy(&engine);
    // Failures are summed over all the requests, while the status is that of the last response.
    if (exchange.failed != 0 || exchange.status != 200) state.SkipWithError("a request failed");
    state.counters["requests"] = kSequentialRequests;
}

BENCHMARK_CAPTURE(request, closing, false)->Name("parvo_request/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(request, keep_alive, true)->Name("parvo_request_keepalive/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
