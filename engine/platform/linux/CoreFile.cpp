/*
 * Builds an x86-64 ELF core file out of caller-supplied storage, so that nothing on the writing
 * path allocates. parseMaps turns the process's maps text into an array of mappings, and the
 * region and note functions look addresses and paths up in that array. Regions gather in a
 * RegionSet, which must be normalised once the last one is added and before writeCore or
 * blankUnasked uses it; notes gather in a NoteBuffer. writeCore then fixes the file offsets in
 * advance and writes strictly front to back, leaving the memory itself to a callback.
 * isWholeCoreFile later checks from the headers alone that such a file was not cut short.
 */
#include "engine/platform/linux/CoreFile.h"

#include "engine/platform/CrashCapture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace morvane::platform::core {

namespace {

// Arrays rather than pointers matter here: sizeof gives 5, the terminating NUL included, which is
// the name size an ELF note records.
constexpr char kNoteName[] = "CORE";
// These limits bound walks through the process's own memory, where a damaged list may loop or lack
// its end marker.
constexpr size_t kMaxLoadedObjects = 1024;
constexpr size_t kMaxObjectName = 512;
constexpr uint64_t kMaxDynamicEntries = 4096;

// Rounds up to the 4-byte alignment of note fields: 5 becomes 8, and 8 stays 8.
constexpr size_t padded(size_t size) {
    return (size + 3) & ~size_t(3);
}

// Reads lower-case hex digits, as the maps text has them, and leaves the cursor on the first other
// character: "1f-" gives 1 * 16 + 15 = 31 and stops at the dash. Without any digit the result is 0
// and the cursor stays put.
uint64_t parseHex(const char*& cursor, const char* end) {
    uint64_t value = 0;
    while (cursor < end) {
        const char c = *cursor;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value * 16 + uint64_t(digit);
        ++cursor;
    }
    return value;
}

// Stops at a newline too, so a line with missing fields cannot swallow the start of the next one.
void skipTo(const char*& cursor, const char* end, char wanted) {
    while (cursor < end && *cursor != wanted && *cursor != '\n')
        ++cursor;
}

void skipBlanks(const char*& cursor, const char* end) {
    while (cursor < end && *cursor == ' ')
        ++cursor;
}

// One write may take only part of the data, so the rest is offered again until nothing is left. On
// failure the bytes already written stay in the file.
bool writeAll(int file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

/// "/proc/<pid>/stat" counts its fields from 1; the first two are the process id and the parenthesised name.
constexpr int kEnvironmentStartField = 50;
constexpr int kFirstFieldAfterName = 3;

uint64_t parseDecimal(const char*& cursor, const char* end) {
    uint64_t value = 0;
    while (cursor < end && *cursor >= '0' && *cursor <= '9')
        value = value * 10 + uint64_t(*cursor++ - '0');
    return value;
}

} // namespace

// The paths are not copied: each one points into the text, so the text must outlive the mappings.
// Parsing also stops when the array is full, and the lines after that are ignored.
size_t parseMaps(char* text, size_t length, Mapping* mappings, size_t capacity) {
    size_t count = 0;
    const char* cursor = text;
    const char* end = text + length;
    while (cursor < end && count < capacity) {
        Mapping& mapping = mappings[count];
        mapping.start = parseHex(cursor, end);
        if (cursor < end && *cursor == '-') ++cursor;
        mapping.end = parseHex(cursor, end);
        skipBlanks(cursor, end);
        // The permission letters are read by position, so four characters must remain before any
        // is looked at.
        if (end - cursor >= 4) {
            mapping.readable = cursor[0] == 'r';
            mapping.writable = cursor[1] == 'w';
            mapping.executable = cursor[2] == 'x';
        }
        skipTo(cursor, end, ' ');
        skipBlanks(cursor, end);
        mapping.offset = parseHex(cursor, end);
        for (int field = 0; field < 2; ++field) { // device and inode
            skipBlanks(cursor, end);
            skipTo(cursor, end, ' ');
        }
        skipBlanks(cursor, end);
        // Goes back through the text's own pointer because the cursor is const. For anonymous
        // memory this is already the newline, which becomes the NUL and leaves an empty path.
        char* path = text + (cursor - text);
        skipTo(cursor, end, '\n');
        mapping.path = path;
        // The newline gives way to the path's terminator. A last line without one has no room for
        // it and may be cut off midway, so it is dropped uncounted.
        if (cursor < end) {
            text[cursor - text] = '\0';
            ++cursor;
        } else {
            break;
        }
        // A line with an empty or unparsable range is not counted, and the next line overwrites
        // its slot.
        if (mapping.end > mapping.start) ++count;
    }
    return count;
}

// The end is exclusive: an address equal to one mapping's end belongs to the next mapping, if one
// starts there.
const Mapping* mappingAt(const Mapping* mappings, size_t count, uint64_t address) {
    for (size_t i = 0; i < count; ++i)
        if (address >= mappings[i].start && address < mappings[i].end) return &mappings[i];
    return nullptr;
}

void RegionSet::add(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount) {
    addPages(start, end, mappings, mappingCount, true);
}

// Keeps two records: the pages go into the regions, the exact bytes into a second list that
// blankUnasked consults. Asking for 0x5010 to 0x5038 adds the region 0x5000 to 0x6000 and the
// exact range 0x5010 to 0x5038.
void RegionSet::addExact(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount) {
    // Without room to remember which bytes were asked for, the pages are left out rather than written whole.
    if (m_exactCount == m_exactCapacity || !addPages(start, end, mappings, mappingCount, false)) return;
    // addPages has just appended this region, and normalise has not yet moved it. Its end is
    // clipped to the mapping, so the exact range is clipped with it.
    const Region& pages = m_regions[m_count - 1];
    m_exact[m_exactCount++] = {.start = start, .end = std::min(end, pages.end)};
}

// Only the mapping that holds the start counts: a range running past its end is cut there, not
// continued in the next mapping. Returns false, with nothing added, when the range is unusable or
// the storage is full.
bool RegionSet::addPages(uint64_t start, uint64_t end, const Mapping* mappings, size_t mappingCount, bool whole) {
    const Mapping* mapping = mappingAt(mappings, mappingCount, start);
    if (!mapping || !mapping->readable || m_count == m_capacity) return false;
    // Whole pages: debuggers place a core's segments on page boundaries.
    start &= ~(kPageBytes - 1);
    // Rounds outwards: 0x1234 to 0x2001 becomes 0x1000 to 0x3000.
    end = (end + kPageBytes - 1) & ~(kPageBytes - 1);
    if (end > mapping->end) end = mapping->end;
    // Keeps every stored region at least one byte long, also when rounding the end up wrapped
    // around to zero.
    if (end <= start) return false;
    const uint32_t flags =
        uint32_t((mapping->readable ? PF_R : 0) | (mapping->writable ? PF_W : 0) | (mapping->executable ? PF_X : 0));
    m_regions[m_count++] = {.start = start, .end = end, .flags = flags, .mappingStart = mapping->start, .whole = whole};
    return true;
}

// Walks the exact ranges in address order and zeroes the gaps between them. For a page at 0x5000
// with 0x5010 to 0x5038 asked for, it clears 0x5000 to 0x5010 and then 0x5038 to 0x6000. The early
// break relies on the order that normalise gives the list.
void RegionSet::blankUnasked(const Region& region, uint64_t address, char* bytes, size_t size) const {
    if (region.whole) return;
    const uint64_t end = address + size;
    // The first address not yet settled: everything below it has been either kept or zeroed.
    uint64_t cursor = address;
    for (size_t i = 0; i < m_exactCount && cursor < end; ++i) {
        const Region& asked = m_exact[i];
        if (asked.end <= cursor) continue;
        if (asked.start >= end) break;
        if (asked.start > cursor) std::memset(bytes + (cursor - address), 0, asked.start - cursor);
        // Exact ranges are sorted but not merged, so one may lie inside an earlier one; the
        // maximum keeps the cursor from moving back and clearing bytes that were asked for.
        cursor = std::max(cursor, asked.end);
    }
    if (cursor < end) std::memset(bytes + (cursor - address), 0, end - cursor);
}

void RegionSet::normalise() {
    // Insertion sorts: the signal handler may not allocate, and the sets are small.
    const auto sortByStart = [](Region* regions, size_t count) {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = i; j > 0 && regions[j].start < regions[j - 1].start; --j) {
                const Region swapped = regions[j];
                regions[j] = regions[j - 1];
                regions[j - 1] = swapped;
            }
    };
    sortByStart(m_regions, m_count);
    sortByStart(m_exact, m_exactCount);
    // Compacts in place: the kept count never passes the read index, so no region is overwritten
    // before it has been looked at.
    size_t kept = 0;
    for (size_t i = 0; i < m_count; ++i) {
        Region* last = kept > 0 ? &m_regions[kept - 1] : nullptr;
        // Touching regions merge as well: 0x1000 to 0x2000 and 0x2000 to 0x3000 become one.
        // Sharing a mapping also means sharing flags, so those need no merging.
        if (last && last->mappingStart == m_regions[i].mappingStart && m_regions[i].start <= last->end) {
            if (m_regions[i].end > last->end) last->end = m_regions[i].end;
            // Pages that another region wants whole are written whole.
            last->whole = last->whole || m_regions[i].whole;
        } else {
            m_regions[kept++] = m_regions[i];
        }
    }
    m_count = kept;
}

