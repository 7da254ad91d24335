/*
 * Measures each direction's transfer rate from the chunks that workers report, and slows those
 * workers by making them sleep inside recordChunk. Each report goes to its direction's
 * StatsSample, which derives a feedback pause from the measured average, and to its RateBudget,
 * which prices the same bytes at the target rate; the longer pause wins. One mutex guards both
 * directions and the cancel flag, and it is given up while a worker sleeps.
 */
#include "libs/parvo/schedule/StatsAggregator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

constexpr uint64_t kMeasurementMs = 100;
constexpr double kAverageHorizonMs = 1500;
constexpr double kMaxAdjustment = 5.0;
constexpr int64_t kIntegralStepMs = 10;
constexpr int64_t kMaxSleepMs = 15000;
constexpr uint64_t kBytesPerKiB = 1024;

} // namespace

// A report within 100 ms of the last sample only adds its bytes and gets the pause worked out
// before. Example with no pause yet and an average of twice the target: the pause is raised to 10
// and integral to 10, giving 10 * 2 + 10 = 30 ms; the next sample at that ratio gives 30 * 2 + 20
// = 80 ms.
int64_t StatsSample::recordChunk(uint64_t bytes, uint64_t nowMs) {
    const uint64_t elapsed = nowMs - sampleTimeMs;
    bytesSinceSample += bytes;
    if (elapsed < kMeasurementMs) return sleepMs;
    const double speed = static_cast<double>(bytesSinceSample) / (static_cast<double>(elapsed) / 1000.0);
    averageRate = PARVOUtils::blend(averageRate, kAverageHorizonMs, speed, static_cast<double>(elapsed));
    sampleTimeMs = nowMs;
    bytesSinceSample = 0;
    if (targetRate == 0) return sleepMs;
    PARVO_LOG(PARVO_LOG_DEBUG, "StatsSample Recording speed: %f average Speed: %f Target Speed: %llu", speed,
              averageRate, static_cast<unsigned long long>(targetRate));

    const double adjustment = std::min(kMaxAdjustment, averageRate / static_cast<double>(targetRate));
    if (adjustment > 1) {
        sleepMs = std::max<int64_t>(sleepMs, kIntegralStepMs);
        integral += kIntegralStepMs;
    } else if (adjustment < 1) {
        integral = std::max<int64_t>(0, integral - kIntegralStepMs);
    }
    sleepMs = static_cast<int64_t>(std::trunc(static_cast<double>(sleepMs) * adjustment + 0.5)) + integral;
    PARVO_LOG(PARVO_LOG_DEBUG, "StatsSample changing sleep by Adjustment: %f Integral: %lld result: %lld", adjustment,
              static_cast<long long>(integral), static_cast<long long>(sleepMs));
    if (sleepMs < 0) sleepMs = 0;
    if (sleepMs > kMaxSleepMs) {
        sleepMs = kMaxSleepMs;
        PARVO_LOG(PARVO_LOG_DEBUG, "Sleep time is too long, shorten to 15000 milliseconds");
    }
    return sleepMs;
}

// The pause is the lead of paidUntilMs over now. At 1,000,000 bytes per second after an idle
// spell, 50,000 bytes at 10,000 ms give 9,900 + 50 = 9,950, so the result is -50 and nobody waits;
// 100,000 more at the same moment give 10,050 and a pause of 50 ms.
int64_t RateBudget::charge(uint64_t bytes, uint64_t targetRate, uint64_t nowMs) {
    const double now = static_cast<double>(nowMs);
    if (targetRate == 0) {
        paidUntilMs = now;
        return 0;
    }
    paidUntilMs =
        std::max(paidUntilMs, now - kBurstMs) + static_cast<double>(bytes) * 1000.0 / static_cast<double>(targetRate);
    return static_cast<int64_t>(std::ceil(paidUntilMs - now));
}

PARVOStatsAggregatorImpl::PARVOStatsAggregatorImpl() : m_upload(PARVOUtils::nowMs()), m_download(PARVOUtils::nowMs()) {}

void PARVOStatsAggregatorImpl::recordChunk(uint64_t bytes, bool isUpload) {
    int64_t pause;
    {
        // The block must end before safeSleep, which locks the same mutex.
        std::lock_guard lock(m_mutex);
        const uint64_t now = PARVOUtils::nowMs();
        StatsSample& sample = isUpload ? m_upload : m_download;
        RateBudget& budget = isUpload ? m_uploadBudget : m_downloadBudget;
        // A budget debt beyond the cap is not forgiven: it stays in paidUntilMs and holds back
        // later reports.
        pause = std::min(std::max(sample.recordChunk(bytes, now), budget.charge(bytes, sample.targetRate, now)),
                         kMaxSleepMs);
    }
    if (pause <= 0) return;
    PARVO_LOG(PARVO_LOG_DEBUG, "StatsAggregator sleeping for %lld", static_cast<long long>(pause));
    safeSleep(pause);
}

void PARVOStatsAggregatorImpl::safeSleep(int64_t pauseMs) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
    const bool cancelled = m_wakeUp.wait_until(lock, deadline, [&] { return m_cancelled; });
    if (cancelled) {
        PARVO_LOG(PARVO_LOG_DEBUG, "StatsAggregator sleep didn't complete. IsCancelled: %d sleepTime: %lld", 1,
                  static_cast<long long>(pauseMs));
    } else {
        PARVO_LOG(PARVO_LOG_DEBUG, "StatsAggregator sleep completed");
    }
}

uint64_t PARVOStatsAggregatorImpl::getUploadSpeed() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint64_t>(m_upload.averageRate);
}

uint64_t PARVOStatsAggregatorImpl::getDownloadSpeed() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint64_t>(m_download.averageRate);
}

uint64_t PARVOStatsAggregatorImpl::getUploadTarget() {
    std::lock_guard lock(m_mutex);
    return m_upload.targetRate;
}

uint64_t PARVOStatsAggregatorImpl::getDownloadTarget() {
    std::lock_guard lock(m_mutex);
    return m_download.targetRate;
}

int32_t PARVOStatsAggregatorImpl::setTargetDataRates(uint64_t uploadKiBps, uint64_t downloadKiBps) {
    std::lock_guard lock(m_mutex);
    const struct {
        StatsSample& sample;
        RateBudget& budget;
        uint64_t target;
    } directions[] = {{m_upload, m_uploadBudget, uploadKiBps}, {m_download, m_downloadBudget, downloadKiBps}};
    for (const auto& [sample, budget, target] : directions) {
        sample.targetRate = target * kBytesPerKiB;
        sample.integral = 0;
        // Without a target, recordChunk returns the stored pause as it is, so a leftover one would
        // go on delaying workers.
        if (target == 0) sample.sleepMs = 0;
        // Bytes owed at the old target are not paid for at the new one.
        budget = {};
    }
    return 0;
}

void PARVOStatsAggregatorImpl::cancelSleeps() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a worker between testing the flag and starting to wait
        // cannot miss the notification.
        m_cancelled = true;
    }
    m_wakeUp.notify_all();
}

} // namespace parvo
