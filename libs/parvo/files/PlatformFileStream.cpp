#include "libs/parvo/files/PlatformFileStream.h"

#include <cerrno>

#include <boost/numeric/conversion/cast.hpp>

#include "engine/platform/NativeFile.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/http/WParvoRequest.h"

namespace parvo {

namespace {

using morvane::OpenMode;
using morvane::SeekOrigin;
using morvane::ShareMode;
using morvane::platform::NativeFile;

void logWinError(const std::string& message, int systemError) {
    PARVO_LOG(PARVO_LOG_WARN, "%s", WindowsPARVOUtils::getErrorString(message, systemError).c_str());
}

OpenMode openModeFor(FileCreateMode create, const std::string& path, bool& refused) {
    refused = false;
    switch (create) {
        case FileCreateMode::openAlways: return OpenMode::Modify;
        case FileCreateMode::createAlways: return OpenMode::ReadWrite;
        case FileCreateMode::openExisting: return OpenMode::Update;
        case FileCreateMode::truncateExisting:
            refused = !morvane::platform::fileStatus(path);
            return OpenMode::ReadWrite;
    }
    PARVO_ASSERT_TEXT(false, "false && \"Unrecognised create mode!\"");
    return OpenMode::Modify;
}

} // namespace

PlatformFileIStream::PlatformFileIStream(const std::string& path, FileShareMode)
    : m_path(path), m_file(std::make_unique<NativeFile>(path, OpenMode::Read, ShareMode::ShareRead)) {
    if (!m_file->isOpen()) fail(("PlatformFileIStream: Failed to open file " + path).c_str());
}

PlatformFileIStream::~PlatformFileIStream() {
    if (m_file->isOpen() && !m_file->close()) PARVO_LOG(PARVO_LOG_WARN, "Error closing file handle!");
}

bool PlatformFileIStream::isOpen() const {
    return m_file->isOpen();
}

void PlatformFileIStream::fail(const char* message) {
    m_systemError = morvane::platform::lastErrorCode();
    m_lastError = fileErrorFromErrno(m_systemError, m_path);
    logWinError(message, m_systemError);
}

uint64_t PlatformFileIStream::Length() {
    if (!isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "PlatformFileIStream::Length: Invalid Handle");
        return 0;
    }
    const int64_t size = m_file->size();
    if (size < 0) {
        fail("PlatformFileIStream::Length: Failed to get length of file");
        return 0;
    }
    return static_cast<uint64_t>(size);
}

bool PlatformFileIStream::ReadBlock(void* buffer, uint64_t length, uint64_t& bytesRead) {
    if (!isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "PlatformFileIStream::ReadBlock: Invalid Handle");
        return false;
    }
    const uint32_t count = boost::numeric_cast<uint32_t>(length);
    const int64_t read = m_file->read(buffer, count);
    if (read < 0) {
        fail("PlatformFileIStream::ReadBlock: Failed to read file");
        return false;
    }
    bytesRead = static_cast<uint64_t>(read);
    return true;
}

bool PlatformFileIStream::setCurrentPosition(uint64_t offset) {
    if (!isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "PlatformFileStream::setCurrentPosition: Invalid Handle");
        m_lastError = FileErrorKind::badHandle;
        return false;
    }
    if (!m_file->seek(SeekOrigin::Begin, static_cast<int64_t>(offset))) {
        fail("PlatformFileStream::setCurrentPosition: Failed to seek");
        return false;
    }
    m_lastError = FileErrorKind::none;
    return true;
}

PlatformFileOStream::PlatformFileOStream(const std::string& path, FileCreateMode create, FileShareMode) : m_path(path) {
    bool refused = false;
    const OpenMode mode = openModeFor(create, path, refused);
    if (refused) {
        m_file = std::make_unique<NativeFile>(std::string(), OpenMode::Read);
        m_systemError = ENOENT;
        m_lastError = fileErrorFromErrno(m_systemError, m_path);
        logWinError("PlatformFileOStream: failed to open " + path, m_systemError);
        return;
    }
    m_file = std::make_unique<NativeFile>(path, mode, ShareMode::ShareWrite);
    if (!m_file->isOpen()) fail(("PlatformFileOStream: failed to open " + path).c_str());
}

