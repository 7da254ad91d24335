/*
 * Writes mesh data in the older archive layouts, so that tests can feed the reader files that the
 * current writer no longer makes. The version is written first and then switches parts of the
 * layout on: the options block and long sub-meshes, and later the subsets. Nothing is checked, so
 * the data has to be consistent already.
 */
#pragma once

#include "engine/core/memory/ZipCompression.h"
#include "engine/formats/DataType.h"
#include "engine/mesh/MeshData.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane::test {

/// The bytes of a mesh file as the versions from 1010 to 1020 wrote it, with its images ahead of the locators. Before
/// 1013 sub-meshes are short and there are no import options; from 1013 the options are an empty block; subsets come
/// with 1020. The data has no locators.
inline std::vector<uint8_t> oldMeshFileWithImages(const MeshData& data, int32_t version = 1012) {
    constexpr int32_t kOptionsAndLongSubMeshes = 1013, kSubsets = 1020;
    BinaryArchiveWriter out;
    const auto write = [&](const auto&... values) { (out.write(values), ...); };
    write(version);
    // An options block without entries is nothing but its end marker.
    if (version >= kOptionsAndLongSubMeshes) out.endEntries();
    write(static_cast<uint32_t>(data.submeshes.size()));
    for (const MeshData::SubMesh& submesh : data.submeshes) {
        write(submesh.baseVertex, submesh.firstIndex, submesh.indexCount, submesh.materialIndex, submesh.bounds.min,
              submesh.bounds.max);
        // The flag is widened to four bytes, which takes a sub-mesh from 40 bytes to 44.
        if (version >= kOptionsAndLongSubMeshes) write(/*flag and padding*/ uint32_t{submesh.flag});
    }
    write(data.bounds.min, data.bounds.max, static_cast<uint32_t>(data.materials.size()));
    for (const std::optional<Path>& material : data.materials) {
        if (material)
            write(binary_marker::kInlineResource, *material);
        else
            out.writeEmptyResource();
    }
    // The image count follows only when this byte is 1; without images the locator count comes
    // next.
    write(uint8_t{!data.inlineTextures.empty()});
    if (!data.inlineTextures.empty()) {
        write(static_cast<int32_t>(data.inlineTextures.size()));
        for (const MeshData::InlineTexture& texture : data.inlineTextures) {
            write(texture.materialIndex, texture.extension, static_cast<uint32_t>(texture.file.size()));
            out.append(texture.file.data(), texture.file.size());
        }
    }
    const auto indices = std::as_bytes(std::span(data.indices)), vertices = std::as_bytes(std::span(data.vertices));
    // Counts come before byte sizes: 18 indices give 18 here and then 72 bytes.
    write(/*locators*/ uint32_t{0}, DataType::kUnsignedInt, static_cast<uint32_t>(data.vertices.size()),
          static_cast<uint32_t>(data.indices.size()), static_cast<uint32_t>(indices.size()),
          static_cast<uint32_t>(vertices.size()));
    out.append(indices.data(), indices.size());
    out.append(vertices.data(), vertices.size());
    if (version >= kSubsets) {
        // No count goes ahead of these, unlike the subsets below.
        for (const uint32_t subset : data.subsetIndices)
            write(subset);
        write(static_cast<uint64_t>(data.subsets.size()));
        for (const MeshData::Subset& subset : data.subsets) {
            std::string name = subset.name;
            // Fills a short name up with zeros and cuts a long one, as the field is 256 bytes wide
            // whatever the name.
            name.resize(256);
            out.append(name.data(), name.size());
            write(subset.pose);
        }
    }
    const std::vector<std::byte> archive = out.takeBytes();
    return ZipCompression::compressWithHeader({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()});
}

} // namespace morvane::test
