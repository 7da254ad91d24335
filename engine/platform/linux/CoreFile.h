#pragma once

// The parts of an ELF core file that both writers share: the one in the helper process, which reads the crashed
// process from outside, and the smaller one that the signal handler writes of its own process when no helper answers.
// Nothing here allocates, so the signal handler may use it.

#include <cstddef>
#include <cstdint>

#include <sys/user.h>

namespace morvane::platform::core {

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    /// Into the parsed text, NUL-terminated; empty for anonymous memory.
    const char* path = "";
};

/// Parses "/proc/<pid>/maps" in place; returns how many mappings fit.
size_t parseMaps(char* text, size_t length, Mapping* mappings, size_t capacity);
const Mapping* mappingAt(const Mapping* mappings, size_t count, uint64_t address);

struct Region {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t flags = 0; ///< PF_R, PF_W, PF_X
    /// Where the mapping that holds it begins.
    uint64_t mappingStart = 0;
    /// False where only some of its bytes were asked for, such as a loader's record on a page of the heap: the rest
    /// of its pages is written as zeros.
    bool whole = true;
};

/// A set of regions kept sorted and without overlaps. Regions of one mapping merge; regions of two mappings stay apart
/// even where they touch, as in a kernel's core, since debuggers look for a mapped file's ELF header at the start of a
/// segment.
class RegionSet {
public:
    /// `exactStorage` holds the bytes asked for by `addExact`; without it such regions are left out.
    RegionSet(Region* storage, size_t capacity, Region* exactStorage = nullptr, size_t exactCapacity = 0)
        : m_regions(storage), m_capacity(capacity), m_exact(exactStorage), m_exactCapacity(exactCapacity) {}
    /// Whole pages, clipped to the mapping that holds them; ignored outside any readable mapping.
    void add(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount);
    /// The same pages, but of them only the bytes from `start` to `end` are kept: whatever else the pages hold, such as
    /// the program's other data on a page of the heap, is written as zeros.
    void addExact(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount);
    void normalise();
    const Region* begin() const { return m_regions; }
    size_t size() const { return m_count; }
    /// Zeroes what `region` holds only for sharing a page with bytes that `addExact` asked for, among `size` bytes read
    /// at `address`.
    void blankUnasked(const Region& region, uint64_t address, char* bytes, size_t size) const;

private:
    bool addPages(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount, bool whole);

    Region* m_regions;
    size_t m_capacity;
    size_t m_count = 0;
    /// The bytes asked for by `addExact`, sorted by `normalise`.
    Region* m_exact;
    size_t m_exactCapacity;
    size_t m_exactCount = 0;
};

/// Bytes of notes, appended one after the other.
class NoteBuffer {
public:
    NoteBuffer(char* storage, size_t capacity) : m_data(storage), m_capacity(capacity) {}
    bool add(uint32_t type, const void* description, size_t size);
    /// Reserves room for a note whose description is filled by the caller; null when it does not fit.
    char* reserve(uint32_t type, size_t size);
    const char* data() const { return m_data; }
    size_t size() const { return m_used; }

private:
    char* m_data;
    size_t m_capacity;
    size_t m_used = 0;
};

struct ThreadState {
    int threadId = 0;
    int signal = 0;
    user_regs_struct registers{};
};

/// The registers of a signal handler's saved context, over those that ptrace gave of the same thread (for the segment
/// bases, which the context lacks).
void registersFromContext(const void* context, user_regs_struct& registers);

/// Process information and one status per thread, in order.
bool addProcessNotes(NoteBuffer& notes, int processId, int parentId, const char* programName,
                     const ThreadState* threads, size_t threadCount);
/// The mapped files, as debuggers read them to find the program's own files.
bool addFileNote(NoteBuffer& notes, const Mapping* mappings, size_t count);

/// The first page of each mapped ELF file, and every stack near its pointer.
inline constexpr uint64_t kStackBytes = 256 * 1024;
inline constexpr uint64_t kRedZoneBytes = 128;
inline constexpr uint64_t kPageBytes = 4096;

/// Where the dynamic linker keeps its list of loaded objects, with the exact bytes of its records: they lie on pages of
/// the heap and of the loader's data, beside whatever the program keeps there. `read` copies bytes of the process's
/// memory.
using ReadMemory = bool (*)(void* user, uint64_t address, void* into, size_t size);
void addLoadedObjectList(RegionSet& regions, uint64_t debugAddress, const Mapping* mappings, size_t count,
                         ReadMemory read, void* user);
/// The address of the linker's debug record, from the program's headers that the auxiliary vector points at.
uint64_t findDebugRecord(const uint64_t* auxv, size_t auxvWords, ReadMemory read, void* user);

/// The strings at the top of the main thread's stack that a dump leaves out: the whole environment block and the
/// auxiliary strings above it, up to the stack's end.
struct HiddenStrings {
    /// Empty when the environment block was not found: nothing is hidden.
    uint64_t start = 0;
    uint64_t end = 0;

    /// Zeroes the hidden bytes among `size` bytes that were read at `address`.
    void blank(uint64_t address, char* bytes, size_t size) const;
};

/// The environment block's bounds, fields 50 and 51 of "/proc/<pid>/stat"; false when the text lacks them.
bool parseEnvironmentBounds(const char* stat, size_t length, uint64_t& start, uint64_t& end);
/// Finds the hidden strings of a process from its "/proc/<pid>/stat" text and its mappings.
HiddenStrings findHiddenStrings(const char* stat, size_t statLength, const Mapping* mappings, size_t count);

/// Writes the whole file: header, segment table, notes, then the regions through `copy`, which writes the bytes of
/// one region to the file.
using CopyRegion = bool (*)(void* user, int file, const Region& region);
bool writeCore(int file, const NoteBuffer& notes, const RegionSet& regions, CopyRegion copy, void* user);

} // namespace morvane::platform::core