// Lays out the note header, the padded name and the padded description. A 5-byte description takes
// 12 + 8 + 8 = 28 bytes. When it does not fit, the buffer is unchanged and the earlier notes
// remain valid.
char* NoteBuffer::reserve(uint32_t type, size_t size) {
    const size_t total = sizeof(Elf64_Nhdr) + padded(sizeof kNoteName) + padded(size);
    if (m_used + total > m_capacity) return nullptr;
    char* at = m_data + m_used;
    // Clears the padding and whatever the caller leaves unfilled, so that old contents of the
    // storage do not reach the file.
    std::memset(at, 0, total);
    // The header records the sizes without padding; readers round them up themselves to find the
    // next note.
    const Elf64_Nhdr header{.n_namesz = sizeof kNoteName, .n_descsz = uint32_t(size), .n_type = type};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, kNoteName, sizeof kNoteName);
    m_used += total;
    // The description begins 20 bytes into the note, so it may not be aligned for 64-bit values;
    // callers here fill it with memcpy.
    return at + sizeof header + padded(sizeof kNoteName);
}

bool NoteBuffer::add(uint32_t type, const void* description, size_t size) {
    char* at = reserve(type, size);
    if (!at) return false;
    std::memcpy(at, description, size);
    return true;
}

// Overwrites only the registers listed below; the others, such as fs_base and gs_base, keep what
// the caller had put in them.
void registersFromContext(const void* context, user_regs_struct& registers) {
    const auto& gregs = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    registers.r8 = uint64_t(gregs[REG_R8]);
    registers.r9 = uint64_t(gregs[REG_R9]);
    registers.r10 = uint64_t(gregs[REG_R10]);
    registers.r11 = uint64_t(gregs[REG_R11]);
    registers.r12 = uint64_t(gregs[REG_R12]);
    registers.r13 = uint64_t(gregs[REG_R13]);
    registers.r14 = uint64_t(gregs[REG_R14]);
    registers.r15 = uint64_t(gregs[REG_R15]);
    registers.rdi = uint64_t(gregs[REG_RDI]);
    registers.rsi = uint64_t(gregs[REG_RSI]);
    registers.rbp = uint64_t(gregs[REG_RBP]);
    registers.rbx = uint64_t(gregs[REG_RBX]);
    registers.rdx = uint64_t(gregs[REG_RDX]);
    registers.rax = uint64_t(gregs[REG_RAX]);
    registers.rcx = uint64_t(gregs[REG_RCX]);
    registers.rsp = uint64_t(gregs[REG_RSP]);
    registers.rip = uint64_t(gregs[REG_RIP]);
    registers.eflags = uint64_t(gregs[REG_EFL]);
    // The context packs several segment selectors into one word, with cs in the lowest 16 bits.
    registers.cs = uint64_t(gregs[REG_CSGSFS]) & 0xffff;
    // All ones, that is -1, marks a thread that is not inside a system call, so a debugger does
    // not try to restart one.
    registers.orig_rax = ~uint64_t(0);
}

