#include "libs/ml/core/LogProcessors.h"

#include <cstring>
#include <iostream>

#include <fmt/format.h>

namespace OrvelQuorra {

template class LogProcessorFormatter<DebugLogFormat>;

namespace {

/// The message up to its first NUL.
std::string_view untilNul(const std::string& message) {
    return {message.c_str(), std::strlen(message.c_str())};
}

} // namespace

LogProcessorOStream::LogProcessorOStream() : stream(&std::cout) {}

void LogProcessorOStream::Process(const LogEntry& entry) {
    if (!stream) return;
    *stream << untilNul(entry.message) << std::endl;
}

std::string DebugLogFormat::Format(const LogEntry& entry, std::chrono::system_clock::time_point start) {
    using namespace std::chrono;
    const auto elapsed = entry.timestamp - start;
    const auto hours = duration_cast<std::chrono::hours>(elapsed);
    const auto minutes = duration_cast<std::chrono::minutes>(elapsed - hours);
    const auto seconds = duration_cast<std::chrono::seconds>(elapsed - hours - minutes);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(elapsed - hours - minutes - seconds);
    return fmt::format("({:02}:{:02}:{:02}:{:02}) {}[{}]", hours.count(), minutes.count(), seconds.count(),
                       milliseconds.count(), untilNul(entry.message), static_cast<int64_t>(entry.tag));
}

void LogProcessorContainer::Process(const LogEntry& entry) {
    for (const std::shared_ptr<ILogProcessor>& processor : processors)
        processor->Process(entry);
}

LogProcessorFileSystem::LogProcessorFileSystem(const std::string& directory, const std::string& fileName,
                                               bool disableFileOutput)
    : disableFileOutput(disableFileOutput) {
    Open(directory + "/" + fileName);
}

LogProcessorFileSystem::~LogProcessorFileSystem() {
    Close();
}

bool LogProcessorFileSystem::Open(const std::string& path) {
    if (disableFileOutput) return false;
    file.open(path, std::ios::in | std::ios::out | std::ios::ate);
    if (!file.is_open()) {
        file.clear();
        file.open(path, std::ios::out | std::ios::trunc);
    }
    if (!file.is_open()) return false;
    WriteSeparator();
    return true;
}

bool LogProcessorFileSystem::Close() {
    if (file.is_open()) file.close();
    return true;
}

void LogProcessorFileSystem::writeLineEnd() {
    file << '\n';
    file.flush();
}

void LogProcessorFileSystem::WriteSeparator() {
    if (file.tellp() > 0) {
        for (int i = 0; i < 3; ++i)
            writeLineEnd();
    }
    for (int i = 0; i < 2; ++i) {
        file << std::string(kLineWidth, '=');
        writeLineEnd();
    }
}

namespace {

/// "===== " and ": " and "=====" around the key and value.
constexpr int kFramingWidth = 13;
/// A text value this long or longer leaves its line open.
constexpr size_t kLongValue = 36;

std::string padding(const std::string& key, const std::string& value) {
    const int blanks = LogProcessorFileSystem::kLineWidth - kFramingWidth - static_cast<int>(key.size()) -
                       static_cast<int>(value.size());
    return std::string(static_cast<size_t>(std::max(blanks, 0)), ' ');
}

} // namespace

void LogProcessorFileSystem::WriteField(const std::string& key, const std::string& value) {
    file << "===== " << key << ": " << value;
    if (value.size() < kLongValue) file << padding(key, value) << "=====";
    writeLineEnd();
}

void LogProcessorFileSystem::WriteField(const std::string& key, int value) {
    const std::string text = std::to_string(value);
    file << "===== " << key << ": " << text << padding(key, text) << "=====";
    writeLineEnd();
}

void LogProcessorFileSystem::Process(const LogEntry& entry) {
    if (!file.is_open()) return;
    file << untilNul(entry.message);
    writeLineEnd();
}

} // namespace OrvelQuorra
