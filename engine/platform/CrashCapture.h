#pragma once

// The operating system's side of crash capture: fatal signals caught on every thread, and the core file that a
// helper process writes of the crashed one while its threads stand still.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace morvane::platform {

/// What the signal handler tells the helper of a fault, as one message. Plain data: the handler may not allocate.
struct FaultReport {
    static constexpr uint32_t kMagic = 0x4657'4654; ///< "FWFT"
    uint32_t magic = kMagic;
    int32_t processId = 0;
    int32_t threadId = 0;
    int32_t signal = 0;
    int32_t code = 0;
    int32_t reserved = 0;
    uint64_t faultAddress = 0;
    /// Of the faulting thread's saved registers, in the crashed process.
    uint64_t contextAddress = 0;
};

/// The helper's answer once its dump is written: the crashed thread may go on dying.
inline constexpr char kFaultHandled = 'D';
/// The helper's answer when it could not write the dump: the crashed thread writes its own.
inline constexpr char kFaultNotHandled = 'F';
/// How long a faulting thread waits for that answer.
inline constexpr int kFaultAnswerWaitMs = 10'000;

/// A connected pair of sockets for whole messages; the second end is for a child process. Both close on exec, so
/// that only the child that is handed its end keeps it.
std::optional<std::pair<int, int>> createMessageSocketPair();
void closeDescriptor(int descriptor);
/// Sends one message; false when the peer is gone.
bool sendMessage(int descriptor, const void* data, size_t size);
/// Waits for one message, at most `timeoutMs` when positive; empty when the peer is gone or the time ran out.
std::optional<std::string> receiveMessage(int descriptor, int timeoutMs = -1);

/// Lets `processId` trace this process, as the system's ptrace policy asks of a helper that is not an ancestor.
bool allowTracingBy(int processId);

struct FaultHandlerSetup {
    /// This process's end of the link to the helper, or -1 for none.
    int helperLink = -1;
    /// Where the handler writes a smaller dump itself when no helper answers: a file name ending in ".dmp". The dump
    /// takes that name only once it is written whole; until then it is that name with `kPartialCoreSuffix` added.
    std::string fallbackDump;
    /// Called first in the signal handler; it may only call async-signal-safe functions.
    void (*onFault)() = nullptr;
};

/// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS on every thread, and gives the calling thread
/// an alternate stack, so that a stack overflow is caught as well. Only one fault per process is handled: any later
/// one, and a fault inside the handler, takes the default action. Once handled, the fault ends the process with its
/// own signal. A second call replaces the set-up.
bool installFaultHandlers(const FaultHandlerSetup& setup);
/// Restores the handlers that were there before.
void removeFaultHandlers();
/// Gives the calling thread a 64 KiB stack for signal handlers. Threads that are started for the engine call it.
void addAlternateSignalStack();

/// What a core file's name ends in while it is written; the name without it is the whole file's.
inline constexpr char kPartialCoreSuffix[] = ".part";

/// Whether `path` holds an ELF core file that was written to its end: its header, its segment table and every segment
/// lie within the file. A dump that a full disk or the writer's death cut short is not whole, and no debugger reads it.
bool isWholeCoreFile(const std::string& path);

/// Writes an ELF core file of the stopped process to `path` with mode 0600: the process information, each thread's
/// registers (the faulting thread's from its saved context, first), the auxiliary vector, the mapped files, and the
/// memory that a debugger needs to unwind with the program's own files: each thread's stack near its stack pointer,
/// the first page of each mapped ELF file and the dynamic linker's list of loaded objects, without the rest of the
/// pages that hold its records. The environment block and the auxiliary strings beside it are written as zeros: a dump
/// holds no variable's value from there. The file takes the name `path` only once it is whole. False with a reason.
bool writeProcessCore(const FaultReport& fault, const std::string& path, std::string& error);

} // namespace morvane::platform
