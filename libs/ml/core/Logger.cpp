#include "libs/ml/core/Logger.h"

#include <atomic>
#include <iostream>

#include "libs/ml/core/LogProcessors.h"

namespace OrvelQuorra {
namespace {

std::atomic<bool> instanceCreated = false;
std::atomic<bool> instanceAlive = false;
/// `Report` calls under way on this thread.
thread_local int reportDepth = 0;

bool isErrorEntry(const LogEntry& entry) {
    constexpr auto kErrorBits =
        static_cast<uint16_t>(LogProcessorTarget::Error) | static_cast<uint16_t>(LogProcessorTarget::Alert);
    return (static_cast<uint16_t>(entry.target) & kErrorBits) != 0 || entry.severity >= LogSeverity::Error;
}

/// The processor for entries while none is installed: debug lines on the standard output, timed from its creation.
const std::shared_ptr<ILogProcessor>& fallbackProcessor() {
    static const std::shared_ptr<ILogProcessor> fallback = std::make_shared<LogProcessorFormatter<DebugLogFormat>>(
        std::make_shared<LogProcessorOStream>(), std::chrono::system_clock::now());
    return fallback;
}

struct DepthGuard {
    DepthGuard() { ++reportDepth; }
    ~DepthGuard() { --reportDepth; }
};

} // namespace

std::unique_ptr<Logger> Logger::sLogger;

Logger& Logger::GetInstance() {
    static std::once_flag created;
    std::call_once(created, &Logger::CreateInstancePtr);
    return *sLogger;
}

void Logger::CreateInstancePtr() {
    sLogger.reset(new Logger());
    sLogger->m_processInstance = true;
    instanceCreated = true;
    instanceAlive = true;
}

Logger::~Logger() {
    if (m_processInstance) instanceAlive = false;
}

Logger& Logger::operator=(const Logger& other) {
    if (this == &other) return *this;
    const std::scoped_lock lock(m_mutex, other.m_mutex);
    errorMessages = other.errorMessages;
    defaultProcessor = other.defaultProcessor;
    return *this;
}

void Logger::SetDefaultLogProcessor(const std::shared_ptr<ILogProcessor>& processor) {
    const std::lock_guard lock(m_mutex);
    defaultProcessor = processor;
}

void Logger::Report(const LogEntry& entry) {
    const DepthGuard depth;
    if (reportDepth > kMaxReportDepth) return;
    if (isErrorEntry(entry)) {
        const std::lock_guard lock(m_mutex);
        if (errorMessages.size() >= kHeldErrorMessages) errorMessages.erase(errorMessages.begin());
        errorMessages.push_back(entry.message);
    }
    const std::shared_ptr<ILogProcessor> processor = GetLogProcessor();
    try {
        processor->Process(entry);
    } catch (...) {
        // A processor's failure must not reach the code that reported.
    }
}

bool Logger::GenerateLogEntry(LogEntry& entry, const std::string& message, LogProcessorTarget target,
                              LogSeverity severity, uint64_t tag) {
    entry.message = message;
    entry.target = target;
    entry.severity = severity;
    entry.tag = tag;
    entry.timestamp = std::chrono::system_clock::now();
    return true;
}

uint64_t Logger::GetErrorCount() {
    const std::lock_guard lock(m_mutex);
    return errorMessages.size();
}

std::string Logger::GetErrorMessageAt(uint64_t index) const {
    const std::lock_guard lock(m_mutex);
    return index < errorMessages.size() ? errorMessages[index] : std::string();
}

void Logger::ClearErrorMessages() {
    const std::lock_guard lock(m_mutex);
    errorMessages.clear();
}

std::shared_ptr<ILogProcessor> Logger::GetLogProcessor() {
    {
        const std::lock_guard lock(m_mutex);
        if (defaultProcessor) return defaultProcessor;
    }
    return fallbackProcessor();
}

void _Report_(bool toConsole, LogProcessorTarget target, LogSeverity severity, const std::string& message) {
    LogEntry entry;
    Logger::GenerateLogEntry(entry, message, target, severity, ~uint64_t{0});
    if (toConsole || (instanceCreated && !instanceAlive)) {
        LogProcessorOStream(std::cout).Process(entry);
        return;
    }
    Logger::GetInstance().Report(entry);
}

} // namespace OrvelQuorra
