#include "sculpt/volume/file/LayerFileReader.h"

#include <array>
#include <bit>
#include <vector>

#include "engine/core/Log.h"
#include "sculpt/volume/file/ChunkedLayerFile.h"
#include "sculpt/volume/file/LayerFileFormat.h"
#include "sculpt/volume/file/LegacyLayerFile.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

/// Documents up to this schema hold the format with the cookie; later ones that without any mark.
constexpr int kLastSchemaWithCookie = 1001;

/// What the formats without sections start with: the cookie, its version and the block count, or the block count and
/// the format flags.
constexpr uint64_t kCookieHeadBytes = 12;
constexpr uint64_t kUnmarkedHeadBytes = 5;
/// The most that a block of those formats takes: its flags, coordinate and distance range, then at most eight bytes
/// a voxel (a record's distance and colour, or a packed distance with its run and colour).
constexpr uint64_t kLargestLegacyBlockBytes = 16 + kVoxelsPerBlock * 8;
/// The padding that a writer of packed blocks may leave at the end.
constexpr uint64_t kLegacyPaddingBytes = 8;
/// The types, references, keys, three kinds of distances, colours and solids.
constexpr int kSectionCount = 8;

/// Follows a file from its start, counting the bytes that it passes.
class ExtentWalk {
public:
    explicit ExtentWalk(const ReadNextBytes& read) : m_read(read) {}

    uint64_t offset() const { return m_offset; }

    template <class Value>
    [[nodiscard]] bool read(Value& value) {
        return readInto(std::as_writable_bytes(std::span(&value, 1)));
    }

    [[nodiscard]] bool skip(uint64_t count) {
        m_scratch.resize(kScratchBytes);
        for (; count > 0;) {
            const auto piece = std::span(m_scratch).first(size_t(std::min<uint64_t>(count, kScratchBytes)));
            if (!readInto(piece)) return false;
            count -= piece.size();
        }
        return true;
    }

    /// A section's pieces, as the reader locates them: a piece that unpacks to nothing or from nothing holds no bytes.
    [[nodiscard]] bool skipSection() {
        for (bool more = true; more;) {
            int32_t signedSize = 0, packedSize = 0;
            if (!read(signedSize) || !read(packedSize) || packedSize < 0) return false;
            more = signedSize < 0;
            if (signedSize != 0 && packedSize != 0 && !skip(uint64_t(packedSize))) return false;
        }
        return true;
    }

private:
    static constexpr size_t kScratchBytes = size_t{1} << 16;

    bool readInto(std::span<std::byte> into) {
        const size_t count = m_read(into);
        m_offset += count;
        return count == into.size();
    }

    const ReadNextBytes& m_read;
    uint64_t m_offset = 0;
    std::vector<std::byte> m_scratch;
};

std::optional<uint64_t> sectionedFileSize(ExtentWalk& walk) {
    uint32_t version = 0;
    if (!walk.read(version) || version == 0) return std::nullopt;
    if (version >= kFirstVersionWithHeader) {
        uint64_t payloadSize = 0;
        uint32_t tag = 0;
        if (!walk.read(payloadSize) || !walk.read(tag) || tag != kLayerHeaderTag || !walk.skip(payloadSize))
            return std::nullopt;
    }
    for (int section = 0; section < kSectionCount; ++section)
        if (!walk.skipSection()) return std::nullopt;
    return walk.offset();
}

bool readAnyFormat(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context) {
    SculptLevelSet& levelSet = layer.levelSet();
    LayerByteStream stream(bytes);
    if (uint32_t magic = 0; stream.read(magic) && magic == kLayerFileMagic) {
        if (!readSculptLayerChunks(levelSet, stream, context)) return false;
        context.layersToFinish.push_back(layer.weak_from_this());
        return true;
    }

    const auto read = context.documentSchema > kLastSchemaWithCookie ? readLegacySculptLayerV2 : readLegacySculptLayer;
    if (!read(levelSet, LayerByteStream(bytes))) return false;
    levelSet.setResolution(kLegacyResolution);
    levelSet.refreshSurface();
    return true;
}

} // namespace

std::optional<uint64_t> largestLayerFileSize(const ReadNextBytes& read, int documentSchema) {
    ExtentWalk walk(read);
    std::array<std::byte, sizeof kLayerFileMagic> start{};
    if (!walk.read(start)) return std::nullopt;
    if (std::bit_cast<uint32_t>(start) == kLayerFileMagic) return sectionedFileSize(walk);

    uint32_t blockCount = std::bit_cast<uint32_t>(start);
    uint64_t headBytes = kUnmarkedHeadBytes;
    if (documentSchema <= kLastSchemaWithCookie) {
        uint32_t cookieVersion = 0;
        if (!walk.read(cookieVersion) || !walk.read(blockCount)) return std::nullopt;
        headBytes = kCookieHeadBytes;
    }
    return headBytes + blockCount * kLargestLegacyBlockBytes + kLegacyPaddingBytes;
}

bool loadSculptLevelSet(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context) {
    SculptLevelSet::Rollback rollback(layer.levelSet());
    bool loaded = false;
    try {
        loaded = readAnyFormat(layer, bytes, context);
    } catch (const std::exception& error) {
        logSevere("Load failed: {}", error.what());
    }
    if (loaded) rollback.commit();
    if (context.progress) context.progress->onLayerRead();
    return loaded;
}

} // namespace morvane
