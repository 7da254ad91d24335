#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "libs/parvo/transfer/Transfer.h"

namespace parvo {

class WParvoRequest;

/// The common base of chunked downloads and uploads: it splits the transfer's byte range into numbered chunks, keeps
/// several in flight, takes them back as they finish, and drives one state machine from the first request to the one
/// terminal callback. The subclasses decide what the first, chunk and final requests are. Scheduler workers call
/// `getNextWork` and `onFinish`; request threads report status lines, headers and chunk errors.
class ChunkedTransfer : public Transfer {
public:
    enum State : int32_t {
        TRANSFER_STATE_INIT = 0,
        TRANSFER_STATE_WAITING_FOR_INIT = 1,
        TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK = 2,
        TRANSFER_STATE_WAITING_FIRST_CHUNK = 3,
        TRANSFER_STATE_TRANSFERRING_CHUNKS = 4,
        TRANSFER_STATE_WAITING_CHUNKS = 5,
        TRANSFER_STATE_TRANSFERRING_LAST_CHUNK = 6,
        TRANSFER_STATE_WAITING_LAST_CHUNK = 7,
        TRANSFER_STATE_FINALISING = 8,
        TRANSFER_STATE_WAITING_FINALISE = 9,
        TRANSFER_STATE_SERIAL = 10,
        TRANSFER_STATE_WAITING_SERIAL = 11,
        TRANSFER_STATE_PAUSING = 12,
        TRANSFER_STATE_FINISHING = 13,
        TRANSFER_STATE_FINISHED = 14,
    };

    /// A chunk whose request fails is retried at most this often before the transfer fails with error 41.
    static constexpr int32_t kMaximumChunkRetries = 5;

    static const char* stateName(int32_t state);

    ChunkedTransfer(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                    parvo_transfer_type transferType, int32_t priority,
                    std::shared_ptr<ClientCallbackHandler> callbackHandler);

    Work* getNextWork() override;
    bool onFinish(Work* work) override;
    bool isFinished() override;
    uint32_t getAvailableWorkCount() override;
    void getChunkHeaders(const std::string& url, int32_t chunkNumber, HeaderList& headers) override;
    parvo_chunk_type getChunkType() override { return PARVO_CHUNK_TYPE_CHUNK; }
    bool onChunkError(int32_t chunkNumber, Work* work, const ErrorPtr& error,
                      const std::shared_ptr<ParvoHTTPError>& httpError) override;
    void processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                const std::string& chunkUrl) override;
    void processStatusLine(WParvoRequest& request, const std::string& version, parvo_http_status status,
                           const std::string& reason) override;
    void setByteRange(const ParvoRange& range) override;

    State state() const { return static_cast<State>(m_state.load()); }

protected:
    void calculateByteRanges(bool skipWhenComplete, bool firstChunkDone);
    bool hasRemainingRanges();
    bool popNextRange(ParvoNumberedRange& range);
    /// `hasRemainingRanges` without the range lock, for callers that hold the transfer lock, under which every
    /// change of the ranges is made.
    bool rangesRemain() const { return !m_ranges.empty() || !m_rangesAhead.empty(); }
    void rollbackRange(const ParvoNumberedRange& range);
    virtual uint64_t getChunkSize();
    uint64_t initialiseFirstChunkRange(ParvoNumberedRange& range);
    uint32_t getNumberOfChunksRemaining();
    virtual State abortedFinished();

    virtual void setIntermediateStatus(parvo_http_status status) = 0;
    virtual Work* createWorkForNextChunk() = 0;
    virtual parvo_http_status getFinalStatus() = 0;
    virtual State transferInitFinished(Work* work) = 0;
    virtual State firstChunkFinished(Work* work) = 0;
    virtual State chunkFinished(Work* work) = 0;
    virtual State lastChunkFinished(Work* work) = 0;

    State finishTransfer();
    /// Runs before the completion callback of a transfer that succeeded: what must be settled when the client learns.
    /// False, with the transfer's error recorded, turns the completion into that error.
    virtual bool beforeCompletion() { return true; }
    State resumeStateForPause();
    State createWorkForBadState(Work*& work);
    void setState(State state);

    std::atomic<int32_t> m_state{TRANSFER_STATE_INIT};
    std::mutex m_rangeLock;
    /// Ranges handed back by requests that did not finish them, and the open range of a resource whose size is not
    /// known, in number order; all of them come before the ranges of `m_rangesAhead`.
    std::list<ParvoNumberedRange> m_ranges;
    /// The chunks of the rest of the transfer, each made when it is taken: a size that a server announces costs no
    /// memory before its bytes arrive.
    struct RangesAhead {
        uint64_t next = 0;
        uint64_t end = 0;
        uint64_t chunk = 1;
        int32_t number = 0;
        bool empty() const { return next >= end; }
        uint64_t count() const { return empty() ? 0 : (end - next - 1) / chunk + 1; }
    } m_rangesAhead;
    uint64_t m_nextRangeStart = 0;
    int32_t m_serverType = 0;

private:
    struct StatusLine {
        std::string version;
        parvo_http_status status = 0;
        std::string reason;
    };

    static void traceRange(uint64_t start, uint64_t length);
    /// The next range of `m_rangesAhead`, under `m_rangeLock`; there is one.
    ParvoNumberedRange takeRangeAhead();
    void changeStateOnFinish(Work* work);
    void rollWorkBack(Work* work);

    std::mutex m_statusLineLock;
    std::optional<StatusLine> m_deferredStatusLine;
    std::mutex m_retryLock;
    std::map<int32_t, int32_t> m_retries;
};

} // namespace parvo
