#pragma once

#include <atomic>

#include "libs/parvo/transfer/Transfer.h"

namespace parvo {

/// A client operation done with a single request: the C API's plain request. It hands out exactly one request and
/// ends with exactly one of the completion, error and cancellation callbacks, always from `onFinish`.
class SerialTransfer : public Transfer {
public:
    enum State : int32_t {
        TRANSFER_STATE_INITIAL = 0,
        TRANSFER_STATE_WAITING_RESPONSE = 1,
        TRANSFER_STATE_FINISHING = 2,
        TRANSFER_STATE_FINISHED = 3,
    };

    SerialTransfer(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb, std::string url,
                   parvo_transfer_type transferType, int32_t priority, bool requestCompression,
                   std::shared_ptr<ClientCallbackHandler> callbackHandler);

    Work* getNextWork() override;
    bool onFinish(Work* work) override;
    bool isFinished() override;
    uint32_t getAvailableWorkCount() override;
    bool isSerial() const override { return true; }
    bool isChunkingAllowed() override { return false; }
    parvo_chunk_type getChunkType() override { return PARVO_CHUNK_TYPE_OTHER; }
    bool isCancellable() override;
    void processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) override;

private:
    Work* createRequest();
    void endTransfer();

    std::atomic<int32_t> m_state{TRANSFER_STATE_INITIAL};
    parvo_http_verb m_verb;
};

} // namespace parvo
