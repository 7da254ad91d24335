#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A document's container is a ZIP file of stored entries or a plain folder; its subfiles lie flat in it. A path that
// names an existing file, or bytes registered in memory, is read as a ZIP, anything else as a folder. Every call opens
// and closes what it reads, so any thread may call any of them at any time.

namespace zq {

using Bytes = std::vector<std::byte>;

/// A name that can stand for a subfile: one component, not "." or "..", without a separator or a NUL.
bool isSubfileName(std::string_view name);

/// Packs the files of `folder`, which must hold no subfolders, into the ZIP file at `zip` as entries stored
/// uncompressed, then deletes the folder. A ZIP file already at `zip` keeps its entries and gains the folder's. Every
/// write and the close are checked; the file is not synced. Nothing is written when `folder` is not a folder on the
/// disk, and the folder stays when the pack fails.
Result zipFolder(const Path& zip, const Path& folder);

/// The names of a container's subfiles, sorted.
ResultOf<std::vector<std::string>> listSubfiles(const Path& container);

/// The most bytes that a subfile can take by what it states about itself, read from its start through `read`, which
/// gives the next bytes into its span, as many as are left up to the span's size; none when it is not of its kind.
using SubfileExtent = std::function<std::optional<uint64_t>(const std::function<size_t(std::span<std::byte>)>& read)>;

/// The whole subfile. A ZIP entry must be intact (its checksum is verified), must not state more bytes than the machine
/// has memory, and one that is compressed must not expand beyond what `extent` finds in it (without an `extent`, beyond
/// what it inflates to), which is checked by reading it through once before it is held; a folder's subfile must be a
/// regular file, not a link. Failures log why and give "File.ErrorReadingScene".
ResultOf<Bytes> readSubfile(const Path& container, std::string_view name, const SubfileExtent& extent = {});

/// `readSubfile`, parsed strictly as JSON.
ResultOf<nlohmann::json> readJsonSubfile(const Path& container, std::string_view name);

/// Prints `value` indented by 2, keys sorted, and writes it to a new file; text that is not UTF-8 is replaced. A file
/// that cannot be created is the internal error "Cannot open" with its path.
Result writeJsonFile(const Path& file, const nlohmann::json& value);
/// Writes a new file, checking every write and the close.
Result writeNewFile(const Path& file, std::span<const std::byte> bytes);
/// Writes all of `bytes` into `output`, opened on `file`, and closes it; a failed write or close is the user's to know.
Result writeAndClose(File& output, const Path& file, std::span<const std::byte> bytes);

} // namespace zq
