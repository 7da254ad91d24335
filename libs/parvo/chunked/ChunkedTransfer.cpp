/*
 * Drives a transfer cut into numbered byte ranges through a state machine. getNextWork hands out
 * one work at a time for the current state, and onFinish takes each finished work back, moves the
 * state on and reports the outcome to the client once the last active work is done. Subclasses
 * supply the steps that differ, such as creating the work and deciding what follows a finished
 * chunk. m_lock covers the transitions in both entry points, while narrower locks guard the
 * ranges, the retry counts and the held status line. A work counts as active from getNextWork
 * until onFinish or a rollback removes it, and the checks for "last one" rest on that count.
 */
#include "libs/parvo/chunked/ChunkedTransfer.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

namespace {

bool isSuccessful(parvo_http_status status) {
    return status >= 200 && status < 300;
}

// Matches names without regard to case and returns the first hit, or null when there is none. The
// pointer points into `headers` and is valid only as long as that list is unchanged.
const std::string* findHeader(const HeaderList& headers, const char* name) {
    for (const auto& [key, value] : headers) {
        if (PARVOUtils::equalsIgnoreCase(key, name)) return &value;
    }
    return nullptr;
}

} // namespace

// The table is indexed by the numeric value of the state, so its entries must stand in the order
// of the enumerators, with the finished state last. The bounds check turns a value outside that
// range into "unknown" instead of reading past the table.
const char* ChunkedTransfer::stateName(int32_t state) {
    static constexpr const char* kNames[] = {
        "TRANSFER_STATE_INIT",
        "TRANSFER_STATE_WAITING_FOR_INIT",
        "TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK",
        "TRANSFER_STATE_WAITING_FIRST_CHUNK",
        "TRANSFER_STATE_TRANSFERRING_CHUNKS",
        "TRANSFER_STATE_WAITING_CHUNKS",
        "TRANSFER_STATE_TRANSFERRING_LAST_CHUNK",
        "TRANSFER_STATE_WAITING_LAST_CHUNK",
        "TRANSFER_STATE_FINALISING",
        "TRANSFER_STATE_WAITING_FINALISE",
        "TRANSFER_STATE_SERIAL",
        "TRANSFER_STATE_WAITING_SERIAL",
        "TRANSFER_STATE_PAUSING",
        "TRANSFER_STATE_FINISHING",
        "TRANSFER_STATE_FINISHED",
    };
    return state >= 0 && state <= TRANSFER_STATE_FINISHED ? kNames[state] : "unknown";
}

