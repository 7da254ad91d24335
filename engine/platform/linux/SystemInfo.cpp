/*
 * Answers questions about the machine, the user and the running process from the environment,
 * `/proc` and the C library. The functions keep no state between calls, and memory sizes leave
 * here in bytes although `/proc` counts in units of 1024. The last error is simply the calling
 * thread's errno, so it has to be asked for before another library call changes it.
 */
#include "engine/platform/SystemInfo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace morvane {

const char* osVersionName() {
    return "other";
}

std::string lastErrorMessage() {
    // Read before anything else, since building the message could change errno.
    const int code = platform::lastErrorCode();
    return code == 0 ? "No error message has been recorded" : platform::formatWin32Error(code);
}

std::string userPreferredUiLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        // As in "de_DE.UTF-8@euro:en": the encoding, the variant and the later choices do not matter.
        std::string name = value;
        // `de_DE.UTF-8` becomes `de_DE` here and `de-DE` below; `fr:en` becomes `fr`.
        name = name.substr(0, name.find_first_of(".@:"));
        // Ends the search instead of trying the next variable: with `LC_ALL=C` and `LANG=de_DE`
        // the answer is `en-US`.
        if (name.empty() || name == "C" || name == "POSIX") break;
        std::ranges::replace(name, '_', '-');
        return name;
    }
    return "en-US";
}

namespace platform {

namespace {

/// The number after `key` in a file of /proc whose lines read "key number".
std::optional<uint64_t> procNumber(const char* path, std::string_view key) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        // `strtoull` skips the blanks after the key and stops at the unit: `MemTotal:   16384 kB`
        // gives 16384. The colon in the key keeps longer names from matching.
        if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return std::nullopt;
}

} // namespace

int lastErrorCode() {
    return errno;
}

std::string formatWin32Error(int code) {
    return std::generic_category().message(code);
}

std::optional<std::string> knownErrorMessage(int code) {
    // Unlike the text of `formatWin32Error`, which names any number, this has none for an unknown one.
    const char* description = strerrordesc_np(code);
    if (!description) return std::nullopt;
    return std::string(description);
}

std::optional<MemoryInfo> memoryInfo() {
    constexpr uint64_t kUnit = 1024;
    const auto field = [](std::string_view key) { return procNumber("/proc/meminfo", key); };
    const auto total = field("MemTotal:");
    const auto available = field("MemAvailable:");
    // Without these two no usage can be computed; the commit figures fall back to 0 instead.
    if (!total || !available) return std::nullopt;
    // The fields come from separate reads of the file, so the available amount is capped at the
    // total to keep the unsigned subtraction from wrapping.
    return MemoryInfo{.committed = field("Committed_AS:").value_or(0) * kUnit,
                      .commitLimit = field("CommitLimit:").value_or(0) * kUnit,
                      .physicalUsed = (*total - std::min(*available, *total)) * kUnit,
                      .physicalTotal = *total * kUnit};
}

std::optional<ProcessMemory> processMemory() {
    constexpr uint64_t kUnit = 1024;
    const auto field = [](std::string_view key) { return procNumber("/proc/self/status", key); };
    const auto resident = field("VmRSS:");
    if (!resident) return std::nullopt;
    return ProcessMemory{.resident = *resident * kUnit, .peakResident = field("VmHWM:").value_or(0) * kUnit};
}

bool resetPeakResident() {
    // Writing 5 to clear_refs sets the peak resident size to the resident size (Linux 4.0 and later).
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    // The text is buffered until the close, so only now can a refused write show in the stream's
    // state. A failed open shows there too.
    refs.close();
    return static_cast<bool>(refs);
}

uint64_t freeDiskSpace(const std::string& path) {
    struct statvfs volume{};
    // Free blocks are counted in units of `f_frsize`. A failed query also gives 0.
    return ::statvfs(path.c_str(), &volume) == 0 ? uint64_t{volume.f_bfree} * volume.f_frsize : 0;
}

std::optional<UserAccount> userAccount() {
    std::array<char, 16384> storage;
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to `getpwuid_r`, only a null `found`. The strings of
    // `entry` lie in `storage`, which ends with this function.
    if (::getpwuid_r(::geteuid(), &entry, storage.data(), storage.size(), &found) != 0 || !found) return std::nullopt;
    return UserAccount{.name = entry.pw_name, .home = entry.pw_dir};
}

uint32_t userId() {
    return ::geteuid();
}

uint32_t processId() {
    return static_cast<uint32_t>(::getpid());
}

bool isProcessRunning(uint32_t processId) {
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but belongs to someone else. Id 0 is excluded because `kill` would take it as the caller's
    // own process group.
    return processId != 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
}

bool isDebuggerPresent() {
    // The field is 0 while nothing traces the process; an unreadable file counts the same.
    return procNumber("/proc/self/status", "TracerPid:").value_or(0) != 0;
}

std::tm localTime(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

void releaseFreeHeap() {
    ::malloc_trim(0);
}

} // namespace platform

} // namespace morvane
