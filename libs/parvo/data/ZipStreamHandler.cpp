/*
 * Runs zlib one pass at a time, from a caller's input span into a single buffer that the handler
 * owns and reuses. `write` and `flush` both go through `pass`, which calls the subclass for the
 * zlib work and closes the stream on failure. `m_closed` guards each step: a stream that failed to
 * open, or was closed, fails its passes without touching zlib.
 */
#include "libs/parvo/data/ZipStreamHandler.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

/// zlib's window of 32 KiB, and the flag that accepts a gzip header beside a zlib one.
constexpr int kWindowBits = 15;
// Added to the window bits, as zlib expects: 15 + 32 = 47 accepts either header.
constexpr int kDetectGzipHeader = 32;

} // namespace

std::string zlibStatusText(int status, const char* message) {
    std::string text;
    switch (status) {
        case Z_NEED_DICT: text = "Dictionary Needed."; break;
        case Z_ERRNO: text = "Error."; break;
        case Z_STREAM_ERROR: text = "Stream Error."; break;
        case Z_DATA_ERROR: text = "Data Error."; break;
        case Z_MEM_ERROR: text = "Memory Error."; break;
        case Z_BUF_ERROR: text = "Buffer Error."; break;
        case Z_VERSION_ERROR: text = "Version Error."; break;
        default: text = "Unknown zlib status: " + std::to_string(status) + "."; break;
    }
    if (message) text += std::string(" Message ") + message;
    return text;
}

ZipStreamHandler::ZipStreamHandler(size_t bufferSize)
    : m_buffer(std::make_unique<uint8_t[]>(std::max<size_t>(bufferSize, 1))), m_bufferSize(bufferSize) {
    PARVO_ASSERT(bufferSize > 0);
}

ZipStreamHandler::~ZipStreamHandler() = default;

void ZipStreamHandler::open() {
    if (!m_closed) return;
    // zlib reads these fields during initialisation; null allocators select its own.
    m_stream.zalloc = Z_NULL;
    m_stream.zfree = Z_NULL;
    m_stream.opaque = Z_NULL;
    m_stream.next_in = Z_NULL;
    m_stream.avail_in = 0;
    m_ended = false;
    const int status = initStream();
    if (status == Z_OK) {
        m_closed = false;
    } else {
        PARVO_LOG(PARVO_LOG_WARN, "Error opening zlib stream: %s", zlibStatusText(status, m_stream.msg).c_str());
    }
}

void ZipStreamHandler::close() {
    if (m_closed) return;
    const int status = endStream();
    if (status != Z_OK) {
        PARVO_LOG(PARVO_LOG_WARN, "Error closing zlib stream: %s", zlibStatusText(status, m_stream.msg).c_str());
    }
    // Set even when ending failed, so that zlib's state is not released twice.
    m_closed = true;
}

bool ZipStreamHandler::pass(ZipBuffer& input, ZipBuffer& output, const char* failure) {
    // Stands as the status when the stream is closed and zlib is never called.
    int status = Z_ERRNO;
    if (!m_closed) {
        // zlib counts input in 32 bits; a longer span is taken over several calls.
        const auto offered = static_cast<uInt>(std::min<size_t>(input.length, std::numeric_limits<uInt>::max()));
        m_stream.next_in = const_cast<Bytef*>(input.data);
        m_stream.avail_in = offered;
        m_stream.next_out = m_buffer.get();
        m_stream.avail_out = static_cast<uInt>(std::min<size_t>(m_bufferSize, std::numeric_limits<uInt>::max()));
        const uInt space = m_stream.avail_out;
        status = processStream();
        const bool wroteNothing = m_stream.avail_out == space;
        // zlib reports Z_BUF_ERROR when it can make no progress, for instance on a flush with
        // nothing left to give. With no output written that is an empty pass, not damage.
        if (status == Z_OK || status == Z_STREAM_END || (status == Z_BUF_ERROR && wroteNothing)) {
            if (status == Z_STREAM_END) m_ended = true;
            // `avail_in` now holds what zlib left: of 1000 bytes offered with 200 left, 800 were
            // consumed and the span moves on by 800.
            const size_t consumed = offered - m_stream.avail_in;
            input.data = input.data ? input.data + consumed : nullptr;
            input.length -= consumed;
            output = {.data = m_buffer.get(), .length = space - m_stream.avail_out};
            return true;
        }
    }
    // Built before `close`, while the stream that owns the message is still open.
    const std::string text = zlibStatusText(status, m_closed ? nullptr : m_stream.msg);
    close();
    PARVO_LOG(PARVO_LOG_WARN, failure, text.c_str());
    output = {};
    return false;
}

bool ZipStreamHandler::write(ZipBuffer& input, ZipBuffer& output) {
    // An empty write succeeds without a pass, but only on an open stream; a closed one goes on to
    // `pass` and fails there.
    if (!m_closed && input.length == 0) {
        output = {.data = m_buffer.get(), .length = 0};
        return true;
    }
    return pass(input, output, "ZipStreamHandler failed to write: %s");
}

bool ZipStreamHandler::flush(ZipBuffer& output) {
    ZipBuffer none;
    return pass(none, output, "ZipStreamHandler failed to flush: %s");
}

ZipStreamInflater::ZipStreamInflater(size_t bufferSize, bool gzip) : ZipStreamHandler(bufferSize), m_gzip(gzip) {
    // Opened here and not in the base constructor, where the call to `initStream` could not reach
    // this class.
    open();
}

ZipStreamInflater::~ZipStreamInflater() {
    // The base destructor would be too late: `endStream` is gone once this part of the object is
    // destroyed.
    close();
}

int ZipStreamInflater::processStream() {
    return inflate(&m_stream, Z_SYNC_FLUSH);
}

int ZipStreamInflater::endStream() {
    return inflateEnd(&m_stream);
}

int ZipStreamInflater::initStream() {
    return inflateInit2(&m_stream, m_gzip ? kWindowBits + kDetectGzipHeader : kWindowBits);
}

} // namespace parvo
