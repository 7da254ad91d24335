#include "libs/usd/AssetResolver.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace usd {

std::string anchorAssetPath(std::string_view assetPath, std::string_view anchor) {
    namespace fs = std::filesystem;
    if (assetPath.empty()) return {};
    const fs::path path{std::string(assetPath)};
    if (path.is_absolute()) return path.lexically_normal().string();
    const fs::path anchorPath{std::string(anchor)};
    std::error_code error;
    fs::path folder = anchorPath.has_parent_path() ? anchorPath.parent_path() : fs::current_path(error);
    if (folder.is_relative()) folder = fs::absolute(folder, error);
    return (folder / path).lexically_normal().string();
}

std::string resolveAssetPath(std::string_view assetPath, std::string_view anchor) {
    std::string anchored = anchorAssetPath(assetPath, anchor);
    std::error_code error;
    if (anchored.empty() || !std::filesystem::is_regular_file(anchored, error)) return {};
    return anchored;
}

Result<Bytes> readAsset(const std::string& resolvedPath, std::uint64_t limit) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A FIFO or a device would block or never end, so only regular files are opened.
    if (!fs::is_regular_file(resolvedPath, error)) return Error{"not a regular file: " + resolvedPath};
    const std::uint64_t size = fs::file_size(resolvedPath, error);
    if (error) return Error{"cannot read " + resolvedPath + ": " + error.message()};
    if (size > limit) return Error{"file too large (" + std::to_string(size) + " bytes): " + resolvedPath};
    std::ifstream file(resolvedPath, std::ios::binary);
    if (!file) return Error{"cannot open " + resolvedPath};
    std::vector<std::byte> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(file.gcount()) != size) return Error{"cannot read " + resolvedPath};
    return Bytes(std::move(bytes));
}

} // namespace usd
