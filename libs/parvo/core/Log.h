#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "libs/parvo/parvo.h"

// The engine's own log, apart from the application's: one per process, shared by every engine. An entry goes to the
// client's log callback when one is registered; otherwise, unless output is off, to standard error when no folder is
// set, or to a daily file in the log folder.

namespace parvo {

/// The process's one engine log, made at the first use of any log function and never destroyed while the process
/// runs: entries may come from threads that outlive static destruction. Any thread.
class ParvoLogger {
public:
    static ParvoLogger& instance();

    /// Lock-free.
    bool enabled(int level) const {
        const int current = m_level.load(std::memory_order_relaxed);
        return current <= PARVO_LOG_TRACE && level <= current;
    }
    /// Any value from 8 up, negative ones read as unsigned among them, switches logging off.
    void setLevel(int level);
    /// Once this returns, the previous callback is no longer running with its context anywhere, so the client may
    /// free that context; only a call of it that the registering thread is itself inside is not waited for.
    void registerCallback(parvo_log_callback callback, void* context);
    /// Only the first initialisation of a process without output off takes effect; the others return false.
    bool init(const std::string& folder, const std::string& prefix, int level, int retention, bool outputOff);
    /// Called by every engine as it runs down; the last user closes the day's file.
    bool releaseUser();
    void log(const char* tag, const char* sourceFile, int line, int level, const char* format, va_list arguments);

private:
    ParvoLogger() = default;

    void readOptions(const std::string& folder, int& level, int& retention);
    void writeToFile(int level, const char* message);
    void roll(const std::tm& local);
    /// Closing an open file also forgets the client's callback. Calls of it under way finish with their context, and
    /// a client that takes its callback away afterwards still waits for them.
    void closeFile();
    void forgetCallback();
    void purge();

    std::recursive_mutex m_mutex;
    std::string m_folder = ".";
    std::string m_prefix = "parvo";
    bool m_rollPending = true;
    int m_lastDay = -1;
    std::FILE* m_file = nullptr;
    std::atomic<int> m_level{PARVO_LOG_WARN};
    parvo_log_callback m_callback = nullptr;
    void* m_context = nullptr;
    /// Counts the registrations, so that a call knows whether its callback has been replaced since it began.
    uint64_t m_callbackGeneration = 0;
    /// The calls under way of the registered callback, and of those replaced before them.
    uint64_t m_currentCalls = 0;
    uint64_t m_retiredCalls = 0;
    std::condition_variable_any m_callbackReturned;
    int m_retention = 3;
    int m_users = 0;
    std::atomic<bool> m_outputOff{false};
};

/// Lock-free: callers ask it before they build any argument, so a disabled TRACE line costs one comparison.
bool parvoLogIsEnabled(parvo_log_level level);

/// printf-style; it does not filter by level itself. `tag` is the qualified name of the logging function.
void parvoLog(const char* tag, const char* sourceFile, int line, parvo_log_level level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// Only the first initialisation of a process without output off takes effect, and logs that the log has started;
/// the others log their refusal and return false.
bool parvoInitLog(const std::string& folder, const std::string& prefix, parvo_log_level level, int retentionDays,
                  bool outputOff);

void setLogLevel(parvo_log_level level);
void registerLogCallback(parvo_log_callback callback, void* context);

/// "ALWAYS" ... "NONE", "UNDEFINED" for any other value.
const char* logLevelName(int level);

/// The qualified name of a function from its `__PRETTY_FUNCTION__`: "parvo::ParvoEngineImpl::deinit".
std::string functionTag(const char* prettyFunction);

/// Hands every evaluated check, true or false, to the client's assert callback. Never stops the program.
void notifyAssert(bool holds, const char* assertion);
void registerAssertCallback(parvo_assert_callback callback);

/// Options file and log files: the folder and the file name joined with "/".
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace parvo

#define PARVO_LOG(level, ...)                                                                               \
    do {                                                                                                    \
        if (::parvo::parvoLogIsEnabled(level))                                                              \
            ::parvo::parvoLog(::parvo::functionTag(__PRETTY_FUNCTION__).c_str(), __FILE__, __LINE__, level, \
                              __VA_ARGS__);                                                                 \
    } while (false)

/// As `PARVO_LOG`, for a line that names another operation than the function that writes it.
#define PARVO_LOG_AS(tag, level, ...)                                                                          \
    do {                                                                                                       \
        if (::parvo::parvoLogIsEnabled(level)) ::parvo::parvoLog(tag, __FILE__, __LINE__, level, __VA_ARGS__); \
    } while (false)

#define PARVO_ASSERT(condition) ::parvo::notifyAssert(static_cast<bool>(condition), #condition)
#define PARVO_ASSERT_TEXT(condition, text) ::parvo::notifyAssert(static_cast<bool>(condition), text)
