#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"

// The files that an open extracts from documents, the images and models that have no other copy, stay open for the
// life of the process, up to a bound. A file that vanishes from the temporary folder, which the system may sweep, is
// then still read through its descriptor when the document is saved again.

namespace zq {

/// Holds `file` open. Any thread.
void keepExtractedFile(const Path& file);

/// Closes and deletes a file that no document uses after all.
void dropExtractedFile(const Path& file);

/// Copies `source` to a new file at `target`, from the kept descriptor if the file itself is gone. Any thread.
bool copySourceFile(const Path& source, const Path& target);

} // namespace zq
