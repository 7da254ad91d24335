#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace nerisupport {

/// Receives each finished message of one level. An empty function silences the level.
using LogSink = std::function<void(const std::string&)>;

/// One level of the log context: its sink and the lock held while the sink is replaced or copied.
class LogPort {
public:
    LogPort() = default;

private:
    /// Writes the message and a newline to the standard output, whole, under the process-wide console lock.
    static void console_printout_sink(const std::string& message);

    std::mutex m_mutex;
    LogSink m_sink = &LogPort::console_printout_sink;

    friend class MLLogContextInit;
    friend class LogMessage;
};

/// The process-wide log context: an error, a warning, an info and a verbose level. It exists while an
/// `MLLogContextInit` does.
class LogContextSingleton {
public:
    LogPort error;
    LogPort warning;
    LogPort info;
    LogPort verbose;

private:
    /// The owner of the context; null while there is none. Not guarded: the context is made and dropped while no
    /// other thread logs.
    static std::unique_ptr<LogContextSingleton>& instance_ptr();

    friend class MLLogContextInit;
    friend LogPort& log_port(LogPort LogContextSingleton::* level);
};

/// Holding one brings the log context to life, with every level printing to the console; its destruction ends it.
class MLLogContextInit {
public:
    /// Throws `PreconditionViolated` while another context lives; that one keeps its sinks.
    MLLogContextInit();
    ~MLLogContextInit();
    MLLogContextInit(const MLLogContextInit&) = delete;
    MLLogContextInit& operator=(const MLLogContextInit&) = delete;

    void set_log_sink_error(LogSink sink) const;
    void set_log_sink_warning(LogSink sink) const;
    void set_log_sink_info(LogSink sink) const;
    void set_log_sink_verbose(LogSink sink) const;

private:
    static void set_sink(LogPort& port, LogSink sink);
};

/// One message: the text streamed into it goes, when it is destroyed, to the sink that its level had when it was
/// made, called with no lock held.
class LogMessage {
public:
    explicit LogMessage(LogPort& port) {
        const std::lock_guard lock(port.m_mutex);
        m_sink = port.m_sink;
    }
    ~LogMessage() {
        if (m_sink) m_sink(m_text.str());
    }
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    template <typename Value>
    LogMessage& operator<<(const Value& value) {
        m_text << value;
        return *this;
    }
    LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        m_text << manipulator;
        return *this;
    }

private:
    LogSink m_sink;
    std::ostringstream m_text;
};

/// The port of `level` in the current context. Throws `std::runtime_error` when there is no context.
inline LogPort& log_port(LogPort LogContextSingleton::* level) {
    const std::unique_ptr<LogContextSingleton>& context = LogContextSingleton::instance_ptr();
    if (!context) {
        throw std::runtime_error(
            "Global Log Context either not initialized yet or already shut down! nerisupport::MLLogContextInit must "
            "be instantiated");
    }
    return (*context).*level;
}

inline LogPort& log_error_port() {
    return log_port(&LogContextSingleton::error);
}
inline LogPort& log_warning_port() {
    return log_port(&LogContextSingleton::warning);
}
inline LogPort& log_info_port() {
    return log_port(&LogContextSingleton::info);
}
inline LogPort& log_verbose_port() {
    return log_port(&LogContextSingleton::verbose);
}

} // namespace nerisupport

/// Streams one message to a level: `ML_LOG_ERROR << "text " << value;`.
#define ML_LOG_ERROR ::nerisupport::LogMessage(::nerisupport::log_error_port())
#define ML_LOG_WARNING ::nerisupport::LogMessage(::nerisupport::log_warning_port())
#define ML_LOG_INFO ::nerisupport::LogMessage(::nerisupport::log_info_port())
#define ML_LOG_VERBOSE ::nerisupport::LogMessage(::nerisupport::log_verbose_port())
