#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Bytes.h"
#include "libs/usd/Result.h"

namespace usd {

class Layer;

/// True when the bytes start as a crate file ("PXR-USDC").
bool isUsdc(std::span<const std::byte> firstBytes);

/// Reads a crate file, of any version from 0.4.0 to the newest that the library knows (0.9.0), into a layer named
/// `identifier`. Arrays that lie aligned in `bytes` are viewed in place, sharing its storage. Every count, offset and
/// size is checked against the bytes present; any fault gives an error and no layer.
Result<std::shared_ptr<Layer>> readUsdc(Bytes bytes, std::string identifier);
/// Reads a crate file, a regular file within the asset size bound.
Result<std::shared_ptr<Layer>> readUsdcFile(const std::string& path);

/// The layer as a crate file of version 0.8.0, or 0.9.0 when it holds time codes, which older readers lack. Text that
/// holds a NUL is stored as `crateStorableText` gives it.
Result<std::vector<std::byte>> writeUsdc(const Layer& layer);

/// `text` with each NUL, which a crate file cannot store, as the replacement character U+FFFD.
std::string crateStorableText(std::string_view text);

} // namespace usd
