#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Result.h"

namespace formats {

/// What the mesh file reader may spend on one file.
struct MeshReadLimits {
    uint64_t cpuSeconds = 0;
    uint64_t memoryBytes = 0;
    std::chrono::milliseconds wallTime{0};

    /// 60 s of processor time and 1 GiB, plus 1 s for each MiB of the file and 64 bytes for each of its bytes, and the
    /// same wall time.
    static MeshReadLimits forFileSize(uint64_t bytes);
};

/// The file formats whose files the mesh reader turns into USD packages.
inline constexpr const char* kMeshFileExtensions[] = {"fbx", "glb", "gltf", "obj", "stl"};

/// Reads a glTF, GLB, FBX, OBJ or STL file in the mesh reader program beside this one, under the limits (by default
/// those of the file's size and of the buffers, material libraries and images that it names in its folder), into a
/// package in the private temporary folder, and returns the package's root layer. A file that the reader refuses gives
/// "Error.ImportFormat_ss: " with the format's name and the reader's reason after ": "; a reader that is missing or
/// cannot run, "Error.ImportReader_s: " and its path; a file that it crashes on or spends its limits on, an error whose
/// message begins with "Error.Import". The reader's warnings go to the log as warnings.
usd::Result<std::shared_ptr<usd::Layer>> readMeshFile(const std::string& path,
                                                      std::optional<MeshReadLimits> limits = std::nullopt);

/// The same with another reader program, which takes the file and the package to write as its arguments.
usd::Result<std::shared_ptr<usd::Layer>> readMeshFileWith(const std::string& program, const std::string& path,
                                                          std::optional<MeshReadLimits> limits);

/// The path of the mesh reader program: in this program's folder.
std::string meshReaderProgram();

/// Adds the mesh file readers to the registry, keeping the writer that an entry of the same extension may already
/// have. Called once at start-up.
void registerMeshReaders(usd::FormatRegistry& registry);

} // namespace formats
