#pragma once

#include <memory>

#include "libs/ml/support/MLLogContext.h"

namespace OrvelQuorra {
class QuorraClientInitTerm;
}

namespace ml_engine {

/// The process-wide context of the model library: while it lives the runtime client is started and the log context
/// exists. Create one before the first model and destroy it after the last; a second one at the same time throws.
class MLEngineContext {
public:
    /// Starts the runtime client, then creates the log context with every level printing to the standard output.
    /// Throws `OrvelQuorra::Exception` while a client is started, and `nerisupport::PreconditionViolated` while a log
    /// context exists (the client is stopped again).
    MLEngineContext();
    /// Deletes the log context with its sinks, then stops the client.
    ~MLEngineContext();
    MLEngineContext(const MLEngineContext&) = delete;
    MLEngineContext& operator=(const MLEngineContext&) = delete;

    /// Each replaces the sink of its level, from any thread. An empty sink silences the level. A sink receives each
    /// statement's whole text, on the thread that logs, possibly from several threads at once, and must not throw.
    void set_log_sink_error(nerisupport::LogSink sink) const;
    void set_log_sink_warning(nerisupport::LogSink sink) const;
    void set_log_sink_info(nerisupport::LogSink sink) const;
    void set_log_sink_verbose(nerisupport::LogSink sink) const;

private:
    std::unique_ptr<OrvelQuorra::QuorraClientInitTerm> m_client;
    std::unique_ptr<nerisupport::MLLogContextInit> m_log_context;
};

} // namespace ml_engine
