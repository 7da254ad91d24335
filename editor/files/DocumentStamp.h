#pragma once

#include "engine/core/Path.h"

#include <cstdint>
#include <optional>

namespace zq {

/// What stood at a document's path when this program last read or wrote it. Anything else found there since was
/// written by another program or another copy of this one, or put in its place, such as a link to another file.
struct DocumentStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t lastWriteNanoseconds = 0;
    bool isDirectory = false;

    bool operator==(const DocumentStamp&) const = default;
};

/// Of what `path` leads to, through links; nothing when nothing is there. Any thread.
std::optional<DocumentStamp> stampOf(const Path& path);

} // namespace zq