ChunkedTransfer::ChunkedTransfer(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                                 parvo_transfer_type transferType, int32_t priority,
                                 std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : Transfer(engine, sharedConnection, std::move(url), transferType, priority, std::move(callbackHandler)) {}

// The exchange yields the old state in the same atomic step, so the logged transition is the one
// that took place. Setting the state it already has logs nothing.
void ChunkedTransfer::setState(State state) {
    const int32_t old = m_state.exchange(state);
    if (old != state) PARVO_LOG(PARVO_LOG_TRACE, "Transition %s -> %s", stateName(old), stateName(state));
}

// Besides real work, this reports one piece of work when nothing is active and the transfer is not
// finished, also while pausing. Without it a transfer with no ranges left and nothing in flight
// would never be asked for work again, and no onFinish would come to move its state on.
uint32_t ChunkedTransfer::getAvailableWorkCount() {
    const int32_t state = m_state.load();
    if (!isPausing()) {
        switch (state) {
            case TRANSFER_STATE_INIT:
            case TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK:
            case TRANSFER_STATE_TRANSFERRING_LAST_CHUNK:
            case TRANSFER_STATE_FINALISING:
            case TRANSFER_STATE_SERIAL: return 1;
            case TRANSFER_STATE_TRANSFERRING_CHUNKS: {
                uint32_t count = getNumberOfChunksRemaining();
                // A last chunk that has to travel separately is held back from the parallel ones.
                // With five ranges left, four are offered; with one left the count drops to zero,
                // and control goes on to the check for active work below.
                if (count != 0 && getSourceFactory() && getSourceFactory()->isLastChunkSeparate()) --count;
                if (count != 0) return count;
                break;
            }
            default: break;
        }
    }
    if (getActiveWorkCount() != 0 || state == TRANSFER_STATE_FINISHED) return 0;
    PARVO_LOG(PARVO_LOG_DEBUG, "getAvailableWorkCount(chunked) returning fake work count from state: %s",
              stateName(state));
    return 1;
}

// m_lock must be recursive, because isFinished takes it again while it is held here. An exception
// from the subclass becomes the transfer's error and does not leave this method; the state is then
// FINISHING, and the works still in flight bring the transfer to its end.
Work* ChunkedTransfer::getNextWork() {
    std::lock_guard lock(m_lock);
    Work* work = nullptr;
    if (!isCancelled() && getAvailableWorkCount() != 0) {
        try {
            work = createWorkForNextChunk();
        } catch (const std::exception& failure) {
            setError(makeParvoError(PARVO_ERROR_OPERATION,
                                    std::string("getNextWork - Unexpected exception caught: ") + failure.what()));
            setState(TRANSFER_STATE_FINISHING);
        } catch (...) {
            setError(makeParvoError(PARVO_ERROR_OPERATION, "getNextWork: Unexpected Exception Thrown"));
            setState(TRANSFER_STATE_FINISHING);
        }
    }
    // No work came back, because of cancellation, a failure or a step with nothing to send. If
    // others are active, their onFinish will carry the transfer on, so null is enough. If none is,
    // a NullWork is handed out so that an onFinish still follows and the client can be told how
    // the transfer ended.
    if (!work) {
        if (getActiveWorkCount() != 0 || isFinished()) return nullptr;
        work = new NullWork(shared_from_this());
    }
    PARVO_LOG(PARVO_LOG_TRACE, "getNextWork adding active work %p", static_cast<void*>(work));
    addActiveWork(work);
    return work;
}

// Takes back a work that did not succeed during a pause. Its range returns to the queue only if
// the work is a request, the state is one of the chunk states and the chunk number is not
// negative; the work stops being active in every case. The state test compares enumerator values,
// so it depends on their order.
void ChunkedTransfer::rollWorkBack(Work* work) {
    const int32_t state = m_state.load();
    if (auto* request = dynamic_cast<WParvoRequest*>(work);
        request && state >= TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK && state <= TRANSFER_STATE_WAITING_LAST_CHUNK &&
        request->getRange().chunkNumber >= 0) {
        rollbackRange(request->getRange());
    }
    PARVO_LOG(PARVO_LOG_TRACE, "rollbackWork deleting active work %p", static_cast<void*>(work));
    removeActiveWork(work);
}

// Returns true when the transfer is finished, but also when a pause has nothing left in flight, so
// true alone does not mean completion. The work stays in the active count while its state change
// runs: code called from changeStateOnFinish sees a count of 1 when this is the last one.
bool ChunkedTransfer::onFinish(Work* work) {
    std::lock_guard lock(m_lock);
    PARVO_ASSERT_TEXT(work, "work");
    if (!work) return isFinished();
    PARVO_ASSERT_TEXT(work->isFinished(), "work->isFinished()");
    const parvo_http_status status = work->getHttpStatus();
    try {
        // An error or a cancellation overrides whatever state the transfer was in. Each remaining
        // work then passes through FINISHING, and the last of them ends the transfer.
        if (hasError() || isCancelled()) {
            setState(TRANSFER_STATE_FINISHING);
            changeStateOnFinish(work);
        } else if (isPausing() && (work->getErrorCode() != PARVO_ERROR_NONE || !isSuccessful(status))) {
            // A failure during a pause is not held against the transfer: the chunk goes back to be
            // sent after resuming. rollWorkBack has already removed the work, so the count is
            // compared with zero here, and the early returns avoid removing it a second time
            // below.
            rollWorkBack(work);
            if (getActiveWorkCount() != 0) return false;
            setState(resumeStateForPause());
            return true;
        } else {
            setIntermediateStatus(status);
            changeStateOnFinish(work);
        }
    } catch (const std::exception& failure) {
        setError(makeParvoError(PARVO_ERROR_OPERATION,
                                std::string("onFinish - Unexpected exception caught: ") + failure.what()));
        setState(abortedFinished());
    } catch (...) {
        setError(makeParvoError(PARVO_ERROR_OPERATION, "onFinish: Unexpected Exception Thrown"));
        setState(abortedFinished());
    }
    PARVO_LOG(PARVO_LOG_TRACE, "onFinish deleting active work %p", static_cast<void*>(work));
    removeActiveWork(work);
    bool finished = isFinished();
    // A work that succeeded during the pause has had its normal state change by now. Only after
    // its removal can the count reach zero, and then the state is set back to one from which
    // getNextWork can start again.
    if (!finished && isPausing() && getActiveWorkCount() == 0) {
        setState(resumeStateForPause());
        finished = true;
    }
    return finished;
}

// Picks the follow-up from the state the work finished in; for most states the subclass's hook
// returns the next state. It runs under m_lock, with `work` still counted as active.
void ChunkedTransfer::changeStateOnFinish(Work* work) {
    const int32_t state = m_state.load();
    switch (state) {
        case TRANSFER_STATE_WAITING_FOR_INIT: setState(transferInitFinished(work)); break;
        case TRANSFER_STATE_WAITING_FIRST_CHUNK: setState(firstChunkFinished(work)); break;
        case TRANSFER_STATE_TRANSFERRING_CHUNKS:
            // No range is left to hand out, so the state is moved to WAITING_CHUNKS before
            // chunkFinished is called, and the hook decides from the state that matches the queue.
            if (!rangesRemain()) {
                PARVO_LOG(PARVO_LOG_WARN, "Transfer in transferring_chunks state with no available ranges");
                setState(TRANSFER_STATE_WAITING_CHUNKS);
            }
            setState(chunkFinished(work));
            break;
        case TRANSFER_STATE_WAITING_CHUNKS: setState(chunkFinished(work)); break;
        case TRANSFER_STATE_WAITING_LAST_CHUNK: setState(lastChunkFinished(work)); break;
        case TRANSFER_STATE_WAITING_FINALISE:
        case TRANSFER_STATE_WAITING_SERIAL:
        case TRANSFER_STATE_FINISHING:
        case TRANSFER_STATE_FINISHED:
            // The count includes the work now finishing, so less than 2 means that no other is in
            // flight. With two active, the first to finish leaves the state alone and the second
            // calls finishTransfer.
            if (getActiveWorkCount() < 2) setState(finishTransfer());
            break;
        default:
            PARVO_LOG(PARVO_LOG_ERROR, "Unexpected state on finishing upload:  %s", stateName(state));
            setError(makeParvoError(PARVO_ERROR_OPERATION,
                                    std::string("Unexpected state on finishing upload: ") + stateName(state)));
            // abortedFinished returns the current state while other works are active. Setting
            // FINISHING first makes that the state they finish in, instead of the unexpected one.
            setState(TRANSFER_STATE_FINISHING);
            setState(abortedFinished());
            break;
    }
}

ChunkedTransfer::State ChunkedTransfer::finishTransfer() {
    // From here the transfer is past cancelling: the client hears how it ended, and a cancel from inside those
    // callbacks is too late, and says so.
    setState(TRANSFER_STATE_FINISHING);
    // The status line is copied under its lock, and the client is called after the lock is
    // released, so that callback does not run with m_statusLineLock held.
    std::optional<StatusLine> line;
    {
        std::lock_guard lock(m_statusLineLock);
        line = m_deferredStatusLine;
    }
    // The hook records its own error when it fails.
    const bool failed = hasError() || isCancelled() || !beforeCompletion();
    // The client gets the status line only now, ahead of the completion, error or cancellation
    // callback. A 206 answers a single chunk, so on success it is replaced by the status of the
    // transfer as a whole; any other status, and the status of a failed transfer, is passed on as
    // it was received.
    if (line) {
        const parvo_http_status status = !failed && line->status == 206 ? getFinalStatus() : line->status;
        m_callbackHandler->invokeStatusLineCallback(line->version, status, line->reason);
    }
    if (failed) return abortedFinished();
    m_callbackHandler->invokeCompletionCallback();
    return TRANSFER_STATE_FINISHED;
}

// Tells the client about a failure or a cancellation, once, from the last active work. With three
// works active, the first two calls return the current state unchanged and the third makes the
// callback and returns FINISHED.
ChunkedTransfer::State ChunkedTransfer::abortedFinished() {
    const uint32_t active = getActiveWorkCount();
    PARVO_ASSERT_TEXT(active > 0, "activeWorkCount > 0");
    PARVO_LOG(PARVO_LOG_TRACE, "aborted finish with active work %u", active);
    if (active > 1) return state();
    // A cancellation that an error brought about is reported as that error; only one without an
    // error behind it reaches the cancellation callback.
    if (!isCancelled() || wasCancelledDueToError()) {
        if (const ErrorPtr error = getError()) {
            m_callbackHandler->invokeErrorCallback(error);
        } else {
            PARVO_LOG(PARVO_LOG_DEBUG, "WChunkedTransfer::abortedFinished calling normal completion");
            PARVO_ASSERT_TEXT(false, "false");
            m_callbackHandler->invokeCompletionCallback();
        }
    } else {
        m_callbackHandler->invokeCancellationCallback();
    }
    return TRANSFER_STATE_FINISHED;
}

// Maps a state that was waiting for an answer back to the one that creates the work for it, so
// that the step is sent again after the pause. TRANSFERRING_CHUNKS maps to itself, since chunks
// can be in flight while ranges are still queued. A state not listed records an error and leads to
// FINISHING.
ChunkedTransfer::State ChunkedTransfer::resumeStateForPause() {
    std::lock_guard lock(m_lock);
    switch (m_state.load()) {
        case TRANSFER_STATE_WAITING_FOR_INIT: return TRANSFER_STATE_INIT;
        case TRANSFER_STATE_WAITING_FIRST_CHUNK: return TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK;
        case TRANSFER_STATE_TRANSFERRING_CHUNKS:
        case TRANSFER_STATE_WAITING_CHUNKS: return TRANSFER_STATE_TRANSFERRING_CHUNKS;
        case TRANSFER_STATE_WAITING_LAST_CHUNK: return TRANSFER_STATE_TRANSFERRING_LAST_CHUNK;
        case TRANSFER_STATE_WAITING_FINALISE: return TRANSFER_STATE_FINALISING;
        case TRANSFER_STATE_WAITING_SERIAL: return TRANSFER_STATE_SERIAL;
        default:
            setError(makeParvoError(PARVO_ERROR_OPERATION,
                                    "Unexpected resume state for upload: " + std::to_string(m_state.load())));
            return TRANSFER_STATE_FINISHING;
    }
}

// For subclasses whose createWorkForNextChunk meets a state it has no work for. The new state is
// returned, not set here. The NullWork gives onFinish something to finish on, where the recorded
// error then takes the transfer to its end.
ChunkedTransfer::State ChunkedTransfer::createWorkForBadState(Work*& work) {
    const char* name = stateName(m_state.load());
    PARVO_LOG(PARVO_LOG_ERROR, "WChunkedTransfer::getNextWork Unexpected State: %s", name);
    PARVO_ASSERT_TEXT(false, "false");
    setError(
        makeParvoError(PARVO_ERROR_OPERATION, std::string("WChunkedTransfer::getNextWork Unexpected State: ") + name));
    work = new NullWork(shared_from_this());
    return TRANSFER_STATE_FINISHING;
}

// Only the state decides the answer. Works still active in the finished state break an invariant,
// which is logged and asserted, but the result is still true.
bool ChunkedTransfer::isFinished() {
    std::lock_guard lock(m_lock);
    if (m_state.load() != TRANSFER_STATE_FINISHED) return false;
    if (const uint32_t active = getActiveWorkCount(); active != 0) {
        PARVO_LOG(PARVO_LOG_CRITICAL, "ChunkedTransfer in finished state with non zero active work count: %d",
                  static_cast<int>(active));
        PARVO_ASSERT_TEXT(false, "false");
    }
    return true;
}

void ChunkedTransfer::getChunkHeaders(const std::string& url, int32_t chunkNumber, HeaderList& headers) {
    HeaderList client;
    m_callbackHandler->invokeChunkHeadersCallback(getChunkType(), url, chunkNumber, client);
    collectHeaders(client, headers);
}

// Returns true when the chunk is to be tried again and false when its failure stands. Chunks are
// counted separately by number, so one that keeps failing does not use up the retries of another.
bool ChunkedTransfer::onChunkError(int32_t chunkNumber, Work*, const ErrorPtr& error,
                                   const std::shared_ptr<ParvoHTTPError>& httpError) {
    if (isCancelled() || !isChunkingAllowed()) return false;
    int32_t state = 0;
    {
        std::lock_guard lock(m_lock);
        state = m_state.load();
    }
    // This is a range over enumerator values: from waiting for the first answer up to waiting for
    // the last chunk, plus waiting for the finalising request. A state inserted between those
    // becomes retryable without any change here.
    const bool retryable = (state >= TRANSFER_STATE_WAITING_FOR_INIT && state <= TRANSFER_STATE_WAITING_LAST_CHUNK) ||
                           state == TRANSFER_STATE_WAITING_FINALISE;
    if (!retryable) return false;
    {
        std::lock_guard lock(m_retryLock);
        // The count holds the retries already granted. With a limit of 3, the first three failures
        // find 0, 1 and 2 and may be retried; the fourth finds 3 and fails the transfer.
        if (m_retries[chunkNumber] >= kMaximumChunkRetries) {
            // The transfer fails with this error, the first; the request's own one, which it records on a false
            // answer, is dropped.
            setError(makeParvoError(PARVO_ERROR_CHUNK_RETRY, "Chunk " + std::to_string(chunkNumber) + " failed after " +
                                                                 std::to_string(kMaximumChunkRetries) + " retries: " +
                                                                 (error ? error->describe() : std::string())));
            return false;
        }
    }
    // A chunk that fails while the transfer pauses goes back with the other unfinished ones and is sent again when
    // the transfer resumes: the pause, not the client, decides when, and a second suspension would override it.
    const bool paused = isPausing();
    if (!paused && !m_callbackHandler->invokeChunkErrorRetryCallback(getChunkType(), chunkNumber, error,
                                                                     httpError ? httpError->message() : std::string(),
                                                                     httpError ? httpError->getHttpStatus() : 0))
        return false;
    {
        // The lock was released around the client's callback and is taken again here, so a retry
        // counts only once the client has agreed to it or the transfer is pausing. It is counted
        // before the transfer is suspended.
        std::lock_guard lock(m_retryLock);
        ++m_retries[chunkNumber];
    }
    if (!paused) m_engine->suspendTransfer(getAsyncToken(), true);
    return true;
}

// After the base class has handled the headers, a status from 400 to 599 is logged with the
// request identifiers that Azure or Amazon S3 storage puts in its answers, so that the failure can
// be matched with the service's own records. The URL goes through urlForLog first.
void ChunkedTransfer::processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                             const std::string& chunkUrl) {
    Transfer::processResponseHeaders(request, headers, requestFailed, chunkUrl);
    const parvo_http_status status = request.getHttpStatus();
    if (status < 400 || status >= 600) return;
    const std::string where = PARVOUtils::urlForLog(chunkUrl);
    if (const std::string* azure = findHeader(headers, "x-ms-request-id")) {
        PARVO_LOG(PARVO_LOG_INFO, "Component status: %d chunk URL: %s, azure x-ms-request-id: %s", status,
                  where.c_str(), azure->c_str());
    } else if (const std::string* id2 = findHeader(headers, "x-amz-id-2")) {
        if (const std::string* id = findHeader(headers, "x-amz-request-id")) {
            PARVO_LOG(PARVO_LOG_INFO,
                      "Component status: %d chunk URL: %s, aws x-amz-id-2: %s, aws x-amz-request-id: %s", status,
                      where.c_str(), id2->c_str(), id->c_str());
        }
    }
}

