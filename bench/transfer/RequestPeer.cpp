// The same POSTs through libcurl's easy interface with one reused handle: FORBID_REUSE against the engine's default,
// connection reuse against its keep-alive.
#include <curl/curl.h>

#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackNginx.h"

namespace morvane::bench {
namespace {

// libcurl treats any count other than the one it passed in as a write error, so the full size is
// returned. Without a callback the bodies would go to standard output.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void requestPeer(benchmark::State& state, bool keepAlive) {
    LoopbackNginx server;
    if (!server.running()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string body(kRequestBodyBytes, 'r');
    const std::string url = server.url("/ingest");
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer and does not copy the data, so the body must outlive the
    // transfers.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    // With 1 the connection is closed after each transfer, so every POST opens a new one.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, keepAlive ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSequentialRequests; ++i) {
            long status = 0;
            failed += curl_easy_perform(handle) != CURLE_OK;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            // An HTTP error status still counts as a successful transfer for curl_easy_perform, so
            // the code is checked separately. A failed connection adds 2, but only zero or not
            // matters below.
            failed += status != 200;
        }
    }
    curl_easy_cleanup(handle);
    if (failed != 0) state.SkipWithError("a request failed");
    state.counters["requests"] = kSequentialRequests;
}

BENCHMARK_CAPTURE(requestPeer, closing, false)->Name("parvo_request/peer")->Apply(inRealTime);
BENCHMARK_CAPTURE(requestPeer, keep_alive, true)->Name("parvo_request_keepalive/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
