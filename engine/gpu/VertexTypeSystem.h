#pragma once

#include "engine/entity/System.h"
#include "engine/formats/VertexFormat.h"

namespace morvane {

/// What systems that draw meshes depend on for the standard vertex formats.
class VertexTypeSystem : public System<VertexTypeSystem> {
public:
    /// Null once the system has been removed.
    const VertexFormat* vertexFormat(VertexType type) const { return m_removed ? nullptr : standardVertexFormat(type); }

    void _onRemovedFromScene() override { m_removed = true; }

private:
    bool m_removed = false;
};

} // namespace morvane
