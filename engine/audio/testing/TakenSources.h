#pragma once

#include <cstddef>
#include <vector>

namespace morvane::test {

/// While it lives, every source that the current audio device could still give out is taken, so that no new sound
/// can start. They are given back when it ends.
class TakenSources {
public:
    TakenSources();
    TakenSources(const TakenSources&) = delete;
    TakenSources& operator=(const TakenSources&) = delete;
    ~TakenSources();

    std::size_t count() const { return m_sources.size(); }

private:
    std::vector<unsigned> m_sources;
};

} // namespace morvane::test
