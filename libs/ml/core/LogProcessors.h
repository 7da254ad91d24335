#pragma once

#include <chrono>
#include <fstream>
#include <list>
#include <memory>
#include <ostream>
#include <string>

#include "libs/ml/core/Logger.h"

namespace OrvelQuorra {

/// Writes each message as a line to a stream that it does not own, and flushes.
class LogProcessorOStream : public ILogProcessor {
public:
    /// The standard output.
    LogProcessorOStream();
    /// `stream` outlives the processor.
    explicit LogProcessorOStream(std::ostream& stream) : stream(&stream) {}

    void Process(const LogEntry& entry) override;

private:
    std::ostream* stream;
};

/// The debug line: "(hh:mm:ss:mmm) message[tag]", the time elapsed since the formatter's start.
struct DebugLogFormat {
    static std::string Format(const LogEntry& entry, std::chrono::system_clock::time_point start);
};

/// Passes a copy of each entry, its message formatted by `Format`, on to the next processor.
template <typename Format>
class LogProcessorFormatter : public ILogProcessor {
public:
    LogProcessorFormatter(std::shared_ptr<ILogProcessor> next, const std::chrono::system_clock::time_point& start)
        : startTime(start), next(std::move(next)) {}

    void Process(const LogEntry& entry) override {
        if (!next) return;
        LogEntry formatted = entry;
        formatted.message = Format::Format(entry, startTime);
        next->Process(formatted);
    }

private:
    std::chrono::system_clock::time_point startTime;
    std::shared_ptr<ILogProcessor> next;
};

extern template class LogProcessorFormatter<DebugLogFormat>;

/// Passes each entry to every processor of its list, in order.
class LogProcessorContainer : public ILogProcessor {
public:
    void AddProcessor(std::shared_ptr<ILogProcessor> processor) { processors.push_back(std::move(processor)); }
    void Process(const LogEntry& entry) override;

private:
    std::list<std::shared_ptr<ILogProcessor>> processors;
};

/// Appends each message as a line to a log file that starts with a banner of separator lines. A file that cannot be
/// opened leaves the processor writing nothing.
class LogProcessorFileSystem : public ILogProcessor {
public:
    /// Opens `directory` + "/" + `fileName` unless `disableFileOutput`.
    LogProcessorFileSystem(const std::string& directory, const std::string& fileName, bool disableFileOutput);
    ~LogProcessorFileSystem() override;

    /// Appends to the file, or creates it, and writes the separator; false when output is disabled or nothing opens.
    bool Open(const std::string& path);
    bool Close();
    /// Two lines of 60 "=", after three empty lines when the file already holds data.
    void WriteSeparator();
    /// "===== key: value", closed to a 60-character line with "=====" when the value has fewer than 36 characters.
    void WriteField(const std::string& key, const std::string& value);
    /// "===== key: value" closed to a 60-character line with "=====".
    void WriteField(const std::string& key, int value);
    void Process(const LogEntry& entry) override;

    /// The width of a banner line.
    static constexpr int kLineWidth = 60;

private:
    void writeLineEnd();

    std::fstream file;
    bool disableFileOutput;
};

} // namespace OrvelQuorra
