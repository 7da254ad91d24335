#pragma once

#include <cstdint>

namespace morvane {

enum class OpenMode : int32_t {
    Read,
    Write,     ///< Creates or truncates.
    Append,    ///< Creates or extends.
    ReadWrite, ///< Creates or truncates.
};

/// What others may do with a file while it is open. The locks are advisory: they bind those who open through the
/// engine.
enum class ShareMode : int32_t {
    Default, ///< `ShareRead` for `OpenMode::Read`, otherwise `Exclusive`.
    Exclusive,
    ShareRead,
};

enum class SeekOrigin : int32_t { Begin, Current, End };

} // namespace morvane
