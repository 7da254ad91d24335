/*
 * Holds one process-wide state, a function-local static, in which a context and the named blobs
 * share a single mutex. The first request builds the context under that mutex and wires its log
 * sinks; later requests get the same pointer. Shutdown is one-way: the flag it sets makes each
 * later context request throw, while a blob lookup then just finds nothing.
 */
#include "engine/ml/MLEngine.h"

#include <stdexcept>

#include "engine/core/Log.h"
#include "libs/ml/models/MLEngineContext.h"

namespace morvane {

namespace {

void installSinks(const ml_engine::MLEngineContext& context) {
    context.set_log_sink_info(
        [](const std::string& text) { Logger::log(LogLevel::Info, "ML Engine (Info): {}", text); });
    // The library's errors are the engine's Fatal lines; Fatal only labels a line, it stops nothing.
    context.set_log_sink_error(
        [](const std::string& text) { Logger::log(LogLevel::Fatal, "ML Engine (Error): {}", text); });
    context.set_log_sink_warning(
        [](const std::string& text) { Logger::log(LogLevel::Warning, "ML Engine (Warning): {}", text); });
    context.set_log_sink_verbose(
        [](const std::string& text) { Logger::log(LogLevel::Verbose, "ML Engine (Verbose): {}", text); });
}

} // namespace

MLEngineDataBlob::~MLEngineDataBlob() = default;

MLEngineState& mlEngineState() {
    static MLEngineState state;
    return state;
}

std::shared_ptr<ml_engine::MLEngineContext> _mlEngineInitContext() {
    MLEngineState& state = mlEngineState();
    const std::lock_guard lock(state.mutex);
    if (state.shutDown.load()) {
        throw std::runtime_error("MLEngineContext is shut down, this should never be called after _mlEngineShutDown()");
    }
    if (!state.context) {
        auto context = std::make_shared<ml_engine::MLEngineContext>();
        // Construction comes before this assignment, so a constructor that throws leaves the state
        // empty for the next attempt.
        state.context = context;
        installSinks(*context);
    }
    return state.context;
}

void _mlEngineShutDown() {
    MLEngineState& state = mlEngineState();
    // Set before the lock is taken: a request that already passed its check finishes first, and
    // the swap below takes its context too, while one that gets the mutex later sees the flag.
    state.shutDown.exchange(true);
    std::unordered_map<std::string, std::shared_ptr<MLEngineDataBlob>> blobs;
    std::shared_ptr<ml_engine::MLEngineContext> context;
    {
        const std::lock_guard lock(state.mutex);
        blobs.swap(state.dataBlobs);
        context.swap(state.context);
    }
    // Released outside the lock, blobs first: their destructors may still log through the context.
    blobs.clear();
    context.reset();
}

std::shared_ptr<MLEngineDataBlob> findMlEngineDataBlob(const std::string& name) {
    MLEngineState& state = mlEngineState();
    const std::lock_guard lock(state.mutex);
    const auto found = state.dataBlobs.find(name);
    return found == state.dataBlobs.end() ? nullptr : found->second;
}

void keepMlEngineDataBlob(const std::string& name, std::shared_ptr<MLEngineDataBlob> blob) {
    MLEngineState& state = mlEngineState();
    const std::lock_guard lock(state.mutex);
    // A replaced blob whose last reference was here is destroyed with the mutex held, so its
    // destructor must not call these functions.
    state.dataBlobs[name] = std::move(blob);
}

} // namespace morvane
