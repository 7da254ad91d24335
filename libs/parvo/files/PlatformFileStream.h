#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libs/parvo/core/Error.h"

namespace morvane::platform {
class NativeFile;
}

namespace parvo {

/// How an output stream treats the file on the disk.
enum class FileCreateMode : uint32_t {
    openAlways,       ///< creates a missing file, keeps an existing one's content
    createAlways,     ///< creates or truncates
    openExisting,     ///< fails when the file is missing
    truncateExisting, ///< fails when the file is missing, truncates an existing one
};

/// Kept for the callers' vocabulary: every stream shares its file with the engine's other readers and writers, whose
/// chunks touch disjoint ranges.
enum class FileShareMode : uint32_t { none, readDelete, writeDelete, readWrite, deleteOnly, all };

/// Reads an existing file. Every failure is logged and kept as a `FileErrorKind`.
class PlatformFileIStream {
public:
    PlatformFileIStream(const std::string& path, FileShareMode share);
    ~PlatformFileIStream();
    PlatformFileIStream(const PlatformFileIStream&) = delete;
    PlatformFileIStream& operator=(const PlatformFileIStream&) = delete;

    bool isOpen() const;
    /// 0 on failure.
    uint64_t Length();
    /// A short read at the end of the file succeeds. A length beyond 32 bits throws Boost's positive overflow.
    bool ReadBlock(void* buffer, uint64_t length, uint64_t& bytesRead);
    bool setCurrentPosition(uint64_t offset);
    FileErrorKind lastError() const { return m_lastError; }
    int systemError() const { return m_systemError; }

private:
    void fail(const char* message);

    std::string m_path;
    std::unique_ptr<morvane::platform::NativeFile> m_file;
    FileErrorKind m_lastError = FileErrorKind::none;
    int m_systemError = 0;
};

/// Writes a file at chosen positions, beside the other streams of the same download.
class PlatformFileOStream {
public:
    PlatformFileOStream(const std::string& path, FileCreateMode create, FileShareMode share);
    ~PlatformFileOStream();
    PlatformFileOStream(const PlatformFileOStream&) = delete;
    PlatformFileOStream& operator=(const PlatformFileOStream&) = delete;

    bool isOpen() const;
    bool WriteBlock(const void* data, uint64_t length);
    bool setCurrentPosition(uint64_t offset);
    /// Waits until the written bytes are on the disk.
    bool flushToDisk();
    FileErrorKind lastError() const { return m_lastError; }
    int systemError() const { return m_systemError; }

private:
    void fail(const char* message);

    std::string m_path;
    std::unique_ptr<morvane::platform::NativeFile> m_file;
    FileErrorKind m_lastError = FileErrorKind::none;
    int m_systemError = 0;
};

namespace PARVOUtils {

/// Creates the file, or empties an existing one. On failure the code names the kind of failure, and `reason` becomes
/// "Unable to create file: " path " Reason: " and the caller's own text.
parvo_error createOutputFile(const std::string& path, std::string& reason);
void deleteOutputFile(const std::string& path);
/// Size and modification time (seconds since 1970).
bool getModificationTime(const std::string& path, uint64_t& size, int64_t& modificationTime, ErrorPtr& error);
bool fileExists(const std::string& path);
/// Creates the folder with its parents; the path, or empty when it is empty or malformed.
std::string ensureDirectory(const std::string& path);

} // namespace PARVOUtils

} // namespace parvo
