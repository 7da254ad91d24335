#include "exchange/volumes/LocalVdbFile.h"

#include "engine/core/File.h"
#include "engine/core/LocId.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/SystemInfo.h"

#include <chrono>
#include <filesystem>

namespace zq::volumeio {
using morvane::LocId;
using morvane::Path;
using morvane::PathRoot;

morvane::ResultOf<LocalVdbFile> LocalVdbFile::open(const Path& path) {
    if (!path.isValid()) return LocId::format("Error.ImportFilePath_s", path.toString());
    if (!path.isFile()) return LocId::format("Error.ImportFileNotFound_s", path.toString());
    morvane::platform::HeldFile copy;
    if (path.root() == PathRoot::InMemory) {
        const std::optional<std::string> bytes = path.readAll();
        if (!bytes) return LocId::format("Error.ImportFileNotFound_s", path.toString());
        copy = morvane::platform::HeldFile::frozenCopyOf(*bytes);
    } else {
        copy = morvane::platform::HeldFile::frozenCopy(path.toString());
    }
    if (!copy.valid()) {
        morvane::logSevere("Failed to load openvdb file. {} could not be read: {}", path, morvane::lastErrorMessage());
        return LocId("Error.Import");
    }
    TRY(checkVdbFile(copy));
    return LocalVdbFile(std::move(copy));
}

} // namespace zq::volumeio

namespace zq::volumeio {

std::string vdbCheckerProgram() {
    std::string folder = morvane::rootDirectory(PathRoot::ExecutableDirectory);
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    return (std::filesystem::path(folder) / "formwell-vdbcheck").string();
}

morvane::Result checkVdbFile(const morvane::platform::HeldFile& file, const std::string& program) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(file.path(), error);
    const auto limits = morvane::platform::ChildProcess::InputLimits::forFileSize(error ? 0 : size);

    if (!morvane::platform::ChildProcess::isRunnable(program)) {
        morvane::logSevere("Failed to load openvdb file. The checker {} is missing, or may not be run", program);
        return LocId::format("Error.ImportReader_s", program);
    }

    morvane::platform::ChildProcess::Command command;
    command.arguments = {program,
                         "/proc/self/fd/" + std::to_string(morvane::platform::ChildProcess::kPassedDescriptor)};
    command.passedDescriptor = file.descriptor();
    command.cpuSeconds = limits.cpuSeconds;
    command.limitMemory(limits.memoryBytes);

    const auto child = morvane::platform::ChildProcess::start(command);
    if (!child) {
        morvane::logSevere("Failed to load openvdb file. The checker {} did not start", program);
        return LocId("Error.Import");
    }
    const std::optional<int> code = child->wait(std::chrono::seconds(limits.cpuSeconds));
    if (code != 0) {
        morvane::logSevere("Failed to load openvdb file. {}",
                           code ? fmt::format("The checker ended with {}: {}", *code, child->errorOutput())
                                : std::string("The checker took too long"));
        return LocId("Error.Import");
    }
    return {};
}

} // namespace zq::volumeio
