/*
 * Funnels step counts and direct fractions into one reporting function, where an atomic flag
 * admits one thread at a time.
 */
#include "libs/veltrix/core/ProgressReporter.h"

#include <algorithm>

namespace veltrix {

ProgressReporter::ProgressReporter(Callback callback, std::string section, size_t num_steps)
    : m_callback(std::move(callback)), m_section(std::move(section)), m_num_steps(std::max<size_t>(num_steps, 1)) {
    if (m_callback && !m_section.empty()) m_callback(m_section, 0.0f);
}

void ProgressReporter::update(size_t n) {
    const size_t total = m_current_step.fetch_add(n) + n;
    // With 10 steps and 9 done, update(3) makes total 12; the counter goes back to 10 and the
    // reported 1.2 is clamped to 1.
    if (total > m_num_steps) m_current_step = m_num_steps;
    report(static_cast<float>(total) / static_cast<float>(m_num_steps));
}

void ProgressReporter::set_progress(float progress) {
    report(progress);
}

void ProgressReporter::report(float progress) {
    // The exchange picks a single winner, which alone touches m_last_progress, a plain float.
    if (m_reporting.load() || m_reporting.exchange(true)) return;
    // Callers read progress as a fraction of the whole job, so an overshooting step reports completion.
    const float fraction = std::clamp(progress, 0.0f, 1.0f);
    if (m_callback && fraction > m_last_progress) {
        m_last_progress = fraction;
        m_callback(m_section, fraction);
    }
    m_reporting = false;
}

} // namespace veltrix
