// Extraction of POSIX ustar archives held in memory, as FileUtils::extractTarball.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/linux/FileSystem.h"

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
    Directory = '5',
    PaxGlobal = 'g',
    PaxExtended = 'x',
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

bool holdsSpace(std::string_view path) {
    return std::any_of(path.begin(), path.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

QuorraStatus status(STATUS_CODE code) {
    return {code, ""};
}

} // namespace

QuorraStatus FileUtils::extractTarball(const uint8_t* archive, uint64_t length, Filepath& dir) {
    const std::span<const uint8_t> bytes(archive, archive ? length : 0);
    linux_fs::TreeWriter writer(dir.getPathString());
    std::optional<Filepath> root;

    for (uint64_t offset = 0;;) {
        if (offset >= bytes.size()) return status(TAR_READING_FAILURE);
        if (bytes[offset] == 0) break;
        if (bytes.size() - offset < kBlock) return status(TAR_READING_FAILURE);
        const std::span<const uint8_t> header = bytes.subspan(offset, kBlock);

        const std::optional<uint32_t> size = entrySize(header);
        std::string name(text(header, kName));
        const std::string_view prefix = text(header, kPrefix);
        if (std::memcmp(header.data() + kMagicOffset, kUstarMagic.data(), kUstarMagic.size()) == 0 && !prefix.empty()) {
            name = std::string(prefix) + "/" + name;
        }
        if (leavesDestination(name)) return status(TAR_READING_FAILURE);
        if (!checksumMatches(header)) return status(TAR_CHECKSUM_ERROR);

        const uint64_t padded = size ? (uint64_t{*size} + kBlock - 1) / kBlock * kBlock : 0;
        if (!size || padded > bytes.size() - offset - kBlock) return status(TAR_READING_FAILURE);
        const std::span<const uint8_t> data = bytes.subspan(offset + kBlock, *size);
        Filepath entryPath = dir;
        entryPath.append(Filepath(name));

        // Below the destination only "/" separates; a backslash is part of a name here.
        const std::vector<std::string_view> parts = components(name, "/");
        switch (header[kTypeFlag.offset]) {
            case RegularFile:
                if (!writer.opened() || writer.writeFile(parts, data) != linux_fs::TreeWrite::Done)
                    return status(TAR_READING_FAILURE);
                break;
            case Directory: {
                if (!root) root = entryPath;
                if (holdsSpace(entryPath.getPathString())) break;
                const linux_fs::TreeWrite made =
                    writer.opened() ? writer.makeDirectory(parts) : linux_fs::TreeWrite::MissingParent;
                if (made == linux_fs::TreeWrite::MissingParent) {
                    return {FILE_ERROR, "Path incorrect : " + entryPath.getPathString()};
                }
                if (made != linux_fs::TreeWrite::Done) return status(TAR_READING_FAILURE);
                break;
            }
            case PaxGlobal:
            case PaxExtended: break;
            default: return status(TAR_READING_FAILURE);
        }
        offset += kBlock + padded;
    }
    dir = root.value_or(Filepath());
    return status(OK);
}

} // namespace OrvelQuorra
