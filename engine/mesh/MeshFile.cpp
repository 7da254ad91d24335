/*
 * Turns mesh data into a compressed, versioned archive and back. `MeshWriter` puts out the current
 * layout only, while `MeshReader` also follows older ones, choosing by the version number that
 * leads the archive. The fields carry no names, so both must go through the sections in the same
 * order. What was read becomes a `Mesh` only after `isConsistent` accepts it, and the resource
 * manager's functions use this path for cache files, inline assets and mesh files.
 */
#include "engine/mesh/MeshFile.h"

#include <algorithm>
#include <numeric>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/memory/ZipCompression.h"
#include "engine/formats/DataType.h"
#include "engine/mesh/MeshOptions.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {
namespace {

/// The first version with each change of layout.
enum MeshVersion : uint32_t {
    NumberedIndexType = 1006,
    NamedIndexType = 1009,
    InlineTextures = 1010,
    ImportOptionsAndSubMeshFlag = 1013,
    Subsets = 1020,
    NoImportOptions = 1021,
};

constexpr size_t kSubsetNameSize = 256;
// Four 32-bit numbers and two corners of three floats, 16 + 24 bytes. The flag word is not counted
// because older files lack it, and a larger size here would refuse valid ones.
constexpr size_t kSmallestSubMesh = 40;

class MeshWriter {
public:
    std::vector<std::byte> write(const MeshData& data) {
        // Comes first because the reader needs the version before it can interpret anything else.
        m_out.write<int32_t>(kCurrentArchiveVersion);
        writeCount(data.submeshes.size());
        for (const MeshData::SubMesh& submesh : data.submeshes)
            writeAll(submesh.baseVertex, submesh.firstIndex, submesh.indexCount, submesh.materialIndex,
                     submesh.bounds.min, submesh.bounds.max, /*flag and padding*/ uint32_t{submesh.flag});
        writeAll(data.bounds.min, data.bounds.max);
        writeMaterials(data);

        writeCount(data.locators.size());
        for (const MeshData::Locator& locator : data.locators)
            writeAll(locator.name, locator.pose, locator.notes[0], locator.notes[1]);
        writeGeometry(data);
        writeSubsets(data);
        return m_out.takeBytes();
    }

private:
    // The fold over the comma writes the values from left to right. The type of each argument
    // decides what is stored, so changing a field's type changes the file layout.
    void writeAll(const auto&... values) { (m_out.write(values), ...); }
    void writeCount(size_t count) { m_out.write(static_cast<uint32_t>(count)); }

    void writeMaterials(const MeshData& data) {
        writeCount(data.materials.size());
        for (uint32_t slot = 0; slot < data.materials.size(); ++slot) {
            std::optional<Path> material = data.materials[slot];
            // The images themselves are not written, so a slot that has one cannot keep it and
            // falls to the replacement below.
            const bool isInline =
                std::ranges::count(data.inlineTextures, slot, &MeshData::InlineTexture::materialIndex) > 0;
            if (isInline || (material && !canBeReopened(*material))) {
                logWarning("Support for inlineDiffuseTextures/kInlineMaterials was removed; replacing with white");
                material = Path{PathRoot::RawAssetsDirectory, "materials/white"};
            }
            if (material)
                writeAll(binary_marker::kInlineResource, *material);
            else
                m_out.writeEmptyResource();
        }
        m_out.write(/*has inline textures*/ false);
    }

    // An in-memory path means something only while the process that registered it runs. The second
    // test refuses a root whose number lies outside the enum's table.
    static bool canBeReopened(const Path& path) {
        return path.root() != PathRoot::InMemory && static_cast<size_t>(path.root()) < enumTable<PathRoot>().size();
    }

    void writeGeometry(const MeshData& data) {
        const auto indices = std::as_bytes(std::span(data.indices)), vertices = std::as_bytes(std::span(data.vertices));
        m_out.write(DataType::kUnsignedInt);
        // The reader expects these four counts in this order, then the indices ahead of the
        // vertices. For 100 vertices and 300 indices they are 100, 300, 1200 and 3200.
        for (const size_t count : {data.vertices.size(), data.indices.size(), indices.size(), vertices.size()})
            writeCount(count);
        m_out.append(indices.data(), indices.size());
        m_out.append(vertices.data(), vertices.size());
    }

