/*
 * Routes a log entry to one of three places: the client's callback, standard error, or a daily
 * file that is rolled and purged as days pass. The level test happens in the callers' macros
 * before `log`, which then snapshots the callback under the mutex and runs it unlocked. Generation
 * and call counters tie `log`, `forgetCallback` and `registerCallback` together, so that a
 * replaced callback can be waited for. The private file helpers rely on the caller holding
 * `m_mutex`. Assert callbacks have a separate mutex and no such waiting.
 */
#include "libs/parvo/core/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/Thread.h"

namespace parvo {

namespace {

constexpr size_t kMessageBytes = 2048;
constexpr size_t kOptionsBlockBytes = 1024;
constexpr int kSecondsPerDay = 86400;

/// How many client log callbacks the current thread is inside.
thread_local int t_callbackDepth = 0;

/// The source file from its last slash or backslash on, that separator included; the whole name without one.
const char* sourceFileTail(const char* sourceFile) {
    const char* tail = sourceFile;
    for (const char* at = sourceFile; *at; ++at)
        if (*at == '/' || *at == '\\') tail = at;
    return tail;
}

/// The debugger's stream: the time and the thread, then the tag, the source, the line and the message, which
/// together are cut to one buffer's line.
void writeToStandardError(const char* tag, const char* sourceFile, int line, const char* message) {
    char text[kMessageBytes];
    std::snprintf(text, sizeof text, "%s %s %d %s", tag, sourceFileTail(sourceFile), line, message);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "%T" yields eight characters and a terminator, so 16 bytes suffice.
    char clock[16];
    std::strftime(clock, sizeof clock, "%T", &local);
    std::fprintf(stderr, "%s %lld %s\n", clock, static_cast<long long>(morvane::currentThreadId()), text);
}

// Skips leading blanks and tabs and stops at the first character that is no digit: " 12x" gives 1,
// then 1 * 10 + 2 = 12. Text without digits, "-1" included, gives 0.
unsigned readUnsigned(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    unsigned value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + (text[at] - '0');
    return value;
}

/// The prefix, "-", three dash-separated parts and ".log".
bool isLogName(const std::string& name, const std::string& head) {
    const std::string tail = ".log";
    // The length test comes first: it keeps the prefix and suffix from overlapping and the
    // subtractions here and below from wrapping.
    if (name.size() < head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    size_t dashes = 0;
    for (char c : middle)
        dashes += c == '-';
    // Two dashes make three parts: with the head "parvo-", "parvo-a-b-c.log" leaves "a-b-c" and
    // passes, while "parvo-a-b.log" does not.
    return dashes >= 2;
}

// Guards only the pointer below; the callback itself runs without this lock.
std::mutex g_assertMutex;
parvo_assert_callback g_assertCallback = nullptr;

} // namespace

ParvoLogger& ParvoLogger::instance() {
    static ParvoLogger* logger = new ParvoLogger;
    return *logger;
}

void ParvoLogger::setLevel(int level) {
    // The cast turns -1 into 4294967295, so one comparison catches both negative and too large
    // values.
    m_level.store(static_cast<unsigned>(level) >= 8 ? PARVO_LOG_NONE : level);
}

void ParvoLogger::registerCallback(parvo_log_callback callback, void* context) {
    std::unique_lock lock(m_mutex);
    // Retires the calls under way before the new callback is stored, so that they are counted
    // apart from its own. A null callback simply unregisters.
    forgetCallback();
    m_callback = callback;
    m_context = context;
    // A thread inside a callback must not wait here, since its own call is among the retired ones
    // and could not return. The wait releases the recursive mutex one level only, so no caller may
    // already hold it.
    if (t_callbackDepth == 0) m_callbackReturned.wait(lock, [&] { return m_retiredCalls == 0; });
}

bool ParvoLogger::init(const std::string& folder, const std::string& prefix, int level, int retention, bool outputOff) {
    if (outputOff) {
        // Nothing clears this flag again. It takes no user count and leaves level and folder
        // alone, and a registered callback still receives entries.
        m_outputOff.store(true);
        return true;
    }
    std::lock_guard lock(m_mutex);
    // A refused call is counted too and needs its own `releaseUser`. Once the count is back at 0,
    // the next call configures the log again.
    if (++m_users > 1) return false;
    int optionLevel = -1;
    int optionRetention = -1;
    readOptions(folder, optionLevel, optionRetention);
    // A usable value in the options file beats the argument: option 3 with argument 5 sets 3. The
    // initial -1, or an option of 8, falls back to the argument.
    setLevel(optionLevel >= 0 && optionLevel < 8 ? optionLevel : level);
    m_folder = folder;
    m_prefix = prefix;
    // Forces the next file entry to open a file under the new folder and prefix, even when the day
    // has not changed.
    m_rollPending = true;
    m_retention = optionRetention >= 0 ? optionRetention : retention;
    return true;
}

bool ParvoLogger::releaseUser() {
    std::lock_guard lock(m_mutex);
    if (m_users <= 1) {
        m_users = 0;
        closeFile();
    } else {
        --m_users;
    }
    return true;
}

void ParvoLogger::log(const char* tag, const char* sourceFile, int line, int level, const char* format,
                      va_list arguments) {
    parvo_log_callback callback = nullptr;
    void* context = nullptr;
    uint64_t generation = 0;
    {
        // Copying the callback and counting the call under one lock leaves no gap in which
        // `registerCallback` could miss a call about to start.
        std::lock_guard lock(m_mutex);
        callback = m_callback;
        context = m_context;
        generation = m_callbackGeneration;
        if (callback) ++m_currentCalls;
    }
    char message[kMessageBytes];
    // Longer messages are cut to 2047 characters; a formatting failure gives an empty message
    // rather than uninitialised bytes.
    if (std::vsnprintf(message, sizeof message, format, arguments) < 0) message[0] = '\0';
    if (callback) {
        ++t_callbackDepth;
        // Runs without the mutex, so other threads can go on logging and the callback may log or
        // register another one itself.
        callback(level, message, tag, sourceFile, line, context);
        --t_callbackDepth;
        {
            std::lock_guard lock(m_mutex);
            // If the generation has moved on, `forgetCallback` has already shifted this call into
            // the retired count, so it must be taken off there; otherwise a waiting
            // `registerCallback` would never see 0.
            --(generation == m_callbackGeneration ? m_currentCalls : m_retiredCalls);
        }
        m_callbackReturned.notify_all();
        return;
    }
    if (m_outputOff.load()) return;

    std::lock_guard lock(m_mutex);
    // The folder is "." until `init` replaces it, so only an `init` with an empty folder leads to
    // standard error.
    if (m_folder.empty()) {
        if (level <= PARVO_LOG_WARN) writeToStandardError(tag, sourceFile, line, message);
        return;
    }
    writeToFile(level, message);
}

// A missing file leaves both outputs as they were, which `init` reads as not given.
void ParvoLogger::readOptions(const std::string& folder, int& level, int& retention) {
    std::FILE* file = std::fopen(joinPath(folder, "ParvoLogOptions.txt").c_str(), "rb");
    if (!file) return;
    char block[kOptionsBlockBytes + 1];
    size_t read;
    while ((read = std::fread(block, 1, kOptionsBlockBytes, file)) > 0) {
        block[read] = '\0';
        const std::string text(block, read);
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals + 1 >= text.size()) break;
        const unsigned value = readUnsigned(text.substr(equals + 1));
        const size_t levelAt = text.find("level");
        const size_t retainAt = text.find("retain");
        if (levelAt != std::string::npos && levelAt < equals) {
            level = static_cast<int>(value);
        } else if (retainAt != std::string::npos && retainAt < equals) {
            retention = static_cast<int>(value);
        } else {
            break;
        }
    }
    std::fclose(file);
}

void ParvoLogger::writeToFile(int level, const char* message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // Rolling comes before the write, so the first entry after midnight local time already lands
    // in the new day's file.
    if (m_rollPending || local.tm_yday != m_lastDay) roll(local);
    // When opening failed, entries are dropped until the day changes or `init` asks for another
    // roll.
    if (!m_file) return;
    std::fprintf(m_file, "%02u:%02u:%02u:%03u [%s]\t%s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<unsigned>(milliseconds), logLevelName(level), message);
    // Hands the line to the system at once, so it is not lost in the stream's buffer if the
    // process crashes.
    std::fflush(m_file);
}

void ParvoLogger::roll(const std::tm& local) {
    closeFile();
    purge();
    char name[64];
    // `tm_year` counts from 1900 and `tm_mon` from 0, hence the additions.
    std::snprintf(name, sizeof name, "-%04d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    m_lastDay = local.tm_yday;
    // Appending lets a process restarted on the same day continue the existing file.
    if (!m_folder.empty()) m_file = std::fopen(joinPath(m_folder, m_prefix + name).c_str(), "ab");
    m_rollPending = false;
}

void ParvoLogger::closeFile() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
    forgetCallback();
}

// Needs `m_mutex` held, and does not wait itself. With two calls under way, the counts go from 2
// current and 0 retired to 0 and 2; each returning call then takes one off the retired count.
void ParvoLogger::forgetCallback() {
    m_callback = nullptr;
    m_context = nullptr;
    ++m_callbackGeneration;
    m_retiredCalls += m_currentCalls;
    m_currentCalls = 0;
}

void ParvoLogger::purge() {
    const std::time_t now = std::time(nullptr);
    const std::string head = m_prefix + "-";
    for (const auto& entry : morvane::platform::listDirectory(m_folder)) {
        if (entry.isDirectory || !isLogName(entry.name, head)) continue;
        const std::string path = joinPath(m_folder, entry.name);
        const auto status = morvane::platform::fileStatus(path);
        if (!status) continue;
        // Rounds up to whole days: an age of 1 second counts as 1 day, 86401 seconds as 2. With a
        // retention of 3, a file last written exactly three days ago stays and one a second older
        // goes. A write time in the future counts as 0.
        const int64_t age =
            status->lastWriteTime >= now ? 0 : (now - status->lastWriteTime + kSecondsPerDay - 1) / kSecondsPerDay;
        if (age > m_retention) morvane::platform::removeFile(path);
    }
}

bool parvoLogIsEnabled(parvo_log_level level) {
    return ParvoLogger::instance().enabled(level);
}

void parvoLog(const char* tag, const char* sourceFile, int line, parvo_log_level level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ParvoLogger::instance().log(tag, sourceFile, line, level, format, arguments);
    va_end(arguments);
}

bool parvoInitLog(const std::string& folder, const std::string& prefix, parvo_log_level level, int retentionDays,
                  bool outputOff) {
    constexpr const char* kTag = "parvo::parvoInitLog";
    if (!ParvoLogger::instance().init(folder, prefix, level, retentionDays, outputOff)) {
        PARVO_LOG_AS(kTag, PARVO_LOG_WARN,
                     "Ignoring attempt to reinit logging to %s%s%s at level %d retaining %d days of logs",
                     folder.c_str(), "/", prefix.c_str(), level, retentionDays);
        return false;
    }
    // This is usually the entry that makes `writeToFile` open the first file, unless a callback
    // takes it.
    if (!outputOff) PARVO_LOG_AS(kTag, PARVO_LOG_ALWAYS, "PARVO Logging Started");
    return true;
}

void setLogLevel(parvo_log_level level) {
    ParvoLogger::instance().setLevel(level);
}

void registerLogCallback(parvo_log_callback callback, void* context) {
    ParvoLogger::instance().registerCallback(callback, context);
}

const char* logLevelName(int level) {
    // Indexed by the level's number, from 0 for "ALWAYS" to 7 for "NONE", so the order must follow
    // the level values.
    static constexpr const char* kNames[] = {"ALWAYS", "CRITICAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "NONE"};
    return level >= 0 && level < 8 ? kNames[level] : "UNDEFINED";
}

// Cuts at the first parenthesis, then drops the return type: "void parvo::f(int)" becomes "void
// parvo::f", then "parvo::f". A constructor has no blank, so its name stays whole.
std::string functionTag(const char* prettyFunction) {
    std::string text(prettyFunction);
    const size_t open = text.find('(');
    if (open != std::string::npos) text.resize(open);
    // The last blank outside template brackets separates the return type from the name.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // In "std::map<int, int> parvo::f" the blank after the comma is at depth 1 and is passed
        // over; the one after ">" is at depth 0 and sets the start.
        if (text[i] == '<') ++depth;
        if (text[i] == '>') --depth;
        if (text[i] == ' ' && depth == 0) start = i + 1;
    }
    return text.substr(start);
}

void notifyAssert(bool holds, const char* assertion) {
    parvo_assert_callback callback;
    {
        // Only the copy is made under the lock, because the mutex is not recursive and the
        // callback may register another one. A replaced callback can therefore still be running
        // after `registerAssertCallback` returns.
        std::lock_guard lock(g_assertMutex);
        callback = g_assertCallback;
    }
    if (callback) callback(holds, assertion);
}

void registerAssertCallback(parvo_assert_callback callback) {
    std::lock_guard lock(g_assertMutex);
    g_assertCallback = callback;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives a path at the root, "/a" for "a"; `roll` tests for it before opening a
    // file.
    if (folder.empty()) return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace parvo
