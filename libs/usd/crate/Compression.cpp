/*
 * Packs byte blocks with LZ4, and integer arrays with a difference coding on top of it, and
 * unpacks both. compressIntegers writes the common difference, a two-bit code per integer and the
 * remaining differences, then hands that buffer to compressBlocks; decompressIntegers runs the
 * same steps backwards. Both directions must agree on the code numbers, the widths and the
 * wrapping arithmetic. The bound functions work out how large a packed or decompressed buffer may
 * get, so that a claimed size can be refused before memory is allocated for it.
 */
#include "libs/usd/crate/Compression.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <lz4.h>

#include "libs/usd/crate/CrateFault.h"

namespace usd::crate {

namespace {

// One chunk holds what LZ4 compresses in one call.
constexpr std::size_t kChunkBytes = LZ4_MAX_INPUT_SIZE;
// The chunk count is written as one byte, and 127 still fits if that byte is read as signed.
constexpr std::size_t kMaxChunks = 127;

// These numbers go into the stream as two-bit codes, so changing one changes the format.
enum class Code : unsigned { Common = 0, Small = 1, Medium = 2, Large = 3 };
constexpr int kCodeBits = 2;
constexpr int kCodesPerByte = 8 / kCodeBits;
// Differences sampled to choose the common one.
constexpr std::size_t kCommonSample = 1 << 16;

// The narrower widths for each integer size. Large is the integer's own width, so differences take
// 1, 2 or 4 bytes for 32-bit input and 2, 4 or 8 for 64-bit input.
template <class Int>
struct Widths;
template <>
struct Widths<std::int32_t> {
    using Small = std::int8_t;
    using Medium = std::int16_t;
};
template <>
struct Widths<std::int64_t> {
    using Small = std::int16_t;
    using Medium = std::int32_t;
};

// Rounds up to whole bytes: five integers need (5 + 3) / 4 = 2.
std::uint64_t codeBytes(std::uint64_t count) {
    return (count + kCodesPerByte - 1) / kCodesPerByte;
}

template <class T>
void append(std::vector<std::byte>& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <class Int>
bool fits(Int value, auto narrower) {
    using Narrow = decltype(narrower);
    return value >= std::numeric_limits<Narrow>::min() && value <= std::numeric_limits<Narrow>::max();
}

} // namespace

std::uint64_t decompressedBound(std::uint64_t compressedSize) {
    // Compares by division so that a huge size cannot overflow the product. The limit is 2^30 /
    // 255 = 4,210,752 bytes; anything longer gets the full cap.
    const std::uint64_t bound = compressedSize > maxDecompressedBytes / maxCompressionRatio
                                    ? maxDecompressedBytes
                                    : compressedSize * maxCompressionRatio;
    return std::min(bound, maxDecompressedBytes);
}

std::vector<std::byte> compressBlocks(std::span<const std::byte> input) {
    std::vector<std::byte> out;
    const auto compressChunk = [&](std::span<const std::byte> chunk) {
        const int bound = LZ4_compressBound(static_cast<int>(chunk.size()));
        const std::size_t at = out.size();
        // Grows by LZ4's worst case, then trims to what was written. Resizing can move the buffer,
        // so positions in it are kept as offsets, not pointers.
        out.resize(at + static_cast<std::size_t>(bound));
        const int written =
            LZ4_compress_default(reinterpret_cast<const char*>(chunk.data()), reinterpret_cast<char*>(out.data() + at),
                                 static_cast<int>(chunk.size()), bound);
        if (written <= 0 && !chunk.empty()) throw CrateFault("LZ4 could not compress a block");
        out.resize(at + static_cast<std::size_t>(std::max(written, 0)));
        return written;
    };

    if (input.size() <= kChunkBytes) {
        // Count 0 marks a single block without a size field, which runs to the end of the stream.
        // Empty input takes this path too.
        out.push_back(std::byte{0});
        compressChunk(input);
        return out;
    }
    // Rounds up: five billion bytes over chunks of 2,113,929,216 make 3 chunks.
    const std::size_t chunks = (input.size() + kChunkBytes - 1) / kChunkBytes;
    if (chunks > kMaxChunks) throw CrateFault("a block is too large to compress");
    out.push_back(static_cast<std::byte>(chunks));
    for (std::size_t start = 0; start < input.size(); start += kChunkBytes) {
        const std::size_t sizeAt = out.size();
        // The compressed size is not known yet, so a zero holds its place until the chunk is
        // written and the size is copied over it.
        append(out, std::int32_t{0});
        const std::int32_t written = compressChunk(input.subspan(start, std::min(kChunkBytes, input.size() - start)));
        std::memcpy(out.data() + sizeAt, &written, sizeof(written));
    }
    return out;
}

std::size_t decompressBlocks(std::span<const std::byte> input, std::span<std::byte> output) {
    if (input.empty()) throw CrateFault("an LZ4 stream has no chunk count");
    const auto decompress = [](std::span<const std::byte> block, std::span<std::byte> into) {
        // LZ4 takes sizes as int, so a larger output is offered only up to the largest int.
        const std::size_t capacity = std::min<std::size_t>(into.size(), std::numeric_limits<int>::max());
        if (block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw CrateFault("an LZ4 block is too large");
        const int written =
            LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(into.data()),
                                static_cast<int>(block.size()), static_cast<int>(capacity));
        if (written < 0) throw CrateFault("an LZ4 block is damaged or larger than its section says");
        return static_cast<std::size_t>(written);
    };

    const auto chunks = static_cast<std::size_t>(input[0]);
    if (chunks == 0) return decompress(input.subspan(1), output);

    std::size_t read = 1;
    std::size_t written = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        std::int32_t size = 0;
        // read never passes input.size(), so this subtraction cannot wrap; the size check below
        // keeps that true for the next chunk.
        if (input.size() - read < sizeof(size)) throw CrateFault("an LZ4 chunk header is cut off");
        std::memcpy(&size, input.data() + read, sizeof(size));
        read += sizeof(size);
        if (size < 0 || static_cast<std::size_t>(size) > input.size() - read)
            throw CrateFault("an LZ4 chunk is larger than its stream");
        // Each chunk gets only the room that the earlier ones left, so the total cannot pass the
        // output.
        written += decompress(input.subspan(read, static_cast<std::size_t>(size)), output.subspan(written));
        read += static_cast<std::size_t>(size);
    }
    return written;
}

template <class Int>
std::uint64_t packedIntegersBound(std::uint64_t count) {
    // Zero integers pack to nothing, not even a common difference. Five 32-bit ones take at most 4
    // + 2 + 20 = 26 bytes and at least 4 + 2 = 6.
    if (count == 0) return 0;
    return sizeof(Int) + codeBytes(count) + count * sizeof(Int);
}

template <class Int>
std::uint64_t packedIntegersMinimum(std::uint64_t count) {
    return count == 0 ? 0 : sizeof(Int) + codeBytes(count);
}

template <class Int>
std::vector<std::byte> compressIntegers(std::span<const Int> values) {
    static_assert(std::is_same_v<Int, std::int32_t> || std::is_same_v<Int, std::int64_t>);
    using Unsigned = std::make_unsigned_t<Int>;
    using SmallInt = typename Widths<Int>::Small;
    using MediumInt = typename Widths<Int>::Medium;

    const auto delta = [&](std::size_t i) {
        // The first value counts as a difference from 0. Unsigned subtraction wraps where signed
        // would overflow: from 2147483647 to -2147483648 the difference is 1, and
        // decompressIntegers adds it back with the same wrapping.
        const Unsigned previous = i == 0 ? 0 : static_cast<Unsigned>(values[i - 1]);
        return static_cast<Int>(static_cast<Unsigned>(values[i]) - previous);
    };
    // The common difference only makes the stream smaller, so a sample of the differences chooses it.
    const std::size_t stride = std::max<std::size_t>(1, values.size() / kCommonSample);
    std::unordered_map<Int, std::size_t> counts;
    for (std::size_t i = 0; i < values.size(); i += stride)
        ++counts[delta(i)];
    Int common = 0;
    std::size_t commonCount = 0;
    // The map's order is unspecified, so a tie goes to the larger difference; the output then
    // depends on the input alone.
    for (const auto& [difference, count] : counts)
        if (count > commonCount || (count == commonCount && difference > common)) {
            common = difference;
            commonCount = count;
        }

    std::vector<std::byte> packed;
    if (!values.empty()) {
        // Room for the worst case keeps codes and out valid through the loop, and the zero fill
        // lets the codes be merged in with |=.
        packed.resize(packedIntegersBound<Int>(values.size()));
        std::byte* codes = packed.data() + sizeof(Int);
        std::byte* out = codes + codeBytes(values.size());
        std::memcpy(packed.data(), &common, sizeof(Int));
        const auto put = [&](auto narrow) {
            std::memcpy(out, &narrow, sizeof(narrow));
            out += sizeof(narrow);
        };
        // The values 10, 11, 12, 13, 500 have the differences 10, 1, 1, 1, 487, of which 1 is
        // common. Their codes are Small, three times Common, then Medium in a second byte. That
        // packs to 4 bytes for the common difference, 2 of codes, 1 for 10 and 2 for 487: 9 bytes.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Int difference = delta(i);
            Code code = Code::Large;
            if (difference == common)
                code = Code::Common;
            else if (fits(difference, SmallInt{}))
                code = Code::Small, put(static_cast<SmallInt>(difference));
            else if (fits(difference, MediumInt{}))
                code = Code::Medium, put(static_cast<MediumInt>(difference));
            else
                put(difference);
            codes[i / kCodesPerByte] |=
                static_cast<std::byte>(static_cast<unsigned>(code) << (kCodeBits * (i % kCodesPerByte)));
        }
        packed.resize(static_cast<std::size_t>(out - packed.data()));
    }
    return compressBlocks(packed);
}

