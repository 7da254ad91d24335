#include "exchange/formats/MeshFileReaders.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/platform/ChildProcess.h"
#include "libs/usd/FileFormat.h"

namespace formats {

namespace {

usd::Error importError(std::string_view reason) {
    return usd::Error{fmt::format("Error.Import: {}", reason)};
}

/// A fresh package path in the private temporary folder.
std::optional<std::string> packagePath() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t process = std::random_device()() * uint64_t{4294967296} + std::random_device()();
    const std::optional<morvane::Path> folder = morvane::privateTempFolder();
    if (!folder) return std::nullopt;
    return fmt::format("{}/meshread-{}-{}.usdz", folder->toString(), process, counter.fetch_add(1));
}

} // namespace

MeshReadLimits MeshReadLimits::forFileSize(uint64_t bytes) {
    const auto input = morvane::platform::ChildProcess::InputLimits::forFileSize(bytes);
    MeshReadLimits limits;
    limits.cpuSeconds = input.cpuSeconds;
    limits.memoryBytes = input.memoryBytes;
    limits.wallTime = std::chrono::seconds(limits.cpuSeconds);
    return limits;
}

std::string meshReaderProgram() {
    std::string folder = morvane::rootDirectory(morvane::PathRoot::ExecutableDirectory);
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    return (std::filesystem::path(folder) / "formwell-meshread").string();
}

usd::Result<std::shared_ptr<usd::Layer>> readMeshFile(const std::string& path, std::optional<MeshReadLimits> limits) {
    return readMeshFileWith(meshReaderProgram(), path, limits);
}

usd::Result<std::shared_ptr<usd::Layer>> readMeshFileWith(const std::string& program, const std::string& path,
                                                          std::optional<MeshReadLimits> limits) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return importError(path + " is no regular file");
    const uint64_t size = std::filesystem::file_size(path, error);
    const MeshReadLimits chosen = limits.value_or(MeshReadLimits::forFileSize(error ? 0 : size));
    const std::optional<std::string> package = packagePath();
    if (!package) return importError("no temporary folder");

    morvane::platform::ChildProcess::Command command;
    command.arguments = {program, path, *package};
    command.cpuSeconds = chosen.cpuSeconds;
    command.limitMemory(chosen.memoryBytes);

    const auto child = morvane::platform::ChildProcess::start(command);
    if (!child) return importError("the mesh reader did not start");
    const std::optional<int> code = child->wait(chosen.wallTime);
    auto removePackage = [&] { std::filesystem::remove(*package, error); };
    if (!code) {
        morvane::logWarning("The mesh reader took too long on {}", path);
        removePackage();
        return importError("the mesh reader took too long");
    }
    if (*code != 0) {
        morvane::logWarning("The mesh reader ended with {} on {}: {}", *code, path, child->errorOutput());
        removePackage();
        return importError(fmt::format("the mesh reader ended with {}", *code));
    }
    if (!child->errorOutput().empty()) morvane::logInfo("Mesh reader on {}: {}", path, child->errorOutput());
    const std::shared_ptr<const usd::FileFormat> usdz = usd::formatRegistry().find("usdz");
    if (!usdz || !usdz->read) return importError("no package reader");
    auto layer = usdz->read(*package);
    if (!layer) return importError(layer.error());
    return layer;
}

void registerMeshReaders(usd::FormatRegistry& registry) {
    for (const char* extension : kMeshFileExtensions) {
        usd::FileFormat format;
        if (const auto existing = registry.find(extension)) format = *existing;
        format.extension = extension;
        format.read = [](const std::string& path) { return readMeshFile(path); };
        registry.add(std::move(format));
    }
}

} // namespace formats