// Debuggers commonly take the first thread status as the current thread, so the order of the
// threads matters to whoever opens the dump. False means that the buffer ran full; the notes added
// until then stay in it.
bool addProcessNotes(NoteBuffer& notes, int processId, int parentId, const char* programName,
                     const ThreadState* threads, size_t threadCount) {
    elf_prpsinfo info{};
    info.pr_state = 0;
    info.pr_sname = 'R';
    info.pr_pid = processId;
    info.pr_ppid = parentId;
    // Copies at most one byte less than the field; the structure starts zeroed, so a longer name
    // is cut but still terminated.
    std::strncpy(info.pr_fname, programName, sizeof info.pr_fname - 1);
    std::strncpy(info.pr_psargs, programName, sizeof info.pr_psargs - 1);
    if (!notes.add(NT_PRPSINFO, &info, sizeof info)) return false;
    for (size_t i = 0; i < threadCount; ++i) {
        elf_prstatus status{};
        status.pr_info.si_signo = threads[i].signal;
        status.pr_cursig = short(threads[i].signal);
        status.pr_pid = threads[i].threadId;
        status.pr_ppid = parentId;
        // The note holds the registers as a plain array and the thread as a structure; the copy
        // below is valid only while both have the same size.
        static_assert(sizeof status.pr_reg == sizeof threads[i].registers);
        std::memcpy(&status.pr_reg, &threads[i].registers, sizeof status.pr_reg);
        if (!notes.add(NT_PRSTATUS, &status, sizeof status)) return false;
    }
    return true;
}

