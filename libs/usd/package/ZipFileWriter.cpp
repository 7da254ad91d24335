#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Package.h"
#include "libs/usd/package/MemberName.h"

namespace usd {

namespace {

// The zip records that a package of stored members needs, field by field as the zip format lays them out.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint16_t kVersionStored = 10;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;
// 1980-01-01 00:00, the earliest date a zip holds, so that the same members always give the same bytes.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
// The extra field that pads a local header so that the member's data is aligned; readers skip unknown fields.
constexpr std::uint16_t kPaddingFieldId = 0x4670;
constexpr std::size_t kExtraFieldHeaderBytes = 4;
constexpr std::uint64_t kZip32Limit = std::numeric_limits<std::uint32_t>::max();

class ByteSink {
public:
    template <class T>
    void put(T value) {
        static_assert(std::is_integral_v<T>);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            m_bytes.push_back(static_cast<std::byte>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
    }
    void put(std::span<const std::byte> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void put(std::string_view text) { put(std::as_bytes(std::span(text))); }
    void zeros(std::size_t count) { m_bytes.resize(m_bytes.size() + count); }
    std::uint64_t size() const { return m_bytes.size(); }
    std::vector<std::byte> take() { return std::move(m_bytes); }

private:
    std::vector<std::byte> m_bytes;
};

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
constexpr std::uint32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
/// The smallest code point that takes a sequence of each length, by length.
constexpr std::uint32_t kShortestForLength[] = {0, 0, 0x80, 0x800, 0x10000};

/// The length of the UTF-8 sequence that `lead` begins, or 0 when no sequence begins with it.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

/// Whether the bytes are UTF-8: each code point in its shortest form, none a surrogate or beyond the last.
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || at + length > text.size()) return false;
        // The lead byte's own bits follow its length marker: the byte less its top `length` + 1 bits.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (codePoint < kShortestForLength[length] || codePoint > kLastCodePoint ||
            (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate))
            return false;
        at += length;
    }
    return true;
}

/// The general-purpose flags of a member: the name is marked as UTF-8 only when it is. A name of other bytes goes
/// unmarked, as the names of older archivers do; a mark that its bytes belie makes the archive unreadable.
std::uint16_t nameFlags(std::string_view name) {
    return isAscii(name) || !isUtf8(name) ? 0 : kFlagUtf8Name;
}

std::uint32_t checksum(std::span<const std::byte> bytes) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

Status ZipFileWriter::addFile(const std::string& sourcePath, const std::string& memberPath) {
    Result<Bytes> bytes = readAsset(sourcePath);
    if (!bytes) return Error{bytes.error()};
    return addBytes(memberPath, bytes->span());
}

Status ZipFileWriter::addBytes(const std::string& memberPath, std::span<const std::byte> bytes) {
    // Brackets would make the member's package paths ambiguous.
    if (!package::isSafeMemberName(memberPath) || memberPath.back() == '/' ||
        memberPath.find_first_of("[]") != std::string::npos)
        return Error{fmt::format("\"{}\" cannot name a package member", memberPath)};
    for (const Entry& entry : m_entries)
        if (entry.name == memberPath) return Error{fmt::format("the package already has a member {}", memberPath)};
    m_entries.push_back({memberPath, Bytes(std::vector<std::byte>(bytes.begin(), bytes.end()))});
    return {};
}

Result<std::vector<std::byte>> ZipFileWriter::finish() const {
    if (m_entries.size() > maxPackageMembers) return Error{"a package holds at most 65,535 members"};
    struct Written {
        std::uint64_t headerOffset;
        std::uint32_t crc;
        std::uint16_t flags;
    };
    std::vector<Written> written;
    ByteSink out;
    for (const Entry& entry : m_entries) {
        if (entry.data.size() > kZip32Limit || entry.name.size() > std::numeric_limits<std::uint16_t>::max())
            return Error{fmt::format("the member {} is too large for a package", entry.name)};
        const std::uint64_t headerOffset = out.size();
        std::size_t padding =
            (dataAlignment - (headerOffset + kLocalHeaderBytes + entry.name.size()) % dataAlignment) % dataAlignment;
        if (padding != 0 && padding < kExtraFieldHeaderBytes) padding += dataAlignment;
        const Written member{headerOffset, checksum(entry.data.span()), nameFlags(entry.name)};
        out.put(kLocalHeaderSignature);
        out.put(kVersionStored);
        out.put(member.flags);
        out.put(kMethodStored);
        out.put(kDosTime);
        out.put(kDosDate);
        out.put(member.crc);
        out.put(static_cast<std::uint32_t>(entry.data.size()));
        out.put(static_cast<std::uint32_t>(entry.data.size()));
        out.put(static_cast<std::uint16_t>(entry.name.size()));
        out.put(static_cast<std::uint16_t>(padding));
        out.put(std::string_view(entry.name));
        if (padding != 0) {
            out.put(kPaddingFieldId);
            out.put(static_cast<std::uint16_t>(padding - kExtraFieldHeaderBytes));
            out.zeros(padding - kExtraFieldHeaderBytes);
        }
        out.put(entry.data.span());
        written.push_back(member);
    }

    const std::uint64_t directoryOffset = out.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        out.put(kCentralHeaderSignature);
        out.put(kVersionStored); // made by: MS-DOS attributes, version 1.0
        out.put(kVersionStored);
        out.put(written[i].flags);
        out.put(kMethodStored);
        out.put(kDosTime);
        out.put(kDosDate);
        out.put(written[i].crc);
        out.put(static_cast<std::uint32_t>(entry.data.size()));
        out.put(static_cast<std::uint32_t>(entry.data.size()));
        out.put(static_cast<std::uint16_t>(entry.name.size()));
        out.put(std::uint16_t{0}); // extra field
        out.put(std::uint16_t{0}); // comment
        out.put(std::uint16_t{0}); // disk
        out.put(std::uint16_t{0}); // internal attributes
        out.put(std::uint32_t{0}); // external attributes
        out.put(static_cast<std::uint32_t>(written[i].headerOffset));
        out.put(std::string_view(entry.name));
    }
    const std::uint64_t directorySize = out.size() - directoryOffset;
    if (out.size() > kZip32Limit) return Error{"the package is too large for a zip archive without ZIP64"};
    out.put(kEndOfDirectorySignature);
    out.put(std::uint16_t{0}); // this disk
    out.put(std::uint16_t{0}); // disk of the directory
    out.put(static_cast<std::uint16_t>(m_entries.size()));
    out.put(static_cast<std::uint16_t>(m_entries.size()));
    out.put(static_cast<std::uint32_t>(directorySize));
    out.put(static_cast<std::uint32_t>(directoryOffset));
    out.put(std::uint16_t{0}); // comment
    return out.take();
}

Status ZipFileWriter::save(const std::string& target) const {
    const Result<std::vector<std::byte>> bytes = finish();
    if (!bytes) return Error{bytes.error()};
    return formatRegistry().writeContext().replaceFile(target, *bytes);
}

} // namespace usd
