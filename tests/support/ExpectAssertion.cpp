/*
 * Sorts engine assertions into expected and unexpected ones. Expectations enter themselves in a
 * shared list; the handler gives each assertion to the first one whose text matches, or else fails
 * the running test. One mutex guards the list, the messages and the report count, since assertions
 * may come from every thread.
 */
#include "tests/support/ExpectAssertion.h"

#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/AssertionCheck.h"

namespace morvane::test {

namespace {

/// An assertion in a loop would otherwise bury the test's output.
constexpr int kMaxReportsPerTest = 20;

std::mutex mutex;
std::vector<ExpectAssertion*> expectations;

/// Counts a report against the running test. The caller holds the mutex.
bool worthReporting() {
    static const testing::TestInfo* countedTest = nullptr;
    static int reports = 0;
    if (const auto* test = testing::UnitTest::GetInstance()->current_test_info(); test != countedTest) {
        countedTest = test;
        reports = 0;
    }
    // From the 21st report on, one is dropped only if the test has already failed, so the cap
    // cannot turn a failure into a pass.
    return ++reports <= kMaxReportsPerTest || !testing::Test::HasFailure();
}

} // namespace

ExpectAssertion::ExpectAssertion(std::string text, int times) : m_text(std::move(text)), m_times(times) {
    const std::lock_guard lock(mutex);
    // Newest first, so an inner expectation takes a matching assertion before an outer one does.
    expectations.insert(expectations.begin(), this);
}

ExpectAssertion::~ExpectAssertion() {
    const std::lock_guard lock(mutex);
    std::erase(expectations, this);
    // With `times` 0, a single match fails the test.
    if (m_times == kAtLeastOnce ? m_messages.empty() : std::ssize(m_messages) != m_times)
        ADD_FAILURE() << "The expected assertion \"" << m_text << "\" was reported " << m_messages.size() << " times";
}

std::vector<std::string> ExpectAssertion::messages() const {
    const std::lock_guard lock(mutex);
    return m_messages;
}

AssertionCheck::AssertionCheck() {
    registerAssertHandler(*this);
}

Assert::Answer AssertionCheck::handle(const char* condition, const char* file, int line, const char* message) {
    const std::string report = std::string(condition) + ' ' + message;
    const std::lock_guard lock(mutex);
    for (ExpectAssertion* expectation : expectations) {
        if (report.find(expectation->m_text) != std::string::npos) {
            expectation->m_messages.emplace_back(message);
            // Stops at the first match, so one assertion never counts for two expectations.
            return Assert::Answer::AskNext;
        }
    }
    if (worthReporting()) ADD_FAILURE_AT(file, line) << "Unexpected assertion: " << report;
    return Assert::Answer::AskNext;
}

} // namespace morvane::test
