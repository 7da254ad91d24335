#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OrvelQuorra {

/// Routing bits of an entry; an entry with either of the two lowest bits set is an error entry.
enum class LogProcessorTarget : uint16_t {
    None = 0,
    Error = 1,
    Alert = 2,
    Trace = 4,
};

/// How grave an entry is; `Error` and above make an error entry.
enum class LogSeverity : int32_t {
    Verbose = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Fatal = 4,
};

struct LogEntry {
    std::string message;
    LogProcessorTarget target = LogProcessorTarget::None;
    LogSeverity severity = LogSeverity::Verbose;
    /// The producer's number; `_Report_` gives all ones, which the debug format prints as -1.
    uint64_t tag = 0;
    std::chrono::system_clock::time_point timestamp;
};

/// Receives the logger's entries. Shared through `std::shared_ptr`.
class ILogProcessor {
public:
    virtual ~ILogProcessor() = default;
    virtual void Process(const LogEntry& entry) = 0;
};

/// The SDK's process-wide logger: holds the 17 most recent error messages and hands every entry to the installed
/// processor, or, with none installed, to a formatter that writes to the standard output. Any thread may report.
class Logger {
public:
    static Logger& GetInstance();

    Logger& operator=(const Logger& other);
    ~Logger();

    /// An empty pointer removes the processor.
    void SetDefaultLogProcessor(const std::shared_ptr<ILogProcessor>& processor);
    /// Holds the message of an error entry and dispatches the entry. An entry reported while nine reports are under
    /// way on the same thread (a processor that reports from `Process`) is dropped; what a processor throws is
    /// discarded.
    void Report(const LogEntry& entry);
    static bool GenerateLogEntry(LogEntry& entry, const std::string& message, LogProcessorTarget target,
                                 LogSeverity severity, uint64_t tag);

    uint64_t GetErrorCount();
    /// Oldest first; empty past the held messages.
    std::string GetErrorMessageAt(uint64_t index) const;
    void ClearErrorMessages();

    /// Owns the instance until the library's static objects are destroyed.
    static std::unique_ptr<Logger> sLogger;

    /// How many error messages are held at most.
    static constexpr size_t kHeldErrorMessages = 17;
    /// Reports under way on one thread beyond which an entry is dropped.
    static constexpr int kMaxReportDepth = 9;

private:
    Logger() = default;
    /// A copy holds no messages and no processor.
    Logger(const Logger&) {}
    static void CreateInstancePtr();
    std::shared_ptr<ILogProcessor> GetLogProcessor();

    mutable std::mutex m_mutex;
    std::vector<std::string> errorMessages;
    std::shared_ptr<ILogProcessor> defaultProcessor;
    /// Whether this is the instance that `sLogger` owns, whose end `_Report_` notices.
    bool m_processInstance = false;
};

/// Reports `message`: straight to the standard output, unformatted, when `toConsole` is set or the logger is already
/// gone at process end; otherwise through the logger, with the tag all ones.
void _Report_(bool toConsole, LogProcessorTarget target, LogSeverity severity, const std::string& message);

} // namespace OrvelQuorra
