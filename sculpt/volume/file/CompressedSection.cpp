/*
 * Packs arrays into LZ4 pieces, writes them to a file and unpacks them again. On the way out,
 * compressPiece or compressSection makes the pieces and writeSection puts them in order and marks
 * the last. On the way in, readSection first walks the stream to find and check the pieces, then
 * unpacks them in parallel into one range of memory. Nothing is allocated for unpacked bytes until
 * all sizes have passed their checks.
 */
#include "sculpt/volume/file/CompressedSection.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <lz4.h>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"

namespace morvane {
namespace {

constexpr size_t kPieceBytes = 1 << 20;
/// A byte of an LZ4 block never stands for more than this many.
constexpr size_t kLargestExpansion = 255;

struct StoredPiece {
    std::span<const std::byte> packed;
    size_t offset;
    int size;
};

bool writePiece(File& file, int32_t signedSize, std::span<const std::byte> packed) {
    const std::array sizes{signedSize, static_cast<int32_t>(packed.size())};
    return file.writeAll(std::as_bytes(std::span(sizes))) && (packed.empty() || file.writeAll(packed));
}

/// The pieces that carry bytes.
std::optional<std::vector<StoredPiece>> locatePieces(LayerByteStream& stream, size_t elementSize) {
    std::vector<StoredPiece> pieces;
    size_t offset = 0;
    for (bool more = true; more;) {
        int32_t signedSize = 0, packedSize = 0;
        if (!stream.read(signedSize, packedSize) || packedSize < 0) return std::nullopt;
        more = signedSize < 0;
        // Widened before taking the absolute value, as the lowest 32-bit integer has no positive
        // counterpart in 32 bits.
        const auto size = static_cast<size_t>(std::abs(int64_t{signedSize}));
        // Such a piece takes no room in the section, so the offset stays. A negative size still
        // sends the loop on to the next piece.
        if (size == 0 || packedSize == 0) continue;

        const auto packed = stream.take(packedSize);
        // Refuses a size that the packed bytes could not yield: 10 packed bytes may claim at most
        // 2550.
        const bool isPlausible = packed && size <= std::min<size_t>(LZ4_MAX_INPUT_SIZE, packedSize * kLargestExpansion);
        if (!isPlausible || size % elementSize != 0) return std::nullopt;
        pieces.push_back({*packed, offset, static_cast<int>(size)});
        offset += size;
    }
    return pieces;
}

bool unpack(const StoredPiece& piece, std::byte* section) {
    const int unpacked =
        LZ4_decompress_safe(reinterpret_cast<const char*>(piece.packed.data()),
                            reinterpret_cast<char*>(section + piece.offset), std::ssize(piece.packed), piece.size);
    if (unpacked == piece.size) return true;
    logInfo("uncompressedSizeBytes {} compressedSizeBytes {} ok {}", piece.size, piece.packed.size(), unpacked);
    return false;
}

} // namespace

CompressedPiece compressPiece(std::span<const std::byte> bytes) {
    if (bytes.empty()) return {};
    const auto size = static_cast<int32_t>(bytes.size());
    const int bound = LZ4_compressBound(size);
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bound);
    const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()),
                                                reinterpret_cast<char*>(buffer.get()), size, bound);
    return {size, {buffer.get(), buffer.get() + packedSize}};
}

CompressedSection compressSection(std::span<const std::byte> bytes, size_t elementSize) {
    // Rounds down to whole elements: for three-byte colours a piece is 1048575 bytes, not 1048576.
    // An element must not be larger than kPieceBytes, or the step would be zero and the next line
    // would divide by it.
    const size_t step = kPieceBytes / elementSize * elementSize;
    CompressedSection section((bytes.size() + step - 1) / step);
    parallelForRange(section.size(), [&](size_t index) {
        section[index] = compressPiece(bytes.subspan(index * step, std::min(step, bytes.size() - index * step)));
    });
    return section;
}

bool writeSection(File& file, const CompressedSection& section) {
    // Only the last piece can be empty, as a size of zero cannot be negated.
    auto piecesLeft = std::ranges::count_if(section, [](const CompressedPiece& piece) { return piece.size != 0; });
    if (piecesLeft == 0) return writePiece(file, 0, {});
    // Empty pieces are passed over wherever they lie, and the count of the others finds the last:
    // sizes 100, 0 and 40 go out as -100 and 40.
    return std::ranges::all_of(section, [&](const CompressedPiece& piece) {
        return piece.size == 0 || writePiece(file, --piecesLeft == 0 ? piece.size : -piece.size, piece.packed);
    });
}

std::optional<SectionBytes> readSection(LayerByteStream& stream, size_t elementSize, size_t maxElements) {
    const auto pieces = locatePieces(stream, elementSize);
    if (!pieces) return std::nullopt;
    const size_t size = pieces->empty() ? 0 : pieces->back().offset + pieces->back().size;
    if (size / elementSize > maxElements) return std::nullopt;

    SectionBytes section{.size = size};
    if (size != 0) {
        section.memory = VirtualMemory::reserve(size);
        if (!section.memory || !section.memory.commit(0, size)) return std::nullopt;
        section.memory.preferHugePages();
    }
    std::atomic<bool> damaged = false;
    // Each piece fills its own range, so no lock is needed. The flag spares the work of pieces not
    // yet begun once one has failed.
    parallelFor(*pieces, [&](const StoredPiece& piece) {
        if (!damaged && !unpack(piece, section.memory.data())) damaged = true;
    });
    if (damaged) return std::nullopt;
    return section;
}

} // namespace morvane
