#include "sculpt/volume/file/LegacyLayerFile.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/file/LayerFileFormat.h"

namespace morvane {
namespace {

constexpr std::array<char, 4> kCookie{'a', 'x', 'e', 'V'};
constexpr uint32_t kLinearColorVersion = 1;
constexpr uint32_t kGammaColorVersion = 2;

constexpr uint8_t kPackedBlocksFlag = 1;
constexpr uint8_t kCurrentColorsFlag = 2;

constexpr uint32_t kFlatDistanceFlag = 1;
constexpr uint32_t kFlatColorFlag = 2;

constexpr int kColorBits = 24;
constexpr int kRunLengthBits = 7;
/// What a packed block gives a voxel outside, for which it stores no colour.
constexpr uint32_t kUnstoredColor = 0xFFFFFFFF;

/// Reads bits, the most significant first. Beyond the end it gives zeros and remembers that it failed.
/// The bit stream is read eight bytes at a time, and a writer may have padded its end to that.
constexpr size_t kLegacyTrailingSlack = 8;

class LegacyBitReader {
public:
    struct Distance {
        float value;
        /// The two ends of the band have codes of two bits, which in one form of the stream may start a run.
        bool isShortCode;
    };

    explicit LegacyBitReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    bool failed() const { return m_position > m_bytes.size() * 8; }
    size_t bytesLeft() const { return m_bytes.size() - std::min(m_bytes.size(), (m_position + 7) / 8); }
    void skipToByteBoundary() { m_position = (m_position + 7) / 8 * 8; }

    uint32_t readBits(int count) {
        uint32_t value = 0;
        for (const size_t end = m_position + count; m_position < end; ++m_position) {
            const auto byte = m_position / 8 < m_bytes.size() ? std::to_integer<uint32_t>(m_bytes[m_position / 8]) : 0;
            value = value << 1 | (byte >> (7 - m_position % 8) & 1);
        }
        return value;
    }

