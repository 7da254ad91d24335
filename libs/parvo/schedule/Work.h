#pragma once

#include <cstdint>
#include <memory>

#include "libs/parvo/parvo.h"

namespace parvo {

class WorkProvider;

/// One item of work that a scheduler worker runs: an HTTP request, or nothing at all. The provider owns it.
class Work {
public:
    virtual ~Work() = default;
    /// Performs the item on the calling thread; returns when nothing of it can call back any more.
    virtual void run() = 0;
    /// Wakes a running item so that it notices that its transfer was cancelled. Any thread.
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
    /// May be empty.
    virtual std::shared_ptr<WorkProvider> getWorkProvider() const = 0;
    virtual parvo_http_status getHttpStatus() const = 0;
    /// 0 when none.
    virtual parvo_error getErrorCode() const = 0;
    /// Ended with error 29.
    virtual bool isTimedOut() const = 0;
};

/// Handed out when a provider has nothing to send but must still be driven to its end through `onFinish`.
class NullWork : public Work {
public:
    explicit NullWork(std::shared_ptr<WorkProvider> provider) : m_provider(std::move(provider)) {}

    void run() override { m_hasRun = true; }
    void cancel() override {}
    bool isFinished() const override { return m_hasRun; }
    std::shared_ptr<WorkProvider> getWorkProvider() const override { return m_provider; }
    parvo_http_status getHttpStatus() const override { return 0; }
    parvo_error getErrorCode() const override { return PARVO_ERROR_NONE; }
    bool isTimedOut() const override { return false; }

private:
    std::shared_ptr<WorkProvider> m_provider;
    bool m_hasRun = false;
};

} // namespace parvo
