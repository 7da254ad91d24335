// The in-process half of crash capture. Everything that runs in the signal handler is async-signal-safe: system calls,
// atomics and the allocation-free core writer.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/platform/CrashCapture.h"
#include "engine/platform/linux/CoreFile.h"

namespace morvane::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kAlternateStackBytes = 64 * 1024;
constexpr int kOtherThreadWaitSteps = 1200;
constexpr long kOtherThreadWaitStepNs = 10'000'000;
constexpr size_t kFallbackPathBytes = 4096;

struct sigaction g_previous[std::size(kFatalSignals)];
bool g_installed = false;
std::atomic<int> g_helperLink{-1};
std::atomic<void (*)()> g_onFault{nullptr};
char g_fallbackDump[kFallbackPathBytes];
/// Where the fallback dump is written until it is whole.
char g_fallbackPart[kFallbackPathBytes];
/// The thread whose fault is being handled; 0 while none is.
std::atomic<pid_t> g_handlingThread{0};

// The fallback writer's working memory, so that it never allocates.
char g_mapsText[512 * 1024];
core::Mapping g_mappings[4096];
core::Region g_regions[1024];
core::Region g_exactRegions[4096];
/// The set that the fallback writer copies, for its copy function.
const core::RegionSet* g_copiedRegions = nullptr;
char g_notes[256 * 1024];
uint64_t g_auxv[1024];
char g_statText[4096];
core::HiddenStrings g_hidden;
char g_copyPiece[64 * 1024];

pid_t currentThread() {
    return pid_t(::syscall(SYS_gettid));
}

size_t readWholeFile(const char* path, void* into, size_t capacity) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    size_t used = 0;
    while (used < capacity) {
        const ssize_t got = ::read(file, static_cast<char*>(into) + used, capacity - used);
        if (got <= 0) break;
        used += size_t(got);
    }
    ::close(file);
    return used;
}

struct OwnMemory {
    const core::Mapping* mappings;
    size_t count;
};

bool readOwnMemory(void* user, uint64_t address, void* into, size_t size) {
    const auto* memory = static_cast<const OwnMemory*>(user);
    const core::Mapping* mapping = core::mappingAt(memory->mappings, memory->count, address);
    if (!mapping || !mapping->readable || address + size > mapping->end) return false;
    std::memcpy(into, reinterpret_cast<const void*>(address), size);
    return true;
}

/// Through a copy, so that the hidden strings are written as zeros while the process's own memory stays as it is.
bool copyOwnRegion(void*, int file, const core::Region& region) {
    for (uint64_t at = region.start; at < region.end;) {
        const size_t size = size_t(std::min<uint64_t>(sizeof g_copyPiece, region.end - at));
        std::memcpy(g_copyPiece, reinterpret_cast<const void*>(at), size);
        g_hidden.blank(at, g_copyPiece, size);
        g_copiedRegions->blankUnasked(region, at, g_copyPiece, size);
        for (size_t written = 0; written < size;) {
            const ssize_t done = ::write(file, g_copyPiece + written, size - written);
            if (done <= 0) return false;
            written += size_t(done);
        }
        at += size;
    }
    return true;
}

void addStack(core::RegionSet& regions, uint64_t stackPointer, const core::Mapping* mappings, size_t count) {
    // After an overflow the pointer lies in the guard below the stack: the stack then begins at the next page.
    const uint64_t pageAbove = (stackPointer + core::kPageBytes - 1) & ~(core::kPageBytes - 1);
    for (const uint64_t start : {stackPointer - core::kRedZoneBytes, stackPointer, pageAbove}) {
        const core::Mapping* mapping = core::mappingAt(mappings, count, start);
        if (mapping && mapping->readable) {
            // From the pointer up: the page below it holds frames that returned, which no unwinder reads.
            regions.addExact(start, start + core::kStackBytes, mappings, count);
            return;
        }
    }
}

