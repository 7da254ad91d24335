#include "exchange/volumes/LocalVdbFile.h"

#include "engine/core/File.h"
#include "engine/core/LocId.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/core/PendingFile.h"
#include "engine/platform/ChildProcess.h"

#include <chrono>
#include <filesystem>

namespace zq::volumeio {
using morvane::LocId;
using morvane::Path;
using morvane::PathRoot;

morvane::ResultOf<LocalVdbFile> LocalVdbFile::open(const Path& path) {
    if (!path.isValid()) return LocId::format("Error.ImportFilePath_s", path.toString());
    if (!path.isFile()) return LocId::format("Error.ImportFileNotFound_s", path.toString());
    if (path.root() != PathRoot::InMemory) {
        TRY(checkVdbFile(path.toString()));
        return LocalVdbFile(path.toString(), std::nullopt);
    }

    const std::optional<std::string> bytes = path.readAll();
    if (!bytes) return LocId::format("Error.ImportFileNotFound_s", path.toString());
    const std::optional<Path> copy = Path::createTempFile("volume_", ".vdb");
    if (!copy) return morvane::Result::internalError("Failed to create a temp file for the volume");
    LocalVdbFile local(copy->toString(), *copy);
    const std::unique_ptr<morvane::File> file = copy->open(morvane::OpenMode::Write);
    if (!file || !file->writeAll(std::string_view(*bytes)) || !file->close()) return morvane::cannotWriteError(*copy);
    TRY(checkVdbFile(local.fileName()));
    return local;
}

LocalVdbFile::LocalVdbFile(LocalVdbFile&& other) noexcept
    : m_fileName(std::move(other.m_fileName)), m_copy(std::exchange(other.m_copy, std::nullopt)) {}

LocalVdbFile::~LocalVdbFile() {
    if (m_copy) m_copy->deleteFile();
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

morvane::Result checkVdbFile(const std::string& fileName, const std::string& program) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(fileName, error);
    const auto limits = morvane::platform::ChildProcess::InputLimits::forFileSize(error ? 0 : size);

    if (!morvane::platform::ChildProcess::isRunnable(program)) {
        morvane::logSevere("Failed to load openvdb file. The checker {} is missing, or may not be run", program);
        return LocId::format("Error.ImportReader_s", program);
    }

    morvane::platform::ChildProcess::Command command;
    command.arguments = {program, fileName};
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
