#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ml_engine {
class MLEngineContext;
}

namespace morvane {

/// An object that a user of the ML engine keeps with it by name, such as the shape search's database. It lives until
/// the engine shuts down.
class MLEngineDataBlob {
public:
    virtual ~MLEngineDataBlob();
};

/// The program's one ML engine context and what its users keep with it. Made on first use, by whichever of its users
/// comes first.
struct MLEngineState {
    /// Empty until the first request; emptied at shutdown.
    std::shared_ptr<ml_engine::MLEngineContext> context;
    std::unordered_map<std::string, std::shared_ptr<MLEngineDataBlob>> dataBlobs;
    /// Set once by the shutdown, never cleared.
    std::atomic<bool> shutDown{false};
    /// Held while the context is made or dropped and while the blobs are read or changed: the shape search asks from
    /// the async pool and the main thread at once.
    std::mutex mutex;
};

MLEngineState& mlEngineState();

/// The context, made on the first call with the library's four log levels routed into the engine log (its errors at
/// Fatal). Throws `std::runtime_error` after `_mlEngineShutDown`; a failed construction stores nothing and throws,
/// so that a later call tries again. Any thread.
std::shared_ptr<ml_engine::MLEngineContext> _mlEngineInitContext();

/// Marks the engine shut down, drops the blobs and the context. The application's destructor calls it, on the main
/// thread; a caller that still holds the context keeps it alive.
void _mlEngineShutDown();

/// The blob kept under `name`, or null.
std::shared_ptr<MLEngineDataBlob> findMlEngineDataBlob(const std::string& name);
/// Keeps `blob` under `name`, replacing what was there.
void keepMlEngineDataBlob(const std::string& name, std::shared_ptr<MLEngineDataBlob> blob);

/// The blob kept under `name` when it is a `Blob`, else null.
template <class Blob>
std::shared_ptr<Blob> findMlEngineDataBlob(const std::string& name) {
    return std::dynamic_pointer_cast<Blob>(findMlEngineDataBlob(name));
}

} // namespace morvane
