/*
 * Splits and joins paths written as package[member], and follows them into zip packages to fetch a
 * member's bytes or a package's root layer. Splitting peels off one bracket level, and findMember
 * repeats it, opening the next package from the bytes of the member just read, until a plain name
 * is left. readPackageMember and packageMemberExists share that walk, while readUsdzFile picks a
 * parser for the first member. Failures come back as Error results.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"

namespace usd {

// "a.usdz[b.usdz[c.usd]]" gives package "a.usdz" and member "b.usdz[c.usd]". A path that does not
// fit the form comes back whole, with an empty member.
PackagePath splitPackagePath(std::string_view path) {
    if (!path.ends_with(']')) return {std::string(path), {}};
    // The outermost pair: the first "[" whose bracket closes at the end.
    int depth = 0;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == ']')
            ++depth;
        else if (path[i] == '[' && --depth == 0) {
            const std::string_view package = path.substr(0, i);
            // In "a]b[c]" the last "[" already balances the end, which leaves "a]b" in front, so
            // the whole path counts as plain.
            if (package.empty() || package.find_first_of("[]") != std::string_view::npos) break;
            return {std::string(package), std::string(path.substr(i + 1, path.size() - i - 2))};
        }
    }
    return {std::string(path), {}};
}

std::string joinPackagePath(std::string_view package, std::string_view member) {
    if (member.empty()) return std::string(package);
    return fmt::format("{}[{}]", package, member);
}

bool isPackagePath(std::string_view path) {
    return !splitPackagePath(path).member.empty();
}

bool isPackageFile(std::string_view path) {
    constexpr std::string_view extension = ".usdz";
    // The length test keeps path.end() - 5 inside the string; a bare ".usdz" has no stem and is
    // refused.
    return path.size() > extension.size() &&
           std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

namespace {

/// Walks into nested packages to the innermost member; reads it only when `read` is set.
Result<Bytes> findMember(const std::string& packagePath, std::string_view member, bool read) {
    Result<ZipFile> package = ZipFile::openFile(packagePath);
    if (!package) return Error{package.error()};
    std::string name = packagePath;
    for (PackagePath inner = splitPackagePath(member);; inner = splitPackagePath(inner.member)) {
        const ZipFile::Member* found = package->find(inner.package);
        if (!found) return Error{fmt::format("{} has no member {}", name, inner.package)};
        // An existence check ends here without reading the innermost member, though the packages
        // around it had to be read. The empty Bytes just means success.
        if (inner.member.empty() && !read) return Bytes();
        Result<Bytes> bytes = package->read(*found);
        if (!bytes || inner.member.empty()) return bytes;
        // The longer name serves the error messages of the next level.
        name = joinPackagePath(name, inner.package);
        package = ZipFile::open(std::move(*bytes), name);
        if (!package) return Error{package.error()};
    }
}

} // namespace

Result<Bytes> readPackageMember(const std::string& packagePath, std::string_view member) {
    return findMember(packagePath, member, true);
}

bool packageMemberExists(const std::string& packagePath, std::string_view member) {
    // A package that cannot be opened counts as a missing member too.
    return static_cast<bool>(findMember(packagePath, member, false));
}

Result<std::shared_ptr<Layer>> readUsdzFile(const std::string& path) {
    const PackagePath outer = splitPackagePath(path);
    // For a nested path the Error is a placeholder, replaced below once the asset's bytes have
    // been opened.
    Result<ZipFile> package = outer.member.empty() ? ZipFile::openFile(path) : Result<ZipFile>(Error{});
    if (!outer.member.empty()) {
        Result<Bytes> bytes = readAsset(path);
        if (!bytes) return Error{bytes.error()};
        package = ZipFile::open(std::move(*bytes), path);
    }
    if (!package) return Error{package.error()};
    if (package->members().empty()) return Error{path + " holds no layer"};
    // Members keep their archive order without directory entries, so this is the first real file.
    const ZipFile::Member& root = package->members().front();
    Result<Bytes> bytes = package->read(root);
    if (!bytes) return Error{bytes.error()};
    const std::string extension = std::filesystem::path(root.name).extension().string();
    const auto is = [&](std::string_view wanted) {
        return std::equal(extension.begin(), extension.end(), wanted.begin(), wanted.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    // ".usd" may hold either encoding, so its content decides; ".usdc" and ".usda" are taken at
    // their word.
    if (is(".usdc") || (is(".usd") && isUsdc(bytes->span()))) return readUsdc(std::move(*bytes), path);
    if (is(".usda") || is(".usd"))
        return readUsda(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
    return Error{fmt::format("{}: the first member, {}, is not a USD layer", path, root.name)};
}

} // namespace usd
