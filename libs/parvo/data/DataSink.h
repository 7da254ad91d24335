#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace parvo {

class ClientCallbackHandler;
class ParvoError;
class Transfer;
class ParvoRange;

/// Where a response body goes: the owning transfer's local file (whole or one chunk), the client's response-body
/// callback, a string, nowhere, or through a gzip decoder into another sink. A sink belongs to one request and is used
/// by the worker thread that runs it.
class DataSink {
public:
    DataSink() = default;
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;
    virtual ~DataSink() = default;

    /// The body is complete.
    virtual void finish() {}
    virtual void write(const void* data, uint64_t length) = 0;
    /// Puts the body received so far into `text`; sinks that keep no text leave it as it is.
    virtual void getContents(std::string& text) const { (void)text; }
    /// Starts again from the beginning of the resource.
    virtual void reset() {}

    /// The failure that makes the body unusable (a decoding error, a body over the sink's limit), empty while there
    /// is none. The request reads it after each write and after `finish`.
    virtual std::shared_ptr<ParvoError> error() const { return nullptr; }
    /// The code with which a body that cannot be decoded into this sink fails: a write stream failure for the sinks
    /// of a local file, an operation error for the others.
    virtual int32_t decodeFailureCode() const;
};

/// Hands the bytes to `transfer`, which writes them into the local file at `path`.
std::unique_ptr<DataSink> makeFileSink(std::weak_ptr<Transfer> transfer, std::shared_ptr<ClientCallbackHandler> handler,
                                       const std::string& path);
/// One chunk of a chunked download, written from the first byte of `range`.
std::unique_ptr<DataSink> makeByteRangeFileSink(std::weak_ptr<Transfer> transfer,
                                                std::shared_ptr<ClientCallbackHandler> handler, const std::string& path,
                                                const ParvoRange& range);
/// Hands the bytes to the client's response-body callback, reporting offsets from `offset` on.
std::unique_ptr<DataSink> makeMemorySink(std::shared_ptr<ClientCallbackHandler> handler, uint64_t offset);
/// Keeps the body as text, up to `kStringSinkLimit` bytes.
std::unique_ptr<DataSink> makeStringStreamSink();
std::unique_ptr<DataSink> makeNullSink();
/// Decodes a gzip- or zlib-encoded body into `sink`.
std::unique_ptr<DataSink> makeGzipFilteredSink(std::unique_ptr<DataSink> sink);

/// A body kept as text beyond this fails with too much data: error bodies and service answers are small.
inline constexpr uint64_t kStringSinkLimit = uint64_t{8} << 20;

} // namespace parvo
