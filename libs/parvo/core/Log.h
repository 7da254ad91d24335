#pragma once

#include <string>

#include "libs/parvo/parvo.h"

// The engine's own log, apart from the application's: one per process, shared by every engine. An entry goes to the
// client's log callback when one is registered; otherwise, unless output is off, to standard error when no folder is
// set, or to a daily file in the log folder.

namespace parvo {

/// Lock-free: callers ask it before they build any argument, so a disabled TRACE line costs one comparison.
bool parvoLogIsEnabled(parvo_log_level level);

/// printf-style; it does not filter by level itself. `tag` is the qualified name of the logging function.
void parvoLog(const char* tag, const char* sourceFile, int line, parvo_log_level level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// Only the first initialisation of a process without output off takes effect, and logs that the log has started;
/// the others log their refusal and return false.
bool parvoInitLog(const std::string& folder, const std::string& prefix, parvo_log_level level, int retentionDays,
                  bool outputOff);
/// Called by every engine as it runs down; the last user closes the file.
bool releaseLogUser();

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
