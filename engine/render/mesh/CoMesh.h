#pragma once

#include "engine/core/EnumTable.h"
#include "engine/entity/Component.h"
#include "engine/math/Color.h"
#include "engine/resource/ResRef.h"

namespace morvane {

class Material;
class Mesh;
class Texture;

/// Places a mesh at its entity in scene data that other tools of the engine write. Document meshes are drawn from the
/// document's instance list instead, so nothing here draws it: its attributes are kept and stored as they are.
class CoMesh : public Component {
    MORVANE_RTTI_OBJECT(CoMesh, Component);

    enum class RenderMode : int32_t { Default, Wireframe };
    friend const EnumSerialization& enumTableOf(RenderMode);

    ResRef<Mesh> getMesh() const { return m_mesh; }
    /// Does not load the mesh.
    void setMesh(const ResRef<Mesh>& mesh) { m_mesh = mesh; }

    /// The tint colour's alpha, under a name of its own.
    float getTintAlpha() const { return tintColor.a; }
    void setTintAlpha(float alpha) { tintColor.a = alpha; }

    bool shadowCaster = true;
    bool vertexColorsEnabled = true;
    bool onlyInScreenShot = false;
    color4 tintColor = {1, 1, 1, 1};
    ResRef<Material> overrideMaterial;
    ResRef<Texture> lightmap;
    RenderMode renderMode = RenderMode::Default;

private:
    ResRef<Mesh> m_mesh;
};

/// Known by name to scene data, which cannot create it.
class CoSkinnedMesh : public CoMesh {
    MORVANE_RTTI_OBJECT(CoSkinnedMesh, CoMesh);
};

} // namespace morvane
