#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "libs/parvo/parvo.h"

namespace parvo {

class WorkProvider;
using ProviderPtr = std::shared_ptr<WorkProvider>;

/// Waiting providers, highest priority first (equal ones in order of arrival), found by token. The queues take no
/// lock: the scheduler calls them under its state lock.
class PriorityQueue {
public:
    virtual ~PriorityQueue() = default;
    virtual void addWorkProvider(const ProviderPtr& provider) = 0;
    virtual bool removeWorkProvider(const ProviderPtr& provider) = 0;
    virtual ProviderPtr findWorkProvider(parvo_async_token token) = 0;
    virtual ProviderPtr popWorkProvider() = 0;
    virtual void cancelAll() = 0;
    virtual std::vector<ProviderPtr> providers() = 0;
    /// An estimate: each provider's work as it was when it was added.
    virtual uint32_t getTotalAvailableWork() = 0;
    virtual uint64_t getWorkProviderCount() = 0;
    virtual bool isEmpty() = 0;
};

std::unique_ptr<PriorityQueue> makePriorityQueue();

/// The providers being served, at most `limit` of them; its policy picks the next one and admits waiting ones.
class ActiveQueue {
public:
    explicit ActiveQueue(uint64_t limit) : m_limit(limit) {}
    virtual ~ActiveQueue() = default;
    ActiveQueue(const ActiveQueue&) = delete;
    ActiveQueue& operator=(const ActiveQueue&) = delete;

    virtual bool removeWorkProvider(const ProviderPtr& provider);
    virtual ProviderPtr findWorkProvider(parvo_async_token token);
    virtual ProviderPtr getNextWorkProvider(PriorityQueue& waiting) = 0;
    virtual void cancelAll();
    std::vector<ProviderPtr> providers() { return {m_providers.begin(), m_providers.end()}; }
    virtual uint32_t getTotalAvailableWork();
    virtual uint64_t getWorkProviderCount() { return m_providers.size(); }
    virtual bool isEmpty() { return m_providers.empty(); }

protected:
    std::list<ProviderPtr> m_providers;
    uint64_t m_limit;
};

/// The earliest admitted provider that can work always wins; a waiting one is admitted only when none can.
class UserPolicyActiveQueue : public ActiveQueue {
public:
    using ActiveQueue::ActiveQueue;
    ProviderPtr getNextWorkProvider(PriorityQueue& waiting) override;
};

/// Active providers serve in rotation; each pass past the end admits as many waiting ones as fit.
class BulkPolicyActiveQueue : public ActiveQueue {
public:
    explicit BulkPolicyActiveQueue(uint64_t limit) : ActiveQueue(limit), m_cursor(m_providers.end()) {}
    bool removeWorkProvider(const ProviderPtr& provider) override;
    ProviderPtr getNextWorkProvider(PriorityQueue& waiting) override;

private:
    ProviderPtr takeFrom(std::list<ProviderPtr>::iterator first, std::list<ProviderPtr>::iterator last);

    uint64_t _numToAdd = 0;
    std::list<ProviderPtr>::iterator m_cursor;
};

/// A priority queue of waiting providers in front of an active queue.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;
    virtual void addWorkProvider(const ProviderPtr& provider) = 0;
    virtual void removeWorkProvider(const ProviderPtr& provider) = 0;
    virtual ProviderPtr findWorkProvider(parvo_async_token token) = 0;
    virtual ProviderPtr getNextWorkProvider() = 0;
    virtual uint64_t getWorkProviderCount() = 0;
    virtual bool isEmpty() = 0;
    virtual uint32_t getTotalAvailableWork() = 0;
    virtual void cancelAll() = 0;
    /// Every provider, active ones first.
    virtual std::vector<ProviderPtr> providers() = 0;
};

/// Empty, with the assertion, for a policy that is neither user nor bulk.
std::unique_ptr<WorkQueue> makeWorkQueue(parvo_policy policy, uint32_t activeQueueLimit);

} // namespace parvo
