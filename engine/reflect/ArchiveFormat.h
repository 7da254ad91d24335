#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

/// Writers write only the current layout; readers accept every version from the oldest on.
constexpr int kOldestArchiveVersion = 1000;
constexpr int kCurrentArchiveVersion = 1021;

constexpr bool isKnownArchiveVersion(int64_t version) {
    return version >= kOldestArchiveVersion && version <= kCurrentArchiveVersion;
}

/// The first version with each change of layout.
struct ArchiveVersion {
    enum : int {
        BinaryPoseReservedWord = 1001,
        BinaryResourceWithRoot = 1005,
        BinaryEnumsByName = 1009,
        YamlEnumsByName = 1011,
        YamlWrappedObjects = 1012,
        PoseWithThreeScales = 1019,
    };
};

/// The type name of an absent object.
constexpr std::string_view kNullTypeName = "null";

/// What stands at the root of a YAML document.
enum class YamlMode {
    Container,      ///< a sequence or map of values; each read or write takes the next
    Object,         ///< one object, wrapped in a map from its class name
    TopLevelObject, ///< one object, with its attributes directly in the root map
};

/// The key of a YAML document's version. It counts only as the first entry of the root map.
constexpr std::string_view kYamlVersionKey = "_version";

/// Starts a path below the raw assets in YAML.
constexpr char kYamlAssetPrefix = '@';

/// The YAML tag of a text that is not UTF-8, such as a file name in an older encoding. The parser would replace its
/// bytes, so it is stored with "%" and every byte outside printable ASCII written as "%" and two hexadecimal digits.
constexpr std::string_view kYamlByteTextTag = "bytes";
std::string toYamlByteText(std::string_view text);
/// Nothing when an escape is not "%" and two hexadecimal digits.
std::optional<std::string> fromYamlByteText(std::string_view escaped);

namespace binary_marker {

constexpr uint8_t kEntry = 0xD4;
constexpr uint8_t kEndOfEntries = 0xC8;
/// In place of a table index: the string itself follows.
constexpr uint16_t kInlineString = 0xFFFF;
/// In place of a 16-bit length: a 32-bit length follows.
constexpr uint16_t kLongLength = 0xFFFF;
constexpr int32_t kEmptyResource = -1;
/// In place of a table index: the resource's path follows.
constexpr int32_t kInlineResource = -2;

} // namespace binary_marker

template <class T>
struct ValueCodec;

} // namespace morvane
