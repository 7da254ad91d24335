/*
 * Provides the destinations for a response body: discard it, collect it in a string, pass it to
 * the client's callback, or inflate it on the way into another of these. Callers see only
 * `DataSink` and obtain one from the factories at the end. Writes return nothing, so a failure is
 * kept in the sink and has to be read through `error`. In the filtering sink, data goes through
 * the filter to a handler and on to the nested sink, and `finish` must follow the last write so
 * that the filter can complete.
 */
#include "libs/parvo/data/DataSink.h"

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/GzipFilter.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {

namespace {

/// The inflater's output buffer, reused for every pass.
constexpr size_t kGzipBufferSize = size_t{1} << 20;

class NullSink final : public DataSink {
public:
    void write(const void*, uint64_t) override {}
};

class StringStreamSink final : public DataSink {
public:
    void write(const void* data, uint64_t length) override {
        // After the first error all further data is ignored, so the text never has a gap.
        if (m_error || length == 0 || !data) return;
        // Comparing with the room left avoids an overflow in size plus length, and cannot wrap
        // because the text never exceeds the limit. With 10 bytes of room, a write of 11 is
        // refused whole and the earlier text stays.
        if (length > kStringSinkLimit - m_text.size()) {
            m_error = makeParvoError(PARVO_ERROR_TOO_MUCH_DATA,
                                     "Response body beyond " + std::to_string(kStringSinkLimit) + " bytes");
            return;
        }
        m_text.append(static_cast<const char*>(data), length);
    }
    void getContents(std::string& text) const override { text = m_text; }
    std::shared_ptr<ParvoError> error() const override { return m_error; }

private:
    std::string m_text;
    std::shared_ptr<ParvoError> m_error;
};

class MemorySink final : public DataSink {
public:
    MemorySink(std::shared_ptr<ClientCallbackHandler> handler, uint64_t offset)
        : _callbackHandler(std::move(handler)), m_offset(offset) {
        // The assertion only reports, so `write` has to test for a null handler again.
        PARVO_ASSERT_TEXT(_callbackHandler, "_callbackHandler.get()");
    }

    void write(const void* data, uint64_t length) override {
        if (!data || length == 0 || !_callbackHandler) return;
        // The offset is the position of this block's first byte: starting at 100, two writes of 10
        // bytes are reported at 100 and 110.
        _callbackHandler->invokeResponseBodyCallback(m_offset, data, length);
        m_offset += length;
    }
    void reset() override { m_offset = 0; }

private:
    std::shared_ptr<ClientCallbackHandler> _callbackHandler;
    uint64_t m_offset;
};

/// Writes each non-empty output buffer of a filter into the nested sink.
class SinkDataHandler final : public FilteredDataHandler {
public:
    explicit SinkDataHandler(DataSink& sink) : m_sink(sink) {}
    void handle(const ZipBuffer& buffer) override {
        if (buffer.length != 0) m_sink.write(buffer.data, buffer.length);
    }

private:
    // Not owned: the sink must outlive this handler.
    DataSink& m_sink;
};

class FilteredSink final : public DataSink {
public:
    FilteredSink(std::unique_ptr<DataSink> nested, std::unique_ptr<DataFilter> filter)
        : _nestedSink(std::move(nested)), m_filter(std::move(filter)), m_handler(*_nestedSink) {
        PARVO_ASSERT_TEXT(dynamic_cast<FilteredSink*>(_nestedSink.get()) == nullptr,
                          "dynamic_cast<FilteredSink*>(_nestedSink.get()) == nullptr && \"Filtering a FilteredSink - "
                          "was that expected?\"");
    }

    void write(const void* data, uint64_t length) override {
        if (m_error || _nestedSink->error()) return;
        // Null data is passed on as an empty input, whatever length came with it.
        ZipBuffer input{.data = static_cast<const uint8_t*>(data), .length = data ? length : 0};
        if (!m_filter->filter(input, m_handler)) fail();
    }
    void finish() override {
        if (!m_error && !_nestedSink->error() && !m_filter->finish(m_handler)) fail();
        // Runs even after an error, so the nested sink can still complete its own work.
        _nestedSink->finish();
    }
    void getContents(std::string& text) const override { _nestedSink->getContents(text); }
    void reset() override { _nestedSink->reset(); }
    // The decoding error takes precedence over one from the nested sink.
    std::shared_ptr<ParvoError> error() const override { return m_error ? m_error : _nestedSink->error(); }
    int32_t decodeFailureCode() const override { return _nestedSink->decodeFailureCode(); }

private:
    void fail() {
        // The code comes from the nested sink, so the destination decides how damaged data is
        // reported; `DataSink` supplies the default.
        m_error = makeParvoError(static_cast<parvo_error>(_nestedSink->decodeFailureCode()),
                                 "The compressed response body is damaged, truncated or followed by other data");
    }

    // Must stay declared before `m_handler`, which is built from it and refers to it until
    // destroyed.
    std::unique_ptr<DataSink> _nestedSink;
    std::unique_ptr<DataFilter> m_filter;
    SinkDataHandler m_handler;
    std::shared_ptr<ParvoError> m_error;
};

} // namespace

int32_t DataSink::decodeFailureCode() const {
    return PARVO_ERROR_OPERATION;
}

std::unique_ptr<DataSink> makeMemorySink(std::shared_ptr<ClientCallbackHandler> handler, uint64_t offset) {
    return std::make_unique<MemorySink>(std::move(handler), offset);
}

std::unique_ptr<DataSink> makeStringStreamSink() {
    return std::make_unique<StringStreamSink>();
}

std::unique_ptr<DataSink> makeNullSink() {
    return std::make_unique<NullSink>();
}

std::unique_ptr<DataSink> makeGzipFilteredSink(std::unique_ptr<DataSink> sink) {
    // The filtered sink takes ownership of both the given sink and the new filter.
    return std::make_unique<FilteredSink>(std::move(sink), std::make_unique<GzipInputFilter>(kGzipBufferSize));
}

} // namespace parvo
