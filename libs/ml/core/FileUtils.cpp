#include "libs/ml/core/FileUtils.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/linux/FileSystem.h"

namespace OrvelQuorra {
namespace {

const char* const kFileError = "File error!";

/// The path for the operations that read it as UTF-8 text; `createDir`, `deleteDir`, `deleteFile` and
/// `readBinaryFileToString` take its bytes as they are.
std::string widePathText(const Filepath& path) {
    return linux_fs::utf8Path(path.getPathString());
}

/// The whole regular file at `path` in a container of `Byte`; empty when it does not open.
template <typename Byte>
std::vector<Byte> readWhole(const Filepath& path) {
    const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(widePathText(path));
    if (!file) return {};
    std::vector<Byte> bytes(file->size());
    bytes.resize(file->read({reinterpret_cast<char*>(bytes.data()), bytes.size()}));
    return bytes;
}

/// Whether `pattern` matches the whole `name`: "*" stands for any run of characters and "?" for one; every other
/// character, brackets and backslashes too, stands for itself.
bool matchesWildCards(std::string_view pattern, std::string_view name) {
    // After a mismatch only the latest star needs to take one more character.
    std::optional<std::pair<std::string_view, std::string_view>> afterStar;
    while (!name.empty()) {
        if (pattern.starts_with('*')) {
            pattern.remove_prefix(1);
            afterStar = {pattern, name};
        } else if (!pattern.empty() && (pattern.front() == '?' || pattern.front() == name.front())) {
            pattern.remove_prefix(1);
            name.remove_prefix(1);
        } else if (afterStar) {
            afterStar->second.remove_prefix(1);
            std::tie(pattern, name) = *afterStar;
        } else {
            return false;
        }
    }
    return pattern.find_first_not_of('*') == std::string_view::npos;
}

} // namespace

void FileUtils::createDir(const Filepath& path) {
    if (pathExists(path)) return;
    if (linux_fs::makeDirectory(path.getPathString()) == linux_fs::MakeDirectory::MissingParent) {
        throw FileException("Path incorrect : " + path.getPathString());
    }
}

bool FileUtils::pathExists(const Filepath& path) {
    return linux_fs::pathState(widePathText(path)) != linux_fs::PathState::Absent;
}

std::ofstream FileUtils::openFileToStreamBinaryData(const Filepath& path) {
    return std::ofstream(widePathText(path), std::ios::binary | std::ios::out | std::ios::app);
}

bool FileUtils::streamBinaryDataToFile(const uint8_t* data, uint64_t size, std::ofstream& stream) {
    if (!stream.is_open()) return false;
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return stream.good();
}

std::ofstream FileUtils::openFileToWriteBinaryData(const Filepath& path) {
    return std::ofstream(widePathText(path), std::ios::binary | std::ios::out | std::ios::trunc);
}

bool FileUtils::writeBinaryDataToFile(const uint8_t* data, uint64_t size, const Filepath& path) {
    std::ofstream stream = openFileToWriteBinaryData(path);
    if (!stream.is_open()) return false;
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    stream.flush();
    const bool written = stream.good();
    stream.close();
    return written && !stream.fail();
}

bool FileUtils::writeStringToFile(const std::string& text, const Filepath& path) {
    std::ofstream stream(widePathText(path), std::ios::out | std::ios::trunc);
    if (!stream.is_open()) return false;
    stream << text.c_str();
    stream.close();
    return !stream.fail();
}

std::unique_ptr<char[]> FileUtils::readBinaryFileToBuffer(const Filepath& path, uint64_t& size) {
    const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(widePathText(path));
    if (!file) return nullptr;
    auto bytes = std::make_unique_for_overwrite<char[]>(std::max<uint64_t>(file->size(), 1));
    size = file->read({bytes.get(), file->size()});
    return bytes;
}

std::vector<char> FileUtils::readBinaryFileToVector(const Filepath& path) {
    return readWhole<char>(path);
}

std::vector<uint8_t> FileUtils::readBinaryFileToByteVector(const Filepath& path) {
    return readWhole<uint8_t>(path);
}

uint64_t FileUtils::getFileSize(const Filepath& path) {
    const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(widePathText(path));
    if (!file) throw FileException(kFileError);
    return file->size();
}

void FileUtils::readBinaryFileToAllocated(const Filepath& path, uint64_t& size, char* buffer) {
    const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(widePathText(path));
    if (!file) throw FileException(kFileError);
    size = file->read({buffer, file->size()});
}

void FileUtils::deleteDir(const Filepath& path) {
    linux_fs::removeEmptyDirectory(path.getPathString());
}

void FileUtils::deleteFile(const Filepath& path) {
    if (!linux_fs::removeFile(path.getPathString())) {
        throw FileException("Could not delete file : " + path.getPathString());
    }
}

std::string FileUtils::readBinaryFileToString(const Filepath& path) {
    const std::optional<linux_fs::RegularFile> file = linux_fs::RegularFile::open(path.getPathString());
    if (!file) throw std::runtime_error("Failed to open file");
    std::string text(file->size(), '\0');
    text.resize(file->read(text));
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::vector<Filepath> FileUtils::findFilesByPattern(Filepath dir, std::string pattern) {
    // The search path is the folder joined with the pattern: folders that the pattern names are searched below it, and
    // only its last part is matched against names.
    Filepath search = dir;
    search.append(Filepath(pattern));
    const std::string searchText = widePathText(search);
    const size_t lastSeparator = searchText.rfind(Filepath::Separator);
    const std::string folder = lastSeparator == std::string::npos ? "."
                               : lastSeparator == 0               ? Filepath::Separator
                                                                  : searchText.substr(0, lastSeparator);
    const std::string_view namePattern =
        lastSeparator == std::string::npos ? searchText : std::string_view(searchText).substr(lastSeparator + 1);
    std::vector<std::string> names = linux_fs::listDirectory(folder).value_or(std::vector<std::string>{});
    std::erase_if(names, [&](const std::string& name) { return !matchesWildCards(namePattern, name); });
    std::sort(names.begin(), names.end());
    return {names.begin(), names.end()};
}

FileUtils& coreFileUtils() {
    static FileUtils utils;
    return utils;
}

} // namespace OrvelQuorra
