#pragma once

namespace morvane::crash {

/// The faults that developers cause on purpose to try crash capture.
enum class TestCrash {
    /// A store to address zero.
    AccessViolation,
    /// A formatted print without a format, which the C runtime does not survive.
    InvalidParameter,
    /// The standard library's terminate.
    Terminate,
};

[[noreturn]] void crashOnPurpose(TestCrash kind);

} // namespace morvane::crash
