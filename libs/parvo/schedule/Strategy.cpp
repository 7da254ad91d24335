/*
 * Decides how many threads to run and fills monitor records with the figures behind that choice.
 * In the adaptive strategy each updateThreadCount call records the total rate; once the rate is
 * steady and the last decision has had time to show, it is compared with the rate stored at that
 * decision, and the count moves by at most one. The fixed strategy moves its count as work
 * finishes or times out. Both use one process-wide CPU and memory sampler. Helpers such as
 * changedWithin and recordSpeed take no lock and count on the caller holding m_lock.
 */
#include "libs/parvo/schedule/Strategy.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/schedule/StatsAggregator.h"

namespace parvo {

namespace {

constexpr uint64_t kSettleSeconds = 4;
constexpr uint64_t kProbeSeconds = 10;
constexpr double kOutcomeMargin = 1.1;
constexpr double kStableDeviation = 0.1;
constexpr double kBusyCpuPercent = 20.0;
constexpr uint64_t kHighMemoryBytes = 20 * 1024 * 1024;

// Starting point of the running CPU measurement. wallNs and cpuNs belong to the same moment and
// must be replaced together, or the next percentage mixes two intervals.
struct SamplerState {
    std::mutex mutex;
    uint32_t processors = 1;
    uint64_t wallNs = 0;
    uint64_t cpuNs = 0;
};

SamplerState& sampler() {
    static SamplerState state;
    return state;
}

uint64_t wallNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t processCpuNanoseconds() {
    return static_cast<uint64_t>(static_cast<double>(std::clock()) * (1e9 / CLOCKS_PER_SEC));
}

} // namespace

namespace ProcessUsageSampler {

void reset() {
    SamplerState& state = sampler();
    std::lock_guard lock(state.mutex);
    state.processors = std::max(1u, std::thread::hardware_concurrency());
    state.wallNs = wallNanoseconds();
    state.cpuNs = processCpuNanoseconds();
}

// Gives the CPU share since the last sample or reset, spread over all processors: 500 ms of CPU
// time in 1 s on 4 processors is 12.5. Each call starts a new interval for the whole process, so
// callers shorten one another's.
double sampleCpuPercent() {
    SamplerState& state = sampler();
    std::lock_guard lock(state.mutex);
    const uint64_t wall = wallNanoseconds();
    const uint64_t cpu = processCpuNanoseconds();
    if (wall == state.wallNs || state.processors == 0) return 0;
    const double percent =
        static_cast<double>(cpu - state.cpuNs) / static_cast<double>(wall - state.wallNs) / state.processors * 100;
    state.wallNs = wall;
    state.cpuNs = cpu;
    return percent;
}

// Adds anonymous resident memory and swapped memory, which leaves file-backed pages out. If the
// file cannot be opened, the loop never runs and the result is 0.
uint64_t sampleMemoryBytes() {
    std::ifstream status("/proc/self/status");
    uint64_t kib = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("VmSwap:", 0) == 0)
            kib += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return kib * 1024;
}

} // namespace ProcessUsageSampler

PARVOStrategy::PARVOStrategy(const parvo_configuration& configuration, PARVOStatsAggregator& stats)
    : m_upperLimit(configuration.workerPoolUpperLimit), m_configuration(configuration), m_stats(stats) {
    ProcessUsageSampler::reset();
}

uint64_t PARVOStrategy::clampChunkSize(uint64_t requested) const {
    return requested == 0 || requested > m_configuration.chunkSize ? m_configuration.chunkSize : requested;
}

int64_t PARVOStrategy::currentTimeMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PARVOStrategy::setUpperLimit(uint32_t limit) {
    std::lock_guard lock(m_lock);
    m_upperLimit = limit;
}

uint32_t PARVOStrategy::getUpperLimit() {
    std::lock_guard lock(m_lock);
    return m_upperLimit;
}

// Answering true uses up the interval, so a call made just to look would swallow a report.
bool PARVOStrategy::isMonitorDue() {
    const uint32_t interval = m_configuration.strategyIntervalMs;
    if (interval == 0) return false;
    std::lock_guard lock(m_lock);
    const int64_t now = currentTimeMs();
    // The difference is cut to 32 unsigned bits: a clock set back by 5 ms reads as 4294967291, so
    // the monitor is due at once instead of waiting for the clock to catch up.
    if (static_cast<uint32_t>(now - m_lastMonitorTime) < interval) return false;
    m_lastMonitorTime = now;
    return true;
}

