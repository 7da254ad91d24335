/*
 * Lowers the soft RLIMIT_NOFILE on construction and restores the saved limits on destruction, so
 * overlapping objects must end in reverse order.
 */
#pragma once

#include <sys/resource.h>

namespace morvane::test {

/// Lowers the process's limit of open descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit lowered = m_before;
        // The hard limit stays, so raising the soft one again needs no privilege.
        lowered.rlim_cur = soft;
        m_set = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_before); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
};

} // namespace morvane::test