// The description is the file count and page size, then three words per file, then all the names
// in the same order. Two passes are needed because the names start after the whole table. For "/a"
// and "/bc" that is 16 + 2 * 24 + 3 + 4 = 71 bytes.
bool addFileNote(NoteBuffer& notes, const Mapping* mappings, size_t count) {
    uint64_t files = 0;
    size_t nameBytes = 0;
    for (size_t i = 0; i < count; ++i)
        if (mappings[i].path[0] == '/') ++files, nameBytes += std::strlen(mappings[i].path) + 1;
    char* at = notes.reserve(NT_FILE, 16 + files * 24 + nameBytes);
    if (!at) return false;
    const uint64_t header[] = {files, kPageBytes};
    std::memcpy(at, header, sizeof header);
    char* entry = at + sizeof header;
    char* names = entry + files * 24;
    for (size_t i = 0; i < count; ++i) {
        // Must be the same test as in the counting pass, or the entries would not match the room
        // reserved. It passes over anonymous memory and names such as "[stack]".
        if (mappings[i].path[0] != '/') continue;
        // The note counts file offsets in pages of the size given in its header: 0x3000 is stored
        // as 3.
        const uint64_t range[] = {mappings[i].start, mappings[i].end, mappings[i].offset / kPageBytes};
        std::memcpy(entry, range, sizeof range);
        entry += sizeof range;
        const size_t length = std::strlen(mappings[i].path) + 1;
        std::memcpy(names, mappings[i].path, length);
        names += length;
    }
    return true;
}

// Goes from the auxiliary vector to the program headers, from them to the dynamic section, and
// there to the DT_DEBUG entry, which the dynamic linker fills in at run time. Returns 0 when a
// step is missing, as in a program without a dynamic section.
uint64_t findDebugRecord(const uint64_t* auxv, size_t auxvWords, ReadMemory read, void* user) {
    uint64_t headers = 0, headerCount = 0;
    for (size_t i = 0; i + 1 < auxvWords && auxv[i] != AT_NULL; i += 2) {
        if (auxv[i] == AT_PHDR) headers = auxv[i + 1];
        if (auxv[i] == AT_PHNUM) headerCount = auxv[i + 1];
    }
    uint64_t bias = 0, dynamic = 0, dynamicSize = 0;
    bool biased = false;
    for (uint64_t i = 0; i < headerCount; ++i) {
        Elf64_Phdr header;
        if (!read(user, headers + i * sizeof header, &header, sizeof header)) return 0;
        // The headers' real address less their linked address is how far the program was moved:
        // headers at 0x555555554040 linked at 0x40 give 0x555555554000. The dynamic section's
        // linked address needs the same shift.
        if (header.p_type == PT_PHDR) bias = headers - header.p_vaddr, biased = true;
        if (header.p_type == PT_DYNAMIC) dynamic = header.p_vaddr, dynamicSize = header.p_memsz;
    }
    if (!biased || dynamic == 0) return 0;
    for (uint64_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamicSize; offset += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!read(user, bias + dynamic + offset, &entry, sizeof entry) || entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_DEBUG) return entry.d_un.d_ptr;
    }
    return 0;
}

