/*
 * Turns custom layer data into OpenVDB file metadata and back. Every entry is written as string
 * metadata, so a float array travels as a prefixed base64 text of its raw bytes. On reading, that
 * prefix alone decides whether a string becomes floats or stays text, so a text value that begins
 * with it also goes through the float decoder. Writing and reading share the prefix and the base64
 * digits, and a change to either leaves files already written unreadable as floats.
 */
#include "exchange/volumes/VdbMetadata.h"

#include "exchange/volumes/LocalVdbFile.h"

#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/version/BuildInfo.h"

#include <openvdb/openvdb.h>

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

namespace zq::volumeio {
namespace {

constexpr std::string_view kFloatArrayPrefix = "floatArray:";
constexpr char kPadding = '=';
constexpr int kBitsPerDigit = 6;

static_assert(std::endian::native == std::endian::little, "float arrays are stored little-endian as they lie");

/// The value of each character in the alphabet, or -1.
constexpr std::array<int8_t, 256> digitValues() {
    std::array<int8_t, 256> values{};
    // Zero is the value of 'A', so characters outside the alphabet need a mark of their own.
    values.fill(-1);
    // Must match kBase64Alphabet character for character, or encoded text decodes to different
    // bytes.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        values[uint8_t(alphabet[i])] = int8_t(i);
    return values;
}

} // namespace

const std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::span<const std::byte> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < count ? uint32_t(bytes[at + i]) : 0);
        // A group of n bytes gives n + 1 digits and padding up to four: the single byte 0x4D makes
        // the group 0x4D0000, digits 19 and 16, and so "TQ==".
        for (size_t digit = 0; digit < 4; ++digit)
            text += digit <= count ? kBase64Alphabet[group >> (18 - kBitsPerDigit * digit) & 0x3f] : kPadding;
    }
    return text;
}

// Decoding ends at the first character outside the alphabet, padding and line breaks included, and
// returns the bytes completed so far.
std::vector<std::byte> base64Decode(std::string_view text) {
    static constexpr std::array<int8_t, 256> kValues = digitValues();
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char character : text) {
        // The cast keeps a character above 0x7F from becoming a negative index where char is
        // signed.
        const int8_t value = kValues[uint8_t(character)];
        if (value < 0) break;
        // Bits already output shift off the top unharmed, as at most 12 are pending at once. Those
        // left at the end are dropped: "TQ==" yields 12 bits, one byte and 4 spare bits.
        bits = bits << kBitsPerDigit | uint32_t(value);
        bitCount += kBitsPerDigit;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(std::byte(bits >> bitCount & 0xff));
        }
    }
    return bytes;
}

// The single value 1.0f, bytes 00 00 80 3F, becomes "floatArray:AACAPw==".
std::string floatArrayText(std::span<const float> values) {
    return std::string(kFloatArrayPrefix) + base64Encode(std::as_bytes(values));
}

std::optional<std::vector<float>> floatsOfFloatArrayText(std::string_view text) {
    if (!text.starts_with(kFloatArrayPrefix)) return std::nullopt;
    const std::vector<std::byte> bytes = base64Decode(text.substr(kFloatArrayPrefix.size()));
    // The division drops a trailing partial float; the prefix with nothing after it gives an empty
    // array, not nullopt.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

std::shared_ptr<openvdb::MetaMap> makeVdbMetadata(const meshio::ExportOptions& options) {
    auto metadata = std::make_shared<openvdb::MetaMap>();
    metadata->insertMeta("exporter", openvdb::StringMetadata(morvane::kProductName));
    metadata->insertMeta("exporter_version", openvdb::StringMetadata(morvane::semanticVersion()));
    if (!options.customLayerData) return metadata;
    // These go in after the exporter entries, so a custom entry of the same name replaces one.
    for (const auto& [name, value] : *options.customLayerData) {
        if (const auto* text = std::get_if<std::string>(&value))
            metadata->insertMeta(name, openvdb::StringMetadata(*text));
        else
            metadata->insertMeta(name, openvdb::StringMetadata(floatArrayText(std::get<std::vector<float>>(value))));
    }
    return metadata;
}

morvane::ResultOf<meshio::CustomLayerData> readVdbMetadata(const morvane::Path& path) {
    TRY_ASSIGN(LocalVdbFile local, LocalVdbFile::open(path));
    TRY(local.check().fileRead());
    try {
        openvdb::initialize();
        openvdb::io::File file(local.fileName());
        file.open(false);
        // Taken before the close because the file must be open for it; the shared pointer keeps
        // the map alive afterwards.
        const openvdb::MetaMap::Ptr metadata = file.getMetadata();
        file.close();
        meshio::CustomLayerData entries;
        for (auto entry = metadata->beginMeta(); entry != metadata->endMeta(); ++entry) {
            const auto& [name, value] = *entry;
            morvane::logInfo("Metadata {}: {}", value->typeName(), name);
            const auto* text = dynamic_cast<const openvdb::StringMetadata*>(value.get());
            // Metadata of other types is logged but not returned.
            if (!text) continue;
            if (auto floats = floatsOfFloatArrayText(text->value())) {
                morvane::logInfo("    string: floatArray {} ({} bytes)", floats->size(), text->value().size());
                entries.emplace(name, std::move(*floats));
            } else {
                morvane::logInfo("    string: {}", text->value());
                entries.emplace(name, text->value());
            }
        }
        return entries;
    } catch (const std::exception& error) {
        morvane::logSevere("Failed to load openvdb file. {}", error.what());
        return morvane::LocId("Error.Import");
    }
}

} // namespace zq::volumeio
