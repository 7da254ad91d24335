#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::test {

/// Points `HOME`, the XDG folders and `TMPDIR` into a fresh folder, and removes that folder when it goes, giving the
/// variables back what they were, so that a test that runs again in the same process starts as it did the first time.
/// Compiled shaders are the exception: they are keyed by content, so all tests of a build share one cache.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::string m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};

} // namespace morvane::test