// Holds the line back instead of passing it on, because each chunk's response has one while the
// client expects one for the transfer. A later response replaces the line of an earlier one;
// finishTransfer delivers what is left.
void ChunkedTransfer::processStatusLine(WParvoRequest&, const std::string& version, parvo_http_status status,
                                        const std::string& reason) {
    std::lock_guard lock(m_statusLineLock);
    m_deferredStatusLine = StatusLine{.version = version, .status = status, .reason = reason};
}

void ChunkedTransfer::setByteRange(const ParvoRange& range) {
    m_nextRangeStart = range.offset;
    Transfer::setByteRange(range);
}

// Without chunking the whole range is one chunk. Otherwise the configured size applies, unless
// there is a source factory, which decides from the transfer's length and that size.
uint64_t ChunkedTransfer::getChunkSize() {
    const ParvoRange range = getByteRange();
    if (!isChunkingAllowed()) return range.length;
    const uint64_t configured = m_engine->configuration().chunkSize;
    if (MimeSourceFactory* factory = getSourceFactory()) return factory->getChunkSize(range.length, configured);
    return configured;
}

// Gives the first chunk number 0 and the full chunk size, without cutting it to the transfer's
// length. For an offset of 100 and chunks of 50 the range starts at 100 and the next start, which
// is returned, is 150; calculateByteRanges goes on from there when the first chunk is done.
uint64_t ChunkedTransfer::initialiseFirstChunkRange(ParvoNumberedRange& range) {
    const ParvoRange whole = getByteRange();
    const uint64_t size = getChunkSize();
    range = ParvoNumberedRange(whole.offset, size, 0);
    m_nextRangeStart = whole.offset + size;
    return m_nextRangeStart;
}

