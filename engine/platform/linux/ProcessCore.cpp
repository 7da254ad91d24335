// The helper's half of crash capture: it stops every thread of the crashed process with ptrace and writes a core file
// that debuggers unwind with the program's own files.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/ucontext.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/CrashCapture.h"
#include "engine/platform/linux/CoreFile.h"

namespace morvane::platform {

namespace {

// The vector handed to `parseMaps` has this many slots up front and is cut to the returned count
// afterwards.
constexpr size_t kMaxMappings = 65536;
constexpr size_t kMaxRegions = 16384;
constexpr size_t kNoteBytes = 16 << 20;
// Serves as the size of `RemoteCopy::buffer` and as the longest single read, so a read cannot run
// past the buffer while both use it.
constexpr size_t kCopyPiece = 1 << 20;
constexpr int kThreadListPasses = 3;

std::string fileContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Doubles as the reader callback of the `core` functions, with `user` pointing to the process id.
// A transfer that stops halfway counts as a failure, and `into` may then be partly filled.
bool readRemote(void* user, uint64_t address, void* into, size_t size) {
    const pid_t process = *static_cast<const pid_t*>(user);
    const iovec local{into, size};
    const iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(process, &local, 1, &remote, 1, 0) == ssize_t(size);
}

struct RemoteCopy {
    pid_t process;
    const core::RegionSet& regions;
    core::HiddenStrings hidden;
    std::vector<char> buffer;
};

/// Unreadable pages are written as zeros, so that every region keeps its size in the file; so are the hidden strings.
bool copyRemoteRegion(void* user, int file, const core::Region& region) {
    auto* copy = static_cast<RemoteCopy*>(user);
    for (uint64_t at = region.start; at < region.end;) {
        // The last piece may be shorter: a region of 0x250000 bytes goes out as two pieces of
        // 0x100000 and one of 0x50000.
        const size_t size = size_t(std::min<uint64_t>(kCopyPiece, region.end - at));
        // The buffer is reused, so without the fill a failed read would write bytes of the
        // previous piece under this address.
        if (!readRemote(&copy->process, at, copy->buffer.data(), size)) std::fill_n(copy->buffer.data(), size, 0);
        // Both calls change the local copy between the read and the write, so what they blank does
        // not reach the file. They get `at` to relate buffer positions to addresses in the crashed
        // process.
        copy->hidden.blank(at, copy->buffer.data(), size);
        copy->regions.blankUnasked(region, at, copy->buffer.data(), size);
        // `write` may take fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        for (size_t written = 0; written < size;) {
            const ssize_t done = ::write(file, copy->buffer.data() + written, size - written);
            if (done <= 0) return false;
            written += size_t(done);
        }
        at += size;
    }
    return true;
}

// A process whose folder cannot be opened gives an empty list, because the error goes into `error`
// instead of an exception.
std::vector<pid_t> threadsOf(pid_t process) {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error))
        threads.push_back(pid_t(std::stol(entry.path().filename().string())));
    std::sort(threads.begin(), threads.end());
    return threads;
}

/// Stops every thread, also those that start while it works. Detaches them when it goes.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t process) {
        // A thread can start between the listing and the seizing, so the list is read again until
        // a pass adds nothing. If the first pass seizes three threads and the second finds a
        // fourth, the third looks once more and is the last.
        for (int pass = 0; pass < kThreadListPasses; ++pass) {
            bool added = false;
            for (const pid_t thread : threadsOf(process)) {
                if (m_seized.contains(thread)) continue;
                // Seizing alone leaves the thread running. The interrupt then stops it, and the
                // wait returns once it has stopped, which reading its registers requires.
                if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) {
                    // Keeps the latest failure only; the remaining threads are still tried, and
                    // the caller decides whether the one it needs is missing.
                    m_error = errno;
                    continue;
                }
                m_seized.insert(thread);
                added = true;
                ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr);
                int status = 0;
                // `__WALL` makes the wait accept threads made by `clone` as well as ordinary
                // children. A signal to the helper itself merely repeats it.
                while (::waitpid(thread, &status, __WALL) < 0 && errno == EINTR) {
                }
            }
            if (!added) break;
        }
    }
    // The threads run on from here, so the object has to outlive every read of the process's
    // memory and registers.
    ~StoppedProcess() {
        for (const pid_t thread : m_seized)
            ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    }
    // A copy would detach the same threads a second time.
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    const std::set<pid_t>& threads() const { return m_seized; }
    int error() const { return m_error; }

private:
    std::set<pid_t> m_seized;
    int m_error = 0;
};

void addStack(core::RegionSet& regions, uint64_t stackPointer, const core::Mapping* mappings, size_t count) {
    // Rounds up to a page boundary: with pages of 4096 bytes, 0x7ffc1234 becomes 0x7ffc2000, and
    // an aligned pointer stays as it is.
    const uint64_t pageAbove = (stackPointer + core::kPageBytes - 1) & ~(core::kPageBytes - 1);
    // The first readable start wins. The red zone below the pointer is preferred, since a leaf
    // function may keep live data there; the page above serves a pointer that has run into an
    // unreadable page under the stack. If none is readable, no stack is added.
    for (const uint64_t start : {stackPointer - core::kRedZoneBytes, stackPointer, pageAbove}) {
        const core::Mapping* mapping = core::mappingAt(mappings, count, start);
        if (mapping && mapping->readable) {
            // From the pointer up: the page below it holds frames that returned, which no unwinder reads.
            regions.addExact(start, start + core::kStackBytes, mappings, count);
            return;
        }
    }
}

} // namespace

