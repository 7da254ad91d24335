#include "engine/core/Path.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/Hash.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Text.h"
#include "engine/platform/NativeFileSystem.h"

namespace morvane {

namespace {

constexpr std::string_view kSeparators = "/\\";
constexpr size_t kNone = std::string_view::npos;

bool holdsAbsoluteText(PathRoot root) {
    return root == PathRoot::Invalid || root == PathRoot::RawExternal;
}

int compareText(PathRoot root, std::string_view a, std::string_view b) {
    return isShipped(root) ? compareIgnoreCase(a, b) : std::clamp(a.compare(b), -1, 1);
}

void addComponent(std::string& text, std::string_view component) {
    if (!text.empty() && !text.ends_with('/')) text += '/';
    text += component;
}

/// False when there is none.
bool removeLastComponent(std::string& text) {
    if (text.empty() || text == "/") return false;
    const size_t slash = text.rfind('/');
    text.resize(slash == kNone ? 0 : std::max<size_t>(slash, 1));
    return true;
}

} // namespace

bool isShipped(PathRoot root) {
    using enum PathRoot;
    constexpr PathRoot kShipped[] = {ExecutableDirectory,     RawAssetsDirectory,       DataDirectory,
                                     InstalledCacheDirectory, InstalledAssetsDirectory, UsdDataDirectory,
                                     SignedResources,         UnsignedResources};
    return std::ranges::find(kShipped, root) != std::end(kShipped);
}

const EnumSerialization& enumTableOf(PathRoot) {
    static const auto& table = *new EnumSerialization(typeid(PathRoot), {"Invalid",
                                                                         "ExecutableDirectory",
                                                                         "RawAssetsDirectory",
                                                                         "DataDirectory",
                                                                         "JsSourceDirectory",
                                                                         "JsDistDirectory",
                                                                         "InstalledCacheDirectory",
                                                                         "WritableCacheDirectory",
                                                                         "LogDirectory",
                                                                         "MiscDirectory",
                                                                         "TempDirectory",
                                                                         "PreferenceDirectory",
                                                                         "UserAssetsDirectory",
                                                                         "InstalledAssetsDirectory",
                                                                         "ImportDirectory",
                                                                         "ReferenceImageDirectory",
                                                                         "ReferenceMeshDirectory",
                                                                         "InMemory",
                                                                         "RawExternal",
                                                                         "Scratch",
                                                                         "VireoDataDirectory",
                                                                         "UsdDataDirectory",
                                                                         "SignedResources",
                                                                         "UnsignedResources"});
    return table;
}

namespace {

constexpr int32_t kRootsSince1007[] = {1, 2, 3, 0, 6, 8, 9, 10, 11, 0, 0, 0, 0, 0, 14, 0, 0, 17};
constexpr int32_t kRootsSince1000[] = {1, 2, 3, 6, 8, 9, 10, 11, 0, 0, 0, 0, 0, 14, 0, 17};
/// The newest first.
constexpr struct {
    int32_t firstVersion;
    std::span<const int32_t> roots;
} kLegacyPathRootTables[] = {{1007, kRootsSince1007}, {1000, kRootsSince1000}};

} // namespace

PathRoot legacyPathRoot(int32_t archiveVersion, int32_t number) {
    for (const auto& [firstVersion, roots] : kLegacyPathRootTables) {
        if (firstVersion <= archiveVersion)
            return number >= 0 && number < std::ssize(roots) ? static_cast<PathRoot>(roots[number]) : PathRoot::Invalid;
    }
    return PathRoot::Invalid;
}

int32_t legacyPathRootCount(int32_t archiveVersion) {
    for (const auto& [firstVersion, roots] : kLegacyPathRootTables)
        if (firstVersion <= archiveVersion) return static_cast<int32_t>(roots.size());
    return static_cast<int32_t>(kLegacyPathRootTables[std::size(kLegacyPathRootTables) - 1].roots.size());
}

Path::Path(PathRoot root, std::string_view text) : m_root(root) {
    append(text);
}

Path Path::external(std::string_view text) {
    return text.empty() ? Path() : Path(PathRoot::RawExternal, platform::absolutePath(std::string(text)));
}

Path& Path::append(std::string_view text) {
    return append({text});
}

Path& Path::append(std::initializer_list<std::string_view> pieces) {
    std::string text = m_relative;
    for (std::string_view rest : pieces) {
        if (text.empty() && holdsAbsoluteText(m_root) && rest.find_first_of(kSeparators) == 0) text = "/";
        while (!rest.empty()) {
            const std::string_view component = rest.substr(0, rest.find_first_of(kSeparators));
            rest.remove_prefix(std::min(component.size() + 1, rest.size()));
            if (component == "..") {
                if (!removeLastComponent(text)) MORVANE_FAIL("Someone attempted to escape {} '{}'", m_root, m_relative);
            } else if (!component.empty() && component != ".") {
                addComponent(text, component);
            }
        }
    }
    m_relative = std::move(text);
    return *this;
}

std::string Path::toString() const {
    std::string text = rootDirectory(m_root);
    if (!m_relative.empty()) addComponent(text, m_relative);
    return text;
}

Path Path::toRawExternal() const {
    return Path(PathRoot::RawExternal, toString());
}

Path Path::parent() const {
    Path result = *this;
    removeLastComponent(result.m_relative);
    return result;
}

std::string Path::filename() const {
    return m_relative.substr(m_relative.rfind('/') + 1);
}

std::string Path::stem() const {
    const std::string name = filename();
    return name.substr(0, name.rfind('.'));
}

std::string Path::extension() const {
    return filename().substr(stem().size());
}

std::string Path::extensionWithoutDot() const {
    return extension().erase(0, 1);
}

bool Path::hasExtension(std::string_view wanted) const {
    return equalsIgnoreCase(extension(), wanted);
}

Path Path::withExtension(std::string_view newExtension) const {
    return parent() / stem().append(newExtension);
}

Path Path::withStem(std::string_view newStem) const {
    return parent() / (std::string(newStem) + extension());
}

int Path::compare(const Path& a, const Path& b) {
    if (a.m_root != b.m_root) return a.m_root < b.m_root ? -1 : 1;
    return compareText(a.m_root, a.m_relative, b.m_relative);
}

bool Path::isWithin(const Path& directory) const {
    const std::string prefix = directory.m_relative == "/" ? "/" : directory.m_relative + '/';
    return m_root == directory.m_root && !directory.m_relative.empty() && m_relative.size() > prefix.size() &&
           compareText(m_root, std::string_view(m_relative).substr(0, prefix.size()), prefix) == 0;
}

size_t Path::hash() const {
    return hashCombine(hashCaseInsensitive(m_relative), static_cast<uint64_t>(m_root));
}

} // namespace morvane

fmt::format_context::iterator fmt::formatter<morvane::Path>::format(const morvane::Path& path,
                                                                    format_context& context) const {
    if (showRoot) return fmt::format_to(context.out(), "Path({}, {})", path.root(), path.relative());
    return fmt::format_to(context.out(), "{}", path.toString());
}