    void writeSubsets(const MeshData& data) {
        // No count goes ahead of these: the reader takes one for each submesh it has read.
        for (const uint32_t subset : data.subsetIndices)
            m_out.write(subset);
        // 64 bits wide, unlike the other counts; `readSubsets` asks `readList` for the same width.
        m_out.write<uint64_t>(data.subsets.size());
        for (const MeshData::Subset& subset : data.subsets) {
            // Cut to 255 bytes, so that the fixed field of 256 ends with at least one zero; the
            // resize fills the rest with zeros.
            std::string name = subset.name.substr(0, kSubsetNameSize - 1);
            name.resize(kSubsetNameSize);
            m_out.append(name.data(), name.size());
            m_out.write(subset.pose);
        }
    }

    BinaryArchiveWriter m_out;
};

/// No count is trusted beyond what the remaining bytes could hold.
class MeshReader {
public:
    explicit MeshReader(BinaryArchiveReader& in) : m_in(in) {}

    bool read(MeshData& data) {
        // Stops at the first section that fails and leaves `data` partly filled, so the caller
        // must drop it then. The archive's version must already be set, since the sections ask for
        // it.
        return skipImportOptions() && readSubMeshes(data) && readAll(data.bounds.min, data.bounds.max) &&
               readMaterials(data) && readInlineTextures(data) && readLocators(data) && readGeometry(data) &&
               readSubsets(data);
    }

private:
    bool readAll(auto&... values) { return (m_in.read(values) && ...); }

    template <class Count = uint32_t, class Element>
    bool readList(std::vector<Element>& list, size_t smallestElement, const auto& readElement) {
        Count count = 0;
        // Checked before the list is resized, so a damaged count cannot claim memory out of
        // proportion to the file. Dividing avoids a product that could overflow: with 80 bytes
        // left and elements of at least 40, a count of 3 fails. `smallestElement` must not exceed
        // what an element really takes up, or good files are refused.
        if (!m_in.read(count) || count > m_in.remaining() / smallestElement) return false;
        list.resize(count);
        return std::ranges::all_of(list, readElement);
    }

    /// Entries carry no length, so the block is read through the options' own attributes, and then let go.
    bool skipImportOptions() {
        // True for versions 1013 to 1020.
        const bool present = m_in.version() >= ImportOptionsAndSubMeshFlag && m_in.version() < NoImportOptions;
        MeshOptions options;
        return !present || m_in.read(options);
    }

    bool readSubMeshes(MeshData& data) {
        const bool hasFlag = m_in.version() >= ImportOptionsAndSubMeshFlag;
        const bool read = readList(data.submeshes, kSmallestSubMesh, [&](MeshData::SubMesh& submesh) {
            uint32_t flagAndPadding = 0;
            if (!readAll(submesh.baseVertex, submesh.firstIndex, submesh.indexCount, submesh.materialIndex,
                         submesh.bounds.min, submesh.bounds.max) ||
                (hasFlag && !m_in.read(flagAndPadding)))
                return false;
            // Only the low byte is the flag; the other three are padding.
            submesh.flag = uint8_t(flagAndPadding);
            return true;
        });
        if (!read || hasFlag) return read;
        // Older files mark a submesh whose base vertex lies one to four below the previous one's.
        constexpr uint32_t kMarkedStepBack = 4;
        for (size_t index = 1; index < data.submeshes.size(); ++index) {
            // Unsigned, so a step back becomes a number close to the top of the range. From base
            // 100 to 98 the step is 2^32 - 2, which reaches the limit of 2^32 - 4 and sets the
            // flag; to 95 it is 2^32 - 5 and does not. An unchanged base gives 0 and stays
            // unmarked.
            const uint32_t step =
                uint32_t(data.submeshes[index].baseVertex) - uint32_t(data.submeshes[index - 1].baseVertex);
            data.submeshes[index].flag = step >= 0u - kMarkedStepBack ? 1 : 0;
        }
        return true;
    }

    bool readMaterials(MeshData& data) {
        return readList(data.materials, sizeof(int32_t), [&](std::optional<Path>& material) {
            StoredResource stored;
            // A reference into a table fails the whole read, while a kind that is neither table
            // nor inline leaves the slot without a material.
            if (!m_in.readResource(stored) || stored.kind == StoredResource::Kind::Table) return false;
            if (stored.kind == StoredResource::Kind::Inline) material = stored.path;
            return true;
        });
    }

