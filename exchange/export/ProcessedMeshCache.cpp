/*
 * Remembers the last set of processed meshes under a 64-bit key. A caller computes `fingerprint`
 * from the input, asks `find`, and on a miss does the work and hands the result to `store` under
 * the same key. The fingerprint needs no lock, since it reads just its arguments; the other calls
 * share one mutex, which keeps key and meshes in step.
 */
#include "exchange/export/ProcessedMeshCache.h"

#include "engine/core/ContentFingerprint.h"

namespace meshio {
namespace {

/// Every value of the attribute, with its name and kind, whatever its value type.
void addAttribute(morvane::ContentFingerprint& print, const ExportMesh& mesh, std::string_view name,
                  veltrix::AttributeId id) {
    print.addBytes(name.data(), name.size());
    const veltrix::AttributeBase& base = mesh.get_attribute_base(id);
    print.add(base.get_value_type());
    print.add(base.get_element_type());
    print.add(base.get_usage());
    print.add(base.get_num_channels());
    // The null pointer carries a type and is never read. The lambda runs once for each value type
    // in the list below, and the runs whose type is not the attribute's return at once.
    const auto addValues = [&]<class Value>(const Value*) {
        if (!mesh.is_attribute_type<Value>(id)) return;
        if (mesh.is_attribute_indexed(id)) {
            const auto& indexed = mesh.get_indexed_attribute<Value>(id);
            const auto values = indexed.values().get_all();
            const auto indices = indexed.indices().get_all();
            // The count goes in before the bytes, so that the border between values and indices is
            // part of the fingerprint.
            print.add(values.size());
            print.addBytes(values.data(), values.size_bytes());
            print.add(indices.size());
            print.addBytes(indices.data(), indices.size_bytes());
        } else {
            const auto values = mesh.get_attribute<Value>(id).get_all();
            print.add(values.size());
            print.addBytes(values.data(), values.size_bytes());
        }
    };
#define FORMWELL_ADD_VALUES(Type, Code) addValues(static_cast<const Type*>(nullptr));
    VELTRIX_ATTRIBUTE_VALUE_TYPES(FORMWELL_ADD_VALUES)
#undef FORMWELL_ADD_VALUES
}

template <class Field>
void addOption(morvane::ContentFingerprint& print, const std::optional<Field>& field) {
    // Adding the flag first keeps an unset option apart from one set to zero: the first adds
    // false, the second true and then 0.
    print.add(field.has_value());
    if (field) print.add(*field);
}

} // namespace

ProcessedMeshCache& ProcessedMeshCache::instance() {
    static ProcessedMeshCache cache;
    return cache;
}

uint64_t ProcessedMeshCache::fingerprint(const std::vector<const ExportMesh*>& meshes,
                                         const std::vector<float>& transforms, const std::vector<uint32_t>& materialIds,
                                         const std::vector<LeafDetail>& details, const ExportOptions& options) {
    morvane::ContentFingerprint print;
    // The order of everything added matters: the same meshes in another order give another key.
    print.add(meshes.size());
    for (const ExportMesh* mesh : meshes) {
        print.add(mesh->get_num_vertices());
        print.add(mesh->get_num_facets());
        mesh->seq_foreach_attribute_id(
            [&](std::string_view name, veltrix::AttributeId id) { addAttribute(print, *mesh, name, id); });
    }
    print.add(transforms);
    print.add(materialIds);
    for (const LeafDetail& detail : details) {
        print.add(detail.topology);
        print.add(detail.uv);
    }
    // These options decide whether old meshes fit a new export. One that changes the processed
    // meshes but is not added here would let `find` return meshes made with its former value.
    addOption(print, options.topology);
    addOption(print, options.targetTris);
    addOption(print, options.targetQuadCount);
    addOption(print, options.adaptiveAmount);
    addOption(print, options.globalAdaptivity);
    addOption(print, options.normalWeight);
    addOption(print, options.colorFormat);
    addOption(print, options.recomputeNormals);
    addOption(print, options.enableUv);
    addOption(print, options.enableUdims);
    addOption(print, options.additionalUvTiles);
    addOption(print, options.minimumIslandScale);
    return print.digest();
}

std::optional<std::vector<ExportMesh>> ProcessedMeshCache::find(uint64_t key) const {
    const std::lock_guard lock(m_mutex);
    // An empty `m_key` is unequal to any key, 0 included, so a new or cleared cache finds nothing.
    if (m_key != key) return std::nullopt;
    return m_meshes;
}

void ProcessedMeshCache::store(uint64_t key, std::vector<ExportMesh> meshes) {
    const std::lock_guard lock(m_mutex);
    // Replaces the one result held so far; key and meshes change under the same lock, so `find`
    // cannot pair a new key with old meshes.
    m_key = key;
    m_meshes = std::move(meshes);
}

void ProcessedMeshCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_key.reset();
    m_meshes.clear();
}

} // namespace meshio
