#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace parvo {

/// Measures the engine's upload and download rates and throttles them towards the client's targets by putting the
/// reporting worker to sleep. Any number of workers report at once.
class PARVOStatsAggregator {
public:
    virtual ~PARVOStatsAggregator() = default;
    /// May block for up to 15 s while a target is set.
    virtual void recordChunk(uint64_t bytes, bool isUpload) = 0;
    virtual uint64_t getUploadSpeed() = 0;
    virtual uint64_t getDownloadSpeed() = 0;
    virtual uint64_t getUploadTarget() = 0;
    virtual uint64_t getDownloadTarget() = 0;
    /// KiB per second; 0 means no limit.
    virtual int32_t setTargetDataRates(uint64_t uploadKiBps, uint64_t downloadKiBps) = 0;
    /// Wakes every sleeping worker; later reports never sleep.
    virtual void cancelSleeps() = 0;
};

/// One direction's moving average and the feedback controller of its pause.
struct StatsSample {
    explicit StatsSample(uint64_t nowMs) : sampleTimeMs(nowMs) {}

    /// The pause in milliseconds that the reporting worker is to take.
    int64_t recordChunk(uint64_t bytes, uint64_t nowMs);

    uint64_t bytesSinceSample = 0;
    uint64_t sampleTimeMs;
    uint64_t targetRate = 0; ///< bytes per second; 0 = unthrottled
    double averageRate = 0;
    int64_t sleepMs = 0;
    int64_t integral = 0; ///< milliseconds
};

/// Holds one direction to its target from the first byte on, where the controller, which has no measurement yet, would
/// let the start through at any speed: the bytes reported are paid for at the target rate, and a report that runs
/// ahead of its payment waits until the payment catches up. Idle time is lent for at most `kBurstMs`, so that a pause
/// in the traffic never buys a burst above the target.
struct RateBudget {
    static constexpr double kBurstMs = 100;

    /// The pause in milliseconds that `bytes` more at `targetRate` bytes per second call for at `nowMs`.
    int64_t charge(uint64_t bytes, uint64_t targetRate, uint64_t nowMs);

    /// Until when the bytes reported so far are paid for.
    double paidUntilMs = 0;
};

class PARVOStatsAggregatorImpl : public PARVOStatsAggregator {
public:
    PARVOStatsAggregatorImpl();

    void recordChunk(uint64_t bytes, bool isUpload) override;
    uint64_t getUploadSpeed() override;
    uint64_t getDownloadSpeed() override;
    uint64_t getUploadTarget() override;
    uint64_t getDownloadTarget() override;
    int32_t setTargetDataRates(uint64_t uploadKiBps, uint64_t downloadKiBps) override;
    void cancelSleeps() override;

private:
    void safeSleep(int64_t pauseMs);

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_cancelled = false;
    StatsSample m_upload;
    StatsSample m_download;
    RateBudget m_uploadBudget;
    RateBudget m_downloadBudget;
};

} // namespace parvo