    bool readInlineTextures(MeshData& data) {
        uint8_t present = 0;
        // Files before version 1010 have no such byte; `present` then stays 0 and nothing is
        // consumed.
        if (m_in.version() >= InlineTextures && !m_in.read(present)) return false;
        return !present || readList(data.inlineTextures, 3 * sizeof(uint32_t), [&](MeshData::InlineTexture& texture) {
            uint32_t size = 0;
            // The size is held against the remaining bytes before the buffer is made, as
            // `readList` does for counts.
            if (!readAll(texture.materialIndex, texture.extension, size) || size > m_in.remaining()) return false;
            texture.file.resize(size);
            return m_in.readBytes(texture.file.data(), size);
        });
    }

    bool readLocators(MeshData& data) {
        return readList(data.locators, sizeof(Pose), [&](MeshData::Locator& locator) {
            return readAll(locator.name, locator.pose, locator.notes[0], locator.notes[1]);
        });
    }

    /// 0 when it is not that of an integer.
    size_t readIndexSize() {
        constexpr uint32_t kGlUnsignedByte = 5121, kGlUnsignedShort = 5123;
        DataType type = DataType::kInvalid;
        uint32_t number = 0;
        // The field took three forms: a GL number before version 1006, a `DataType` as a plain
        // number up to 1008, and from 1009 on whatever the archive reads for a `DataType`.
        if (!(m_in.version() >= NamedIndexType ? m_in.read(type) : m_in.read(number))) return 0;
        // Here every number other than the two named ones means four bytes, so an unknown number
        // is not refused.
        if (m_in.version() < NumberedIndexType)
            return number == kGlUnsignedByte ? 1 : number == kGlUnsignedShort ? 2 : 4;
        if (m_in.version() < NamedIndexType) type = static_cast<DataType>(number);
        return type <= DataType::kUnsignedInt ? dataTypeSize(type) : 0;
    }

    bool readGeometry(MeshData& data) {
        const size_t indexSize = readIndexSize();
        uint32_t vertexCount = 0, indexCount = 0, indexBytes = 0, vertexBytes = 0;
        if (indexSize == 0 || !readAll(vertexCount, indexCount, indexBytes, vertexBytes)) return false;
        // Index bytes may exceed what the indices need, and the excess is skipped below; vertex
        // bytes must match exactly. The reads in the index loop go unchecked because this test has
        // already covered them.
        if (size_t{indexBytes} + vertexBytes > m_in.remaining() || indexCount * indexSize > indexBytes ||
            vertexCount * sizeof(RigidVertex) != vertexBytes)
            return false;
        if (indexCount == 0) data.submeshes.clear();

        data.indices.resize(indexCount);
        // Resizing zeroed each index, so a narrower one fills only the low bytes of a
        // little-endian number: the bytes 34 12 become 0x1234.
        for (uint32_t& index : data.indices)
            m_in.readBytes(&index, indexSize);
        // Three indices of two bytes in a block of 8 leave 2 bytes to step over before the
        // vertices begin.
        std::vector<std::byte> padding(indexBytes - indexCount * indexSize);
        data.vertices.resize(vertexCount);
        return m_in.readBytes(padding.data(), padding.size()) && m_in.readBytes(data.vertices.data(), vertexBytes);
    }

    bool readSubsets(MeshData& data) {
        data.subsetIndices.resize(data.submeshes.size());
        if (m_in.version() < Subsets) {
            // Gives each submesh a subset of its own with the same name, just as `addSubMesh`
            // does.
            std::iota(data.subsetIndices.begin(), data.subsetIndices.end(), 0);
            data.subsets.assign(data.submeshes.size(), {"subset"});
            return true;
        }
        // The subset numbers are taken as they come, since the list they point into follows them;
        // `isConsistent` checks their range later.
        return std::ranges::all_of(data.subsetIndices, [&](uint32_t& subset) { return m_in.read(subset); }) &&
               readList<uint64_t>(data.subsets, kSubsetNameSize, [&](MeshData::Subset& subset) {
                   // One character longer than the field, so a name that fills all 256 bytes still
                   // ends in a zero.
                   std::array<char, kSubsetNameSize + 1> name{};
                   if (!m_in.readBytes(name.data(), kSubsetNameSize)) return false;
                   subset.name = name.data();
                   return m_in.read(subset.pose);
               });
    }

