#pragma once

#include <string>

namespace morvane::test {

/// Points `HOME`, the XDG folders and `TMPDIR` into a fresh folder, and removes that folder when it goes.
/// Compiled shaders are the exception: they are keyed by content, so all tests of a build share one cache.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::string m_root;
};

} // namespace morvane::test
