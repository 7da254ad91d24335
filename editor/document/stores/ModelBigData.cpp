/*
 * Stores imported meshes with their materials and temporary files in reference-counted slots, and
 * prepares model colours for conversion. Handles reach the single store through the
 * specializations below: they look up an entry by index and count references to it. When the last
 * reference goes, the slot is emptied and recycled on the main thread. The functions after the
 * store read a model's materials: one collects diffuse textures, the other bakes constant colours
 * into a copy of the mesh.
 */
#include "editor/document/stores/ModelBigData.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/math/Color.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/ResMan.h"

namespace zq {

template <>
ModelBigDataEntry* ModelHandle::get() const {
    return ModelBigData::instance()._deref(m_index);
}

template <>
void ModelHandle::retain(uint32_t index) {
    ModelBigData::instance().increment(index);
}

template <>
void ModelHandle::release(uint32_t index) {
    ModelBigData::instance().decrement(index);
}

Aabb3f ModelBigDataEntry::getBounds() const {
    return mesh ? mesh->bounds() : Aabb3f();
}

std::optional<ModelHit> ModelBigDataEntry::raycast(const Pose& sceneFromModel, const ModelRay& ray) const {
    // The ray is taken into the model's space, where the mesh is tested. The hit then goes back to
    // the scene: at scale 2, a distance of 3 in the model becomes 6.
    const auto hit = mesh ? mesh->raycast(sceneFromModel.inverse().transformRay(ray)) : std::nullopt;
    if (!hit) return {};
    return ModelHit{hit->distance * absScale(sceneFromModel), sceneFromModel.transformPoint(hit->position)};
}

ModelBigData& ModelBigData::instance() {
    // Never destroyed: handles with static storage may be dropped at any time.
    static ModelBigData& store = *new ModelBigData;
    return store;
}

ModelHandle ModelBigData::create(std::shared_ptr<const Mesh> mesh, Path usdzPath,
                                 std::shared_ptr<const ModelMaterials> materials) {
    // The job holds only a weak pointer, so a model dropped before the job runs is not kept alive
    // for it. The capture must be made before `mesh` is moved into the entry below.
    if (mesh)
        asyncExecutor().add([weak = std::weak_ptr(mesh)] {
            if (const std::shared_ptr<const Mesh> held = weak.lock()) held->prepareQueries();
        });
    const uint32_t index = m_entries.take();
    Entry& entry = m_entries[index];
    entry.mesh = std::move(mesh);
    entry.usdzPath = std::move(usdzPath);
    entry.materials = std::move(materials);
    // Set directly, because `increment` refuses a slot whose count is 0.
    entry.refCount = 1;
    return ModelHandle(index);
}

ModelBigData::Entry* ModelBigData::_deref(uint32_t index) {
    // The bounds are tested before the count is read. Slot 0 is the pool's placeholder and never a
    // model.
    if (index == 0)
        MORVANE_FAIL("Invalid _deref: null");
    else if (index >= m_entries.size())
        MORVANE_FAIL("Invalid _deref {}: OOB {}", index, m_entries.size());
    else if (m_entries[index].refCount <= 0)
        MORVANE_FAIL("Invalid _deref: free {}", index);
    else
        return &m_entries[index];
    return nullptr;
}

void ModelBigData::increment(uint32_t index) {
    std::atomic<int32_t>& refCount = m_entries[index].refCount;
    if (MORVANE_VERIFY(refCount > 0, "increment free model")) ++refCount;
}

void ModelBigData::decrement(uint32_t index) {
    std::atomic<int32_t>& refCount = m_entries[index].refCount;
    // Until the job runs, the slot has a count of 0 but is not in the free list, so `_deref`
    // rejects it and `create` cannot hand it out.
    if (MORVANE_VERIFY(refCount > 0, "decrement free model") && --refCount == 0)
        runOnMainThread([this, index] { free(index); });
}

void ModelBigData::free(uint32_t index) {
    Entry& entry = m_entries[index];
    entry.mesh.reset();
    entry.materials.reset();
    // `exchange` clears the path in the entry, so that the next model in this slot does not
    // inherit it.
    if (const Path copy = std::exchange(entry.usdzPath, {}); copy.isValid()) copy.deleteFile();
    // Recycled last, when the entry no longer holds anything of the old model.
    m_entries.recycle(index);
}

std::vector<const CpuTexture*> diffuseTexturesOf(const std::shared_ptr<const ModelMaterials>& materials) {
    std::vector<const CpuTexture*> textures;
    if (!materials) return textures;
    for (const ResRef<Material>& slot : *materials) {
        const auto* material = dynamic_cast<const DefaultMaterial*>(slot.get());
        const ResRef<CpuTexture>* texture = material ? &material->diffuseCpuTexture : nullptr;
        // A texture still loading in the background is needed now: its colours go into the conversion.
        const CpuTexture* loaded = texture ? texture->get() : nullptr;
        if (texture && !loaded && !texture->empty() && ResMan::instance())
            loaded = ResMan::instance()->loadSync(*texture);
        // Null is pushed too, so that an index into the result is still the material slot's index.
        textures.push_back(loaded);
    }
    return textures;
}

} // namespace zq

