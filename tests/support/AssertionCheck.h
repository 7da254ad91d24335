#pragma once

#include "engine/core/Assert.h"

namespace morvane::test {

/// While it lives, an engine assertion that no `ExpectAssertion` takes fails the running test.
class AssertionCheck final : public Assert::Handler {
public:
    AssertionCheck();

    Assert::Answer handle(const char* condition, const char* file, int line, const char* message) override;
};

} // namespace morvane::test
