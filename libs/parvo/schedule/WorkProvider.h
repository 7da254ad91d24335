#pragma once

#include <cstdint>

#include "libs/parvo/parvo.h"

namespace parvo {

class Work;

/// A transfer as the work scheduler sees it: it hands out work items one at a time and takes each back when it has
/// run. The scheduler calls `getNextWork` and `onFinish` under its work lock, so a provider sees them one at a time.
class WorkProvider {
public:
    virtual ~WorkProvider() = default;
    /// The provider keeps ownership of the item and gets it back through `onFinish`.
    virtual Work* getNextWork() = 0;
    /// Disposes of the item; true when the provider is finished, or paused with nothing of it in flight.
    virtual bool onFinish(Work* work) = 0;
    virtual bool isFinished() = 0;
    /// 0 cancelled; 5 refused by the transfer's state; 38 when a user's cancel comes too close to completion.
    virtual parvo_error cancel(bool dueToError) = 0;
    /// Ends a provider that refused a user's cancel because the engine goes: it fails with `code` and `message`.
    virtual void abandon(parvo_error code, const char* message) {
        (void)code;
        (void)message;
        cancel(true);
    }
    /// True when no pause was pending before.
    virtual bool pause(bool resumeWhenDrained) = 0;
    virtual bool isCancelled() = 0;
    virtual bool isPausing() = 0;
    /// Ends a pause once nothing of the provider is in flight.
    virtual void clearPause() = 0;
    /// True when the pause is to end in a resume; read before `clearPause`.
    virtual bool shouldResumeAfterPause() = 0;
    /// A resume that comes while the pause still waits for work in flight: the pause is then to end in a resume, and
    /// this says true. False when nothing is in flight, and the provider can go back to the queues at once.
    virtual bool resumeWhenDrained() = 0;
    virtual uint32_t getAvailableWorkCount() = 0;
    virtual parvo_async_token getAsyncToken() const = 0;
    virtual void setAsyncToken(parvo_async_token token) = 0;
    /// Plain requests: they go to the scheduler's first queue.
    virtual bool isSerial() const = 0;
    virtual int32_t getPriority() const = 0;
    virtual void notifyMonitor(parvo_monitor_callback_selector selector, const void* data, uint64_t length) = 0;
};

} // namespace parvo
