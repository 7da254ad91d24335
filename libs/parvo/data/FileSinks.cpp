// The sinks of a local file. They hand the bytes to the owning transfer, which writes them at their place in the file,
// and tell it when a chunk's range is complete.
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/Transfer.h"

namespace parvo {

namespace {

// Tells the transfer once that writing begins, on the first write that finds the transfer alive,
// and once that it ends, at `finish` or destruction, whichever comes first. `m_writing` keeps the
// two calls paired.
class FileSink : public DataSink {
public:
    FileSink(std::weak_ptr<Transfer> transfer, std::shared_ptr<ClientCallbackHandler> handler, std::string path)
        : m_transfer(std::move(transfer)), _callbackHandler(std::move(handler)), m_path(std::move(path)) {
        PARVO_ASSERT_TEXT(_callbackHandler, "_callbackHandler.get()");
    }
    // A request that breaks off before `finish` still ends its write here; after `finish` this
    // does nothing.
    ~FileSink() override { endWriting(); }

    void write(const void* data, uint64_t length) override {
        const auto transfer = m_transfer.lock();
        if (!transfer) return;
        if (!m_writing) {
            transfer->beginLocalFileWrite();
            m_writing = true;
        }
        // The file stays open for the body: a request writes it a megabyte at a time.
        if (!m_stream)
            m_stream = std::make_unique<PlatformFileOStream>(m_path, FileCreateMode::openExisting, FileShareMode::all);
        transfer->writeToLocalFile(m_offset, data, length, *m_stream);
        // A stream that is not open has taken nothing, so the offset stays put and no progress is
        // reported.
        if (!m_stream->isOpen()) return;
        m_offset += length;
        if (_callbackHandler) _callbackHandler->invokeProgressCallback(length, false);
    }
    void finish() override {
        if (const auto transfer = m_transfer.lock()) {
            // An empty body arrives here without a single write, so the file has not been opened
            // yet.
            if (!m_stream)
                m_stream =
                    std::make_unique<PlatformFileOStream>(m_path, FileCreateMode::openExisting, FileShareMode::all);
            // `m_offset` is a place in the file, so the range's start is subtracted to get the
            // bytes written: a chunk from 1000 that has reached 1500 reports 500.
            transfer->flushToLocalFile(m_range, m_offset - m_range.offset, *m_stream);
        }
        // The handle is closed before the transfer hears that this write has ended.
        m_stream.reset();
        endWriting();
    }
    void reset() override {
        // A chunk loses its range as well, and its next bytes go to the start of the file. The
        // open stream and `m_writing` stay, so the transfer hears of no second beginning.
        m_range = ParvoRange(0, 0);
        m_offset = 0;
    }
    int32_t decodeFailureCode() const override { return PARVO_ERROR_WRITE_STREAM; }

protected:
    std::weak_ptr<Transfer> m_transfer;
    std::shared_ptr<ClientCallbackHandler> _callbackHandler;
    std::string m_path;
    /// What the body fills: the whole file unless a chunk's range is set.
    ParvoRange m_range;
    // Where the next byte goes, counted from the start of the file even for a chunk.
    uint64_t m_offset = 0;

private:
    void endWriting() {
        // Clearing the flag before the call lets `finish` and the destructor both come here with
        // one call to the transfer.
        if (!m_writing) return;
        m_writing = false;
        if (const auto transfer = m_transfer.lock()) transfer->endLocalFileWrite();
    }

    bool m_writing = false;
    std::unique_ptr<PlatformFileOStream> m_stream;
};

class ByteRangeFileSink final : public FileSink {
public:
    ByteRangeFileSink(std::weak_ptr<Transfer> transfer, std::shared_ptr<ClientCallbackHandler> handler,
                      std::string path, const ParvoRange& range)
        : FileSink(std::move(transfer), std::move(handler), std::move(path)) {
        PARVO_LOG(PARVO_LOG_TRACE, "ByteRangeFileSink: startRange=%llu length=%llu",
                  static_cast<unsigned long long>(range.offset), static_cast<unsigned long long>(range.length));
        // Both are set together: with the offset left at 0, the bytes would land at the start of
        // the file and the subtraction in `finish` would wrap around.
        m_range = range;
        m_offset = range.offset;
    }
};

} // namespace

std::unique_ptr<DataSink> makeFileSink(std::weak_ptr<Transfer> transfer, std::shared_ptr<ClientCallbackHandler> handler,
                                       const std::string& path) {
    return std::make_unique<FileSink>(std::move(transfer), std::move(handler), path);
}

std::unique_ptr<DataSink> makeByteRangeFileSink(std::weak_ptr<Transfer> transfer,
                                                std::shared_ptr<ClientCallbackHandler> handler, const std::string& path,
                                                const ParvoRange& range) {
    return std::make_unique<ByteRangeFileSink>(std::move(transfer), std::move(handler), path, range);
}

} // namespace parvo
