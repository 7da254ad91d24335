#pragma once

#include <memory>

#include "libs/parvo/data/ZipStreamHandler.h"

namespace parvo {

/// Receives the output of a filter, one buffer at a time; each buffer is valid only during the call.
class FilteredDataHandler {
public:
    virtual void handle(const ZipBuffer& buffer) = 0;
    virtual ~FilteredDataHandler() = default;
};

/// Transforms a body on its way into a sink.
class DataFilter {
public:
    virtual ~DataFilter() = default;
    /// Takes the whole of `input`. False when the body cannot be transformed.
    virtual bool filter(ZipBuffer& input, FilteredDataHandler& handler) = 0;
    /// The body has ended: hands on what is left. False when the body was incomplete.
    virtual bool finish(FilteredDataHandler& handler) = 0;
};

class GzipFilter : public DataFilter {
public:
    explicit GzipFilter(std::unique_ptr<ZipStreamHandler> stream) : m_stream(std::move(stream)) {}

    /// Fails on damaged data, and on bytes after the end of the compressed stream (trailing bytes or a second member).
    bool filter(ZipBuffer& input, FilteredDataHandler& handler) override;
    /// Fails when the compressed stream did not reach its end marker.
    bool finish(FilteredDataHandler& handler) override;

private:
    std::unique_ptr<ZipStreamHandler> m_stream;
    bool m_sawInput = false;
};

/// Inflates a gzip- or zlib-wrapped body through an output buffer of `bufferSize` bytes.
class GzipInputFilter final : public GzipFilter {
public:
    explicit GzipInputFilter(size_t bufferSize) : GzipFilter(std::make_unique<ZipStreamInflater>(bufferSize, true)) {}
};

} // namespace parvo