    Distance readDistance() {
        if (readBits(1) == 0) return {std::bit_cast<float>(readBits(32)), false};
        return {readBits(1) ? kOutsideDistance : kInsideDistance, true};
    }

private:
    std::span<const std::byte> m_bytes;
    size_t m_position = 0;
};

template <class Voxels>
bool readVoxels(LayerByteStream& stream, bool isFlat, Voxels& voxels) {
    if (!isFlat) return stream.read(voxels);
    typename Voxels::value_type value{};
    if (!stream.read(value)) return false;
    voxels.fill(value);
    return true;
}

bool readLegacyBlock(LayerByteStream& stream, SDFBlockData& block) {
    uint32_t flags = 0, coordinate = 0;
    if (!stream.read(flags, coordinate, block.range.min, block.range.max)) return false;
    block.key = blockKeyOfPackedCoordinate(coordinate);
    return readVoxels(stream, flags & kFlatDistanceFlag, block.distances) &&
           readVoxels(stream, flags & kFlatColorFlag, block.colors);
}

/// The bit stream comes in two forms, which nothing in the file tells apart: in one, each two-bit distance code of a
/// voxel is followed by a bit that, when set, repeats the voxel for the next seven bits' count of voxels; in the
/// other, by the next voxel's code.
enum class PackedRuns : bool { Absent, AfterShortCodes };

bool readLegacyBlockPacked(LegacyBitReader& bits, SDFBlockData& block, PackedRuns runs) {
    block.key = blockKeyOfPackedCoordinate(bits.readBits(32));
    const uint32_t flags = bits.readBits(2);
    const uint32_t flatColor = flags & kFlatColorFlag ? bits.readBits(kColorBits) : 0;
    const auto readColor = [&](float distance) {
        if (flags & kFlatColorFlag) return flatColor;
        return distance > 0 ? kUnstoredColor : bits.readBits(kColorBits);
    };

    block.range.min = bits.readDistance().value;
    if (flags & kFlatDistanceFlag) {
        block.range.max = block.range.min;
        block.distances.fill(block.range.min);
        std::ranges::generate(block.colors, [&] { return readColor(block.range.min); });
    } else {
        block.range.max = bits.readDistance().value;
        for (int voxel = 0; voxel < kVoxelsPerBlock;) {
            const auto [distance, isShortCode] = bits.readDistance();
            const uint32_t color = readColor(distance);
            const bool startsRun = runs == PackedRuns::AfterShortCodes && isShortCode && bits.readBits(1);
            const int repeats = startsRun ? static_cast<int>(bits.readBits(kRunLengthBits)) : 0;
            const int count = std::min(1 + repeats, kVoxelsPerBlock - voxel);
            std::fill_n(&block.distances[voxel], count, distance);
            std::fill_n(&block.colors[voxel], count, color);
            voxel += count;
        }
    }
    bits.skipToByteBoundary();
    return !bits.failed();
}

/// Replaces red, green and blue of each colour by what `map` makes of them.
void mapChannels(ColorBlock& colors, uint32_t (*map)(uint32_t)) {
    for (uint32_t& color : colors) {
        const auto [red, green, blue] = StoredColor::of(color);
        color = (color & kOpaqueBlack) | map(blue) << 16 | map(green) << 8 | map(red);
    }
}

uint32_t encodeLinearChannel(uint32_t channel) {
    constexpr float kInverseGamma = 0.45454544f;
    return static_cast<uint32_t>(std::pow(static_cast<float>(channel) / 255, kInverseGamma) * 255);
}

/// Colours of the older encoding come out at nine tenths of their stored value.
uint32_t dimChannel(uint32_t channel) {
    return channel * 9 / 10;
}

/// The stored range says only whether a block is empty or flat; beyond that its distances are believed.
bool addBlock(SculptLevelSet& levelSet, SDFBlockData& block) {
    if (block.range.isEmpty()) return true;
    if (block.range.isFlat()) block.distances.fill(block.range.min);
    if (!allFinite(block.distances)) return false;
    block.updateRange();
    levelSet.setBlockContents(block);
    return true;
}

/// How a bit stream reads in one of its forms: not to its end; every block, in finite distances, ending with the last
/// of them; or that, with each block's smallest and largest distance the ones it stores.
enum class PackedFit { Broken, Whole, MatchingRanges };

PackedFit packedBlocksFit(std::span<const std::byte> bytes, uint32_t blockCount, PackedRuns runs) {
    LegacyBitReader bits(bytes);
    bool rangesMatch = true;
    for (SDFBlockData block; blockCount > 0; --blockCount) {
        if (!readLegacyBlockPacked(bits, block, runs) || !allFinite(block.distances)) return PackedFit::Broken;
        const auto [smallest, largest] = std::ranges::minmax(block.distances);
        rangesMatch = rangesMatch && smallest == block.range.min && largest == block.range.max;
    }
    if (bits.bytesLeft() > kLegacyTrailingSlack) return PackedFit::Broken;
    return rangesMatch ? PackedFit::MatchingRanges : PackedFit::Whole;
}

} // namespace

bool readLegacySculptLayer(SculptLevelSet& levelSet, LayerByteStream stream) {
    if (std::array<char, 4> cookie{}; !stream.read(cookie) || cookie != kCookie) {
        logWarning("Load failed: bad cookie");
        return false;
    }
    uint32_t version = 0, blockCount = 0;
    if (!stream.read(version) || (version != kLinearColorVersion && version != kGammaColorVersion)) {
        logWarning("Load failed: unsupported version {}", version);
        return false;
    }
    if (!stream.read(blockCount)) return false;

    for (SDFBlockData block; blockCount > 0; --blockCount) {
        if (!readLegacyBlock(stream, block)) return false;
        if (version == kLinearColorVersion) mapChannels(block.colors, encodeLinearChannel);
        mapChannels(block.colors, dimChannel);
        if (!addBlock(levelSet, block)) return false;
    }
    return true;
}

bool readLegacySculptLayerV2(SculptLevelSet& levelSet, LayerByteStream stream) {
    uint32_t blockCount = 0;
    uint8_t flags = 0;
    if (!stream.read(blockCount, flags)) return false;

    // A stream read in the wrong form goes astray at its first run or two-bit code, and seldom reads to its end; when
    // it does, its distances seldom span the ranges its blocks store. Runs are taken only when they read
    // better, so that a stream neither form reads fails as it should; nothing reads better than a stream without runs
    // whose ranges all match, which then needs no second reading.
    const bool packed = flags & kPackedBlocksFlag;
    PackedRuns runs = PackedRuns::Absent;
    if (packed) {
        const PackedFit withoutRuns = packedBlocksFit(stream.rest(), blockCount, PackedRuns::Absent);
        if (withoutRuns != PackedFit::MatchingRanges &&
            packedBlocksFit(stream.rest(), blockCount, PackedRuns::AfterShortCodes) > withoutRuns)
            runs = PackedRuns::AfterShortCodes;
    }
    LegacyBitReader bits(stream.rest());
    for (SDFBlockData block; blockCount > 0; --blockCount) {
        if (packed) {
            if (!readLegacyBlockPacked(bits, block, runs)) return false;
        } else {
            if (!readLegacyBlock(stream, block)) return false;
            if (!(flags & kCurrentColorsFlag)) mapChannels(block.colors, dimChannel);
        }
        if (!addBlock(levelSet, block)) return false;
    }
    // This format has no mark of its own, so anything that is not one (zeros, another file) could read as a few
    // blocks or none: what follows the last block tells.
    const size_t left = packed ? bits.bytesLeft() : stream.rest().size();
    if (left > kLegacyTrailingSlack) {
        logWarning("Load failed: {} bytes after the last block", left);
        return false;
    }
    return true;
}

} // namespace morvane
