#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "libs/parvo/parvo.h"

namespace parvo {

class PARVOStatsAggregator;

/// Tells the work scheduler how many workers should pull work, and fills the monitor records. The engine owns the
/// one strategy; the scheduler and the transfers hold it weakly. Every field is guarded by `m_lock`.
class PARVOStrategy {
public:
    PARVOStrategy(const parvo_configuration& configuration, PARVOStatsAggregator& stats);
    virtual ~PARVOStrategy() = default;
    PARVOStrategy(const PARVOStrategy&) = delete;
    PARVOStrategy& operator=(const PARVOStrategy&) = delete;

    /// The wanted number of workers; the adaptive strategy first takes its next decision.
    virtual uint32_t updateThreadCount() = 0;
    /// The configured chunk size when `requested` is 0 or larger.
    virtual uint64_t clampChunkSize(uint64_t requested) const;
    /// 1 or 2 when a monitor record is due, else 0.
    virtual parvo_monitor_callback_selector getMonitorSelector() = 0;
    virtual void fillMonitorRecord(void* record, uint64_t length) = 0;
    /// Whether the finished item ended with error 29.
    virtual void workFinished(bool timedOut) = 0;
    /// Wall-clock milliseconds.
    virtual int64_t currentTimeMs() const;
    virtual void setUpperLimit(uint32_t limit);
    virtual uint32_t getUpperLimit();
    const parvo_configuration& getConfiguration() const { return m_configuration; }
    /// The thread count that the strategy aims at now, without taking a decision.
    virtual uint32_t currentThreadTarget() = 0;

    /// At most once per the configuration's update interval; never when it is 0.
    bool isMonitorDue();

protected:
    /// Offsets 0 to 47 of both records.
    void fillCommonRecord(void* record, uint32_t threadCount, int32_t cpuPercent, uint64_t privateBytes);

    std::mutex m_lock;
    int64_t m_lastMonitorTime = 0;
    uint32_t m_upperLimit;
    const parvo_configuration& m_configuration;
    PARVOStatsAggregator& m_stats;
};

enum PARVOAdaptiveDecision : int32_t {
    PARVO_ADAPTIVE_DECISION_DECREASE = 0,
    PARVO_ADAPTIVE_DECISION_NEUTRAL = 1,
    PARVO_ADAPTIVE_DECISION_INCREASE = 2,
};

/// Why the adaptive strategy took its last decision.
enum PARVOAdaptiveReason : int32_t {
    PARVO_REASON_AT_MINIMUM = 1,
    PARVO_REASON_PROBE = 2,
    PARVO_REASON_COMPARED = 3,
    PARVO_REASON_UNSTABLE = 6,
    PARVO_REASON_TOO_SOON = 7,
};

/// Moves the thread count by one according to the measured throughput: repeats a move that paid off, reverses one
/// that hurt, and probes when nothing changes.
class PARVOAdaptiveStrategy : public PARVOStrategy {
public:
    static constexpr size_t kHistorySize = 8;

    PARVOAdaptiveStrategy(const parvo_configuration& configuration, PARVOStatsAggregator& stats);

    uint32_t updateThreadCount() override;
    parvo_monitor_callback_selector getMonitorSelector() override;
    void fillMonitorRecord(void* record, uint64_t length) override;
    void workFinished(bool) override {}
    uint32_t currentThreadTarget() override;

    PARVOAdaptiveDecision getNextMove();
    uint32_t getCurrentThreadCount();
    PARVOAdaptiveDecision lastDecision();
    int32_t lastReason();
    uint64_t lastChangeTime();
    bool changedWithin(uint64_t seconds) const;
    int nextProbeDirection();
    static bool isPositiveOutcome(uint64_t reference, uint64_t speed);
    static bool isNegativeOutcome(uint64_t reference, uint64_t speed);
    static bool isNeutralOutcome(uint64_t reference, uint64_t speed);
    bool isCpuBusy();
    bool isMemoryHigh();
    bool isStable() const;
    uint64_t lastSpeed();
    void recordSpeed(uint64_t speed);
    void restoreState(PARVOAdaptiveDecision decision, uint64_t changeTime, int probeToggle,
                      const std::deque<uint64_t>& speedHistory, uint64_t lastSpeed, uint32_t currentThreadCount);
    void setLastChangeTime(uint64_t time);

private:
    PARVOAdaptiveDecision m_lastDecision = PARVO_ADAPTIVE_DECISION_NEUTRAL;
    int32_t m_lastReason = PARVO_REASON_TOO_SOON;
    uint64_t m_lastChangeTime;
    int m_probeToggle = 0;
    std::deque<uint64_t> m_speedHistory;
    uint64_t m_lastSpeed = 0;
    uint64_t m_lastMemory = 0;
    double m_lastCpu = 0;
    uint32_t m_minimumThreadCount;
    uint32_t m_currentThreadCount;
};

/// Runs the upper limit of threads; a timed-out item steps the count down, a successful one back up.
class PARVOFixedThreadsStrategy : public PARVOStrategy {
public:
    PARVOFixedThreadsStrategy(const parvo_configuration& configuration, PARVOStatsAggregator& stats);

    uint32_t updateThreadCount() override;
    parvo_monitor_callback_selector getMonitorSelector() override;
    void fillMonitorRecord(void* record, uint64_t length) override;
    void workFinished(bool timedOut) override;
    void setUpperLimit(uint32_t limit) override;
    uint32_t currentThreadTarget() override { return updateThreadCount(); }

private:
    uint32_t m_currentThreadCount;
};

/// The process's use of the processors and of memory, shared by all strategies.
namespace ProcessUsageSampler {
void reset();
/// Percent of all processors since the previous sample; 0 when no time passed.
double sampleCpuPercent();
/// Resident anonymous memory plus swap: the bytes that belong to this process alone.
uint64_t sampleMemoryBytes();
} // namespace ProcessUsageSampler

} // namespace parvo
