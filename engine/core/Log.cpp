#include "engine/core/Log.h"

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "engine/core/EnumTable.h"
#include "engine/core/File.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

constexpr const char* kLevelNames[] = {"Fatal", "Severe", "Warning", "Info", "Debug", "Verbose"};
constexpr int32_t kLevelCount = std::size(kLevelNames);

/// Room after a line, in which a sink may put a line break and a NUL.
constexpr size_t kSpareBytes = 2;
constexpr size_t kInlineLineLength = 500;
using LineBuffer = fmt::basic_memory_buffer<char, kInlineLineLength + kSpareBytes>;

struct Outputs {
    std::shared_mutex mutex; ///< Shared while a line is written; exclusive while the members below change.
    std::vector<LogSink*> sinks;
    std::unique_ptr<File> fallback;
    std::mutex fallbackWriteMutex;
};

/// Never destroyed, so that static destructors may log.
Outputs& outputs() {
    static Outputs& instance = *new Outputs;
    return instance;
}

thread_local bool holdsOutputs = false;

/// Holds the outputs for the calling thread, unless it already does: a sink may log.
template <class Lock>
class OutputsLock {
public:
    OutputsLock() {
        if (!std::exchange(holdsOutputs, true)) m_lock = Lock(outputs().mutex);
    }
    ~OutputsLock() { holdsOutputs = !m_lock.owns_lock(); }

private:
    Lock m_lock;
};

using ReadLock = OutputsLock<std::shared_lock<std::shared_mutex>>;
using WriteLock = OutputsLock<std::unique_lock<std::shared_mutex>>;

void formatLine(LineBuffer& line, LogLevel level, fmt::string_view format, fmt::format_args args) {
    try {
        fmt::format_to(fmt::appender(line), "[{}]: ", logLevelName(level)[0]);
        fmt::vformat_to(fmt::appender(line), format, args);
    } catch (const fmt::format_error& error) {
        line.clear();
        fmt::format_to(fmt::appender(line), "[?]: OOPS: {}", error.what());
    }
}

void writeToSink(LogSink& sink, LogLevel level, LineBuffer& line) {
    const size_t length = line.size();
    if (length + kSpareBytes > std::numeric_limits<int>::max()) return;
    line.reserve(length + kSpareBytes);
    std::fill_n(line.data() + length, kSpareBytes, '\0');
    sink.write(level, line.data(), static_cast<int>(length), static_cast<int>(length + kSpareBytes));
}

void replayFallbackLog(LogSink& sink) {
    logInfo("Close fallback log");
    const std::unique_ptr<File> file = std::move(outputs().fallback);
    LineBuffer history;
    history.push_back('\n');
    history.append(file->readAll());
    writeToSink(sink, LogLevel::Debug, history);
}

} // namespace

const char* logLevelName(LogLevel level) {
    const auto index = static_cast<int32_t>(level);
    return index >= 0 && index < kLevelCount ? kLevelNames[index] : "?";
}

const EnumSerialization& enumTableOf(LogLevel) {
    static const EnumSerialization& table = *[] {
        auto* names = new EnumSerialization(typeid(LogLevel), kLevelCount);
        for (int32_t level = 0; level < kLevelCount; ++level) {
            names->add(kLevelNames[level], level);
            names->add(fmt::format("LOG_{}", kLevelNames[level]), level);
        }
        return names;
    }();
    return table;
}

LogSink::~LogSink() {
    detachSink();
}

void LogSink::detachSink() {
    const WriteLock lock;
    std::erase(outputs().sinks, this);
}

void Logger::attachSink(LogSink& sink) {
    const WriteLock lock;
    if (outputs().fallback) replayFallbackLog(sink);
    outputs().sinks.push_back(&sink);
}

void Logger::openFallbackLog() {
    const WriteLock lock;
    if (!outputs().sinks.empty() || outputs().fallback) return;
    const std::optional<Path> folder = privateTempFolder();
    if (!folder) return;

    const Path path = *folder / fmt::format("{}_fallback.log", kProductName);
    logInfo("Attempting to open fallback log at {}", path);
    outputs().fallback = path.open(OpenMode::ReadWrite, ShareMode::ShareRead);
    logInfo("Open fallback log at {:%Y-%m-%dT%H:%M:%S}", platform::localTime(std::time(nullptr)));
}

void Logger::writeLine(LogLevel level, fmt::string_view format, fmt::format_args args) {
    LineBuffer line;
    formatLine(line, level, format, args);

    const ReadLock lock;
    Outputs& out = outputs();
    for (LogSink* sink : out.sinks)
        writeToSink(*sink, level, line);
    if (out.fallback) {
        // The file is unbuffered, so the line survives a crash of the process.
        line.push_back('\n');
        const std::lock_guard fallbackLock(out.fallbackWriteMutex);
        out.fallback->write(line.data(), static_cast<int64_t>(line.size()));
    }
}

} // namespace morvane