// Follows the linker's chain and asks for the exact bytes of each record, name and dynamic
// section. A failed read of a record ends the walk but keeps what was already added, so a damaged
// list still gives a partial one.
void addLoadedObjectList(RegionSet& regions, uint64_t debugAddress, const Mapping* mappings, size_t count,
                         ReadMemory read, void* user) {
    r_debug record;
    if (debugAddress == 0 || !read(user, debugAddress, &record, sizeof record)) return;
    regions.addExact(debugAddress, debugAddress + sizeof record, mappings, count);
    uint64_t next = reinterpret_cast<uint64_t>(record.r_map);
    for (size_t seen = 0; next != 0 && seen < kMaxLoadedObjects; ++seen) {
        link_map object;
        // Five pointers are the public part of link_map: address, name, dynamic section, next and
        // previous.
        if (!read(user, next, &object, 5 * sizeof(void*))) return;
        regions.addExact(next, next + 5 * sizeof(void*), mappings, count);
        const auto name = reinterpret_cast<uint64_t>(object.l_name);
        char text[kMaxObjectName];
        if (name != 0 && read(user, name, text, 1)) {
            size_t length = 1;
            // Reads one byte at a time because the string may end just before unreadable memory,
            // where a larger read would fail as a whole. The length counts the NUL once it is
            // found.
            while (length < sizeof text && text[length - 1] != '\0' && read(user, name + length, text + length, 1))
                ++length;
            regions.addExact(name, name + length, mappings, count);
        }
        // The whole dynamic section, through its last entry: debuggers look for the linker's record in it.
        const auto dynamic = reinterpret_cast<uint64_t>(object.l_ld);
        uint64_t entries = 0;
        for (Elf64_Dyn entry{}; dynamic != 0 && entries < kMaxDynamicEntries; ++entries)
            if (!read(user, dynamic + entries * sizeof entry, &entry, sizeof entry) || entry.d_tag == DT_NULL) break;
        // After DT_NULL the count is that entry's index, so one is added to include it: DT_NULL at
        // index 2 gives 3 * 16 = 48 bytes. The address is already the run-time one and needs no
        // shift.
        if (dynamic != 0) regions.addExact(dynamic, dynamic + (entries + 1) * sizeof(Elf64_Dyn), mappings, count);
        next = reinterpret_cast<uint64_t>(object.l_next);
    }
}

void HiddenStrings::blank(uint64_t address, char* bytes, size_t size) const {
    // Intersects the two ranges. An empty hidden range of 0 to 0 leaves nothing between the
    // bounds, so no byte is touched.
    const uint64_t from = std::max(address, start), to = std::min(address + size, end);
    if (from < to) std::memset(bytes + (from - address), 0, to - from);
}

bool parseEnvironmentBounds(const char* stat, size_t length, uint64_t& start, uint64_t& end) {
    const char* cursor = stat + length;
    // Searches backwards for the last parenthesis, since the process name may itself contain
    // spaces and parentheses that would upset the field count.
    while (cursor > stat && cursor[-1] != ')')
        --cursor;
    if (cursor == stat) return false;
    const char* const last = stat + length;
    // Passes over fields 3 to 49, so the cursor ends up before field 50. If the text ends early,
    // the numbers parse as 0 and the final test fails.
    for (int field = kFirstFieldAfterName; field < kEnvironmentStartField; ++field) {
        skipBlanks(cursor, last);
        skipTo(cursor, last, ' ');
    }
    skipBlanks(cursor, last);
    start = parseDecimal(cursor, last);
    skipBlanks(cursor, last);
    end = parseDecimal(cursor, last);
    return start != 0 && end > start;
}

