// Extraction of tar archives held in memory, as FileUtils::extractTarball: POSIX ustar and pax, and GNU tar's own
// format with its long names.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/linux/FileSystem.h"
#include "libs/ml/support/OsErrorMessage.h"

namespace OrvelQuorra {
namespace {

constexpr uint64_t kBlock = 512;

/// Where the header fields that extraction reads lie, and how wide they are.
struct Field {
    size_t offset;
    size_t width;
};
constexpr Field kName{0, 100};
constexpr Field kSize{124, 12};
constexpr Field kChecksum{148, 8};
constexpr Field kTypeFlag{156, 1};
constexpr size_t kMagicOffset = 257;
constexpr Field kPrefix{345, 155};

/// "ustar" and its NUL: other dialects pad the magic with blanks and have no prefix field.
constexpr std::string_view kUstarMagic{"ustar\0", 6};

enum TypeFlag : char {
    RegularFile = '0',
    /// Before POSIX, and still in tar's oldest format.
    OldRegularFile = '\0',
    ContiguousFile = '7',
    Directory = '5',
    PaxGlobal = 'g',
    PaxExtended = 'x',
    /// GNU tar's names of more than 100 bytes, in the data of an entry before the one they name.
    GnuLongName = 'L',
    GnuLongLink = 'K',
};

std::string_view text(std::span<const uint8_t> header, Field field) {
    const auto* start = reinterpret_cast<const char*>(header.data() + field.offset);
    return {start, strnlen(start, field.width)};
}

/// The octal size after optional leading blanks; none without a digit or above 2^32 - 1.
std::optional<uint32_t> entrySize(std::span<const uint8_t> header) {
    const std::span<const uint8_t> field = header.subspan(kSize.offset, kSize.width);
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    uint64_t size = 0;
    const size_t firstDigit = i;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        size = size * 8 + (field[i] - '0');
        if (size > UINT32_MAX) return std::nullopt;
    }
    if (i == firstDigit) return std::nullopt;
    return static_cast<uint32_t>(size);
}

/// The sum of the header's bytes with the checksum field counted as blanks, formatted "%06o " and compared with the
/// stored field over six characters, stopping early only at a NUL in both.
bool checksumMatches(std::span<const uint8_t> header) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const bool inChecksum = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.width;
        sum += inChecksum ? uint32_t{' '} : header[i];
    }
    char formatted[8];
    std::snprintf(formatted, sizeof formatted, "%06o ", sum);
    return std::strncmp(formatted, reinterpret_cast<const char*>(header.data() + kChecksum.offset), 6) == 0;
}

/// The components of a name between any of `separators`, empty ones left out.
std::vector<std::string_view> components(std::string_view name, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of(separators, start), name.size());
        if (end > start) parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

