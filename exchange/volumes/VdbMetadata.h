#pragma once

#include "exchange/options/ExportOptions.h"

#include "engine/core/Path.h"
#include "engine/core/Result.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openvdb/version.h>

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class MetaMap;
}
} // namespace openvdb

// The file-level metadata of volume files. A list of floats travels as a string: "floatArray:" and the standard Base64
// of the floats' little-endian bytes.

namespace zq::volumeio {

/// The standard alphabet of RFC 4648: "A" to "Z", "a" to "z", "0" to "9", "+" and "/".
extern const std::string_view kBase64Alphabet;

/// With "=" padding.
std::string base64Encode(std::span<const std::byte> bytes);
/// Stops at the first "=" or at the first character outside the alphabet; bits that do not fill a byte are dropped.
std::vector<std::byte> base64Decode(std::string_view text);

/// "floatArray:" and the Base64 of the floats.
std::string floatArrayText(std::span<const float> values);
/// The floats of a "floatArray:" text, whose trailing bytes that do not fill a float are dropped; nothing for other
/// texts.
std::optional<std::vector<float>> floatsOfFloatArrayText(std::string_view text);

/// "exporter" and "exporter_version", then each entry of the options' metadata in name order.
std::shared_ptr<openvdb::MetaMap> makeVdbMetadata(const meshio::ExportOptions& options);

/// The file-level metadata of a volume file: strings, and float lists from their "floatArray:" texts; entries of other
/// types are only logged. A file that cannot be read gives "Error.Import". Any thread.
morvane::ResultOf<meshio::CustomLayerData> readVdbMetadata(const morvane::Path& path);

} // namespace zq::volumeio
