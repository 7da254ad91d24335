#pragma once

#include "editor/document/stores/EntryPool.h"
#include "editor/document/stores/StoreHandle.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/math/Ray.h"
#include "engine/resource/ResRef.h"

#include <memory>
#include <vector>

namespace morvane {
class CpuTexture;
class Material;
class Mesh;
} // namespace morvane

namespace meshio {
struct ImportOptions;
} // namespace meshio

namespace zq {

struct ModelAndInstances;

/// A ray in the scene; one with an infinite `maxDistance` reaches as far as the model goes.
using ModelRay = Ray;

/// In the scene.
struct ModelHit {
    float distance = 0;
    Vec3 position;
};

/// The materials that an imported mesh's slots name, held as long as the model lives.
using ModelMaterials = std::vector<ResRef<Material>>;

struct ModelBigDataEntry {
    /// May be null.
    std::shared_ptr<const Mesh> mesh;
    /// A temporary copy of the stage that the mesh came from, deleted with the entry. May be invalid.
    Path usdzPath;
    /// What the mesh's material slots draw with, in their order. May be null.
    std::shared_ptr<const ModelMaterials> materials;
    std::atomic<int32_t> refCount = 0;

    /// Empty without a mesh.
    Aabb3f getBounds() const;
    /// Waits for the mesh's query structure only while its build in the background is still under way.
    std::optional<ModelHit> raycast(const Pose& sceneFromModel, const ModelRay& ray) const;
};

/// The diffuse texture of each material slot of `materials` (a model's `ModelBigDataEntry::materials`), null where a
/// slot has none. One that is still loading is loaded on the calling thread. The materials keep them alive.
std::vector<const CpuTexture*> diffuseTexturesOf(const std::shared_ptr<const ModelMaterials>& materials);

/// The model's mesh with each vertex's colour times the constant diffuse colour of its material slot: the model is
/// drawn in that colour, which a conversion, taking vertex colours and textures alone, would otherwise leave out. The
/// mesh itself when no slot has a colour but white.
std::shared_ptr<const Mesh> meshWithMaterialColours(const std::shared_ptr<const Mesh>& mesh,
                                                    const std::shared_ptr<const ModelMaterials>& materials);

/// The imported meshes of all documents, snapshots and clipboard entries. The main thread creates them; one that loses
/// its last reference on another thread is freed when the main thread next runs its executor.
class ModelBigData {
public:
    using Entry = ModelBigDataEntry;

    static ModelBigData& instance();

    /// Starts building the mesh's query structure on the background executor, so that the first pick seldom waits.
    ModelHandle create(std::shared_ptr<const Mesh> mesh = {}, Path usdzPath = {},
                       std::shared_ptr<const ModelMaterials> materials = {});

    /// Null, with a report, unless the index names a live model.
    Entry* _deref(uint32_t index);
    /// Loads the options' file on the calling thread, which must be the main thread, and makes a model of each of its
    /// meshes. The importing code defines it, so only code that links it may call it.
    static ResultOf<std::vector<ModelAndInstances>> addImportedModels(const meshio::ImportOptions& options);
    uint32_t liveCount() const { return m_entries.usedCount(); }

private:
    friend ModelHandle;

    void increment(uint32_t index);
    void decrement(uint32_t index);
    void free(uint32_t index);

    EntryPool<Entry> m_entries;
};

} // namespace zq
