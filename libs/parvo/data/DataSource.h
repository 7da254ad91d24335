#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/NativeFileSystem.h"

namespace parvo {

class ClientCallbackHandler;
class ParvoRange;

/// Where a request body comes from: a file, one byte range of a file, a string, the client's memory through the
/// request-body callbacks, or nothing. A source is owned by one request and used by the worker thread that runs it.
class DataSource {
public:
    DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    virtual ~DataSource() = default;

    virtual bool hasMoreData() const = 0;
    /// Copies up to `maxLength` bytes into `buffer` and sets `delivered` to their count. False is a failure, which
    /// `getError` describes; the caller sets `delivered` to 0 first.
    virtual bool read(void* buffer, uint64_t maxLength, uint64_t& delivered) = 0;
    virtual uint64_t getBytesRead() const = 0;
    /// The bytes that the source delivers in all.
    virtual uint64_t getLength() const = 0;
    virtual std::string getContentType() const { return "application/octet-stream"; }
    /// The source's range starts where the whole transfer's range starts.
    virtual bool isFirstRange() const { return true; }
    /// The source's range ends where the whole transfer's range ends.
    virtual bool isLastRange() const { return true; }
    /// The Base64 MD5 digest of the whole content (of the whole file for a range); empty where none is known.
    virtual std::string getMD5() const { return {}; }
    /// The parvo error code of the last failure, 0 for none; copies its message into `message` when there is one.
    virtual int32_t getError(std::string& message) const {
        (void)message;
        return 0;
    }
};

/// Lets the chunked upload take the MD5 digest of the file it is about to send.
class DatasourcesCrossPlatform {
public:
    virtual ~DatasourcesCrossPlatform() = default;
    virtual void createFileSource(const std::shared_ptr<ClientCallbackHandler>& handler, const std::string& path) = 0;
    /// Requires a file given through `createFileSource`.
    virtual std::string getMD5() = 0;
};

std::unique_ptr<DatasourcesCrossPlatform> makeDatasourcesCrossPlatform();

/// The file as an upload found it when it started: every read checks that the file is still that one, unwritten
/// since, so that a body is never a mix of two versions.
using SourceFileState = std::optional<morvane::platform::FileStatus>;

/// The whole file at `path`.
std::unique_ptr<DataSource> makeFileSource(std::shared_ptr<ClientCallbackHandler> handler, const std::string& path,
                                           SourceFileState expected = std::nullopt);
/// The bytes of `range` of the file, one chunk of `wholeRange`.
std::unique_ptr<DataSource> makeByteRangeFileSource(std::shared_ptr<ClientCallbackHandler> handler,
                                                    const ParvoRange& wholeRange, const std::string& path,
                                                    const ParvoRange& range, SourceFileState expected = std::nullopt);
std::unique_ptr<DataSource> makeStringSource(std::string body, std::string contentType);
/// `parameters` as "application/x-www-form-urlencoded", with "%20" sent as "+".
std::unique_ptr<DataSource> makeFormEncodedParametersSource(const std::string& parameters);
/// The client's bytes, asked for through the request-body callbacks.
std::unique_ptr<DataSource> makeMemorySource(std::shared_ptr<ClientCallbackHandler> handler);
std::unique_ptr<DataSource> makeNullSource();

} // namespace parvo