// Works on the leading part of either record type, so the adaptive record has to begin with the
// fields of the fixed one. Copying the record in first keeps the fields not set here. Callers hold
// m_lock while the speed getters lock the aggregator, which fixes the lock order.
void PARVOStrategy::fillCommonRecord(void* record, uint32_t threadCount, int32_t cpuPercent, uint64_t privateBytes) {
    parvo_monitor_fixed_threads_strategy common{};
    std::memcpy(&common, record, sizeof common);
    common.uploadRate = m_stats.getUploadSpeed();
    common.downloadRate = m_stats.getDownloadSpeed();
    common.totalRate = common.uploadRate + common.downloadRate;
    common.threadCount = threadCount;
    common.cpuPercent = cpuPercent;
    common.privateBytes = privateBytes;
    std::memcpy(record, &common, sizeof common);
}

// The base constructor resets the sampler before the first CPU sample is taken here.
// m_currentThreadCount is built from m_minimumThreadCount, so the class must declare the minimum
// first. A lower limit and an initial count of 0 both become 1.
PARVOAdaptiveStrategy::PARVOAdaptiveStrategy(const parvo_configuration& configuration, PARVOStatsAggregator& stats)
    : PARVOStrategy(configuration, stats),
      m_lastChangeTime(PARVOUtils::nowMs()),
      m_lastMemory(ProcessUsageSampler::sampleMemoryBytes()),
      m_lastCpu(ProcessUsageSampler::sampleCpuPercent()),
      m_minimumThreadCount(std::max(1u, configuration.workerPoolLowerLimit)),
      m_currentThreadCount(std::max(configuration.adaptiveInitialThreads, m_minimumThreadCount)) {}

uint32_t PARVOAdaptiveStrategy::updateThreadCount() {
    // Takes m_lock itself, so it runs before the lock below. It has already applied its decision
    // to the count.
    getNextMove();
    std::lock_guard lock(m_lock);
    return m_currentThreadCount;
}

uint32_t PARVOAdaptiveStrategy::currentThreadTarget() {
    std::lock_guard lock(m_lock);
    return m_currentThreadCount;
}

parvo_monitor_callback_selector PARVOAdaptiveStrategy::getMonitorSelector() {
    return isMonitorDue() ? PARVO_MONITOR_ADAPTIVE_STRATEGY : 0;
}

void PARVOAdaptiveStrategy::fillMonitorRecord(void* record, uint64_t length) {
    PARVO_ASSERT_TEXT(record, "data");
    PARVO_ASSERT_TEXT(length == sizeof(parvo_monitor_adaptive_strategy),
                      "sizeof(parvo_monitor_adaptive_strategy) == dataLength");
    if (!record || length != sizeof(parvo_monitor_adaptive_strategy)) return;
    std::lock_guard lock(m_lock);
    fillCommonRecord(record, m_currentThreadCount, static_cast<int32_t>(m_lastCpu), m_lastMemory);
    auto* adaptive = static_cast<parvo_monitor_adaptive_strategy*>(record);
    adaptive->lastReason = m_lastReason;
    adaptive->lastDecision = static_cast<int32_t>(m_lastDecision) - 1;
}