// Plans the remaining ranges as a single description that takeRangeAhead cuts up on demand, so a
// huge transfer needs no long list. For offset 0, length 10 and chunks of 4, the ranges are 0 to
// 3, 4 to 7 and 8 to 9, numbered 0, 1 and 2. With the first chunk done, planning starts at byte 4
// with number 1.
void ChunkedTransfer::calculateByteRanges(bool skipWhenComplete, bool firstChunkDone) {
    const ParvoRange whole = getByteRange();
    // Ranges that do not follow a first chunk start where the transfer does, also while its size is unknown.
    if (!firstChunkDone) m_nextRangeStart = whole.offset;
    // An empty resource still needs one request, so a range of length zero is queued directly;
    // takeRangeAhead asserts that its ranges are not empty.
    if (whole.length == 0) {
        std::lock_guard lock(m_rangeLock);
        m_ranges.emplace_back(m_nextRangeStart, 0, 0);
        traceRange(m_nextRangeStart, 0);
        return;
    }
    int32_t number = 0;
    if (firstChunkDone) {
        number = 1;
        // A next start still at the transfer's offset is moved to its end, so that after a
        // finished first chunk no further range is planned.
        if (m_nextRangeStart == whole.offset) m_nextRangeStart = whole.offset + whole.length;
    }
    if (skipWhenComplete && m_contentLengthSeen && m_contentLength == whole.length) return;
    // At least one byte per chunk: with a size of zero, takeRangeAhead would cut empty ranges and
    // never advance.
    const uint64_t chunk = std::max<uint64_t>(getChunkSize(), 1);
    const RangesAhead ahead{
        .next = m_nextRangeStart, .end = whole.offset + whole.length, .chunk = chunk, .number = number};
    // Chunk numbers are int32_t, so a plan that would run past their maximum is refused before any
    // range is queued.
    if (ahead.count() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - number)) {
        setError(makeParvoError(PARVO_ERROR_TOO_MUCH_DATA,
                                "The size of " + std::to_string(whole.length) + " bytes needs more chunks of " +
                                    std::to_string(chunk) +
                                    " bytes than a transfer can number: " + PARVOUtils::urlForLog(getUrl())));
        return;
    }
    std::lock_guard lock(m_rangeLock);
    // Ranges still ahead of an earlier calculation keep their place before the new ones.
    while (!m_rangesAhead.empty())
        m_ranges.push_back(takeRangeAhead());
    m_rangesAhead = ahead;
    // A later calculation after a first chunk starts where this plan ends.
    m_nextRangeStart = ahead.end;
}

