/*
 * Opens zip archives from memory or from a file through libzip, and hands out the bytes of their
 * members. Both ways of opening end in openArchive, which checks the entries up front and builds
 * the member list that find searches. read then fetches one listed member and verifies its length
 * and checksum. The libzip handle, and the buffer it may read from, live together in an Archive
 * owned by the ZipFile.
 */
#include <filesystem>

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Package.h"
#include "libs/usd/package/MemberName.h"

namespace usd {

namespace {

// Ends the error as well, so call it once per error. The text is copied first because it may
// belong to the error being finished.
std::string zipError(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

} // namespace

// libzip reads straight from `bytes` while `zip` is open, so the two must share a lifetime. Being
// on the heap, they stay at the same address when the ZipFile moves.
struct ZipFile::Archive {
    Bytes bytes; // empty for a package read from its file
    // Length of the whole archive, the upper bound for the size a member may claim.
    std::uint64_t size = 0;
    zip_t* zip = nullptr;
    // The body runs before the fields are destroyed, so the handle is closed while its buffer
    // still exists. It is null if opening failed.
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

// These stand below Archive because unique_ptr needs the complete type to delete it.
ZipFile::ZipFile(std::unique_ptr<Archive> archive, std::string name)
    : m_archive(std::move(archive)), m_name(std::move(name)) {}
ZipFile::ZipFile(ZipFile&&) noexcept = default;
ZipFile& ZipFile::operator=(ZipFile&&) noexcept = default;
ZipFile::~ZipFile() = default;

Result<ZipFile> ZipFile::open(Bytes bytes, std::string name) {
    auto archive = std::make_unique<Archive>();
    // The move must come before data() is taken below, as the source keeps that pointer. The 0
    // passed with it leaves the buffer's ownership with Archive.
    archive->bytes = std::move(bytes);
    archive->size = archive->bytes.size();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &error);
    if (!source) return Error{fmt::format("{}: {}", name, zipError(error))};
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive->zip) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        zip_source_free(source);
        return Error{fmt::format("{} is not a zip archive: {}", name, zipError(error))};
    }
    zip_error_fini(&error);
    return openArchive(std::move(archive), std::move(name));
}

Result<ZipFile> ZipFile::openFile(const std::string& path) {
    std::error_code failure;
    // A FIFO or a device would block or never end, so only regular files are opened.
    if (!std::filesystem::is_regular_file(path, failure)) return Error{"not a regular file: " + path};
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    // file_size reports errors through `failure`, so both are tested before the size is trusted as
    // a bound.
    if (failure || size > maxAssetBytes) return Error{"package too large or unreadable: " + path};
    auto archive = std::make_unique<Archive>();
    archive->size = size;
    int code = 0;
    archive->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive->zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        return Error{fmt::format("{} is not a zip archive: {}", path, zipError(error))};
    }
    return openArchive(std::move(archive), path);
}

// One bad entry rejects the whole package, so a ZipFile that was returned holds only members that
// passed these checks.
Result<ZipFile> ZipFile::openArchive(std::unique_ptr<Archive> archive, std::string name) {
    const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > maxPackageMembers)
        return Error{fmt::format("{} has too many members", name)};
    ZipFile result(std::move(archive), std::move(name));
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A name is taken as its bytes: one that is not UTF-8 would otherwise come back converted from the old DOS
        // code page, and the layers that name the member by its bytes would no longer find it.
        if (zip_stat_index(result.m_archive->zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_CRC))
            return Error{fmt::format("{}: member {} cannot be read", result.m_name, index)};
        const std::string_view memberName = stat.name;
        if (!package::isSafeMemberName(memberName))
            return Error{
                fmt::format("{}: the member name \"{}\" leads outside the package", result.m_name, memberName)};
        if (stat.comp_method != ZIP_CM_STORE)
            return Error{fmt::format("{}: the member {} is compressed, but package members must be stored",
                                     result.m_name, memberName)};
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return Error{fmt::format("{}: the member {} is encrypted", result.m_name, memberName)};
        // A stored member's bytes lie inside the archive, so no member may claim more than that.
        if (stat.size > result.m_archive->size || ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size != stat.size))
            return Error{fmt::format("{}: the member {} claims more bytes than it holds", result.m_name, memberName)};
        // Directory entries are checked like the rest but not listed. back() is valid because
        // isSafeMemberName refuses empty names.
        if (memberName.back() == '/') continue;
        if (result.find(memberName))
            return Error{fmt::format("{}: the member {} appears twice", result.m_name, memberName)};
        // The archive index is stored since skipped directories shift positions: with "textures/"
        // at 0 and "a.usda" at 1, the latter is m_members[0] with index 1.
        result.m_members.push_back({std::string(memberName), stat.size, stat.crc, static_cast<std::uint64_t>(index)});
    }
    return result;
}

// Names match byte for byte, case included. The pointer leads into m_members, so it must not be
// used after this ZipFile is destroyed or assigned over.
const ZipFile::Member* ZipFile::find(std::string_view name) const {
    for (const Member& member : m_members)
        if (member.name == name) return &member;
    return nullptr;
}

Result<Bytes> ZipFile::read(const Member& member) const {
    // Checked before the buffer of that size is allocated.
    if (member.size > maxAssetBytes) return Error{fmt::format("{}: the member {} is too large", m_name, member.name)};
    zip_file_t* file = zip_fopen_index(m_archive->zip, member.index, 0);
    if (!file)
        return Error{
            fmt::format("{}: the member {} cannot be opened: {}", m_name, member.name, zip_strerror(m_archive->zip))};
    std::vector<std::byte> bytes(member.size);
    const zip_int64_t read = zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    // A negative count is a read error and a smaller one means the data ended early.
    if (read < 0 || static_cast<std::uint64_t>(read) != member.size)
        return Error{fmt::format("{}: the member {} is cut off or damaged", m_name, member.name)};
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        // crc32 takes its length as a uInt, so large members go in pieces of at most 1 GiB: 2.5
        // GiB would take three rounds. An empty member skips the loop and keeps the starting value
        // 0, which is the CRC-32 of no data.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), chunk);
        at += chunk;
    }
    if (crc != member.crc) return Error{fmt::format("{}: the member {} fails its checksum", m_name, member.name)};
    return Bytes(std::move(bytes));
}

} // namespace usd