PlatformFileOStream::~PlatformFileOStream() {
    if (m_file->isOpen() && !m_file->close()) PARVO_LOG(PARVO_LOG_WARN, "Error closing file handle!");
}

bool PlatformFileOStream::isOpen() const {
    return m_file->isOpen();
}

void PlatformFileOStream::fail(const char* message) {
    m_systemError = morvane::platform::lastErrorCode();
    m_lastError = fileErrorFromErrno(m_systemError, m_path);
    logWinError(message, m_systemError);
}

bool PlatformFileOStream::WriteBlock(const void* data, uint64_t length) {
    if (!isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "PlatformFileOStream::WriteBlock: InvalidHandle");
        return false;
    }
    const uint32_t count = boost::numeric_cast<uint32_t>(length);
    errno = 0;
    const int64_t written = m_file->write(data, count);
    const bool systemFailed = written != count && errno != 0;
    if (!systemFailed)
        PARVO_ASSERT_TEXT(written == count,
                          "bytesWritten == dwBufferLen && \"Not all bytes were written, but no error\"");
    if (written != count) {
        // A write that stopped short without a reason still lost the rest of the block: it is no success.
        fail("PlatformFileOStream::WriteBlock: Failed to write to file");
        if (m_lastError == FileErrorKind::none) m_lastError = FileErrorKind::other;
        return false;
    }
    return true;
}

bool PlatformFileOStream::setCurrentPosition(uint64_t offset) {
    if (!isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "PlatformFileStream::setCurrentPosition: Invalid Handle");
        m_lastError = FileErrorKind::badHandle;
        return false;
    }
    if (!m_file->seek(SeekOrigin::Begin, static_cast<int64_t>(offset))) {
        fail("PlatformFileStream::setCurrentPosition: Failed to seek");
        return false;
    }
    m_lastError = FileErrorKind::none;
    return true;
}

bool PlatformFileOStream::flushToDisk() {
    if (isOpen() && m_file->sync()) return true;
    fail("PlatformFileOStream: Failed to flush file");
    return false;
}

namespace PARVOUtils {

parvo_error createOutputFile(const std::string& path, std::string& reason) {
    PlatformFileOStream stream(path, FileCreateMode::createAlways, FileShareMode::all);
    if (stream.isOpen()) return PARVO_ERROR_NONE;
    // The code names the kind of failure; the reason keeps the caller's own cause.
    std::string kindText;
    const parvo_error code =
        WParvoRequest::handleError(stream.lastError(), PARVO_ERROR_INVALID_OUTPUT_FILE, kindText, stream.systemError());
    reason = "Unable to create file: " + path + " Reason: " + reason;
    return code;
}

void deleteOutputFile(const std::string& path) {
    if (!morvane::platform::removeFile(path)) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to delete output file: %s reason: %d", path.c_str(),
                  static_cast<int>(fileErrorFromErrno(morvane::platform::lastErrorCode(), path)));
    }
}

bool getModificationTime(const std::string& path, uint64_t& size, int64_t& modificationTime, ErrorPtr& error) {
    const auto status = morvane::platform::fileStatus(path);
    if (!status) {
        error = makeParvoError(PARVO_ERROR_INVALID_INPUT_FILE, "Could not get mod time for: " + path);
        return false;
    }
    size = status->size;
    modificationTime = status->lastWriteTime;
    return true;
}

bool fileExists(const std::string& path) {
    return morvane::platform::fileStatus(path).has_value();
}

std::string ensureDirectory(const std::string& path) {
    if (path.empty()) return {};
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        if (!morvane::platform::fileStatus(partial)) {
            // The folder holds the resume cache, whose records name the user's files: nobody else may list it.
            if (!morvane::platform::makePrivateDirectory(partial)) {
                const int error = morvane::platform::lastErrorCode();
                if (error == ENAMETOOLONG || error == EINVAL) return {};
                break;
            }
        }
    }
    return path;
}

} // namespace PARVOUtils

} // namespace parvo