// Stops the threads, collects registers, memory regions and notes, and only then creates the file.
// On each failure `error` is set and false returned.
bool writeProcessCore(const FaultReport& fault, const std::string& path, std::string& error) {
    pid_t process = fault.processId;
    // Lives until the function returns, so the threads stay stopped while their memory is copied.
    const StoppedProcess stopped(process);
    if (!stopped.threads().contains(fault.threadId)) {
        error = "cannot trace the crashed thread: " + std::string(std::strerror(stopped.error()));
        return false;
    }

    std::vector<core::ThreadState> threads;
    for (const pid_t thread : stopped.threads()) {
        core::ThreadState state{.threadId = thread};
        iovec registers{&state.registers, sizeof state.registers};
        // A thread whose registers cannot be read is left out, and the core goes on without it.
        if (::ptrace(PTRACE_GETREGSET, thread, reinterpret_cast<void*>(NT_PRSTATUS), &registers) != 0) continue;
        if (thread == fault.threadId) {
            ucontext_t context;
            // The registers from ptrace show where the thread was stopped, after the fault. Those
            // at the fault are in the context saved in the process's memory, and they replace the
            // others.
            if (!readRemote(&process, fault.contextAddress, &context, sizeof context)) {
                error = "cannot read the faulting thread's context";
                return false;
            }
            core::registersFromContext(&context, state.registers);
            state.signal = fault.signal;
            // Debuggers open a core at its first thread, so the crashed one goes to the front
            // whatever its id.
            threads.insert(threads.begin(), state);
        } else {
            threads.push_back(state);
        }
    }

    const std::string folder = "/proc/" + std::to_string(process);
    std::string mapsText = fileContent(folder + "/maps");
    std::vector<core::Mapping> mappings(kMaxMappings);
    mappings.resize(core::parseMaps(mapsText.data(), mapsText.size(), mappings.data(), mappings.size()));
    const std::string auxvBytes = fileContent(folder + "/auxv");
    std::vector<uint64_t> auxv(auxvBytes.size() / sizeof(uint64_t));
    std::memcpy(auxv.data(), auxvBytes.data(), auxv.size() * sizeof(uint64_t));

    std::vector<core::Region> regionStorage(kMaxRegions);
    std::vector<core::Region> exactStorage(kMaxRegions);
    core::RegionSet regions(regionStorage.data(), regionStorage.size(), exactStorage.data(), exactStorage.size());
    for (const core::ThreadState& thread : threads)
        addStack(regions, thread.registers.rsp, mappings.data(), mappings.size());
    for (const core::Mapping& mapping : mappings) {
        char magic[SELFMAG];
        // Picks the first page of each mapped ELF file, where its header lies. The slash rules out
        // anonymous memory and names such as `[heap]`, and the magic rules out mapped data files.
        if (mapping.offset == 0 && mapping.path[0] == '/' && mapping.readable &&
            readRemote(&process, mapping.start, magic, sizeof magic) && std::memcmp(magic, ELFMAG, SELFMAG) == 0)
            regions.add(mapping.start, mapping.start + core::kPageBytes, mappings.data(), mappings.size());
    }
    core::addLoadedObjectList(regions, core::findDebugRecord(auxv.data(), auxv.size(), readRemote, &process),
                              mappings.data(), mappings.size(), readRemote, &process);
    regions.normalise();

    std::vector<char> noteStorage(kNoteBytes);
    core::NoteBuffer notes(noteStorage.data(), noteStorage.size());
    std::string name = fileContent(folder + "/comm");
    name = name.substr(0, name.find('\n'));
    const std::string status = fileContent(folder + "/stat");
    // The name stands in parentheses and may contain one itself, so the last is sought. In `42 (a)
    // b) S 17`, four characters on from it skip the state and reach the parent, 17.
    const size_t afterName = status.rfind(')');
    const int parent = afterName == std::string::npos ? 0 : std::atoi(status.c_str() + afterName + 4);
    if (!core::addProcessNotes(notes, process, parent, name.c_str(), threads.data(), threads.size()) ||
        !notes.add(NT_AUXV, auxv.data(), auxv.size() * sizeof(uint64_t)) ||
        !core::addFileNote(notes, mappings.data(), mappings.size())) {
        error = "the notes do not fit";
        return false;
    }

    // The core grows under another name and is renamed when complete, so `path` never holds half a
    // core.
    const std::string partial = path + kPartialCoreSuffix;
    // The file holds the process's memory, so only its owner gets access.
    const int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        error = "cannot create " + partial + ": " + std::strerror(errno);
        return false;
    }
    RemoteCopy copy{process, regions,
                    core::findHiddenStrings(status.data(), status.size(), mappings.data(), mappings.size()),
                    std::vector<char>(kCopyPiece)};
    // The data is forced to disk before the rename gives it the final name. The close stands apart
    // so that it also happens after a failed write.
    const bool written = core::writeCore(file, notes, regions, copyRemoteRegion, &copy) && ::fsync(file) == 0;
    const bool closed = ::close(file) == 0;
    if (!written || !closed || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace morvane::platform