// A gain repeats the last direction and a loss reverses it; after a neutral decision a gain leads
// to an increase. With a stored speed of 100 and a last decision to increase, 120 adds a thread,
// 80 removes one and 105 is neutral.
PARVOAdaptiveDecision PARVOAdaptiveStrategy::getNextMove() {
    std::lock_guard lock(m_lock);
    const uint64_t speed = m_stats.getDownloadSpeed() + m_stats.getUploadSpeed();
    PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive:speed is %llu", static_cast<unsigned long long>(speed));
    // Recorded ahead of the early returns: otherwise an unstable history would never be renewed,
    // and later calls would stop at the same check.
    recordSpeed(speed);
    if (!isStable()) {
        PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive: maintaining threads because unstable");
        m_lastReason = PARVO_REASON_UNSTABLE;
        return PARVO_ADAPTIVE_DECISION_NEUTRAL;
    }
    if (changedWithin(kSettleSeconds)) {
        PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive: maintaining threads because too soon");
        m_lastReason = PARVO_REASON_TOO_SOON;
        return PARVO_ADAPTIVE_DECISION_NEUTRAL;
    }
    m_lastReason = PARVO_REASON_COMPARED;
    const bool neutral = isNeutralOutcome(m_lastSpeed, speed);
    const bool positive = isPositiveOutcome(m_lastSpeed, speed);
    PARVO_ASSERT_TEXT(!positive || !neutral, "!positiveOutcome || !neutralOutcome");

    PARVOAdaptiveDecision decision;
    if (m_lastDecision == PARVO_ADAPTIVE_DECISION_DECREASE) {
        decision = positive ? PARVO_ADAPTIVE_DECISION_DECREASE : PARVO_ADAPTIVE_DECISION_INCREASE;
    } else {
        if (m_lastDecision == PARVO_ADAPTIVE_DECISION_NEUTRAL)
            PARVO_ASSERT_TEXT(true, "lastDecision() == PARVO_ADAPTIVE_DECISION_NEUTRAL");
        decision = positive ? PARVO_ADAPTIVE_DECISION_INCREASE : PARVO_ADAPTIVE_DECISION_DECREASE;
    }
    if (neutral) decision = PARVO_ADAPTIVE_DECISION_NEUTRAL;
    PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive: thread delta is %u (lD=%u,neutralOutcome=%u,positiveOutcome=%u)",
              decision, m_lastDecision, neutral, positive);

    const bool atMinimumAndFalling =
        m_currentThreadCount <= m_minimumThreadCount && decision == PARVO_ADAPTIVE_DECISION_DECREASE;
    // A neutral outcome, or a decrease that the minimum forbids, would leave the count where it
    // is. Once the last change time is 10 s old, a step in alternating directions is tried
    // instead.
    if ((neutral || atMinimumAndFalling) && !changedWithin(kProbeSeconds)) {
        m_lastReason = PARVO_REASON_PROBE;
        decision = nextProbeDirection() == 1 ? PARVO_ADAPTIVE_DECISION_INCREASE : PARVO_ADAPTIVE_DECISION_DECREASE;
        PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive: doing a probe: %u", decision);
    }

    if (m_currentThreadCount > m_minimumThreadCount || decision != PARVO_ADAPTIVE_DECISION_DECREASE) {
        // A neutral decision is stored too, so it renews the comparison speed and restarts both
        // the 4 s and the 10 s period.
        m_lastDecision = decision;
        m_lastSpeed = speed;
        m_lastChangeTime = PARVOUtils::nowMs();
        if (decision == PARVO_ADAPTIVE_DECISION_DECREASE) --m_currentThreadCount;
        if (decision == PARVO_ADAPTIVE_DECISION_INCREASE) ++m_currentThreadCount;
        PARVO_ASSERT_TEXT(m_currentThreadCount >= m_minimumThreadCount, "_currentThreadCount >= _minimumThreadCount");
        return decision;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "PARVO adaptive: thread count is as low as allowed so cannot change anything");
    // Speed and change time stay untouched, so after a downward probe fails here, the next call
    // can already probe upwards.
    m_lastDecision = PARVO_ADAPTIVE_DECISION_NEUTRAL;
    m_lastReason = PARVO_REASON_AT_MINIMUM;
    return PARVO_ADAPTIVE_DECISION_NEUTRAL;
}

uint32_t PARVOAdaptiveStrategy::getCurrentThreadCount() {
    std::lock_guard lock(m_lock);
    return m_currentThreadCount;
}

PARVOAdaptiveDecision PARVOAdaptiveStrategy::lastDecision() {
    std::lock_guard lock(m_lock);
    return m_lastDecision;
}

int32_t PARVOAdaptiveStrategy::lastReason() {
    std::lock_guard lock(m_lock);
    return m_lastReason;
}

uint64_t PARVOAdaptiveStrategy::lastChangeTime() {
    std::lock_guard lock(m_lock);
    return m_lastChangeTime;
}

// Adding the period, rather than subtracting the times, keeps a change time ahead of the clock
// from wrapping round to a huge age. At exactly 4000 ms, changedWithin(4) is false.
bool PARVOAdaptiveStrategy::changedWithin(uint64_t seconds) const {
    return m_lastChangeTime + seconds * 1000 > PARVOUtils::nowMs();
}

int PARVOAdaptiveStrategy::nextProbeDirection() {
    const int direction = m_probeToggle;
    m_probeToggle ^= 1;
    return direction;
}

bool PARVOAdaptiveStrategy::isPositiveOutcome(uint64_t reference, uint64_t speed) {
    return static_cast<double>(speed) >= static_cast<double>(reference) * kOutcomeMargin;
}

bool PARVOAdaptiveStrategy::isNegativeOutcome(uint64_t reference, uint64_t speed) {
    return static_cast<double>(reference) >= static_cast<double>(speed) * kOutcomeMargin;
}

// For a reference of 100, 90 is negative because 90 * 1.1 = 99, while 95 gives 104.5 and is
// neutral.
bool PARVOAdaptiveStrategy::isNeutralOutcome(uint64_t reference, uint64_t speed) {
    return !isPositiveOutcome(reference, speed) && !isNegativeOutcome(reference, speed);
}

bool PARVOAdaptiveStrategy::isCpuBusy() {
    m_lastCpu = ProcessUsageSampler::sampleCpuPercent();
    return m_lastCpu > kBusyCpuPercent;
}

bool PARVOAdaptiveStrategy::isMemoryHigh() {
    m_lastMemory = ProcessUsageSampler::sampleMemoryBytes();
    return m_lastMemory > kHighMemoryBytes;
}

