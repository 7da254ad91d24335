/*
 * Answers the hook for each file operation, counting down the passes before it strikes.
 */
#include "tests/support/FileFault.h"

#include <csignal>

namespace morvane::test {

using platform::FileOperation;

FileFault::FileFault(Kind kind, int passing)
    : m_kind(kind),
      m_passing(passing),
      m_hook([this](FileOperation operation, std::string_view) { return permits(operation); }) {}

bool FileFault::permits(FileOperation operation) {
    // Returns before the countdown, so a removal uses up no pass.
    if (m_kind == Kind::FullDisk && operation == FileOperation::Remove) return true;
    if (m_passing-- > 0) return true;
    if (m_kind == Kind::Kill) std::raise(SIGKILL);
    // Only the first strike finds false here, so `Once` permits what follows.
    const bool struckBefore = m_struck.exchange(true);
    return m_kind == Kind::Once && struckBefore;
}

} // namespace morvane::test
