/*
 * Holds the process's one log context and swaps the sinks of its levels. MLLogContextInit fills
 * the static pointer and later empties it, and its setters reach a LogPort through that pointer.
 * The port's mutex is shared with LogMessage, which copies the sink when it is made, so a message
 * begun before a swap still goes to the old sink.
 */
#include "libs/ml/support/MLLogContext.h"

#include <iostream>

#include "libs/ml/support/MLCondition.h"

namespace nerisupport {
namespace {

/// Keeps the console sink's messages whole when several levels or threads print at once.
std::mutex consoleLock;

} // namespace

void LogPort::console_printout_sink(const std::string& message) {
    const std::lock_guard lock(consoleLock);
    std::cout << message << '\n';
}

std::unique_ptr<LogContextSingleton>& LogContextSingleton::instance_ptr() {
    static std::unique_ptr<LogContextSingleton> instance;
    return instance;
}

MLLogContextInit::MLLogContextInit() {
    // A throw here leaves this object unconstructed, so its destructor never runs and cannot drop
    // the living context.
    ML_CONDITION(LogContextSingleton::instance_ptr() == nullptr,
                 "Global LogContextSingleton instance is not meant to be initialized multiple times");
    LogContextSingleton::instance_ptr() = std::make_unique<LogContextSingleton>();
}

MLLogContextInit::~MLLogContextInit() {
    // Moving the owner out empties the static pointer first, so log_port already finds no context
    // while the old sinks are destroyed.
    const std::unique_ptr<LogContextSingleton> context = std::move(LogContextSingleton::instance_ptr());
}

void MLLogContextInit::set_sink(LogPort& port, LogSink sink) {
    LogSink replacement = std::move(sink);
    const std::lock_guard lock(port.m_mutex);
    port.m_sink = std::move(replacement);
}

void MLLogContextInit::set_log_sink_error(LogSink sink) const {
    set_sink(LogContextSingleton::instance_ptr()->error, std::move(sink));
}
void MLLogContextInit::set_log_sink_warning(LogSink sink) const {
    set_sink(LogContextSingleton::instance_ptr()->warning, std::move(sink));
}
void MLLogContextInit::set_log_sink_info(LogSink sink) const {
    set_sink(LogContextSingleton::instance_ptr()->info, std::move(sink));
}
void MLLogContextInit::set_log_sink_verbose(LogSink sink) const {
    set_sink(LogContextSingleton::instance_ptr()->verbose, std::move(sink));
}

} // namespace nerisupport
