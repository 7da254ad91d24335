#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Bytes.h"
#include "libs/usd/Result.h"

namespace usd {

class Layer;

/// A package-relative asset path "a.usdz[b/c.png]" split at its outermost brackets; a member may itself be a
/// package path, "a.usdz[b.usdz[c.png]]". A plain path has an empty member.
struct PackagePath {
    std::string package;
    std::string member;
};

PackagePath splitPackagePath(std::string_view path);
/// "a.usdz" and "b/c.png" give "a.usdz[b/c.png]"; an empty member gives the package alone.
std::string joinPackagePath(std::string_view package, std::string_view member);
/// True for a path with a member in brackets.
bool isPackagePath(std::string_view path);
/// True for a file name that ends in ".usdz", whatever its case.
bool isPackageFile(std::string_view path);

/// The most members that a package may hold.
inline constexpr std::size_t maxPackageMembers = 65'535;

/// A `.usdz` package in memory: a zip archive of stored members, as USD requires. Opening checks the whole directory:
/// a compressed or encrypted member, a member name that is absolute or climbs with "..", or a size that the archive
/// cannot hold is an error. Reading a member checks its checksum.
class ZipFile {
public:
    struct Member {
        std::string name;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::uint64_t index = 0;
    };

    /// A package in memory, such as a member of another; `name` says which package the errors are about.
    static Result<ZipFile> open(Bytes bytes, std::string name);
    /// A package file, a regular file within the asset size bound; only its directory is read here.
    static Result<ZipFile> openFile(const std::string& path);

    ZipFile(ZipFile&&) noexcept;
    ZipFile& operator=(ZipFile&&) noexcept;
    ~ZipFile();

    /// Files in the order of the archive; folders are left out.
    const std::vector<Member>& members() const { return m_members; }
    /// Null when there is no such member.
    const Member* find(std::string_view name) const;
    /// The member's bytes, once their checksum matches.
    Result<Bytes> read(const Member& member) const;

private:
    struct Archive;
    ZipFile(std::unique_ptr<Archive> archive, std::string name);
    static Result<ZipFile> openArchive(std::unique_ptr<Archive> archive, std::string name);

    std::unique_ptr<Archive> m_archive;
    std::string m_name;
    std::vector<Member> m_members;
};

/// Builds a `.usdz` package: stored members in the order added, each member's data at a multiple of 64 bytes from
/// the start of the file, as USD's readers need to map them. The first member should be the root layer.
class ZipFileWriter {
public:
    /// Alignment of every member's data.
    static constexpr std::size_t dataAlignment = 64;

    /// Adds the regular file at `sourcePath` as `memberPath`. Fails for a member name that climbs out of the package
    /// or repeats one, and for a file that cannot be read.
    Status addFile(const std::string& sourcePath, const std::string& memberPath);
    Status addBytes(const std::string& memberPath, std::span<const std::byte> bytes);

    /// The archive's bytes. Fails when it would need ZIP64 (a member or the archive past 4 GiB, or too many members).
    Result<std::vector<std::byte>> finish() const;
    /// Writes the archive to `target` through the format registry's durable replace.
    Status save(const std::string& target) const;

private:
    struct Entry {
        std::string name;
        Bytes data;
    };
    std::vector<Entry> m_entries;
};

/// The bytes of `member` in the package at `packagePath`, nested packages included ("b.usdz[c.png]").
Result<Bytes> readPackageMember(const std::string& packagePath, std::string_view member);

/// True when the package at `packagePath` holds `member`, nested packages included; reads no member but those that
/// hold nested packages.
bool packageMemberExists(const std::string& packagePath, std::string_view member);

/// Reads a `.usdz` file's root layer, its first member (`.usda`, `.usdc` or `.usd`). The layer is named after the
/// package, so that the asset paths it authors resolve to members.
Result<std::shared_ptr<Layer>> readUsdzFile(const std::string& path);

} // namespace usd
