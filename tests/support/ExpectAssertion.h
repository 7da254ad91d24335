#pragma once

#include <string>
#include <vector>

namespace morvane::test {

/// An engine assertion fails the running test unless one of these expects it. While it lives it takes the assertions
/// of every thread whose condition or message contains `text`; the test fails if their number is not as expected.
class ExpectAssertion {
public:
    static constexpr int kAtLeastOnce = -1;

    explicit ExpectAssertion(std::string text, int times = kAtLeastOnce);
    ~ExpectAssertion();
    ExpectAssertion(const ExpectAssertion&) = delete;
    ExpectAssertion& operator=(const ExpectAssertion&) = delete;

    /// The messages taken so far.
    std::vector<std::string> messages() const;

private:
    friend class AssertionCheck;

    std::string m_text;
    int m_times;
    std::vector<std::string> m_messages;
};

} // namespace morvane::test
