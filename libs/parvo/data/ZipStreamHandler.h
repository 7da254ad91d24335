#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <zlib.h>

namespace parvo {

/// A span of bytes handed in or out of a zip stream; an input span is advanced past what the stream consumed.
struct ZipBuffer {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

/// One zlib stream behind a push interface: each `write` takes what one pass consumes of the input and gives one
/// buffer of output, which the caller uses before the next call. A failure closes the stream for good. Used by one
/// thread at a time.
class ZipStreamHandler {
public:
    explicit ZipStreamHandler(size_t bufferSize);
    ZipStreamHandler(const ZipStreamHandler&) = delete;
    ZipStreamHandler& operator=(const ZipStreamHandler&) = delete;
    virtual ~ZipStreamHandler();

    void open();
    bool write(ZipBuffer& input, ZipBuffer& output);
    /// Produces what the stream still holds, with no new input.
    bool flush(ZipBuffer& output);
    void close();

    /// The compressed stream has reached its end marker.
    bool ended() const { return m_ended; }
    bool isClosed() const { return m_closed; }

protected:
    virtual int processStream() = 0;
    virtual int endStream() = 0;
    virtual int initStream() = 0;

    z_stream m_stream{};

private:
    bool pass(ZipBuffer& input, ZipBuffer& output, const char* failure);

    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize;
    bool m_closed = true;
    bool m_ended = false;
};

/// Decompresses; with `gzip` it detects a gzip or a zlib header, without it accepts zlib only.
class ZipStreamInflater final : public ZipStreamHandler {
public:
    ZipStreamInflater(size_t bufferSize, bool gzip);
    ~ZipStreamInflater() override;

protected:
    int processStream() override;
    int endStream() override;
    int initStream() override;

private:
    bool m_gzip;
};

/// "Data Error." and the like, followed by " Message " and zlib's own message when the stream has one.
std::string zlibStatusText(int status, const char* message);

} // namespace parvo
