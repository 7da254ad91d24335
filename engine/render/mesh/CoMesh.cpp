/*
 * Gives reflection the names and accessors through which the mesh components' attributes are read
 * and written. The attributes are registered on CoMesh; CoSkinnedMesh adds none of its own. The
 * enum's name table is built on the first call and shared by later ones.
 */
#include "engine/render/mesh/CoMesh.h"

#include "engine/core/NamedEnum.h"
#include "engine/gpu/Texture.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/ResRefCodec.h"

namespace morvane {

const EnumSerialization& enumTableOf(CoMesh::RenderMode) {
    // The names stand in the order of the enumerators: Default is 0, Wireframe is 1.
    static const EnumSerialization& table = detail::newEnumTable(typeid(CoMesh::RenderMode), "Default, Wireframe");
    return table;
}

MORVANE_REFLECT(CoMesh, "CoMesh") {
    using Self = CoMesh;
    type.alias("CoStaticMesh");
    type.value("ShadowCaster", &Self::shadowCaster).flags(AttributeFlag::Component);
    type.accessor("Mesh", &Self::getMesh, &Self::setMesh).flags(AttributeFlag::Component);
    type.value("OverrideMaterial", &Self::overrideMaterial).flags(AttributeFlag::Component);
    type.value("TintColor", &Self::tintColor).flags(AttributeFlag::Component);
    // Has no storage of its own: it reads and writes tintColor.a, so of TintColor and TintAlpha
    // the one set later decides the alpha.
    type.accessor("TintAlpha", &Self::getTintAlpha, &Self::setTintAlpha)
        .range(0.0f, 1.0f)
        .flags(AttributeFlag::Component);
    type.value("Lightmap", &Self::lightmap).flags(AttributeFlag::Component);
    type.value("RenderMode", &Self::renderMode).flags(AttributeFlag::Component);
    type.value("VertexColorsEnabled", &Self::vertexColorsEnabled).flags(AttributeFlag::Component);
    type.value("OnlyInScreenShot", &Self::onlyInScreenShot).flags(AttributeFlag::Component);
}

MORVANE_REFLECT(CoSkinnedMesh, "CoSkinnedMesh") {
    type.noFactory();
}

} // namespace morvane