    BinaryArchiveReader& m_in;
};

// A view only: the bytes must outlive it. A temporary passed in lasts until the end of the full
// expression, which is enough for a call that wraps it.
template <class Bytes>
std::span<const uint8_t> asOctets(const Bytes& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

std::vector<uint8_t> encodeMeshFile(const MeshData& data) {
    return ZipCompression::compressWithHeader(asOctets(MeshWriter().write(data)));
}

Result MeshResourceManager::writeMeshFile(const Mesh& mesh, const Path& path) {
    const std::vector<uint8_t> file = encodeMeshFile(mesh.data());
    return replaceFile(path, {reinterpret_cast<const char*>(file.data()), file.size()});
}

std::unique_ptr<Mesh> MeshResourceManager::deserializeMesh(std::span<const std::byte> archive, int minimumVersion) {
    BinaryArchiveReader in{archive};
    int32_t version = 0;
    // An unknown or too old version gives null without a message here, unlike content that fails
    // to read.
    if (!in.read(version) || !isKnownArchiveVersion(version) || version < minimumVersion) return nullptr;
    in.setVersion(version);

    MeshData data;
    // Checked here although the `Mesh` constructor checks too: that one would replace bad data by
    // an empty mesh, and the caller would not learn of the failure.
    if (MeshReader(in).read(data) && data.isConsistent()) return std::make_unique<Mesh>(std::move(data));
    logSevere("Failed to deserialize mesh");
    return nullptr;
}

std::unique_ptr<Mesh> decodeMeshFile(std::span<const uint8_t> file, int minimumVersion) {
    const std::optional<std::vector<uint8_t>> archive = ZipCompression::decompressWithHeader(file);
    if (archive) return MeshResourceManager::deserializeMesh(std::as_bytes(std::span(*archive)), minimumVersion);
    logWarning("Failed to decompress data for asset: {}", "mesh");
    return nullptr;
}

ResourceObject MeshResourceManager::loadCache(const Path& cachePath) const {
    // Asking for the current version turns away a cache written in an older layout.
    return std::shared_ptr<Mesh>(loadMeshFile(cachePath, kCurrentArchiveVersion));
}

void MeshResourceManager::saveCache(const void* mesh, const Path& cachePath) const {
    // A failed write costs only the cache entry, so it is logged and not passed on.
    if (const Result written = writeMeshFile(*static_cast<const Mesh*>(mesh), cachePath); !written.ok())
        logWarning("The mesh could not be kept in {}: {}", cachePath.toString(), written.error());
}

std::optional<InlineAsset> MeshResourceManager::inlineAssetData(const ResRefBase& resource) const {
    const std::shared_ptr<ResourceRecord>& record = resource.record();
    if (!record || !record->manager()) return std::nullopt;
    // The cast carries no check, so the resource must be one whose manager loads a `Mesh`.
    const auto* mesh = static_cast<const Mesh*>(record->manager()->loadSync(record));
    if (!mesh) return std::nullopt;
    // Encoded afresh from the loaded mesh, so the asset has the current layout whatever version it
    // was loaded from.
    const std::vector<uint8_t> file = encodeMeshFile(mesh->data());
    return InlineAsset{"binmesh", {reinterpret_cast<const char*>(file.data()), file.size()}};
}

std::unique_ptr<Mesh> MeshResourceManager::loadMeshFile(const Path& path, int minimumVersion,
                                                        const Cancellable& cancellation) {
    // A file that is not there is for the caller to report.
    const std::optional<std::string> file = path.readAll();
    if (!file) return nullptr;
    const std::optional<std::vector<uint8_t>> archive = ZipCompression::decompressWithHeader(asOctets(*file));
    if (!archive) {
        logWarning("Failed to decompress data for asset: {}", path.relative());
        return nullptr;
    }
    // Looked at between decompressing and parsing. A cancelled load returns null without a
    // message, as a missing file does, so null alone does not tell the caller which it was.
    if (cancellation.isCancelled()) return nullptr;
    std::unique_ptr<Mesh> mesh = deserializeMesh(std::as_bytes(std::span(*archive)), minimumVersion);
    if (!mesh) logSevere("Failed to load {}", path.toString());
    return mesh;
}

} // namespace morvane