HiddenStrings findHiddenStrings(const char* stat, size_t statLength, const Mapping* mappings, size_t count) {
    HiddenStrings hidden;
    uint64_t environmentStart = 0, environmentEnd = 0;
    if (!parseEnvironmentBounds(stat, statLength, environmentStart, environmentEnd)) return hidden;
    const Mapping* stack = mappingAt(mappings, count, environmentStart);
    if (!stack) return hidden;
    hidden.start = environmentStart;
    // Runs to the end of the stack mapping rather than of the environment, because the auxiliary
    // strings lie above it.
    hidden.end = stack->end;
    return hidden;
}

// The segment table comes before the data, so each offset is worked out before its bytes exist.
// The callback must therefore write exactly end minus start bytes per region, in order, or later
// segments would be read from the wrong place.
bool writeCore(int file, const NoteBuffer& notes, const RegionSet& regions, CopyRegion copy, void* user) {
    const size_t segments = 1 + regions.size();
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = uint16_t(segments);
    if (!writeAll(file, &header, sizeof header)) return false;

    // With three regions the notes start at 64 + 4 * 56 = 288.
    uint64_t offset = sizeof header + segments * sizeof(Elf64_Phdr);
    const Elf64_Phdr noteSegment{.p_type = PT_NOTE, .p_offset = offset, .p_filesz = notes.size(), .p_align = 4};
    if (!writeAll(file, &noteSegment, sizeof noteSegment)) return false;
    offset += notes.size();
    // The outer remainder makes this 0 when the notes already end on a page boundary. Notes ending
    // at 1288 get 2808 bytes, so the first region starts at 4096.
    const uint64_t padding = (kPageBytes - offset % kPageBytes) % kPageBytes;
    offset += padding;
    for (const Region* region = regions.begin(); region != regions.begin() + regions.size(); ++region) {
        const uint64_t size = region->end - region->start;
        const Elf64_Phdr load{.p_type = PT_LOAD,
                              .p_flags = region->flags,
                              .p_offset = offset,
                              .p_vaddr = region->start,
                              .p_filesz = size,
                              .p_memsz = size,
                              .p_align = kPageBytes};
        if (!writeAll(file, &load, sizeof load)) return false;
        offset += size;
    }
    if (!writeAll(file, notes.data(), notes.size())) return false;
    static constexpr char kZeros[kPageBytes] = {};
    if (!writeAll(file, kZeros, padding)) return false;
    // The same order as in the segment table above, which the offsets depend on.
    for (const Region* region = regions.begin(); region != regions.begin() + regions.size(); ++region)
        if (!copy(user, file, *region)) return false;
    return true;
}

} // namespace morvane::platform::core

namespace morvane::platform {

// Looks at the headers and the file size, not at the memory contents. As writeCore puts the
// regions last, an interrupted write leaves a segment that reaches past the end of the file, and
// the loop below catches it.
bool isWholeCoreFile(const std::string& path) {
    // A dump is a file: opening a pipe of that name would wait for a writer that may never come.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return false;
    struct stat status{};
    Elf64_Ehdr header{};
    // The order matters: the header's fields mean something only once a regular file has yielded a
    // full header with the ELF magic. The last condition requires the segment table itself to fit
    // in the file.
    bool whole = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
                 ::pread(file, &header, sizeof header, 0) == ssize_t(sizeof header) &&
                 std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
                 header.e_type == ET_CORE && header.e_phentsize == sizeof(Elf64_Phdr) &&
                 header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr) <= uint64_t(status.st_size);
    for (uint16_t i = 0; whole && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        whole = ::pread(file, &segment, sizeof segment, off_t(header.e_phoff + i * sizeof segment)) ==
                    ssize_t(sizeof segment) &&
                segment.p_offset + segment.p_filesz <= uint64_t(status.st_size);
    }
    ::close(file);
    return whole;
}

} // namespace morvane::platform