namespace zq {
namespace {

/// The linear colour of each material slot that has one but white.
std::vector<std::optional<color3>> materialColours(const ModelMaterials& materials) {
    std::vector<std::optional<color3>> colours;
    for (const ResRef<Material>& slot : materials) {
        const auto* material = dynamic_cast<const DefaultMaterial*>(slot.get());
        // A material that is not a `DefaultMaterial` counts as white and so leaves the vertex
        // colours alone. Alpha plays no part.
        const color4 diffuse = material ? material->diffuseColor : color4{1, 1, 1, 1};
        const bool white = diffuse.r == 1 && diffuse.g == 1 && diffuse.b == 1;
        colours.push_back(white ? std::nullopt : std::optional(color3{diffuse.r, diffuse.g, diffuse.b}));
    }
    return colours;
}

/// A vertex colour, whose channels are sRGB, times a linear colour.
std::array<uint8_t, 4> tinted(const std::array<uint8_t, 4>& colour, const color3& tint) {
    // The product is taken in linear space and encoded again: a channel of 255 with a tint of 0.5
    // becomes 188, not 128.
    const color3 linear = srgbToLinear(color3{colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f});
    const color3 product = linearToSrgb(color3{linear.r * tint.r, linear.g * tint.g, linear.b * tint.b});
    // Clamped before the cast, since a tint above 1 can exceed 255 and would wrap around in a
    // byte. The vertex's alpha is kept.
    const auto byte = [](float channel) { return uint8_t(std::clamp(std::lround(channel * 255), 0l, 255l)); };
    return {byte(product.r), byte(product.g), byte(product.b), colour[3]};
}

} // namespace

std::shared_ptr<const Mesh> meshWithMaterialColours(const std::shared_ptr<const Mesh>& mesh,
                                                    const std::shared_ptr<const ModelMaterials>& materials) {
    if (!mesh || !materials) return mesh;
    const std::vector<std::optional<color3>> colours = materialColours(*materials);
    if (std::ranges::none_of(colours, [](const auto& colour) { return colour.has_value(); })) return mesh;

    // The mesh is shared and const, so the colours go into a copy of its data.
    MeshData data = mesh->data();
    // Marks tinted vertices: triangles share vertices, and a second visit would multiply the
    // colour again. A vertex used by several submeshes takes the colour of the first tinted one
    // that reaches it.
    std::vector<bool> done(data.vertices.size());
    for (const MeshData::SubMesh& submesh : data.submeshes) {
        if (submesh.materialIndex >= colours.size() || !colours[submesh.materialIndex]) continue;
        for (uint32_t i = submesh.firstIndex; i < submesh.firstIndex + submesh.indexCount; ++i) {
            // Summed in 64 bits, so that a result below zero or past the last vertex is seen as
            // such and skipped.
            const int64_t vertex = int64_t(data.indices[i]) + submesh.baseVertex;
            if (vertex < 0 || size_t(vertex) >= done.size() || done[size_t(vertex)]) continue;
            done[size_t(vertex)] = true;
            data.vertices[size_t(vertex)].color =
                tinted(data.vertices[size_t(vertex)].color, *colours[submesh.materialIndex]);
        }
    }
    return std::make_shared<const Mesh>(std::move(data));
}

} // namespace zq