template <class Int>
void decompressIntegers(std::span<const std::byte> compressed, std::span<Int> values) {
    using Unsigned = std::make_unsigned_t<Int>;
    using SmallInt = typename Widths<Int>::Small;
    using MediumInt = typename Widths<Int>::Medium;

    // Packed integers need at least their codes, and LZ4 expands a stream at most so far; within that, the buffer
    // holds as much as the integers can take.
    if (values.size() > maxDecompressedBytes / sizeof(Int) ||
        packedIntegersMinimum<Int>(values.size()) > decompressedBound(compressed.size()))
        throw CrateFault("a compressed integer array is larger than its bytes can hold");
    std::vector<std::byte> packed(
        std::min(packedIntegersBound<Int>(values.size()), decompressedBound(compressed.size())));
    // Runs before the test for empty values, so a stream without a chunk count is refused even
    // when no integers are expected.
    const std::size_t size = decompressBlocks(compressed, packed);
    if (values.empty()) return;

    const std::size_t codesAt = sizeof(Int);
    std::size_t at = codesAt + codeBytes(values.size());
    // The common difference and all codes must be present before the loop reads them; take() then
    // checks each stored difference by itself.
    if (size < at) throw CrateFault("a compressed integer array is cut off");
    Int common = 0;
    std::memcpy(&common, packed.data(), sizeof(Int));

    const auto take = [&](auto narrow) -> Int {
        using Narrow = decltype(narrow);
        if (size - at < sizeof(Narrow)) throw CrateFault("a compressed integer array is cut off");
        std::memcpy(&narrow, packed.data() + at, sizeof(Narrow));
        at += sizeof(Narrow);
        return static_cast<Int>(narrow);
    };
    Unsigned previous = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto code = static_cast<Code>(
            (static_cast<unsigned>(packed[codesAt + i / kCodesPerByte]) >> (kCodeBits * (i % kCodesPerByte))) &
            ((1u << kCodeBits) - 1));
        Int delta = common;
        if (code == Code::Small)
            delta = take(SmallInt{});
        else if (code == Code::Medium)
            delta = take(MediumInt{});
        else if (code == Code::Large)
            delta = take(Int{});
        previous += static_cast<Unsigned>(delta);
        values[i] = static_cast<Int>(previous);
    }
}

// The templates are defined here and not in the header, so other files can link only against these
// instantiations.
template std::vector<std::byte> compressIntegers(std::span<const std::int32_t>);
template std::vector<std::byte> compressIntegers(std::span<const std::int64_t>);
template void decompressIntegers(std::span<const std::byte>, std::span<std::int32_t>);
template void decompressIntegers(std::span<const std::byte>, std::span<std::int64_t>);
template std::uint64_t packedIntegersBound<std::int32_t>(std::uint64_t);
template std::uint64_t packedIntegersBound<std::int64_t>(std::uint64_t);
template std::uint64_t packedIntegersMinimum<std::int32_t>(std::uint64_t);
template std::uint64_t packedIntegersMinimum<std::int64_t>(std::uint64_t);

} // namespace usd::crate