/// A name that could lead outside the destination: absolute, with a drive letter, or with a ".." component.
bool leavesDestination(std::string_view name) {
    if (name.starts_with('/') || name.starts_with('\\')) return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    const std::vector<std::string_view> parts = components(name, "/\\");
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

QuorraStatus refusal(STATUS_CODE code, std::string description) {
    return {code, std::move(description)};
}

std::string quotedName(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

/// Why an entry of this type is not unpacked.
std::string refusedType(char type) {
    switch (type) {
        case '1': return "is a hard link";
        case '2': return "is a symbolic link";
        case '3': return "is a character device";
        case '4': return "is a block device";
        case '6': return "is a named pipe";
        case 'S': return "is a sparse file";
        case 'M': return "continues from another volume";
        default:
            return std::string("has the entry type '") +
                   (std::isprint(static_cast<unsigned char>(type))
                        ? std::string(1, type)
                        : "\\" + std::to_string(int(static_cast<unsigned char>(type)))) +
                   "'";
    }
}

/// The path that a pax extended header gives the entry after it, if any; nothing when its records are malformed.
std::optional<std::optional<std::string>> paxPath(std::span<const uint8_t> data) {
    const std::string_view records(reinterpret_cast<const char*>(data.data()), data.size());
    std::optional<std::string> path;
    for (size_t at = 0; at < records.size();) {
        // Each record is "<length> <key>=<value>\n", its length counting the whole record.
        size_t length = 0;
        size_t digit = at;
        for (; digit < records.size() && records[digit] >= '0' && records[digit] <= '9'; ++digit) {
            length = length * 10 + size_t(records[digit] - '0');
            if (length > records.size()) return std::nullopt;
        }
        if (digit == at || digit >= records.size() || records[digit] != ' ' || length <= digit - at + 1 ||
            at + length > records.size() || records[at + length - 1] != '\n')
            return std::nullopt;
        const std::string_view record = records.substr(digit + 1, at + length - 1 - (digit + 1));
        const size_t equals = record.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        if (record.substr(0, equals) == "path") path = std::string(record.substr(equals + 1));
        at += length;
    }
    return path;
}

/// An entry that extraction writes, as the whole archive has been read and found sound.
struct Unpacked {
    bool folder;
    std::string name;
    std::span<const uint8_t> data;
};

/// Reads every header before anything is written, so that an archive refused for what it holds leaves nothing.
QuorraStatus readEntries(std::span<const uint8_t> bytes, std::vector<Unpacked>& entries) {
    if (bytes.empty()) return refusal(TAR_READING_FAILURE, "The archive is empty");
    std::optional<std::string> longName;
    for (uint64_t offset = 0;;) {
        if (offset >= bytes.size())
            return refusal(TAR_READING_FAILURE, "The archive ends without the zero block that closes it");
        if (bytes[offset] == 0) break;
        if (bytes.size() - offset < kBlock)
            return refusal(TAR_READING_FAILURE, "The archive ends inside the header at byte " + std::to_string(offset));
        const std::span<const uint8_t> header = bytes.subspan(offset, kBlock);

        const std::optional<uint32_t> size = entrySize(header);
        std::string name(text(header, kName));
        const std::string_view prefix = text(header, kPrefix);
        if (std::memcmp(header.data() + kMagicOffset, kUstarMagic.data(), kUstarMagic.size()) == 0 && !prefix.empty()) {
            name = std::string(prefix) + "/" + name;
        }
        const char type = static_cast<char>(header[kTypeFlag.offset]);
        // A long name read before this header names the entry; the header's own name is cut short.
        const bool named = type != GnuLongName && type != GnuLongLink && type != PaxExtended && type != PaxGlobal;
        if (named && longName) name = *std::exchange(longName, std::nullopt);
        if (leavesDestination(name))
            return refusal(TAR_READING_FAILURE, "The archive entry " + quotedName(name) +
                                                    " would be written outside the folder it is unpacked into");
        if (!checksumMatches(header))
            return refusal(TAR_CHECKSUM_ERROR, "The header at byte " + std::to_string(offset) +
                                                   " of the archive, of the entry " + quotedName(name) +
                                                   ", fails its checksum: the archive is damaged");

        if (!size)
            return refusal(TAR_READING_FAILURE,
                           "The archive entry " + quotedName(name) + " has no size that can be read");
        const uint64_t padded = (uint64_t{*size} + kBlock - 1) / kBlock * kBlock;
        if (padded > bytes.size() - offset - kBlock)
            return refusal(TAR_READING_FAILURE, "The archive entry " + quotedName(name) + " says it holds " +
                                                    std::to_string(*size) +
                                                    " bytes, more than the archive has after it");
        const std::span<const uint8_t> data = bytes.subspan(offset + kBlock, *size);

        switch (type) {
            case RegularFile:
            case OldRegularFile:
            case ContiguousFile:
            case Directory:
                if (components(name, "/").empty())
                    return refusal(TAR_READING_FAILURE,
                                   "The archive entry at byte " + std::to_string(offset) + " has no name");
                entries.push_back({.folder = type == Directory, .name = name, .data = data});
                break;
            case GnuLongName: longName = std::string(text(data, {0, data.size()})); break;
            case PaxExtended: {
                const auto path = paxPath(data);
                if (!path)
                    return refusal(TAR_READING_FAILURE, "The extended header at byte " + std::to_string(offset) +
                                                            " of the archive is malformed");
                if (*path) longName = **path;
                break;
            }
            case GnuLongLink:
            case PaxGlobal: break;
            default:
                return refusal(TAR_READING_FAILURE, "The archive entry " + quotedName(name) + " " + refusedType(type) +
                                                        ", which a model archive may not hold");
        }
        offset += kBlock + padded;
    }
    return {OK, ""};
}

/// What this extraction made and the files it replaced, so that a failure can put the folder back as it was.
class Unpacking {
public:
    explicit Unpacking(const std::string& destination) : m_writer(destination), m_destination(destination) {}
    ~Unpacking() {
        if (!m_kept) undo();
    }

    bool opened() const { return m_writer.opened(); }
    int lastError() const { return m_writer.lastError(); }

    /// Makes each folder of `parts` that is missing, the last one too when `folder`; the first failure.
    linux_fs::TreeWrite makeFolders(const std::vector<std::string_view>& parts, bool folder) {
        const size_t count = folder ? parts.size() : parts.size() - 1;
        std::string path;
        for (size_t depth = 1; depth <= count; ++depth) {
            path.append(parts[depth - 1]).push_back('/');
            // Most entries share their folders: each is made, or found, once.
            if (m_folders.contains(path)) continue;
            bool made = false;
            const linux_fs::TreeWrite result = m_writer.makeDirectory(std::span(parts).first(depth), &made);
            if (result != linux_fs::TreeWrite::Done) return result;
            m_folders.insert(path);
            if (made) {
                m_changes.push_back({.parts = {parts.begin(), parts.begin() + depth}, .kind = Change::MadeFolder});
                if (!m_firstFolder) m_firstFolder = m_changes.back().parts;
            }
        }
        return linux_fs::TreeWrite::Done;
    }

    /// Writes the file that `parts` names, moving a file of that name aside until the extraction is kept.
    linux_fs::TreeWrite writeFile(const std::vector<std::string_view>& parts, std::span<const uint8_t> data) {
        std::string aside;
        bool made = false;
        const linux_fs::TreeWrite written = m_writer.writeFile(parts, data, aside, made);
        if (!aside.empty()) {
            m_changes.push_back({.parts = {parts.begin(), parts.end()}, .kind = Change::SetAside, .aside = aside});
        }
        if (made) m_changes.push_back({.parts = {parts.begin(), parts.end()}, .kind = Change::MadeFile});
        return written;
    }

    /// The path of the first folder that a file entry needed, written as a folder entry names it.
    std::optional<Filepath> firstFolder() const {
        if (!m_firstFolder) return std::nullopt;
        std::string joined;
        for (const std::string& part : *m_firstFolder)
            joined += part + "/";
        Filepath path(m_destination);
        path.append(Filepath(joined));
        return path;
    }

    /// Keeps what was written: the files that it replaced go.
    void keep() {
        for (const Change& change : m_changes) {
            if (change.kind == Change::SetAside) m_writer.remove(asideParts(change), false);
        }
        m_kept = true;
    }

private:
    struct Change {
        std::vector<std::string> parts;
        enum Kind { MadeFolder, MadeFile, SetAside } kind;
        /// The hidden name of a file set aside, in the folder of `parts`.
        std::string aside;
    };

    static std::vector<std::string_view> asideParts(const Change& change) {
        std::vector<std::string_view> parts(change.parts.begin(), change.parts.end());
        parts.back() = change.aside;
        return parts;
    }

    /// Takes away what was written and brings back what it replaced, in the reverse order of the changes.
    void undo() {
        for (auto change = m_changes.rbegin(); change != m_changes.rend(); ++change) {
            const std::vector<std::string_view> parts(change->parts.begin(), change->parts.end());
            switch (change->kind) {
                case Change::MadeFolder: m_writer.remove(parts, true); break;
                case Change::MadeFile: m_writer.remove(parts, false); break;
                case Change::SetAside: m_writer.restore(parts, change->aside); break;
            }
        }
        m_changes.clear();
    }

    linux_fs::TreeWriter m_writer;
    std::string m_destination;
    std::vector<Change> m_changes;
    /// The folders below the destination that this extraction made or found, each followed by "/".
    std::unordered_set<std::string> m_folders;
    std::optional<std::vector<std::string>> m_firstFolder;
    bool m_kept = false;
};

std::string writeFailure(linux_fs::TreeWrite result, int error) {
    if (result == linux_fs::TreeWrite::ThroughLink) return "a link stands in its way";
    return error ? nerisupport::system_error_text(error) : "the system refused it";
}

} // namespace

QuorraStatus FileUtils::extractTarball(const uint8_t* archive, uint64_t length, Filepath& dir) {
    const std::span<const uint8_t> bytes(archive, archive ? length : 0);
    std::vector<Unpacked> entries;
    if (QuorraStatus read = readEntries(bytes, entries); !read.ok()) return read;

    // Every path that the extraction writes is checked before the first is written.
    for (const Unpacked& entry : entries) {
        Filepath entryPath = dir;
        linux_fs::utf8Path(entryPath.append(Filepath(entry.name)).getPathString());
    }
    Unpacking unpacking(dir.getPathString());
    std::optional<Filepath> root;
    for (const Unpacked& entry : entries) {
        Filepath entryPath = dir;
        entryPath.append(Filepath(entry.name));
        // Below the destination only "/" separates; a backslash is part of a name here.
        const std::vector<std::string_view> parts = components(entry.name, "/");
        if (!unpacking.opened()) {
            if (entry.folder) return {FILE_ERROR, "Path incorrect : " + entryPath.getPathString()};
            return refusal(TAR_READING_FAILURE, "The archive entry " + quotedName(entry.name) +
                                                    " could not be written to " + entryPath.getPathString() +
                                                    ": the folder to unpack into cannot be opened");
        }
        if (entry.folder && !root) root = entryPath;
        linux_fs::TreeWrite result = unpacking.makeFolders(parts, entry.folder);
        if (result == linux_fs::TreeWrite::Done && !entry.folder) result = unpacking.writeFile(parts, entry.data);
        if (result != linux_fs::TreeWrite::Done) {
            return refusal(TAR_READING_FAILURE, "The archive entry " + quotedName(entry.name) +
                                                    " could not be written to " + entryPath.getPathString() + ": " +
                                                    writeFailure(result, unpacking.lastError()));
        }
    }
    unpacking.keep();
    if (!root) root = unpacking.firstFolder();
    dir = root.value_or(Filepath());
    return {OK, ""};
}

} // namespace OrvelQuorra
