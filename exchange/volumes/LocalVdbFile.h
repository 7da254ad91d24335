#pragma once

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/platform/HeldFile.h"

#include <string>

namespace zq::volumeio {

/// A file of the operating system that holds what a path names, for the volume library, which reads only such files:
/// a copy in memory that nobody can change, which goes with this object. The library trusts what it reads, so before
/// it reads the copy here, the copy has been read whole by the checker program, under limits of processor time and
/// memory: what the checker read is what the library reads, whatever happens to the file meanwhile.
class LocalVdbFile {
public:
    /// "Error.ImportFilePath_s" for a path without a valid root, "Error.ImportFileNotFound_s" for a missing file,
    /// "Error.ImportReader_s" with the checker's path when the checker is missing, and "Error.Import" for a file that
    /// it refuses.
    static morvane::ResultOf<LocalVdbFile> open(const morvane::Path& path);

    /// Names the copy for this process; it cannot be cut short while the library maps it.
    std::string fileName() const { return m_copy.path(); }

private:
    explicit LocalVdbFile(morvane::platform::HeldFile copy) : m_copy(std::move(copy)) {}

    morvane::platform::HeldFile m_copy;
};

/// The checker program beside the running one.
std::string vdbCheckerProgram();

/// Whether the volume library reads the file whole, within limits that grow with its size.
morvane::Result checkVdbFile(const morvane::platform::HeldFile& file, const std::string& program = vdbCheckerProgram());

} // namespace zq::volumeio
