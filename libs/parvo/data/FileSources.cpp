// The sources that read a local file: the whole file, or one byte range of it for a chunk of an upload. Every read
// opens its own handle, so the chunks of one upload read the file concurrently without coordination.
#include <algorithm>

#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {

namespace {

/// The file at `path` is the one of `expected`, with its size, unwritten since.
bool isUnchanged(const std::string& path, const morvane::platform::FileStatus& expected) {
    const auto now = morvane::platform::fileStatus(path);
    return now && now->device == expected.device && now->inode == expected.inode && now->size == expected.size &&
           now->lastWriteNanoseconds == expected.lastWriteNanoseconds;
}

class FileSource : public DataSource {
public:
    FileSource(std::shared_ptr<ClientCallbackHandler> handler, std::string path, SourceFileState expected)
        : m_handler(std::move(handler)), m_path(std::move(path)), m_expected(std::move(expected)) {
        PlatformFileIStream stream(m_path, FileShareMode::all);
        if (stream.isOpen()) {
            m_end = stream.Length();
        } else {
            setStreamError(stream);
        }
        // A file emptied or cut short before its request began would otherwise go out as the shorter body without a
        // single read to notice it.
        if (m_errorCode == 0 && m_expected && !isUnchanged(m_path, *m_expected)) setChangedError();
    }

    bool hasMoreData() const override { return m_position < m_end; }
    bool read(void* buffer, uint64_t maxLength, uint64_t& delivered) override {
        if (m_position >= m_end) return true;
        PlatformFileIStream stream(m_path, FileShareMode::all);
        uint64_t count = 0;
        const uint64_t wanted = std::min(maxLength, m_end - m_position);
        if (!stream.isOpen() || !stream.setCurrentPosition(m_position) || !stream.ReadBlock(buffer, wanted, count)) {
            setStreamError(stream);
            return false;
        }
        if (count == 0) {
            // The file is shorter than it was when the source was made: reading on would deliver nothing for ever.
            m_errorCode = PARVO_ERROR_FILE_CHANGED;
            m_errorMessage = "The file ended at " + std::to_string(m_position) + " bytes, before its announced length";
            return false;
        }
        // Checked after the read: a write that reached these bytes first changed the file's write time.
        if (m_expected && !isUnchanged(m_path, *m_expected)) {
            setChangedError();
            return false;
        }
        m_position += count;
        delivered = count;
        if (count != 0 && m_handler) m_handler->invokeProgressCallback(count, false);
        return true;
    }
    uint64_t getBytesRead() const override { return m_position - m_begin; }
    uint64_t getLength() const override { return m_end; }
    std::string getMD5() const override { return WindowsPARVOUtils::getMD5Checksum(m_path, true); }
    int32_t getError(std::string& message) const override {
        if (m_errorCode != 0) message = m_errorMessage;
        return m_errorCode;
    }

protected:
    void setChangedError() {
        m_errorCode = PARVO_ERROR_FILE_CHANGED;
        m_errorMessage = "The file was written to or replaced while it was being uploaded: " + m_path;
    }

    void setStreamError(const PlatformFileIStream& stream) {
        m_errorMessage = "Invalid input stream";
        m_errorCode = WParvoRequest::handleError(stream.lastError(), PARVO_ERROR_READ_STREAM, m_errorMessage,
                                                 stream.systemError());
    }

    std::shared_ptr<ClientCallbackHandler> m_handler;
    std::string m_path;
    SourceFileState m_expected;
    uint64_t m_begin = 0;
    uint64_t m_end = 0;
    uint64_t m_position = 0;
    int32_t m_errorCode = 0;
    std::string m_errorMessage;
};

class ByteRangeFileSource final : public FileSource {
public:
    ByteRangeFileSource(std::shared_ptr<ClientCallbackHandler> handler, const ParvoRange& wholeRange, std::string path,
                        const ParvoRange& range, SourceFileState expected)
        : FileSource(std::move(handler), std::move(path), std::move(expected)) {
        const uint64_t fileSize = m_end;
        PARVO_ASSERT_TEXT(fileSize > 0, "length > 0");
        if (range.offset >= fileSize && range.length == 0) {
            PARVO_LOG(PARVO_LOG_WARN, "Bad range specified for resource of length: %llu, startRange: %llu length %llu",
                      static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(range.offset),
                      static_cast<unsigned long long>(range.length));
        }
        m_begin = m_position = range.offset;
        // A range that runs past the end of the file stops there: the bytes beyond it do not exist.
        m_end = fileSize == 0 ? 0 : std::min(range.offset + range.length, fileSize);
        m_length = m_end > m_begin ? m_end - m_begin : 0;
        m_isFirst = range.offset == wholeRange.offset;
        m_isLast = range.offset + range.length == wholeRange.offset + wholeRange.length;
        PARVO_LOG(PARVO_LOG_TRACE, "ByteRangeFileSource: length=%llu startRange=%llu length=%llu",
                  static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(range.offset),
                  static_cast<unsigned long long>(range.length));
    }

    uint64_t getLength() const override { return m_length; }
    bool isFirstRange() const override { return m_isFirst; }
    bool isLastRange() const override { return m_isLast; }

private:
    uint64_t m_length = 0;
    bool m_isFirst = true;
    bool m_isLast = true;
};

class WinDatasourcesCrossPlatform final : public DatasourcesCrossPlatform {
public:
    void createFileSource(const std::shared_ptr<ClientCallbackHandler>& handler, const std::string& path) override {
        m_source = std::make_shared<FileSource>(handler, path, std::nullopt);
    }
    std::string getMD5() override { return m_source ? m_source->getMD5() : std::string(); }

private:
    std::shared_ptr<FileSource> m_source;
};

} // namespace

std::unique_ptr<DataSource> makeFileSource(std::shared_ptr<ClientCallbackHandler> handler, const std::string& path,
                                           SourceFileState expected) {
    return std::make_unique<FileSource>(std::move(handler), path, std::move(expected));
}

std::unique_ptr<DataSource> makeByteRangeFileSource(std::shared_ptr<ClientCallbackHandler> handler,
                                                    const ParvoRange& wholeRange, const std::string& path,
                                                    const ParvoRange& range, SourceFileState expected) {
    return std::make_unique<ByteRangeFileSource>(std::move(handler), wholeRange, path, range, std::move(expected));
}

std::unique_ptr<DatasourcesCrossPlatform> makeDatasourcesCrossPlatform() {
    return std::make_unique<WinDatasourcesCrossPlatform>();
}

} // namespace parvo