void ChunkedTransfer::traceRange(uint64_t start, uint64_t length) {
    PARVO_LOG(PARVO_LOG_TRACE, "WChunkedTransfer::calculateByteRanges: startRange=%llu length=%llu",
              static_cast<unsigned long long>(start), static_cast<unsigned long long>(length));
}

// Cuts the next range off the plan and advances it. The caller must hold m_rangeLock and have
// checked that the plan is not empty. The last range is shortened to what remains: with chunks of
// 4 and 2 bytes left, its length is 2.
ParvoNumberedRange ChunkedTransfer::takeRangeAhead() {
    const uint64_t length = std::min(m_rangesAhead.chunk, m_rangesAhead.end - m_rangesAhead.next);
    PARVO_ASSERT_TEXT(length > 0, "numberedRange.length > 0");
    const ParvoNumberedRange range(m_rangesAhead.next, length, m_rangesAhead.number);
    traceRange(range.offset, range.length);
    m_rangesAhead.next += length;
    ++m_rangesAhead.number;
    return range;
}

bool ChunkedTransfer::hasRemainingRanges() {
    std::lock_guard lock(m_rangeLock);
    return !m_ranges.empty() || !m_rangesAhead.empty();
}

bool ChunkedTransfer::popNextRange(ParvoNumberedRange& range) {
    std::lock_guard lock(m_rangeLock);
    // Queued ranges, among them those rolled back, go out before new ones are cut from the plan,
    // so lower chunk numbers are not left behind after a pause.
    if (!m_ranges.empty()) {
        range = m_ranges.front();
        m_ranges.pop_front();
        return true;
    }
    if (m_rangesAhead.empty()) return false;
    range = takeRangeAhead();
    return true;
}

// Puts a range back at its place by chunk number: 3 returned to a queue of 2 and 5 gives 2, 3, 5.
// A range keeps its number and offset, so it is sent again as the same chunk.
void ChunkedTransfer::rollbackRange(const ParvoNumberedRange& range) {
    std::lock_guard lock(m_rangeLock);
    auto at = m_ranges.begin();
    while (at != m_ranges.end() && at->chunkNumber < range.chunkNumber)
        ++at;
    m_ranges.insert(at, range);
}

// Counts the queued ranges and those not yet cut from the plan, in 64 bits, and caps the sum at
// what the return type can hold.
uint32_t ChunkedTransfer::getNumberOfChunksRemaining() {
    std::lock_guard lock(m_rangeLock);
    return static_cast<uint32_t>(
        std::min<uint64_t>(m_ranges.size() + m_rangesAhead.count(), std::numeric_limits<uint32_t>::max()));
}

} // namespace parvo
