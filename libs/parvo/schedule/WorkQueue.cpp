/*
 * Keeps transfers in order and picks the one to serve next. A provider enters the priority queue
 * of a work queue and moves to its active queue when the policy there admits it. Waiting providers
 * are ordered by priority and keyed by token; active ones sit in a list that the user policy scans
 * from the front and the bulk policy goes round with a cursor. Asking for the next provider does
 * not take it out: it stays active until it is removed.
 */
#include "libs/parvo/schedule/WorkQueue.h"

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/schedule/WorkProvider.h"

namespace parvo {

namespace {

namespace mi = boost::multi_index;

// The indexes do not notice a changed key, so priority and token must stay the same while a
// provider is in the set.
struct ProviderKeys {
    using result_type = int32_t;
    int32_t operator()(const ProviderPtr& provider) const { return provider->getPriority(); }
};
struct TokenKey {
    using result_type = parvo_async_token;
    parvo_async_token operator()(const ProviderPtr& provider) const { return provider->getAsyncToken(); }
};

struct ByPriority {};
struct ByToken {};

/// Priority, highest first; equal priorities keep their order of insertion, as a new element of an ordered
/// non-unique index goes after its equals.
using ProviderSet = mi::multi_index_container<
    ProviderPtr, mi::indexed_by<mi::ordered_non_unique<mi::tag<ByPriority>, ProviderKeys, std::greater<int32_t>>,
                                mi::hashed_unique<mi::tag<ByToken>, TokenKey>>>;

class PriorityQueueImpl : public PriorityQueue {
public:
    // Refuses a null provider, a token already in the set and a provider without work, leaving the
    // set and the total as they were.
    void addWorkProvider(const ProviderPtr& provider) override {
        PARVO_ASSERT_TEXT(provider, "wp && \"PriorityQueueImpl: Adding NULL WorkProvider\"");
        if (!provider) return;
        const bool unique = m_providers.get<ByToken>().count(provider->getAsyncToken()) == 0;
        PARVO_ASSERT_TEXT(unique, "ok && \"We already have a provider with this token!\"");
        const uint32_t work = provider->getAvailableWorkCount();
        const bool ok = unique && work != 0;
        PARVO_ASSERT_TEXT(ok, "ok && \"Trying to add a provider with zero work!\"");
        if (!ok) return;
        if (m_providers.insert(provider).second) m_totalWork += work;
    }

    // Erases by token, not by pointer, and takes off the work that the provider reports now.
    // False, with the assertion, when the token is not waiting.
    bool removeWorkProvider(const ProviderPtr& provider) override {
        PARVO_ASSERT_TEXT(provider, "wp && \"Was asked to remove a NULL work provider!\"");
        if (!provider) return false;
        const size_t erased = m_providers.get<ByToken>().erase(provider->getAsyncToken());
        PARVO_ASSERT_TEXT(erased > 0, "count > 0 && \"Item wasn't in the queue!\"");
        PARVO_ASSERT_TEXT(erased == 1, "count == 1 && \"Item with this token in the queue several times!\"");
        if (erased != 1) return false;
        subtractWork(provider);
        return true;
    }

    ProviderPtr findWorkProvider(parvo_async_token token) override {
        auto& byToken = m_providers.get<ByToken>();
        const auto found = byToken.find(token);
        return found == byToken.end() ? nullptr : *found;
    }

    ProviderPtr popWorkProvider() override {
        if (m_providers.empty()) return nullptr;
        auto& byPriority = m_providers.get<ByPriority>();
        ProviderPtr provider = *byPriority.begin();
        byPriority.erase(byPriority.begin());
        PARVO_ASSERT_TEXT(provider, "provider && \"Why was there a null provider in the queue?\"");
        subtractWork(provider);
        return provider;
    }

    // `cancel` must not remove a provider from this set, as the loop walks it directly.
    void cancelAll() override {
        for (const ProviderPtr& provider : m_providers)
            provider->cancel(true);
    }
    std::vector<ProviderPtr> providers() override { return {m_providers.begin(), m_providers.end()}; }