/// The smaller dump of the faulting thread alone, for a process without a helper.
void writeOwnCore(int signal, const void* context) {
    if (g_fallbackDump[0] == '\0') return;
    const size_t mapsLength = readWholeFile("/proc/self/maps", g_mapsText, sizeof g_mapsText - 1);
    const size_t count = core::parseMaps(g_mapsText, mapsLength, g_mappings, std::size(g_mappings));
    const size_t auxvWords = readWholeFile("/proc/self/auxv", g_auxv, sizeof g_auxv) / sizeof(uint64_t);

    core::ThreadState thread{.threadId = currentThread(), .signal = signal};
    core::registersFromContext(context, thread.registers);

    OwnMemory memory{g_mappings, count};
    core::RegionSet regions(g_regions, std::size(g_regions), g_exactRegions, std::size(g_exactRegions));
    g_copiedRegions = &regions;
    addStack(regions, thread.registers.rsp, g_mappings, count);
    for (size_t i = 0; i < count; ++i) {
        const core::Mapping& mapping = g_mappings[i];
        if (mapping.offset == 0 && mapping.path[0] == '/' && mapping.readable &&
            std::memcmp(reinterpret_cast<const void*>(mapping.start), "\177ELF", 4) == 0)
            regions.add(mapping.start, mapping.start + core::kPageBytes, g_mappings, count);
    }
    core::addLoadedObjectList(regions, core::findDebugRecord(g_auxv, auxvWords, readOwnMemory, &memory), g_mappings,
                              count, readOwnMemory, &memory);
    regions.normalise();
    const size_t statLength = readWholeFile("/proc/self/stat", g_statText, sizeof g_statText);
    g_hidden = core::findHiddenStrings(g_statText, statLength, g_mappings, count);

    core::NoteBuffer notes(g_notes, sizeof g_notes);
    char name[17] = {};
    readWholeFile("/proc/self/comm", name, sizeof name - 1);
    if (char* newline = std::strchr(name, '\n')) *newline = '\0';
    if (!core::addProcessNotes(notes, int(::getpid()), int(::getppid()), name, &thread, 1)) return;
    notes.add(NT_AUXV, g_auxv, auxvWords * sizeof(uint64_t));
    core::addFileNote(notes, g_mappings, count);

    // On a full disk the dump would end wherever the space did, and a cut dump must never look like a report.
    const int file = ::open(g_fallbackPart, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    const bool written = core::writeCore(file, notes, regions, copyOwnRegion, nullptr) && ::fsync(file) == 0;
    const bool closed = ::close(file) == 0;
    if (!written || !closed || ::rename(g_fallbackPart, g_fallbackDump) != 0) ::unlink(g_fallbackPart);
}

/// Hands the fault to the helper and waits until its dump is written; false when no helper answers.
bool letHelperDump(int link, const siginfo_t* info, void* context) {
    FaultReport report;
    report.processId = int32_t(::getpid());
    report.threadId = int32_t(currentThread());
    report.signal = info->si_signo;
    report.code = info->si_code;
    report.faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
    report.contextAddress = reinterpret_cast<uint64_t>(context);
    if (::send(link, &report, sizeof report, MSG_NOSIGNAL) != ssize_t(sizeof report)) return false;
    pollfd answer{.fd = link, .events = POLLIN};
    int ready;
    do {
        ready = ::poll(&answer, 1, kFaultAnswerWaitMs);
    } while (ready < 0 && errno == EINTR);
    char reply = 0;
    return ready == 1 && ::recv(link, &reply, 1, 0) == 1 && reply == kFaultHandled;
}

/// Leaves the handler with the signal pending under its default action, so that the process ends as it would have.
void endWithSignal(int signal) {
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), currentThread(), signal);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = currentThread();
    pid_t handling = 0;
    if (!g_handlingThread.compare_exchange_strong(handling, self)) {
        // Another thread's fault is being dumped and will end the process; a fault inside the handler ends it now.
        if (handling != self) {
            for (int step = 0; step < kOtherThreadWaitSteps; ++step) {
                const timespec pause{0, kOtherThreadWaitStepNs};
                ::nanosleep(&pause, nullptr);
            }
        }
        endWithSignal(signal);
        return;
    }
    if (void (*hook)() = g_onFault.load()) hook();
    const int link = g_helperLink.load();
    if (link < 0 || !letHelperDump(link, info, context)) writeOwnCore(signal, context);
    endWithSignal(signal);
    errno = savedErrno;
}

} // namespace

std::optional<std::pair<int, int>> createMessageSocketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    return std::pair{ends[0], ends[1]};
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

bool sendMessage(int descriptor, const void* data, size_t size) {
    ssize_t sent;
    do {
        sent = ::send(descriptor, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

std::optional<std::string> receiveMessage(int descriptor, int timeoutMs) {
    pollfd waiting{.fd = descriptor, .events = POLLIN};
    int ready;
    do {
        ready = ::poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return std::nullopt;
    ssize_t length;
    do {
        length = ::recv(descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) return std::nullopt;
    std::string message(size_t(length), '\0');
    if (::recv(descriptor, message.data(), message.size(), 0) != length) return std::nullopt;
    return message;
}

bool allowTracingBy(int processId) {
    return ::prctl(PR_SET_PTRACER, processId, 0, 0, 0) == 0 || errno == EINVAL;
}

void addAlternateSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // The thread's own, so that it lives exactly as long as the thread.
    alignas(16) static thread_local char memory[kAlternateStackBytes];
    const stack_t stack{.ss_sp = memory, .ss_flags = 0, .ss_size = kAlternateStackBytes};
    ::sigaltstack(&stack, nullptr);
}

bool installFaultHandlers(const FaultHandlerSetup& setup) {
    if (setup.fallbackDump.size() + sizeof kPartialCoreSuffix > kFallbackPathBytes) return false;
    std::memcpy(g_fallbackDump, setup.fallbackDump.c_str(), setup.fallbackDump.size() + 1);
    std::memcpy(g_fallbackPart, setup.fallbackDump.c_str(), setup.fallbackDump.size());
    std::memcpy(g_fallbackPart + setup.fallbackDump.size(), kPartialCoreSuffix, sizeof kPartialCoreSuffix);
    g_helperLink.store(setup.helperLink);
    g_onFault.store(setup.onFault);
    addAlternateSignalStack();
    if (g_installed) return true;
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (::sigaction(kFatalSignals[i], &action, &g_previous[i]) != 0) return false;
    g_installed = true;
    return true;
}

void removeFaultHandlers() {
    if (!g_installed) return;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
    g_helperLink.store(-1);
    g_onFault.store(nullptr);
}

} // namespace morvane::platform
