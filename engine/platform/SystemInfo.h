#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace morvane {

/// The generation of Windows: "win11", "win10", or "other" for every other system. The usage data and their start-up
/// event name the system by it.
const char* osVersionName();

/// The system's text for the calling thread's last error. Ask before anything else can change that error.
std::string lastErrorMessage();

/// A name such as "de-DE"; "en-US" when the user has none.
std::string userPreferredUiLanguage();

namespace platform {

int lastErrorCode();
/// The system's text for the error `code`.
std::string formatWin32Error(int code);
/// The system's own description of `code`; none for a number that the system gives no meaning.
std::optional<std::string> knownErrorMessage(int code);

/// In bytes, for the whole machine.
struct MemoryInfo {
    uint64_t committed = 0;
    uint64_t commitLimit = 0;
    uint64_t physicalUsed = 0;
    uint64_t physicalTotal = 0;
};

std::optional<MemoryInfo> memoryInfo();

/// Gives back to the system the memory that the heap holds free, which it otherwise keeps for later allocations of
/// the threads that freed it. Any thread; allocations wait while it runs.
void releaseFreeHeap();

/// In bytes, for the calling process.
struct ProcessMemory {
    /// The pages in physical memory now: the working set.
    uint64_t resident = 0;
    uint64_t peakResident = 0;
};

std::optional<ProcessMemory> processMemory();
/// Starts the peak of `ProcessMemory::peakResident` afresh from the pages resident now, so that it measures what
/// follows. False where the system cannot.
bool resetPeakResident();
/// All free bytes on the volume of `path`, those kept back for the system among them; 0 on failure.
uint64_t freeDiskSpace(const std::string& path);

struct UserAccount {
    std::string name;
    std::string home;
};

std::optional<UserAccount> userAccount();
uint32_t userId();
uint32_t processId();
/// Whether a process with the id lives, this user's or another's.
bool isProcessRunning(uint32_t processId);
bool isDebuggerPresent();

/// `time` in the user's time zone.
std::tm localTime(std::time_t time);

} // namespace platform

} // namespace morvane
