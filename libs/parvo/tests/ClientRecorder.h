#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/parvo/parvo.h"

namespace parvo::test {

/// What the client of one transfer heard, kept through the transfer's context pointer.
struct ClientRecorder {
    enum class Outcome { pending, completed, failed, cancelled };

    std::mutex mutex;
    std::condition_variable changed;
    Outcome outcome = Outcome::pending;
    int terminalCalls = 0;
    parvo_error error = PARVO_ERROR_NONE;
    std::string errorMessage;
    parvo_http_status status = 0;
    int statusLines = 0;
    std::string body;
    /// How many bytes the response-body callback was given.
    uint64_t bodyBytes = 0;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::string requestBody;
    std::vector<std::pair<std::string, std::string>> requestHeaders;
    unsigned requestHeaderCount = 0; ///< what the header callback reports; may exceed the capacity
    std::vector<std::pair<std::string, std::string>> requestParameters;
    uint64_t overstatedBodyCount = 0; ///< what the request-body callback reports instead of the truth, when set
    /// The body length that the client announces instead of the size of `requestBody`, when set.
    std::optional<uint64_t> announcedBodyLength;
    unsigned timeoutSeconds = 0;
    unsigned resourceTimeoutSeconds = 0;
    bool validateCertificates = true;
    bool throwOnCompletion = false;
    /// A file that the completion reads before it is recorded, into `snapshot`: what a download's target holds when
    /// the client hears that it is complete.
    std::string snapshotOnCompletion;
    std::string snapshot;
    /// Called from the progress callback with the bytes transferred so far, on the engine's thread.
    std::function<void(uint64_t transferred)> onProgress;
    /// Called from the status-line callback and from the completion callback, on the engine's thread.
    std::function<void(parvo_http_status status)> onStatusLine;
    std::function<void()> onCompletion;
    /// Called from the response-body callback with the bytes received so far, on the engine's thread.
    std::function<void(uint64_t received)> onBody;
    /// The bytes transferred and the total of the last progress call.
    std::pair<uint64_t, uint64_t> lastProgress;
    bool destroyOnCompletion = false;
    parvo_handle* engineToDestroy = nullptr;
    parvo_error destroyResult = -1;

    void finish(Outcome how) {
        std::lock_guard lock(mutex);
        ++terminalCalls;
        if (outcome == Outcome::pending) outcome = how;
        changed.notify_all();
    }

    /// Waits for the status line of the reply; answers whether it came.
    bool waitForStatusLine(std::chrono::seconds limit = std::chrono::minutes(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return statusLines > 0; });
    }

    /// Waits for the terminal callback, then a little longer so that a second one would be seen.
    Outcome wait(std::chrono::seconds limit = std::chrono::minutes(5)) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return outcome != Outcome::pending; });
        changed.wait_for(lock, std::chrono::milliseconds(50), [] { return false; });
        return outcome;
    }
};

/// The C callbacks, each forwarding to the recorder in the context.
void registerRecorderCallbacks(parvo_handle engine);

/// While it lives, the engine's assertion hook collects the text of every assertion that fails, on any thread.
class FailedAssertions {
public:
    FailedAssertions();
    ~FailedAssertions();
    FailedAssertions(const FailedAssertions&) = delete;
    FailedAssertions& operator=(const FailedAssertions&) = delete;

    std::vector<std::string> list() const;
};

} // namespace parvo::test