    uint32_t getTotalAvailableWork() override { return m_totalWork; }
    uint64_t getWorkProviderCount() override { return m_providers.size(); }
    bool isEmpty() override { return m_providers.empty(); }

private:
    // The work may have changed since the provider was added, so the total can drift and is kept
    // from going below 0. Providers added with 2 and 4 make 6; if the first reports 1 when it is
    // popped, 5 remains although the other was added with 4.
    void subtractWork(const ProviderPtr& provider) {
        const uint32_t work = provider->getAvailableWorkCount();
        m_totalWork = work > m_totalWork ? 0 : m_totalWork - work;
    }

    ProviderSet m_providers;
    uint32_t m_totalWork = 0;
};

class WorkQueueImpl : public WorkQueue {
public:
    explicit WorkQueueImpl(std::unique_ptr<ActiveQueue> active)
        : m_waiting(makePriorityQueue()), m_active(std::move(active)) {}
    ~WorkQueueImpl() override { m_active.reset(); }

    void addWorkProvider(const ProviderPtr& provider) override { m_waiting->addWorkProvider(provider); }
    // The active queue is asked first, since it reports a miss quietly while the priority queue
    // asserts on one.
    void removeWorkProvider(const ProviderPtr& provider) override {
        if (!m_active->removeWorkProvider(provider)) m_waiting->removeWorkProvider(provider);
    }
    ProviderPtr findWorkProvider(parvo_async_token token) override {
        if (ProviderPtr provider = m_active->findWorkProvider(token)) return provider;
        return m_waiting->findWorkProvider(token);
    }
    // The active queue gets the waiting one as well, so that it can move a provider over.
    ProviderPtr getNextWorkProvider() override { return m_active->getNextWorkProvider(*m_waiting); }
    uint64_t getWorkProviderCount() override {
        return m_waiting->getWorkProviderCount() + m_active->getWorkProviderCount();
    }
    bool isEmpty() override { return m_waiting->isEmpty() && m_active->isEmpty(); }
    uint32_t getTotalAvailableWork() override {
        return m_waiting->getTotalAvailableWork() + m_active->getTotalAvailableWork();
    }
    void cancelAll() override {
        m_active->cancelAll();
        m_waiting->cancelAll();
    }
    std::vector<ProviderPtr> providers() override {
        std::vector<ProviderPtr> all = m_active->providers();
        const std::vector<ProviderPtr> waiting = m_waiting->providers();
        all.insert(all.end(), waiting.begin(), waiting.end());
        return all;
    }

private:
    std::unique_ptr<PriorityQueue> m_waiting;
    std::unique_ptr<ActiveQueue> m_active;
};

bool hasWork(const ProviderPtr& provider) {
    return provider->getAvailableWorkCount() != 0;
}

} // namespace

std::unique_ptr<PriorityQueue> makePriorityQueue() {
    return std::make_unique<PriorityQueueImpl>();
}

bool ActiveQueue::removeWorkProvider(const ProviderPtr& provider) {
    const size_t before = m_providers.size();
    m_providers.remove(provider);
    return m_providers.size() != before;
}

ProviderPtr ActiveQueue::findWorkProvider(parvo_async_token token) {
    for (const ProviderPtr& provider : m_providers) {
        if (provider->getAsyncToken() == token) return provider;
    }
    return nullptr;
}

void ActiveQueue::cancelAll() {
    for (const ProviderPtr& provider : m_providers)
        provider->cancel(true);
}

uint32_t ActiveQueue::getTotalAvailableWork() {
    uint32_t total = 0;
    for (const ProviderPtr& provider : m_providers)
        total += provider->getAvailableWorkCount();
    return total;
}

// With A and B active, B is served only while A has no work. If neither has work and the limit is
// 3, the highest waiting provider C is admitted behind them; with a limit of 2 the result is null,
// although C waits.
ProviderPtr UserPolicyActiveQueue::getNextWorkProvider(PriorityQueue& waiting) {
    for (const ProviderPtr& provider : m_providers) {
        if (hasWork(provider)) return provider;
    }
    if (m_providers.size() < m_limit) {
        if (ProviderPtr admitted = waiting.popWorkProvider()) {
            m_providers.push_back(admitted);
            return admitted;
        }
    }
    return nullptr;
}

// The cursor must not be left on an erased node, so it steps on before the erase: with A, B, C and
// the cursor at B, removing B leaves it at C.
bool BulkPolicyActiveQueue::removeWorkProvider(const ProviderPtr& provider) {
    if (m_providers.empty()) return false;
    if (m_cursor != m_providers.end() && *m_cursor == provider) ++m_cursor;
    // The cursor may stand on a later entry of the same provider; list removal keeps other iterators valid.
    bool removed = false;
    for (auto it = m_providers.begin(); it != m_providers.end();) {
        if (*it == provider) {
            if (it == m_cursor) ++m_cursor;
            it = m_providers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // A provider that is not active may still be waiting: the work queue then asks its priority queue.
    return removed;
}

// Searches one stretch of the list and leaves the cursor just behind the provider it finds, so the
// next search starts there. The cursor stays when nothing is found.
ProviderPtr BulkPolicyActiveQueue::takeFrom(std::list<ProviderPtr>::iterator first,
                                            std::list<ProviderPtr>::iterator last) {
    for (auto it = first; it != last; ++it) {
        if (hasWork(*it)) {
            m_cursor = std::next(it);
            return *it;
        }
    }
    return nullptr;
}

// A pass serves the active providers from the cursor to the end, then admits newcomers. With a
// limit of 4, A active and five waiting, the room is 3: W1 goes to the front, the next two calls
// add W2 and W3 before the cursor, and the list is W1, W2, W3, A with A next in turn.
ProviderPtr BulkPolicyActiveQueue::getNextWorkProvider(PriorityQueue& waiting) {
    if (_numToAdd > 0) {
        if (ProviderPtr admitted = waiting.popWorkProvider()) {
            // Inserted before the cursor, so the newcomer gets its turn now and not a second time
            // in this pass.
            m_providers.insert(m_cursor, admitted);
            --_numToAdd;
            return admitted;
        }
    }
    if (ProviderPtr found = takeFrom(m_cursor, m_providers.end())) return found;

    // Keeps the unsigned subtraction from wrapping; a limit of 0 admits none.
    const uint64_t room = m_limit > m_providers.size() ? m_limit - m_providers.size() : 0;
    _numToAdd = std::min(waiting.getWorkProviderCount(), room);
    if (_numToAdd > 0) {
        ProviderPtr admitted = waiting.popWorkProvider();
        PARVO_ASSERT_TEXT(admitted, "toAdd && \"The queue was empty, so why was _numToAdd > 0?\"");
        if (!admitted) return nullptr;
        m_providers.push_front(admitted);
        --_numToAdd;
        m_cursor = std::next(m_providers.begin());
        return admitted;
    }
    // Nothing was admitted and nothing from the cursor on had work, so the search wraps round to
    // the entries before it.
    if (ProviderPtr found = takeFrom(m_providers.begin(), m_cursor)) return found;
    m_cursor = m_providers.begin();
    return nullptr;
}

// The policy decides only the active queue; the priority queue in front of it is the same for
// both.
std::unique_ptr<WorkQueue> makeWorkQueue(parvo_policy policy, uint32_t activeQueueLimit) {
    std::unique_ptr<ActiveQueue> active;
    if (policy == POLICY_USER) active = std::make_unique<UserPolicyActiveQueue>(activeQueueLimit);
    if (policy == POLICY_BULK) active = std::make_unique<BulkPolicyActiveQueue>(activeQueueLimit);
    PARVO_ASSERT_TEXT(active, "aq && \"Didn't construct an active queue, new policy added?\"");
    if (!active) return nullptr;
    return std::make_unique<WorkQueueImpl>(std::move(active));
}

} // namespace parvo
