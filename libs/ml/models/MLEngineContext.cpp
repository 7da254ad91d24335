#include "libs/ml/models/MLEngineContext.h"

#include "libs/ml/runtime/QuorraClient.h"

namespace ml_engine {

MLEngineContext::MLEngineContext() {
    {
        const OrvelQuorra::QuorraConfig config;
        m_client = std::make_unique<OrvelQuorra::QuorraClientInitTerm>(config);
    }
    // A throw here unwinds `m_client`, which stops the client again.
    m_log_context = std::make_unique<nerisupport::MLLogContextInit>();
}

MLEngineContext::~MLEngineContext() {
    m_log_context.reset();
    m_client.reset();
}

void MLEngineContext::set_log_sink_error(nerisupport::LogSink sink) const {
    m_log_context->set_log_sink_error(std::move(sink));
}

void MLEngineContext::set_log_sink_warning(nerisupport::LogSink sink) const {
    m_log_context->set_log_sink_warning(std::move(sink));
}

void MLEngineContext::set_log_sink_info(nerisupport::LogSink sink) const {
    m_log_context->set_log_sink_info(std::move(sink));
}

void MLEngineContext::set_log_sink_verbose(nerisupport::LogSink sink) const {
    m_log_context->set_log_sink_verbose(std::move(sink));
}

} // namespace ml_engine
