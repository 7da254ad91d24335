#pragma once

#include "engine/core/Path.h"
#include "engine/core/Result.h"

#include <optional>
#include <string>

namespace zq::volumeio {

/// A file of the operating system that holds what a path names, for the volume library, which reads only such files.
/// An in-memory asset is copied to a temporary file, which goes with this object. The library trusts what it reads,
/// so before it reads a file here, the file has been read whole by the checker program, under limits of processor
/// time and memory.
class LocalVdbFile {
public:
    /// "Error.ImportFilePath_s" for a path without a valid root, "Error.ImportFileNotFound_s" for a missing file,
    /// "Error.ImportReader_s" with the checker's path when the checker is missing, and "Error.Import" for a file that
    /// it refuses.
    static morvane::ResultOf<LocalVdbFile> open(const morvane::Path& path);

    LocalVdbFile(LocalVdbFile&& other) noexcept;
    LocalVdbFile& operator=(LocalVdbFile&&) = delete;
    ~LocalVdbFile();

    const std::string& fileName() const { return m_fileName; }

private:
    LocalVdbFile(std::string fileName, std::optional<morvane::Path> copy)
        : m_fileName(std::move(fileName)), m_copy(std::move(copy)) {}

    std::string m_fileName;
    std::optional<morvane::Path> m_copy;
};

/// The checker program beside the running one.
std::string vdbCheckerProgram();

/// Whether the volume library reads the file whole, within limits that grow with its size.
morvane::Result checkVdbFile(const std::string& fileName, const std::string& program = vdbCheckerProgram());

} // namespace zq::volumeio
