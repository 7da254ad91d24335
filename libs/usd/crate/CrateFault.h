#pragma once

#include <stdexcept>
#include <string>

namespace usd::crate {

/// A crate file that cannot be read as it stands. Thrown inside the crate code only; the reader's entry turns it into
/// an error result, so that no caller sees an exception for bad input.
class CrateFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace usd::crate
