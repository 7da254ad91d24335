#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace OrvelQuorra::test {

/// Seeded damage to bytes: flips, overwrites with telling values, insertions, deletions, repeats and truncation,
/// one to a few per call.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_random(seed) {}

    std::string mutate(const std::string& bytes);
    uint32_t next() { return m_random(); }

private:
    std::mt19937 m_random;
};

} // namespace OrvelQuorra::test
