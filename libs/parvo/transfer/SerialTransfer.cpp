/*
 * Runs a client operation that consists of one HTTP request, using a small state machine. The
 * caller asks for the available work count, takes a work with `getNextWork` and gives it back to
 * `onFinish`, which tells the client how it ended. If an error or a cancel comes before the
 * request is taken, a `NullWork` takes its place, so the end still runs through `onFinish`.
 * `m_lock` guards these steps, while `m_state` is atomic because the work count and the cancel
 * check read it without that lock.
 */
#include "libs/parvo/transfer/SerialTransfer.h"

#include <charconv>

#include "libs/parvo/core/Http.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {

SerialTransfer::SerialTransfer(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb,
                               std::string url, parvo_transfer_type transferType, int32_t priority,
                               bool requestCompression, std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : Transfer(engine, sharedConnection, std::move(url), transferType, priority, std::move(callbackHandler)),
      m_verb(verb) {
    setRequestCompression(requestCompression);
}

uint32_t SerialTransfer::getAvailableWorkCount() {
    const int32_t state = m_state.load();
    if (state == TRANSFER_STATE_INITIAL) return 1;
    if (state == TRANSFER_STATE_FINISHED || getActiveWorkCount() != 0) return 0;
    // A transfer cancelled or failed before its request was taken must still reach `onFinish`.
    PARVO_LOG(PARVO_LOG_DEBUG, "getAvailableWorkCount(serial) returning fake work count from state: %d", state);
    return 1;
}

Work* SerialTransfer::createRequest() {
    std::unique_ptr<WParvoRequest> request = createPlainRequest(m_verb, m_url, OP_REQUEST, m_localFilePath);
    // With a body to send, the expected size is known before anything goes out; otherwise it stays
    // open until a `Content-Length` response header arrives.
    if (ParvoHttpUtils::isBodyVerb(m_verb)) setTotalSize(request->getContentLength());
    return request.release();
}

Work* SerialTransfer::getNextWork() {
    std::lock_guard lock(m_lock);
    Work* work;
    if (hasError() || isCancelled()) {
        m_state = TRANSFER_STATE_FINISHING;
        work = new NullWork(shared_from_this());
    } else if (const int32_t state = m_state.load(); state != TRANSFER_STATE_INITIAL) {
        PARVO_LOG(PARVO_LOG_ERROR, "WSerialTransfer::getNextWork: Unexpected state %d", state);
        PARVO_ASSERT_TEXT(false, "false");
        setError(makeParvoError(PARVO_ERROR_OPERATION, "Unexpected state in getNextWork: " + std::to_string(state)));
        m_state = TRANSFER_STATE_FINISHING;
        work = new NullWork(shared_from_this());
    } else {
        work = createRequest();
        // Set after `createRequest`, so if that throws, the state is still initial and the request
        // can be asked for again.
        m_state = TRANSFER_STATE_WAITING_RESPONSE;
    }
    addActiveWork(work);
    return work;
}

void SerialTransfer::endTransfer() {
    try {
        // `setError` cancels the transfer too, so `isCancelled` alone does not tell a client's
        // cancel from a failure.
        if (isCancelled() && !wasCancelledDueToError()) {
            m_callbackHandler->invokeCancellationCallback();
        } else if (ErrorPtr error = getError()) {
            m_callbackHandler->invokeErrorCallback(error);
        } else {
            m_callbackHandler->invokeCompletionCallback();
        }
    } catch (const std::exception& failure) {
        // An exception that left this method would make `onFinish` skip the finished state and the
        // removal of the work, so it is turned into an error callback.
        PARVO_LOG(PARVO_LOG_ERROR, "onFinish - Unexpected exception caught: %s", failure.what());
        m_callbackHandler->invokeErrorCallback(makeParvoError(
            PARVO_ERROR_OPERATION, std::string("onFinish - Unexpected exception caught: ") + failure.what()));
    } catch (...) {
        PARVO_LOG(PARVO_LOG_ERROR, "onFinish - Unknown exception caught");
        m_callbackHandler->invokeErrorCallback(
            makeParvoError(PARVO_ERROR_OPERATION, "onFinish - Unknown exception caught"));
    }
}

bool SerialTransfer::onFinish(Work* work) {
    std::lock_guard lock(m_lock);
    PARVO_ASSERT_TEXT(getActiveWorkCount(), "this->getActiveWorkCount()");
    PARVO_ASSERT_TEXT(work, "work");
    const int32_t state = m_state.load();
    PARVO_ASSERT_TEXT(state == TRANSFER_STATE_WAITING_RESPONSE || state == TRANSFER_STATE_FINISHING,
                      "TRANSFER_STATE_WAITING_RESPONSE == _state || TRANSFER_STATE_FINISHING == _state");
    // The client hears the end with the transfer already past cancelling: a cancel from inside these callbacks is
    // too late, and says so.
    m_state = TRANSFER_STATE_FINISHING;
    // `m_lock` stays held while the client's callback runs. It is recursive, so the callback may
    // call `isFinished` on this thread, but it must not wait for another thread that needs the
    // lock.
    endTransfer();
    // Finished comes before the removal: the other way round, `getAvailableWorkCount` could see no
    // active work in an unfinished transfer and offer one more. The removal deletes `work`.
    m_state = TRANSFER_STATE_FINISHED;
    removeActiveWork(work);
    return isFinished();
}

bool SerialTransfer::isFinished() {
    std::lock_guard lock(m_lock);
    const bool finished = m_state.load() == TRANSFER_STATE_FINISHED;
    const uint32_t active = getActiveWorkCount();
    if (finished && active != 0)
        PARVO_LOG(PARVO_LOG_CRITICAL, "Serial Transfer in finished state with non zero active work count: %d", active);
    PARVO_ASSERT_TEXT(!finished || active == 0, "!finished || getActiveWorkCount() == 0");
    return finished;
}

// `Transfer::cancel` calls this with `m_stateLock` held, so it reads atomics only; taking that
// lock again would deadlock.
bool SerialTransfer::isCancellable() {
    switch (m_state.load()) {
        case TRANSFER_STATE_INITIAL: return true;
        // A request with a body can be cancelled only until its status code arrives, one without a
        // body until `onFinish` starts.
        case TRANSFER_STATE_WAITING_RESPONSE:
            return ParvoHttpUtils::isBodylessVerb(m_verb) || m_respondedWorkCount.load() == 0;
        default: return false;
    }
}

void SerialTransfer::processResponseHeader(WParvoRequest&, const std::pair<std::string, std::string>& header) {
    if (!PARVOUtils::equalsIgnoreCase(header.first, "Content-Length")) return;
    uint64_t length = 0;
    const std::string& text = header.second;
    // The whole value must be a decimal number that fits 64 bits: "1024" is taken, while "", "-1",
    // "12 " and "10, 10" leave the size as it was.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (failure == std::errc() && end == text.data() + text.size()) setTotalSize(length);
}

} // namespace parvo
