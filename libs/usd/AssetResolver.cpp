/*
 * Turns asset paths as layers write them into places on disk or inside packages, and reads the
 * bytes there. Anchoring works on the text of the path, resolving then asks whether an asset
 * exists at the result, and the bounded form also drops results that lie outside a given folder or
 * package. In these steps an empty string means that there is no such place. Paths into packages
 * are split at the outermost package and handled by recursion. A chain of pending files, one per
 * thread, is consulted both by the file test and by the reading, so the two agree on what a target
 * holds.
 */
#include "libs/usd/AssetResolver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "libs/usd/Package.h"

namespace usd {

namespace {

/// A relative asset path anchored at a member of a package: the member's folder, never above the package's root. An
/// empty member stands for the package's root layer; a nested package has a root of its own.
std::string anchorInPackage(std::string_view assetPath, std::string_view member) {
    namespace fs = std::filesystem;
    // The inner package is anchored first and then wrapped again: "t.png" at "b.usdz[c/d.usda]"
    // gives "c/t.png" inside, and so "b.usdz[c/t.png]".
    if (const PackagePath nested = splitPackagePath(member); !nested.member.empty()) {
        const std::string inner = anchorInPackage(assetPath, nested.member);
        return inner.empty() ? std::string() : joinPackagePath(nested.package, inner);
    }
    // A member that is itself a package stands for its own root layer, so "t.png" goes inside it,
    // as "b.usdz[t.png]", and not beside it.
    if (isPackageFile(member)) {
        const std::string inner = anchorInPackage(assetPath, "");
        return inner.empty() ? std::string() : joinPackagePath(member, inner);
    }
    // "../t.png" at "geo/a.usda" becomes "t.png", while "../../t.png" becomes "../t.png" and is
    // refused below.
    const fs::path combined = (fs::path(std::string(member)).parent_path() / std::string(assetPath)).lexically_normal();
    // Generic form has forward slashes on every platform, which the test for "../" relies on.
    const std::string text = combined.generic_string();
    // Members never leave their package.
    if (text.empty() || text == "." || text == ".." || text.starts_with("../") || combined.is_absolute()) return {};
    return text;
}

// The newest living PendingAssets of this thread; older ones follow through m_outer.
thread_local PendingAssets* t_pendingAssets = nullptr;

// Targets are stored and looked up in this form, so "/a/./b.usd" finds "/a/b.usd". Links are not
// followed and relative paths stay relative, so such spellings count as different targets.
std::string normalTarget(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

/// Puts `member` inside the innermost package of `path`: "a.usdz[b.usdz]" and "c.png" give "a.usdz[b.usdz[c.png]]".
std::string appendMember(std::string_view path, std::string_view member) {
    const PackagePath outer = splitPackagePath(path);
    if (outer.member.empty()) return joinPackagePath(path, member);
    return joinPackagePath(outer.package, appendMember(outer.member, member));
}

} // namespace

std::string anchorAssetPath(std::string_view assetPath, std::string_view anchor) {
    namespace fs = std::filesystem;
    if (assetPath.empty()) return {};
    // "b.usdz[c.png]": the package is anchored like any file, and the member goes inside it.
    if (const PackagePath packaged = splitPackagePath(assetPath); !packaged.member.empty()) {
        // At "a.usdz[x/s.usda]", "b.usdz[c.png]" first gives the package "a.usdz[x/b.usdz]", then
        // "a.usdz[x/b.usdz[c.png]]".
        const std::string package = anchorAssetPath(packaged.package, anchor);
        return package.empty() ? std::string() : appendMember(package, packaged.member);
    }
    const fs::path path{std::string(assetPath)};
    if (path.is_absolute()) return path.lexically_normal().string();
    // A layer inside a package, or a package's root layer, which is named after the package.
    if (const PackagePath anchorParts = splitPackagePath(anchor);
        !anchorParts.member.empty() || isPackageFile(anchor)) {
        const std::string inner = anchorInPackage(assetPath, anchorParts.member);
        return inner.empty() ? std::string() : joinPackagePath(anchorParts.package, inner);
    }
    const fs::path anchorPath{std::string(anchor)};
    std::error_code error;
    // An anchor without a folder part, such as "scene.usda", is taken to stand in the working
    // folder.
    fs::path folder = anchorPath.has_parent_path() ? anchorPath.parent_path() : fs::current_path(error);
    if (folder.is_relative()) folder = fs::absolute(folder, error);
    return (folder / path).lexically_normal().string();
}

std::string resolveAssetPath(std::string_view assetPath, std::string_view anchor) {
    std::string anchored = anchorAssetPath(assetPath, anchor);
    // A path into a package names no file of its own on disk, so the package is asked for the
    // member.
    if (const PackagePath packaged = splitPackagePath(anchored); !packaged.member.empty())
        return packageMemberExists(packaged.package, packaged.member) ? anchored : std::string();
    if (anchored.empty() || !isAssetFile(anchored)) return {};
    return anchored;
}

std::string assetBoundOf(std::string_view path) {
    namespace fs = std::filesystem;
    if (path.empty()) return {};
    const PackagePath packaged = splitPackagePath(path);
    std::error_code error;
    // Splitting takes off the outermost package alone, so "/a/p.usdz[q.usdz[x.usda]]" is bound to
    // "/a/p.usdz".
    if (!packaged.member.empty()) return fs::absolute(fs::path(packaged.package), error).lexically_normal().string();
    const fs::path absolute = fs::absolute(fs::path(std::string(path)), error).lexically_normal();
    if (isPackageFile(absolute.string())) return absolute.string();
    return absolute.parent_path().string();
}

bool liesWithin(std::string_view path, std::string_view bound) {
    namespace fs = std::filesystem;
    // Tested before the empty bound, so that a failed resolution is not accepted where every path
    // is.
    if (path.empty()) return false;
    if (bound.empty()) return true;
    const PackagePath packaged = splitPackagePath(path);
    const bool member = !packaged.member.empty();
    const std::string file = member ? packaged.package : std::string(path);
    std::error_code error;
    // Links are followed on both sides, so that a link inside the folder cannot lead out of it.
    const fs::path target = fs::weakly_canonical(fs::absolute(fs::path(file), error), error);
    // A path whose links cannot be followed counts as outside.
    if (error) return false;
    const fs::path place = fs::weakly_canonical(fs::path(std::string(bound)), error);
    if (error) return false;
    // A package as bound holds its members but not the package file itself.
    if (isPackageFile(place.string())) return member && target == place;
    // Whole path elements are compared, not characters: "/a/b" holds "/a/b/c.png", but not
    // "/a/bc.png".
    const auto [placeEnd, targetAt] = std::mismatch(place.begin(), place.end(), target.begin(), target.end());
    // The folder itself is no file within it.
    return placeEnd == place.end() && targetAt != target.end();
}

std::string resolveAssetPathWithin(std::string_view assetPath, std::string_view anchor, std::string_view bound) {
    std::string resolved = resolveAssetPath(assetPath, anchor);
    return liesWithin(resolved, bound) ? resolved : std::string();
}

Result<Bytes> readAsset(const std::string& resolvedPath, std::uint64_t limit) {
    namespace fs = std::filesystem;
    if (const PackagePath packaged = splitPackagePath(resolvedPath); !packaged.member.empty()) {
        Result<Bytes> bytes = readPackageMember(packaged.package, packaged.member);
        if (bytes && bytes->size() > limit)
            return Error{"asset too large (" + std::to_string(bytes->size()) + " bytes): " + resolvedPath};
        return bytes;
    }
    // The recursion applies the same checks to the waiting file. A target must not wait for
    // itself, or this would not end.
    if (const std::string* waiting = PendingAssets::waitingFor(resolvedPath)) return readAsset(*waiting, limit);
    std::error_code error;
    // A FIFO or a device would block or never end, so only regular files are opened.
    if (!fs::is_regular_file(resolvedPath, error)) return Error{"not a regular file: " + resolvedPath};
    const std::uint64_t size = fs::file_size(resolvedPath, error);
    if (error) return Error{"cannot read " + resolvedPath + ": " + error.message()};
    // Checked before a buffer of that size is allocated.
    if (size > limit) return Error{"file too large (" + std::to_string(size) + " bytes): " + resolvedPath};
    std::ifstream file(resolvedPath, std::ios::binary);
    if (!file) return Error{"cannot open " + resolvedPath};
    std::vector<std::byte> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that became shorter after its size was taken gives an error, not partial bytes.
    if (static_cast<std::uint64_t>(file.gcount()) != size) return Error{"cannot read " + resolvedPath};
    return Bytes(std::move(bytes));
}

bool isAssetFile(const std::string& path) {
    std::error_code error;
    return PendingAssets::waitingFor(path) || std::filesystem::is_regular_file(path, error);
}

PendingAssets::PendingAssets() : m_outer(t_pendingAssets) {
    t_pendingAssets = this;
}

// Restores the chain as it was at construction, so these objects must end in reverse order of
// their making, on the same thread.
PendingAssets::~PendingAssets() {
    t_pendingAssets = m_outer;
}

void PendingAssets::add(const std::string& target, const std::string& waiting) {
    m_waiting.insert_or_assign(normalTarget(target), waiting);
}

// Removes this object's entry alone; one for the same target in an outer object shows again.
void PendingAssets::remove(const std::string& target) {
    m_waiting.erase(normalTarget(target));
}

// Searches from the newest object outwards, so an inner entry hides an outer one. The pointer
// leads into the map and holds only until that entry is removed or its object ends.
const std::string* PendingAssets::waitingFor(const std::string& path) {
    if (!t_pendingAssets || path.empty()) return nullptr;
    const std::string target = normalTarget(path);
    for (const PendingAssets* assets = t_pendingAssets; assets; assets = assets->m_outer)
        if (const auto found = assets->m_waiting.find(target); found != assets->m_waiting.end()) return &found->second;
    return nullptr;
}

} // namespace usd
