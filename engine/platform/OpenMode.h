#pragma once

#include <cstdint>

namespace morvane {

enum class OpenMode : int32_t {
    Read,
    Write,     ///< Creates or truncates.
    Append,    ///< Creates or extends.
    ReadWrite, ///< Creates or truncates.
    Update,    ///< Reads and writes an existing file; keeps its content.
    Modify,    ///< Reads and writes; creates the file when it is missing and keeps the content of one that exists.
};

/// What others may do with a file while it is open. The locks are advisory: they bind those who open through the
/// engine.
enum class ShareMode : int32_t {
    Default, ///< `ShareRead` for `OpenMode::Read`, otherwise `Exclusive`.
    Exclusive,
    ShareRead,
    /// For writers of disjoint ranges of one file: they admit each other and readers, but no exclusive opening.
    ShareWrite,
};

enum class SeekOrigin : int32_t { Begin, Current, End };

} // namespace morvane
