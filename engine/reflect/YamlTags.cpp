// The tags that every document may use.

#include "engine/core/Assert.h"
#include "engine/core/LocId.h"
#include "engine/reflect/ValueCodec.h"

#include <charconv>

namespace morvane {
namespace {

bool readTestText(YAMLArchiveReader& reader, Any& value) {
    std::string text;
    // Bypasses the tag, as read() would only matter for nodes whose tag is still unread.
    if (!reader.readScalar(text)) return false;
    value = text + "!!!!";
    return true;
}

/// An object with the id under "code" and its argument under "value".
bool readFormattedText(YAMLArchiveReader& reader, Any& value) {
    std::string typeName, key, id, argument;
    // The order is fixed, "code" before the argument. readKey() stays on its entry; it is read(id)
    // that moves to the next one.
    if (!reader.enterMap(typeName) || !reader.readKey(key) || key != "code" || !reader.read(id) || !reader.readKey(key))
        return false;
    if (key == "values" && reader.beginSequence()) MORVANE_FAIL("Multiple values not yet implemented.");
    // mapDone() refuses a further entry and also leaves the map, so that the cursor ends up past
    // the node.
    if (key != "value" || !reader.read(argument) || !reader.mapDone()) return false;
    value = std::string(LocId::format(id.c_str(), argument).text());
    return true;
}

constexpr char kByteEscape = '%';
constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';

bool readByteText(YAMLArchiveReader& reader, Any& value) {
    std::string escaped;
    if (!reader.readScalar(escaped)) return false;
    std::optional<std::string> text = fromYamlByteText(escaped);
    if (text) value = std::move(*text);
    return text.has_value();
}

bool readLocalisedText(YAMLArchiveReader& reader, Any& value) {
    std::string id;
    // A failed readScalar() has not moved, so the map form can be tried on the same node.
    if (!reader.readScalar(id)) return readFormattedText(reader, value);
    value = std::string(LocId(id.c_str()).text());
    return true;
}

// These register during static initialization, under names without the "!" that applyTag() strips.
const YamlTagReaderRegistration kTestTag{"test", readTestText};
const YamlTagReaderRegistration kLocalisedTextTag{"wqt", readLocalisedText};
const YamlTagReaderRegistration kByteTextTag{std::string(kYamlByteTextTag), readByteText};

} // namespace

// Gives printable ASCII only. The escape character is escaped too, so each '%' in the result
// starts an escape: the bytes 61 25 FF become "a%25%FF".
std::string toYamlByteText(std::string_view text) {
    std::string escaped;
    for (const char byte : text) {
        if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != kByteEscape)
            escaped += byte;
        else
            escaped += fmt::format("{}{:02X}", kByteEscape, static_cast<uint8_t>(byte));
    }
    return escaped;
}

// Reverses toYamlByteText(): "a%25%FF" gives the bytes 61 25 FF. Each escape needs exactly two
// hexadecimal digits.
std::optional<std::string> fromYamlByteText(std::string_view escaped) {
    constexpr size_t kEscapeLength = 3;
    constexpr int kHexadecimal = 16;
    std::string text;
    while (!escaped.empty()) {
        if (escaped.front() != kByteEscape) {
            text += escaped.front();
            escaped.remove_prefix(1);
            continue;
        }
        uint8_t byte = 0;
        const std::string_view digits = escaped.substr(1, kEscapeLength - 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, kHexadecimal);
        // "%4" is too short, "%G1" does not parse, and "%4G" stops before the end; each fails the
        // whole text.
        if (digits.size() != kEscapeLength - 1 || error != std::errc{} || end != digits.data() + digits.size())
            return std::nullopt;
        text += static_cast<char>(byte);
        escaped.remove_prefix(kEscapeLength);
    }
    return text;
}
} // namespace morvane
