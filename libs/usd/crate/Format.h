#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libs/usd/Value.h"

namespace usd::crate {

/// A crate version: files say which they are in the bootstrap, and each version changes what follows.
struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;
    friend auto operator<=>(const Version&, const Version&) = default;
};

/// What the structural sections and arrays look like from each version on.
inline constexpr Version compressedSectionsVersion{0, 4, 0};
inline constexpr Version rankFreeArraysVersion{0, 5, 0};
inline constexpr Version compressedFloatArraysVersion{0, 6, 0};
inline constexpr Version wideArraySizesVersion{0, 7, 0};
inline constexpr Version payloadOffsetsVersion{0, 8, 0};
inline constexpr Version timeCodeVersion{0, 9, 0};

/// The version that the writer gives a file, unless it holds time codes, which need `timeCodeVersion`.
inline constexpr Version writtenVersion{0, 8, 0};
/// The oldest and newest versions that the reader takes.
inline constexpr Version oldestReadVersion = compressedSectionsVersion;
inline constexpr Version newestReadVersion = timeCodeVersion;

inline constexpr std::string_view magic = "PXR-USDC";

/// The bootstrap at the start of a file: magic, version bytes, offset of the table of contents, reserved words.
struct Bootstrap {
    std::array<char, 8> ident{};
    std::array<std::uint8_t, 8> version{};
    std::int64_t tocOffset = 0;
    std::array<std::int64_t, 8> reserved{};
};
static_assert(sizeof(Bootstrap) == 88, "the bootstrap's layout is that of the file");

/// One entry of the table of contents: a section's name, padded with zeros, and where its bytes lie.
struct Section {
    std::array<char, 16> name{};
    std::int64_t start = 0;
    std::int64_t size = 0;
};
static_assert(sizeof(Section) == 32, "a section entry's layout is that of the file");

inline constexpr std::string_view tokensSection = "TOKENS";
inline constexpr std::string_view stringsSection = "STRINGS";
inline constexpr std::string_view fieldsSection = "FIELDS";
inline constexpr std::string_view fieldSetsSection = "FIELDSETS";
inline constexpr std::string_view pathsSection = "PATHS";
inline constexpr std::string_view specsSection = "SPECS";

/// A value's 64-bit representation: flags and type in the top 16 bits, then an inline value or a file offset.
struct ValueRep {
    static constexpr std::uint64_t arrayBit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t inlinedBit = std::uint64_t{1} << 62;
    static constexpr std::uint64_t compressedBit = std::uint64_t{1} << 61;
    static constexpr int typeShift = 48;
    static constexpr std::uint64_t payloadMask = (std::uint64_t{1} << typeShift) - 1;

    std::uint64_t bits = 0;

    bool isArray() const { return bits & arrayBit; }
    bool isInlined() const { return bits & inlinedBit; }
    bool isCompressed() const { return bits & compressedBit; }
    std::uint8_t type() const { return static_cast<std::uint8_t>(bits >> typeShift); }
    std::uint64_t payload() const { return bits & payloadMask; }
};

/// Crate type numbers that the library's value kinds lack or that differ from their position.
enum class CrateType : std::uint8_t {
    Invalid = 0,
    ValueBlock = 51,
    Value = 52,
    UnregisteredValue = 53,
    UnregisteredValueListOp = 54,
    PayloadListOp = 55,
    TimeCode = 56,
};

/// The value kind of a crate type number; Empty for numbers that the library does not read.
ValueKind kindOfCrateType(std::uint8_t type);
/// The crate type number of a value kind; 0 for kinds that crate files do not hold.
std::uint8_t crateTypeOfKind(ValueKind kind);

/// Array values with fewer elements are never compressed.
inline constexpr std::size_t minCompressedArraySize = 16;

/// Float arrays that are compressed say how: as integers, or as indices into a table of values.
inline constexpr std::int8_t floatsAsIntegers = 'i';
inline constexpr std::int8_t floatsByTable = 't';

/// Field sets end with this field index.
inline constexpr std::uint32_t fieldSetEnd = ~std::uint32_t{0};

/// Path tree jumps: an entry with both a child and a sibling stores its sibling's distance instead.
inline constexpr std::int32_t jumpToSiblingOnly = 0;
inline constexpr std::int32_t jumpToChildOnly = -1;
inline constexpr std::int32_t jumpLeaf = -2;

/// The bits of a list op's header byte.
enum ListOpBits : std::uint8_t {
    IsExplicit = 1 << 0,
    HasExplicitItems = 1 << 1,
    HasAddedItems = 1 << 2,
    HasDeletedItems = 1 << 3,
    HasOrderedItems = 1 << 4,
    HasPrependedItems = 1 << 5,
    HasAppendedItems = 1 << 6,
};

} // namespace usd::crate