// Steady means a full history whose standard deviation is below a tenth of its mean. Half 95 and
// half 105 gives 5 against 10 and passes; half 85 and half 115 gives 15 and fails. If all speeds
// are 0, the test is 0 < 0, so without traffic the count stays put.
bool PARVOAdaptiveStrategy::isStable() const {
    if (m_speedHistory.size() < kHistorySize) return false;
    double mean = 0;
    for (uint64_t speed : m_speedHistory)
        mean += static_cast<double>(speed);
    mean /= static_cast<double>(m_speedHistory.size());
    double squares = 0;
    for (uint64_t speed : m_speedHistory)
        squares += (static_cast<double>(speed) - mean) * (static_cast<double>(speed) - mean);
    return std::sqrt(squares / static_cast<double>(m_speedHistory.size())) < kStableDeviation * mean;
}

uint64_t PARVOAdaptiveStrategy::lastSpeed() {
    return m_lastSpeed;
}

void PARVOAdaptiveStrategy::recordSpeed(uint64_t speed) {
    if (m_speedHistory.size() >= kHistorySize) m_speedHistory.pop_front();
    m_speedHistory.push_back(speed);
}

// Nothing is checked here: currentThreadCount must not be below the minimum, which getNextMove
// asserts, and changeTime must come from PARVOUtils::nowMs, the clock that changedWithin compares
// it with.
void PARVOAdaptiveStrategy::restoreState(PARVOAdaptiveDecision decision, uint64_t changeTime, int probeToggle,
                                         const std::deque<uint64_t>& speedHistory, uint64_t lastSpeed,
                                         uint32_t currentThreadCount) {
    std::lock_guard lock(m_lock);
    m_lastDecision = decision;
    m_lastChangeTime = changeTime;
    m_probeToggle = probeToggle;
    m_speedHistory = speedHistory;
    m_lastSpeed = lastSpeed;
    m_currentThreadCount = currentThreadCount;
}

void PARVOAdaptiveStrategy::setLastChangeTime(uint64_t time) {
    std::lock_guard lock(m_lock);
    m_lastChangeTime = time;
}

PARVOFixedThreadsStrategy::PARVOFixedThreadsStrategy(const parvo_configuration& configuration,
                                                     PARVOStatsAggregator& stats)
    : PARVOStrategy(configuration, stats), m_currentThreadCount(configuration.workerPoolUpperLimit) {}

uint32_t PARVOFixedThreadsStrategy::updateThreadCount() {
    std::lock_guard lock(m_lock);
    return m_currentThreadCount;
}

parvo_monitor_callback_selector PARVOFixedThreadsStrategy::getMonitorSelector() {
    return isMonitorDue() ? PARVO_MONITOR_FIXED_THREADS_STRATEGY : 0;
}

void PARVOFixedThreadsStrategy::fillMonitorRecord(void* record, uint64_t length) {
    PARVO_ASSERT_TEXT(record, "data");
    PARVO_ASSERT_TEXT(length == sizeof(parvo_monitor_fixed_threads_strategy),
                      "sizeof(parvo_monitor_fixed_threads_strategy) == dataLength");
    if (!record || length != sizeof(parvo_monitor_fixed_threads_strategy)) return;
    // Locks m_lock itself, so it has to return before the lock below is taken.
    const uint32_t threads = updateThreadCount();
    std::lock_guard lock(m_lock);
    fillCommonRecord(record, threads, static_cast<int32_t>(ProcessUsageSampler::sampleCpuPercent()),
                     ProcessUsageSampler::sampleMemoryBytes());
}

// A timeout takes one thread away, down to the lower limit, and finished work adds one, up to
// m_upperLimit.
void PARVOFixedThreadsStrategy::workFinished(bool timedOut) {
    std::lock_guard lock(m_lock);
    if (timedOut) {
        if (m_configuration.workerPoolLowerLimit < m_currentThreadCount) {
            --m_currentThreadCount;
            PARVO_LOG(PARVO_LOG_TRACE, "Reducing target thread count: %d", m_currentThreadCount);
        }
    } else if (m_currentThreadCount < m_upperLimit) {
        ++m_currentThreadCount;
        PARVO_LOG(PARVO_LOG_TRACE, "Increasing target thread count: %d", m_currentThreadCount);
    }
}

void PARVOFixedThreadsStrategy::setUpperLimit(uint32_t limit) {
    std::lock_guard lock(m_lock);
    // A count at the old ceiling follows the limit, while a lower one is only ever cut. With a
    // limit of 8, raising it to 16 takes 8 threads to 16 but leaves 5 at 5; lowering it to 3 gives
    // 3 for both. The test needs the old m_upperLimit, so that is replaced afterwards.
    if (m_currentThreadCount >= m_upperLimit || limit < m_currentThreadCount) m_currentThreadCount = limit;
    m_upperLimit = limit;
}

} // namespace parvo
